#include "cli/options.h"
#include "config/output_formats.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace zv::cli {

namespace {

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
    return out;
}

std::optional<int> whole_number(const std::string& text) {
    int n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return n;
}

}  // namespace

std::string usage_text(const std::vector<std::string>& loudness_profiles, const std::vector<std::string>& eq_profiles) {
    return "Usage: zvukovid-batch [options] PATH...\n"
           "Process audio files and folders (MP3, WAV, FLAC, Ogg, Opus, M4A, M4B, AAC) as the window's start command would.\n"
           "Options apply to this run only; the configuration file is never written.\n"
           "\n"
           "  -o, --output DIR        output folder (default: output_folder of the configuration)\n"
           "  -f, --format FORMAT     mp3, wav, flac or m4b (default: selected_format)\n"
           "  -j, --workers N         parallel workers (default: max_workers)\n"
           "      --profile NAME      loudness profile (see below)\n"
           "      --eq NAME           clarity (EQ) profile (see below)\n"
           "      --denoise MODE      noise reduction: " + joined(DENOISE_MODES) + ", or off\n"
           "      --denoise-strength N  noise reduction strength, 0 to 100\n"
           "      --overwrite         replace existing outputs instead of skipping their sources\n"
           "      --analyze           analyse the files and suggest settings instead of processing\n"
           "      --config FILE       read FILE in place of the user's config.json\n"
           "      --report FILE       when the run ends, write FILE (CSV): each file's status, output,\n"
           "                          loudness figures and audio-book check; a FILE ending in .html\n"
           "                          is a page with each file's level pictures before and after\n"
           "      --lang LANG         language of the messages for this run: sr, en or de\n"
           "  -q, --quiet             no progress line on a terminal\n"
           "  -V, --version           show the version\n"
           "  -h, --help              show this help\n"
           "\n"
           "Profile names are accepted in Serbian, English or German, in any case.\n"
           "Loudness profiles: " + joined(loudness_profiles) + "\n"
           "Clarity profiles: " + joined(eq_profiles) + "\n"
           "\n"
           "Exit status: 0 when every file was done or skipped, 1 when a file failed, an input\n"
           "could not be read or the run was stopped, 2 for a usage error, an unreadable\n"
           "configuration file or when no input could be queued.\n";
}

ParsedOptions parse_options(const std::vector<std::string>& args) {
    ParsedOptions parsed;
    Options& o = parsed.options;
    auto fail = [&](std::string message) {
        parsed.error = std::move(message);
        return parsed;
    };
    bool only_paths = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (only_paths || a.empty() || a[0] != '-' || a == "-") {
            o.paths.push_back(a);
            continue;
        }
        if (a == "--") {
            only_paths = true;
            continue;
        }
        // "--name=value" or "--name value" / "-x value".
        std::string name = a, value;
        bool has_value = false;
        if (auto eq = a.find('='); a.rfind("--", 0) == 0 && eq != std::string::npos) {
            name = a.substr(0, eq);
            value = a.substr(eq + 1);
            has_value = true;
        }
        auto take_value = [&]() -> bool {
            if (has_value) return true;
            if (i + 1 >= args.size()) return false;
            value = args[++i];
            return true;
        };
        if (name == "-h" || name == "--help") {
            parsed.help = true;
        } else if (name == "-V" || name == "--version") {
            parsed.version = true;
        } else if (name == "-q" || name == "--quiet") {
            o.quiet = true;
        } else if (name == "--analyze") {
            o.analyze = true;
        } else if (name == "--overwrite") {
            o.overwrite = true;
        } else if (name == "-o" || name == "--output") {
            if (!take_value() || value.empty()) return fail("option " + name + " needs a folder");
            o.output = value;
        } else if (name == "-f" || name == "--format") {
            if (!take_value()) return fail("option " + name + " needs a format");
            if (!is_output_format(value)) return fail("unknown format '" + value + "' (use mp3, wav, flac or m4b)");
            o.format = value;
        } else if (name == "-j" || name == "--workers") {
            if (!take_value()) return fail("option " + name + " needs a number");
            auto n = whole_number(value);
            if (!n || *n < 1) return fail("option " + name + " needs a whole number of at least 1, not '" + value + "'");
            o.workers = *n;
        } else if (name == "--profile" || name == "--eq") {
            if (!take_value() || value.empty()) return fail("option " + name + " needs a profile name");
            (name == "--profile" ? o.profile : o.eq) = value;
        } else if (name == "--denoise") {
            if (!take_value()) return fail("option --denoise needs a mode");
            std::string mode = value;
            std::transform(mode.begin(), mode.end(), mode.begin(), [](unsigned char c) { return std::tolower(c); });
            if (mode != "off" && std::find(DENOISE_MODES.begin(), DENOISE_MODES.end(), mode) == DENOISE_MODES.end())
                return fail("unknown denoise mode '" + value + "' (use " + joined(DENOISE_MODES) + " or off)");
            o.denoise = mode;
        } else if (name == "--denoise-strength") {
            if (!take_value()) return fail("option --denoise-strength needs a number");
            auto n = whole_number(value);
            if (!n || *n < 0 || *n > 100)
                return fail("option --denoise-strength needs a whole number from 0 to 100, not '" + value + "'");
            o.denoise_strength = *n;
        } else if (name == "--lang") {
            if (!take_value()) return fail("option --lang needs a language");
            if (value != "sr" && value != "en" && value != "de")
                return fail("unknown language '" + value + "' (use sr, en or de)");
            o.lang = value;
        } else if (name == "--report") {
            if (!take_value() || value.empty()) return fail("option --report needs a file");
            o.report_file = value;
        } else if (name == "--config") {
            if (!take_value() || value.empty()) return fail("option --config needs a file");
            o.config_file = value;
        } else {
            return fail("unknown option '" + a + "'");
        }
    }
    if (parsed.help || parsed.version) return parsed;
    if (o.paths.empty()) return fail("no PATH given (try --help)");
    if (o.analyze && !o.report_file.empty()) return fail("option --report belongs to processing, not to --analyze");
    return parsed;
}

}  // namespace zv::cli
