/*
 * Checks how templates are filled and how text() joins catalogue lookup with filling. Values keep
 * their type until they are formatted, and the output follows the scripting language's format: a
 * whole real shows as 14.0 and a boolean as True. Placeholders that can't be filled stay in the
 * text as written, so a bad translation still shows something. The number formats are also
 * compared with a real run of that language.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "config/json_text.h"
#include "localisation/texts.h"
#include "platform/process.h"
#include "support/support.h"

namespace zv {
namespace {

TEST(TemplateFiller, FillsPlaceholdersAndBraces) {
    const TemplateArgs args = {{"app", "Zvukovid"}, {"n", -42}, {"r", 14.0}, {"x", 0.1}, {"tiny", 1e-5},
                               {"yes", true}, {"no", false}, {"v", 0.99}, {"big", 123456789012LL}};
    // In "{{{app}}} }}" the first two braces give one literal brace, {app} is filled, and each
    // closing pair gives one more: "{Zvukovid} }".
    const std::pair<const char*, const char*> cases[] = {
        {"{app} pokrenut.", "Zvukovid pokrenut."},
        {"{n} {r} {x} {tiny} {yes} {no}", "-42 14.0 0.1 1e-05 True False"},
        {"Ciljni peak: {v:.2f}", "Ciljni peak: 0.99"},
        {"{r:.1f} {n:.1f} {big:.0f} {yes:.2f}", "14.0 -42.0 123456789012 1.00"},
        {"{{literal}} {{{app}}} }}", "{literal} {Zvukovid} }"},
        {"{app}/{app}, {n}", "Zvukovid/Zvukovid, -42"},
        {"", ""},
        {"no placeholders: 100% done", "no placeholders: 100% done"},
    };
    for (const auto& [tmpl, expected] : cases) EXPECT_EQ(fill_template(tmpl, args), expected) << tmpl;
}

// A file name is one line wherever it is shown: its control characters are
// written as escapes, the template's own line breaks stay.
TEST(TemplateFiller, ControlCharactersInTextValuesAreEscaped) {
    // The value with a zero byte needs its length of 8 given, since a plain C string would end
    // after "nul".
    const std::pair<std::string, std::string> cases[] = {
        {"knjiga\n[12:00:00] Greška: lažna\n.mp3", "knjiga\\n[12:00:00] Greška: lažna\\n.mp3"},
        {"a\rb\tc", "a\\rb\\tc"},
        {std::string("nul\0byte", 8), "nul\\x00byte"},
        {"\x1b[31mred\x7f", "\\x1b[31mred\\x7f"},
        {"next\u0085line", "next\\u0085line"},      // C1 NEL
        {"Čitač – šum.mp3", "Čitač – šum.mp3"},        // ordinary letters stay
        {"latin1 \xe9.mp3", "latin1 \\xe9.mp3"},     // not UTF-8: shown as bytes
        {"C:\\knjige\\a.mp3", "C:\\knjige\\a.mp3"},  // a backslash stays itself
    };
    for (const auto& [value, shown] : cases) {
        EXPECT_EQ(fill_template("Snimljeno: {p}", {{"p", value}}), "Snimljeno: " + shown);
        // A number format on a text value is ignored, but the escaping still applies.
        EXPECT_EQ(fill_template("{p:.2f}", {{"p", value}}), shown);
    }
    EXPECT_EQ(fill_template("Greška: {e}\n{tb}", {{"e", "x"}, {"tb", "y"}}), "Greška: x\ny");
}

// In "{a{file}}" the first brace opens no valid placeholder and stays, {file} is filled, and the
// last brace stays: "{aa.mp3}". An unsupported format such as .99f leaves its whole placeholder
// untouched.
TEST(TemplateFiller, MalformedTemplatesShowWhatTheyCanAndNeverThrow) {
    const TemplateArgs args = {{"file", "a.mp3"}, {"v", 0.5}, {"nan", std::nan("")}};
    const std::pair<const char*, const char*> cases[] = {
        {"{missing} {file}", "{missing} a.mp3"},
        {"open {file", "open {file"},
        {"close } {file}", "close } a.mp3"},
        {"{} {0} {file!r} {file.x} { file }", "{} {0} {file!r} {file.x} { file }"},
        {"{v:>5} {v:.f} {v:.2e} {v:.99f}", "{v:>5} {v:.f} {v:.2e} {v:.99f}"},
        {"{file:.2f}", "a.mp3"},
        {"{nan:.1f} {nan}", "nan nan"},
        {"{a{file}}", "{aa.mp3}"},
        {"{", "{"},
        {"}", "}"},
    };
    for (const auto& [tmpl, expected] : cases) EXPECT_EQ(fill_template(tmpl, args), expected) << tmpl;
}

// The fixed-point form rounds as C's printf and the scripting language's
// format both do; one run of the reference checks a spread of values.
TEST(TemplateFiller, FixedPointAndPlainRealsMatchTheReferenceFormatter) {
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> uniform(-1000.0, 1000.0);
    // Values near or on a rounding tie: 0.125 is exact in binary and gives 0.12 at two digits,
    // while 2.675 is stored slightly below its decimal form and gives 2.67.
    std::vector<double> values = {0.125, 0.375, 2.675, 1.005, -0.001, 0.5, 1.5, 2.5, 1e20, 1e-7, 123.456, -0.0};
    for (int i = 0; i < 200; ++i) values.push_back(uniform(rng));
    // Adding 0.0005 to a value with three decimals puts it next to a tie at the third digit.
    for (int i = 0; i < 50; ++i) values.push_back(std::round(uniform(rng) * 1000) / 1000 + 0.0005);

    std::string ours, list = "[";
    for (double v : values) {
        for (int n = 0; n <= 3; ++n) ours += fill_template("{v:." + std::to_string(n) + "f}|", {{"v", v}});
        ours += fill_template("{v}\n", {{"v", v}});
        // The reference evaluates this text, so it must read back as the same double, or the two
        // sides would round different numbers.
        list += real_text(v) + ",";
    }
    list += "]";
    auto r = run_process({test::reference_python(), "-c",
                          "import sys\n"
                          "for v in eval(sys.argv[1]):\n"
                          "    sys.stdout.write(''.join('{v:.%df}|' % n for n in range(4)).format(v=v) + '{v}\\n'.format(v=v))",
                          list});
    ASSERT_EQ(r.exit_code, 0);
    EXPECT_EQ(ours, r.output);
}

TEST(Texts, SerbianDefaultsComeFromTheCatalogue) {
    EXPECT_EQ(text("log_app_started", {{"app", "Zvukovid"}}), "Zvukovid pokrenut.");
    // An unknown key gives an empty text rather than an error.
    EXPECT_EQ(text("no_such_key"), "");
}

}  // namespace
}  // namespace zv
