// The POF group on eight simulated modules: the walk over the reference
// packets (electrical columns and rows, logical runs), the unit routines it
// runs with their data, failing modules dropped while the others go on, the
// verify passes, and reference code that cannot be walked.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "link/ModuleState.h"
#include "runtime/LogicGroups.h"
#include "runtime/PofReader.h"
#include "tables/OperationOptions.h"
#include "tests/runtime/GroupFixture.h"

namespace grouptest {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Lines = std::vector<std::string>;
using runtimetest::Code;

// The values index RuntimeTables->Variables, and SetUp lists the BVarName names in the same order,
// so an entry inserted here must be inserted there as well. VarCount is the size of the table,
// larger than the eight variables named.
enum Var : std::uint16_t { VAddress, VCol, VDataIn, VDataOut, VMask, VMode, VRow, VFuseType, VarCount = 16 };
// The numbers are the kernel's routine slots, reached through the _FUN_ names that SetUp defines.
// Slots 0 to 10 have a meaning here. The last one, RoutineCount - 1 = 15, stands for routines the
// device names without giving them a body.
enum Routine : std::uint16_t {
    RPowerOn,
    RPowerOff,
    RDevInit,
    RDevReset,
    RGetId,
    RRead,
    RBlkChk,
    RProg,
    RVerify,
    RErase,
    RProtect,
    RoutineCount = 16
};

// The record name is made of a letter and this key in hex, so 0x41 goes with the "A41" under which
// the tests store the reference. Change both together.
constexpr std::uint16_t PofCoreKey = 0x41;

// An electrical head {first column, first row, columns, rows, mask, flags}.
Bytes ElectricalHead(std::uint16_t col, std::uint16_t row, std::uint16_t cols, std::uint16_t rows, std::uint16_t mask,
                     std::uint8_t flags) {
    // Low byte first, so 0x0F0F stays as it is while 0x0110 would become 10 01.
    auto le = [](std::uint16_t v) { return Bytes{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)}; };
    Bytes head;
    // Five words fill bytes 0 to 9. With the flags at byte 10 and a zero at byte 11 the head is 12
    // bytes long, which is the 12 in the packet lengths below.
    for (std::uint16_t v : {col, row, cols, rows, mask}) {
        const Bytes b = le(v);
        head.insert(head.end(), b.begin(), b.end());
    }
    head.push_back(flags);
    head.push_back(0);
    return head;
}

