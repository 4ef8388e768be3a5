// The run's report with pictures: the levels the pipeline gathers on the
// way, the page a run writes beside its outputs, and its bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>
#include <numbers>
#include <regex>

#include "batch/file_details.h"
#include "batch/html_report.h"
#include "batch/runner.h"
#include "encode/level_trace.h"
#include "localisation/lang_manager.h"
#include "platform/process.h"
#include "platform/workspace.h"
#include "support/recording_port.h"
#include "support/support.h"

namespace zv {
namespace {

namespace fs = std::filesystem;

using test::db;

// A sine of `amplitude` on every channel for each (seconds, amplitude) step;
// an amplitude of 0 is silence.
AudioBuffer steps(int rate, int channels, const std::vector<std::pair<double, double>>& parts) {
    AudioBuffer a{rate, channels, {}};
    std::size_t n = 0;
    for (auto [seconds, amplitude] : parts) {
        const auto frames = static_cast<std::size_t>(std::llround(seconds * rate));
        for (std::size_t i = 0; i < frames; ++i, ++n) {
            const float v = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * 220.0 * n / rate));
            for (int c = 0; c < channels; ++c) a.samples.push_back(v);
        }
    }
    return a;
}

// ---- the level trace ------------------------------------------------------------

// Points of a tenth of a second hold each stretch's RMS and extremes; a long
// recording is merged down to the bound, and the merged points still hold
// the level of the stretch they cover.
TEST(LevelTrace, KeepsEachStretchsLevelWithinItsBound) {
    struct Case {
        const char* name;
        int rate;
        double seconds_per_step;
        std::size_t block;
        std::size_t points;  // expected
    };
    const Case cases[] = {
        {"four seconds", 8000, 2.0, 1000, 40},
        {"blocks across point edges", 8000, 2.0, 333, 40},
        // 2 x 3 hours at 200 Hz: 216,000 tenth-seconds, merged seven times.
        {"six hours", 200, 3 * 3600.0, 65536, 1688},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AudioBuffer a = steps(c.rate, 2, {{c.seconds_per_step, 0.5}, {c.seconds_per_step, 0.05}});
        LevelTrace trace(c.rate, 2);
        for (std::size_t f = 0; f < a.frames(); f += c.block)
            trace.add(a.samples.data() + f * 2, std::min(c.block, a.frames() - f));
        const LevelCurve curve = trace.curve();
        EXPECT_EQ(curve.mean_square.size(), c.points);
        EXPECT_LE(curve.mean_square.size(), LEVEL_TRACE_MAX_POINTS);
        EXPECT_EQ(curve.frames, static_cast<std::int64_t>(a.frames()));
        // A point well inside each step: the sine's RMS and its extremes.
        const std::size_t loud = c.points / 4, quiet = c.points * 3 / 4;
        EXPECT_NEAR(curve.rms_db_at(loud), db(0.5 / std::sqrt(2.0)), 0.05);
        EXPECT_NEAR(curve.rms_db_at(quiet), db(0.05 / std::sqrt(2.0)), 0.05);
        // At 200 Hz the tone's samples miss its crests by up to 5 %.
        EXPECT_NEAR(curve.high[loud], 0.5, 0.025);
        EXPECT_NEAR(curve.low[quiet], -0.05, 0.0025);
        EXPECT_NEAR(curve.noise_floor_dbfs, db(0.05 / std::sqrt(2.0)), 0.1);
    }
}

// ---- the page ---------------------------------------------------------------------

// The points of one drawn curve of one file's section, back in seconds and
// decibels by the chart's own scale.
struct Drawn {
    double seconds, db;
};

std::string section_of(const std::string& html, const std::string& name) {
    const auto h = html.find("-h\">" + name + "</h2>");
    if (h == std::string::npos) return {};
    const auto start = html.rfind("<section", h);
    return html.substr(start, html.find("</section>", h) - start);
}

