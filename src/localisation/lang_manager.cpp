#include "localisation/lang_manager.h"

namespace zv {

// Placeholder manager until the language manager lands: Serbian only.
std::string lang_native_name(std::string_view code) {
    if (code == "en") return "English";
    if (code == "de") return "Deutsch";
    return "Srpski";
}
std::string app_title_for(std::string_view code) {
    if (code == "en") return "Sonivell";
    if (code == "de") return "Klangmir";
    return "Zvukovid";
}
LangManager::LangManager() : strings_(std::make_shared<TextMap>()) {}
std::string LangManager::tr(std::string_view, std::string_view serbian) const { return std::string(serbian); }
std::string LangManager::app_title() const { return app_title_for(current()); }
std::string LangManager::current() const {
    std::lock_guard g(mutex_);
    return current_;
}
void LangManager::set_lang(const std::string& code) {
    std::lock_guard g(mutex_);
    current_ = code;
}
void LangManager::save_to_settings() const {}
std::string LangManager::_read_settings_lang() const { return "sr"; }
TextMap LangManager::_load_ini_for(const std::string&) { return {}; }
void LangManager::_load_from_settings() {}
LangManager& LANG() {
    static LangManager manager;
    return manager;
}

}  // namespace zv