// A logical head {u32 start address, u16, u32 count}.
Bytes LogicalHead(std::uint32_t start, std::uint32_t count) {
    // Bytes 4, 5, 10 and 11 keep this zero. The start fills bytes 0 to 3 and the count bytes 6 to
    // 9, both low byte first, so start 0x110 gives 10 01 00 00.
    Bytes head(12, 0);
    for (int k = 0; k < 4; ++k) {
        head[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(start >> (8 * k));
        head[static_cast<std::size_t>(6 + k)] = static_cast<std::uint8_t>(count >> (8 * k));
    }
    return head;
}

// The length is stated apart from the data and need not equal its size. ElectricalUnits(1)
// declares 24 bytes but carries the 12 of the head, and one refused packet declares 16 while
// holding 4.
struct PacketRow {
    std::uint16_t tag;
    std::uint32_t length;
    Bytes data;
};

// The device's reference core code as the family file holds it.
TPOFCoreCode* Reference(const std::vector<PacketRow>& units, std::uint32_t dataSize, std::uint16_t kind) {
    // The caller gets a raw pointer and must hand it to an owner. The tests do so by resetting
    // records["A41"] with it, directly or through MakeGroup.
    auto* code = new TPOFCoreCode;
    code->Units.reset(new TPOFCollection(10, 10));
    // The collection keeps the packets in the order of the list, which is the order in which the
    // group meets them.
    for (const PacketRow& u : units) code->Units->Insert(new TPOFUnit(u.tag, u.length, u.data));
    code->DataSize = dataSize;
    code->DataKind = kind;
    return code;
}

// 2 columns from 1, 3 rows from 2, mask 0F0F: six units, at buffer 0, w, 2w ...
std::vector<PacketRow> ElectricalUnits(std::uint8_t flags) {
    // Bit 0 of the flags selects two bytes for a unit instead of one. Two columns of three rows
    // then need 6 * 2 = 12 bytes of fuse data, or 6 with the bit clear, and the tests pass that
    // number as dataSize.
    const std::uint32_t width = (flags & 1) != 0 ? 2 : 1;
    return {{2, 5, {'D', 'E', 'V', '1', 0}},
            {7, 12 + 6 * width, ElectricalHead(1, 2, 2, 3, 0x0F0F, flags)},
            {8, 2, {0, 0}}};
}

// Gives a test a complete simulated device. SetUp prepares the records, but the group itself is
// built by MakeGroup, so a test can still change the edition, the family code or the reference
// beforehand.
class LogicGroupTest : public GroupFixture {
protected:
    void SetUp() override {
        // The base comes first because the P31 and BVarName records, fetched below without being
        // created, have to exist by then.
        GroupFixture::SetUp();
        RegisterPofStreamClasses();
        UseKernel(2, VarCount, RoutineCount);

        auto* dev = new TPofDev;
        dev->familyCodeKey = 0x21;
        dev->pinCodeKey = 0x31;
        dev->pofCoreKey = PofCoreKey;
        // This is also what an untouched buffer byte holds after construction. The logical read
        // expects FF in the byte it does not reach, and the checksum test counts nine such bytes.
        dev->blankValue = 0xFF;
        records["D11"].reset(dev);
        auto* pins = static_cast<TPinCode*>(records["P31"].get());
        pins->packagePinCount = 44;
        pins->firstByte = 8;
        auto* bvar = static_cast<TBVarName*>(records["BVarName"].get());
        // A variable's position here is its Var number. The names also head the logged lines, and
        // UnitLines picks those out by "Col", "Row" and "DataOut".
        bvar->names = {"Address", "Col", "DataIn", "DataOut", "Mask", "Mode", "Row", "FuseType"};

        auto* names = new TDNCol(60, 10);
        // The _BUF_ names lead to variable numbers and the _FUN_ names to routine numbers. The
        // group finds its cells and routines through these names, not through the enumerators.
        const std::pair<const char*, std::uint16_t> defined[] = {
            {"_BUF_Address", VAddress},   {"_BUF_Col", VCol},           {"_BUF_DataIn", VDataIn},
            {"_BUF_DataOut", VDataOut},   {"_BUF_Mask", VMask},         {"_BUF_Mode", VMode},
            {"_BUF_Row", VRow},           {"_BUF_FuseType", VFuseType}, {"_FUN_POWERON", RPowerOn},
            {"_FUN_POWEROFF", RPowerOff}, {"_FUN_DEVINIT", RDevInit},   {"_FUN_DEVRESET", RDevReset},
            {"_FUN_GETID", RGetId},       {"_FUN_READ", RRead},         {"_FUN_BLKCHK", RBlkChk},
            {"_FUN_PROG", RProg},         {"_FUN_VERIFY", RVerify},     {"_FUN_ERASE", RErase},
            {"_FUN_PROTECT", RProtect},
        };
        // Named by the device, without a body in this kernel.
        const char* unused[] = {"_FUN_READCFG",      "_FUN_UNPROTECT",   "_FUN_ENGINEER",    "_FUN_PRECONFIG",
                                "_FUN_POSTCONFIG",   "_FUN_PREEDITBUF",  "_FUN_POSTEDITBUF", "_FUN_DNLDGETID",
                                "_FUN_DNLDREAD",     "_FUN_DNLDREADCFG", "_FUN_DNLDBLKCHK",  "_FUN_DNLDPROG",
                                "_FUN_DNLDVERIFY",   "_FUN_DNLDERASE",   "_FUN_DNLDPROTECT", "_FUN_DNLDUNPROTECT",
                                "_FUN_DNLDENGINEER", "_FUN_XC5204Data"};
        // These names must exist although nothing runs them, since a name that is not found raises
        // a message box and the construction test accepts exactly three boxes. They share slot 15.
        for (const char* name : unused) names->Insert(new TDN(name, RoutineCount - 1));
        for (const auto& [name, number] : defined) names->Insert(new TDN(name, number));
        records["DefineName"].reset(names);

        // The family code for which the USB edition binds the names. The edition test replaces it
        // before it builds a group.
        selection.FamilyCode = 5002;
        SelectAllModules();
    }

    void TearDown() override {
        // The group goes before the fixture's own teardown, while the tables, buffer and selection
        // it refers to are still there.
        group.reset();
        // The transfer objects are locals of the test bodies and already destroyed here, so the
        // registered pointer must not survive into the next test.
        shell::SetPofFileTransfer(nullptr);
        ResetOperationOptionTables();
        GroupFixture::TearDown();
    }

    // Writes the family file with this reference and builds the group; the
    // unit routines log what they are handed and pass every module.
    void MakeGroup(TPOFCoreCode* reference) {
        // The record owns the reference from here on. A second call in the same test replaces the
        // first reference.
        records["A41"].reset(reference);
        const auto path = WriteFamilyFile("GC_____");
        RecordPtr<TResourceFile> file(new TResourceFile(std::make_unique<fpstream>(path, std::ios::in)));
        group.reset(new TPofGroup(selection, std::move(file)));
        // A failed assertion returns from this helper, not from the test that called it, so the
        // routines would stay unset while the test went on.
        ASSERT_TRUE(group->Loaded());
        BindRoutines();
        // The default read routine answers with the row. A test of logical data replaces it after
        // this call, because each MakeGroup sets it again.
        SetRoutine(RRead, ReadRoutine(VRow));
        SetRoutine(RBlkChk, UnitRoutine(0xFF));
        SetRoutine(RProg, UnitRoutine(0xFF));
        SetRoutine(RVerify, UnitRoutine(0xFF));
        // The ID, erase and protect routines pass every module without logging, so UnitLines
        // contains nothing from them.
        SetRoutine(RGetId, Code({22, VDataIn, 0, 1, 0xFF, 61}));
        SetRoutine(RErase, Code({22, VDataIn, 0, 1, 0xFF, 61}));
        SetRoutine(RProtect, Code({22, VDataIn, 0, 1, 0xFF, 61}));
        // Drops what construction logged and sent, so that an empty transcript later means the
        // operation itself sent nothing. The message boxes stay, as two tests check those the
        // constructor raised.
        shell.lines.clear();
        link.ClearTranscript();
    }

    // Answers the low byte of the cell (the row, or the address of logical
    // data) with a high byte the mask has to cut.
    static RoutineBody ReadRoutine(Var cell) { return Code({35, VDataIn, 0, cell, 0, 1, 22, VDataIn, 1, 1, 0xF3, 61}); }

    // Logs column, row and the data handed over, then leaves the status.
    static RoutineBody UnitRoutine(std::uint8_t status) {
        // The status has one bit for each module, set for a pass. FF passes all eight, DF clears
        // bit 5 and fails module 5, and FB clears bit 2 and fails module 2.
        return Code({160, VCol, 1, 0, 160, VRow, 1, 0, 160, VDataOut, 2, 0, 22, VDataIn, 0, 1, status, 61});
    }

    using GroupFixture::SetRoutine;
    // Shortens the call for interpreted routines. Without the using-declaration above, this
    // overload would hide the base version that it calls.
    void SetRoutine(int n, RoutineBody body) { SetRoutine(n, RoutineInterpreted, std::move(body)); }

    Bytes BufferBytes(std::size_t n) const {
        Bytes data(n);
        OperationState.MainBuffer->Read(data.data(), 0, n);
        return data;
    }

    // The lines a unit routine logged: "Col : 01 " ...
    Lines UnitLines() const {
        Lines units;
        // Other information lines, such as module numbers or the place of a break, come at the
        // same level and have to be left out before the lines are folded by threes.
        for (const std::string& line : shell.LinesAt(MsgInfo))
            if (line.rfind("Col", 0) == 0 || line.rfind("Row", 0) == 0 || line.rfind("DataOut", 0) == 0)
                units.push_back(line);
        return units;
    }
    static std::string Unit(int col, int row, std::uint16_t out) {
        char text[80];
        // The high byte is printed first, so the word 0x0201 reads "02 01" although its low byte
        // 01 comes first in the buffer.
        std::snprintf(text, sizeof text, "Col : %02x |Row : %02x |DataOut : %02x %02x ", col, row, out >> 8,
                      out & 0xFF);
        return text;
    }
    // The unit lines folded three by three as Unit() writes them.
    Lines Units() const {
        const Lines lines = UnitLines();
        Lines units;
        // One run of a unit routine logs three lines. An incomplete group at the end is dropped,
        // so no lines give no units.
        for (std::size_t i = 0; i + 2 < lines.size(); i += 3)
            units.push_back(lines[i] + "|" + lines[i + 1] + "|" + lines[i + 2]);
        return units;
    }

    std::unique_ptr<TPofGroup, GroupDeleter> group;
};

// --- construction ---------------------------------------------------------------------------------------

TEST_F(LogicGroupTest, ConstructionSizesTheBufferFromTheReferenceAndBindsTheNames) {
    // Six units of two bytes make the 12 that returns below as buffer size, transfer size and
    // vector count.
    MakeGroup(Reference(ElectricalUnits(1), 12, PofKindElectrical));
    EXPECT_EQ(group->PofDataSize, 12);
    ASSERT_NE(group->ReferenceCode, nullptr);
    EXPECT_EQ(group->ReferenceCode->Units->GetCount(), 3);
    EXPECT_EQ(group->PinCount, 44);
    EXPECT_EQ(OperationState.MainBuffer->Size(), 12u);
    EXPECT_EQ(RuntimeData.BytesPerAddress, 1);
    EXPECT_EQ(group->Records->RecordSize(), 8);
    EXPECT_EQ(group->Records->Capacity(), 500u);
    EXPECT_EQ(group->RecordStore->Size(), 8u * 500u);
    EXPECT_EQ(group->Transfer->TransferSize(), 12u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(group->Transfer->Bytes.data())), "*.POF");
    // The end is inclusive: 12 bytes run from 0 to 11.
    EXPECT_EQ(group->BufferRange.end, 11);
    // The buffer holds the address of a member of the group, so this selection is valid no longer
    // than the group.
    EXPECT_EQ(OperationState.MainBuffer->Selection(), &group->BufferRange);
    EXPECT_EQ(shell.vectorCount, 12);
    EXPECT_EQ(group->OptionSet, &LogicOperationOptions);
    EXPECT_EQ(*group->InsertionSeconds, 5);
    // The cells point straight at the kernel's variables, so a value the group writes through a
    // cell is what the routine sees.
    EXPECT_EQ(group->Cells.Row, &RuntimeTables->Variables[VRow]);
    EXPECT_EQ(ModeVariable, &RuntimeTables->Variables[VMode]);
    EXPECT_EQ(FunctionIndexTable[FunProg], RProg);
    // A routine named without a body gets slot 15, while one this group does not look up keeps -1.
    EXPECT_EQ(FunctionIndexTable[FunReadCfg], RoutineCount - 1);
    EXPECT_EQ(FunctionIndexTable[FunDnldProgVer], -1);  // not a routine of this group
    // The verify supplies are optional; their absence is still reported.
    Lines boxes;
    for (const auto& box : shell.boxes) boxes.push_back(box.text);
    EXPECT_EQ(boxes, (Lines{"The internal defined name '_VAR_VCC' doesn't exist !",
                            "The internal defined name '_VAR_VerVCC0' doesn't exist !",
                            "The internal defined name '_VAR_VerVCC1' doesn't exist !"}));
}

