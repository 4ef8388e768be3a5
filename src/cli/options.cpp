#include "cli/options.h"
#include "config/output_formats.h"

#include <charconv>

namespace zv::cli {

std::string usage_text() {
    return "Usage: zvukovid-batch [options] PATH...\n"
           "Process audio files and folders (MP3, WAV, FLAC, Ogg, Opus, M4A, M4B, AAC) as the window's start command would.\n"
           "\n"
           "  -o, --output DIR        output folder (default: output_folder of the configuration)\n"
           "  -f, --format FORMAT     mp3, wav, flac or m4b (default: selected_format)\n"
           "  -j, --workers N         parallel workers (default: max_workers)\n"
           "      --analyze           analyse the files and suggest settings instead of processing\n"
           "      --config FILE       use FILE in place of config.json beside the program\n"
           "      --report FILE       when the run ends, write FILE (CSV): each file's status, output,\n"
           "                          loudness figures and audio-book check\n"
           "  -h, --help              show this help\n"
           "\n"
           "Exit status: 0 when every file was done or skipped, 1 when a file failed or the run\n"
           "was stopped, 2 for a usage error.\n";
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
        } else if (name == "--analyze") {
            o.analyze = true;
        } else if (name == "-o" || name == "--output") {
            if (!take_value() || value.empty()) return fail("option " + name + " needs a folder");
            o.output = value;
        } else if (name == "-f" || name == "--format") {
            if (!take_value()) return fail("option " + name + " needs a format");
            if (!is_output_format(value)) return fail("unknown format '" + value + "' (use mp3, wav, flac or m4b)");
            o.format = value;
        } else if (name == "-j" || name == "--workers") {
            if (!take_value()) return fail("option " + name + " needs a number");
            int n = 0;
            auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
            if (ec != std::errc() || end != value.data() + value.size())
                return fail("option " + name + " needs a whole number, not '" + value + "'");
            o.workers = n;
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
    if (!parsed.help && o.paths.empty()) return fail("no PATH given (try --help)");
    if (!parsed.help && o.analyze && !o.report_file.empty())
        return fail("option --report belongs to processing, not to --analyze");
    return parsed;
}

}  // namespace zv::cli
