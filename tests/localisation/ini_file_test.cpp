/*
 * Holds the INI reader to a reference reader run as a child process, and the writer to fixed
 * expected text. Both readings are brought into one JSON shape, an array of [section, [[key,
 * value], ...]], so a difference in the order of sections or entries fails the comparison too. A
 * file the reference refuses comes back as null, and there only the reader's complete flag is
 * compared. What the reader keeps of a faulty file is checked in a test of its own.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "config/json_text.h"
#include "localisation/ini_file.h"
#include "platform/process.h"
#include "support/support.h"

namespace zv {
namespace {

namespace fs = std::filesystem;

struct IniCase {
    std::string text;
    IniKeys keys = IniKeys::AsWritten;
};

// The scripting language's INI reader in strict mode without interpolation
// reads the same dialect; key case is kept for language files and folded for
// settings.ini. Gives, per case, null for a rejected file or its sections.
Json reference_reading(const std::vector<IniCase>& cases, const test::ScratchDir& dir) {
    Json lowered = Json::array();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the child process opens it. Binary mode keeps the carriage returns and invalid bytes as
        // the case gives them.
        std::ofstream(dir / (std::to_string(i) + ".ini"), std::ios::binary) << cases[i].text;
        lowered.push_back(cases[i].keys == IniKeys::LowerCase);
    }
    // The case texts travel through files, the key modes as the second argument; entry i of that
    // array belongs to i.ini.
    auto r = run_process({test::reference_python(), "-c", R"(
import configparser, json, sys
folder, lowered = sys.argv[1], json.loads(sys.argv[2])
out = []
for i, lower in enumerate(lowered):
    cp = configparser.ConfigParser(strict=True, interpolation=None)
    if not lower:
        cp.optionxform = str
    try:
        cp.read(f'{folder}/{i}.ini', encoding='utf-8')
        out.append([[s, [[k, v] for k, v in cp[s].items()]] for s in cp.sections()])
    except Exception:
        out.append(None)
sys.stdout.buffer.write(json.dumps(out, ensure_ascii=False).encode('utf-8'))
)",
                          dir.path().string(), lowered.dump()});
    EXPECT_EQ(r.exit_code, 0);
    return Json::parse(r.output);
}

Json as_json(const IniDocument& doc) {
    Json out = Json::array();
    for (const auto& s : doc.sections) {
        Json entries = Json::array();
        for (const auto& [k, v] : s.entries) entries.push_back({k, v});
        out.push_back({s.name, entries});
    }
    return out;
}

// No expected values stand here: the reference decides. Key and key are two entries when case is
// kept, while Jezik and jezik collide once folded and the whole file is refused.
TEST(IniDialect, ReadsLikeTheStrictReferenceReader) {
    const std::vector<IniCase> cases = {
        {"[strings]\nkey = value\nother: text\n"},
        {"[s]\na = b: c\nd: e = f\ng == h\nkey with blanks   =   spaced value   \n"},
        {"# lead\n; lead\n\n[s]\n# comment\nk = v ; not a comment # nor this\n   ; indented comment\n"},
        {"[s]\nk = first\n  second\n\n    third, deeper\n  fourth\n\n\nnext = x\n"},
        {"[s]\nk = a\n# comment between\n  b\n"},
        {"[s]\nk =\n  a\n  b\n"},
        {"[s]\nk = 100% \\t and \\n stay\n"},
        {"[s]\r\nk = v\r\n  w\rz = 1"},
        {"[s]\nKey = 1\nkey = 2\n[S]\nkey = 3\n"},
        {"[s] trailing words\nk=v\n[a]b]\nk=v\n"},
        {"[s]\n  indented = first entry\nk = v\n\t\u00a0cont\u00a0\nm = end\u2003\n"},
        {"[s]\nk = v\n  [t]\n  x = y\n"},
        {"[s]\nključ = vrednost čćžšđ\n"},
        {"[one]\na = 1\n[two]\nb = 2\n\n[three]\n"},
        {"[opste]\nJEZIK =  EN \n", IniKeys::LowerCase},
        // Rejected as a whole.
        {"[opste]\nJezik = en\njezik = de\n", IniKeys::LowerCase},
        {"[s]\na = 1\na = 2\n"},
        {"[s]\n[t]\n[s]\n"},
        {"k = v\n[s]\n"},
        {"\xEF\xBB\xBF[s]\nk = v\n"},
        {"[s]\njust words\n"},
        {"[s]\n= v\n"},
        {"[s]\n:\n"},
        {"[]\nk = v\n"},
        {"[s]\nk = \xff\n"},
        {"[s]\nk = v\n\xC3\n"},
    };
    test::ScratchDir dir;
    Json expected = reference_reading(cases, dir);
    // The loop indexes expected by case number, so a different length has to end the test here.
    ASSERT_EQ(expected.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].text);
        auto read = read_ini_text(cases[i].text, cases[i].keys);
        if (expected[i].is_null()) {
            EXPECT_FALSE(read.complete);
        } else {
            EXPECT_TRUE(read.complete);
            EXPECT_EQ(as_json(read.document), expected[i]);
        }
    }
}

// The second y in [b] is the fault: y stays 2 and [c] is not reached. The continuation line joins
// x without its indentation, giving "1\nmore".
TEST(IniDialect, StopsAtAFaultKeepingWhatCameBefore) {
    auto read = read_ini_text("[a]\nx = 1\n  more\n[b]\ny = 2\ny = 3\n[c]\n", IniKeys::AsWritten);
    EXPECT_FALSE(read.complete);
    EXPECT_EQ(as_json(read.document), Json::parse(R"([["a", [["x", "1\nmore"]]], ["b", [["y", "2"]]]])"));
}

// Asking for "opste" again returns the section already there, so de replaces en without moving it
// behind "multi". A line break inside a value is written with a tab after it, even before an empty
// line; a bare empty line would look like the end of the section.
TEST(IniDialect, WritesSectionsInOrderAndReadsBackTheSame) {
    IniDocument doc;
    doc.section("andere").set("schlüssel", "wert");
    doc.section("opste").set("jezik", "en");
    doc.section("multi").set("text", "line one\n\nline three");
    doc.section("multi").set("empty", "");
    doc.section("opste").set("jezik", "de");
    std::string text = write_ini_text(doc);
    EXPECT_EQ(text,
              "[andere]\nschlüssel = wert\n\n[opste]\njezik = de\n\n"
              "[multi]\ntext = line one\n\t\n\tline three\nempty = \n\n");
    auto back = read_ini_text(text, IniKeys::LowerCase);
    EXPECT_TRUE(back.complete);
    EXPECT_EQ(as_json(back.document), as_json(doc));
}

}  // namespace
}  // namespace zv
