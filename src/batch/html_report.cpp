/*
 * Turns the outcome of a batch run into one HTML page, returned as a string with its style sheet
 * and SVG pictures inside. The queue decides what appears and in which order; results are matched
 * to it by path, and a queued file without a result still gets its row and section. Level curves
 * are first thinned to a number of points that depends on the queue's size, then mapped to picture
 * coordinates by the ReportChart functions, and drawn over a grid defined once per page. Text
 * stays raw until it is put into the markup, where it is escaped exactly once. Table rows and file
 * sections are built in separate loops and must derive the same ids.
 */
#include "batch/html_report.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>
#include <map>
#include <optional>

#include "batch/file_details.h"
#include "encode/loudness.h"
#include "localisation/lang_manager.h"
#include "localisation/names.h"
#include "localisation/texts.h"
#include "localisation/utf8.h"
#include "platform/file_ops.h"
#include "platform/log_line.h"

namespace zv {

namespace html_report_detail {

// A coordinate or figure with one decimal whatever the locale.
std::string num(double value, int decimals = 1, bool trim = true) {
    // to_chars would write "inf" or "nan", which is no number in an SVG path and would spoil the
    // picture, so such values become 0.
    if (!std::isfinite(value)) value = 0.0;
    char buf[48];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    std::string s = ec == std::errc() ? std::string(buf, end) : std::string("0");
    // "12.0" is written "12": the pictures' coordinates are most of the page.
    if (trim && s.size() > 2 && s.ends_with(".0")) s.resize(s.size() - 2);
    // A small negative such as -0.04 rounds to "-0.0", is trimmed to "-0" and ends as a plain "0".
    if (s == "-0") s = "0";
    return s;
}

// Rounds to the nearest second and shows negative or non-finite lengths as 0:00:00. Hours are not
// wrapped at a day: 3725.4 seconds gives 1:02:05, and 100 hours gives 100:00:00.
std::string clock_text(double seconds) {
    const long long s = std::isfinite(seconds) ? std::max(0LL, std::llround(seconds)) : 0;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    return buf;
}

std::string esc(std::string_view text) { return report_escape(text); }

// A table cell with a figure, or a dash when there is none.
std::string figure_cell(std::optional<double> value) {
    if (!value) return "<td class=\"num\">\u2013</td>";
    // Digital silence measures as minus infinity in decibels. That is a real reading, so it is
    // kept apart from the dash, which means that nothing was measured.
    if (!std::isfinite(*value)) return "<td class=\"num\">-\u221e</td>";
    // Trimming is off here so that -20.0 keeps its decimal and the right-aligned figures of a
    // column line up.
    return "<td class=\"num\">" + num(*value, 1, false) + "</td>";
}

// Gives the fallback when the configuration is no object, lacks the key or holds something other
// than a string there. The order of the tests matters: the key is looked up by index only once it
// is known to exist.
std::string config_text(const Config& cfg, const char* key, const std::string& fallback) {
    if (cfg.is_object() && cfg.contains(key) && cfg[key].is_string()) return cfg[key].get<std::string>();
    return fallback;
}

// Keeps a level within the drawn range. A noise floor of minus infinity thus becomes a line on the
// bottom edge of the picture instead of an impossible coordinate.
double db_clamped(double db) { return std::clamp(std::isfinite(db) ? db : ReportChart::DB_BOTTOM, ReportChart::DB_BOTTOM, ReportChart::DB_TOP); }

// Colours are variables on :root, so the dark and print blocks only swap values and the shapes
// need no rules of their own. The print block must stay after the dark one: both match when a
// dark-themed system prints, and the later one wins. The text goes into the page unescaped, so it
// must stay free of "<" and "&". The short class names are the ones the drawing functions and the
// legend write.
const char* STYLE =
    ":root{color-scheme:light dark;--bg:#fff;--fg:#000;--muted:#3a3a3a;--line:#6e6e6e;--before:#a34700;"
    "--after:#0047a3;--band:#1f7a1f;--ceiling:#b0002a;--pass:#0a5c0a;--fail:#b0002a}\n"
    "@media (prefers-color-scheme:dark){:root{--bg:#1e1e1e;--fg:#dcdcdc;--muted:#c8c8c8;--line:#9a9a9a;"
    "--before:#ffb060;--after:#8cc4ff;--band:#6fd36f;--ceiling:#ff8a9a;--pass:#8fe08f;--fail:#ff8a9a}}\n"
    "@media print{:root{--bg:#fff;--fg:#000;--muted:#3a3a3a;--line:#6e6e6e;--before:#a34700;--after:#0047a3;"
    "--band:#1f7a1f;--ceiling:#b0002a;--pass:#0a5c0a;--fail:#b0002a}section.file{break-inside:avoid}}\n"
    "body{background:var(--bg);color:var(--fg);font:18px/1.45 system-ui,sans-serif;margin:1.2em auto;"
    "max-width:62em;padding:0 1em}\n"
    "h1{font-size:1.6em}h2{font-size:1.3em;margin-top:2em;overflow-wrap:anywhere}h3{font-size:1.1em}\n"
    "dl.run{display:grid;grid-template-columns:max-content auto;gap:.2em 1em}dl.run dt{font-weight:bold}"
    "dl.run dd{margin:0}\n"
    "table{border-collapse:collapse;margin:1em 0}th,td{border:1px solid var(--line);padding:.2em .45em;"
    "text-align:left;vertical-align:top}th[scope=row]{font-weight:normal;overflow-wrap:anywhere;min-width:8em}"
    "td.num{text-align:right;font-variant-numeric:tabular-nums;white-space:nowrap}\n"
    ".pass{color:var(--pass);font-weight:bold}.fail{color:var(--fail);font-weight:bold}\n"
    "a{color:var(--after)}.muted{color:var(--muted)}p.path{overflow-wrap:anywhere}\n"
    "figure{margin:1em 0}figcaption{color:var(--muted);font-size:.9em}\n"
    "svg.chart{display:block;width:100%;max-width:720px;height:auto;border:1px solid var(--line)}\n"
    "svg text,svg use{fill:var(--fg);font-size:13px;font-family:system-ui,sans-serif}\n"
    ".grid{stroke:var(--line);stroke-width:.6;fill:none}.band{fill:var(--band);fill-opacity:.22}\n"
    ".lb,.la,.fb,.fa,.ceil{fill:none}.lb{stroke:var(--before);stroke-width:1.6;stroke-dasharray:6 3}"
    ".la{stroke:var(--after);stroke-width:2}\n"
    ".fb{stroke:var(--before);stroke-width:1.4;stroke-dasharray:2 3}.fa{stroke:var(--after);stroke-width:1.4;"
    "stroke-dasharray:2 3}\n"
    ".ceil{stroke:var(--ceiling);stroke-width:1.6;stroke-dasharray:10 4}\n"
    ".eb{fill:var(--before);fill-opacity:.35}.ea{fill:var(--after);fill-opacity:.6}\n"
    "ul.legend{list-style:none;padding:0}ul.legend li{margin:.2em 0}ul.legend svg{vertical-align:middle;"
    "margin-right:.5em}\n";

// The drawn stretch of one file: whichever of the two curves is longer.
double chart_seconds(const LevelCurve* before, const LevelCurve* after) {
    // Both curves share this one time scale, so a shorter one simply ends before the right edge. A
    // missing curve is skipped, and a length of zero becomes one second to keep the scale above
    // zero.
    double s = 0.0;
    if (before) s = std::max(s, before->seconds());
    if (after) s = std::max(s, after->seconds());
    return s > 0.0 ? s : 1.0;
}

// The grid and the level labels of both pictures, drawn once per page and
// used by every picture.
std::string shared_grids() {
    // The holder has no size and is positioned absolutely, so it takes no room in the page. The
    // ids grid-level and grid-wave are what grid_and_axes refers to, so they must be changed
    // together.
    std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"0\" height=\"0\" aria-hidden=\"true\" "
                      "style=\"position:absolute\"><defs><g id=\"grid-level\"><path class=\"grid\" d=\"";
    for (double db = ReportChart::DB_TOP; db >= ReportChart::DB_BOTTOM; db -= 20.0)
        out += "M" + num(ReportChart::LEFT) + " " + num(ReportChart::y_of_db(db)) + "H" + num(ReportChart::RIGHT);
    out += "M" + num(ReportChart::LEFT) + " " + num(ReportChart::TOP) + "V" + num(ReportChart::BOTTOM) + "\"/>";
    // Steps exactly as the line loop above, so that each grid line gets its label. The label ends
    // 6 units left of the grid, and the 4 units added to y lower the text's baseline so that the
    // figure sits level with its line.
    for (double db = ReportChart::DB_TOP; db >= ReportChart::DB_BOTTOM; db -= 20.0)
        out += "<text x=\"" + num(ReportChart::LEFT - 6) + "\" y=\"" + num(ReportChart::y_of_db(db) + 4) +
               "\" text-anchor=\"end\">" + num(db, 0) + "</text>";
    out += "</g><g id=\"grid-wave\"><path class=\"grid\" d=\"";
    for (double v : {1.0, 0.5, 0.0, -0.5, -1.0})
        out += "M" + num(ReportChart::LEFT) + " " + num(ReportChart::y_of_sample(v)) + "H" + num(ReportChart::RIGHT);
    out += "M" + num(ReportChart::LEFT) + " " + num(ReportChart::TOP) + "V" + num(ReportChart::BOTTOM) + "\"/>";
    for (double v : {1.0, 0.0, -1.0})
        out += "<text x=\"" + num(ReportChart::LEFT - 6) + "\" y=\"" + num(ReportChart::y_of_sample(v) + 4) +
               "\" text-anchor=\"end\">" + num(v, 0) + "</text>";
    return out + "</g></defs></svg>\n";
}

// A picture's grid and its time labels: the start, the middle and the end.
std::string grid_and_axes(bool level, double seconds) {
    // The time labels cannot be part of the shared grid because each file has its own length. For
    // a picture of 3600 seconds they read 0:00:00, 0:30:00 and 1:00:00.
    std::string out = level ? "<use href=\"#grid-level\"/>" : "<use href=\"#grid-wave\"/>";
    const std::string y = num(ReportChart::BOTTOM + 18);
    out += "<text x=\"" + num(ReportChart::LEFT) + "\" y=\"" + y + "\">0:00:00</text>";
    out += "<text x=\"" + num((ReportChart::LEFT + ReportChart::RIGHT) / 2) + "\" y=\"" + y +
           "\" text-anchor=\"middle\">" + clock_text(seconds / 2) + "</text>";
    out += "<text x=\"" + num(ReportChart::RIGHT) + "\" y=\"" + y + "\" text-anchor=\"end\">" +
           clock_text(seconds) + "</text>";
    return out;
}

std::string hline(const char* cls, double y) {
    return "<path class=\"" + std::string(cls) + "\" d=\"M" + num(ReportChart::LEFT) + " " + num(y) + "H" +
           num(ReportChart::RIGHT) + "\"/>";
}

// Joins the points with straight lines, in the order given. The x values are whole units and only
// y keeps a decimal, which shortens a page that may hold tens of thousands of points. Levels
// outside the scale are clamped by y_of_db.
std::string level_path(const char* cls, const std::vector<ReportPoint>& points, double seconds) {
    if (points.empty()) return {};
    std::string d;
    d.reserve(points.size() * 12);
    for (std::size_t i = 0; i < points.size(); ++i) {
        d += i == 0 ? "M" : "L";
        d += num(ReportChart::x_of(points[i].seconds, seconds), 0) + " " + num(ReportChart::y_of_db(points[i].rms_db));
    }
    // A path with a single move has no length and would draw nothing, so a curve of one point gets
    // a dash one unit long.
    if (points.size() == 1) d += "h1";
    return "<path class=\"" + std::string(cls) + "\" d=\"" + d + "\"/>";
}

// The envelope as one closed shape: along the tops, back along the bottoms.
std::string envelope_path(const char* cls, const std::vector<ReportPoint>& points, double seconds) {
    if (points.empty()) return {};
    std::string d;
    d.reserve(points.size() * 24);
    for (std::size_t i = 0; i < points.size(); ++i) {
        d += i == 0 ? "M" : "L";
        d += num(ReportChart::x_of(points[i].seconds, seconds), 0) + " " + num(ReportChart::y_of_sample(points[i].high));
    }
    // The index is unsigned, so it is tested before it is decremented: the loop runs from the last
    // point down to 0 and stops without wrapping round.
    for (std::size_t i = points.size(); i-- > 0;)
        d += "L" + num(ReportChart::x_of(points[i].seconds, seconds), 0) + " " +
             num(ReportChart::y_of_sample(points[i].low));
    return "<path class=\"" + std::string(cls) + "\" d=\"" + d + "Z\"/>";
}

// Opens a picture that the caller must close. The label id has to be the id of the figcaption
// written after it, such as "f1-lc", because that caption is what a screen reader gives as the
// picture's name.
std::string svg_open(const std::string& label_id) {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"chart\" viewBox=\"0 0 " + num(ReportChart::WIDTH, 0) +
           " " + num(ReportChart::HEIGHT, 0) + "\" role=\"img\" aria-labelledby=\"" + label_id + "\">";
}

// The extent of one curve on both scales: the level in decibels for the first picture, the sample
// values for the envelope.
struct CurveRange {
    double low_db = 0.0, high_db = 0.0;
    double low = 0.0, high = 0.0;
};

CurveRange range_of(const std::vector<ReportPoint>& points) {
    // The decibel pair starts at opposite infinities so that the first point sets both ends. The
    // sample pair starts at 0, so the range it gives always includes the zero line.
    CurveRange r{std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(), 0.0, 0.0};
    for (const auto& p : points) {
        r.low_db = std::min(r.low_db, p.rms_db);
        r.high_db = std::max(r.high_db, p.rms_db);
        r.low = std::min(r.low, p.low);
        r.high = std::max(r.high, p.high);
    }
    return r;
}

// The peak ceiling the file was finished under: the audio-book finishing's
// true-peak ceiling, or the check's peak limit.
double ceiling_db(const FileReportDetails* details) {
    if (details && details->settings && details->settings->audiobook)
        return details->settings->audiobook->true_peak_ceiling_dbtp;
    return AUDIOBOOK_PEAK_MAX_DBFS;
}

// Makes the level picture and the waveform picture of one file. The source curve comes from the
// details and the output curve from the result itself, and either may be missing; only when both
// are does a sentence take the place of the pictures. The id must be unique in the page, since the
// caption ids are built from it.
std::string file_pictures(const std::string& id, const FileResult* result, std::size_t max_points) {
    const FileReportDetails* details = result ? result->details.get() : nullptr;
    const LevelCurve* before = details ? details->source_levels.get() : nullptr;
    const LevelCurve* after = result ? result->output_levels.get() : nullptr;
    if (!before && !after) return "<p>" + esc(text("report_no_pictures")) + "</p>\n";
    const double seconds = chart_seconds(before, after);
    const std::vector<ReportPoint> pb = before ? report_points(*before, max_points) : std::vector<ReportPoint>{};
    const std::vector<ReportPoint> pa = after ? report_points(*after, max_points) : std::vector<ReportPoint>{};
    const double ceiling = ceiling_db(details);
    std::string out;

    // The level over time.
    std::string alt = text("report_alt_level", {{"dur", clock_text(seconds)}});
    if (before) {
        // The lowest and highest levels are taken from the thinned points, so the caption
        // describes the curve as drawn. The overall level and the noise floor come from the
        // curve's own figures, which thinning does not touch.
        const CurveRange r = range_of(pb);
        alt += " " + text("report_alt_level_before", {{"min", r.low_db}, {"max", r.high_db}, {"rms", before->rms_dbfs},
                                                      {"floor", before->noise_floor_dbfs}});
    }
    if (after) {
        const CurveRange r = range_of(pa);
        alt += " " + text("report_alt_level_after", {{"min", r.low_db}, {"max", r.high_db}, {"rms", after->rms_dbfs},
                                                     {"floor", after->noise_floor_dbfs}});
    }
    alt += " " + text("report_alt_band", {{"lo", AUDIOBOOK_RMS_MIN_DBFS}, {"hi", AUDIOBOOK_RMS_MAX_DBFS},
                                          {"ceiling", ceiling}});
    if (result && result->loudness)
        alt += " " + text("report_alt_true_peak", {{"tp", result->loudness->true_peak_dbtp}});
    out += "<figure>" + svg_open(id + "-lc") + grid_and_axes(true, seconds);
    // In SVG y grows downwards, so the louder limit has the smaller y. It therefore gives the top
    // of the band, and the quieter limit minus it gives a positive height. SVG paints in document
    // order, so the band is written first and the curves last, to lie on top.
    const double band_top = ReportChart::y_of_db(AUDIOBOOK_RMS_MAX_DBFS);
    out += "<rect class=\"band\" x=\"" + num(ReportChart::LEFT) + "\" y=\"" + num(band_top) + "\" width=\"" +
           num(ReportChart::RIGHT - ReportChart::LEFT) + "\" height=\"" +
           num(ReportChart::y_of_db(AUDIOBOOK_RMS_MIN_DBFS) - band_top) + "\"/>";
    if (before) out += hline("fb", ReportChart::y_of_db(db_clamped(before->noise_floor_dbfs)));
    if (after) out += hline("fa", ReportChart::y_of_db(db_clamped(after->noise_floor_dbfs)));
    out += hline("ceil", ReportChart::y_of_db(db_clamped(ceiling)));
    out += level_path("lb", pb, seconds) + level_path("la", pa, seconds);
    out += "</svg><figcaption id=\"" + id + "-lc\"><strong>" + esc(text("report_level_title")) + ".</strong> " +
           esc(alt) + "</figcaption></figure>\n";

    // The waveform envelope.
    std::string walt = text("report_alt_wave", {{"dur", clock_text(seconds)}});
    if (before) {
        const CurveRange r = range_of(pb);
        walt += " " + text("report_alt_wave_before", {{"low", r.low}, {"high", r.high}, {"peak", before->sample_peak_dbfs}});
    }
    if (after) {
        const CurveRange r = range_of(pa);
        walt += " " + text("report_alt_wave_after", {{"low", r.low}, {"high", r.high}, {"peak", after->sample_peak_dbfs}});
    }
    walt += " " + text("report_alt_wave_ceiling", {{"ceiling", ceiling}});
    // The waveform picture is scaled in sample values, so the ceiling is converted from decibels:
    // -6 becomes about 0.501. It is drawn twice, above and below zero, because a peak can go
    // either way.
    const double ceiling_amp = std::pow(10.0, ceiling / 20.0);
    out += "<figure>" + svg_open(id + "-wc") + grid_and_axes(false, seconds);
    out += envelope_path("eb", pb, seconds) + envelope_path("ea", pa, seconds);
    out += hline("ceil", ReportChart::y_of_sample(ceiling_amp)) + hline("ceil", ReportChart::y_of_sample(-ceiling_amp));
    out += "</svg><figcaption id=\"" + id + "-wc\"><strong>" + esc(text("report_wave_title")) + ".</strong> " +
           esc(walt) + "</figcaption></figure>\n";
    return out;
}

std::string denoise_text(bool on, const std::string& mode, double strength) {
    if (!on) return text("report_denoise_off");
    return text("report_denoise_on", {{"mode", mode}, {"strength", strength}});
}

// Lists what was measured and which steps were set for the file. The first item is there in either
// case, so the list is not empty even without settings. Items are collected as raw text and
// escaped together at the end; escaping one earlier, such as the nested denoise text, would turn
// "&" into "&amp;amp;".
std::string plan_list(const FileReportDetails& d) {
    std::vector<std::string> items;
    if (d.metrics) {
        const Metrics& m = *d.metrics;
        items.push_back(text("report_plan_analysis", {{"rms", m.rms}, {"peak", m.peak}, {"centroid", m.centroid},
                                                      {"low", m.low_freq_ratio}, {"snr", m.snr_db},
                                                      {"clip", m.clip_ratio}}));
    } else {
        items.push_back(text("report_plan_no_analysis"));
    }
    if (!d.preset.empty())
        items.push_back(text("report_plan_profile", {{"preset", translated_name(d.preset, PRESET_NAME_KEYS)}}));
    if (d.settings) {
        const StageSettings& s = *d.settings;
        if (s.gain_target_rms)
            items.push_back(text("report_plan_gain", {{"target", *s.gain_target_rms}, {"gain", d.gain}}));
        else
            items.push_back(text("report_plan_gain_none"));
        items.push_back(text("report_plan_denoise", {{"denoise", denoise_text(s.denoise, s.denoise_mode, s.denoise_strength)}}));
        // The equalizer recorded as in effect takes precedence over the one named in the settings,
        // which is used only when nothing was recorded.
        const std::string eq = d.eq_in_effect.empty() ? s.eq_name : d.eq_in_effect;
        items.push_back(text("report_plan_eq", {{"eq", translated_name(eq, EQ_NAME_KEYS)}}));
        items.push_back(s.peak_normalize ? text("report_plan_peak", {{"target", s.peak_target}})
                                         : text("report_plan_peak_off"));
        if (s.audiobook)
            items.push_back(text("report_plan_audiobook", {{"rms", s.audiobook->rms_dbfs},
                                                           {"ceiling", s.audiobook->true_peak_ceiling_dbtp},
                                                           {"room", s.audiobook->room_tone_dbfs}}));
    }
    std::string out = "<ul>";
    for (const auto& item : items) out += "<li>" + esc(item) + "</li>";
    return out + "</ul>\n";
}

// The class name goes into an attribute as it is, while the word and the misses are raw text that
// the caller must escape.
struct Verdict {
    std::string cls, word, misses;
};

Verdict verdict_of(const FileResult* r) {
    // Without loudness figures the file has neither passed nor failed. The class stays empty, and
    // callers then leave the class attribute out, so the word shows uncoloured.
    if (!r || !r->loudness) return {"", text("report_check_none"), ""};
    const AudiobookCheck check = check_audiobook_limits(*r->loudness);
    if (check.passes()) return {"pass", text("report_check_pass"), ""};
    return {"fail", text("report_check_fail"), describe_misses(check)};
}

std::string legend() {
    // The samples carry the same style classes as the pictures, so a change of colour or dash in
    // the style sheet reaches both. The shape is inserted as markup; only the text is escaped.
    auto item = [](const std::string& shape, std::string_view key) {
        return "<li><svg xmlns=\"http://www.w3.org/2000/svg\" width=\"36\" height=\"14\" aria-hidden=\"true\">" +
               shape + "</svg>" + esc(text(key)) + "</li>";
    };
    std::string out = "<h2>" + esc(text("report_legend_title")) + "</h2>\n<ul class=\"legend\">";
    out += item("<path class=\"lb\" d=\"M0 7H36\"/>", "report_legend_before");
    out += item("<path class=\"la\" d=\"M0 7H36\"/>", "report_legend_after");
    out += item("<rect class=\"band\" x=\"0\" y=\"1\" width=\"36\" height=\"12\"/>", "report_legend_band");
    out += item("<path class=\"fb\" d=\"M0 4H36\"/><path class=\"fa\" d=\"M0 10H36\"/>", "report_legend_floor");
    out += item("<path class=\"ceil\" d=\"M0 7H36\"/>", "report_legend_ceiling");
    out += item("<rect class=\"eb\" x=\"0\" y=\"1\" width=\"17\" height=\"12\"/><rect class=\"ea\" x=\"19\" y=\"1\" "
                "width=\"17\" height=\"12\"/>",
                "report_legend_envelope");
    return out + "</ul>\n";
}

}  // namespace html_report_detail

// Makes text fit for element content and for quoted attributes alike, hence both kinds of quote.
// Each character is handled once, so the "&" of an entity just written is not escaped again;
// calling this on text already escaped would do that. The loop relies on utf8::next moving the
// position on even when it fails. Newlines and tabs are kept, but a carriage return counts as a
// control character.
std::string report_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        char32_t cp = 0;
        // A name that is no UTF-8, or holds a control character, would make
        // the page no XML: such a character shows as U+FFFD.
        if (!utf8::next(text, pos, cp) || (cp < 0x20 && cp != '\n' && cp != '\t') || cp == 0x7f) cp = 0xfffd;
        switch (cp) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: utf8::append(out, cp);
        }
    }
    return out;
}

