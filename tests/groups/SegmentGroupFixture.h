#pragma once
// The address-table and block-program groups on eight simulated modules: a
// family file with a memory device of its own segment index, the defined
// names these groups bind, per-segment routines that position the
// programmer at _BUF_Address, and a group subclass that opens the
// simulator's stream for each step as a family's DEVINIT would.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "groups/AddressTableGroup.h"
#include "groups/BlockGroups.h"
#include "platform/ByteOrder.h"
#include "runtime/FamilyFiles.h"
#include "tables/OperationOptions.h"
#include "tests/runtime/GroupFixture.h"

namespace segtest {

using grouptest::RawRecord;
using runtimetest::Code;
using Lines = std::vector<std::string>;

enum Var : std::uint16_t {
    VAddress,
    VDataIn,
    VDataOut,
    VMode,
    VChipSize,
    VIdCnt,
    VIdNum,
    VManCode,
    VDevCode,
    VExtCode,
    VManDev,
    VDevDev,
    VExtDev,
    VSystem,
    VBufAddress,
    VarCount = 16
};
enum Routine : std::uint16_t {
    RPowerOn,
    RPowerOff,
    RDevInit,
    RDevReset,
    RDnldRead,
    RDnldBlkChk,
    RDnldProg,
    RDnldVerify,
    RErase,
    RRead,
    RBlkChk,
    RProg,
    RVerify,
    RProgVerify,
    RDnldProgVer,
    RoutineCount = 16
};
enum Param : std::uint16_t { PVcc, PPage, PEndAddr, PEndErase, ParamCount };

// The group with the step set-up a family's DEVINIT does for the simulated
// programmer: one-byte cells, the start position and the stream of the step.
template <class Group>
class SimGroup : public Group {
public:
    using Group::Group;

    int DevInit(const char* message, int operationCode, std::int32_t startAddress) override {
        stepCodes.push_back(operationCode);
        if (!Group::DevInit(message, operationCode, startAddress)) return 0;
        std::uint8_t stream = 0x40;
        switch (operationCode) {
            case 0:
                stream = 0x42;
                break;
            case 1:
                stream = 0x41;
                break;
            case 2:
            case 3:
            case 7:
                stream = 0x43;
                break;
            case 4:
                stream = 0x44;
                break;
            default:
                break;
        }
        CDrvBase& link = *ProgrammerLink;
        if (!link.SendCommand1(0x71, 1) || !link.SendCommand(0x70)) return 0;
        for (int k = 0; k < 4; ++k)
            if (!link.SendData((startAddress >> (8 * k)) & 0xFF)) return 0;
        return link.SendCommand3(0x38, 0xAA, 0x55, stream);
    }

    // The operation code of every step, in order.
    std::vector<int> stepCodes;
};

// The simulated link with two additions the tests switch on: a status byte
// after each page written in the program stream (what a page-streaming
// programmer answers), and a programmer that names a failing group outside
// the transfer it was sent.
class StatusLink : public sim::SimLink {
public:
    using sim::SimLink::SimLink;

    int BlockWrite(const std::uint8_t* buffer, std::int16_t length) override {
        statusDue_ = answerPageStatus && length > 2;
        return sim::SimLink::BlockWrite(buffer, length);
    }
    int ReadByte(std::uint8_t* out) override {
        if (statusDue_) {
            statusDue_ = false;
            if (!sim::SimLink::SendData(0xFF)) return 0;
        }
        return sim::SimLink::ReadByte(out);
    }
    int BlockVerify(const std::uint8_t* buffer, std::uint16_t groupLength, std::uint16_t* count, std::int32_t* mismatch,
                    std::uint8_t* readback, int expected) override {
        const std::uint16_t sent = *count;
        const int ok = sim::SimLink::BlockVerify(buffer, groupLength, count, mismatch, readback, expected);
        if (ok && *mismatch != 0 && groupsLeftOverride) *count = static_cast<std::uint16_t>(sent + *groupsLeftOverride);
        return ok;
    }

