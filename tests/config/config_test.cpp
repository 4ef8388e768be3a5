/*
 * Checks how the configuration is built, repaired, converted, read and written. The validation
 * tests start from a Config in memory, alter members and look at both results of validate_config:
 * the members it repairs in place and the warnings it returns. The ConfigStore tests put text into
 * config.json in a scratch folder and go through load_config and save_config, which share one
 * program folder and one path setting; the fixture sets both before each test. Many comparisons
 * use the written JSON text, because it tells 18 from 18.0 and shows the order of members.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "config/config.h"
#include "config/json_text.h"
#include "platform/workspace.h"
#include "support/support.h"

namespace zv {
namespace {

using test::read_text;
using test::write_text;

// Returns the members in the order the object holds them. The order checks rely on Json keeping
// insertion order and not sorting by name.
std::vector<std::string> keys_of(const Json& obj) {
    std::vector<std::string> keys;
    for (const auto& [k, v] : obj.items()) keys.push_back(k);
    return keys;
}

// A program directory of its own for each test.
class ConfigStore : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder is set first; the empty path then means the default place, config.json inside
        // that folder, which is the file config_file() names.
        set_app_base_dir(dir.path());
        set_config_path({});
    }
    // Undoes a path a test has set, as the failed-save test does, so that the next test does not
    // inherit it.
    void TearDown() override { set_config_path({}); }
    fs::path config_file() const { return dir / "config.json"; }

    test::ScratchDir dir;
};

TEST(ConfigDefaults, HoldTheTwentySixMembersInOrderAndAreIndependent) {
    Config a = default_config();
    EXPECT_EQ(keys_of(a),
              (std::vector<std::string>{"output_folder", "presets", "selected_preset", "eq_presets", "selected_eq_preset",
                                        "save_originals", "enable_beeps", "enable_denoise", "denoise_mode",
                                        "denoise_strength", "peak_normalize", "rms_target_ui", "analysis",
                                        "analysis_rms_thresh_ui", "analysis_snr_thresh_db", "eq_gain_threshold",
                                        "fast_eq_mode", "proc_sr_limit_eq", "max_workers", "max_bitrate_limit",
                                        "min_bitrate_limit", "skip_if_exists", "overwrite_existing", "selected_format",
                                        "dark_mode", "config_version"}));
    EXPECT_EQ(a["presets"].size(), 7u);
    // The audio-book profile keeps its figures in its own entry.
    EXPECT_EQ(to_json_text(a["presets"]["Audio-knjiga"]),
              "{\n  \"target_rms\": 0.1,\n  \"max_gain\": 4.0,\n  \"rms_target_dbfs\": -20.0,\n"
              "  \"true_peak_ceiling_dbtp\": -3.5,\n  \"room_tone_dbfs\": -65.0,\n  \"noise_floor_max_dbfs\": -60.0,\n"
              "  \"mp3_bitrate\": 192,\n  \"mp3_sample_rate\": 44100\n}");
    EXPECT_EQ(a["eq_presets"].size(), 19u);
    EXPECT_EQ(keys_of(a["eq_presets"]).back(), "Lažni stereo");
    // The entry is present but its target is null, not zero. Validation lets a null target pass
    // and does not replace it with a number.
    EXPECT_TRUE(a["presets"]["Isključeno"]["target_rms"].is_null());
    // Pins the written form: two spaces of indentation, and whole reals keep their ".0".
    EXPECT_EQ(to_json_text(a["eq_presets"]["Neutralno"]), "{\n  \"low\": 1.0,\n  \"mid\": 1.0,\n  \"high\": 1.0\n}");
    EXPECT_EQ(keys_of(a["analysis"]).size(), 8u);
    // The defaults must satisfy their own rules, or each fresh start would bring warnings.
    EXPECT_TRUE(validate_config(a, 8).empty());

    // Changes a nested member of one copy. If the defaults shared their nested tables, the next
    // call would return 99 and not 20.
    a["analysis"]["analysis_seconds"] = 99;
    EXPECT_EQ(default_config()["analysis"]["analysis_seconds"], 20);
}

// An empty warning list does not mean an unchanged value: denoise_strength 150 becomes 100,
// rms_target_ui 2 becomes 5 and an unreadable strength becomes 50, all without a word.
struct ValidationCase {
    const char* stored;    // members laid over the defaults
    const char* expected;  // members after validation, compared in their written form
    std::vector<std::string> warnings;
};

// Rows sit on the edges of the ranges. analysis_seconds passes at 120 and is reset at 0 and 121;
// the noise threshold passes at -10 but not at -10.5; low_freq_ratio_demud may be 1 while
// rms_gain_threshold may not. A passing analysis member keeps its stored type, so "20" stays text,
// whereas max_workers and the bitrate limits are rewritten as numbers.
TEST(ConfigValidation, RepairsEachRuleWithItsWarning) {
    // All rows assume 8 processors. Up to twice that is accepted, so 16 stays, while 17 drops to 8
    // and not to 16. Text is read as a whole number with spaces and sign allowed (" +3 " gives 3),
    // a real number is cut (2.9 gives 2), but the text "3.5" is invalid and gives 1.
    const ValidationCase cases[] = {
        {R"({"max_workers": 0})", R"({"max_workers": 1})", {"max_workers < 1, set to 1."}},
        {R"({"max_workers": "many"})", R"({"max_workers": 1})", {"Invalid max_workers, set to 1."}},
        {R"({"max_workers": [2]})", R"({"max_workers": 1})", {"Invalid max_workers, set to 1."}},
        {R"({"max_workers": 16})", R"({"max_workers": 16})", {}},
        {R"({"max_workers": 17})", R"({"max_workers": 8})", {"max_workers too large, capped to 8."}},
        {R"({"max_workers": " +3 "})", R"({"max_workers": 3})", {}},
        {R"({"max_workers": 2.9})", R"({"max_workers": 2})", {}},
        {R"({"max_workers": true})", R"({"max_workers": 1})", {}},
        {R"({"max_workers": 1e300})", R"({"max_workers": 8})", {"max_workers too large, capped to 8."}},
        {R"({"max_workers": "3.5"})", R"({"max_workers": 1})", {"Invalid max_workers, set to 1."}},
        {R"({"max_bitrate_limit": 600})", R"({"max_bitrate_limit": 320})", {"max_bitrate_limit out of range, set to 320."}},
        {R"({"max_bitrate_limit": "256"})", R"({"max_bitrate_limit": 256})", {}},
        {R"({"max_bitrate_limit": null})", R"({"max_bitrate_limit": 320})", {"Invalid max_bitrate_limit, set to 320."}},
        {R"({"min_bitrate_limit": 128, "max_bitrate_limit": 64})", R"({"min_bitrate_limit": 128, "max_bitrate_limit": 64})", {}},
        {R"({"min_bitrate_limit": 15})", R"({"min_bitrate_limit": 32})", {"min_bitrate_limit out of range, set to 32."}},
        {R"({"min_bitrate_limit": {}})", R"({"min_bitrate_limit": 32})", {"Invalid min_bitrate_limit, set to 32."}},
        // Gain figures past any slider: a gain of 1e30, a target louder than
        // full scale, a negative limit that would invert the signal.
        {R"({"presets": {"Glasno": {"target_rms": 1e30, "max_gain": 1e30}, "Tiho": {"target_rms": 0.2, "max_gain": -2}}})",
         R"({"presets": {"Glasno": {"target_rms": 0.3, "max_gain": 10.0}, "Tiho": {"target_rms": 0.2, "max_gain": 1.0}}})",
         {"presets.Glasno.target_rms out of range, set to 0.3.", "presets.Glasno.max_gain out of range, set to 10.0.",
          "presets.Tiho.max_gain out of range, set to 1.0."}},
        {R"({"max_gain": -0.5, "presets": {"Prazno": {"target_rms": null, "max_gain": "x"}}})",
         R"({"max_gain": 1.0, "presets": {"Prazno": {"target_rms": null, "max_gain": "x"}}})",
         {"max_gain out of range, set to 1.0."}},
        {R"({"denoise_mode": "WIENER"})", R"({"denoise_mode": "wiener"})", {"Invalid denoise_mode, set to 'wiener'."}},
        {R"({"denoise_mode": "hybrid"})", R"({"denoise_mode": "hybrid"})", {}},
        {R"({"denoise_mode": "adaptive"})", R"({"denoise_mode": "adaptive"})", {}},
        {R"({"denoise_mode": 3})", R"({"denoise_mode": "wiener"})", {"Invalid denoise_mode, set to 'wiener'."}},
        {R"({"analysis": "none"})", R"({"analysis": {"analysis_seconds": 20, "analysis_segments": 5,
            "rms_gain_threshold": 0.1, "centroid_bright_threshold": 1500.0, "snr_denoise_threshold_db": 14.0,
            "low_freq_ratio_demud": 0.55, "clip_peak_threshold": 0.96, "clipping_ratio_threshold": 0.01}})",
         {"Invalid analysis block, reset to defaults."}},
        {R"({"analysis": {}})", R"({"analysis": {}})", {}},
        {R"({"analysis": {"analysis_seconds": "20", "analysis_segments": 20.5, "clip_peak_threshold": "x"}})",
         R"({"analysis": {"analysis_seconds": "20", "analysis_segments": 20.5, "clip_peak_threshold": "x"}})", {}},
        {R"({"analysis": {"analysis_seconds": 0, "analysis_segments": "lots", "rms_gain_threshold": 1.0,
            "centroid_bright_threshold": 0, "snr_denoise_threshold_db": -10.5, "low_freq_ratio_demud": null}})",
         R"({"analysis": {"analysis_seconds": 20, "analysis_segments": 5, "rms_gain_threshold": 0.1,
            "centroid_bright_threshold": 1500.0, "snr_denoise_threshold_db": 14.0, "low_freq_ratio_demud": 0.55}})",
         {"analysis_seconds out of range, reset.", "Invalid analysis_segments, reset.",
          "rms_gain_threshold out of range, reset.", "centroid_bright_threshold invalid, reset.",
          "snr_denoise_threshold_db out of range, reset.", "Invalid low_freq_ratio_demud, reset."}},
        {R"({"analysis": {"analysis_seconds": 120, "rms_gain_threshold": "0.5", "snr_denoise_threshold_db": -10,
            "low_freq_ratio_demud": 1, "centroid_bright_threshold": "1e3"}})",
         R"({"analysis": {"analysis_seconds": 120, "rms_gain_threshold": "0.5", "snr_denoise_threshold_db": -10,
            "low_freq_ratio_demud": 1, "centroid_bright_threshold": "1e3"}})", {}},
        {R"({"analysis": {"analysis_seconds": 121, "analysis_segments": "x"}})",
         R"({"analysis": {"analysis_seconds": 20, "analysis_segments": 5}})",
         {"analysis_seconds out of range, reset.", "Invalid analysis_segments, reset."}},
        {R"({"denoise_strength": 150, "rms_target_ui": 2, "analysis_rms_thresh_ui": 31})",
         R"({"denoise_strength": 100, "rms_target_ui": 5, "analysis_rms_thresh_ui": 30})", {}},
        {R"({"denoise_strength": -5, "rms_target_ui": "25", "analysis_rms_thresh_ui": 0})",
         R"({"denoise_strength": 0, "rms_target_ui": 25, "analysis_rms_thresh_ui": 1})", {}},
        {R"({"denoise_strength": "strong", "rms_target_ui": null, "analysis_rms_thresh_ui": null})",
         R"({"denoise_strength": 50, "rms_target_ui": 18, "analysis_rms_thresh_ui": 10})", {}},
        {R"({"analysis_snr_thresh_db": "loud"})", R"({"analysis_snr_thresh_db": 18.0})", {}},
        {R"({"analysis_snr_thresh_db": 200})", R"({"analysis_snr_thresh_db": 200.0})", {}},
        {R"({"analysis_snr_thresh_db": " -3.5e1 "})", R"({"analysis_snr_thresh_db": -35.0})", {}},
        {R"({"analysis_snr_thresh_db": "nan"})", R"({"analysis_snr_thresh_db": 18.0})", {}},
        {R"({"selected_format": "ogg"})", R"({"selected_format": "mp3"})", {"selected_format invalid, set to 'mp3'."}},
        {R"({"selected_format": "FLAC"})", R"({"selected_format": "mp3"})", {"selected_format invalid, set to 'mp3'."}},
        {R"({"selected_format": "flac"})", R"({"selected_format": "flac"})", {}},
        {R"({"output_folder": 5, "eq_gain_threshold": "x", "proc_sr_limit_eq": null, "presets": [], "dark_mode": "yes"})",
         R"({"output_folder": 5, "eq_gain_threshold": "x", "proc_sr_limit_eq": null, "presets": [], "dark_mode": "yes"})", {}},
        // Warnings come in rule order, not in the order of the members.
        {R"({"selected_format": "ogg", "max_workers": -1})", R"({"selected_format": "mp3", "max_workers": 1})",
         {"max_workers < 1, set to 1.", "selected_format invalid, set to 'mp3'."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        Config cfg = default_config();
        const Json stored = Json::parse(c.stored), expected = Json::parse(c.expected);
        // Replaces whole top-level members, nested tables included. A row that stores "analysis"
        // with two members is validated with just those two, and the expected text shows that the
        // rest are not filled in.
        for (const auto& [k, v] : stored.items()) cfg[k] = v;
        // Runs the repair as well as comparing the warnings, so it must stay ahead of the member
        // checks below. The comparison covers the order of the warnings.
        EXPECT_EQ(validate_config(cfg, 8), c.warnings);
        // Looks only at members the row names. Comparing the text catches a wrong number type that
        // a numeric comparison would let through, such as 200 for 200.0.
        for (const auto& [k, v] : expected.items()) EXPECT_EQ(to_json_text(cfg[k]), to_json_text(v)) << k;
    }
}

TEST(ConfigValidation, MissingMembersComeBackInDefaultOrder) {
    Config cfg = Json::object();
    cfg["extra"] = 1;
    cfg["max_workers"] = 2;
    auto warnings = validate_config(cfg, 4);
    // Of the 26 defaults max_workers is present, which leaves 25 to add. config_version is added
    // without a warning, so 24 remain and the last one names dark_mode.
    ASSERT_EQ(warnings.size(), 24u);
    EXPECT_EQ(warnings.front(), "Missing config key 'output_folder' - set to default.");
    EXPECT_EQ(warnings.back(), "Missing config key 'dark_mode' - set to default.");
    // The 26 default members and "extra", which validation neither removes nor moves: members
    // already there keep their place and the missing ones go behind them.
    EXPECT_EQ(cfg.size(), 27u);
    EXPECT_EQ(keys_of(cfg).front(), "extra");
    EXPECT_EQ(cfg["max_workers"], 2);
}

TEST(ConfigValidation, UnknownProcessorCountMakesWorkersInvalid) {
    Config cfg = default_config();
    cfg["max_workers"] = 3;
    // Without a processor count there is no limit to test 3 against, so even a plausible value
    // falls back to 1 and is called invalid, not too large.
    EXPECT_EQ(validate_config(cfg, std::nullopt), std::vector<std::string>{"Invalid max_workers, set to 1."});
    EXPECT_EQ(cfg["max_workers"], 1);
    // With one processor two workers still pass (up to twice the count), three do not.
    cfg["max_workers"] = 2;
    EXPECT_TRUE(validate_config(cfg, 1).empty());
    cfg["max_workers"] = 3;
    // 3 is above twice one processor. The cap is the processor count itself, so the result is 1
    // although 2 would have been accepted.
    EXPECT_EQ(validate_config(cfg, 1), std::vector<std::string>{"max_workers too large, capped to 1."});
}

TEST(ConfigConversions, FollowTheReadersRules) {
    // Cuts towards zero, so -2.9 becomes -2 and not -3.
    EXPECT_EQ(to_integer(Json(-2.9)), -2);
    EXPECT_EQ(to_integer(Json(" -12\n")), -12);
    EXPECT_EQ(to_integer(Json(false)), 0);
    // Text has to be a whole number from end to end: "1.0" and "1 2" fail, and so does a sign
    // without digits. NaN and infinity have no whole-number value and are refused as well.
    for (Json bad : {Json(nullptr), Json("1.0"), Json(""), Json("+"), Json("1 2"), Json::array(), Json::object(),
                     Json(std::nan("")), Json(HUGE_VAL)})
        EXPECT_FALSE(to_integer(bad)) << bad.dump();
    // Digits beyond the range give the largest value, not a failure. A caller with an upper limit
    // can then answer "too large" in place of "invalid".
    EXPECT_EQ(to_integer(Json("99999999999999999999999")), std::numeric_limits<long long>::max());

    EXPECT_EQ(to_real(Json(3)), 3.0);
    // A digit on one side of the point is enough, so ".5" and "-5." both pass, while a lone "." in
    // the list below does not.
    EXPECT_EQ(to_real(Json(".5")), 0.5);
    EXPECT_EQ(to_real(Json("-5.")), -5.0);
    EXPECT_EQ(to_real(Json("+2E2")), 200.0);
    EXPECT_EQ(to_real(Json(true)), 1.0);
    // Differs from the whole-number reader on overflow: "1e999" is refused, not held at the
    // largest value. "inf" and "nan" are refused too, so text can never bring in a number that is
    // not finite. Hexadecimal and a decimal comma are not accepted.
    for (Json bad : {Json(nullptr), Json("."), Json("1e"), Json("inf"), Json("nan"), Json("1e999"), Json("0x10"),
                     Json("1,5"), Json::array({1})})
        EXPECT_FALSE(to_real(bad)) << bad.dump();

    // Zero in either number type, negative zero included, and anything empty count as false.
    for (Json f : {Json(false), Json(nullptr), Json(0), Json(0.0), Json(-0.0), Json(""), Json::array(), Json::object()})
        EXPECT_FALSE(truthy(f)) << f.dump();
    // Text and arrays are judged by being non-empty, not by content, so "0", "false" and [0] are
    // all true.
    for (Json t : {Json(true), Json(1), Json(-1), Json(0.5), Json("0"), Json("false"), Json::array({0}),
                   Json{{"a", 0}}})
        EXPECT_TRUE(truthy(t)) << t.dump();
}

TEST_F(ConfigStore, NoFileGivesDefaultsAndWritesNothing) {
    auto [cfg, warnings] = load_config();
    EXPECT_EQ(cfg, default_config());
    EXPECT_TRUE(warnings.empty());
    // Loading must not create the file; only a save does.
    EXPECT_FALSE(fs::exists(config_file()));
}

TEST_F(ConfigStore, UnreadableFileGivesDefaultsSilentlyAndNextSaveReplacesIt) {
    // Covers broken JSON, valid JSON that is not an object, an empty file, and a good object with
    // text after it. The last one shows that the whole file has to parse and not just its
    // beginning.
    for (const char* text : {"{not json", "[1, 2]", "\"text\"", "", "{\"a\": 1} trailing"}) {
        SCOPED_TRACE(text);
        write_text(config_file(), text);
        auto [cfg, warnings] = load_config();
        EXPECT_EQ(cfg, default_config());
        EXPECT_TRUE(warnings.empty());
    }
    // The last unreadable text is still on disk at this point, so this also shows that a save does
    // not depend on being able to read what it replaces.
    ASSERT_TRUE(save_config(default_config()));
    // The file carries the platform's line ends, so the expected text is converted before the
    // comparison.
    EXPECT_EQ(read_text(config_file()), test::native_newlines(to_json_text(default_config())));
}

TEST_F(ConfigStore, StoredMembersMergeShallowlyAndSurviveInOrder) {
    write_text(config_file(), R"({"peak_target": 95, "max_workers": 2, "analysis": {}, "presets": {"Moj": {"target_rms": 0.2, "max_gain": 2.0}},
        "zz_custom": [1, "Čeka"], "config_version": 2})");
    auto [cfg, warnings] = load_config();
    EXPECT_TRUE(warnings.empty());
    auto keys = keys_of(cfg);
    // The 26 defaults and the two stored members the defaults do not know.
    ASSERT_EQ(keys.size(), 28u);
    // Default members come first in their own order whatever order the file had; unknown ones
    // follow in the order they were stored.
    EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 26), keys_of(default_config()));
    EXPECT_EQ(keys[26], "peak_target");
    EXPECT_EQ(keys[27], "zz_custom");
    EXPECT_EQ(cfg["max_workers"], 2);
    // Shallow means that a stored table replaces the default one whole: the empty analysis stays
    // empty, and the presets hold only "Moj". The stored version 2 is what keeps the built-in
    // profiles from being added back.
    EXPECT_EQ(cfg["analysis"], Json::object());
    EXPECT_EQ(keys_of(cfg["presets"]), std::vector<std::string>{"Moj"});

    ASSERT_TRUE(save_config(cfg));
    std::string saved = read_text(config_file());
    EXPECT_EQ(saved, test::native_newlines(to_json_text(cfg)));
    EXPECT_EQ(saved.back(), '}');
    // A second load has to give the same members in the same order, otherwise each load and save
    // would alter the file a little more.
    auto [again, w2] = load_config();
    EXPECT_EQ(again, cfg);
    EXPECT_EQ(test::native_newlines(to_json_text(again)), saved);
    // The save writes this temporary first and then renames it, so nothing may be left under that
    // name once it has succeeded.
    EXPECT_FALSE(fs::exists(dir / "config.json.tmp"));
}

TEST_F(ConfigStore, NamesWithDiacriticsRoundTripAsUtf8) {
    Config cfg = default_config();
    cfg["selected_preset"] = "Noćni režim";
    cfg["eq_presets"]["Žuti šum đ"] = Json{{"low", 1.0}, {"mid", 1.0}, {"high", 1.0}};
    ASSERT_TRUE(save_config(cfg));
    std::string saved = read_text(config_file());
    EXPECT_NE(saved.find("\"Noćni režim\""), std::string::npos);
    EXPECT_EQ(saved.find("\\u"), std::string::npos);
    EXPECT_EQ(load_config().first, cfg);
}

TEST_F(ConfigStore, HandEditedNonFiniteNumbersNeverStopLoadingOrSaving) {
    // NaN and Infinity are not standard JSON, yet the reader takes them, so one bad figure does
    // not cost the user the rest of the file: "wav" below survives.
    write_text(config_file(), R"({"max_workers": NaN, "analysis_snr_thresh_db": Infinity, "eq_gain_threshold": -Infinity,
        "denoise_strength": 150, "analysis": {"rms_gain_threshold": NaN}, "selected_format": "wav"})");
    auto [cfg, warnings] = load_config();
    EXPECT_EQ(warnings, (std::vector<std::string>{"Invalid max_workers, set to 1.", "Invalid rms_gain_threshold, reset."}));
    EXPECT_EQ(cfg["max_workers"], 1);
    // An infinite threshold falls back to its default without a warning, unlike NaN in
    // max_workers, which is reported.
    EXPECT_EQ(cfg["analysis_snr_thresh_db"], 18.0);
    EXPECT_EQ(cfg["denoise_strength"], 100);
    EXPECT_EQ(cfg["selected_format"], "wav");
    ASSERT_TRUE(save_config(cfg));
    auto saved = parse_json_text(read_text(config_file()));
    ASSERT_TRUE(saved);
    // No rule covers eq_gain_threshold, so minus infinity stays in memory until the save. JSON has
    // no way to write it, and null is written instead.
    EXPECT_TRUE((*saved)["eq_gain_threshold"].is_null());

    // A number beyond the range of doubles is not JSON the reader takes: defaults.
    write_text(config_file(), R"({"max_workers": 2, "denoise_strength": 1e999})");
    // Here the whole file is given up and not just the one member, so the stored max_workers is
    // dropped too.
    EXPECT_EQ(load_config().first, default_config());
}

// A file written before the profile tables had a schema version: the
// built-in profiles it lacks come back beside the user's own, and the user's
// figures for the others stay. A file at the current version keeps its tables
// exactly as stored, so a profile the user removed stays removed.
TEST_F(ConfigStore, EarlierVersionFileGainsTheBuiltInProfilesItLacks) {
    Config earlier = default_config();
    // The absence of this member is what marks the file as an earlier one.
    earlier.erase("config_version");
    earlier["presets"].erase("Audio-knjiga");
    earlier["presets"]["Jako"]["max_gain"] = 2.0;
    earlier["presets"]["Moj"] = Json{{"target_rms", 0.2}, {"max_gain", 1.5}};
    earlier["eq_presets"].erase("Lažni stereo");
    // Selects the very profile the file lacks. Loading stays silent only because the missing
    // profiles are added before the selection is checked.
    earlier["selected_preset"] = "Audio-knjiga";
    write_text(config_file(), to_json_text(earlier));

    auto [cfg, warnings] = load_config();
    EXPECT_TRUE(warnings.empty()) << warnings.front();
    EXPECT_EQ(cfg["config_version"], 2);
    EXPECT_EQ(cfg["presets"]["Audio-knjiga"], default_config()["presets"]["Audio-knjiga"]);
    // The table gains only missing entries; an entry with the same name is not overwritten, so the
    // user's 2.0 stays.
    EXPECT_EQ(cfg["presets"]["Jako"]["max_gain"], 2.0);
    EXPECT_EQ(cfg["presets"]["Moj"]["target_rms"], 0.2);
    // The 7 built-in profiles and the user's "Moj".
    EXPECT_EQ(cfg["presets"].size(), 8u);
    EXPECT_TRUE(cfg["eq_presets"].contains("Lažni stereo"));
    EXPECT_EQ(cfg["selected_preset"], "Audio-knjiga");

    // Writes the file at the current version. From here on a missing profile counts as removed by
    // the user, which the deletion of "Blago" then confirms.
    ASSERT_TRUE(save_config(cfg));
    Config current = load_config().first;
    current["presets"].erase("Blago");
    ASSERT_TRUE(save_config(current));
    EXPECT_FALSE(load_config().first["presets"].contains("Blago"));
}

// A selected profile the table lacks is said, with the profile that runs in
// its place; "Isključeno" itself needs no entry.
TEST(ConfigValidation, UnknownSelectedProfileIsWarnedWithItsFallback) {
    Config cfg = default_config();
    cfg["selected_preset"] = "Nepoznat";
    cfg["selected_eq_preset"] = "Nema ga";
    EXPECT_EQ(validate_config(cfg, 8),
              (std::vector<std::string>{"selected_preset 'Nepoznat' is not among the presets, set to 'Isključeno'.",
                                        "selected_eq_preset 'Nema ga' is not among the eq_presets, set to 'Isključeno'."}));
    // The fallback is written into the configuration, not merely used for the moment, so a later
    // save would store it.
    EXPECT_EQ(cfg["selected_preset"], "Isključeno");
    EXPECT_EQ(cfg["selected_eq_preset"], "Isključeno");
    // The selection now names a profile that is not in the table, as "Nepoznat" did, and still
    // passes, because this one name is exempt.
    cfg["presets"].erase("Isključeno");
    EXPECT_TRUE(validate_config(cfg, 8).empty());
}

TEST_F(ConfigStore, FailedSaveReportsLeavesFileAndNoTemporary) {
    // Known old content, so that the check after the failed save can tell an untouched file from a
    // rewritten one.
    write_text(config_file(), "{\"max_workers\": 2}");
    Config changed = default_config();

    // A directory where the temporary file would go.
    fs::create_directory(dir / "config.json.tmp");
    // A non-empty folder cannot be opened as a file, nor removed by a plain delete. The later
    // check on "inside" shows that the clean-up takes nothing it did not write.
    write_text(dir / "config.json.tmp" / "inside", "x");
    // The reason for a failed save goes to standard output, and the caller gets only false.
    // Capturing has to begin before the call.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(save_config(changed));
    std::string out = testing::internal::GetCapturedStdout();
    // rfind with position 0 can match only at the very start, so the result 0 means that the
    // output begins with this text.
    EXPECT_EQ(out.rfind("Greška pri snimanju configa: ", 0), 0u) << out;
    EXPECT_EQ(out.back(), '\n');
    EXPECT_EQ(read_text(config_file()), "{\"max_workers\": 2}");
    EXPECT_TRUE(fs::exists(dir / "config.json.tmp" / "inside"));
    fs::remove_all(dir / "config.json.tmp");

    // The rename fails: config.json itself is a folder. The written temporary goes again.
    fs::remove(config_file());
    fs::create_directory(config_file());
    // Makes the folder non-empty, so the rename cannot simply put the file in place of an empty
    // one.
    write_text(config_file() / "inside", "x");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(save_config(changed));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Greška pri snimanju configa: "), std::string::npos);
    // This time the temporary was written by the save itself, so the save has to remove it after
    // the rename fails.
    EXPECT_FALSE(fs::exists(dir / "config.json.tmp"));

    // The program folder is not a folder at all.
    write_text(dir / "plain", "x");
    // The parent in this path is an ordinary file, so nothing can be created below it and the
    // failure comes from opening the temporary. TearDown puts the path back.
    set_config_path(dir / "plain" / "config.json");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(save_config(changed));
    const std::string said = testing::internal::GetCapturedStdout();
#ifdef _WIN32
    EXPECT_NE(said.find("config.json"), std::string::npos) << said;  // in the system's own words
#else
    // The message has to pass on the system's reason and not just say that saving failed.
    EXPECT_NE(said.find("Not a directory"), std::string::npos) << said;
#endif
}

}  // namespace
}  // namespace zv
