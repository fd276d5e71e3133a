#include "tools/MemoryGroupFamilies.h"

#include <algorithm>
#include <map>
#include <utility>

#include "foundation/Catalogue.h"
#include "foundation/ResourceFile.h"
#include "link/ProgrammerCommands.h"
#include "runtime/FamilyFiles.h"
#include "runtime/Kernel.h"
#include "runtime/MemGroup.h"
#include "sim/ProgrammerCore.h"
#include "tables/OperationOptions.h"
#include "tools/BuildError.h"
#include "tools/ResourceWriter.h"
#include "tools/SampleWorld.h"
#include "tools/WaveAssembler.h"

namespace tools {

namespace {

const std::vector<std::string> VariableNames = {
    "Address", "DataIn", "DataOut", "Mode",    "ChipSize", "IDCnt",   "IDNum",       "ManCode", "DevCode", "ExtCode",
    "ManDev",  "DevDev", "ExtDev",  "System",  "Module",   "Offset",  "PageNum",     "EFPMode", "ExitAddress",
    "ProgVer", "BufAddress"};
const std::vector<std::string> ParameterNames = {"VCC", "VPP", "TPROG", "RETRY", "Page", "EndAddr", "EndErase"};

// The memory family's routines and the two these classes add.
std::vector<std::string> RoutineNames() {
    std::vector<std::string> names = MemoryRoutineNames;
    names.emplace_back("_FUN_PROGVERIFY");
    names.emplace_back("_FUN_PROGENCRYP");
    return names;
}

int Fun(const std::string& name) {
    static const std::vector<std::string> names = RoutineNames();
    return RoutineRow(names, name);
}

constexpr int PinGroupCount = 4;  // 0 address, 1 data, 2 control, 3 ground
constexpr int PinRoleCount = 5;   // 0 supply, 1 ground, 2 chip enable, 3 output enable, 4 write enable

KernelCounts Counts() {
    return {MemoryGroupParameterCount, MemoryGroupVariableCount, PinGroupCount, PinRoleCount,
            static_cast<int>(RoutineNames().size())};
}

WaveLimits Limits() {
    const KernelCounts c = Counts();
    return {c.variables, c.parameters, c.routines, c.pinRoles, c.pinGroups};
}

constexpr std::uint8_t Stream(sim::StreamMode mode) {
    return static_cast<std::uint8_t>(mode);
}

// --- routines ------------------------------------------------------------------------

struct Routine {
    std::string name;
    std::uint16_t rawFlag = 0;
    std::vector<std::uint8_t> bytes;
};

// Unit size and position of the next command: the device address the group
// put into Address.
void SetPosition(WaveAssembler& w, int unitBytes) {
    w.SendCommand(sim::DialectSetUnitBytes).SendData(unitBytes).SendCommand(sim::DialectSetAddress);
    for (int k = 0; k < 4; ++k) w.SendDataFromVar(MgAddress, k);
}

void SetStream(WaveAssembler& w, std::uint8_t stream) {
    w.SendCommand(CmdSetModuleMode).SendData(GuardByte1).SendData(GuardByte2).SendData(stream);
}

// A chip command whose latched status lands in the first byte of DataIn.
void Latched(WaveAssembler& w, int command) {
    w.SendCommand(command).SendData(0xFF).ReadByte(MgDataIn, 0);
}

// A unit command with the four bytes of a variable; its status into DataIn.
void UnitCommand(WaveAssembler& w, int command, int variable) {
    w.SendCommand(command);
    for (int k = 0; k < 4; ++k) w.SendDataFromVar(variable, k);
    w.ReadByte(MgDataIn, 0);
}

Routine PowerOn() {
    WaveAssembler w("POWERON", Limits());
    // Supply first, then the modules' switches, then let the supply settle.
    w.SetChannelParam(MgVcc).ModuleSwitchLines(0x3F).Delay(1000);
    return {"_FUN_POWERON", 0, w.Bytes()};
}

Routine PowerOff() {
    WaveAssembler w("POWEROFF", Limits());
    w.ModuleSwitchLines(0x2F).SetChannelCode(0, 0);
    return {"_FUN_POWEROFF", 0, w.Bytes()};
}

Routine GetId() {
    WaveAssembler w("GETID", Limits());
    AssembleIdentificationOfEachModule(w, {MgManCode, MgDevCode, MgModule, MgOffset, MgManDev, MgDevDev});
    return {"_FUN_GETID", 0, w.Bytes()};
}

// The stream each step's block transfers run in, by the operation mode the
// group puts into Mode; 0: the step streams nothing.
struct Streams {
    std::uint8_t blankCheck = 0;
    std::uint8_t read = 0;
    std::uint8_t program = 0;
    std::uint8_t verify = 0;
};

constexpr Streams BlockStreams{Stream(sim::StreamMode::BlankCheck), Stream(sim::StreamMode::Read),
                               Stream(sim::StreamMode::Program), Stream(sim::StreamMode::Verify)};

// A resident routine: the unit size and the stream, run by the unit.
Routine StreamScript(const char* name, std::uint16_t id, int unitBytes, std::uint8_t stream) {
    const std::uint8_t body[] = {sim::DialectSetUnitBytes, static_cast<std::uint8_t>(unitBytes), CmdSetModuleMode,
                                 GuardByte1, GuardByte2, stream};
    return {name, 4, ResidentItem(id, body)};
}

std::vector<Routine> StreamScripts(const Streams& s, int unitBytes) {
    std::vector<Routine> scripts;
    const std::pair<const char*, std::uint8_t> rows[] = {{"_FUN_DNLDBLKCHK", s.blankCheck},
                                                         {"_FUN_DNLDREAD", s.read},
                                                         {"_FUN_DNLDPROG", s.program},
                                                         {"_FUN_DNLDVERIFY", s.verify}};
    std::uint16_t id = 0x0201;
    for (const auto& [name, stream] : rows) {
        if (stream != 0) scripts.push_back(StreamScript(name, id, unitBytes, stream));
        ++id;
    }
    return scripts;
}

Routine DevInit(const Streams& s, int unitBytes) {
    WaveAssembler w("DEVINIT", Limits());
    const std::pair<std::uint32_t, const char*> modes[] = {{0, "_FUN_DNLDBLKCHK"}, {1, "_FUN_DNLDREAD"},
                                                           {2, "_FUN_DNLDPROG"},   {3, "_FUN_DNLDPROG"},
                                                           {4, "_FUN_DNLDVERIFY"}};
    const std::uint8_t streams[] = {s.blankCheck, s.read, s.program, s.program, s.verify};
    for (std::size_t i = 0; i < std::size(modes); ++i) {
        if (streams[i] != 0) w.IfImm(MgMode, Cmp::Eq, modes[i].first).RunFunction(Fun(modes[i].second)).EndIf();
    }
    SetPosition(w, unitBytes);
    return {"_FUN_DEVINIT", 0, w.Bytes()};
}

// Back to the idle stream; with serial numbers, every chip that came
// through programming gets the next number.
Routine DevReset(bool serialNumbers) {
    WaveAssembler w("DEVRESET", Limits());
    if (serialNumbers) w.IfImm(MgMode, Cmp::Eq, 2).SendCommand(sim::DialectWriteSerial).ReadByte(MgDataIn, 0).EndIf();
    SetStream(w, Stream(sim::StreamMode::Idle));
    return {"_FUN_DEVRESET", 0, w.Bytes()};
}

// The per-step routine of a streamed part: the group has put the page's,
// sector's or segment's first address into Address.
Routine PositionRoutine(const char* name, int unitBytes) {
    WaveAssembler w(name, Limits());
    SetPosition(w, unitBytes);
    return {name, 0, w.Bytes()};
}

// A framed page's routine: its position and what the frame does.
Routine FrameRoutine(const char* name, int unitBytes, sim::FrameOperation operation) {
    WaveAssembler w(name, Limits());
    SetPosition(w, unitBytes);
    w.SendCommand(sim::DialectFrameOperation).SendData(static_cast<int>(operation));
    return {name, 0, w.Bytes()};
}

Routine Erase(bool bySector, int unitBytes) {
    WaveAssembler w("ERASE", Limits());
    SetPosition(w, unitBytes);
    Latched(w, bySector ? sim::DialectSectorErase : sim::DialectChipErase);
    return {"_FUN_ERASE", 0, w.Bytes()};
}

Routine Chip(const char* name, const char* routine, int command) {
    WaveAssembler w(name, Limits());
    Latched(w, command);
    return {routine, 0, w.Bytes()};
}

// --- routines run once per address (microcontrollers) ---------------------------------

Routine UnitRead(int unitBytes) {
    WaveAssembler w("READ", Limits());
    SetPosition(w, unitBytes);
    w.SendCommand(sim::DialectReadUnit);
    for (int k = 0; k < unitBytes; ++k) w.ReadByte(MgDataIn, k);
    return {"_FUN_READ", 0, w.Bytes()};
}

// Verify and blank check compare what the pins read with DataOut: the data,
// or the blank value the group hands over for a blank check.
Routine UnitVerify(const char* name, const char* routine, int unitBytes) {
    WaveAssembler w(name, Limits());
    SetPosition(w, unitBytes);
    UnitCommand(w, sim::DialectVerifyUnit, MgDataOut);
    return {routine, 0, w.Bytes()};
}

// Programs DataOut; then, where the read-back is to be checked, the pins must
// show `check` (the data, or with a programmed encryption array the data
// combined with it).
Routine UnitProgram(const char* name, const char* routine, int unitBytes, int check) {
    WaveAssembler w(name, Limits());
    SetPosition(w, unitBytes);
    UnitCommand(w, sim::DialectProgramUnit, MgDataOut);
    // A unit that did not take the data cannot show it either, so the
    // check's status is the routine's.
    if (check >= 0) {
        SetPosition(w, unitBytes);
        UnitCommand(w, sim::DialectVerifyUnit, check);
    }
    return {routine, 0, w.Bytes()};
}

Routine EncryptionProgram() {
    WaveAssembler w("PROGENCRYP", Limits());
    SetPosition(w, 1);
    UnitCommand(w, sim::DialectProgramEncryption, MgDataOut);
    return {"_FUN_PROGENCRYP", 0, w.Bytes()};
}

// --- sector steps of the sector-programmed part ----------------------------------------

// Before the sector's data (EFPMode 0) the sector's stream starts at its
// first address; its data arrive as plain block writes; to finish it
// (EFPMode 4) the end of the transfer leaves in the latched status which
// modules took every byte, and the status poll reads it once the stream is
// idle (in the program stream a data byte before a read is a group to
// check).
Routine SectorProgram(int unitBytes) {
    WaveAssembler w("PROG", Limits());
    w.IfImm(MgEfpMode, Cmp::Eq, 0);
    SetStream(w, Stream(sim::StreamMode::Program));
    SetPosition(w, unitBytes);
    w.SetBytes(MgDataIn, 0, {0xFF});
    w.EndIf();
    w.IfImm(MgEfpMode, Cmp::Eq, 4).SendCommand(CmdEndTransfer);
    SetStream(w, Stream(sim::StreamMode::Idle));
    w.SendData(0xFF).ReadByte(MgDataIn, 0).EndIf();
    return {"_FUN_PROG", 0, w.Bytes()};
}

// --- the devices -----------------------------------------------------------------------

enum class Record { Memory, DoubleBuffer, AddressTable };

struct Family {
    const char* groupClass;
    std::uint32_t addresses;      // device size in addresses
    int unitBytes;                // bytes per address
    std::uint32_t normalSector;   // sector field: size in addresses, or a layout key
    std::uint32_t configSector;   // 0: no configuration area
    std::uint32_t bufferBytes;
    std::uint32_t lastAddress;    // End Address of the program range
    std::int32_t page = 0;        // _VAR_Page, 0: none
    Record record = Record::Memory;
    std::uint32_t secondLength = 0;  // encryption array entries
    std::uint16_t combine = 0;
    std::uint16_t segmentIndex = 0;
    std::uint32_t capabilities = 0;
    std::uint32_t programItems = 0;
    std::uint32_t programChecked = 0;
    std::uint16_t encryptChoice = 0;
    std::vector<Routine> routines{};
};

constexpr std::uint32_t MemoryCapabilities =
    CapEditMainBuffer | CapRead | CapBlankCheck | CapProgram | CapVerify | CapErase;
constexpr std::uint32_t LockCapabilities = MemoryCapabilities | CapProtectConfigure;
// Erase, blank check, program, verify, protection, erase after program and the two configuration items.
constexpr std::uint32_t ProgramItems = 0x1BF;
constexpr std::uint32_t EraseProgramVerify =
    memoption::ProgramAutoErase | memoption::ProgramProgram | memoption::ProgramVerify;

std::vector<Routine> Common(const Streams& streams, int unitBytes, bool serialNumbers) {
    std::vector<Routine> r = {PowerOn(), PowerOff(), GetId(), DevInit(streams, unitBytes), DevReset(serialNumbers)};
    for (Routine& s : StreamScripts(streams, unitBytes)) r.push_back(std::move(s));
    return r;
}

void Add(std::vector<Routine>& to, std::vector<Routine> more) {
    for (Routine& r : more) to.push_back(std::move(r));
}

Family PageFamily(const char* groupClass, bool perPageRoutine, bool serialNumbers, std::int32_t page) {
    const Streams streams{Stream(sim::StreamMode::BlankCheck), Stream(sim::StreamMode::Read),
                          Stream(sim::StreamMode::PageProgram), Stream(sim::StreamMode::Verify)};
    Family f{groupClass, 0x2000, 1, 0x2000, 0, 0x2000, 0x1FFF, page};
    f.capabilities = MemoryCapabilities;
    f.programItems = ProgramItems;
    f.programChecked = EraseProgramVerify;
    f.routines = Common(streams, 1, serialNumbers);
    f.routines.push_back(Erase(false, 1));
    if (perPageRoutine) f.routines.push_back(PositionRoutine("_FUN_PROG", 1));
    return f;
}

Family FullPageFamily() {
    const std::uint8_t framed = Stream(sim::StreamMode::FramedPage);
    const Streams streams{framed, Stream(sim::StreamMode::Read), framed, framed};
    Family f{"TFullPageGroup", 0x2000, 1, 0x2000, 0, 0x2000, 0x1FFF, 256};
    f.capabilities = MemoryCapabilities;
    f.programItems = ProgramItems;
    f.programChecked = EraseProgramVerify;
    f.routines = Common(streams, 1, false);
    Add(f.routines, {Erase(false, 1), FrameRoutine("_FUN_PROG", 1, sim::FrameOperation::Program),
                     FrameRoutine("_FUN_VERIFY", 1, sim::FrameOperation::Verify),
                     FrameRoutine("_FUN_BLKCHK", 1, sim::FrameOperation::BlankCheck), PositionRoutine("_FUN_READ", 1)});
    return f;
}

// A microcontroller whose routines run once per address; protection is its
// lock bit, which a chip erase clears.
Family McuFamily(const char* groupClass, int unitBytes, bool programVerify) {
    const std::uint32_t addresses = 0x400u / static_cast<std::uint32_t>(unitBytes);
    Family f{groupClass, addresses, unitBytes, addresses, addresses, 0x400, addresses - 1};
    f.capabilities = LockCapabilities;
    f.programItems = ProgramItems;
    f.programChecked = EraseProgramVerify;
    f.routines = Common(Streams{}, unitBytes, false);
    Add(f.routines, {Erase(false, unitBytes), Chip("PROTECT", "_FUN_PROTECT", sim::DialectProtect),
                     UnitRead(unitBytes), UnitVerify("VERIFY", "_FUN_VERIFY", unitBytes),
                     UnitVerify("BLKCHK", "_FUN_BLKCHK", unitBytes),
                     UnitProgram("PROG", "_FUN_PROG", unitBytes, -1)});
    if (programVerify) f.routines.push_back(UnitProgram("PROGVERIFY", "_FUN_PROGVERIFY", unitBytes, MgDataOut));
    return f;
}

Family EncryptedMcuFamily() {
    Family f = McuFamily("TEncMCUMemGroup", 1, false);
    f.record = Record::DoubleBuffer;
    f.secondLength = 64;
    f.combine = 7;  // xnor
    f.capabilities |= CapEditEncryptionArray;
    f.encryptChoice = 1;  // "Enable"
    // The program routine checks the pins against ProgVer: the data, or the
    // data combined with an array already in the part.
    std::erase_if(f.routines, [](const Routine& r) { return r.name == "_FUN_PROG"; });
    Add(f.routines, {UnitProgram("PROG", "_FUN_PROG", 1, MgProgVer), EncryptionProgram()});
    return f;
}

Family SectorFamily() {
    // A 32 KB main sector and a 4 KB parameter sector (built-in layout 0xD9).
    Family f{"TEFPMemGroup", 0x9000, 1, 0x600000D9, 0, 0x9000, 0x8FFF};
    f.capabilities = MemoryCapabilities;
    f.programItems = ProgramItems;
    f.programChecked = EraseProgramVerify;
    f.routines = Common(BlockStreams, 1, false);
    Add(f.routines, {Erase(true, 1), SectorProgram(1)});
    return f;
}

// A part whose address space is a list of segments: each segment step
// starts at the segment's device address.
Family SegmentFamily(const char* groupClass, std::uint16_t segmentIndex, std::uint32_t addresses,
                     std::uint32_t bufferBytes, std::uint32_t linearBytes, std::int32_t page, const Streams& streams) {
    // The erase and program ranges count over the segments laid end to end;
    // one chip erase clears them all.
    Family f{groupClass, addresses, 1, linearBytes, 0, bufferBytes, linearBytes - 1, page, Record::AddressTable};
    f.segmentIndex = segmentIndex;
    f.capabilities = MemoryCapabilities;
    f.programItems = ProgramItems;
    f.programChecked = EraseProgramVerify;
    f.routines = Common(streams, 1, false);
    Add(f.routines, {Erase(false, 1), PositionRoutine("_FUN_READ", 1), PositionRoutine("_FUN_BLKCHK", 1),
                     PositionRoutine("_FUN_PROG", 1), PositionRoutine("_FUN_VERIFY", 1)});
    return f;
}

Family BlockFamily() {
    Family f{"TNewMemGroup", 0x8000, 1, 0x8000, 0, 0x8000, 0x7FFF, 128};
    f.capabilities = MemoryCapabilities;
    f.programItems = ProgramItems;
    f.programChecked = EraseProgramVerify;
    f.routines = Common(BlockStreams, 1, false);
    f.routines.push_back(Erase(false, 1));
    return f;
}

Family FamilyOf(const std::string& groupClass) {
    const Streams pageStreams{Stream(sim::StreamMode::BlankCheck), Stream(sim::StreamMode::Read),
                              Stream(sim::StreamMode::PageProgram), Stream(sim::StreamMode::PageVerify)};
    if (groupClass == "TPageMemGroup") return PageFamily("TPageMemGroup", true, false, 64);
    if (groupClass == "TSmallPageGroup") return PageFamily("TSmallPageGroup", false, false, 32);
    if (groupClass == "TPageMemSNGroup") return PageFamily("TPageMemSNGroup", true, true, 64);
    if (groupClass == "TSmallPageSNGroup") return PageFamily("TSmallPageSNGroup", false, true, 32);
    if (groupClass == "TFullPageGroup") return FullPageFamily();
    if (groupClass == "TMCUMemGroup") return McuFamily("TMCUMemGroup", 1, true);
    if (groupClass == "TMCUMemSNGroup") return McuFamily("TMCUMemSNGroup", 2, false);
    if (groupClass == "TEncMCUMemGroup") return EncryptedMcuFamily();
    if (groupClass == "TEFPMemGroup") return SectorFamily();
    // Segment list 42: 1 KB at 0 and 128 bytes at 0xFC00, each at its device address in the buffer.
    if (groupClass == "TAddTabMemGroup")
        return SegmentFamily("TAddTabMemGroup", 42, 0x10000, 0x10000, 0x480, 0, BlockStreams);
    if (groupClass == "TNewMemGroup") return BlockFamily();
    // Segment list 151: 4 KB at 0, 4 KB at 0x3000 and 2 KB at 0x10000.
    if (groupClass == "TNewAddTabGroup")
        return SegmentFamily("TNewAddTabGroup", 151, 0x10800, 0x4800, 0x2800, 128, BlockStreams);
    if (groupClass == "TTMMSMemGroup")
        return SegmentFamily("TTMMSMemGroup", 42, 0x10000, 0x10000, 0x480, 128, pageStreams);
    throw BuildError("no sample family for " + groupClass);
}

TOptionBlock Options(const Family& f) {
    OptionBlockBuilder b;
    b.MemoryRange(f.lastAddress, f.record == Record::AddressTable ? f.lastAddress : f.addresses - 1, f.bufferBytes);
    // General: insertion test, device ID check (checked).
    b.Check(OptionWordGeneral, GeneralInsertionTest | memoption::GeneralDeviceIdCheck, memoption::GeneralDeviceIdCheck);
    b.Check(OptionWordProgram, f.programItems, f.programChecked);
    // Erase: device ID check (checked, so an erase-first Program refuses a
    // chip of another part too), unprotect, blank check (checked), no display.
    b.Check(OptionWordErase, 0xF, memoption::EraseDeviceIdCheck | memoption::EraseBlankCheck);
    b.Radio(0, 0).Radio(1, f.encryptChoice).Radio(2, 0).Radio(3, 0);
    return b.Block();
}

RecordPtr<TDev> DeviceRecord(const Family& f) {
    RecordPtr<TMemDev> dev;
    if (f.record == Record::DoubleBuffer) {
        auto* record = new TDblBufMemDev();
        record->secondLength = f.secondLength;
        record->combineOperation = f.combine;
        dev.reset(record);
    } else if (f.record == Record::AddressTable) {
        auto* record = new TAddTabMemDev();
        record->segmentListIndex = f.segmentIndex;
        dev.reset(record);
    } else {
        dev.reset(new TMemDev());
    }
    dev->familyCodeKey = 1;
    dev->pinCodeKey = 1;
    dev->blankValue = 0xFF;
    dev->size = f.addresses;
    dev->dataWidth = static_cast<std::uint16_t>(8 * f.unitBytes);
    dev->normalSectorLayout = f.normalSector;
    dev->configSectorLayout = f.configSector;
    dev->bufferSize = f.bufferBytes;
    return RecordPtr<TDev>(dev.release());
}

const char* StemOf(std::uint16_t familyCode) {
    for (const FamilyFileRow& row : FamilyFileTable)
        if (row.familyCode == familyCode) return row.stem;
    throw BuildError("no family file for family code " + std::to_string(familyCode));
}

std::vector<std::uint8_t> BuildFamilyFile(const Family& f) {
    RegisterBuilderStreamClasses();
    ResourceWriter file;
    const TOptionBlock options = Options(f);
    file.Add("Version", TVersion(FamilyFileVersion));
    file.Add("Kernel", KernelImage(MakeKernelHeader(Counts(), f.capabilities, options)));

    RecordPtr<TFamCode> fam(new TFamCode());
    fam->parameters = {VoltageParameter(MgVcc, 500, 0), VoltageParameter(MgVpp, 500, 1),
                       TimeParameter(MgProgramTime, 0, 20), CountParameter(MgRetries, 25, true),
                       CountParameter(MgPage, static_cast<std::uint32_t>(f.page))};
    if (f.record == Record::AddressTable) {
        fam->parameters.push_back(CountParameter(MgEndAddr, f.lastAddress));
        fam->parameters.push_back(CountParameter(MgEndErase, f.lastAddress));
    }
    std::uint16_t wave = 1;
    for (const Routine& r : f.routines) {
        file.Add(ResourceKey(KindWaveCode, wave), *MakeWaveCode(r.rawFlag, r.bytes));
        FamilyWaveItem item;
        item.routineRow = static_cast<std::uint16_t>(Fun(r.name));
        item.waveCodeKey = wave++;
        fam->waves.push_back(std::move(item));
    }
    fam->block = MakeDeviceOptionBytes(f.capabilities, options);
    file.Add(ResourceKey(KindDevice, 1), *DeviceRecord(f));
    file.Add(ResourceKey(KindFamCode, 1), *fam);

    file.Add(ResourceKey(KindPinCode, 1), *MakeMemoryPinCode32());
    AddFamilyNames(file, VariableNames, ParameterNames, RoutineNames());
    return file.Block();
}

}  // namespace

const std::vector<MemoryGroupDevice>& MemoryGroupDevices() {
    static const std::vector<MemoryGroupDevice> devices = {
        {"TPageMemGroup", "OV28C64", 602, DeviceEPROM, 0x64},
        {"TSmallPageGroup", "OV28LV64", 1102, DeviceEPROM, 0x65},
        {"TPageMemSNGroup", "OV28C64S", 2102, DeviceEPROM, 0x66},
        {"TSmallPageSNGroup", "OV28LV64S", 2202, DeviceEPROM, 0x67},
        {"TFullPageGroup", "OV45DB64", 2402, DeviceFlash, 0x45},
        {"TMCUMemGroup", "OV87C11", 702, DeviceMCU, 0x51},
        {"TMCUMemSNGroup", "OV16C54", 2602, DeviceMCU, 0x54},
        {"TEncMCUMemGroup", "OV87C11E", 902, DeviceMCU, 0x52},
        {"TEFPMemGroup", "OV28F036", 3002, DeviceFlash, 0x36},
        {"TAddTabMemGroup", "OV89C1K", 1002, DeviceMCU, 0x89},
        {"TNewMemGroup", "OV29C256", 1202, DeviceFlash, 0x29},
        {"TNewAddTabGroup", "OV89C18", 1502, DeviceMCU, 0x8A},
        {"TTMMSMemGroup", "OV89T1K", 2502, DeviceMCU, 0x8B},
    };
    return devices;
}

const MemoryGroupDevice& MemoryGroupDeviceOf(const std::string& groupClass) {
    for (const MemoryGroupDevice& d : MemoryGroupDevices())
        if (groupClass == d.groupClass) return d;
    throw BuildError("no sample device for " + groupClass);
}

std::vector<CatalogueDevice> MemoryGroupCatalogue(Edition edition) {
    std::vector<CatalogueDevice> devices;
    for (const MemoryGroupDevice& d : MemoryGroupDevices())
        devices.push_back({d.name, EditionFamilyCode(edition, d.familyCode), 1, d.type, SampleManufacturerId, d.deviceId});
    return devices;
}

std::vector<MemoryGroupFamilyFile> BuildMemoryGroupFamilyFiles() {
    std::vector<MemoryGroupFamilyFile> files;
    for (const MemoryGroupDevice& d : MemoryGroupDevices())
        files.push_back({std::string(StemOf(d.familyCode)) + ".rez", BuildFamilyFile(FamilyOf(d.groupClass))});
    return files;
}

}  // namespace tools