    bool answerPageStatus = false;
    // Added to the transfer's group count as the groups left after the failing one.
    std::optional<int> groupsLeftOverride;

private:
    bool statusDue_ = false;
};

// The device the fixture writes into the family file.
struct DeviceSetup {
    std::uint16_t family = 1002;
    std::uint16_t segmentIndex = 151;
    std::uint32_t size = 0x2800;        // linear addresses over the segments
    std::uint32_t bufferSize = 0x4800;  // the buffer places of the segments
    std::int32_t page = 0;              // _VAR_Page; 0: not defined
    std::optional<std::int32_t> endAddress;
};

class SegmentGroupFixture : public grouptest::GroupFixture {
protected:
    void SetUp() override {
        GroupFixture::SetUp();
        // A part that holds the highest segment start of the tables used (0x10000).
        const sim::ChipModel part{"SIM29F040", 0x1F, 0xA4, 0x80000, 0x10000};
        for (int m = 0; m < sim::SimModuleCount; ++m) {
            core.RemoveChip(m);
            core.InsertChip(m, sim::Chip(part));
        }
        ProgrammerLink = &statusLink;
    }

    void TearDown() override {
        ResetOperationOptionTables();
        GroupFixture::TearDown();
    }

    // The family file of the device with every name these groups look up.
    void WriteDevice(const DeviceSetup& setup) {
        RecordPtr<TKernel> kernel =
            runtimetest::ReadKernel(runtimetest::HeaderBytes(ParamCount, VarCount, 0, 0, RoutineCount));
        ASSERT_TRUE(kernel);
        std::stringbuf bytes(std::ios::out | std::ios::binary);
        opstream os(&bytes);
        kernel->Write(os);
        records["Kernel"].reset(new RawRecord("TKernel", bytes.str()));
        kernel.reset();

        auto* dev = new TAddTabMemDev;
        dev->familyCodeKey = 0x21;
        dev->pinCodeKey = 0x31;
        dev->size = setup.size;
        dev->dataWidth = 8;
        dev->bufferSize = setup.bufferSize;
        dev->blankValue = 0xFF;
        dev->normalSectorLayout = 0x400;
        dev->segmentListIndex = setup.segmentIndex;
        records["D11"].reset(dev);

        auto* fam = new TFamCode;
        auto count = [&](Param index, std::int32_t value) {
            ParameterObject p;
            platform::PutLe16(p.streamBytes.data(), ParameterCount);
            platform::PutLe16(p.streamBytes.data() + 2, index);
            platform::PutLe32(p.streamBytes.data() + 8, static_cast<std::uint32_t>(value));
            fam->parameters.push_back(p);
        };
        count(PVcc, 500);
        if (setup.page > 0) count(PPage, setup.page);
        if (setup.endAddress) count(PEndAddr, *setup.endAddress);
        records["M21"].reset(fam);

        auto* names = new TDNCol(48, 10);
        const std::pair<const char*, std::uint16_t> defined[] = {
            {"_BUF_Address", VAddress},
            {"_BUF_DataIn", VDataIn},
            {"_BUF_DataOut", VDataOut},
            {"_BUF_Mode", VMode},
            {"_BUF_ChipSize", VChipSize},
            {"_BUF_IDCnt", VIdCnt},
            {"_BUF_IDNum", VIdNum},
            {"_BUF_ManCode", VManCode},
            {"_BUF_DevCode", VDevCode},
            {"_BUF_ExtCode", VExtCode},
            {"_BUF_ManDev", VManDev},
            {"_BUF_DevDev", VDevDev},
            {"_BUF_ExtDev", VExtDev},
            {"_BUF_System", VSystem},
            {"_BUF_BufAddress", VBufAddress},
            {"_VAR_VCC", PVcc},
            {"_VAR_Page", PPage},
            {"_VAR_EndAddr", PEndAddr},
            {"_VAR_EndErase", PEndErase},
            {"_FUN_POWERON", RPowerOn},
            {"_FUN_POWEROFF", RPowerOff},
            {"_FUN_DEVINIT", RDevInit},
            {"_FUN_DEVRESET", RDevReset},
            {"_FUN_DNLDREAD", RDnldRead},
            {"_FUN_DNLDBLKCHK", RDnldBlkChk},
            {"_FUN_DNLDPROG", RDnldProg},
            {"_FUN_DNLDVERIFY", RDnldVerify},
            {"_FUN_ERASE", RErase},
            {"_FUN_READ", RRead},
            {"_FUN_BLKCHK", RBlkChk},
            {"_FUN_PROG", RProg},
            {"_FUN_VERIFY", RVerify},
            {"_FUN_PROGVERIFY", RProgVerify},
            {"_FUN_DNLDPROGVER", RDnldProgVer},
        };
        for (const auto& [name, number] : defined) names->Insert(new TDN(name, number));
        records["DefineName"].reset(names);

        selection.FamilyCode = setup.family;
    }