TEST_F(LogicGroupTest, FactoryBuildsThePofGroupForItsFamily) {
    records["A41"].reset(Reference(ElectricalUnits(1), 12, PofKindElectrical));
    WriteFamilyFile("GC_____");
    // The factory finds the group class through this registration, so it has to precede
    // CreateDeviceGroup. MakeGroup needs none because it constructs TPofGroup directly.
    RegisterLogicGroupClasses();
    CreateDeviceGroup(selection, current);
    ASSERT_TRUE(current);
    const auto* pof = dynamic_cast<const TPofGroup*>(current.get());
    ASSERT_NE(pof, nullptr);
    EXPECT_EQ(pof->PofDataSize, 12);
}

TEST_F(LogicGroupTest, ReferenceAskingForAnImpossibleBufferIsRefused) {
    // 0x80000000 is one more than a signed 32-bit size can hold. The group still counts as loaded
    // but keeps no reference, and the size stays 0.
    MakeGroup(Reference(ElectricalUnits(1), 0x80000000u, PofKindElectrical));
    EXPECT_EQ(group->ReferenceCode, nullptr);
    EXPECT_EQ(group->PofDataSize, 0);
    ASSERT_FALSE(shell.boxes.empty());
    EXPECT_EQ(shell.boxes.front().text, "The family record 'A41' is missing or damaged !");
    SetProgramOption(logicoption::ProgramProgram);
    EXPECT_EQ(group->Program(), 0);
    EXPECT_TRUE(HasLine(MsgError, "The family record 'A41' is missing or damaged !"));
    // The refusal comes before the first exchange with the programmer.
    EXPECT_TRUE(link.Transcript().empty());
}

