#include "tools/SampleWorld.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <utility>

#include "foundation/Catalogue.h"
#include "foundation/ResourceFile.h"
#include "link/ProgrammerCommands.h"
#include "runtime/Kernel.h"
#include "runtime/MemGroup.h"
#include "sim/ProgrammerCore.h"
#include "sim/SimulationFile.h"
#include "tables/OperationOptions.h"
#include "tools/BuildError.h"
#include "tools/ConfigurationFamilies.h"
#include "tools/MemoryGroupFamilies.h"
#include "tools/PlaceholderImages.h"
#include "tools/RecordBuilders.h"
#include "tools/ResourceWriter.h"
#include "tools/TestFamilies.h"
#include "tools/WaveAssembler.h"

namespace tools {

const std::vector<std::string> MemoryRoutineNames = {
    "_FUN_POWERON",       "_FUN_POWEROFF",      "_FUN_DEVINIT",       "_FUN_DEVRESET",   "_FUN_GETID",
    "_FUN_READ",          "_FUN_READCFG",       "_FUN_BLKCHK",        "_FUN_BLKCHKCFG",  "_FUN_PROG",
    "_FUN_VERIFY",        "_FUN_VERIFYCFG",     "_FUN_ERASE",         "_FUN_PROTECT",    "_FUN_PREUNPROTECT",
    "_FUN_UNPROTECT",     "_FUN_UNLOCK",        "_FUN_PRECONFIG",     "_FUN_POSTCONFIG", "_FUN_PREEDITBUF",
    "_FUN_POSTEDITBUF",   "_FUN_DNLDREAD",      "_FUN_DNLDBLKCHK",    "_FUN_DNLDPROG",   "_FUN_DNLDPROGVER",
    "_FUN_DNLDVERIFY",    "_FUN_DNLDPREERASE",  "_FUN_XC5204Data",    "_FUN_ENGINEER",   "_FUN_DNLDGETID",
    "_FUN_DNLDREADCFG",   "_FUN_DNLDBLKCHKCFG", "_FUN_DNLDVERIFYCFG", "_FUN_DNLDERASE",  "_FUN_DNLDPROTECT",
    "_FUN_DNLDUNPROTECT", "_FUN_DNLDENGINEER",
};

int MemoryRoutine(const std::string& name) {
    const auto it = std::find(MemoryRoutineNames.begin(), MemoryRoutineNames.end(), name);
    return it == MemoryRoutineNames.end() ? -1 : static_cast<int>(it - MemoryRoutineNames.begin());
}

std::uint16_t EditionFamilyCode(Edition edition, std::uint16_t usbCode) {
    // The parallel-port edition numbers every family one lower.
    return edition == Edition::Usb ? usbCode : static_cast<std::uint16_t>(usbCode - 1);
}

namespace {

const std::vector<std::string> VariableNames = {"Address", "DataIn",  "DataOut", "Mode",    "ChipSize", "IDCnt",
                                                "IDNum",   "ManCode", "DevCode", "ExtCode", "ManDev",   "DevDev",
                                                "ExtDev",  "System",  "Module",  "Offset"};
const std::vector<std::string> ParameterNames = {"VCC", "VPP", "TPROG", "RETRY"};

constexpr int PinGroupCount = 4;  // 0 address, 1 data, 2 control, 3 ground
constexpr int PinRoleCount = 5;   // 0 supply, 1 ground, 2 chip enable, 3 output enable, 4 write enable

KernelCounts MemoryKernelCounts() {
    return {SampleParameterCount, SampleVariableCount, PinGroupCount, PinRoleCount,
            static_cast<int>(MemoryRoutineNames.size())};
}

}  // namespace

WaveLimits MemoryLimits() {
    const KernelCounts c = MemoryKernelCounts();
    return {c.variables, c.parameters, c.routines, c.pinRoles, c.pinGroups};
}

namespace {

int Fun(const char* name) {
    return RoutineRow(MemoryRoutineNames, name);
}

// --- routines ------------------------------------------------------------------------

// A chip operation of the unit's dialect whose latched status lands in the
// first byte of DataIn, where the block loops look for the module status.
void LatchedOperation(WaveAssembler& w, int command) {
    w.SendCommand(command).SendData(0xFF).ReadByte(VarDataIn, 0);
}

// The unit size and the position of the next chip operation: the device
// address the group put into Address.
void SetPosition(WaveAssembler& w) {
    w.SendCommand(sim::DialectSetUnitBytes).SendData(1).SendCommand(sim::DialectSetAddress);
    for (int k = 0; k < 4; ++k) w.SendDataFromVar(VarAddress, k);
}

std::vector<std::uint8_t> PowerOn() {
    WaveAssembler w("POWERON", MemoryLimits());
    // Supply first, then the modules' switches, then let the supply settle.
    w.SetChannelParam(ParVcc).ModuleSwitchLines(0x3F).Delay(1000);
    return w.Bytes();
}

std::vector<std::uint8_t> PowerOff() {
    WaveAssembler w("POWEROFF", MemoryLimits());
    w.ModuleSwitchLines(0x2F).SetChannelCode(0, 0);
    return w.Bytes();
}

std::vector<std::uint8_t> DevInit() {
    WaveAssembler w("DEVINIT", MemoryLimits());
    // The block transfers of a step run in the stream its resident routine
    // chooses; the group names the step in Mode. Other steps (erase,
    // protection) work cell by cell with the stream idle.
    const std::pair<std::uint32_t, const char*> streams[] = {
        {0, "_FUN_DNLDBLKCHK"}, {1, "_FUN_DNLDREAD"},   {2, "_FUN_DNLDPROG"},
        {3, "_FUN_DNLDPROG"},   {4, "_FUN_DNLDVERIFY"},
    };
    for (const auto& [mode, routine] : streams) w.IfImm(VarMode, Cmp::Eq, mode).RunFunction(Fun(routine)).EndIf();
    SetPosition(w);
    return w.Bytes();
}

std::vector<std::uint8_t> DevReset() {
    WaveAssembler w("DEVRESET", MemoryLimits());
    w.SendCommand(CmdSetModuleMode).SendData(GuardByte1).SendData(GuardByte2).SendData(0x40);
    return w.Bytes();
}

// The unit checks the expected codes on every module (its latched status is
// the pass mask the group reads from ManCode and DevCode); then each module's
// codes are read into its 4-byte slot of ManDev and DevDev for the report.
//
// A device with an identification list asks for one code at a time (IDNum
// counts the codes still to check): DevCode holds the code expected at the ID
// address, an even address reading the manufacturer code and an odd one the
// device code, as the chips show them. Each module's code goes to its slot of
// DevDev, and DevCode comes back as the mask of the modules that showed it.
std::vector<std::uint8_t> GetId() {
    WaveAssembler w("GETID", MemoryLimits());
    w.IfImm(VarIdNum, Cmp::Ge, 1);
    w.SetBytes(VarExtDev, 0, {0, 0, 0, 0}).CopyBytes(VarExtDev, 0, VarAddress, 0, 1);
    w.ByteLogicImm(LogicOp::And, VarExtDev, 1, 4);
    w.SetBytes(VarExtCode, 0, {0, 0, 0, 0});
    w.SetBytes(VarModule, 0, {0, 0, 0, 0}).SetBytes(VarOffset, 0, {0, 0, 0, 0});
    w.WhileImm(VarModule, Cmp::Lt, sim::SimModuleCount);
    w.SendCommand(sim::DialectReadId).SendDataFromVar(VarModule, 0);
    w.SetBytes(VarDataIn, 0, {0, 0, 0, 0}).ReadByte(VarDataIn, 0).ReadByte(VarDataIn, 1);
    w.SetBytes(VarDataOut, 0, {0, 0, 0, 0}).CopyBytesSrcOffsetVar(VarDataOut, 0, VarDataIn, VarExtDev, 1);
    w.CopyBytesDstOffsetVar(VarDevDev, VarOffset, VarDataOut, 0, 1);
    w.If(VarDataOut, Cmp::Eq, VarDevCode).FillBitsAtVar(VarExtCode, VarModule, 1, 1).EndIf();
    w.Increment(VarModule).ArithImm(ArithOp::Add, VarOffset, 4);
    w.EndWhile();
    w.SetBytes(VarDevCode, 0, {0, 0, 0, 0}).CopyBytes(VarDevCode, 0, VarExtCode, 0, 1);
    w.Else();
    w.SendCommand(sim::DialectCheckId).SendDataFromVar(VarManCode, 0).SendDataFromVar(VarDevCode, 0);
    w.SendData(0xFF).ReadByte(VarManCode, 0).CopyBytes(VarDevCode, 0, VarManCode, 0, 1);
    w.SetBytes(VarModule, 0, {0, 0, 0, 0}).SetBytes(VarOffset, 0, {0, 0, 0, 0});
    w.WhileImm(VarModule, Cmp::Lt, sim::SimModuleCount);
    w.SendCommand(sim::DialectReadId).SendDataFromVar(VarModule, 0);
    w.ReadByteAtVar(VarManDev, VarOffset).ReadByteAtVar(VarDevDev, VarOffset);
    w.Increment(VarModule).ArithImm(ArithOp::Add, VarOffset, 4);
    w.EndWhile();
    w.EndIf();
    return w.Bytes();
}

std::vector<std::uint8_t> SectorErase() {
    WaveAssembler w("ERASE", MemoryLimits());
    SetPosition(w);
    LatchedOperation(w, sim::DialectSectorErase);
    return w.Bytes();
}

std::vector<std::uint8_t> ChipCommand(const char* name, int command) {
    WaveAssembler w(name, MemoryLimits());
    LatchedOperation(w, command);
    return w.Bytes();
}

// A resident routine: a script of dialect commands the unit runs when called,
// choosing the stream of the block transfers that follow.
std::vector<std::uint8_t> StreamScript(std::uint16_t id, std::uint8_t mode) {
    const std::uint8_t body[] = {sim::DialectSetUnitBytes, 1, CmdSetModuleMode, GuardByte1, GuardByte2, mode};
    return ResidentItem(id, body);
}

// --- the family file -----------------------------------------------------------------

using Routine = MemoryFamilyRoutine;

std::vector<Routine> CommonRoutines() {
    return {
        {"_FUN_POWERON", 0, PowerOn()},
        {"_FUN_POWEROFF", 0, PowerOff()},
        {"_FUN_DEVINIT", 0, DevInit()},
        {"_FUN_DEVRESET", 0, DevReset()},
        {"_FUN_GETID", 0, GetId()},
        {"_FUN_DNLDREAD", 4, StreamScript(0x0101, static_cast<std::uint8_t>(sim::StreamMode::Read))},
        {"_FUN_DNLDBLKCHK", 4, StreamScript(0x0102, static_cast<std::uint8_t>(sim::StreamMode::BlankCheck))},
        {"_FUN_DNLDPROG", 4, StreamScript(0x0103, static_cast<std::uint8_t>(sim::StreamMode::Program))},
        {"_FUN_DNLDVERIFY", 4, StreamScript(0x0104, static_cast<std::uint8_t>(sim::StreamMode::Verify))},
    };
}

std::vector<Routine> FlashOnlyRoutines() {
    return {
        {"_FUN_ERASE", 0, SectorErase()},
        {"_FUN_PROTECT", 0, ChipCommand("PROTECT", sim::DialectProtect)},
        {"_FUN_UNPROTECT", 0, ChipCommand("UNPROTECT", sim::DialectUnprotect)},
    };
}

TOptionBlock MemoryOptions(std::uint32_t lastAddress, std::uint32_t bufferBytes, bool erasable) {
    OptionBlockBuilder b;
    b.MemoryRange(lastAddress, lastAddress, bufferBytes);
    // General: insertion test, device ID check (checked).
    b.Check(OptionWordGeneral, GeneralInsertionTest | memoption::GeneralDeviceIdCheck, memoption::GeneralDeviceIdCheck);
    if (erasable) {
        // Program: every item but the extra loop; erase, program, verify checked.
        b.Check(OptionWordProgram, 0x1BF,
                memoption::ProgramAutoErase | memoption::ProgramProgram | memoption::ProgramVerify);
        // Erase: device ID check, unprotect, blank check, no display; the ID
        // check and the blank check checked, so a Program that erases first
        // still refuses a chip of another part before it touches it.
        b.Check(OptionWordErase, 0xF, memoption::EraseDeviceIdCheck | memoption::EraseBlankCheck);
    } else {
        // A part that cannot be erased offers no erase items.
        b.Check(OptionWordProgram, 0x18E,
                memoption::ProgramBlankCheck | memoption::ProgramProgram | memoption::ProgramVerify);
    }
    b.Radio(0, 0).Radio(2, 0).Radio(3, 0);
    return b.Block();
}

constexpr std::uint32_t FlashCapabilities =
    CapEditMainBuffer | CapRead | CapBlankCheck | CapProgram | CapVerify | CapProtectConfigure | CapErase;
constexpr std::uint32_t OtpCapabilities = CapEditMainBuffer | CapRead | CapBlankCheck | CapProgram | CapVerify;

struct MemoryDevice {
    std::uint16_t deviceCode;
    std::uint16_t famKey;
    std::uint16_t pinKey;
    std::uint32_t sizeBytes;
    std::uint32_t sectorBytes;
    std::uint32_t configSectorBytes;
    std::uint32_t capabilities;
    bool erasable;
};

void CheckRoutineRows(const std::vector<FamilyWaveItem>& rows) {
    for (const FamilyWaveItem& row : rows) {
        if (row.routineRow >= MemoryRoutineNames.size()) throw BuildError("wave row outside the routine table");
    }
}

}  // namespace

std::vector<std::uint8_t> BuildMemoryFamilyFile() {
    RegisterBuilderStreamClasses();
    ResourceWriter file;

    // The kernel's own options are those of the first device; each family
    // code carries its device's options in place of them.
    AddMemoryFamilyKernel(file, FlashCapabilities, MemoryOptions(0x3FFFF, 0x40000, true));

    // Wave codes: one record per routine body, shared by the devices.
    std::map<std::string, std::uint16_t> waveKeys;
    std::uint16_t nextWave = 1;
    auto addWaves = [&](const std::vector<Routine>& routines) {
        for (const Routine& routine : routines) {
            file.Add(ResourceKey(KindWaveCode, nextWave), *MakeWaveCode(routine.rawFlag, routine.bytes));
            waveKeys[routine.name] = nextWave++;
        }
    };
    addWaves(CommonRoutines());
    addWaves(FlashOnlyRoutines());

    const std::vector<MemoryDevice> devices = {
        {SampleFlashDeviceCode, 1, 1, 0x40000, 0x10000, 0x10000, FlashCapabilities, true},
        {SampleOtpDeviceCode, 2, 2, 0x10000, 0x10000, 0, OtpCapabilities, false},
    };
    for (const MemoryDevice& d : devices) {
        AddMemoryDevice(file, {d.deviceCode, d.famKey, d.pinKey, d.sizeBytes, d.sectorBytes, d.configSectorBytes});

        RecordPtr<TFamCode> fam(new TFamCode());
        fam->parameters = {VoltageParameter(ParVcc, 500, 0), VoltageParameter(ParVpp, d.erasable ? 500 : 1250, 1),
                           TimeParameter(ParProgramTime, 0, 20), CountParameter(ParRetries, 25, true)};
        std::vector<Routine> routines = CommonRoutines();
        if (d.erasable) {
            for (Routine& r : FlashOnlyRoutines()) routines.push_back(std::move(r));
        }
        for (const Routine& r : routines) {
            FamilyWaveItem item;
            item.routineRow = static_cast<std::uint16_t>(Fun(r.name));
            item.waveCodeKey = waveKeys.at(r.name);
            fam->waves.push_back(std::move(item));
        }
        CheckRoutineRows(fam->waves);
        fam->block = MakeDeviceOptionBytes(d.capabilities, MemoryOptions(d.sizeBytes - 1, d.sizeBytes, d.erasable));
        file.Add(ResourceKey(KindFamCode, d.famKey), *fam);
    }

    AddMemoryFamilyNames(file);
    return file.Block();
}

void AddMemoryDevice(ResourceWriter& file, const MemoryDeviceShape& d) {
    RecordPtr<TMemDev> dev(new TMemDev());
    dev->familyCodeKey = d.famKey;
    dev->pinCodeKey = d.pinKey;
    dev->blankValue = 0xFF;
    dev->size = d.sizeBytes;
    dev->dataWidth = 8;
    dev->normalSectorLayout = d.sectorBytes;
    dev->configSectorLayout = d.configSectorBytes;
    dev->bufferSize = d.sizeBytes;
    file.Add(ResourceKey(KindDevice, d.deviceCode), *dev);
}

void AddMemoryFamilyKernel(ResourceWriter& file, std::uint32_t capabilities, const TOptionBlock& options) {
    file.Add("Version", TVersion(FamilyFileVersion));
    file.Add("Kernel", KernelImage(MakeKernelHeader(MemoryKernelCounts(), capabilities, options)));
}

std::vector<MemoryFamilyRoutine> MemoryFamilyCommonRoutines() {
    return CommonRoutines();
}

void AddMemoryFamilyNames(ResourceWriter& file) {
    // A 32-pin flash and a 28-pin memory, each centred in the socket.
    file.Add(ResourceKey(KindPinCode, 1), *MakeMemoryPinCode32());
    file.Add(ResourceKey(KindPinCode, 2), *MakePinCode(28,
                                                       {{0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
                                                        {1, {16, 17, 18, 19, 20, 21, 22, 23}},
                                                        {2, {24, 25}},
                                                        {3, {13}}},
                                                       {{0, 27}, {1, 13}, {2, 24}, {3, 25}, {4, 26}}));

    AddFamilyNames(file, VariableNames, ParameterNames, MemoryRoutineNames);
}

std::vector<std::uint8_t> BuildCatalogue(Edition edition) {
    RegisterBuilderStreamClasses();
    ResourceWriter file;
    CheckVendorName(SampleVendorName);

    const std::uint16_t family = EditionFamilyCode(edition, MemoryFamilyCode);
    std::vector<CatalogueDevice> devices = {
        {SampleFlashName, family, SampleFlashDeviceCode, DeviceFlash, SampleManufacturerId, SampleFlashDeviceId},
        {SampleOtpName, family, SampleOtpDeviceCode, DeviceEPROM, SampleManufacturerId, SampleOtpDeviceId},
        // The flash in its square carrier: the same chip through a socket
        // adapter, with a note on choosing it, and its codes read one by one
        // at their addresses from identification list 1.
        {SampleAdaptedFlashName, family, SampleFlashDeviceCode, DeviceFlash, SampleManufacturerId, SampleFlashDeviceId,
         SampleAdaptedFlashIdList, SampleAdaptedFlashAdapter, SampleAdaptedFlashNote},
    };
    for (CatalogueDevice& d : MemoryGroupCatalogue(edition)) devices.push_back(std::move(d));
    for (CatalogueDevice& d : ConfigurationCatalogue(edition)) devices.push_back(std::move(d));
    for (CatalogueDevice& device : TestFamilyCatalogueDevices(edition)) devices.push_back(std::move(device));
    const TDevPool pool = MakeDevicePool(devices);

    RecordPtr<TVendorCollection> vendors(new TVendorCollection(1, 1));
    vendors->Insert(new TVendor(SampleVendorName));
    file.Add("AllDevice", *vendors);
    file.Add(SampleVendorName, pool);
    return file.Block();
}

std::vector<SampleFile> BuildSampleWorld() {
    std::vector<SampleFile> files = {
        {CatalogueFileUsb, BuildCatalogue(Edition::Usb)},
        {CatalogueFileParallel, BuildCatalogue(Edition::ParallelPort)},
        {std::string(MemoryFamilyStem) + ".rez", BuildMemoryFamilyFile()},
        {std::string(ConfigurationFamilyStem) + ".rez", BuildConfigurationFamilyFile()},
        {BridgeFirmwareFile, BridgeFirmwareTable()},
        {ModuleImageFile, ModuleConfigurationImage()},
    };
    for (MemoryGroupFamilyFile& f : BuildMemoryGroupFamilyFiles()) files.push_back({f.name, std::move(f.bytes)});
    for (SampleFile& file : BuildTestFamilyFiles()) files.push_back(std::move(file));
    return files;
}

void WriteSampleWorld(const std::filesystem::path& folder) {
    // Built once per process: the same bytes every time, and building them
    // costs more than writing them, where the tests write a world per case.
    static const std::vector<SampleFile> files = BuildSampleWorld();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) throw BuildError("cannot create " + folder.string());
    for (const SampleFile& file : files) WriteFileAtomically(folder / file.name, file.bytes);
}

void AssembleIdentificationOfEachModule(WaveAssembler& w, const IdentificationVars& v) {
    w.SendCommand(sim::DialectCheckId).SendDataFromVar(v.manCode, 0).SendDataFromVar(v.devCode, 0);
    w.SendData(0xFF).ReadByte(v.manCode, 0).CopyBytes(v.devCode, 0, v.manCode, 0, 1);
    w.SetBytes(v.module, 0, {0, 0, 0, 0}).SetBytes(v.offset, 0, {0, 0, 0, 0});
    w.WhileImm(v.module, Cmp::Lt, sim::SimModuleCount);
    w.SendCommand(sim::DialectReadId).SendDataFromVar(v.module, 0);
    w.ReadByteAtVar(v.manDev, v.offset).ReadByteAtVar(v.devDev, v.offset);
    w.Increment(v.module).ArithImm(ArithOp::Add, v.offset, 4);
    w.EndWhile();
}

std::optional<DeviceSelectionRecord> SampleSelection(const std::filesystem::path& folder, const char* deviceName,
                                                     Edition edition) {
    const char* file = edition == Edition::Usb ? CatalogueFileUsb : CatalogueFileParallel;
    TResourceFile catalogue(std::make_unique<fpstream>(folder / file, std::ios::in));
    const std::unique_ptr<TDevPool> pool(catalogue.Get<TDevPool>(SampleVendorName));
    if (!pool) return std::nullopt;
    const std::unique_ptr<TDevice> device = FindDeviceByName(pool.get(), deviceName);
    if (!device) return std::nullopt;
    DeviceSelectionRecord selection{};
    std::snprintf(selection.VendorName, sizeof selection.VendorName, "%s", SampleVendorName);
    std::snprintf(selection.DeviceName, sizeof selection.DeviceName, "%s", device->name);
    TakeDeviceCodes(selection, *device);
    return selection;
}

}  // namespace tools
