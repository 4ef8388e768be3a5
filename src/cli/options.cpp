/*
 * Turns the command line into settings, decides which share of a split run this process takes, and
 * builds the help text. parse_options works first: it fills an Options record or stops with a
 * one-line error. choose_shard then reads that record and, for "auto", the scheduler's variables;
 * it trusts the K/N text parse_options has already checked, so it must not run on a record whose
 * parse failed. shard_file_name puts the resulting share into the report's name. Nothing here
 * prints or keeps state between calls; errors travel back as text in the result.
 */
#include "cli/options.h"
#include "config/output_formats.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace zv::cli {

namespace {

// The separator goes in front of a name only once something has been written, so there is none at
// either end: two names give "wiener, spectral", an empty list gives an empty text.
std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
    return out;
}

// Accepts a number only when the entire text is one: "12" gives 12, while "", "12x", "+3", " 3"
// and a figure beyond int give nothing. A minus sign does pass, so callers check the range
// themselves.
std::optional<int> whole_number(const std::string& text) {
    int n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    // Three separate refusals: an empty text, no digits or an overflow (ec), and characters left
    // over after the number (end).
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return n;
}

}  // namespace

// The denoise modes come from the same list parse_options checks against, so a mode added there
// appears here by itself. The formats, the languages and "off" are typed by hand in both places
// and have to be changed together.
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
           "      --shard K/N         process only share K (0 to N-1) of N disjoint shares of the run;\n"
           "                          every share is computed alike from the same PATHs, balanced by size\n"
           "      --shard auto        take K and N from a Slurm job array (SLURM_ARRAY_TASK_ID,\n"
           "                          SLURM_ARRAY_TASK_COUNT, SLURM_ARRAY_TASK_MIN) or a Kubernetes\n"
           "                          Indexed Job (JOB_COMPLETION_INDEX, with --shards N)\n"
           "      --shards N          the number of shares for --shard auto; the task's index is then\n"
           "                          taken as it stands, so one failed index can be run again alone\n"
           "                          (%K and %N in the --report name become the share and the count)\n"
           "      --merge-reports OUT REPORT...\n"
           "                          merge the shares' reports into OUT, one line per file of the run\n"
           "                          in queue order; a file no share reported is missing\n"
           "  -V, --version           show the version\n"
           "  -h, --help              show this help\n"
           "\n"
           "Profile names are accepted in Serbian, English or German, in any case.\n"
           "Loudness profiles: " + joined(loudness_profiles) + "\n"
           "Clarity profiles: " + joined(eq_profiles) + "\n"
           "\n"
           "Exit status: 0 when every file was done or skipped, 1 when a file failed, an input\n"
           "could not be read or the run was stopped, 2 for a usage error, an unreadable\n"
           "configuration file or when no input could be queued. --merge-reports: 0 when every\n"
           "file was reported, 1 when some is missing, 2 when a report cannot be read or belongs\n"
           "to another run.\n";
}

