#pragma once
// An MCU family on eight simulated modules: a family file that defines every
// name of the MCU lists, a unit routine as the family's device code has it,
// and McuLink, a small emulator of the programmer's firmware for one unit at
// a time in front of the simulated unit.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <initializer_list>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "groups/McuGroups.h"
#include "link/ProgrammerCommands.h"
#include "runtime/GroupFactory.h"
#include "tests/groups/GroupsFixture.h"
#include "tests/support/ForwardingLink.h"
#include "tests/support/WireCommand.h"

using testsupport::WireCommand;

namespace mcutest {

using namespace pagetest;

inline constexpr int RProgVerify = 13;
inline constexpr int RProgEncryp = 14;
inline constexpr std::uint16_t VProgVer = 15;
inline constexpr std::uint32_t DeviceSize = 0x400;

// Command bytes of the device code below: a unit exchange and its end.
inline constexpr int UnitStart = 0xE0;
inline constexpr int UnitEnd = 0xE1;

// The unit routine of the family's device code: the address, the four
// bytes of _BUF_DataOut (and, with withProgVer, of _BUF_ProgVer) and the mode
// go to the programmer, four reply bytes come back into _BUF_DataIn, and the
// end of the unit carries the result.
inline RoutineBody UnitRoutine(bool withProgVer = false) {
    std::vector<std::uint16_t> words = {124, UnitStart, 46, VAddress, 0, 46, VAddress, 1};
    for (std::uint16_t k = 0; k < 4; ++k) words.insert(words.end(), {46, VDataOut, k});
    for (std::uint16_t k = 0; k < 4 && withProgVer; ++k) words.insert(words.end(), {46, VProgVer, k});
    words.insert(words.end(), {46, VMode, 0});
    for (std::uint16_t k = 0; k < 4; ++k) words.insert(words.end(), {132, VDataIn, k});
    words.insert(words.end(), {124, UnitEnd, 61});
    RoutineBody body(2 * (words.size() + 1));
    platform::PutLe16(body.data(), static_cast<std::uint16_t>(words.size()));
    for (std::size_t i = 0; i < words.size(); ++i) platform::PutLe16(body.data() + 2 * (i + 1), words[i]);
    return body;
}

struct UnitExchange {
    std::uint32_t mode = 0;
    std::uint32_t address = 0;
    std::array<std::uint8_t, 4> data{};
    std::array<std::uint8_t, 4> progVer{};  // with withProgVer only
};

// The programmer's firmware for one unit at a time, in front of the
// simulated unit: it blank-checks, programs, verifies and reads the unit on
// the chips of the active modules and answers the status byte (or the
// unit's cells), and the mismatch data after a failed verify. Everything
// else goes to the simulated unit.
class McuLink : public testsupport::ForwardingLink {
public:
    McuLink(sim::ProgrammerCore& core, sim::SimLink& inner) : ForwardingLink(inner), core_(core) {}

    int unitBytes = 1;
    bool withProgVer = false;                         // the units carry _BUF_ProgVer too
    std::set<std::pair<int, std::uint32_t>> failing;  // {module, address}: the module fails that unit
    int failMode = -1;                                // the failing units of this mode only (-1: every mode)
    int failUnit = 0;                                 // the n-th unit exchange gets no answer (1-based)
    bool breakOff = false;                            // the operator breaks that exchange off
    std::vector<UnitExchange> units;
    Lines events;  // "U <mode>" per unit, WireCommand(CmdEndTransfer) per closing command

    void Clear() {
        units.clear();
        events.clear();
        exchanges_ = 0;
        replies_.clear();
    }
    int Ends() const { return static_cast<int>(std::count(events.begin(), events.end(), WireCommand(CmdEndTransfer))); }

