/*
 * Builds POF files byte by byte and runs them through PofTransfer in both directions, with
 * reference describing the expected device and supplying the packets to write. For loading, Load
 * puts the bytes on disk and has RecentFileIn pass them through pof into buffer, after which the
 * tests compare the buffer, the security bit in options and what the shell recorded. For saving,
 * Written collects what WritePof makes of the reference units, the buffer, the records and the
 * security option. Both directions share this state, so a test sets it up before calling either
 * helper.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "bufferfiles/FileIO.h"
#include "bufferfiles/PofTransfer.h"
#include "foundation/TBuffer.h"
#include "runtime/Kernel.h"
#include "runtime/PofReader.h"
#include "tests/bufferfiles/TransferFixture.h"

namespace bufferfilestest {
namespace {

// The left operand is taken by value, so a chain such as FileHead(4) + DeviceText appends to a
// copy and leaves the shared constants unchanged.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Least significant byte first: 4 becomes 04 00 00 00. The casts keep the low eight bits of each
// shifted value.
Bytes Le32(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 24)};
}

// The packet count ends the 12-byte head. It counts the terminator too, so a test that adds a
// packet has to raise it.
Bytes FileHead(std::uint32_t packets) {
    return Bytes{'P', 'O', 'F', 0, 0x00, 0x00, 0x01, 0x00} + Le32(packets);
}

// An electrical device: a device text, one tag-7 packet of 4 data bytes
// (mask 0x3F), a tag-12 head and the terminator.
const Bytes DeviceText = {0x02, 0x00, 0x05, 0x00, 0x00, 0x00, 'D', 'E', 'V', '1', 0x00};
// The ninth byte, 0x3F, is the mask applied to each data byte on loading.
const Bytes ElectricalHead = {0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x02, 0x00, 0x3F, 0x00, 0x00, 0x00};
// A packet head is a 16-bit tag and a 32-bit length, both low byte first. The length 0x10 covers
// the 12 bytes of ElectricalHead plus 4 data bytes, so data of another size needs another head.
const Bytes ElectricalPacketHead = {0x07, 0x00, 0x10, 0x00, 0x00, 0x00};
const Bytes ElectricalHead14 = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E};
const Bytes ElectricalHeadPacket = Bytes{0x0C, 0x00, 0x0E, 0x00, 0x00, 0x00} + ElectricalHead14;
// The two content bytes differ from the 00 00 of the reference terminator; a load accepts either,
// which the loading tests and the round trip show between them.
const Bytes Terminator = {0x08, 0x00, 0x02, 0x00, 0x00, 0x00, 0x34, 0x12};
const Bytes SecurityOn = {0x05, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00};

// The data starts at offset 41: 12 bytes of file head, 11 of device text, 6 of packet head and 12
// of ElectricalHead. The packet length is fixed, so data must be 4 bytes long to give a
// well-formed file.
Bytes ElectricalFile(const Bytes& data = {0xAA, 0xBB, 0xCC, 0xDD}) {
    return FileHead(4) + DeviceText + ElectricalPacketHead + ElectricalHead + data + ElectricalHeadPacket + Terminator;
}

// n must not exceed the size of the file, as the end iterator is computed without a check.
Bytes FirstBytes(const Bytes& file, std::size_t n) {
    return Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n));
}

class PofTransferFixture : public TransferFixture {
protected:
    void SetUp() override {
        TransferFixture::SetUp();
        // The units mirror the packets of ElectricalFile in the same order, which is the order
        // WritePof puts them out.
        reference.Units->Insert(new TPOFUnit(2, 5, Bytes{'D', 'E', 'V', '1', 0}));
        // The length is 16 but only the 12 head bytes are kept here; on writing, the other 4 come
        // from the buffer.
        reference.Units->Insert(new TPOFUnit(7, 16, ElectricalHead));
        reference.Units->Insert(new TPOFUnit(12, 14, ElectricalHead14));
        reference.Units->Insert(new TPOFUnit(8, 2, Bytes{0, 0}));
        reference.DataKind = PofKindElectrical;
        reference.DataSize = 4;
    }
    // The reference lets go of its units before the base fixture is torn down. Tests that have
    // already called ReleaseDependents and put in a new collection pass through here as well.
    void TearDown() override {
        reference.ReleaseDependents();
        TransferFixture::TearDown();
    }

    // The remembered-file load of a POF file, as the POF group runs it.
    bool Load(const Bytes& file) {
        const auto path = WriteFile("logic.pof", file);
        loadedName = path.string();
        // RecentFileIn gets the characters of loadedName, so the string is a member that outlives
        // the call; the tests also need it to build the expected messages.
        RecentFileIn io(loadedName.c_str(), record, *buffer, pof);
        return io.Load(false);
    }

    // Uses whatever buffer points to at the time of the call, so a test may replace the buffer
    // first. A failed write is reported but the bytes written so far are still returned.
    Bytes Written() {
        std::ostringstream out(std::ios::binary);
        EXPECT_TRUE(pof.WritePof(out, *buffer));
        const std::string s = out.str();
        return Bytes(s.begin(), s.end());
    }

    // Both level and whole text must match; a message with a variable ending needs a prefix
    // comparison instead, as in PofRefused.
    bool Logged(MessageLevel level, const std::string& text) const {
        for (const auto& line : shell.lines) {
            if (line.level == level && line.text == text) return true;
        }
        return false;
    }

    std::uint32_t& SecurityWord() { return options.OperationOptionBlock.CheckValues[PofSecurityCheckValue]; }

    TPOFCoreCode reference;
    // Members are constructed in the order declared: store has to come before records, which is
    // built on it, and pof comes after the three objects it is given.
    TBuffer store{0x4000, 16};
    RecordArray records{2, store};
    DeviceOptionPart options;
    PofTransfer pof{&records, reference, options};
    std::string loadedName;
};

TEST_F(PofTransferFixture, LoadPutsTheMaskedDataAtTheStartOfTheBuffer) {
    // 0x21 is the security bit 0x20 plus an unrelated bit. The load must clear the first and keep
    // the second, which leaves 0x01.
    SecurityWord() = 0x21;
    ASSERT_TRUE(Load(ElectricalFile()));
    // Each byte is ANDed with 0x3F: 0xAA gives 0x2A and 0xDD gives 0x1D. The fifth byte is still
    // 0xFF, so nothing is stored past the data.
    EXPECT_EQ(BufferBytes(0, 5), (Bytes{0x2A, 0x3B, 0x0C, 0x1D, 0xFF}));
    EXPECT_EQ(SecurityWord(), 0x01u) << "a file without a security packet clears the security option";
    ASSERT_GE(shell.lines.size(), 4u);
    EXPECT_EQ(shell.lines[0].text, "Reading file : " + loadedName + " ...");
    EXPECT_TRUE(Logged(MsgInfo, "DEV1"));
    EXPECT_TRUE(Logged(MsgInfo, "Security OFF"));
    EXPECT_EQ(shell.lines.back().text, "Read file complete !");
    EXPECT_TRUE(shell.boxes.empty());
}

TEST_F(PofTransferFixture, ASecurityPacketSetsTheSecurityOption) {
    const Bytes file = FileHead(5) + DeviceText + ElectricalPacketHead + ElectricalHead + Bytes{1, 2, 3, 4} +
                       ElectricalHeadPacket + SecurityOn + Terminator;
    ASSERT_TRUE(Load(file));
    EXPECT_EQ(SecurityWord() & PofSecurityBit, PofSecurityBit);
    EXPECT_TRUE(Logged(MsgInfo, "Security ON"));
}

TEST_F(PofTransferFixture, DataRunsFollowOneAnother) {
    // Two logical packets: tag 6 with 3 bytes, tag 17 with 2 bytes.
    reference.ReleaseDependents();
    reference.Units.reset(new TPOFCollection(20, 10));
    reference.DataKind = PofKindLogical;
    reference.DataSize = 5;
    // Tag 6 has 8 head bytes before its data (length 11 = 8 + 3), tag 17 has 12 (length 14 = 12 +
    // 2). The sum of the data, 5, has to equal DataSize.
    const Bytes file = FileHead(2) +
                       Bytes{0x06, 0x00, 0x0B, 0x00, 0x00, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 0x11, 0x22, 0x33} +
                       Bytes{0x11, 0x00, 0x0E, 0x00, 0x00, 0x00, 0, 1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0x44, 0x55};
    ASSERT_TRUE(Load(file));
    EXPECT_EQ(BufferBytes(0, 6), (Bytes{0x11, 0x22, 0x33, 0x44, 0x55, 0xFF}));
}

TEST_F(PofTransferFixture, ASmallerBufferGrowsToHoldTheData) {
    // Two bytes against four of data, so byte 3 exists only if ReadPof enlarges the buffer.
    TBuffer small(2, 1);
    const Bytes file = ElectricalFile();
    std::istringstream whole(std::string(file.begin(), file.end()), std::ios::binary);
    ASSERT_TRUE(pof.ReadPof(whole, small, "small.pof"));
    EXPECT_EQ(small.Size(), 4u);
    EXPECT_EQ(small.GetByte(3), 0x1D);
}

struct RefusedCase {
    const char* name;
    Bytes file;
    bool damaged;  // refused as damaged rather than as another device's file
};

class PofRefused : public PofTransferFixture, public ::testing::WithParamInterface<RefusedCase> {};

// Each case must end in exactly one of the two warnings, a single message box and an untouched
// buffer. The security line must not appear either, since it belongs to a completed load.
TEST_P(PofRefused, LeavesTheBufferAndSaysWhy) {
    const RefusedCase& c = GetParam();
    EXPECT_FALSE(Load(c.file));
    EXPECT_EQ(BufferBytes(0, 4), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
    const std::string notMatched = "The file \" " + loadedName + " \" is not matched with current device !";
    const std::string damaged = "The file \" " + loadedName + " \" is not a valid POF file (";
    bool sawNotMatched = false;
    bool sawDamaged = false;
    for (const auto& line : shell.lines) {
        if (line.level != MsgWarning) continue;
        sawNotMatched = sawNotMatched || line.text == notMatched;
        // Only the start is compared, because the text in the parentheses gives a reason that
        // differs from case to case.
        sawDamaged = sawDamaged || line.text.rfind(damaged, 0) == 0;
    }
    EXPECT_EQ(sawDamaged, c.damaged);
    EXPECT_EQ(sawNotMatched, !c.damaged);
    ASSERT_EQ(shell.boxes.size(), 1u);
    EXPECT_EQ(shell.boxes[0].text, "File read incomplete !");
    EXPECT_FALSE(Logged(MsgInfo, "Security OFF"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PofRefused,
    ::testing::Values(
        RefusedCase{"OtherDataSize",
                    FileHead(4) + DeviceText + Bytes{0x07, 0x00, 0x11, 0x00, 0x00, 0x00} + ElectricalHead +
                        Bytes{1, 2, 3, 4, 5} + ElectricalHeadPacket + Terminator,
                    false},
        RefusedCase{"OtherDataKind",
                    FileHead(1) + Bytes{0x06, 0x00, 0x0C, 0x00, 0x00, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 9, 9}, false},
        RefusedCase{"UnknownPacket", FileHead(2) + Bytes{0x0B, 0x00, 0x00, 0x00, 0x00, 0x00} + Terminator, false},
        RefusedCase{"Truncated", FirstBytes(ElectricalFile(), 40), true},
        RefusedCase{"CountBeyondThePackets", FileHead(9) + DeviceText, true},
        RefusedCase{"NoHeader", Bytes{'P', 'O', 'F'}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// --- writing ----------------------------------------------------------------------

TEST_F(PofTransferFixture, WritesTheReferencePacketsWithTheBufferData) {
    // The values already fit the mask 0x3F, so these bytes do not show whether writing masks; they
    // are expected back unchanged.
    SetBufferBytes(0, {0x2A, 0x3B, 0x0C, 0x1D});
    const Bytes expected = FileHead(4) + DeviceText + ElectricalPacketHead + ElectricalHead +
                           Bytes{0x2A, 0x3B, 0x0C, 0x1D} + ElectricalHeadPacket +
                           Bytes{0x08, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(Written(), expected);
}

TEST_F(PofTransferFixture, WritesSecurityAndRecordPacketsBeforeTheTerminator) {
    SetBufferBytes(0, {0x2A, 0x3B, 0x0C, 0x1D});
    SecurityWord() = PofSecurityBit;
    const std::uint8_t r1[2] = {'r', '1'};
    ASSERT_TRUE(records.InsertRecord(0, r1));
    // The count rises from 4 to 6 for the two added packets. The record packet is 7 bytes long: 4
    // leading bytes, the 2 bytes of the record and a closing zero.
    const Bytes expected = FileHead(6) + DeviceText + ElectricalPacketHead + ElectricalHead +
                           Bytes{0x2A, 0x3B, 0x0C, 0x1D} + ElectricalHeadPacket +
                           Bytes{0x0A, 0x00, 0x07, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 'r', '1', 0x00} +
                           SecurityOn + Bytes{0x08, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(Written(), expected);
}

TEST_F(PofTransferFixture, DataBeyondTheBufferIsWrittenErased) {
    buffer = std::make_unique<TBuffer>(2, 1);
    SetBufferBytes(0, {0x01, 0x02});
    const Bytes file = Written();
    ASSERT_EQ(file.size(), ElectricalFile().size());
    // Offset 41 is where the data starts in ElectricalFile. DataSize stays 4, so the two bytes the
    // buffer cannot supply are written as 0xFF.
    EXPECT_EQ(Bytes(file.begin() + 41, file.begin() + 45), (Bytes{0x01, 0x02, 0xFF, 0xFF}));
}

TEST_F(PofTransferFixture, APacketIsWrittenAsLongAsItsLengthSays) {
    // A kept unit holding fewer bytes than its length: padded with zeros so
    // the packets that follow stay where the count says.
    reference.ReleaseDependents();
    reference.Units.reset(new TPOFCollection(20, 10));
    reference.Units->Insert(new TPOFUnit(2, 4, Bytes{'A'}));
    reference.Units->Insert(new TPOFUnit(8, 0, {}));
    const Bytes expected = FileHead(2) + Bytes{0x02, 0x00, 0x04, 0x00, 0x00, 0x00, 'A', 0, 0, 0} +
                           Bytes{0x08, 0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(Written(), expected);
}

TEST_F(PofTransferFixture, ASavedFileLoadsBack) {
    SetBufferBytes(0, {0x2A, 0x3B, 0x0C, 0x1D});
    SecurityWord() = PofSecurityBit;
    const std::uint8_t r1[2] = {'r', '1'};
    const std::uint8_t r2[2] = {'r', '2'};
    ASSERT_TRUE(records.InsertRecord(0, r1));
    ASSERT_TRUE(records.InsertRecord(1, r2));
    const Bytes file = Written();

    // A fresh buffer and a cleared option make sure that the values checked below come from the
    // file.
    buffer = std::make_unique<TBuffer>(0x40000, 8);
    SecurityWord() = 0;
    ASSERT_TRUE(Load(file));
    EXPECT_EQ(BufferBytes(0, 4), (Bytes{0x2A, 0x3B, 0x0C, 0x1D}));
    EXPECT_EQ(SecurityWord(), PofSecurityBit);
    // The two records are still held when the load runs, so a count of 2 shows that loading does
    // not append to them.
    ASSERT_EQ(records.Count(), 2u);
    // One byte more than the record size of 2: the array is uninitialised and read as a C string
    // below, so GetRecord has to supply the closing zero.
    std::uint8_t out[3];
    ASSERT_TRUE(records.GetRecord(0, out));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out)), "r1");
    ASSERT_TRUE(records.GetRecord(1, out));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out)), "r2");
}

TEST_F(PofTransferFixture, SaveGoesThroughTheTransfer) {
    SetBufferBytes(0, {0x2A, 0x3B, 0x0C, 0x1D});
    const auto path = folder / "saved.pof";
    const std::string name = path.string();
    {
        // The inner scope destroys io before the file is read back and compared.
        RecentFileIn io(name.c_str(), record, *buffer, pof);
        ASSERT_TRUE(io.Save(false));
    }
    EXPECT_EQ(ReadFile(path), Written());
    EXPECT_TRUE(Logged(MsgResult, "Write file complete !"));
}

}  // namespace
}  // namespace bufferfilestest