// Goes through the arguments once, left to right, and stops at the first error; an option given
// twice keeps its last value. Rules that concern several options wait until after the loop, so the
// order of the options does not matter to them. On an error the record still holds whatever was
// set before it, so a caller has to look at error before using options.
ParsedOptions parse_options(const std::vector<std::string>& args) {
    ParsedOptions parsed;
    Options& o = parsed.options;
    // Returns a copy of parsed with the message in it, so that "return fail(...)" both records the
    // error and ends the parse.
    auto fail = [&](std::string message) {
        parsed.error = std::move(message);
        return parsed;
    };
    bool only_paths = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // A lone "-" and an empty argument count as paths, and after "--" so does everything,
        // which is how a file whose name begins with a dash can be given.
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
        // Only long options are split, and at the first "=": "--output=a=b" gives the name
        // "--output" and the value "a=b". "-o=x" stays whole and ends as an unknown option.
        if (auto eq = a.find('='); a.rfind("--", 0) == 0 && eq != std::string::npos) {
            name = a.substr(0, eq);
            value = a.substr(eq + 1);
            has_value = true;
        }
        // Moves i past the argument it takes, so the loop does not read the value again as an
        // option or a path; a second call for the same option would swallow one argument more. The
        // next argument is taken whatever it looks like: "-o -q" names a folder "-q".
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
            // output is a plain string that is also empty when the option was not given, so an
            // empty value could not be told from no option and is refused. The same holds for the
            // profiles, the shard and the report, configuration and merge files.
            if (!take_value() || value.empty()) return fail("option " + name + " needs a folder");
            o.output = value;
        } else if (name == "-f" || name == "--format") {
            if (!take_value()) return fail("option " + name + " needs a format");
            if (!is_output_format(value)) return fail("unknown format '" + value + "' (use mp3, wav, flac or m4b)");
            o.format = value;
        } else if (name == "-j" || name == "--workers") {
            if (!take_value()) return fail("option " + name + " needs a number");
            auto n = whole_number(value);
            // whole_number lets a minus sign through, so "-j -2" arrives here as -2 and is refused
            // by the range check, as 0 is.
            if (!n || *n < 1) return fail("option " + name + " needs a whole number of at least 1, not '" + value + "'");
            o.workers = *n;
        } else if (name == "--profile" || name == "--eq") {
            if (!take_value() || value.empty()) return fail("option " + name + " needs a profile name");
            (name == "--profile" ? o.profile : o.eq) = value;
        } else if (name == "--denoise") {
            if (!take_value()) return fail("option --denoise needs a mode");
            std::string mode = value;
            // Only the copy is lowered, so "Wiener" is stored as "wiener" while the error message
            // still quotes what was typed. The unsigned char parameter matters: tolower is
            // undefined for the negative values a plain char can hold.
            std::transform(mode.begin(), mode.end(), mode.begin(), [](unsigned char c) { return std::tolower(c); });
            // "off" is not a member of DENOISE_MODES and needs its own test.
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
            // Matched exactly, without the case folding of --denoise: "EN" is refused.
            if (value != "sr" && value != "en" && value != "de")
                return fail("unknown language '" + value + "' (use sr, en or de)");
            o.lang = value;
        } else if (name == "--report") {
            if (!take_value() || value.empty()) return fail("option --report needs a file");
            o.report_file = value;
        } else if (name == "--shard") {
            if (!take_value() || value.empty()) return fail("option --shard needs K/N or auto");
            if (value != "auto") {
                // Without a slash, substr(0, npos) is the entire text and n stays empty, so "3" is
                // refused. "2/8" gives k = 2 and n = 8 and passes; "8/8" fails because shares
                // count from 0; "1/2/3" fails because "2/3" is no whole number.
                const auto slash = value.find('/');
                const auto k = whole_number(value.substr(0, slash));
                const auto n = slash == std::string::npos ? std::nullopt : whole_number(value.substr(slash + 1));
                if (!k || !n || *k < 0 || *n < 1 || *k >= *n)
                    return fail("option --shard needs K/N with 0 <= K < N, or auto, not '" + value + "'");
            }
            // Kept as text; choose_shard splits it again, so both places must agree on the form.
            o.shard = value;
        } else if (name == "--shards") {
            if (!take_value()) return fail("option --shards needs a number");
            auto n = whole_number(value);
            if (!n || *n < 1) return fail("option --shards needs a whole number of at least 1, not '" + value + "'");
            o.shards = static_cast<std::size_t>(*n);
        } else if (name == "--merge-reports") {
            if (!take_value() || value.empty()) return fail("option --merge-reports needs the merged report's file");
            o.merge_reports = value;
        } else if (name == "--config") {
            if (!take_value() || value.empty()) return fail("option --config needs a file");
            o.config_file = value;
        } else {
            return fail("unknown option '" + a + "'");
        }
    }
    // Help and version need no PATH, so they skip the checks below. An error met in the loop has
    // already returned by now, even when --help stood before it.
    if (parsed.help || parsed.version) return parsed;
    // Here the paths name reports, not audio, so this mode has its own checks and returns before
    // those for processing.
    if (!o.merge_reports.empty()) {
        if (o.paths.empty()) return fail("option --merge-reports needs the shard reports to merge");
        if (o.analyze || !o.shard.empty() || o.shards || !o.report_file.empty())
            return fail("option --merge-reports takes only reports (and --lang)");
        return parsed;
    }
    if (o.paths.empty()) return fail("no PATH given (try --help)");
    // K/N already carries its count, so a second one is accepted only with "auto"; --shards
    // without any --shard is refused here too.
    if (o.shards && o.shard != "auto") return fail("option --shards goes with --shard auto");
    if (o.analyze && !o.shard.empty()) return fail("option --shard belongs to processing, not to --analyze");
    if (o.analyze && !o.report_file.empty()) return fail("option --report belongs to processing, not to --analyze");
    return parsed;
}

