// The optional capabilities of this installation, probed once at start-up.
#pragma once

namespace zv {

struct Capabilities {
    bool mp3_encoder = false;     // LAME; without it MP3 goes through ffmpeg
    bool filters = false;         // band filters, Wiener and median filters
    bool id3_tags = false;        // reading and writing ID3 tags
    bool system_beeper = false;   // without it a beep is the BEL byte
};

/// Probes the four capabilities and remembers them for capabilities().
void probe_capabilities();
const Capabilities& capabilities();

}  // namespace zv
