// Merging the reports of the shares of one split run.
#include <set>

#include "encode/loudness.h"

namespace zv {

namespace report_merge {

// The rows of an RFC 4180 text (quoted fields may hold commas, quotes and
// line breaks; lines end in CR LF, LF or CR; blank lines are skipped). False
// when a quote is left open.
bool parse_csv(const std::string& text, std::vector<std::vector<std::string>>& rows) {
    std::vector<std::string> row;
    std::string field;
    bool quoted = false, field_started = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c != '"') field += c;
            else if (i + 1 < text.size() && text[i + 1] == '"') field += '"', ++i;
            else quoted = false;
            continue;
        }
        if (c == '"' && field.empty()) {
            quoted = field_started = true;
        } else if (c == ',') {
            row.push_back(std::move(field));
            field.clear();
            field_started = true;
        } else if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            // A blank line is no row: a report written with the platform's
            // line ends on Windows ends its lines in CR CR LF.
            if (row.empty() && !field_started) continue;
            row.push_back(std::move(field));
            rows.push_back(std::move(row));
            row.clear();
            field.clear();
            field_started = false;
        } else {
            field += c;
            field_started = true;
        }
    }
    if (quoted) return false;
    if (field_started || !field.empty() || !row.empty()) {
        row.push_back(std::move(field));
        rows.push_back(std::move(row));
    }
    return true;
}

}  // namespace report_merge

MergedReport merge_shard_reports(const std::vector<std::pair<std::string, std::string>>& reports,
                                 const std::string& missing_status) {
    MergedReport merged;
    if (reports.empty()) {
        merged.error = "no reports to merge";
        return merged;
    }
    std::vector<std::vector<std::string>> header, lines;  // from the first report
    std::vector<std::string> paths;
    std::size_t columns = 0;  // the first report's: every report of one run has the same
    for (std::size_t r = 0; r < reports.size(); ++r) {
        const auto& [name, text] = reports[r];
        std::vector<std::vector<std::string>> rows;
        if (!report_merge::parse_csv(text, rows) || rows.empty() || rows[0].size() < 2 ||
            rows[0].back() != "shard" || rows[0][0] != "path" || (r > 0 && rows[0].size() != columns)) {
            merged.error = name + " is no shard report (a report of --shard has the columns path ... shard)";
            return merged;
        }
        columns = rows[0].size();
        std::vector<std::string> these;
        for (std::size_t i = 1; i < rows.size(); ++i) {
            if (rows[i].size() != columns) {
                merged.error = name + ": line " + std::to_string(i + 1) + " has " + std::to_string(rows[i].size()) +
                               " fields, not " + std::to_string(columns);
                return merged;
            }
            these.push_back(rows[i][0]);
        }
        if (r == 0) {
            paths = these;
            header.push_back(rows[0]);
            lines.assign(rows.begin() + 1, rows.end());
            for (auto& line : lines)
                if (line[1].empty()) line.clear();  // another share's file: not reported here
            continue;
        }
        if (these != paths) {
            merged.error = name + " lists other files than " + reports[0].first + ": they are not shares of one run";
            return merged;
        }
        for (std::size_t i = 1; i < rows.size(); ++i)
            if (!rows[i][1].empty()) lines[i - 1] = rows[i];
    }
    // The share of each file, as any report names it.
    std::vector<std::string> share_of(paths.size());
    for (const auto& [name, text] : reports) {
        std::vector<std::vector<std::string>> rows;
        report_merge::parse_csv(text, rows);
        for (std::size_t i = 1; i < rows.size(); ++i)
            if (share_of[i - 1].empty()) share_of[i - 1] = rows[i].back();
    }
    std::string out;
    append_csv_row(out, header.at(0));
    std::set<std::string> shares_seen;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (lines[i].empty()) {
            lines[i] = std::vector<std::string>(columns);
            lines[i][0] = paths[i];
            lines[i][1] = missing_status;
            lines[i].back() = share_of[i];
            merged.missing.push_back(paths[i]);
            if (shares_seen.insert(share_of[i]).second) merged.missing_shares.push_back(share_of[i]);
        }
        append_csv_row(out, lines[i]);
    }
    merged.files = paths.size();
    merged.csv = std::move(out);
    return merged;
}

}  // namespace zv
