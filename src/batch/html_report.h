// The run's report as one self-contained HTML page: the run at the top, a
// table with a row per queued file, then per file its level over time and
// its waveform envelope before and after (inline SVG, each with its numbers
// as the text alternative) and what the plan decided. No script, no
// external file; it follows the reader's light or dark preference and
// prints on white. The page is well-formed XML as well as HTML, so any XML
// parser can check it.
//
// Bounded: each curve is drawn with at most report_curve_points() points,
// fewer the more files the run has, so 2,000 files give a page of a few
// megabytes.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "config/session.h"
#include "encode/level_trace.h"

namespace zv {

/// The run as the report's summary shows it.
struct RunReportInfo {
    std::chrono::system_clock::time_point started;
    double processing_seconds = 0.0;
    Config settings;  // the run's settings snapshot
};

/// Text escaped for an HTML or XML text node or a quoted attribute.
std::string report_escape(std::string_view text);

/// The page, in the current language: one row and one section per queued
/// file in queue order; a file the run took no result for shows its status.
std::string run_report_html(const RunReportInfo& run, const std::vector<FileEntry>& queue,
                            const std::vector<FileResult>& results);

/// "report-2026-12-18_07-41-05.html" for a run started then (local time).
std::string report_file_name(std::chrono::system_clock::time_point started);

/// The most points a curve is drawn with in a report of `files` files.
std::size_t report_curve_points(std::size_t files);

/// One drawn point: the middle of the stretch it covers, its RMS in dBFS and
/// its smallest and largest sample.
struct ReportPoint {
    double seconds = 0.0;
    double rms_db = 0.0;
    double low = 0.0, high = 0.0;
};

/// The curve reduced to at most `max_points` points, neighbours merged
/// (mean square averaged, extremes kept).
std::vector<ReportPoint> report_points(const LevelCurve& curve, std::size_t max_points);

/// Where the pictures put things: the plot area within the 720 x 220 picture,
/// the level picture's decibel range (clamped there) and the envelope's
/// sample range.
struct ReportChart {
    static constexpr double WIDTH = 720, HEIGHT = 220;
    static constexpr double LEFT = 60, RIGHT = 708, TOP = 14, BOTTOM = 190;
    static constexpr double DB_TOP = 0.0, DB_BOTTOM = -80.0;

    static double x_of(double seconds, double total_seconds);
    static double y_of_db(double db);
    static double y_of_sample(double value);
};

}  // namespace zv
