// Files on Windows: names in any script through the wide-character calls,
// replacing a file that is there and one that another reader holds open,
// and the program's text files with CR LF line endings.
#ifdef _WIN32

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "config/config.h"
#include "config/json_text.h"
#include "encode/staged_file.h"
#include "localisation/lang_manager.h"
#include "platform/file_ops.h"
#include "platform/sound_file.h"
#include "platform/workspace.h"
#include "support/support.h"

namespace zv {
namespace {

using namespace std::chrono_literals;

// Each name serves as a folder name, as a file name and as the text written into the staged file.
const char* const NAMES[] = {
    "Čarobnjak iz Oza – 01",  // Latin with diacritics and an en dash
    "Чаробњак из Оза 02",     // Cyrillic
    "オズの魔法使い 03",       // Japanese
};

// Reads in binary mode so that CR LF arrives as two characters and the line-ending checks see what
// is on disk. A file that can't be opened gives an empty string.
std::string bytes_of(const std::string& path) {
    std::ifstream in(to_path(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(WindowsFiles, SoundFilesStagedFilesAndCopiesWithNamesInAnyScript) {
    test::ScratchDir dir;
    for (const char* name : NAMES) {
        // Text becomes a path only through to_path and goes back through path_text. On Windows a
        // path built straight from a narrow string is read in the active code page, which may not
        // hold all these scripts.
        const std::string folder = path_text(dir.path() / to_path(name));
        ASSERT_TRUE(std::filesystem::create_directory(to_path(folder)));
        const std::string wav = path_text(to_path(folder) / to_path(std::string(name) + ".wav"));

        AudioBuffer audio = test::make_sine(8000, 2, 0.1, 440.0, 0.5);
        ASSERT_TRUE(write_pcm16(wav, audio)) << name;
        AudioBuffer back;
        ASSERT_TRUE(read_audio(wav, back)) << name;
        EXPECT_EQ(back.channels, 2);
        EXPECT_EQ(back.frames(), audio.frames());

        StagedFile staged;
        const std::string result = path_text(to_path(folder) / to_path(std::string(name) + ".txt"));
        ASSERT_TRUE(staged.create(result));
        // The temporary stream is flushed and closed at the end of this statement, before commit()
        // puts the file in place under its final name.
        std::ofstream(to_path(staged.path())) << name;
        ASSERT_TRUE(staged.commit());
        EXPECT_EQ(bytes_of(result), name);

        const std::string copy = path_text(to_path(folder) / to_path(std::string("kopija ") + name + ".wav"));
        EXPECT_EQ(copy_file_staged(wav, copy, false), StagedFile::Placed::Done);
        // The same call again: with false as the last argument the copy already there is reported,
        // not replaced.
        EXPECT_EQ(copy_file_staged(wav, copy, false), StagedFile::Placed::AlreadyExists);
        EXPECT_EQ(bytes_of(copy), bytes_of(wav));
    }
}

TEST(WindowsFiles, ReplacesAnExistingFileAndOneAReaderHoldsOpen) {
    test::ScratchDir dir;
    const std::string target = path_text(dir / "config.json");
    const std::string next = path_text(dir / "next.json");
    std::ofstream(to_path(target)) << "old";

    // A reader that lets others replace the file, as this program's readers do.
    std::ofstream(to_path(next)) << "new";
    // FILE_SHARE_DELETE is the flag that matters: without it Windows refuses to rename over the
    // file while this handle is open.
    HANDLE shared = CreateFileW(to_path(target).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(shared, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(rename_replacing(next, target));
    CloseHandle(shared);
    EXPECT_EQ(bytes_of(target), "new");

    // A reader that does not: the replacement waits for it to let go.
    EXPECT_FALSE(write_file_atomically(target, "first"));
    // Held by pointer so that the thread below can close the stream with reset() while this thread
    // is inside the write. The check that it opened comes before the thread starts, because
    // returning with an unjoined thread would end the process.
    auto reader = std::make_unique<std::ifstream>(to_path(target), std::ios::binary);
    ASSERT_TRUE(reader->is_open());
    std::thread closer([&] {
        std::this_thread::sleep_for(300ms);
        reader.reset();
    });
    // Starts while the stream is still open and has to outlast the 300 ms until the thread closes
    // it. An empty result means success; otherwise it holds the error text.
    auto error = write_file_atomically(target, "second");
    // Joined before the checks, since the thread uses the local reader by reference.
    closer.join();
    EXPECT_FALSE(error) << *error;
    EXPECT_EQ(bytes_of(target), "second");
    // The temporary file beside the target must be gone once the new text is in place.
    EXPECT_FALSE(std::filesystem::exists(to_path(target + ".tmp")));
}

TEST(WindowsFiles, TextFilesAreWrittenWithCrLfAndReadWithEitherEnding) {
    test::ScratchDir dir;
    // The base folder and the config path outlive this test, so the old base is kept here to be
    // put back at the end.
    const auto saved_base = app_base_dir();
    set_app_base_dir(dir.path());
    set_config_path(dir / "config.json");

    Config cfg = default_config();
    cfg["output_folder"] = "C:\\Knjige\\Izlaz";
    ASSERT_TRUE(save_config(cfg));
    const std::string text = bytes_of(path_text(dir / "config.json"));
    EXPECT_NE(text.find("{\r\n  \""), std::string::npos);
    // The first LF must come straight after the first CR: for a text starting with "{" CR LF, the
    // LF is at 2 and the CR at 1.
    EXPECT_EQ(text.find("\n", 0) - 1, text.find("\r\n"));
    // Equal counts rule out a stray LF without its CR further down, as well as a doubled CR.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), std::count(text.begin(), text.end(), '\r'));
    EXPECT_NE(text.find("\"C:\\\\Knjige\\\\Izlaz\""), std::string::npos);  // backslashes escaped
    auto [loaded, warnings] = load_config();
    EXPECT_EQ(loaded["output_folder"], "C:\\Knjige\\Izlaz");

    for (const char* ending : {"\r\n", "\n"}) {
        // Binary mode writes the chosen ending as it stands; in text mode Windows would turn each
        // LF into CR LF and the second round would not test a bare LF.
        std::ofstream(dir / "settings.ini", std::ios::binary) << "[opste]" << ending << "jezik = en" << ending;
        LangManager lang;
        EXPECT_EQ(lang.current(), "en") << (ending[0] == '\r' ? "CR LF" : "LF");
        lang.set_lang("de");
        // Saving gives CR LF in both rounds, whichever ending was read, with one blank line after
        // the section.
        EXPECT_EQ(bytes_of(path_text(dir / "settings.ini")), "[opste]\r\njezik = de\r\n\r\n");
    }

    set_config_path({});
    if (!saved_base.empty()) set_app_base_dir(saved_base);
}

}  // namespace
}  // namespace zv

#endif  // _WIN32