// Has three outcomes: neither spec nor error when no share was asked for, a spec, or an error. The
// scheduler's variables are read only through the function passed in. When both a Slurm id and a
// Kubernetes index are set, the Slurm id decides.
ShardChoice choose_shard(const Options& options,
                         const std::function<std::optional<std::string>(const char* name)>& environment) {
    ShardChoice choice;
    if (options.shard.empty()) return choice;
    if (options.shard != "auto") {
        const auto slash = options.shard.find('/');
        // Both numbers are dereferenced without a test because parse_options has let through only
        // K/N with 0 <= K < N; "2/8" becomes index 2, count 8. An Options record filled in by
        // other means must keep that rule.
        choice.spec = ShardSpec{static_cast<std::size_t>(*whole_number(options.shard.substr(0, slash))),
                                static_cast<std::size_t>(*whole_number(options.shard.substr(slash + 1)))};
        return choice;
    }
    auto fail = [&](std::string message) {
        choice.error = "--shard auto: " + std::move(message);
        return choice;
    };
    // A variable that is set must hold a whole number; nothing when unset.
    std::string bad;
    // An empty variable counts as unset, a negative number as malformed. Only the first malformed
    // variable is remembered for the message.
    auto number = [&](const char* name) -> std::optional<long long> {
        auto value = environment(name);
        if (!value || value->empty()) return std::nullopt;
        long long n = 0;
        auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), n);
        if (ec != std::errc() || end != value->data() + value->size() || n < 0) {
            if (bad.empty()) bad = std::string(name) + "='" + *value + "' is not a whole number";
            return std::nullopt;
        }
        return n;
    };
    const auto slurm_id = number("SLURM_ARRAY_TASK_ID");
    const auto slurm_count = number("SLURM_ARRAY_TASK_COUNT");
    const auto slurm_min = number("SLURM_ARRAY_TASK_MIN");
    const auto slurm_step = number("SLURM_ARRAY_TASK_STEP");
    const auto job_index = number("JOB_COMPLETION_INDEX");
    // Judged after all five have been read, so a malformed variable stops the run even if the
    // chosen scheduler would not have used it.
    if (!bad.empty()) return fail(bad);

    long long index = 0, count = 0;
    if (slurm_id) {
        // With the count given, the array's minimum and step are left out. Resubmitting --array=5
        // alone has minimum 5 and count 1, which the other branch would turn into share 0 of 1;
        // with --shards 8 it stays share 5 of 8.
        if (options.shards) {
            index = *slurm_id;
            count = static_cast<long long>(*options.shards);
        } else {
            if (!slurm_count) return fail("SLURM_ARRAY_TASK_ID is set but SLURM_ARRAY_TASK_COUNT is not (or give --shards N)");
            // An unset or zero step becomes 1, which also keeps the remainder and the division
            // below from dividing by zero.
            const long long step = slurm_step && *slurm_step > 0 ? *slurm_step : 1;
            // For --array=10-16:3 the ids are 10, 13 and 16: id 16 has offset 6 and becomes index
            // 2 of 3. An id of 14 has offset 4, which leaves remainder 1, and is refused.
            const long long offset = *slurm_id - slurm_min.value_or(0);
            if (offset < 0 || offset % step != 0)
                return fail("SLURM_ARRAY_TASK_ID " + std::to_string(*slurm_id) + " does not lie on the array from SLURM_ARRAY_TASK_MIN " +
                            std::to_string(slurm_min.value_or(0)) + " in steps of SLURM_ARRAY_TASK_STEP " + std::to_string(step));
            index = offset / step;
            count = *slurm_count;
        }
        // Shares count from 0, so task 8 of --array=1-8 with --shards 8 is refused, and the
        // message proposes 0-7.
        if (index >= count)
            return fail("share " + std::to_string(index) + " from SLURM_ARRAY_TASK_ID lies outside the " + std::to_string(count) +
                        " shares (" + (options.shards ? "--shards" : "SLURM_ARRAY_TASK_COUNT") +
                        "); submit the array as --array=0-" + std::to_string(count - 1));
    } else if (job_index) {
        if (!options.shards)
            return fail("JOB_COMPLETION_INDEX is set but Kubernetes does not tell the count: give --shards N (the Job's completions)");
        index = *job_index;
        count = static_cast<long long>(*options.shards);
        if (index >= count)
            return fail("JOB_COMPLETION_INDEX " + std::to_string(index) + " lies outside the " + std::to_string(count) +
                        " shares of --shards");
    } else {
        return fail("neither SLURM_ARRAY_TASK_ID (a Slurm job array) nor JOB_COMPLETION_INDEX (a Kubernetes Indexed Job) is set; "
                    "outside a scheduler give --shard K/N");
    }
    if (count < 1) return fail("SLURM_ARRAY_TASK_COUNT must be at least 1");
    // index is at least 0 and below count on every path to this point, so neither conversion to an
    // unsigned type changes a value.
    choice.spec = ShardSpec{static_cast<std::size_t>(index), static_cast<std::size_t>(count)};
    return choice;
}

// Works in one pass and never looks again at what it has written: for index 2 of 8, "r-%K-%N.csv"
// becomes "r-2-8.csv", and "%%K" becomes a literal "%K". A "%" at the end or before any other
// character is copied as it is.
std::string shard_file_name(const std::string& pattern, const ShardSpec& spec) {
    std::string out;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size()) {
            const char c = pattern[i + 1];
            if (c == 'K' || c == 'N' || c == '%') {
                out += c == 'K' ? std::to_string(spec.index) : c == 'N' ? std::to_string(spec.count) : "%";
                // Skips the letter after the "%"; the loop's own step then moves on to the next
                // character.
                ++i;
                continue;
            }
        }
        out += pattern[i];
    }
    return out;
}

}  // namespace zv::cli
