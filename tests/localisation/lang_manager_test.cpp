/*
 * Checks how the interface language is chosen, loaded, switched and remembered. The fixture gives
 * each of its tests a scratch program directory with settings.ini and lang/<code>.ini.
 * Constructing a LangManager reads the stored language, or takes it from the locale when none is
 * stored, so files must be written before the manager is made. After that, set_lang loads the new
 * texts and rewrites settings.ini, and tr returns the loaded text or the default its caller
 * passes.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "localisation/lang_manager.h"
#include "localisation/names.h"
#include "localisation/texts.h"
#include "platform/workspace.h"
#include "support/support.h"

namespace zv {
namespace {

using test::read_text;
using test::write_text;

namespace fs = std::filesystem;

// A program directory of its own, with a folder for language files.
class Languages : public ::testing::Test {
protected:
    void SetUp() override {
        set_app_base_dir(dir.path());
        fs::create_directory(dir / "lang");
        // A first start follows the locale: the tests fix it.
        test::set_environment("LC_ALL", "C");
    }
    void TearDown() override { test::unset_environment("LC_ALL"); }
    void settings(const std::string& text) { write_text(dir / "settings.ini", text); }
    void lang_file(const std::string& code, const std::string& text) { write_text(dir / "lang" / (code + ".ini"), text); }

    // GoogleTest builds a new fixture object for each test, so each starts with an empty directory
    // and no settings.ini.
    test::ScratchDir dir;
};

// The sr.ini written here says "Ne", yet the lookup gives the caller's text: Serbian comes from
// the defaults, not from a file.
TEST_F(Languages, AFirstStartTakesTheLocaleLanguageAndRemembersIt) {
    lang_file("sr", "[strings]\nbtn_help = Ne\n");
    lang_file("en", "[strings]\nbtn_help = Help (F1)\n");
    test::set_environment("LC_ALL", "C");
    {
        LangManager lang;
        EXPECT_EQ(lang.current(), "sr");
        EXPECT_EQ(lang.app_title(), "Zvukovid");
        EXPECT_EQ(lang.tr("btn_help", "Pomoć (F1)"), "Pomoć (F1)");
        // Construction alone has already written the choice; no set_lang was needed.
        EXPECT_EQ(read_text(dir / "settings.ini"), test::native_newlines("[opste]\njezik = sr\n\n"));
    }
    // A file without the language counts as a first start; its other entries stay.
    settings("[x]\na = 1\n");
    // LC_ALL now names English, and the stored file has no jezik, so en_IE.UTF-8 yields en. The
    // new section goes after the existing [x].
    test::set_environment("LC_ALL", "en_IE.UTF-8");
    LangManager lang;
    EXPECT_EQ(lang.tr("btn_help", "Pomoć (F1)"), "Help (F1)");
    EXPECT_EQ(read_text(dir / "settings.ini"), test::native_newlines("[x]\na = 1\n\n[opste]\njezik = en\n\n"));
}

// The first variable that isn't empty decides, even when it names no supported language: "C"
// before "en_US" gives sr, not en. The language part must match as a whole, so "english" is not
// en, while the territory may be absent, as in "de.UTF-8".
TEST(LocaleLanguage, FirstOfTheThreeVariablesDecides) {
    struct Case {
        const char *lc_all, *lc_messages, *lang, *code;
    } cases[] = {
        {"", "", "de_DE.UTF-8", "de"},     {"", "", "en", "en"},
        {"", "", "sr_RS@latin", "sr"},     {"", "", "SR_ME.UTF-8", "sr"},
        {"", "en_GB", "de_DE", "en"},      {"de_AT", "en_GB", "sr_RS", "de"},
        {"", "", "fr_FR.UTF-8", "sr"},     {"C", "", "en_US", "sr"},
        {"", "", "", "sr"},                {"", "", "POSIX", "sr"},
        {"", "", "english", "sr"},         {"", "", "de.UTF-8", "de"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(language_from_locale(c.lc_all, c.lc_messages, c.lang), c.code)
            << c.lc_all << "|" << c.lc_messages << "|" << c.lang;
}

// Key names are folded but section names are not, so JEZIK is found and [Opste] is not. Folding
// also turns jezik and Jezik into a duplicate, and then the en read before the fault is not used
// either.
TEST_F(Languages, StoredLanguageIsReadWithItsFallbacks) {
    const std::pair<const char*, const char*> cases[] = {
        {"[opste]\nJEZIK =  EN  \n", "en"},
        {"# chosen by hand\n[drugo]\nx = 1\n[opste]\njezik: de\n", "de"},
        {"[Opste]\njezik = en\n", "sr"},
        {"[opste]\njezik = fr\n", "sr"},
        {"[opste]\nline = 1\n", "sr"},
        {"[opste]\njezik = en\nJezik = de\n", "sr"},
        {"\xEF\xBB\xBF[opste]\njezik = en\n", "sr"},
        {"[opste]\njezik = en\n\xff\n", "sr"},
    };
    for (const auto& [text, code] : cases) {
        SCOPED_TRACE(text);
        settings(text);
        // The stored language is read at construction, so each case needs a new manager.
        EXPECT_EQ(LangManager().current(), code);
    }
}

TEST_F(Languages, LanguageFileTextsReplaceTheDefaultsExactly) {
    settings("[opste]\njezik = en\n");
    lang_file("en",
              "[other]\nbtn_help = wrong section\n"
              "[strings]\n"
              "btn_help = Help (F1)\n"
              "btn_exit =\n"
              "Btn_Stop = case matters\n"
              "log_two_lines = first\\nsecond\n"
              "log_as_written = 100% \\t\\\\n\n"
              "help_body = one\n  two\n\n  four\n\n");
    LangManager lang;
    EXPECT_EQ(lang.current(), "en");
    EXPECT_EQ(lang.app_title(), "Sonivell");
    EXPECT_EQ(lang.tr("btn_help", "Pomoć (F1)"), "Help (F1)");
    // A key present with an empty value counts as a translation and replaces the default.
    EXPECT_EQ(lang.tr("btn_exit", "Izlaz"), "");
    // Language files keep key case, so Btn_Stop does not answer for btn_stop.
    EXPECT_EQ(lang.tr("btn_stop", "Zaustavi"), "Zaustavi");
    EXPECT_EQ(lang.tr("missing", "Podrazumevano"), "Podrazumevano");
    EXPECT_EQ(lang.tr("log_two_lines", ""), "first\nsecond");
    // Only a backslash followed by n becomes a line break. The file holds \t, which stays as two
    // characters, and \\n, which becomes one backslash and a break, since a doubled backslash is
    // no escape.
    EXPECT_EQ(lang.tr("log_as_written", ""), "100% \\t\\\n");
    EXPECT_EQ(lang.tr("help_body", ""), "one\ntwo\n\nfour");
}

// A faulty language file is dropped whole: in the first case "Hilfe" comes before the duplicate
// key and is still not shown. The chosen language and its title stay, only the texts fall back.
TEST_F(Languages, InvalidOrMissingFileGivesSerbianTextsUnderTheChosenLanguage) {
    const std::pair<const char*, std::string> cases[] = {
        {"de", "[strings]\nbtn_help = Hilfe\nbtn_help = Hilfe (F1)\n"},
        {"de", "\xEF\xBB\xBF[strings]\nbtn_help = Hilfe\n"},
        {"de", "[andere]\nbtn_help = Hilfe\n"},
        {"de", "btn_help = Hilfe\n"},
        {"de", "[strings]\nbtn_help = Hilfe\n[strings]\n"},
        {"de", "[strings]\nbtn_help = Hilfe \xC0\n"},
        {"en", ""},  // no file at all
    };
    for (const auto& [code, text] : cases) {
        SCOPED_TRACE(text);
        // Clears the file of the previous case; removing one that does not exist is no error.
        fs::remove(dir / "lang" / "de.ini");
        if (!text.empty()) lang_file(code, text);
        settings(std::string("[opste]\njezik = ") + code + "\n");
        LangManager lang;
        EXPECT_EQ(lang.current(), code);
        EXPECT_EQ(lang.app_title(), app_title_for(code));
        EXPECT_EQ(lang.tr("btn_help", "Pomoć (F1)"), "Pomoć (F1)");
    }
}

TEST_F(Languages, SwitchingLoadsTheTextsAndRemembersTheChoice) {
    lang_file("de", "[strings]\nbtn_help = Hilfe (F1)\n");
    LangManager lang;
    lang.set_lang("de");
    EXPECT_EQ(lang.tr("btn_help", "Pomoć (F1)"), "Hilfe (F1)");
    EXPECT_EQ(read_text(dir / "settings.ini"), test::native_newlines("[opste]\njezik = de\n\n"));
    // A second manager reads the choice back from disk, not from the first one's memory.
    EXPECT_EQ(LangManager().current(), "de");

    // A code outside the supported languages becomes sr, and settings.ini receives sr rather than
    // the string passed in.
    lang.set_lang("../../etc/passwd");
    EXPECT_EQ(lang.current(), "sr");
    EXPECT_EQ(lang.tr("btn_help", "Pomoć (F1)"), "Pomoć (F1)");
    EXPECT_EQ(read_text(dir / "settings.ini"), test::native_newlines("[opste]\njezik = sr\n\n"));
}

// The file is rewritten from its parsed form: keys come out folded, a colon becomes an equals sign
// and a continuation line gets a tab, while section names keep their case.
TEST_F(Languages, RewritingSettingsKeepsOtherSectionsAndDropsComments) {
    settings("; my settings\n[Prozor]\nSirina = 1200\n  i jos\n# visina\nVISINA: 900\n[opste]\nJEZIK = en\nDrugo = x\n");
    LangManager lang;
    EXPECT_EQ(lang.current(), "en");
    lang.set_lang("de");
    EXPECT_EQ(read_text(dir / "settings.ini"),
              test::native_newlines("[Prozor]\nsirina = 1200\n\ti jos\nvisina = 900\n\n[opste]\njezik = de\ndrugo = x\n\n"));

    settings("# only a comment\n[x]\nKljuc = 1\n");
    // Saving reads the file as it is now, so sections changed on disk since the last save survive.
    // The manager still holds de and writes that.
    lang.save_to_settings();
    EXPECT_EQ(read_text(dir / "settings.ini"), test::native_newlines("[x]\nkljuc = 1\n\n[opste]\njezik = de\n\n"));

    // A file with a fault keeps what came before the fault.
    settings("[x]\na = 1\n[x]\nb = 2\n");
    lang.save_to_settings();
    EXPECT_EQ(read_text(dir / "settings.ini"), test::native_newlines("[x]\na = 1\n\n[opste]\njezik = de\n\n"));
    settings("stray text\n[x]\na = 1\n");
    lang.save_to_settings();
    EXPECT_EQ(read_text(dir / "settings.ini"), test::native_newlines("[opste]\njezik = de\n\n"));

    // A settings file that cannot be written is no failure.
    fs::remove(dir / "settings.ini");
    // A directory in the file's place makes the write fail; the switch must still take effect in
    // memory.
    fs::create_directory(dir / "settings.ini");
    lang.set_lang("en");
    EXPECT_EQ(lang.current(), "en");
}

// Two tr calls on the manager could fall on either side of a switch, so the pair is read from one
// snapshot. The first two letters of each text name its language, and differing prefixes reveal a
// mixture. Serbian has neither key and shows the sr- defaults.
TEST_F(Languages, LookupsDuringSwitchesSeeOneWholeLanguage) {
    lang_file("en", "[strings]\na = en-a\nb = en-b\n");
    lang_file("de", "[strings]\na = de-a\nb = de-b\n");
    LangManager lang;
    std::atomic<bool> stop{false};
    std::atomic<int> mixed{0};
    std::thread reader([&] {
        while (!stop) {
            LangSnapshot s = lang.snapshot();
            std::string a = s.tr("a", "sr-a"), b = s.tr("b", "sr-b");
            if (a.substr(0, 2) != b.substr(0, 2)) ++mixed;
            std::string single = lang.tr("a", "sr-a");
            if (single != "en-a" && single != "de-a" && single != "sr-a") ++mixed;
        }
    });
    for (int i = 0; i < 200; ++i) lang.set_lang(i % 3 == 0 ? "en" : i % 3 == 1 ? "de" : "sr");
    stop = true;
    // The reader uses lang and both atomics by reference, so it must finish before they are
    // checked or destroyed.
    reader.join();
    EXPECT_EQ(mixed, 0);
}

TEST(LanguageTables, NativeNamesAndTitles) {
    EXPECT_EQ(SUPPORTED_LANGS, (std::vector<std::string>{"sr", "en", "de"}));
    EXPECT_EQ(lang_native_name("de"), "Deutsch");
    EXPECT_EQ(app_title_for("en"), "Sonivell");
    EXPECT_EQ(app_title_for("de"), "Klangmir");
    EXPECT_EQ(app_title_for("xx"), "Zvukovid");
}

// The name maps go through the process's manager, switched here to English
// in a scratch program directory and back to Serbian afterwards.
class DisplayNames : public Languages {
protected:
    // The base set-up comes first because it creates the folder this file goes into. Two equalizer
    // keys share "Neutral" on purpose, and names left out, such as the preset "Noćni režim",
    // exercise the fallback.
    void SetUp() override {
        Languages::SetUp();
        lang_file("en",
                  "[strings]\npreset_mild = Mild\npreset_strong = Strong\neq_neutral = Neutral\n"
                  "eq_brighter = Neutral\nstatus_done = Done\nlog_output_folder = Output folder: {folder}\n");
    }
    // The process's manager outlives the fixture, so a language left in it would carry over into
    // later tests.
    void TearDown() override { LANG().set_lang("sr"); }
};

TEST_F(DisplayNames, SerbianShowsAndTakesNamesAsTheyAre) {
    LANG().set_lang("sr");
    EXPECT_EQ(translated_name("Blago", PRESET_NAME_KEYS), "Blago");
    // With Serbian active there is no reverse lookup, so even a known English name comes back
    // unchanged.
    EXPECT_EQ(canonical_name("Mild", PRESET_NAME_KEYS), "Mild");
    EXPECT_EQ(display_status("Čeka"), "Čeka");
    EXPECT_EQ(text("log_output_folder", {{"folder", "/izlaz"}}), "Izlazna fascikla: /izlaz");
}

TEST_F(DisplayNames, EnglishTranslatesBothWays) {
    LANG().set_lang("en");
    EXPECT_EQ(translated_name("Blago", PRESET_NAME_KEYS), "Mild");
    EXPECT_EQ(translated_name("Noćni režim", PRESET_NAME_KEYS), "Noćni režim");  // no translation given
    EXPECT_EQ(translated_name("Moj profil", PRESET_NAME_KEYS), "Moj profil");
    EXPECT_EQ(canonical_name("Mild", PRESET_NAME_KEYS), "Blago");
    EXPECT_EQ(canonical_name("Noćni režim", PRESET_NAME_KEYS), "Noćni režim");
    EXPECT_EQ(canonical_name("Something else", PRESET_NAME_KEYS), "Something else");
    // Two entries with one translation: the earlier entry wins.
    EXPECT_EQ(canonical_name("Neutral", EQ_NAME_KEYS), "Neutralno");
    EXPECT_EQ(canonical_name("Mild", EQ_NAME_KEYS), "Mild");  // another map, no match
    EXPECT_EQ(display_status("Čeka"), "Čeka");
    EXPECT_EQ(display_status("Gotovo"), "Done");
    EXPECT_EQ(display_status("Nepoznato"), "Nepoznato");
    EXPECT_EQ(text("log_output_folder", {{"folder", "/out"}}), "Output folder: /out");
}

// The order is part of the contract, as reverse lookup takes the first match; an entry added to a
// map also has to be counted here.
TEST(NameMaps, HoldEveryCanonicalNameInOrder) {
    EXPECT_EQ(PRESET_NAME_KEYS.size(), 7u);
    EXPECT_EQ(PRESET_NAME_KEYS.back(), (std::pair<std::string, std::string>{"Audio-knjiga", "preset_audiobook"}));
    EXPECT_EQ(EQ_NAME_KEYS.size(), 19u);
    EXPECT_EQ(STATUS_KEYS.size(), 7u);
    EXPECT_EQ(STATUS_KEYS.back(), (std::pair<std::string, std::string>{"Obrađuje se", "status_running"}));
    EXPECT_EQ(EQ_NAME_KEYS.front().first, "Isključeno");
    EXPECT_EQ(EQ_NAME_KEYS.back(), (std::pair<std::string, std::string>{"Lažni stereo", "eq_fake_stereo"}));
}

}  // namespace
}  // namespace zv
