// The template filler over arbitrary templates (translated texts come from
// language files that users edit), with values of every kind.
#include <cstddef>
#include <cstdint>
#include <string>
#include <cstdlib>
#include <string_view>

#include "localisation/texts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view tmpl(reinterpret_cast<const char*>(data), size);
    static const zv::TemplateArgs args = {
        {"p", std::string("/m/Knjige/poglavlje 1.mp3")},
        {"n", 42},
        {"neg", -7LL},
        {"rms", 0.123456},
        {"big", 1e300},
        {"tiny", -1e-300},
        {"fm", true},
        {"e", std::string("{n} {{not a placeholder}}")},
        {"", std::string("empty name")},
    };
    std::string filled = zv::fill_template(tmpl, args);
    // Text without braces is a plain text.
    if (tmpl.find_first_of("{}") == std::string_view::npos && filled != tmpl) std::abort();
    (void)zv::fill_template(tmpl, {});
    return 0;
}