// Maps a time to its share of the picture's width: 30 of 120 seconds lies a quarter of the way
// from LEFT to RIGHT. Times past either end are held at the edge, and a total of zero gives LEFT
// instead of a division by zero.
double ReportChart::x_of(double seconds, double total_seconds) {
    const double share = total_seconds > 0.0 ? std::clamp(seconds / total_seconds, 0.0, 1.0) : 0.0;
    return LEFT + share * (RIGHT - LEFT);
}

// The loudest level maps to TOP and the quietest to BOTTOM, since y grows downwards. Silence at
// minus infinity is placed on the bottom edge, so the result is a usable coordinate.
double ReportChart::y_of_db(double db) {
    const double d = std::clamp(std::isfinite(db) ? db : DB_BOTTOM, DB_BOTTOM, DB_TOP);
    return TOP + (DB_TOP - d) / (DB_TOP - DB_BOTTOM) * (BOTTOM - TOP);
}

// Full scale maps to TOP, zero to the middle and -1 to BOTTOM; 0.5 lies a quarter of the way down.
// Values beyond full scale are held at the edge.
double ReportChart::y_of_sample(double value) {
    const double v = std::clamp(value, -1.0, 1.0);
    return TOP + (1.0 - v) / 2.0 * (BOTTOM - TOP);
}