    int SendCommand(int cmd) override {
        switch (cmd & 0xFF) {
            case UnitStart:
                operands_.clear();
                collecting_ = true;
                return 1;
            case UnitEnd:
                if (failUnit > 0 && ++exchanges_ == failUnit) {
                    SystemSettings.LinkErrorFlag = 1;
                    if (breakOff) BreakOffExchange();
                    return 0;
                }
                return 1;
            case CmdEndTransfer:
                events.push_back(WireCommand(CmdEndTransfer));
                return 1;
            case CmdReadMismatchData:
                for (int m = 0; m < ModuleCount; ++m)
                    for (int j = 0; j < unitBytes; ++j) replies_.push_back(Cell(m, last_ * unitBytes + j));
                return 1;
            default:
                return inner_.SendCommand(cmd);
        }
    }
    int SendData(int b) override {
        if (!collecting_) return inner_.SendData(b);
        operands_.push_back(static_cast<std::uint8_t>(b));
        if (operands_.size() == (withProgVer ? 11u : 7u)) Exchange();
        return 1;
    }
    int ReadByte(std::uint8_t* out) override {
        if (replies_.empty()) return inner_.ReadByte(out);
        *out = replies_.front();
        replies_.pop_front();
        return 1;
    }
    int BlockRead(std::uint8_t* buffer, std::int16_t length) override {
        if (replies_.empty()) return inner_.BlockRead(buffer, length);
        for (int i = 0; i < length; ++i) {
            buffer[i] = replies_.empty() ? 0 : replies_.front();
            if (!replies_.empty()) replies_.pop_front();
        }
        return 1;
    }

private:
    std::uint8_t Cell(int module, std::uint32_t address) const {
        const sim::Chip* chip = core_.ChipAt(module);
        return chip != nullptr ? chip->Read(address) : 0xFF;
    }

    void Exchange() {
        collecting_ = false;
        UnitExchange unit;
        unit.address = operands_[0] | (operands_[1] << 8);
        std::copy_n(operands_.begin() + 2, 4, unit.data.begin());
        if (withProgVer) std::copy_n(operands_.begin() + 6, 4, unit.progVer.begin());
        unit.mode = operands_.back();
        units.push_back(unit);
        events.push_back("U " + std::to_string(unit.mode));
        last_ = unit.address;
        const std::uint8_t active = core_.ActiveMask();
        std::array<std::uint8_t, 4> reply{};
        bool replied = false;
        for (int m = 0; m < ModuleCount; ++m) {
            sim::Chip* chip = core_.ChipAt(m);
            if ((active & (1u << m)) == 0 || chip == nullptr) continue;
            const std::uint32_t base = unit.address * static_cast<std::uint32_t>(unitBytes);
            const bool modeFails = failMode < 0 || static_cast<std::uint32_t>(failMode) == unit.mode;
            bool pass = !modeFails || failing.count({m, unit.address}) == 0;
            for (int j = 0; j < unitBytes && pass; ++j) {
                if (unit.mode == 2 || unit.mode == 3)
                    pass = chip->Program(base + j, unit.data[j]);
                else if (unit.mode == 0 || unit.mode == 4)
                    pass = chip->Read(base + j) == unit.data[j];
                // Any other mode (the array entries of mode 13) has storage
                // of its own in the device: it passes.
            }
            if (unit.mode == 1 && !replied) {
                for (int j = 0; j < unitBytes; ++j) reply[j] = chip->Read(base + j);
                replied = true;
            }
            if (unit.mode != 1 && pass) reply[0] |= static_cast<std::uint8_t>(1u << m);
        }
        replies_.assign(reply.begin(), reply.end());
    }

    sim::ProgrammerCore& core_;
    bool collecting_ = false;
    std::vector<std::uint8_t> operands_;
    std::deque<std::uint8_t> replies_;
    std::uint32_t last_ = 0;
    int exchanges_ = 0;
};

// An MCU family: 1 KB of 8-bit cells unless a test widens them, every name
// of the MCU lists defined.
class McuFixture : public PageFixture {
protected:
    void SetUp() override {
        PageFixture::SetUp();
        ProgrammerLink = &mcuLink;
        SetUnitBytes(1, DeviceSize);
        DefineMcuNames();
    }

