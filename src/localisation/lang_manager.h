// The language manager: the current interface language and its texts.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zv {

using TextMap = std::map<std::string, std::string, std::less<>>;

inline const std::vector<std::string> SUPPORTED_LANGS = {"sr", "en", "de"};

/// The language of a first start, from the locale variables in POSIX order
/// of precedence (the first one set wins): "sr", "en" or "de" by the
/// locale's language part; any other locale, or none, gives Serbian.
std::string language_from_locale(std::string_view lc_all, std::string_view lc_messages, std::string_view lang);
/// The same from this process's environment.
std::string language_from_environment();

/// LANG_NATIVE_NAMES and APP_TITLES, by language code.
std::string lang_native_name(std::string_view code);
std::string app_title_for(std::string_view code);

/// One consistent view of the language and its texts: lookups through one
/// snapshot never mix two languages, even while the language changes.
struct LangSnapshot {
    std::string current;
    std::shared_ptr<const TextMap> strings;

    std::string tr(std::string_view key, std::string_view serbian) const;
};

class LangManager {
public:
    /// Starts in Serbian, then reads settings.ini and the language file. When
    /// settings.ini names no language (a first start), the language comes
    /// from the locale and is written there.
    LangManager();

    /// The text to show for `key`: the language file's text, or `serbian`.
    std::string tr(std::string_view key, std::string_view serbian) const;
    std::string app_title() const;
    std::string current() const;
    LangSnapshot snapshot() const;

    /// Switches language, loads its texts and writes settings.ini.
    void set_lang(const std::string& code);
    /// Switches language for this process only; settings.ini stays as it is.
    void use_lang(const std::string& code);
    /// Writes the current code into settings.ini through an atomic replace;
    /// the failure's description when it could not be written (the language
    /// still holds for this run).
    std::optional<std::string> save_to_settings() const;
    /// A first start could not write settings.ini (reported on standard error).
    bool first_start_save_failed() const;

    std::string _read_settings_lang() const;
    /// The language settings.ini names, when it names a supported one in a
    /// complete file; nothing when the file, its section or the key is missing.
    std::optional<std::string> stored_language() const;
    static TextMap _load_ini_for(const std::string& code);
    void _load_from_settings();

private:
    mutable std::mutex mutex_;
    std::string current_ = "sr";
    bool first_save_failed_ = false;
    // Swapped whole on a switch, so a lookup on another thread sees either
    // the old texts or the new ones, never a half-loaded map.
    std::shared_ptr<const TextMap> strings_;
};

/// LANG: the process's one language manager, created on first use (start-up
/// creates it after fixing the program directory).
LangManager& LANG();

}  // namespace zv
