#include <gtest/gtest.h>

#include <set>
#include <string>

#include "localisation/catalogue.h"
#include "localisation/names.h"
#include "localisation/texts.h"

namespace zv {
namespace {

TEST(Catalogue, KeysAreUniqueAndNonEmpty) {
    std::set<std::string_view> seen;
    for (const auto& e : text_catalogue()) {
        EXPECT_FALSE(e.key.empty());
        EXPECT_FALSE(e.serbian.empty()) << e.key;
        EXPECT_TRUE(seen.insert(e.key).second) << "duplicate key " << e.key;
    }
    // The interface's texts, the loudness report's, the screen reader's names,
    // the messages of the processing and encoding code, the audio-book
    // profile's name and finishing lines, the messages about settings
    // files, damaged MP3 data and shared output names, those about long
    // outputs, long paths, space, failed writes and lost frames, and the M4B
    // and tag lines, the one about an output that is not whole, and the two
    // that tell of a stopped analysis or preview, and the encoders' failures,
    // and the four of a run split into shares and their merged reports; the
    // lines that name what was not queued, copied or started, what was
    // repaired, cut short or left by a run that died, with the notes of the
    // report and the status of a file not started; the texts of the report
    // with pictures; the lines about noise that sounds like speech, a
    // recording without a pause, and the better pass kept; the file list's
    // state, the dropped files and the command that opens the report; the
    // line of a silent file the peak stage copied and the plan's five lines
    // about what it replaced or was not let replace; the failures of a file
    // shorter than its header, of a temporary file and of a setting that is
    // no number; the two that say a build measures no loudness; the refusal
    // to change the output folder during a run; the chapters an output lost.
    EXPECT_EQ(seen.size(), 206u + 9u + 3u + 20u + 3u + 3u + 5u + 3u + 5u + 1u + 2u + 11u + 4u + 21u + 63u + 3u + 6u +
                               6u + 3u + 2u + 1u + 1u);
}

TEST(Catalogue, SpotDefaults) {
    struct Case {
        const char* key;
        const char* serbian;
    };
    const Case cases[] = {
        {"log_app_started", "{app} pokrenut."},
        {"btn_process", "Započni obradu (Ctrl+Shift+P)"},
        {"lbl_peak", "Ciljni peak: {v:.2f}"},
        {"log_generic_error", "Greška: {e}\n{tb}"},
        {"log_report_files_header", "  Obrađene datoteke:"},
        {"log_report_success_item", "    ✓ {file}"},
        {"quality_quiet_noisy", "↓ Tih / bučan snimak"},
        {"dlg_audio_wildcard", "Audio fajlovi (*.mp3;*.wav;*.flac;*.ogg;*.oga;*.opus;*.m4a;*.m4b;*.aac)|*.mp3;*.wav;*.flac;*.ogg;*.oga;*.opus;*.m4a;*.m4b;*.aac"},
        {"help_intro",
         "Dobrodošao-la u alatku za poboljšanje audio knjiga.\n"
         "Program obrađuje snimke i čini ih glasnijim, jasnijim i prijatnijim za sluh."},
        {"help_thanks", "Hvala što koristiš ovu alatku."},
    };
    for (const auto& c : cases) EXPECT_EQ(serbian_default(c.key), c.serbian) << c.key;
    EXPECT_EQ(serbian_default("no_such_key"), "");
}

TEST(Catalogue, HelpBodiesKeepTheirEmptyLinesAndEndWithoutBreak) {
    const std::string howto(serbian_default("help_body_howto"));
    EXPECT_EQ(howto.rfind("1. Ubaci datoteke (Ctrl+O) ili fasciklu (Ctrl+Shift+O).\n", 0), 0u);
    EXPECT_NE(howto.find("u izlaznu fasciklu.\n\n2. Odaberi izlaznu fasciklu (Ctrl+S).\n"), std::string::npos);
    EXPECT_TRUE(howto.ends_with("16. Izlaz (Alt+F4).\nZatvara program."));
    for (const char* key : {"help_intro", "help_body_howto", "help_body_sliders", "help_body_tips"})
        EXPECT_FALSE(std::string(serbian_default(key)).ends_with("\n")) << key;
}

// The name maps translate through catalogue keys whose default is the canonical name.
TEST(Catalogue, NameMapKeysDefaultToTheirCanonicalNames) {
    for (const NameMap* map : {&PRESET_NAME_KEYS, &EQ_NAME_KEYS, &STATUS_KEYS})
        for (const auto& [canonical, key] : *map) EXPECT_EQ(serbian_default(key), canonical) << key;
}

}  // namespace
}  // namespace zv