std::size_t report_curve_points(std::size_t files) {
    // About 40,000 points over the whole page, between 16 and 600 a curve.
    return std::clamp<std::size_t>(files == 0 ? 600 : 40000 / files, 16, 600);
}

// Thins a curve to at most max_points by merging neighbouring points. Squares are averaged before
// the change to decibels, because averaging decibels would understate loud moments: 0.01 and
// 0.0001 average to about -23 dB, not -30. Lows and highs keep their extremes, so a short peak
// survives the thinning. An empty curve, a limit of zero or an unusable sample rate gives no
// points.
std::vector<ReportPoint> report_points(const LevelCurve& curve, std::size_t max_points) {
    std::vector<ReportPoint> out;
    const std::size_t n = curve.mean_square.size();
    if (n == 0 || max_points == 0 || curve.sample_rate <= 0) return out;
    const std::size_t groups = std::min(n, max_points);
    const double point_seconds = curve.point_seconds();
    out.reserve(groups);
    for (std::size_t g = 0; g < groups; ++g) {
        // Integer bounds spread the remainder over the groups: 10 points in 4 groups split at 0,
        // 2, 5, 7 and 10. As there are never more groups than points, each holds at least one, and
        // the division by its size below is sound.
        const std::size_t first = g * n / groups;
        const std::size_t last = (g + 1) * n / groups;  // one past
        double ms = 0.0, low = 0.0, high = 0.0;
        for (std::size_t i = first; i < last; ++i) {
            ms += curve.mean_square[i];
            // The first point of a group replaces the starting 0, so a group that lies wholly
            // above zero keeps its true low.
            low = i == first ? curve.low[i] : std::min<double>(low, curve.low[i]);
            high = i == first ? curve.high[i] : std::max<double>(high, curve.high[i]);
        }
        ms /= static_cast<double>(last - first);
        const double start = static_cast<double>(first) * point_seconds;
        // The last point may cover less than a full step, so the end is held to the curve's real
        // length. With steps of 0.1 and a length of 0.95 seconds, a last group starting at 0.7 is
        // centred on 0.825.
        const double end = std::min(static_cast<double>(last) * point_seconds, curve.seconds());
        out.push_back({(start + end) / 2.0,
                       ms > 0.0 ? std::max(ReportChart::DB_BOTTOM, 10.0 * std::log10(ms)) : ReportChart::DB_BOTTOM,
                       low, high});
    }
    return out;
}

