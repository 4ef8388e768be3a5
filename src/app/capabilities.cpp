#include "app/capabilities.h"

#include <cstring>

#include <lame/lame.h>

namespace zv {

namespace {
Capabilities g_capabilities;
}

void probe_capabilities() {
    Capabilities c;
    // The encoder library is linked in; a build whose library answers with
    // no version cannot encode.
    const char* lame_version = get_lame_version();
    c.mp3_encoder = lame_version != nullptr && std::strlen(lame_version) > 0;
    // The filters are our own code and the tag library is linked in.
    c.filters = true;
    c.id3_tags = true;
#ifdef _WIN32
    c.system_beeper = true;
#endif
    g_capabilities = c;
}

const Capabilities& capabilities() { return g_capabilities; }

}  // namespace zv
