/*
 * Checks the helpers for paths, files, text and bits against fixed expected results. The file
 * tests share a fixture that gives each test its own temporary folder: Put writes the inputs, the
 * helper runs, and Get and Entries show what is then on disk, so a failed copy is checked for
 * leftovers as well as for its result. The other tests need no such folder, and most walk a table
 * of cases.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/Utilities.h"

namespace {

namespace fs = std::filesystem;

using Bytes = std::vector<char>;

// A fresh folder per test, removed afterwards.
class UtilitiesFiles : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id and the test name keep parallel runs apart; a folder left by an earlier
        // run with the same id is removed first.
        folder = fs::temp_directory_path() / ("orbelin_utilities_" + std::to_string(::getpid()) + "_" + info->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override {
        // A test may have taken the write right from the folder, and its entries cannot be deleted
        // without it, so the owner's rights come back first. The error code overloads keep a
        // failed cleanup from throwing.
        std::error_code ec;
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(folder, ec);
    }

    // Replaces an existing file of that name. The stream closes on return, so the bytes are
    // written out before the caller uses the path.
    fs::path Put(const std::string& name, const Bytes& bytes) {
        const fs::path path = folder / name;
        std::ofstream out(path, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    // A file that cannot be opened gives an empty result, the same as an empty file.
    static Bytes Get(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Lists the top level only, in no fixed order, so the tests compare just the count.
    std::vector<fs::path> Entries() const {
        std::vector<fs::path> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            names.push_back(entry.path().filename());
        }
        return names;
    }

    fs::path folder;
};

// Byte i is i * 13 + 5 modulo 256: 5, 18, 31 and so on, with i = 20 wrapping from 265 to 9. As 13
// is odd, the values repeat only after 256 bytes.
Bytes Pattern(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 13 + 5) & 0xFF);
    }
    return bytes;
}

// --- program folder ------------------------------------------------------------

TEST(ProgramFolderTest, IsTheFolderOfTheRunningProgram) {
    InitProgramFolder();
    EXPECT_EQ(ProgramFolder, fs::read_symlink("/proc/self/exe").parent_path());
}

TEST(ProgramFolderTest, PathsStayInsideTheProgramFolder) {
    // ProgramFolder is global, so it is put back for later tests; a failed EXPECT does not return
    // early and skip that.
    const fs::path saved = ProgramFolder;
    ProgramFolder = "/opt/orbelin/bin";
    EXPECT_EQ(MakeProgramPath("devz9qu.rez"), fs::path("/opt/orbelin/bin/devz9qu.rez"));
    EXPECT_EQ(MakeProgramPath("help/orbelin.chm"), fs::path("/opt/orbelin/bin/help/orbelin.chm"));
    // Joining an absolute path with the / operator of fs::path would drop the folder, so the
    // leading slash must not count as a root.
    EXPECT_EQ(MakeProgramPath("/devz9q.rez"), fs::path("/opt/orbelin/bin/devz9q.rez"));
    ProgramFolder = saved;
}

// --- files -----------------------------------------------------------------------

TEST_F(UtilitiesFiles, FileExistsOnlyForReadableRegularFiles) {
    const fs::path file = Put("data.bin", {'x'});
    const fs::path empty = Put("empty.bin", {});
    fs::create_directory(folder / "sub");
    fs::create_symlink(file, folder / "link");

    EXPECT_TRUE(FileExists(file));
    EXPECT_TRUE(FileExists(empty));
    EXPECT_TRUE(FileExists(folder / "link"));
    EXPECT_FALSE(FileExists(folder / "sub"));
    EXPECT_FALSE(FileExists(folder / "missing.bin"));
    EXPECT_FALSE(FileExists(""));

    if (::geteuid() != 0) {  // root reads any file
        fs::permissions(file, fs::perms::none);
        EXPECT_FALSE(FileExists(file));
    }
}

TEST_F(UtilitiesFiles, FileSizeOfAndStreamSize) {
    EXPECT_EQ(FileSizeOf(Put("five.bin", {'1', '2', '3', '4', '5'})), 5);
    EXPECT_EQ(FileSizeOf(Put("empty.bin", {})), 0);
    // -1 tells a missing file from an empty one, which gives 0.
    EXPECT_EQ(FileSizeOf(folder / "missing.bin"), -1);

    std::istringstream in(std::string("abcdef"));
    EXPECT_EQ(StreamSize(in), 6);
    EXPECT_EQ(in.get(), std::char_traits<char>::eof());  // left at the end
}

TEST_F(UtilitiesFiles, CopyDataFileCopiesEveryChunkExactly) {
    // Around the 1024-byte chunk size.
    for (std::size_t size : {0u, 1u, 1023u, 1024u, 1025u, 3000u}) {
        SCOPED_TRACE(size);
        // Size 0 has no chunk at all, and 3000 bytes are two full chunks and a last one of 952.
        const Bytes bytes = Pattern(size);
        const fs::path source = Put("source.bin", bytes);
        const fs::path target = Put("target.bin", Pattern(5000));  // a longer old file is replaced
        EXPECT_TRUE(CopyDataFile(source, target));
        EXPECT_EQ(Get(target), bytes);
        EXPECT_EQ(Entries().size(), 2u);  // nothing left beside the target
    }
}

TEST_F(UtilitiesFiles, CopyDataFileFailsWithoutTouchingTheTarget) {
    const Bytes old = {'o', 'l', 'd'};
    const fs::path target = Put("target.bin", old);
    const fs::path source = Put("source.bin", Pattern(100));
    fs::create_directory(folder / "sub");

    EXPECT_FALSE(CopyDataFile(folder / "missing.bin", target));
    EXPECT_FALSE(CopyDataFile(folder / "sub", target));  // a folder is no data file
    EXPECT_FALSE(CopyDataFile(source, folder / "nofolder" / "target.bin"));
    EXPECT_EQ(Get(target), old);

    if (::geteuid() != 0) {
        // The target itself stays writable; only new entries in the folder are barred. The copy
        // must fail here rather than overwrite the old file in place.
        fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_FALSE(CopyDataFile(source, target));
        fs::permissions(folder, fs::perms::owner_all);
        EXPECT_EQ(Get(target), old);
    }
    // Target, source and sub: neither a partial copy nor the folder "nofolder" was created.
    EXPECT_EQ(Entries().size(), 3u);
}

// A file that reads shorter than its reported length (as kernel attribute
// files do, with a length of 4096 and a few bytes of text) must not loop for
// ever nor yield a zero-filled copy reported as good.
TEST_F(UtilitiesFiles, CopyDataFileRefusesAShortRead) {
    const fs::path source = "/sys/devices/system/cpu/online";
    std::ifstream probe(source, std::ios::binary);
    // The probe only measures the reported length; CopyDataFile opens the file again by its path.
    if (!probe.is_open() || StreamSize(probe) <= 64) {
        GTEST_SKIP() << "no attribute file that reads shorter than its length";
    }
    const Bytes old = {'o', 'l', 'd'};
    const fs::path target = Put("target.bin", old);
    EXPECT_FALSE(CopyDataFile(source, target));
    EXPECT_EQ(Get(target), old);
    EXPECT_EQ(Entries().size(), 1u);
}

// --- text ------------------------------------------------------------------------------

TEST(StripNonPrintableTest, KeepsOnlyPrintableAscii) {
    struct Case {
        std::string in, out;
    };
    // The explicit length 3 keeps the zero byte in the input; a plain literal would end at it.
    const Case cases[] = {
        {"", ""},
        {"AB", "AB"},
        {"A B\tC\r\n", "ABC"},  // blanks and controls go
        {std::string("x\0y", 3), "xy"},
        {"\x21~\x7F", "\x21~\x7F"},  // 0x21 to 0x7F stay
        {"a\x80z\xFF", "az"},        // 0x80 and above go
    };
    for (const auto& c : cases) {
        std::string text = c.in;
        StripNonPrintable(text);
        EXPECT_EQ(text, c.out) << c.in;
    }
}

// One expected call: the text kept, and the returned last byte read, or -1 once the stream has
// ended.
struct LineRead {
    std::string text;
    int last;
};

struct LineCase {
    const char* name;
    std::string input;
    std::size_t n;
    std::vector<LineRead> reads;
};

// The first byte of a read never ends the line. In "\r\nAB\r\n" the first read takes both bytes
// and gives "", the second stops at '\r' after AB, and the third swallows the leftover '\n' before
// the end. A limit of 3 lets four bytes through, so ABCDEFG splits into ABCD and EFG.
TEST(ReadTextLineTest, ReadsLinesAsTheDataFilesExpect) {
    const LineCase cases[] = {
        {"LeadingLineEnd", "\r\nAB\r\n", 80, {{"", '\n'}, {"AB", '\r'}, {"", -1}}},
        {"LineFeedOnly", "one\ntwo\n", 80, {{"one", '\n'}, {"two", '\n'}, {"", -1}}},
        {"LastLineWithoutEnd", "ab\ncd", 80, {{"ab", '\n'}, {"cd", -1}}},
        {"SingleByteLineEndsOnlyAtTheNextEnd", "\nX\n", 80, {{"X", '\n'}, {"", -1}}},
        {"LimitOfNPlusOneBytes", "ABCDEFG\n", 3, {{"ABCD", 'D'}, {"EFG", '\n'}, {"", -1}}},
        {"NonPrintableDropped",
         "a b\x01\x90"
         "c\n",
         80,
         {{"abc", '\n'}}},
        {"Empty", "", 80, {{"", -1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::istringstream in(c.input);
        for (const auto& expected : c.reads) {
            // Old text shows that the line is cleared even when nothing is read. The stream is
            // shared by the reads of a case, so each goes on where the last one stopped.
            std::string line = "stale";
            EXPECT_EQ(ReadTextLine(line, c.n, in), expected.last);
            EXPECT_EQ(line, expected.text);
        }
    }
}

TEST(CountSetBitsTest, CountsEveryBit) {
    const std::pair<std::uint32_t, int> cases[] = {
        {0, 0}, {1, 1}, {0xF0F0, 8}, {0x80000000u, 1}, {0xFFFFFFFFu, 32}, {0x12345678, 13},
    };
    for (const auto& [value, bits] : cases) {
        EXPECT_EQ(CountSetBits(value), bits) << value;
    }
}

TEST(BytesToHexTextTest, LastByteFirstInUpperCase) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::string text;
    };
    // Each byte gives two digits, with leading zeros kept: 00 FF 0A becomes 0AFF00. For the empty
    // case the data pointer may be null.
    const Case cases[] = {
        {{0x12, 0x34}, "3412"},
        {{}, ""},
        {{0xAB}, "AB"},
        {{0x00, 0xFF, 0x0A}, "0AFF00"},
        {{0xDE, 0xAD, 0xBE, 0xEF}, "EFBEADDE"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BytesToHexText(c.bytes.data(), c.bytes.size()), c.text);
    }
}

}  // namespace
