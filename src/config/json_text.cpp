#include "config/json_text.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "localisation/utf8.h"

namespace zv {

namespace {

// Deeper documents are refused: the writer recurses once per level.
constexpr int MAX_DEPTH = 1000;

void append_indent(std::string& out, int level) { out.append(static_cast<std::size_t>(level) * 2, ' '); }

void append_quoted(std::string& out, const std::string& s) {
    out += '"';
    std::size_t pos = 0;
    while (pos < s.size()) {
        char32_t cp;
        std::size_t start = pos;
        if (!utf8::next(s, pos, cp)) {
            utf8::append(out, 0xFFFD);
            continue;
        }
        switch (cp) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                if (cp < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(cp));
                    out += buf;
                } else {
                    out.append(s, start, pos - start);
                }
        }
    }
    out += '"';
}

void append_value(std::string& out, const Json& v, int level) {
    switch (v.type()) {
        case Json::value_t::object: {
            if (v.empty()) {
                out += "{}";
                return;
            }
            out += "{\n";
            std::size_t i = 0;
            for (const auto& [key, member] : v.items()) {
                append_indent(out, level + 1);
                append_quoted(out, key);
                out += ": ";
                append_value(out, member, level + 1);
                out += ++i < v.size() ? ",\n" : "\n";
            }
            append_indent(out, level);
            out += '}';
            return;
        }
        case Json::value_t::array: {
            if (v.empty()) {
                out += "[]";
                return;
            }
            out += "[\n";
            std::size_t i = 0;
            for (const auto& element : v) {
                append_indent(out, level + 1);
                append_value(out, element, level + 1);
                out += ++i < v.size() ? ",\n" : "\n";
            }
            append_indent(out, level);
            out += ']';
            return;
        }
        case Json::value_t::string: append_quoted(out, v.get_ref<const std::string&>()); return;
        case Json::value_t::boolean: out += v.get<bool>() ? "true" : "false"; return;
        case Json::value_t::number_integer: out += std::to_string(v.get<std::int64_t>()); return;
        case Json::value_t::number_unsigned: out += std::to_string(v.get<std::uint64_t>()); return;
        case Json::value_t::number_float: {
            double d = v.get<double>();
            out += std::isfinite(d) ? real_text(d) : "null";
            return;
        }
        default: out += "null"; return;  // null, and kinds JSON text cannot hold
    }
}

// The hand-edited spellings of non-finite numbers become null; texts are
// copied untouched.
std::string replace_non_finite_words(const std::string& text) {
    static constexpr std::string_view words[] = {"-Infinity", "Infinity", "NaN"};
    std::string out;
    out.reserve(text.size());
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (in_string) {
            out += c;
            if (c == '\\' && i + 1 < text.size()) out += text[++i];
            else if (c == '"') in_string = false;
            continue;
        }
        if (c == '"') in_string = true;
        bool replaced = false;
        for (auto w : words) {
            if (std::string_view(text).substr(i, w.size()) == w) {
                out += "null";
                i += w.size() - 1;
                replaced = true;
                break;
            }
        }
        if (!replaced) out += c;
    }
    return out;
}

std::optional<Json> parse_checked(const std::string& text) {
    int depth = 0;
    Json::parser_callback_t track = [&depth](int d, Json::parse_event_t, Json&) {
        depth = std::max(depth, d);
        return true;
    };
    Json v = Json::parse(text, track, /*allow_exceptions=*/false);
    if (v.is_discarded() || depth > MAX_DEPTH) return std::nullopt;
    return v;
}

std::string os_error(int err, const std::string& path) {
    return "[Errno " + std::to_string(err) + "] " + std::strerror(err) + ": '" + path + "'";
}

}  // namespace