std::vector<Drawn> drawn_curve(const std::string& section, const std::string& cls, double total_seconds) {
    std::vector<Drawn> out;
    const auto at = section.find("<path class=\"" + cls + "\" d=\"");
    if (at == std::string::npos) return out;
    const auto start = section.find("d=\"", at) + 3;
    const std::string d = section.substr(start, section.find('"', start) - start);
    static const std::regex point(R"([ML](-?[0-9.]+) (-?[0-9.]+))");
    for (std::sregex_iterator it(d.begin(), d.end(), point), end; it != end; ++it) {
        const double x = std::stod((*it)[1]), y = std::stod((*it)[2]);
        out.push_back({(x - ReportChart::LEFT) / (ReportChart::RIGHT - ReportChart::LEFT) * total_seconds,
                       ReportChart::DB_TOP - (y - ReportChart::TOP) / (ReportChart::BOTTOM - ReportChart::TOP) *
                                                 (ReportChart::DB_TOP - ReportChart::DB_BOTTOM)});
    }
    return out;
}

double drawn_at(const std::vector<Drawn>& curve, double seconds) {
    const Drawn* best = nullptr;
    for (const Drawn& p : curve)
        if (!best || std::abs(p.seconds - seconds) < std::abs(best->seconds - seconds)) best = &p;
    return best ? best->db : NAN;
}

// The RMS of frames [from, to) of a file, all channels together.
double file_rms_db(const fs::path& file, double from, double to) {
    AudioBuffer a;
    if (!read_audio(file.string(), a)) return NAN;
    const auto first = static_cast<std::size_t>(std::llround(from * a.sample_rate));
    const auto last = std::min(a.frames(), static_cast<std::size_t>(std::llround(to * a.sample_rate)));
    double sum = 0.0;
    for (std::size_t i = first * a.channels; i < last * a.channels; ++i) sum += double(a.samples[i]) * a.samples[i];
    return 10.0 * std::log10(sum / static_cast<double>((last - first) * a.channels));
}

// An XML parser's verdict on the page: "" when it is well-formed.
std::string xml_errors(const fs::path& page) {
    const auto r = run_process({test::reference_python(), "-c",
                                "import sys, xml.etree.ElementTree\n"
                                "try:\n    xml.etree.ElementTree.parse(sys.argv[1])\n"
                                "except Exception as e:\n    print(e)\n",
                                test::host_path(page)});
    return r.exit_code == 0 ? r.output : "python3 failed: " + r.output;
}