// --- the walk --------------------------------------------------------------------------------------------

TEST_F(LogicGroupTest, ReadWalksColumnsAndRowsAndStoresMaskedUnitsByWidth) {
    struct Row {
        std::uint8_t flags;
        Bytes expected;
    };
    // The read routine answers F3:row; the mask 0F0F keeps 03:row & 0F.
    const Row rows[] = {
        {0x01, {0x02, 0x03, 0x03, 0x03, 0x04, 0x03, 0x02, 0x03, 0x03, 0x03, 0x04, 0x03}},
        {0x00, {0x02, 0x03, 0x04, 0x02, 0x03, 0x04}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.flags));
        // The old group must go first. The reset in MakeGroup constructs the new group before it
        // deletes the old one, so two groups would share the global buffer and tables for a while.
        group.reset();
        const auto size = static_cast<std::uint32_t>(row.expected.size());
        MakeGroup(Reference(ElectricalUnits(row.flags), size, PofKindElectrical));

        EXPECT_EQ(group->Read(), 1);
        // Row 2 answers F302, which the mask 0F0F cuts to 0302. Two-byte units store 02 03 and
        // one-byte units just 02. The rows run inside the column, so 2, 3, 4 appears once for each
        // of the two columns.
        EXPECT_EQ(BufferBytes(row.expected.size()), row.expected);
        EXPECT_TRUE(HasLine(MsgResult, "Reading ....."));
        EXPECT_TRUE(HasLine(MsgResult, "Read completed !"));
        EXPECT_TRUE(shell.LinesAt(MsgError).empty());
    }
}

TEST_F(LogicGroupTest, ProgramHandsEachUnitItsMaskedDataAtItsColumnAndRow) {
    MakeGroup(Reference(ElectricalUnits(1), 12, PofKindElectrical));
    // Two bytes form one word, low byte first: 11 22 is 2211, and the mask 0F0F leaves 0201 for
    // the first unit. The last pair, BB CC, becomes 0C0B.
    LoadBuffer({0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC});
    SetProgramOption(logicoption::ProgramProgram);

    EXPECT_EQ(group->Program(), 1);
    EXPECT_EQ(Units(), (Lines{Unit(1, 2, 0x0201), Unit(1, 3, 0x0403), Unit(1, 4, 0x0605), Unit(2, 2, 0x0807),
                              Unit(2, 3, 0x0A09), Unit(2, 4, 0x0C0B)}));
    EXPECT_TRUE(HasLine(MsgResult, "Programming ....."));
    EXPECT_TRUE(HasLine(MsgResult, "Program completed !"));
    EXPECT_EQ(shell.LastProgress().title, "Programming .....");
}