// Names the report after the local start time, largest unit first and zero-padded, so sorting by
// name follows the clock. Hyphens separate the time because Windows allows no colon in file names.
// The name is only as fine as a second: two runs started within the same one get the same name.
std::string report_file_name(std::chrono::system_clock::time_point started) {
    const std::tm t = local_time(std::chrono::system_clock::to_time_t(started));
    char buf[64];
    std::snprintf(buf, sizeof buf, "report-%04d-%02d-%02d_%02d-%02d-%02d.html", t.tm_year + 1900, t.tm_mon + 1,
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    return buf;
}

std::string run_report_html(const RunReportInfo& run, const std::vector<FileEntry>& queue,
                            const std::vector<FileResult>& results) {
    using namespace html_report_detail;
    std::map<std::string, const FileResult*> by_path;
    // The map holds pointers into the results, which must stay unchanged while the page is built.
    // If a path has several results, the last one wins.
    for (const FileResult& r : results) by_path[r.path] = &r;
    auto result_of = [&](const std::string& path) -> const FileResult* {
        auto it = by_path.find(path);
        return it == by_path.end() ? nullptr : it->second;
    };

    // The run's totals.
    long long finished = 0, passing = 0;
    double seconds_in = 0.0, seconds_out = 0.0;
    for (const FileEntry& entry : queue) {
        const FileResult* r = result_of(entry.path);
        if (!r) continue;
        // The lengths are summed before the status is tested, so a file that did not finish still
        // counts with whatever curves it has. The finished and passing counts below take only
        // files that are done, and the passing value is shown out of those, not out of the whole
        // queue.
        if (r->details && r->details->source_levels) seconds_in += r->details->source_levels->seconds();
        if (r->output_levels) seconds_out += r->output_levels->seconds();
        if (r->status != STATUS_DONE) continue;
        ++finished;
        if (r->loudness && check_audiobook_limits(*r->loudness).passes()) ++passing;
    }

    const std::tm t = local_time(std::chrono::system_clock::to_time_t(run.started));
    char date[48];
    std::snprintf(date, sizeof date, "%04d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec);
    const Config& cfg = run.settings;
    const bool denoise_on = cfg.is_object() && cfg.contains("enable_denoise") && truthy(cfg["enable_denoise"]);
    double strength = 0.0;
    if (cfg.is_object() && cfg.contains("denoise_strength")) strength = to_real(cfg["denoise_strength"]).value_or(0.0);

    std::string lang = LANG().current();
    if (lang.empty()) lang = "sr";
    std::string out;
    out.reserve(4096 + queue.size() * 4096);
    // The page is written to be read as XML as well as HTML: it names the XHTML namespace, gives
    // the language in both forms and closes empty elements. New markup should do the same.
    out += "<!DOCTYPE html>\n<html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"" + esc(lang) + "\" xml:lang=\"" +
           esc(lang) + "\">\n<head>\n<meta charset=\"utf-8\"/>\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"/>\n<title>" +
           esc(text("report_title")) + " \u2013 " + date + "</title>\n<style>\n" + STYLE + "</style>\n</head>\n<body>\n";
    out += "<header><h1>" + esc(text("report_title")) + "</h1>\n<dl class=\"run\">";
    // Escapes both the label and the value, so callers must pass raw text.
    auto row = [&](std::string_view key, const std::string& value) {
        out += "<dt>" + esc(text(key)) + "</dt><dd>" + esc(value) + "</dd>";
    };
    row("report_date", date);
    row("report_profile", translated_name(config_text(cfg, "selected_preset", ""), PRESET_NAME_KEYS));
    row("report_eq", translated_name(config_text(cfg, "selected_eq_preset", "Isključeno"), EQ_NAME_KEYS));
    row("report_format", config_text(cfg, "selected_format", "mp3"));
    row("report_denoise", denoise_text(denoise_on, config_text(cfg, "denoise_mode", "wiener"), strength));
    row("report_files", std::to_string(queue.size()));
    row("report_passing", text("report_passing_value", {{"n", passing}, {"total", finished}}));
    row("report_duration_in", clock_text(seconds_in));
    row("report_duration_out", clock_text(seconds_out));
    row("report_processing_time", clock_text(run.processing_seconds));
    out += "</dl></header>\n<main>\n";

    // One row per file.
    out += "<table>\n<caption>" + esc(text("report_table_caption")) + "</caption>\n<thead><tr>";
    // The order of these headings must match the order in which the loop below writes its cells.
    for (const char* key : {"col_report_file", "col_report_duration", "col_report_outcome", "col_report_lufs",
                            "col_report_rms", "col_report_true_peak", "col_report_noise", "col_report_check",
                            "col_report_misses"})
        out += "<th scope=\"col\">" + esc(text(key)) + "</th>";
    out += "</tr></thead>\n<tbody>\n";
    for (std::size_t i = 0; i < queue.size(); ++i) {
        const FileEntry& entry = queue[i];
        const FileResult* r = result_of(entry.path);
        const std::string name = path_text(to_path(entry.path).filename());
        // Ids come from the position in the queue, so they stay unique and free of awkward
        // characters whatever the path is. The section loop further down builds them the same way,
        // which is what makes the links in this table work.
        const std::string id = "f" + std::to_string(i + 1);
        std::optional<double> duration;
        // The source's length is preferred, and the output's is used only when no source curve was
        // kept. With neither, the cell shows a dash.
        if (r && r->details && r->details->source_levels) duration = r->details->source_levels->seconds();
        else if (r && r->output_levels) duration = r->output_levels->seconds();
        const Verdict v = verdict_of(r);
        out += "<tr><th scope=\"row\"><a href=\"#" + id + "\">" + esc(name) + "</a></th>";
        out += "<td class=\"num\">" + (duration ? clock_text(*duration) : std::string("\u2013")) + "</td>";
        out += "<td>" + esc(display_status(r ? r->status : entry.status)) + "</td>";
        // Stays null when there is no result or no measurement, which turns all four figure cells
        // into dashes.
        const LoudnessFigures* f = r && r->loudness ? &*r->loudness : nullptr;
        out += figure_cell(f ? std::optional<double>(f->integrated_lufs) : std::nullopt);
        out += figure_cell(f ? std::optional<double>(f->rms_dbfs) : std::nullopt);
        out += figure_cell(f ? std::optional<double>(f->true_peak_dbtp) : std::nullopt);
        out += figure_cell(f ? std::optional<double>(f->noise_floor_dbfs) : std::nullopt);
        out += "<td" + (v.cls.empty() ? std::string() : " class=\"" + v.cls + "\"") + ">" + esc(v.word) + "</td>";
        out += "<td>" + esc(v.misses) + "</td></tr>\n";
    }
    out += "</tbody>\n</table>\n";
    out += legend();
    out += shared_grids();

    // One section per file.
    const std::size_t max_points = report_curve_points(queue.size());
    for (std::size_t i = 0; i < queue.size(); ++i) {
        const FileEntry& entry = queue[i];
        const FileResult* r = result_of(entry.path);
        const std::string id = "f" + std::to_string(i + 1);
        const Verdict v = verdict_of(r);
        out += "<section class=\"file\" id=\"" + id + "\" aria-labelledby=\"" + id + "-h\">\n<h2 id=\"" + id + "-h\">" +
               esc(path_text(to_path(entry.path).filename())) + "</h2>\n";
        out += "<p class=\"path\">" + esc(text("report_file_source", {{"path", entry.path}})) + "<br/>";
        if (r && !r->output_path.empty()) out += esc(text("report_file_output", {{"path", r->output_path}})) + "<br/>";
        out += esc(text("report_file_outcome", {{"status", display_status(r ? r->status : entry.status)}})) + " \u2013 ";
        out += "<span" + (v.cls.empty() ? std::string() : " class=\"" + v.cls + "\"") + ">" +
               esc(text("report_file_check", {{"verdict", v.word}})) + "</span>";
        if (!v.misses.empty()) out += ": " + esc(v.misses);
        out += "</p>\n";
        // The message is shown only for a file that did not finish, to explain its status. A
        // finished file's message is left out.
        if (r && r->status != STATUS_DONE && !r->message.empty())
            out += "<p class=\"muted\">" + esc(r->message) + "</p>\n";
        // Called even without a result: file_pictures accepts null and then writes its sentence
        // that there are no pictures.
        out += file_pictures(id, r, max_points);
        if (r && r->details) {
            out += "<h3>" + esc(text("report_plan_title")) + "</h3>\n" + plan_list(*r->details);
        }
        out += "</section>\n";
    }
    out += "</main>\n</body>\n</html>\n";
    return out;
}

}  // namespace zv
