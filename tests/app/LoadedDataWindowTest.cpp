// What the device view and the operator are told about the buffer after
// File > Load File (Alt+L) in the running USB program, when the file does
// not go in whole: a broken record part way, or data past the end of the
// device's buffer.

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/DeviceView.h"
#include "app/MainFrame.h"
#include "app/MessageLogView.h"
#include "foundation/CoreServices.h"
#include "foundation/TBuffer.h"
#include "runtime/Kernel.h"
#include "tests/app/AppFixture.h"
#include "tests/app/ModalScript.h"

namespace apptest {
namespace {

struct Block {
    std::uint32_t address;
    std::vector<std::uint8_t> bytes;
};

std::vector<std::uint8_t> Pattern(std::size_t count, unsigned seed) {
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(i * seed + 11);
    return bytes;
}

// An Intel HEX file of the blocks, 16 bytes a record, with an extended
// address record where a block starts above 64 KB; the record numbered
// `broken` (from 0, data records only) gets a wrong checksum.
void WriteIntelHex(const std::filesystem::path& path, const std::vector<Block>& blocks, int broken = -1) {
    std::ofstream out(path);
    auto record = [&out](std::uint16_t address, std::uint8_t type, const std::uint8_t* data, std::size_t count,
                         bool spoil) {
        unsigned sum = static_cast<unsigned>(count) + (address >> 8) + (address & 0xFF) + type;
        char text[16];
        std::snprintf(text, sizeof text, ":%02X%04X%02X", static_cast<unsigned>(count), address, type);
        out << text;
        for (std::size_t i = 0; i < count; ++i) {
            std::snprintf(text, sizeof text, "%02X", data[i]);
            out << text;
            sum += data[i];
        }
        std::snprintf(text, sizeof text, "%02X\n", (0x100 - (sum & 0xFF) + (spoil ? 1 : 0)) & 0xFF);
        out << text;
    };
    int number = 0;
    unsigned upper = 0;
    for (const Block& block : blocks) {
        for (std::size_t at = 0; at < block.bytes.size(); at += 16) {
            const std::uint32_t address = block.address + static_cast<std::uint32_t>(at);
            if (address >> 16 != upper) {
                upper = address >> 16;
                const std::uint8_t word[2] = {static_cast<std::uint8_t>(upper >> 8), static_cast<std::uint8_t>(upper)};
                record(0, 0x04, word, 2, false);
            }
            const std::size_t count = std::min<std::size_t>(16, block.bytes.size() - at);
            record(static_cast<std::uint16_t>(address), 0x00, block.bytes.data() + at, count, number++ == broken);
        }
    }
    record(0, 0x01, nullptr, 0, false);
}

class LoadedDataWindow : public AppFixture {
protected:
    CDevView& View() { return *Frame().findChild<CDevView*>(); }
    TBuffer& Buffer() { return *OperationState.MainBuffer; }

    bool Logged(const std::string& text) {
        const auto log = LogTexts();
        return std::find(log.begin(), log.end(), text) != log.end();
    }

    // Alt+L, the file's path typed into the file dialog, OK in dialog 107,
    // then each box that comes answered with OK; their texts are kept.
    std::vector<std::string> Load(const std::filesystem::path& file) {
        ModalScript script;
        script.Expect("Load a file to buffer",
                      [file](QWidget* window) { AcceptFileName(window, QString::fromStdString(file.string())); });
        script.Expect("Load A File To Buffer", [](QWidget* window) { PressOk(window); });
        script.AnswerOtherBoxes(QMessageBox::Ok);
        PressKey(Qt::Key_L, Qt::AltModifier);
        EXPECT_TRUE(script.Done()) << script.SeenText();
        return script.BoxTexts();
    }

    // The buffer's checksum as the operator expects it: the 32-bit sum of
    // every byte of the device's buffer.
    std::uint32_t BufferSum() {
        std::vector<std::uint8_t> bytes(Buffer().Size());
        Buffer().Read(bytes.data(), 0, bytes.size());
        std::uint32_t sum = 0;
        for (std::uint8_t b : bytes) sum += b;
        return sum;
    }

