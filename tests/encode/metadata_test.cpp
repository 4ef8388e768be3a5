// Tags written and read back through names outside ASCII, as a library of
// books named in Serbian, Russian or Japanese has them.
#include <gtest/gtest.h>

#include "encode/metadata.h"
#include "platform/file_ops.h"
#include "support/support.h"

namespace zv {
namespace {

TEST(Metadata, WrittenAndReadBackUnderNamesOutsideAscii) {
    test::ScratchDir dir;
    for (const char* name : {"Čarobnjak iz Oza – 01.wav", "Љубав.wav", "声音.wav"}) {
        SCOPED_TRACE(name);
        const std::string file = path_text(dir.path() / to_path(name));
        test::write_wav(to_path(file), test::make_sine(8000, 1, 0.5, 300.0, 0.2));
        RecordingMetadata meta;
        meta.fields["TITLE"] = {"Glava prva: Šuma"};
        meta.fields["ARTIST"] = {"Петар Читач"};
        const auto [written, error] = write_metadata(file, TagForm::Wav, meta);
        ASSERT_TRUE(written) << error;
        EXPECT_EQ(read_metadata(file).fields, meta.fields);
    }
}

}  // namespace
}  // namespace zv