TEST_F(LogicGroupTest, LogicalDataRunsFromTheStartAddressBoundedByThePacket) {
    struct Row {
        std::uint32_t count;
        std::uint32_t length;
        Bytes expected;
    };
    const Row rows[] = {
        {5, 12 + 3, {0x10, 0x11, 0x12}},  // the head claims more than the packet holds
        {2, 12 + 3, {0x10, 0x11, 0xFF}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.count);
        group.reset();
        // The packet length of 15 leaves 3 bytes after the head. A count of 5 is therefore cut to
        // 3, while a count of 2 ends the run early and the third byte stays blank.
        MakeGroup(Reference({{17, row.length, LogicalHead(0x110, row.count)}, {8, 2, {0, 0}}}, 3, PofKindLogical));
        // Replaces the routine that answers the row. Addresses 110h to 112h now answer 10, 11 and
        // 12 in their low bytes.
        SetRoutine(RRead, ReadRoutine(VAddress));
        EXPECT_EQ(group->Read(), 1);
        EXPECT_EQ(BufferBytes(3), row.expected);
    }
}

TEST_F(LogicGroupTest, PacketsTheGroupCannotWalkEndTheOperationAsAnError) {
    struct Row {
        const char* name;
        std::vector<PacketRow> units;
    };
    const Row rows[] = {
        {"tag-12 heads only", {{12, 14, Bytes(14, 0)}, {12, 14, Bytes(14, 0)}, {8, 2, {0, 0}}}},
        {"logical data of tag 6", {{6, 11, Bytes(8, 0)}}},
        {"electrical head cut short", {{7, 16, Bytes(4, 0)}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        group.reset();
        MakeGroup(Reference(row.units, 4, PofKindElectrical));
        // Gives this case all modules again, whatever the failed read before it left in their
        // states.
        SelectAllModules();

        EXPECT_EQ(group->Read(), 0);
        // Compares the whole list, so the warning has to appear exactly once.
        EXPECT_EQ(shell.LinesAt(MsgWarning), (Lines{"Unexpected code reached !"}));
        EXPECT_TRUE(HasLine(MsgError, "Read error found !"));
        EXPECT_FALSE(HasLine(MsgResult, "Read completed !"));
    }
}

TEST_F(LogicGroupTest, ReferenceWithMoreUnitsThanItsDataStopsAtTheBufferEnd) {
    // Six units of two bytes, but only four bytes of fuse data.
    MakeGroup(Reference(ElectricalUnits(1), 4, PofKindElectrical));
    LoadBuffer({1, 2, 3, 4});
    SetProgramOption(logicoption::ProgramProgram);

    EXPECT_EQ(group->Program(), 0);
    // Units at bytes 0 and 2 fit into the four bytes. The third would start at byte 4, the place
    // named in the error, and its routine is not run.
    EXPECT_EQ(Units().size(), 2u);
    EXPECT_TRUE(HasLine(MsgError, "Programming ..... error : POF data beyond the buffer at 4h !"));
    EXPECT_TRUE(HasLine(MsgError, "Program error found !"));
}

// --- failing modules, break ---------------------------------------------------------------------------------

TEST_F(LogicGroupTest, ModuleFailingAUnitIsReportedOnceAtItsPlaceAndTheOthersGoOn) {
    MakeGroup(Reference(ElectricalUnits(1), 12, PofKindElectrical));
    // Module 5 fails every unit of row 3: first the one at buffer byte 2.
    SetRoutine(RProg, Code({160, VCol, 1,  0,    160, VRow, 1, 0, 160, VDataOut, 2,       0, 22, VDataIn, 0,
                            1,   0xFF, 82, VRow, 0,   0,    3, 0, 6,   22,       VDataIn, 0, 1,  0xDF,    61}));
    SetProgramOption(logicoption::ProgramProgram);

    EXPECT_EQ(group->Program(), 0);
    // Row 3 occurs in both columns, so module 5 fails twice but is reported once: after the first
    // failure it no longer takes part.
    EXPECT_EQ(shell.LinesAt(MsgError),
              (Lines{"Programming error on Module 5", "Program error found !"}));
    // The walk still covers all six units for the seven modules that are left.
    EXPECT_EQ(Units().size(), 6u);
    for (int m = 0; m < ModuleCount; ++m)
        EXPECT_EQ(SystemSettings.ModuleStatus[m], m == 5 ? ModuleFailed : ModuleActive) << m;
    // Module 0 is the master socket here and has its own passed state, while module 5 is one of
    // the others.
    EXPECT_EQ(SystemSettings.SocketState[5], SocketOtherFailed);
    EXPECT_EQ(SystemSettings.SocketState[0], SocketMasterPassed);
}

TEST_F(LogicGroupTest, DeviceIdMismatchDropsTheModuleBeforeTheWalk) {
    MakeGroup(Reference(ElectricalUnits(1), 12, PofKindElectrical));
    SetRoutine(RGetId, Code({22, VDataIn, 0, 1, 0xFB, 61}));  // module 2 answers another code
    // Selects the ID comparison for this operation. The mismatch then takes module 2 out before a
    // unit is programmed.
    Options().CheckValues[OptionWordGeneral] = logicoption::GeneralDeviceIdCheck;
    SetProgramOption(logicoption::ProgramProgram);

    EXPECT_EQ(group->Program(), 0);
    EXPECT_TRUE(HasLine(MsgResult, "Device ID Code unmatched !"));
    EXPECT_TRUE(HasLine(MsgInfo, "Module 2"));
    // The other modules receive the full walk, yet the operation returns 0 because one module
    // failed.
    EXPECT_EQ(Units().size(), 6u);
    EXPECT_EQ(SystemSettings.ModuleStatus[2], ModuleFailed);
    EXPECT_EQ(SystemSettings.ModuleStatus[1], ModuleActive);
    EXPECT_TRUE(HasLine(MsgError, "Program error found !"));
}

TEST_F(LogicGroupTest, OperatorBreakStopsAfterTheColumnAndLogsThePlace) {
    MakeGroup(Reference(ElectricalUnits(1), 12, PofKindElectrical));
    SetProgramOption(logicoption::ProgramProgram);
    // The fake shell counts message pumps. Starting from zero makes the first pump of the
    // operation the one that brings the break.
    shell.totalPumps = 0;
    shell.breakOnPump = 1;
    const std::uint32_t counted = SystemSettings.ProductionStatistics.CurrentCount;

    EXPECT_EQ(group->Program(), 0);
    // The break takes effect after a whole column: three units of two bytes, which puts the next
    // buffer address at 6.
    EXPECT_EQ(Units().size(), 3u);
    EXPECT_TRUE(HasLine(MsgInfo, "User Break On Buffer Address 6h"));
    EXPECT_TRUE(HasLine(MsgWarning, "Program Aborted !"));
    // An aborted operation must leave the production count alone.
    EXPECT_EQ(SystemSettings.ProductionStatistics.CurrentCount, counted);
}

TEST_F(LogicGroupTest, SilentProgrammerEndsTheOperationWithoutAPass) {
    MakeGroup(Reference(ElectricalUnits(1), 12, PofKindElectrical));
    SetProgramOption(logicoption::ProgramProgram | logicoption::ProgramVerify);
    // The link is cut at three different depths of the operation, and each has to end with the
    // same messages and without a pass.
    for (int exchange : {5, 60, 120}) {
        SCOPED_TRACE(exchange);
        // The previous round ended in an error, so the modules, the log and the simulated unit are
        // all set back before the next cut.
        SelectAllModules();
        shell.lines.clear();
        core.ResetUnit();
        sim::FaultPlan plan;
        plan.UnplugAtExchange = exchange;
        core.Inject(plan);

        EXPECT_EQ(group->Program(), 0);
        EXPECT_TRUE(HasLine(MsgError, "System timer time out !"));
        EXPECT_TRUE(HasLine(MsgError, "Program error found !"));
        EXPECT_FALSE(HasLine(MsgResult, "Program completed !"));
    }
}

// --- operation sequences ------------------------------------------------------------------------------------

TEST_F(LogicGroupTest, ProgramOptionsChooseTheSteps) {
    struct Row {
        std::uint32_t program;
        std::uint32_t erase;
        Lines steps;
    };
    // The second and third rows differ just in the erase word, whose bit 0 adds a blank check
    // after erasing. In the last row both erasures follow programming, and the blank check comes
    // once, after the second.
    const Row rows[] = {
        {0x4, 0, {"Programming ....."}},
        {0x1 | 0x4, 0, {"Erasing .....", "Programming ....."}},
        {0x1 | 0x4, 0x1, {"Erasing .....", "Blank Checking .....", "Programming ....."}},
        {0x2 | 0x4 | 0x8, 0, {"Blank Checking .....", "Programming .....", "Verifing ....."}},
        {0x4 | 0x20 | 0x80, 0x1, {"Programming .....", "Erasing .....", "Erasing .....", "Blank Checking ....."}},
    };
    // One group serves all rows, so each pass of the loop has to restore the modules, the log and
    // both option words itself.
    MakeGroup(Reference(ElectricalUnits(1), 12, PofKindElectrical));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.program);
        SelectAllModules();
        shell.lines.clear();
        SetProgramOption(row.program);
        Options().CheckValues[OptionWordErase] = row.erase;
        EXPECT_EQ(group->Program(), 1);
        Lines steps = shell.LinesAt(MsgResult);
        // The closing line has the same level as the step titles. Without it the list holds the
        // steps alone, in the order they ran.
        steps.erase(std::remove(steps.begin(), steps.end(), "Program completed !"), steps.end());
        EXPECT_EQ(steps, row.steps);
    }
}

