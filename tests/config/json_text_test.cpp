/*
 * Exercises the JSON writer, the parser, the number formatter and the atomic file write. The
 * broadest test builds one large value and passes it both to to_json_text and, through
 * reference_text, to a Python process, then compares the two strings byte for byte. The other JSON
 * tests compare against literal texts, using dump() to make member order visible. The file-writing
 * tests work in a scratch directory and read the files back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>

#include "config/json_text.h"
#include "platform/process.h"
#include "support/support.h"

namespace zv {
namespace {

namespace fs = std::filesystem;

// The reference writer: the scripting language's own JSON module with the
// same settings reads the value and writes it again.
std::string reference_text(const Json& value, const test::ScratchDir& dir) {
    auto in = dir / "value.json";
    std::ofstream(in, std::ios::binary) << value.dump();
    auto r = run_process({test::reference_python(), "-c",
                          "import json,sys\n"
                          "obj = json.load(open(sys.argv[1], encoding='utf-8'))\n"
                          "sys.stdout.buffer.write(json.dumps(obj, indent=2, ensure_ascii=False).encode('utf-8'))",
                          in.string()});
    // These are EXPECT checks because ASSERT needs a function returning void; after a failure the
    // output is still returned, and the caller's comparison fails as well.
    EXPECT_TRUE(r.started);
    EXPECT_EQ(r.exit_code, 0);
    return r.output;
}

TEST(JsonText, MatchesReferenceWriterByteForByte) {
    test::ScratchDir dir;
    Json v = Json::object();
    v["defaults"] = default_config();
    // With ensure_ascii off, the reference escapes quotes, backslashes and characters below 0x20,
    // but writes 0x7f, U+2028 and the slash as they are.
    v["texts"] = Json::array({"", "Noćni režim", "quote\" back\\ slash/", "\b\t\n\f\r", std::string("\x01\x1f\x7f", 3),
                              "emoji 😀 line\u2028sep", "<&>'"});
    v["empties"] = Json{{"o", Json::object()}, {"a", Json::array()}, {"nested", Json::array({Json::object(), Json::array()})}};
    // The last value does not fit a signed 64-bit integer, so the writer has to keep unsigned
    // numbers apart.
    v["integers"] = Json::array({0, -1, 42, std::numeric_limits<std::int64_t>::min(),
                                 std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::uint64_t>::max()});
    // Several values sit on either side of the notation switch: Python writes 1e-4 as 0.0001 but
    // 9.99e-5 as 9.99e-05, and 1e15 in full but 1e16 as 1e+16.
    v["reals"] = Json::array({0.0, -0.0, 1.0, 14.0, 1500.0, 0.06, 0.1 + 0.2, 1.0 / 3, 1e-4, 9.99e-5, 1e-5, 1e15, 1e16,
                              9999999999999998.0, 123456789012345678.0, 1e22, 1e100, 1.5e-300, 5e-324,
                              std::numeric_limits<double>::max(), -2.5e-7, 12345.678});
    v["literals"] = Json::array({true, false, nullptr});
    // Random bit patterns cover the shortest-digits choice across the range.
    std::mt19937_64 rng(7);
    Json random = Json::array();
    // The loop counts accepted values, so a pattern that decodes to NaN or infinity is drawn again
    // and the array still reaches 400.
    while (random.size() < 400) {
        std::uint64_t bits = rng();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        if (std::isfinite(d)) random.push_back(d);
    }
    // The shift leaves 53 random bits, which ldexp scales into [0, 1), giving values of ordinary
    // size below 100.
    for (int i = 0; i < 100; ++i) random.push_back(std::ldexp(static_cast<double>(rng() >> 11), -53) * 100);
    v["random"] = random;
    v["Čist glas"] = Json{{"ključ", "vrednost"}};

    EXPECT_EQ(to_json_text(v), reference_text(v, dir));
}

TEST(JsonText, EmptyContainersAndScalarsStandAlone) {
    EXPECT_EQ(to_json_text(Json::object()), "{}");
    EXPECT_EQ(to_json_text(Json::array()), "[]");
    EXPECT_EQ(to_json_text(Json{{"a", 1}}), "{\n  \"a\": 1\n}");
    EXPECT_EQ(to_json_text(Json(2.0)), "2.0");
}

TEST(JsonText, NonFiniteNumbersAndBrokenUtf8StillGiveReadableJson) {
    // The literal is split because b is a hex digit and would otherwise be taken into the \xff
    // escape.
    Json v = Json::array({std::nan(""), HUGE_VAL, -HUGE_VAL, std::string("a\xff" "b\xc3")});
    std::string text = to_json_text(v);
    // The stray 0xff and the cut-off lead byte 0xc3 each become U+FFFD, the bytes EF BF BD.
    EXPECT_EQ(text, "[\n  null,\n  null,\n  null,\n  \"a\xEF\xBF\xBD" "b\xEF\xBF\xBD\"\n]");
    EXPECT_TRUE(parse_json_text(text).has_value());
}

TEST(JsonText, ParsingKeepsOrderAndReadsHandWrittenNonFiniteWordsAsNull) {
    auto v = parse_json_text(R"({"z": 1, "a": [NaN, -Infinity, Infinity], "s": "NaN Infinity", "m": 2})");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->dump(), R"({"z":1,"a":[null,null,null],"s":"NaN Infinity","m":2})");

    // Broken UTF-8 is refused on reading, although the writer replaces it.
    for (const char* bad : {"", "{", "{\"a\": 1,}", "[1] x", "{'a': 1}", "NaNx", "\"\xff\""})
        EXPECT_FALSE(parse_json_text(bad)) << bad;
    EXPECT_FALSE(parse_json_text(std::string(5000, '[') + std::string(5000, ']')));
    EXPECT_TRUE(parse_json_text(std::string(100, '[') + std::string(100, ']')));
}

// A repeated name keeps its first place and takes the last value, at every
// level; many members keep their order.
TEST(JsonText, RepeatedNamesAndManyMembersKeepTheirPlaces) {
    auto v = parse_json_text(R"({"a": 1, "b": {"x": 1, "y": 2, "x": [3]}, "a": 4, "c": 5})");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->dump(), R"({"a":4,"b":{"x":[3],"y":2},"c":5})");

    std::string text = "{";
    // Names run downwards from k99999 to k0, so a container that sorted its names would fail the
    // first-item check.
    for (int i = 0; i < 100000; ++i) text += (i ? ",\"k" : "\"k") + std::to_string(99999 - i) + "\": " + std::to_string(i);
    // k5 already holds 99994, so this repeat must change the value without raising the member
    // count.
    text += ", \"k5\": -1}";
    auto many = parse_json_text(text);
    ASSERT_TRUE(many);
    ASSERT_EQ(many->size(), 100000u);
    auto it = many->items().begin();
    EXPECT_EQ(it.key(), "k99999");
    EXPECT_EQ((*many)["k5"], -1);
    EXPECT_EQ((*many)["k0"], 99999);
}

TEST(JsonText, RealTextIsShortestRoundTrip) {
    EXPECT_EQ(real_text(14.0), "14.0");
    EXPECT_EQ(real_text(0.06), "0.06");
    EXPECT_EQ(real_text(1e-5), "1e-05");
    EXPECT_EQ(real_text(1e16), "1e+16");
    EXPECT_EQ(real_text(-1.5e300), "-1.5e+300");
    // Here non-finite values come out as words; to_json_text writes null for them.
    EXPECT_EQ(real_text(std::nan("")), "nan");
    EXPECT_EQ(real_text(-HUGE_VAL), "-inf");
}

TEST(AtomicWrite, ReplacesTheFileAndLeavesNoTemporary) {
    test::ScratchDir dir;
    auto path = (dir / "data.json").string();
    std::ofstream(path) << "old";
    // A true result means failure, so this expects the write to succeed.
    EXPECT_FALSE(write_file_atomically(path, "new"));
    std::ifstream in(path);
    std::string back((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(back, "new");
    EXPECT_FALSE(fs::exists(path + ".tmp"));
}

#ifndef _WIN32
TEST(AtomicWrite, RefusesToFollowALinkUnderTheTemporaryName) {
    test::ScratchDir dir;
    auto victim = dir / "victim";
    std::ofstream(victim) << "keep";
    fs::create_symlink(victim, dir / "data.json.tmp");
    // The write must fail rather than go through the link, which would overwrite the victim's
    // content.
    EXPECT_TRUE(write_file_atomically((dir / "data.json").string(), "new"));
    std::ifstream in(victim);
    std::string back((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(back, "keep");
}
#endif

}  // namespace
}  // namespace zv
