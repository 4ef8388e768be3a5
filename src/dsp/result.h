// The outcome of a file-level audio operation. These operations never throw:
// they report success with what they learnt, or failure with a description.
#pragma once

#include <optional>
#include <string>

namespace zv {

struct DspResult {
    bool ok = false;
    /// The file's sample rate when the operation processed the audio; empty
    /// when it only copied the file or when it failed.
    std::optional<int> sample_rate;
    /// The failure's description, or an operation's own note on success.
    std::string message;

    static DspResult processed(int sr) { return {true, sr, {}}; }
    static DspResult copied() { return {true, std::nullopt, {}}; }
    static DspResult note(std::string text) { return {true, std::nullopt, std::move(text)}; }
    static DspResult failed(std::string text) { return {false, std::nullopt, std::move(text)}; }
};

}  // namespace zv
