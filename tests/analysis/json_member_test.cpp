// The one-member JSON scan behind the cache lookup: it must agree with the
// full parser whenever it gives an answer.
#include <gtest/gtest.h>

#include <random>

#include "analysis/json_member.h"
#include "config/json_text.h"

namespace zv {
namespace {

using R = MemberScan::Result;

/// The full parser's answer: the member's value, null when absent, nothing
/// when the text is not a JSON object.
std::optional<Json> full_parse_member(const std::string& text, const std::string& key) {
    // An unparsable text and a root that is not an object both give nothing, which is how the
    // caller tells invalid text from a missing member.
    auto parsed = parse_json_text(text);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    auto it = parsed->find(key);
    return it == parsed->end() ? Json() : *it;
}

/// Whenever the scan decides, the full parser agrees on validity and value.
void expect_agrees(const std::string& text, const std::string& key) {
    MemberScan scan = find_top_level_member(text, key);
    // Giving up is allowed for any text. Only a definite answer is held against the parser.
    if (scan.result == R::Undecided) return;
    auto full = full_parse_member(text, key);
    ASSERT_TRUE(full.has_value()) << "the scan accepted text the parser rejects: " << text;
    if (scan.result == R::Absent) {
        EXPECT_TRUE(full->is_null()) << text;
    } else {
        // The scan hands back the raw text of the value, so it must parse on its own. Comparing
        // parsed values ignores differences of spelling such as escapes.
        auto value = parse_json_text(std::string(scan.value));
        ASSERT_TRUE(value) << text;
        EXPECT_EQ(*value, *full) << text;
    }
}

TEST(JsonMember, Table) {
    struct Case {
        const char* text;
        const char* key;
        R result;
        const char* value;  // when found
    };
    // Keys are compared after their escapes are decoded, and the last of two equal keys wins, as
    // in the full parser. Undecided covers broken text but also valid JSON the scan does not
    // handle, such as a root array or an escaped surrogate pair.
    const Case cases[] = {
        {R"({"a": 1, "b": {"x": [1, 2.5e-3, -0.0]}})", "b", R::Found, R"({"x": [1, 2.5e-3, -0.0]})"},
        {R"({"a": 1})", "b", R::Absent, ""},
        {"{}", "a", R::Absent, ""},
        {" \r\n\t{\"a\":true} \n", "a", R::Found, "true"},
        {R"({"a": 1, "a": 2})", "a", R::Found, "2"},
        {R"({"C:\\books\/x.mp3": null})", "C:\\books/x.mp3", R::Found, "null"},
        {R"({"\u0160ta": "x"})", "Šta", R::Found, R"("x")"},
        {"{\"Šta\": \"Noćni režim\"}", "Šta", R::Found, "\"Noćni režim\""},
        {R"([1, 2])", "a", R::Undecided, ""},
        {R"("text")", "a", R::Undecided, ""},
        {R"({"a": 1,})", "a", R::Undecided, ""},
        {R"({"a": 01})", "a", R::Undecided, ""},
        {R"({"a": 1.})", "a", R::Undecided, ""},
        {R"({"a": .5})", "a", R::Undecided, ""},
        {R"({"a": 1e})", "a", R::Undecided, ""},
        {R"({"a": NaN})", "a", R::Undecided, ""},
        {R"({"a": tru})", "a", R::Undecided, ""},
        {R"({"a": 1} x)", "a", R::Undecided, ""},
        {R"({"a": 1}{})", "a", R::Undecided, ""},
        {"{\"a\": \"line\nbreak\"}", "a", R::Undecided, ""},
        {"{\"a\": \"\xff\"}", "a", R::Undecided, ""},
        {R"({"a": "\ud83d\ude00"})", "a", R::Undecided, ""},
        {R"({"a": "\x"})", "a", R::Undecided, ""},
        {"\xef\xbb\xbf{\"a\": 1}", "a", R::Undecided, ""},
        {R"({"a" 1})", "a", R::Undecided, ""},
        {"", "a", R::Undecided, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        MemberScan scan = find_top_level_member(c.text, c.key);
        EXPECT_EQ(scan.result, c.result);
        if (c.result == R::Found) {
            EXPECT_EQ(scan.value, c.value);
        }
        // Each row is also checked against the full parser, so a wrong expectation in the table
        // cannot pass unnoticed.
        expect_agrees(c.text, c.key);
    }
    // A hundred nested arrays are valid JSON; the scan gives up on the depth instead of following
    // it.
    std::string deep = std::string(100, '[') + std::string(100, ']');
    EXPECT_EQ(find_top_level_member("{\"a\": " + deep + "}", "a").result, R::Undecided);
}

// Random damage to a real cache text: the scan may give up, but never answers
// differently from the full parser.
TEST(JsonMember, AgreesWithTheParserOnDamagedText) {
    Json cache = Json::object();
    cache["/books/a.mp3"] = {{"fingerprint", "500_1.25"},
                             {"metrics", {{"rms", 0.1}, {"peak", 0.9}, {"segments", Json::array({{{"sr", 44100}}})}}}};
    cache["/books/Noćni/b.wav"] = {{"fingerprint", "7_-1.5"}, {"metrics", {{"rms", 1e-05}, {"stereo_mono", true}}}};
    const std::string text = to_json_text(cache);
    // Mostly characters that JSON itself uses, so that many edits give text that is nearly valid.
    // The last bytes include the two halves of one UTF-8 letter, which inserted singly make
    // invalid sequences.
    const std::string alphabet = "{}[]\",:\\0123456789.eE+-truefalsnl \n\xc4\x87u";
    // The fixed seed repeats the same damage on each run, so a failure can be reproduced.
    std::mt19937 gen(11);
    for (int round = 0; round < 3000; ++round) {
        std::string damaged = text;
        int edits = 1 + round % 3;
        for (int e = 0; e < edits; ++e) {
            // The range is taken anew for each edit, because an erase or insert changes the length
            // by one.
            std::size_t at = std::uniform_int_distribution<std::size_t>(0, damaged.size() - 1)(gen);
            char c = alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(gen)];
            switch (gen() % 3) {
                case 0: damaged[at] = c; break;
                case 1: damaged.erase(at, 1); break;
                default: damaged.insert(at, 1, c); break;
            }
        }
        // "fingerprint" occurs only inside the entries, so in the undamaged text it is absent at
        // the top level; a scan that mistook a nested key for a member would be caught here.
        for (const char* key : {"/books/a.mp3", "/books/Noćni/b.wav", "fingerprint"}) {
            SCOPED_TRACE(damaged);
            expect_agrees(damaged, key);
        }
        // Stops at the first round that fails instead of repeating similar messages for the rest
        // of the 3000.
        if (HasFailure()) return;
    }
}

}  // namespace
}  // namespace zv
