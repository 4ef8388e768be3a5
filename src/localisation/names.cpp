/*
 * Maps canonical Serbian names to the names shown in the current language and back. Each table
 * pairs a canonical name with a text key; one function looks up by name and asks LANG() for the
 * text, the other translates entry after entry until one equals the displayed name. Both take the
 * table as an argument, so the caller must pass the same one in both directions.
 */
#include "localisation/names.h"

#include "localisation/lang_manager.h"

namespace zv {

const NameMap PRESET_NAME_KEYS = {
    {"Isključeno", "preset_off"},
    {"Blago", "preset_mild"},
    {"Blagi fokus", "preset_mild_focus"},
    {"Jako", "preset_strong"},
    {"Noćni režim", "preset_night_mode"},
    {"Standardno", "preset_standard"},
    {"Audio-knjiga", "preset_audiobook"},
};

const NameMap EQ_NAME_KEYS = {
    {"Isključeno", "eq_off"},
    {"Agresivan low-cut", "eq_aggressive_lowcut"},
    {"Arhivski snimci", "eq_archival"},
    {"Blagi fokus EQ", "eq_mild_focus"},
    {"Čist glas", "eq_clean_voice"},
    {"Ekstremno loše", "eq_extreme_bad"},
    {"Govorni fokus", "eq_speech_focus"},
    {"Jasnije", "eq_clearer"},
    {"Mid fokus", "eq_mid_focus"},
    {"Nerazumljiv govor", "eq_unintelligible_speech"},
    {"Neutralno", "eq_neutral"},
    {"Radio jasnoća", "eq_radio_clarity"},
    {"Smanjen bas", "eq_reduced_bass"},
    {"Svetlije", "eq_brighter"},
    {"Studijska jasnoća", "eq_studio_clarity"},
    {"Telefon", "eq_phone"},
    {"Telefon Plus Popravka", "eq_phone_plus_repair"},
    {"Topli glas", "eq_warm_voice"},
    {"Lažni stereo", "eq_fake_stereo"},
};

const NameMap STATUS_KEYS = {
    {"Čeka", "status_waiting"},
    {"Gotovo", "status_done"},
    {"Preskočeno", "status_skipped"},
    {"Greška", "status_error"},
    {"Otkazano", "status_cancelled"},
    {"Nije započeto", "status_not_started"},
    {"Obrađuje se", "status_running"},
};

std::string translated_name(const std::string& canonical, const NameMap& map) {
    // The Serbian name is also the fallback, so a key the language file lacks still shows a name.
    for (const auto& [name, key] : map)
        if (name == canonical) return LANG().tr(key, name);
    return canonical;  // a profile the user added passes untranslated
}

std::string canonical_name(const std::string& display, const NameMap& map) {
    // One snapshot, so a language switch meanwhile cannot mix two languages.
    LangSnapshot lang = LANG().snapshot();
    // In Serbian, tr returns the fallback name itself, so the displayed name is already canonical.
    if (lang.current == "sr") return display;
    for (const auto& [name, key] : map)
        if (lang.tr(key, name) == display) return name;  // the earlier entry wins
    // Reached for names outside the table, and for a display name made under another language.
    return display;
}

std::string display_status(const std::string& status) { return translated_name(status, STATUS_KEYS); }

}  // namespace zv
