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

using namespace fakefamily;

enum Var : std::uint16_t { VBufAddress = FirstOwnCell, VarCount = 16 };
enum Routine : std::uint16_t {
    RDnldRead = FirstOwnRoutine,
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
// programmer; an erase step runs in the program stream.
template <class Group>
class SimGroup : public fakefamily::SimGroup<Group> {
public:
    template <class... Args>
    explicit SimGroup(Args&&... args) : fakefamily::SimGroup<Group>(std::forward<Args>(args)...) {
        this->streams[7] = sim::StreamMode::Program;
    }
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
        UseKernel(ParamCount, VarCount, RoutineCount);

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
        fam->parameters.push_back(CountParameter(PVcc, 500));
        if (setup.page > 0) fam->parameters.push_back(CountParameter(PPage, setup.page));
        if (setup.endAddress) fam->parameters.push_back(CountParameter(PEndAddr, *setup.endAddress));
        records["M21"].reset(fam);

        DefineNames({
            {"_BUF_BufAddress", VBufAddress},
            {"_VAR_VCC", PVcc},
            {"_VAR_Page", PPage},
            {"_VAR_EndAddr", PEndAddr},
            {"_VAR_EndErase", PEndErase},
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
        });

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
    long CountCommand(const std::string& line) const {
        const auto& t = statusLink.Transcript();
        return std::count(t.begin(), t.end(), line);
    }

    std::vector<std::uint8_t> pattern;
    StatusLink statusLink{core};
};

}  // namespace segtest