TEST_F(LogicGroupTest, VerifyRunsOnePassPerBoundLevelAndRestoresTheSupply) {
    MakeGroup(Reference(ElectricalUnits(1), 12, PofKindElectrical));
    // The levels are in hundredths of a volt: 450 is logged as 4.50V.
    std::int32_t low = 450;
    std::int32_t high = 550;

    // With no level bound there is one pass and the title names no voltage.
    EXPECT_EQ(group->Verify(), 1);
    EXPECT_TRUE(HasLine(MsgResult, "Verifing ....."));
    EXPECT_EQ(Units().size(), 6u);

    shell.lines.clear();
    SelectAllModules();
    group->Cells.VerVcc0 = &low;
    group->Cells.VerVcc1 = &high;
    EXPECT_EQ(group->Verify(), 1);
    EXPECT_EQ(shell.LinesAt(MsgResult), (Lines{"Verifying at 4.50V", "Verifying at 5.50V", "Verify completed !"}));
    // Two levels give two full walks of six units. The log was cleared before, so the six units of
    // the first verify are not counted.
    EXPECT_EQ(Units().size(), 12u);
    EXPECT_EQ(group->VerifyLevels, (std::array<std::int32_t, 4>{450, 550, 0, 0}));
    // After the pass at 5.50V the supply has to be back at its 5.00V.
    EXPECT_EQ(vcc, 500);
}

