#pragma once
// The fake memory family the group tests share: one numbering of the cells
// and routines every memory family binds, their defined names, the kernel
// and parameter items of its family file, and the step set-up its DEVINIT
// does on the simulated programmer (cell width, start position, stream of
// the step). A test family numbers its own cells and routines after these and
// adds their names.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "foundation/FamilyRecords.h"
#include "link/CDrvBase.h"
#include "link/ProgrammerCommands.h"
#include "runtime/OperationCodes.h"
#include "platform/ByteOrder.h"
#include "sim/ProgrammerCore.h"
#include "tests/runtime/RuntimeFixture.h"

namespace fakefamily {

// The cells of the memory groups' common names.
enum Cell : std::uint16_t {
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
    FirstOwnCell  // a test family's own cells start here
};

// The routines every group binds.
enum BaseRoutine : std::uint16_t {
    RPowerOn,
    RPowerOff,
    RDevInit,
    RDevReset,
    FirstOwnRoutine  // a test family's own routines start here
};

using Name = std::pair<const char*, std::uint16_t>;

// The defined names of the cells and routines above.
inline std::vector<Name> BaseNames() {
    return {
        {"_BUF_Address", VAddress},   {"_BUF_DataIn", VDataIn},     {"_BUF_DataOut", VDataOut},
        {"_BUF_Mode", VMode},         {"_BUF_ChipSize", VChipSize}, {"_BUF_IDCnt", VIdCnt},
        {"_BUF_IDNum", VIdNum},       {"_BUF_ManCode", VManCode},   {"_BUF_DevCode", VDevCode},
        {"_BUF_ExtCode", VExtCode},   {"_BUF_ManDev", VManDev},     {"_BUF_DevDev", VDevDev},
        {"_BUF_ExtDev", VExtDev},     {"_BUF_System", VSystem},     {"_FUN_POWERON", RPowerOn},
        {"_FUN_POWEROFF", RPowerOff}, {"_FUN_DEVINIT", RDevInit},   {"_FUN_DEVRESET", RDevReset},
    };
}

// The family file's name list: the base names and the family's own, less
// the names a test leaves out.
inline TDNCol* DefinedNames(const std::vector<Name>& own, const std::vector<std::string>& leaveOut = {}) {
    auto* names = new TDNCol(60, 10);
    auto add = [&](const Name& name) {
        for (const auto& left : leaveOut)
            if (left == name.first) return;
        names->Insert(new TDN(name.first, name.second));
    };
    for (const Name& name : BaseNames()) add(name);
    for (const Name& name : own) add(name);
    return names;
}

// A kernel as the family file stores it (its header is its whole stream
// form), with room for the family's parameters, cells and routines.
inline std::string KernelBytes(int parameters, int cells, int routines) {
    const auto header = runtimetest::HeaderBytes(parameters, cells, 0, 0, routines);
    return std::string(header.begin(), header.end());
}

// Parameter items of the family code record.
inline ParameterObject VoltageParameter(std::int16_t index, std::int16_t centivolts) {
    ParameterObject p;
    platform::PutLe16(p.streamBytes.data(), ParameterVoltage);
    platform::PutLe16(p.streamBytes.data() + 2, static_cast<std::uint16_t>(index));
    platform::PutLe16(p.streamBytes.data() + 8, static_cast<std::uint16_t>(centivolts));
    return p;
}
inline ParameterObject CountParameter(std::int16_t index, std::int32_t value) {
    ParameterObject p;
    platform::PutLe16(p.streamBytes.data(), ParameterCount);
    platform::PutLe16(p.streamBytes.data() + 2, static_cast<std::uint16_t>(index));
    platform::PutLe32(p.streamBytes.data() + 8, static_cast<std::uint32_t>(value));
    return p;
}

// What a family's DEVINIT sends the simulated programmer for a step: the
// cell width, the start position and the stream (sim/README.md).
inline int StartStep(CDrvBase& link, int unitBytes, std::uint32_t position, sim::StreamMode stream) {
    if (!link.SendCommand1(sim::DialectSetUnitBytes, unitBytes) || !link.SendCommand(sim::DialectSetAddress)) return 0;
    for (int k = 0; k < 4; ++k)
        if (!link.SendData((position >> (8 * k)) & 0xFF)) return 0;
    return link.SendCommand3(CmdSetModuleMode, GuardByte1, GuardByte2, static_cast<std::uint8_t>(stream));
}

// The streams of the memory steps: blank check, read, program (also with
// verify) and verify; every other step leaves the unit idle.
inline std::map<int, sim::StreamMode> MemoryStreams() {
    using sim::StreamMode;
    return {{0, StreamMode::BlankCheck},
            {1, StreamMode::Read},
            {2, StreamMode::Program},
            {3, StreamMode::Program},
            {4, StreamMode::Verify}};
}

// A group of the family on the simulated programmer: each step starts at
// its start address in the stream of its operation code.
template <class Base>
class SimGroup : public Base {
public:
    using Base::Base;

    int DevInit(const char* message, OperationCode operationCode, std::int32_t startAddress) override {
        stepCodes.push_back(operationCode);
        if (!Base::DevInit(message, operationCode, startAddress)) return 0;
        const auto stream = streams.find(operationCode);
        return StartStep(*ProgrammerLink, this->UnitBytes, static_cast<std::uint32_t>(startAddress),
                         stream == streams.end() ? sim::StreamMode::Idle : stream->second);
    }

    std::map<int, sim::StreamMode> streams = MemoryStreams();
    // The operation code of every step, in order.
    std::vector<int> stepCodes;
};

}  // namespace fakefamily
