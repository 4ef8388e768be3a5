// Audio that must arrive whole: WAVs that may grow past 4 GiB, MP3s joined
// from several files, paths longer than libsndfile's own limit.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <cstdlib>
#include <fstream>

#include "dsp/block_stream.h"
#include "platform/process.h"
#include "platform/sound_file.h"
#include "support/support.h"

namespace zv {
namespace {

namespace fs = std::filesystem;

std::string head_bytes(const fs::path& p, std::size_t n) {
    std::ifstream in(p, std::ios::binary);
    std::string s(n, '\0');
    in.read(s.data(), static_cast<std::streamsize>(n));
    return s;
}

// Past 4 GiB a plain WAV header's lengths wrap and the next reader sees only
// the remainder, so WAVs are written as RF64; one that stays small comes
// out with a plain header all the same.
TEST(LongAudio, WavIsWrittenAsRf64ThatStaysPlainWavWhenSmall) {
    test::ScratchDir dir;
    const AudioBuffer tone = test::make_sine(8000, 2, 0.5, 440, 0.3);
    struct Case {
        PcmContainer container;
        int major;
        const char* magic;
    } cases[] = {{PcmContainer::Wav, SF_FORMAT_RF64, "RIFF"}, {PcmContainer::Flac, SF_FORMAT_FLAC, "fLaC"}};
    for (const auto& c : cases) {
        const fs::path path = dir / (c.major == SF_FORMAT_FLAC ? "t.flac" : "t.wav");
        SoundWriter writer;
        ASSERT_TRUE(writer.open(path.string(), tone.sample_rate, tone.channels, c.container)) << writer.error();
        EXPECT_EQ(writer.format() & SF_FORMAT_TYPEMASK, c.major);
        EXPECT_EQ(writer.format() & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_16);
        writer.write(tone.samples.data(), tone.frames());
        writer.close();
        EXPECT_EQ(head_bytes(path, 4), c.magic);
        EXPECT_FALSE(is_rf64(path.string()));
        AudioBuffer back;
        ASSERT_TRUE(read_audio(path.string(), back));
        EXPECT_EQ(back.frames(), tone.frames());
    }
}

// A WAV whose header states fewer frames than the chain holds (as a header
// wrapped past 4 GiB does) is caught before the next stage reads it.
TEST(LongAudio, FrameCountCheckCatchesAHeaderThatUnderstatesTheLength) {
    test::ScratchDir dir;
    const fs::path wav = dir / "chain.wav";
    test::write_wav(wav, test::make_sine(8000, 1, 1.0, 440, 0.3));
    EXPECT_NO_THROW(expect_frames(wav.string(), 8000));

    // The data chunk's length as a wrap would leave it: 1000 frames.
    std::fstream f(wav, std::ios::in | std::ios::out | std::ios::binary);
    const std::string head = head_bytes(wav, 256);
    const auto data = head.find("data");
    ASSERT_NE(data, std::string::npos);
    const std::uint32_t wrapped = 1000 * 2;
    f.seekp(static_cast<std::streamoff>(data + 4));
    f.write(reinterpret_cast<const char*>(&wrapped), 4);
    f.close();
    try {
        expect_frames(wav.string(), 8000);
        ADD_FAILURE() << "a cut-short WAV passed";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Međufajl ima 1000 okvira umesto 8000; zvuk bi bio skraćen: " + wav.string());
    }
}

// libsndfile keeps at most 1023 bytes of a path; longer ones (a deep tree of
// long names) must read and write all the same, up to the system's limit.
TEST(LongAudio, PathsPastLibsndfilesLimitReadAndWrite) {
    test::ScratchDir dir;
    for (std::size_t length : {1100u, 3900u}) {
        fs::path folder = dir.path();
        while (folder.string().size() + 220 < length) folder /= std::string(200, 'd');
        fs::create_directories(folder);
        const fs::path wav = folder / (std::string(length - folder.string().size() - 5, 'n') + ".wav");
        ASSERT_EQ(wav.string().size(), length);
        const AudioBuffer tone = test::make_sine(8000, 1, 0.25, 440, 0.3);
        std::string error;
        ASSERT_TRUE(write_pcm16(wav.string(), tone, PcmContainer::Wav, &error)) << error;
        AudioBuffer back;
        ASSERT_TRUE(read_audio(wav.string(), back, &error)) << length << ": " << error;
        EXPECT_EQ(back.frames(), tone.frames());
        const fs::path copy = folder / "copy.wav";
        EXPECT_EQ(copy_as_pcm16(wav.string(), copy.string(), PcmContainer::Wav, &error), 8000) << error;
    }
}

// ---- MP3 files joined with cat --------------------------------------------------

struct Piece {
    int rate;
    int channels;
    double seconds;
    const char* id3_title = nullptr;  // a tag of its own in front of the part
};

// Encodes one part with lame (which writes an information frame in front of
// every file) and gives its decoded length in frames.
std::int64_t encode_piece(const fs::path& dir, const Piece& p, int index, fs::path& out) {
    const fs::path wav = dir / ("p" + std::to_string(index) + ".wav");
    out = dir / ("p" + std::to_string(index) + ".mp3");
    test::write_wav(wav, test::make_sine(p.rate, p.channels, p.seconds, 300 + 100 * index, 0.3));
    // lame would pick a lower rate for a low bitrate on its own.
    std::vector<std::string> argv = {"lame", "--quiet", "-b", "64", "--resample", std::to_string(p.rate / 1000.0)};
    if (p.id3_title) argv.insert(argv.end(), {"--add-id3v2", "--tt", p.id3_title});
    argv.insert(argv.end(), {wav.string(), out.string()});
    EXPECT_EQ(run_process(argv, StdoutMode::Discard).exit_code, 0);
    SoundReader single(out.string());
    return single.frames();
}

std::int64_t read_whole_file(SoundReader& reader) {
    std::vector<float> block;
    std::int64_t total = 0;
    while (std::size_t got = reader.read(block, 65536)) total += static_cast<std::int64_t>(got);
    return total;
}

TEST(JoinedMp3, EveryPartIsDecodedInTheFirstPartsFormat) {
    if (!find_program("lame")) GTEST_SKIP() << "needs lame";
    struct Case {
        const char* name;
        std::vector<Piece> pieces;
    } cases[] = {
        {"one part", {{44100, 2, 3.0}}},
        {"three stereo parts", {{44100, 2, 5.7}, {44100, 2, 5.7}, {44100, 2, 5.7}}},
        {"parts with their own tags", {{44100, 1, 2.0, "One"}, {44100, 1, 3.0, "Two"}}},
        {"stereo then mono", {{44100, 2, 2.0}, {44100, 1, 3.0}}},
        {"mono then stereo", {{22050, 1, 2.0}, {22050, 2, 2.5}}},
    };
    for (const auto& c : cases) {
        test::ScratchDir dir;
        const fs::path joined = dir / "joined.mp3";
        std::ofstream out(joined, std::ios::binary);
        std::int64_t expected = 0;
        for (std::size_t i = 0; i < c.pieces.size(); ++i) {
            fs::path part;
            expected += encode_piece(dir.path(), c.pieces[i], static_cast<int>(i), part);
            std::ifstream in(part, std::ios::binary);
            out << in.rdbuf();
        }
        out.close();
        SoundReader reader(joined.string());
        ASSERT_TRUE(reader.is_open()) << c.name << ": " << reader.error();
        EXPECT_EQ(reader.sample_rate(), c.pieces.front().rate) << c.name;
        EXPECT_EQ(reader.channels(), c.pieces.front().channels) << c.name;
        EXPECT_NEAR(static_cast<double>(reader.frames()), static_cast<double>(expected), 1152) << c.name;
        const std::int64_t got = read_whole_file(reader);
        EXPECT_TRUE(reader.error().empty()) << c.name << ": " << reader.error();
        // The tags between parts (lame writes an ID3v1 tag at the end of a
        // tagged file) are no damage.
        EXPECT_EQ(reader.damaged_stretches(), 0) << c.name;
        // Within one MP3 frame of the parts' own lengths.
        EXPECT_NEAR(static_cast<double>(got), static_cast<double>(expected), 1152) << c.name;

        // A segment from the last part, as the analysis seeks to it.
        if (c.pieces.size() > 1) {
            std::vector<float> seg;
            ASSERT_TRUE(reader.seek(expected - 4410)) << c.name;
            EXPECT_EQ(reader.read(seg, 4410), 4410u) << c.name;
        }
    }
}

TEST(JoinedMp3, APartAtAnotherSampleRateFailsWithBothRates) {
    if (!find_program("lame")) GTEST_SKIP() << "needs lame";
    test::ScratchDir dir;
    fs::path a, b;
    encode_piece(dir.path(), {44100, 2, 2.0}, 0, a);
    encode_piece(dir.path(), {22050, 2, 2.0}, 1, b);
    const fs::path joined = dir / "joined.mp3";
    {
        std::ofstream out(joined, std::ios::binary);
        std::ifstream ia(a, std::ios::binary), ib(b, std::ios::binary);
        out << ia.rdbuf() << ib.rdbuf();
    }
    SoundReader reader;
    EXPECT_FALSE(reader.open(joined.string()));
    // Both rates and where the change comes, for the message in the user's
    // language (the reader's own description is a technical English one).
    ASSERT_TRUE(reader.rate_change().has_value()) << reader.error();
    EXPECT_EQ(reader.rate_change()->first_rate, 44100);
    EXPECT_EQ(reader.rate_change()->other_rate, 22050);
    EXPECT_NEAR(reader.rate_change()->at_seconds, 2.0, 0.05);
    EXPECT_NE(reader.error().find("44100 Hz, then 22050 Hz from 2.0 s"), std::string::npos) << reader.error();
}

}  // namespace
}  // namespace zv