TEST_F(LogicGroupTest, MissingRoutinesAreReportedAndFailTheOperation) {
    struct Row {
        Routine routine;
        // A pointer to member lets one loop run the different operations on the group made for the
        // row.
        int (TPofGroup::*operation)();
        const char* line;
        bool programmerTouched;
        const char* closing;
    };
    // Read and Program refuse before anything is sent and so log no closing line. The other four
    // have already started with the programmer when they miss the routine, and they end with their
    // own error line.
    const Row rows[] = {
        {RRead, &TPofGroup::Read, "Funtion Read not initialed yet !", false, nullptr},
        {RProg, &TPofGroup::Program, "Funtion Program not initialed yet !", false, nullptr},
        {RVerify, &TPofGroup::Verify, "Funtion DnLdVerify not initialed yet !", true, "Verify error found !"},
        {RErase, &TPofGroup::Erase, "Funtion Erase not initialed yet", true, "Erase error found !"},
        {RProtect, &TPofGroup::ProgramProtection, "Funtion MemProt not initialed yet !", true, "Secu error found !"},
        {RBlkChk, &TPofGroup::BlankCheck, "Funtion BlankCheck not initialed yet !", true, "Blank Check error found !"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        group.reset();
        MakeGroup(Reference(ElectricalUnits(1), 12, PofKindElectrical));
        SetProgramOption(logicoption::ProgramProgram);
        // This has to follow MakeGroup, which sets all six of these routines.
        RemoveRoutine(row.routine);

        EXPECT_EQ(((*group).*row.operation)(), 0);
        EXPECT_TRUE(HasLine(MsgResult, row.line));
        EXPECT_EQ(!link.Transcript().empty(), row.programmerTouched);
        if (row.closing != nullptr) {
            EXPECT_TRUE(HasLine(MsgError, row.closing));
        }
    }
}

// --- options and projects -----------------------------------------------------------------------------------

TEST_F(LogicGroupTest, ProjectSettingsTakeTheLogicRadiosForMassProduction) {
    MakeGroup(Reference(ElectricalUnits(1), 12, PofKindElectrical));
    TOptionBlock options = Options();
    options.RadioChoices[2] = 0;  // "Vector 'X's State"
    options.RadioChoices[3] = 1;  // "Mass Production": Concurrent Mode
    options.RadioChoices[4] = 1;  // "Insertion Timer": Enable
    TOptionBlock configuration;
    // Both flags start at 0, so the values checked below can only come from the radio choices.
    SystemSettings.ConcurrentMode = 0;
    SystemSettings.InsertionTimerEnabled = 0;

    ASSERT_EQ(group->RestoreSettings(options, configuration, *group->Transfer), 1);
    EXPECT_EQ(SystemSettings.ConcurrentMode, 1);
    EXPECT_EQ(SystemSettings.InsertionTimerEnabled, 1);
}

TEST_F(LogicGroupTest, OptionsDialogShowsOnceAndTakesTheMassProductionRadios) {
    MakeGroup(Reference(ElectricalUnits(1), 12, PofKindElectrical));
    // Stands in for the operator: it sets two radios in the block it is handed and records the
    // caption and the option set.
    class Dialog : public shell::GroupDialogs {
    public:
        void RunOptionsDialog(const TOptionDescriptors& descriptors, TOptionBlock& block,
                              const char* caption) override {
            shown.push_back(caption);
            set = &descriptors;
            block.RadioChoices[3] = 1;
            block.RadioChoices[4] = 1;
        }
        void RunConfigurationSheet(const TOptionPageTable&, const TOptionDescriptors&, TOptionBlock&) override {}
        int RunParameterSheet(int, const TVarName*) override { return 0; }
        Lines shown;
        const TOptionDescriptors* set = nullptr;
    } dialog;
    shell::SetGroupDialogs(&dialog);
    SystemSettings.ConcurrentMode = 0;
    SystemSettings.InsertionTimerEnabled = 0;

    group->OperationOptions();
    // Comparing the whole list also proves that the dialog opened just once.
    EXPECT_EQ(dialog.shown, (Lines{"Device Operation Option"}));
    EXPECT_EQ(dialog.set, &LogicOperationOptions);
    EXPECT_EQ(SystemSettings.ConcurrentMode, 1);
    EXPECT_EQ(SystemSettings.InsertionTimerEnabled, 1);
}

TEST_F(LogicGroupTest, NamesAreBoundOnlyForTheEditionsOwnFamilyCode) {
    struct Row {
        Edition edition;
        std::uint16_t family;
        bool bound;
    };
    const Row rows[] = {
        {Edition::Usb, 5002, true},
        {Edition::ParallelPort, 5001, true},
        {Edition::ParallelPort, 5002, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.family);
        group.reset();
        // The edition and family code are set before MakeGroup because the constructor decides
        // from them whether to bind the names.
        CurrentEdition = row.edition;
        selection.FamilyCode = row.family;
        MakeGroup(Reference(ElectricalUnits(1), 12, PofKindElectrical));
        EXPECT_EQ(group->Cells.DataIn == &RuntimeTables->Variables[VDataIn], row.bound);
        if (!row.bound) {
            // Nothing to hand the routines their data through: refused before
            // the programmer is asked for anything.
            EXPECT_EQ(group->Verify(), 0);
            EXPECT_TRUE(HasLine(MsgError, "The internal defined name '_BUF_DataIn' doesn't exist !"));
            EXPECT_TRUE(link.Transcript().empty());
        }
    }
}

// --- files ----------------------------------------------------------------------------------------------------

// The buffer-file side as a script: what it was handed, and a file that
// "loads" a fixed pattern.
class ScriptedPofFiles : public shell::PofFileTransfer {
public:
    bool LoadWithDialog(TBuffer& buffer, TransferRecordBytes&, const shell::PofDevice& device,
                        std::string& fileName) override {
        return Load(buffer, device, fileName);
    }
    bool LoadRecent(TBuffer& buffer, TransferRecordBytes&, const shell::PofDevice& device, int index, bool,
                    std::string& fileName) override {
        recentIndex = index;
        return Load(buffer, device, fileName);
    }
    bool SaveWithDialog(TBuffer&, TransferRecordBytes&, const shell::PofDevice& device,
                        std::string& fileName) override {
        seen = device;
        // The name is filled in even when the save is set to fail. The group must then ignore it,
        // which the failing save at the end of the load test checks.
        fileName = "saved.pof";
        return succeed;
    }
    bool ReadPof(std::istream&, TBuffer& buffer, const shell::PofDevice& device) override {
        std::string name;
        return Load(buffer, device, name);
    }
    bool WritePof(std::ostream& stream, TBuffer&, const shell::PofDevice& device) override {
        seen = device;
        stream << "POF";
        return succeed;
    }

    // A failing load notes the device but leaves the buffer and the file name as they were.
    bool Load(TBuffer& buffer, const shell::PofDevice& device, std::string& fileName) {
        seen = device;
        if (!succeed) return false;
        const std::uint8_t data[3] = {1, 2, 3};
        buffer.Write(data, 0, 3);
        fileName = "fuses.pof";
        return true;
    }

    bool succeed = true;
    // Stays -1 until LoadRecent is called, so an index of 2 proves the recent-file path was taken.
    int recentIndex = -1;
    shell::PofDevice seen;
};

TEST_F(LogicGroupTest, FileLoadsGoThroughTheTransferWithTheDevicesRecordsAndReference) {
    MakeGroup(Reference(ElectricalUnits(1), 12, PofKindElectrical));
    EXPECT_EQ(group->LoadFile(0, 0), 0) << "no transfer registered";

    ScriptedPofFiles files;
    shell::SetPofFileTransfer(&files);
    // The first argument chooses the recent files instead of the dialog, and the second is the
    // index passed on.
    EXPECT_EQ(group->LoadFile(1, 2), 1);
    EXPECT_EQ(files.recentIndex, 2);
    EXPECT_EQ(files.seen.Records, group->Records.get());
    EXPECT_EQ(files.seen.Reference, group->ReferenceCode);
    EXPECT_EQ(files.seen.Options, OperationState.DeviceOptions);
    EXPECT_EQ(shell.fileName, "fuses.pof");
    // The file writes three of the twelve bytes and the other nine stay FF: 6 + 9 * 255 = 2301.
    EXPECT_EQ(shell.checksum, 1u + 2u + 3u + 9u * 0xFFu);
    EXPECT_EQ(shell.savedChecksum, shell.checksum);

    std::stringstream project;
    group->SaveBufferToStream(project);
    EXPECT_EQ(project.str(), "POF");

    files.succeed = false;
    // The successful load left "fuses.pof" here, so the name is emptied to show that neither the
    // failed load nor the failed save sets one.
    shell.fileName.clear();
    EXPECT_EQ(group->LoadFile(0, 0), 0);
    group->SaveFile();
    EXPECT_TRUE(shell.fileName.empty());
}

TEST_F(LogicGroupTest, ASavedPofFileOnlyShowsItsName) {
    MakeGroup(Reference(ElectricalUnits(1), 12, PofKindElectrical));
    ScriptedPofFiles files;
    shell::SetPofFileTransfer(&files);
    // A marker value that the save must leave in place, in contrast to a load, which does set the
    // saved checksum.
    shell.savedChecksum = 0x1234;
    group->SaveFile();
    EXPECT_EQ(shell.fileName, "saved.pof");
    EXPECT_EQ(files.seen.Records, group->Records.get());
    EXPECT_EQ(shell.savedChecksum, 0x1234u) << "a POF save takes no checksum as the file's";
}

}  // namespace
}  // namespace grouptest
