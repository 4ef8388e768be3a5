// The INI reader over arbitrary bytes, in both key modes. What it reads of a
// complete file must come back the same after writing and reading it again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "localisation/ini_file.h"

namespace {

bool same(const zv::IniDocument& a, const zv::IniDocument& b) {
    if (a.sections.size() != b.sections.size()) return false;
    for (std::size_t i = 0; i < a.sections.size(); ++i)
        if (a.sections[i].name != b.sections[i].name || a.sections[i].entries != b.sections[i].entries) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (auto keys : {zv::IniKeys::AsWritten, zv::IniKeys::LowerCase}) {
        zv::IniReadResult read = zv::read_ini_text(text, keys);
        if (!read.complete) continue;
        zv::IniReadResult again = zv::read_ini_text(zv::write_ini_text(read.document), keys);
        if (!again.complete || !same(read.document, again.document)) std::abort();
    }
    return 0;
}
