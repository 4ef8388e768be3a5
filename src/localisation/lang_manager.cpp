#include "localisation/lang_manager.h"

#include <algorithm>

#include "localisation/ini_file.h"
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

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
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

void LangManager::set_lang(const std::string& code) {
    std::string chosen = supported(code) ? code : "sr";
    // Load first, then swap the whole map: readers see old or new, never half.
    auto texts = std::make_shared<const TextMap>(_load_ini_for(chosen));
    {
        std::lock_guard g(mutex_);
        current_ = chosen;
        strings_ = std::move(texts);
    }
    save_to_settings();
}

void LangManager::save_to_settings() const {
    try {
        const std::string path = settings_ini_path().string();
        IniDocument doc;
        // Whatever could be read stays, even when the file has a fault.
        if (auto bytes = read_file_bytes(path)) doc = read_ini_text(*bytes, IniKeys::LowerCase).document;
        doc.section("opste").set("jezik", current());
        // Replaced whole, like the program's other files: a crash or a full
        // disk never leaves it half written.
        write_file_atomically(path, write_ini_text(doc));
    } catch (...) {
        // Not remembered this time; the language still holds for this run.
    }
}

std::string LangManager::_read_settings_lang() const {
    auto bytes = read_file_bytes(settings_ini_path().string());
    if (!bytes) return "sr";
    auto read = read_ini_text(*bytes, IniKeys::LowerCase);
    if (!read.complete) return "sr";
    const IniSection* section = read.document.find("opste");
    const std::string* value = section ? section->find("jezik") : nullptr;
    if (!value) return "sr";
    std::string code = ascii_lower(utf8::strip(*value));
    return supported(code) ? code : "sr";
}

TextMap LangManager::_load_ini_for(const std::string& code) {
    // Serbian is built in; only the known codes name a file.
    if (code == "sr" || !supported(code)) return {};
    auto bytes = read_file_bytes((lang_dir() / (code + ".ini")).string());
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
    std::string code = _read_settings_lang();
    auto texts = std::make_shared<const TextMap>(_load_ini_for(code));
    std::lock_guard g(mutex_);
    current_ = code;
    strings_ = std::move(texts);
}

LangManager& LANG() {
    static LangManager manager;
    return manager;
}

}  // namespace zv