    void SetUnitBytes(int unit, std::uint32_t addresses) {
        SetDevice(addresses, 64);
        auto* dev = static_cast<TMemDev*>(records["D11"].get());
        dev->dataWidth = static_cast<std::uint16_t>(8 * unit);
        dev->bufferSize = addresses * static_cast<std::uint32_t>(unit);
        dev->normalSectorLayout = addresses * static_cast<std::uint32_t>(unit);
        mcuLink.unitBytes = unit;
        ResetChips();
    }

    void ResetChips() {
        const sim::ChipModel part{"SIMMCU", 0x1F, 0x20, 0x4000, 0x4000};
        for (int m = 0; m < sim::SimModuleCount; ++m) core.InsertChip(m, sim::Chip(part));
    }

    void DefineMcuNames(const std::vector<std::string>& leaveOut = {}) {
        DefinePageGroupNames(
            {{"_FUN_PROGVERIFY", RProgVerify}, {"_FUN_PROGENCRYP", RProgEncryp}, {"_BUF_ProgVer", VProgVer}}, leaveOut);
    }

    // A group of the class over the family file; the boxes of its binding
    // stay for the test to see.
    template <class Group>
    std::unique_ptr<Group, GroupDeleter> Build(std::uint16_t familyCode) {
        selection.FamilyCode = familyCode;
        const auto path = WriteFamilyFile("GA_____");
        RecordPtr<TResourceFile> file(new TResourceFile(std::make_unique<fpstream>(path, std::ios::in)));
        std::unique_ptr<Group, GroupDeleter> group(new Group(selection, std::move(file)));
        EXPECT_TRUE(group->Loaded());
        if (!group->Loaded()) return group;
        for (int n : {RPowerOn, RPowerOff, RDevInit, RDevReset}) SetRoutine(n, 7, Code({0}));
        Options().RadioChoices[0] = 2;  // one verify pass at the supply voltage
        Options().CheckValues[OptionWordGeneral] = 0;
        SelectAllModules();
        shell.lines.clear();
        mcuLink.Clear();
        return group;
    }

    void UseUnitRoutines(bool withProgVer = false) {
        mcuLink.withProgVer = withProgVer;
        for (int n : {static_cast<int>(RProg), static_cast<int>(RVerify), static_cast<int>(RBlkChk),
                      static_cast<int>(RRead), RProgVerify, RProgEncryp})
            SetRoutine(n, RoutineInterpreted, UnitRoutine(withProgVer));
    }

    std::vector<UnitExchange> UnitsOfMode(std::uint32_t mode) const {
        std::vector<UnitExchange> units;
        for (const auto& unit : mcuLink.units)
            if (unit.mode == mode) units.push_back(unit);
        return units;
    }
    // The events with each run of units of one mode as one line.
    Lines CollapsedEvents() const {
        Lines lines;
        for (const auto& event : mcuLink.events) {
            const std::string line = event.rfind("U ", 0) == 0 ? "units " + event.substr(2) : event;
            if (lines.empty() || lines.back() != line || line == WireCommand(CmdEndTransfer)) lines.push_back(line);
        }
        return lines;
    }
    // A routine the family lacks, the operation that needs it and the line
    // that names it.
    struct MissingRoutine {
        int routine;
        int (TProgramableDevGroup::*operation)();
        const char* line;
    };
    // Per row a fresh group from `make` without the routine: the operation
    // fails and names the routine at `level`; `check` adds what the test asks
    // of each row.
    template <class MakeGroup, class Check>
    void RunWithoutRoutines(std::initializer_list<MissingRoutine> rows, MessageLevel level, MakeGroup make,
                            Check check) {
        for (const MissingRoutine& row : rows) {
            SCOPED_TRACE(row.line);
            auto group = make();
            RemoveRoutine(row.routine);
            SetProgramOption(memoption::ProgramProgram);
            EXPECT_EQ(((*group).*row.operation)(), 0);
            EXPECT_TRUE(shell.HasLine(level, row.line));
            check(row);
            group.reset();
            shell.lines.clear();
        }
    }

    const testsupport::ProgressRecord* ProgressTitled(const std::string& title) const {
        for (const auto& record : shell.progress)
            if (record.title == title) return &record;
        return nullptr;
    }

    McuLink mcuLink{core, link};
};

}  // namespace mcutest