// A run of a file that passes the audio-book check, one that fails it (a
// tone without a pause: its floor is its level) and one that is no audio:
// the window's run leaves the page beside the outputs and names it in the
// log; the page parses, holds every file's row and verdict, and its curves
// are the levels of the source and of the written output.
TEST(HtmlReport, ARunLeavesAPageWithEveryFilesRowVerdictAndCurves) {
    test::ScratchDir dir;
    set_app_base_dir(dir.path());
    set_config_path(dir / "config.json");
    fs::create_directories(dir / "work");
    set_temp_dir(dir / "work");
    fs::create_directories(dir / "src");
    const int rate = 22050;
    test::write_wav(dir / "src" / "pass.wav", steps(rate, 1, {{1.0, 0.3}, {1.0, 0.0}, {1.0, 0.3}, {1.0, 0.0}}));
    test::write_wav(dir / "src" / "fail.wav", steps(rate, 1, {{4.0, 0.5}}));
    test::write_text(dir / "src" / "broken.wav", "this is no recording");

    auto session = std::make_shared<Session>();
    Config cfg = default_config();
    cfg["enable_beeps"] = false;
    cfg["selected_format"] = "wav";
    cfg["selected_preset"] = "Audio-knjiga";
    session->init_from_config(cfg);
    session->output_folder = (dir / "out").string();
    for (const char* name : {"pass.wav", "fail.wav", "broken.wav"})
        session->files.push_back({(dir / "src" / name).string(), STATUS_WAITING});
    auto port = std::make_shared<test::RecordingPort>(*session);
    BatchHooks hooks;
    hooks.report_in_output_folder = true;
    auto runner = std::make_shared<BatchRunner>(session, port, hooks);
    ASSERT_EQ(runner->check_start(), StartCheck::Ready);
    runner->begin_run();
    runner->wait_until_idle();
    set_config_path({});

    // The bar moved within the files too, never backwards, to the end.
    std::vector<int> bar;
    for (const auto& u : port->updates())
        if (auto* p = std::get_if<SetProgress>(&u)) bar.push_back(p->percent);
    EXPECT_TRUE(std::is_sorted(bar.begin(), bar.end()));
    EXPECT_EQ(bar.back(), 100);
    EXPECT_TRUE(std::any_of(bar.begin(), bar.end(), [](int p) { return p % 33 != 0 && p != 100; }));

    const fs::path page = runner->last_report_path();
    ASSERT_FALSE(page.empty());
    EXPECT_EQ(page.parent_path(), dir / "out");
    EXPECT_TRUE(std::regex_match(page.filename().string(),
                                 std::regex(R"(report-\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.html)")));
    const auto lines = port->lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Izveštaj o obradi sa slikama: " + page.string()), lines.end());
    const std::string html = test::read_text(page);
    // Kept for a look: the build folder's copy.
    fs::create_directories(test::binary_dir() / "artefacts");
    fs::copy_file(page, test::binary_dir() / "artefacts" / "report_test.html", fs::copy_options::overwrite_existing);

    EXPECT_EQ(xml_errors(page), "");
    struct Row {
        const char* name;
        const char* outcome;
        const char* verdict;
    };
    for (const Row& r : {Row{"pass.wav", "Gotovo", "<td class=\"pass\">prolazi</td>"},
                         Row{"fail.wav", "Gotovo", "<td class=\"fail\">ne prolazi</td>"},
                         Row{"broken.wav", "Greška", "<td>nije izmereno</td>"}}) {
        SCOPED_TRACE(r.name);
        const auto row = html.find(std::string("\">") + r.name + "</a></th>");
        ASSERT_NE(row, std::string::npos);
        const std::string line = html.substr(row, html.find("</tr>", row) - row);
        EXPECT_NE(line.find(std::string("<td>") + r.outcome + "</td>"), std::string::npos) << line;
        EXPECT_NE(line.find(r.verdict), std::string::npos) << line;
        EXPECT_FALSE(section_of(html, r.name).empty());
    }
    EXPECT_NE(html.find("šum "), std::string::npos);  // the miss in words, in the fail row
    EXPECT_NE(section_of(html, "broken.wav").find("Nema slika"), std::string::npos);
    // Two pictures for each measured file, each labelled by its numbers.
    for (const char* name : {"pass.wav", "fail.wav"}) {
        const std::string s = section_of(html, name);
        const std::regex labelled("<svg[^>]* role=\"img\" aria-labelledby=\"([a-z0-9-]+)\">");
        int pictures = 0;
        for (std::sregex_iterator it(s.begin(), s.end(), labelled), end; it != end; ++it, ++pictures)
            EXPECT_NE(s.find("<figcaption id=\"" + (*it)[1].str() + "\">"), std::string::npos);
        EXPECT_EQ(pictures, 2) << name;
        EXPECT_NE(s.find("Pre obrade: od "), std::string::npos);
        EXPECT_NE(s.find("Posle obrade: od "), std::string::npos);
    }

    // The curves against the sources and the outputs, point by point.
    struct Point {
        const char* file;
        const char* curve;  // "lb" before, "la" after
        double seconds;
        double expected_db;
    };
    auto output_db = [&](const char* file, double from) {
        return std::max(ReportChart::DB_BOTTOM, file_rms_db(dir / "out" / file, from, from + 0.1));
    };
    const Point points[] = {
        {"pass.wav", "lb", 0.55, db(0.3 / std::sqrt(2.0))},
        {"pass.wav", "lb", 1.55, ReportChart::DB_BOTTOM},  // silence, at the picture's floor
        {"fail.wav", "lb", 2.05, db(0.5 / std::sqrt(2.0))},
        {"pass.wav", "la", 0.55, output_db("pass.wav", 0.5)},
        {"pass.wav", "la", 2.15, output_db("pass.wav", 2.1)},
        {"fail.wav", "la", 3.05, output_db("fail.wav", 3.0)},
        {"fail.wav", "la", 3.95, output_db("fail.wav", 3.9)},
    };
    for (const Point& p : points) {
        SCOPED_TRACE(std::string(p.file) + " " + p.curve + " at " + std::to_string(p.seconds));
        const auto curve = drawn_curve(section_of(html, p.file), p.curve, 4.0);
        ASSERT_EQ(curve.size(), 40u);
        EXPECT_NEAR(drawn_at(curve, p.seconds), p.expected_db, 0.1);
    }
}

