// The shipped English and German files, read with the program's own reader,
// against the catalogue of keys and Serbian defaults.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "localisation/catalogue.h"
#include "localisation/lang_manager.h"
#include "localisation/names.h"
#include "localisation/texts.h"
#include "platform/workspace.h"
#include "support/support.h"

namespace zv {
namespace {

// The placeholders of a template as written ("{v:.2f}"), literal braces skipped.
std::set<std::string> placeholders(std::string_view text) {
    std::set<std::string> out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 2, "{{") == 0 || text.compare(i, 2, "}}") == 0) {
            ++i;
            continue;
        }
        if (text[i] != '{') continue;
        const auto end = text.find('}', i);
        if (end == std::string_view::npos) break;
        out.emplace(text.substr(i, end - i + 1));
        i = end;
    }
    return out;
}

// Shortcuts named in parentheses, e.g. "(Ctrl+Shift+P)" or "(F1)".
std::vector<std::string> shortcuts(const std::string& text) {
    static const std::regex pattern(R"(\((?:Ctrl\+[^)]+|Alt\+F4|F1|Esc)\))");
    std::vector<std::string> out;
    for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it) out.push_back(it->str());
    return out;
}

std::size_t paragraphs(std::string_view text) {
    std::size_t n = 1;
    for (auto pos = text.find("\n\n"); pos != std::string_view::npos; pos = text.find("\n\n", pos + 2)) ++n;
    return n;
}

// Texts that read the same in Serbian and the language: a word both share, or log
// fields kept as technical names.
bool spelled_alike(const std::string& code, std::string_view key) {
    static const std::set<std::string_view> everywhere = {"col_status", "log_orig_info"};
    if (everywhere.count(key)) return true;
    return (code == "en" && key == "btn_test") || (code == "de" && key == "eq_phone");
}

class LanguageFiles : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        saved_base_ = app_base_dir();
        set_app_base_dir(test::source_dir());
        texts_ = LangManager::_load_ini_for(GetParam());
        // An invalid file yields no texts at all; everything below needs them.
        ASSERT_FALSE(texts_.empty()) << "lang/" << GetParam() << ".ini was not accepted by the reader";
    }
    void TearDown() override {
        if (!saved_base_.empty()) set_app_base_dir(saved_base_);
    }

    std::filesystem::path saved_base_;
    TextMap texts_;
};

TEST_P(LanguageFiles, CoverExactlyTheCatalogue) {
    std::set<std::string_view> known;
    for (const auto& e : text_catalogue()) {
        known.insert(e.key);
        const auto it = texts_.find(e.key);
        if (it == texts_.end()) {
            ADD_FAILURE() << "missing key " << e.key;
            continue;
        }
        EXPECT_FALSE(it->second.empty()) << e.key;
        if (!spelled_alike(GetParam(), e.key)) {
            EXPECT_NE(it->second, e.serbian) << e.key << " is left in Serbian";
        }
    }
    for (const auto& [key, text] : texts_) EXPECT_TRUE(known.count(key)) << "unknown key " << key;
}

TEST_P(LanguageFiles, UseOnlyThePlaceholdersOfTheSerbianDefault) {
    for (const auto& e : text_catalogue()) {
        const auto it = texts_.find(e.key);
        if (it == texts_.end()) continue;
        const auto allowed = placeholders(e.serbian);
        for (const auto& p : placeholders(it->second))
            EXPECT_TRUE(allowed.count(p)) << e.key << " uses " << p << " which its Serbian default lacks";
    }
}

// Button labels and help lines name their shortcuts unchanged.
TEST_P(LanguageFiles, KeepEveryShortcut) {
    for (const auto& e : text_catalogue()) {
        const auto it = texts_.find(e.key);
        if (it == texts_.end()) continue;
        EXPECT_EQ(shortcuts(it->second), shortcuts(std::string(e.serbian))) << e.key;
    }
}

// canonical_name maps a shown name back by the first match, so two profiles
// with one translation would store the wrong profile.
TEST_P(LanguageFiles, NameMapTranslationsAreDistinct) {
    for (const NameMap* map : {&PRESET_NAME_KEYS, &EQ_NAME_KEYS, &STATUS_KEYS}) {
        std::set<std::string> shown;
        for (const auto& [canonical, key] : *map) {
            const auto it = texts_.find(key);
            ASSERT_NE(it, texts_.end()) << key;
            EXPECT_TRUE(shown.insert(it->second).second) << key << " repeats " << it->second;
        }
    }
}

// The help bodies are multi-line entries; their empty lines separate the numbered items.
TEST_P(LanguageFiles, HelpBodiesKeepTheirLayout) {
    for (const char* key : {"help_intro", "help_body_howto", "help_body_sliders", "help_body_tips"}) {
        const auto it = texts_.find(key);
        ASSERT_NE(it, texts_.end()) << key;
        const std::string_view serbian = serbian_default(key);
        EXPECT_EQ(paragraphs(it->second), paragraphs(serbian)) << key;
        EXPECT_EQ(std::count(it->second.begin(), it->second.end(), '\n'),
                  std::count(serbian.begin(), serbian.end(), '\n'))
            << key;
        EXPECT_FALSE(it->second.ends_with("\n")) << key;
    }
    const std::string& generic = texts_.at("log_generic_error");
    EXPECT_NE(generic.find("{e}\n{tb}"), std::string::npos) << "backslash-n must become a line break";
}

INSTANTIATE_TEST_SUITE_P(Shipped, LanguageFiles, ::testing::Values("en", "de"),
                         [](const auto& info) { return info.param; });

TEST(LanguageFilesHelpers, PlaceholdersSkipLiteralBraces) {
    EXPECT_EQ(placeholders("{{x}} {a} {v:.2f}"), (std::set<std::string>{"{a}", "{v:.2f}"}));
    EXPECT_EQ(shortcuts("Start (Ctrl+Shift+P) and (F1)"), (std::vector<std::string>{"(Ctrl+Shift+P)", "(F1)"}));
}

}  // namespace
}  // namespace zv