std::string real_text(double x) {
    if (std::isnan(x)) return "nan";
    if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
    std::string_view s(buf, static_cast<std::size_t>(res.ptr - buf));
    std::string out;
    if (s.front() == '-') {
        out += '-';
        s.remove_prefix(1);
    }
    // Shortest scientific form "d.ddde±XX": split into digits and exponent.
    auto e = s.find('e');
    std::string digits;
    for (char c : s.substr(0, e))
        if (c != '.') digits += c;
    std::string_view exp_text = s.substr(e + 1);
    bool exp_negative = exp_text.front() == '-';
    int exp = 0;
    std::from_chars(exp_text.data() + 1, exp_text.data() + exp_text.size(), exp);
    if (exp_negative) exp = -exp;

    if (exp >= -4 && exp < 16) {
        if (exp < 0) {
            out += "0.";
            out.append(static_cast<std::size_t>(-exp - 1), '0');
            out += digits;
        } else if (digits.size() <= static_cast<std::size_t>(exp) + 1) {
            out += digits;
            out.append(static_cast<std::size_t>(exp) + 1 - digits.size(), '0');
            out += ".0";
        } else {
            out += digits.substr(0, static_cast<std::size_t>(exp) + 1);
            out += '.';
            out += digits.substr(static_cast<std::size_t>(exp) + 1);
        }
        return out;
    }
    out += digits.front();
    if (digits.size() > 1) {
        out += '.';
        out += digits.substr(1);
    }
    out += exp < 0 ? "e-" : "e+";
    int magnitude = exp < 0 ? -exp : exp;
    if (magnitude < 10) out += '0';
    out += std::to_string(magnitude);
    return out;
}

std::string to_json_text(const Json& value) {
    std::string out;
    append_value(out, value, 0);
    return out;
}

std::optional<Json> parse_json_text(const std::string& text) {
    if (auto v = parse_checked(text)) return v;
    if (text.find("NaN") == std::string::npos && text.find("Infinity") == std::string::npos) return std::nullopt;
    return parse_checked(replace_non_finite_words(text));
}

std::string json_syntax_error(const std::string& text) {
    if (parse_json_text(text)) return "";
    try {
        Json parsed = Json::parse(text);
        (void)parsed;
    } catch (const Json::parse_error& e) {
        // "[json.exception.parse_error.101] parse error at line 2, column 1: syntax error ..."
        std::string what = e.what();
        if (auto at = what.find("line "); at != std::string::npos) what = what.substr(at);
        // The parser quotes what it last read, line breaks and all: one line is enough.
        for (char& c : what)
            if (c == '\n' || c == '\r' || c == '\t') c = ' ';
        return what;
    } catch (const std::exception& e) {
        return e.what();
    }
    return "nested too deeply";
}

std::optional<std::string> read_file_bytes(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream buf;
    buf << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return buf.str();
}

std::optional<std::string> write_file_atomically(const std::string& path, const std::string& text,
                                                 struct ::stat* written) {
    const std::string tmp = path + ".tmp";
#ifdef _WIN32
    // Written as a text file: the platform's line ending.
    std::string data;
    for (char c : text) {
        if (c == '\n') data += '\r';
        data += c;
    }
#else
    const std::string& data = text;
#endif
    int fd = -1;
    // Removes the temporary file while it is still ours (locked), then lets go.
    auto fail = [&](std::string description) {
        ::unlink(tmp.c_str());  // a directory of that name is not ours and stays
        if (fd >= 0) ::close(fd);
        return std::optional<std::string>(std::move(description));
    };
    // Every process of the program writes through this one name. A lock on
    // the temporary file keeps writers from mixing their bytes in it; a
    // writer that waited checks that the name still holds the file it
    // locked, since the one before it may have renamed that file into place.
    for (;;) {
        // O_NOFOLLOW: a link planted under the temporary name must not redirect the write.
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0) return fail(os_error(errno, tmp));
        int rc;
        while ((rc = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
        }
        if (rc != 0) break;  // a file system without locks: write as before
        struct stat locked {}, named {};
        if (::fstat(fd, &locked) == 0 && ::stat(tmp.c_str(), &named) == 0 && locked.st_dev == named.st_dev &&
            locked.st_ino == named.st_ino)
            break;
        ::close(fd);
    }
    if (::ftruncate(fd, 0) != 0) return fail(os_error(errno, tmp));
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(os_error(errno, tmp));
        }
        done += static_cast<std::size_t>(n);
    }
    // The data must be on disk before the rename makes it the file.
    if (::fsync(fd) != 0) return fail(os_error(errno, tmp));
    // Renamed while the lock is held; closing lets the next writer in.
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        int err = errno;
        return fail("[Errno " + std::to_string(err) + "] " + std::strerror(err) + ": '" + tmp + "' -> '" + path + "'");
    }
    // Taken after the rename, which may change the file's status time.
    if (written && ::fstat(fd, written) != 0) *written = {};
    ::close(fd);  // the file is in place whatever closing reports
    return std::nullopt;
}

}  // namespace zv