    // The group over the written file, with routines that do what the
    // simulated programmer needs and one verify pass at the supply voltage.
    template <class Group>
    std::unique_ptr<SimGroup<Group>, GroupDeleter> Build() {
        // Under the family's own file name, where the factory looks for it.
        const auto path = WriteFamilyFile(LookupGroupName(selection.FamilyCode).second);
        RecordPtr<TResourceFile> file(new TResourceFile(std::make_unique<fpstream>(path, std::ios::in)));
        std::unique_ptr<SimGroup<Group>, GroupDeleter> group(new SimGroup<Group>(selection, std::move(file)));
        EXPECT_TRUE(group->Loaded());
        if (!group->Loaded()) return group;
        BindRoutines();
        for (int n : {RDnldRead, RDnldBlkChk, RDnldProg, RDnldVerify, RDnldProgVer}) SetRoutine(n, 7, Code({0}));
        // A segment's routine moves the programmer to the segment's first cell.
        for (int n : {RRead, RBlkChk, RProg, RVerify, RProgVerify}) {
            SetRoutine(n, RoutineInterpreted,
                       Code({124, 0x70, 46, VAddress, 0, 46, VAddress, 1, 46, VAddress, 2, 46, VAddress, 3, 61}));
        }
        Options().RadioChoices[0] = 2;
        grouptest::GroupFixture::SelectAllModules();
        shell.lines.clear();
        shell.boxes.clear();
        statusLink.ClearTranscript();
        return group;
    }

    void SetRoutine(int n, std::int32_t kind, RoutineBody body) {
        RuntimeTables->FunctionKinds[static_cast<std::size_t>(n)] = kind;
        RuntimeTables->FunctionBodies[static_cast<std::size_t>(n)] = std::make_unique<RoutineBody>(std::move(body));
    }

    TOptionBlock& Options() { return OperationState.DeviceOptions->OperationOptionBlock; }
    void SetProgramOption(std::uint32_t bits) { Options().CheckValues[OptionWordProgram] = bits; }

    // A pattern over the whole buffer that is never the erased value.
    void LoadPattern(std::size_t size) {
        pattern.resize(size);
        for (std::size_t i = 0; i < size; ++i) pattern[i] = static_cast<std::uint8_t>((i * 7 + (i >> 8) + 3) & 0x7F);
        OperationState.MainBuffer->Write(pattern.data(), 0, pattern.size());
    }
    std::vector<std::uint8_t> ChipBytes(int module, std::uint32_t address, std::size_t count) {
        std::vector<std::uint8_t> data(count);
        for (std::size_t i = 0; i < count; ++i)
            data[i] = core.ChipAt(module)->Read(address + static_cast<std::uint32_t>(i));
        return data;
    }
    std::vector<std::uint8_t> Expected(std::size_t bufferAddress, std::size_t count) const {
        return {pattern.begin() + static_cast<std::ptrdiff_t>(bufferAddress),
                pattern.begin() + static_cast<std::ptrdiff_t>(bufferAddress + count)};
    }
    std::vector<std::uint8_t> BufferBytes(std::size_t address, std::size_t count) const {
        std::vector<std::uint8_t> data(count);
        OperationState.MainBuffer->Read(data.data(), address, count);
        return data;
    }
    Lines ErrorLines() const { return shell.LinesAt(MsgError); }
    bool HasLine(MessageLevel level, const std::string& text) const { return shell.HasLine(level, text); }
    long CountCommand(const std::string& line) const {
        const auto& t = statusLink.Transcript();
        return std::count(t.begin(), t.end(), line);
    }

    std::vector<std::uint8_t> pattern;
    StatusLink statusLink{core};
};

}  // namespace segtest