    std::filesystem::path File(const char* name) { return documents() / name; }
};

// A file that breaks off at a bad record has cleared the buffer and put in
// what came before it: the view shows that buffer's checksum at once, marked
// as edited, while the saved checksum stays the good file's.
TEST_F(LoadedDataWindow, ALoadBrokenOffAtABadRecordShowsTheBuffersChecksumAtOnce) {
    StartWithWindows();
    ChooseDevice(tools::SampleFlashName);
    if (HasFatalFailure()) return;

    const std::filesystem::path good = File("good.hex");
    WriteIntelHex(good, {{0x0000, Pattern(0x100, 7)}});
    EXPECT_TRUE(Load(good).empty());
    ASSERT_TRUE(Logged("Read file complete !"));
    const std::uint32_t saved = View().SavedChecksum();
    ASSERT_EQ(View().Checksum(), saved);
    ASSERT_FALSE(View().Edited());

    const std::filesystem::path broken = File("broken.hex");
    WriteIntelHex(broken, {{0x0000, Pattern(0x40, 13)}, {0x1000, Pattern(0x40, 5)}}, 2);
    EXPECT_EQ(Load(broken), std::vector<std::string>{"File read incomplete !"});
    EXPECT_TRUE(Logged("Record checksum error !"));

    const std::uint32_t sum = BufferSum();
    EXPECT_NE(sum, saved);
    EXPECT_EQ(View().Checksum(), sum);
    EXPECT_EQ(View().ChecksumText().toStdString(), FormatChecksum(sum));
    EXPECT_TRUE(View().Edited());
    EXPECT_EQ(View().SavedChecksum(), saved);
    EXPECT_EQ(View().FileText().toStdString(), good.string());
}

// Data past the end of the device's buffer: what fits is loaded, and the
// operator is warned which file addresses were left out, for a text file and
// for a binary one.
TEST_F(LoadedDataWindow, DataPastTheDevicesBufferIsLeftOutWithAWarning) {
    StartWithWindows();
    ChooseDevice("OV28C64");
    if (HasFatalFailure()) return;
    const std::uint32_t size = static_cast<std::uint32_t>(Buffer().Size());
    ASSERT_LT(size, 0x20000u);
    const std::vector<std::uint8_t> data = Pattern(size + 0x1000, 3);

    struct Case {
        const char* name;
        std::string leftOut;
    };
    char hexRange[64];
    std::snprintf(hexRange, sizeof hexRange, "%xh - 2000fh", static_cast<unsigned>(size));
    char binaryRange[64];
    std::snprintf(binaryRange, sizeof binaryRange, "%xh - %xh", static_cast<unsigned>(size),
                  static_cast<unsigned>(data.size() - 1));
    const std::filesystem::path hex = File("large.hex");
    WriteIntelHex(hex, {{0, data}, {0x20000, Pattern(0x10, 9)}});
    const std::filesystem::path binary = File("large.bin");
    std::ofstream(binary, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));

