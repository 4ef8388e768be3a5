#include "localisation/lang_manager.h"
#include "platform/file_ops.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "localisation/ini_file.h"
#include "localisation/texts.h"
#include "localisation/utf8.h"
#include "platform/whole_file.h"
#include "platform/workspace.h"

namespace zv {

namespace {

struct LangInfo {
    const char* code;
    const char* native_name;
    const char* title;
};

constexpr LangInfo LANGS[] = {
    {"sr", "Srpski", "Zvukovid"},
    {"en", "English", "Sonivell"},
    {"de", "Deutsch", "Klangmir"},
};

bool supported(std::string_view code) {
    return std::find(SUPPORTED_LANGS.begin(), SUPPORTED_LANGS.end(), code) != SUPPORTED_LANGS.end();
}

// Only the two-character sequence backslash-n is an escape.
std::string unescape_line_breaks(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
            out += '\n';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

std::string language_from_locale(std::string_view lc_all, std::string_view lc_messages, std::string_view lang) {
    std::string_view locale = !lc_all.empty() ? lc_all : !lc_messages.empty() ? lc_messages : lang;
    // "de_AT.UTF-8", "en", "sr_RS@latin": the language is what comes before
    // the territory, the code set and the modifier.
    std::string code = utf8::ascii_lower(locale.substr(0, locale.find_first_of("_.@")));
    return supported(code) ? code : "sr";
}

std::string language_from_environment() {
    auto env = [](const char* name) -> std::string_view {
        const char* v = std::getenv(name);
        return v ? v : "";
    };
    return language_from_locale(env("LC_ALL"), env("LC_MESSAGES"), env("LANG"));
}

std::string lang_native_name(std::string_view code) {
    for (const auto& l : LANGS)
        if (code == l.code) return l.native_name;
    return LANGS[0].native_name;
}

std::string app_title_for(std::string_view code) {
    for (const auto& l : LANGS)
        if (code == l.code) return l.title;
    return LANGS[0].title;
}

std::string LangSnapshot::tr(std::string_view key, std::string_view serbian) const {
    if (current == "sr" || !strings) return std::string(serbian);
    auto it = strings->find(key);
    return it != strings->end() ? it->second : std::string(serbian);
}

LangManager::LangManager() : strings_(std::make_shared<TextMap>()) { _load_from_settings(); }

LangSnapshot LangManager::snapshot() const {
    std::lock_guard g(mutex_);
    return {current_, strings_};
}

std::string LangManager::tr(std::string_view key, std::string_view serbian) const {
    return snapshot().tr(key, serbian);
}

std::string LangManager::app_title() const { return app_title_for(current()); }

std::string LangManager::current() const {
    std::lock_guard g(mutex_);
    return current_;
}

void LangManager::use_lang(const std::string& code) {
    std::string chosen = supported(code) ? code : "sr";
    // Load first, then swap the whole map: readers see old or new, never half.
    auto texts = std::make_shared<const TextMap>(_load_ini_for(chosen));
    std::lock_guard g(mutex_);
    current_ = chosen;
    strings_ = std::move(texts);
}

void LangManager::set_lang(const std::string& code) {
    use_lang(code);
    save_to_settings();
}

std::optional<std::string> LangManager::save_to_settings() const {
    try {
        const std::string path = path_text(settings_ini_path());
        IniDocument doc;
        // Whatever could be read stays, even when the file has a fault.
        if (auto bytes = read_file_bytes(path)) doc = read_ini_text(*bytes, IniKeys::LowerCase).document;
        doc.section("opste").set("jezik", current());
        // Replaced whole, like the program's other files: a crash or a full
        // disk never leaves it half written.
        return write_file_atomically(path, write_ini_text(doc));
    } catch (const std::exception& e) {
        return std::string(e.what());
    }
}

std::optional<std::string> LangManager::stored_language() const {
    auto bytes = read_file_bytes(path_text(settings_ini_path()));
    if (!bytes) return std::nullopt;
    auto read = read_ini_text(*bytes, IniKeys::LowerCase);
    if (!read.complete) return "sr";
    const IniSection* section = read.document.find("opste");
    const std::string* value = section ? section->find("jezik") : nullptr;
    if (!value) return std::nullopt;
    std::string code = utf8::ascii_lower(utf8::strip(*value));
    return supported(code) ? code : "sr";
}

std::string LangManager::_read_settings_lang() const { return stored_language().value_or("sr"); }

TextMap LangManager::_load_ini_for(const std::string& code) {
    // Serbian is built in; only the known codes name a file.
    if (code == "sr" || !supported(code)) return {};
    auto bytes = read_file_bytes(path_text(lang_dir() / (code + ".ini")));
    if (!bytes) return {};
    auto read = read_ini_text(*bytes, IniKeys::AsWritten);
    if (!read.complete) return {};
    const IniSection* section = read.document.find("strings");
    if (!section) return {};
    TextMap texts;
    for (const auto& [key, value] : section->entries) texts[key] = unescape_line_breaks(value);
    return texts;
}

void LangManager::_load_from_settings() {
    const std::optional<std::string> stored = stored_language();
    use_lang(stored ? *stored : language_from_environment());
    // A first start remembers the language it chose. Before start-up has
    // fixed the program's folder there is no settings file to write.
    if (stored || app_base_dir().empty()) return;
    if (auto error = save_to_settings()) {
        // Reported here, in the language just chosen: there is no log yet.
        std::string line = fill_template(tr("log_settings_not_saved", serbian_default("log_settings_not_saved")),
                                         {{"file", path_text(settings_ini_path())}, {"e", *error}});
        std::fprintf(stderr, "%s\n", line.c_str());
        first_save_failed_ = true;
    }
}

bool LangManager::first_start_save_failed() const { return first_save_failed_; }

LangManager& LANG() {
    static LangManager manager;
    return manager;
}

}  // namespace zv