// ---- bounds -------------------------------------------------------------------------

// A 2,000-file run of ten-hour books (made-up records, no audio): the page
// stays under its stated limit of 8 MB and takes well under a second to
// write; a name that looks like markup stays text.
TEST(HtmlReport, TwoThousandFilesStayUnderEightMegabytes) {
    constexpr std::size_t FILES = 2000;
    constexpr std::size_t LIMIT = 8u << 20;
    LevelTrace trace(100, 1);
    const AudioBuffer book = steps(100, 1, {{5 * 3600.0, 0.3}, {5 * 3600.0, 0.03}});
    trace.add(book.samples.data(), book.frames());
    const auto curve = std::make_shared<const LevelCurve>(trace.curve());

    std::vector<FileEntry> queue;
    std::vector<FileResult> results;
    for (std::size_t i = 0; i < FILES; ++i) {
        std::string path = "/books/part " + std::to_string(i) + ".mp3";
        if (i == 7) path = "/books/<script>alert('x')</script> & \"more\".mp3";
        queue.push_back({path, STATUS_DONE});
        FileResult r{path, STATUS_DONE, "Sačuvano"};
        r.output_path = "/out" + path;
        r.loudness = LoudnessFigures{-19.5, 6.0, -3.4, -20.1, -3.6, -55.0 - static_cast<double>(i % 10)};
        r.output_levels = curve;
        auto d = std::make_shared<FileReportDetails>();
        d->source_levels = curve;
        d->metrics = Metrics{0.05, 0.8, 1800.0, 0.3, 35.0, 0.0, 44100, {}, 0.0, false};
        d->preset = "Audio-knjiga";
        d->settings = StageSettings{};
        d->settings->audiobook = AudiobookTargets{};
        d->eq_in_effect = "Neutralno";
        r.details = std::move(d);
        results.push_back(std::move(r));
    }
    const auto start = std::chrono::steady_clock::now();
    const std::string html = run_report_html({std::chrono::system_clock::now(), 3600.0, default_config()}, queue, results);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::cout << "report of " << FILES << " ten-hour files: " << html.size() / 1024 << " KiB in " << seconds
              << " s (limit " << (LIMIT >> 20) << " MiB)\n";
    EXPECT_LT(html.size(), LIMIT);
    EXPECT_EQ(html.find("<script>"), std::string::npos);
    EXPECT_NE(html.find("&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; &amp; &quot;more&quot;.mp3"), std::string::npos);

    test::ScratchDir dir;
    test::write_text(dir / "big.html", html);
    EXPECT_EQ(xml_errors(dir / "big.html"), "");
}

// The page speaks the run's language.
TEST(HtmlReport, SpeaksTheRunsLanguage) {
    struct Case {
        const char* lang;
        const char* title;
        const char* column;
    };
    test::ScratchDir dir;
    set_app_base_dir(dir.path());
    fs::create_directories(dir / "lang");
    for (const char* code : {"en", "de"})
        fs::copy_file(test::source_dir() / "lang" / (std::string(code) + ".ini"), dir / "lang" / (std::string(code) + ".ini"));
    struct BackToSerbian {
        ~BackToSerbian() { LANG().use_lang("sr"); }
    } back;
    for (const Case& c : {Case{"sr", "<h1>Izveštaj o obradi</h1>", "Provera za audio knjige"},
                          Case{"en", "<h1>Processing report</h1>", "Audio-book check"},
                          Case{"de", "<h1>Verarbeitungsbericht</h1>", "Hörbuch-Prüfung"}}) {
        SCOPED_TRACE(c.lang);
        LANG().use_lang(c.lang);
        const std::string html = run_report_html({std::chrono::system_clock::now(), 1.0, default_config()},
                                                 {{"/a/b.wav", STATUS_ERROR}}, {{"/a/b.wav", STATUS_ERROR, "x"}});
        EXPECT_NE(html.find(std::string("lang=\"") + c.lang + "\""), std::string::npos);
        EXPECT_NE(html.find(c.title), std::string::npos);
        EXPECT_NE(html.find(std::string("<th scope=\"col\">") + c.column + "</th>"), std::string::npos);
    }
}

}  // namespace
}  // namespace zv