    for (const Case& c : {Case{"large.hex", hexRange}, Case{"large.bin", binaryRange}}) {
        SCOPED_TRACE(c.name);
        // Each load starts with an empty log view (its lines go to the log file).
        Frame().findChild<CMsgLog*>()->FlushToFile();
        const std::vector<std::uint8_t> erased(size, 0xFF);
        Buffer().Write(erased.data(), 0, erased.size());
        const std::string warning = "Data at " + c.leftOut + " lies beyond the device's buffer, not loaded !";

        const std::vector<std::string> boxes = Load(File(c.name));
        ASSERT_FALSE(boxes.empty());
        EXPECT_EQ(boxes.front(), warning);
        EXPECT_TRUE(Logged(warning));
        EXPECT_TRUE(Logged("Read file complete !"));
        EXPECT_EQ(std::find(boxes.begin(), boxes.end(), "File read incomplete !"), boxes.end());

        std::vector<std::uint8_t> loaded(size);
        Buffer().Read(loaded.data(), 0, size);
        EXPECT_TRUE(std::equal(loaded.begin(), loaded.end(), data.begin()));
        EXPECT_EQ(Buffer().Size(), size);
        EXPECT_EQ(View().FileText().toStdString(), File(c.name).string());
    }
}

// A data file that holds nothing loads nothing in any text format, however
// the load reaches it: a format chosen in dialog 107, a file emptied while
// the dialog is open, a remembered file that has become empty since it
// loaded. The load is not reported done.
TEST_F(LoadedDataWindow, AnEmptyFileIsNotReportedAsRead) {
    StartWithWindows();
    ChooseDevice(tools::SampleFlashName);
    if (HasFatalFailure()) return;

    enum class Way { Chosen, EmptiedInDialog, Remembered };
    struct Case {
        const char* format;  // as dialog 107 lists it
        std::string contents;
        Way way;
    };
    const std::string intel = ":0400000001020304F2\r\n:00000001FF\r\n";
    const std::string mos = ";04001001020304001E\r\n;0000010001\r\n";
    const std::string tektronix("/00100405010203040A\r\n\0/0000000000\r\n\0", 36);
    const std::string straight = "01 02 03 04\r\n";
    const Case cases[] = {
        {"Intel HEX", intel, Way::Chosen},
        {"MOS Technology", mos, Way::Chosen},
        {"Tektronic HEX", tektronix, Way::Chosen},
        {"Straight HEX", straight, Way::Chosen},
        {"Intel HEX", intel, Way::EmptiedInDialog},
        {"Tektronic HEX", tektronix, Way::EmptiedInDialog},
        {"Intel HEX", intel, Way::Remembered},
        {"MOS Technology", mos, Way::Remembered},
        {"Tektronic HEX", tektronix, Way::Remembered},
        {"Straight HEX", straight, Way::Remembered},
    };
    int number = 0;
    for (const Case& c : cases) {
        const std::filesystem::path file = File(("empty" + std::to_string(number++) + ".dat").c_str());
        SCOPED_TRACE(std::string(c.format) + " " + file.filename().string());
        const auto write = [&file](const std::string& contents) {
            std::ofstream(file, std::ios::binary | std::ios::trunc) << contents;
        };
        // Dialog 107 as the operator answers it: the file's format, OK.
        const auto settings = [&](QWidget* window) {
            if (c.way == Way::EmptiedInDialog) write("");
            Choose(window, "format", c.format);
            PressOk(window);
        };
        if (c.way == Way::Remembered) {
            // Loaded once, so that File lists it on top.
            write(c.contents);
            ModalScript script;
            script.Expect("Load a file to buffer",
                          [&file](QWidget* window) { AcceptFileName(window, QString::fromStdString(file.string())); });
            script.Expect("Load A File To Buffer", [&c](QWidget* window) {
                Choose(window, "format", c.format);
                PressOk(window);
            });
            PressKey(Qt::Key_L, Qt::AltModifier);
            ASSERT_TRUE(script.Done()) << script.SeenText();
            ASSERT_EQ(View().FileText().toStdString(), file.string());
        }
        write(c.way == Way::EmptiedInDialog ? c.contents : "");

        ModalScript script;
        if (c.way != Way::Remembered) {
            script.Expect("Load a file to buffer",
                          [&file](QWidget* window) { AcceptFileName(window, QString::fromStdString(file.string())); });
        }
        script.Expect("Load A File To Buffer", settings);
        script.AnswerOtherBoxes(QMessageBox::Ok);
        if (c.way == Way::Remembered) {
            Frame().Action(ID_RECENT_DATA_FILE_1)->trigger();
        } else {
            PressKey(Qt::Key_L, Qt::AltModifier);
        }
        EXPECT_TRUE(script.Done()) << script.SeenText();
        EXPECT_EQ(script.BoxTexts(), std::vector<std::string>{"File read incomplete !"});
        // What the log says from this load on.
        const std::vector<std::string> log = LogTexts();
        const auto reading = std::find(log.rbegin(), log.rend(), "Reading file : " + file.string() + " ...");
        ASSERT_NE(reading, log.rend());
        const std::vector<std::string> since(log.end() - (reading - log.rbegin()), log.end());
        EXPECT_EQ(since, std::vector<std::string>{"File read incomplete !"});
    }
}

}  // namespace
}  // namespace apptest
