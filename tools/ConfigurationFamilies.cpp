/*
 * Builds one family file with two sample devices whose configuration can be set, and the catalogue
 * entries that name them. Each device gets the common memory routines plus its own, assembled to
 * wave bytes. The flash routines work on the sector in VarAddress, while the register routines
 * fetch and store numbered configuration values. BuildConfigurationFamilyFile writes the kernel,
 * then per device the device record, its wave records and a family record tying routine rows to
 * wave keys. The routines report through the first byte of VarDataIn and use other variables as
 * scratch space.
 */
#include "tools/ConfigurationFamilies.h"

#include <string>
#include <utility>

#include "foundation/ResourceFile.h"
#include "link/ProgrammerCommands.h"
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

// The catalogue and the family file must use the same device codes; within the file they are also
// record keys, so the two must differ.
constexpr std::uint16_t SectorFlashDeviceCode = 1;
constexpr std::uint16_t RegisterPartDeviceCode = 2;
constexpr std::uint8_t SectorFlashDeviceId = 0x69;
constexpr std::uint8_t RegisterPartDeviceId = 0x85;
// Four registers fill cells 0 to 7, directly below the lock in cell 8. A fifth register would need
// cells 8 and 9 and overwrite the lock.
constexpr int RegisterCount = 4;

// The kinds of a configuration value the runtime reads and writes.
constexpr int ConfigCheck = 0;
constexpr int ConfigNumber = 2;

// Without this check a negative row would be cast to an unsigned 16-bit number when the family
// record is filled, turning -1 into row 65535.
int Fun(const char* name) {
    const int routine = MemoryRoutine(name);
    if (routine < 0) throw BuildError(std::string("no routine ") + name);
    return routine;
}

// Selects one-byte units, then sends the four bytes of VarAddress, byte 0 first. Routines that act
// on a sector call it before their own command, since that command carries no address.
void SetPosition(WaveAssembler& w) {
    w.SendCommand(sim::DialectSetUnitBytes).SendData(1).SendCommand(sim::DialectSetAddress);
    for (int k = 0; k < 4; ++k) w.SendDataFromVar(VarAddress, k);
}

// A command answered by the latched status, folded into the first byte of
// DataIn so that one failing write fails the routine on that module.
void FoldStatus(WaveAssembler& w) {
    // VarDataIn must hold 0xFF before the first fold. Because the statuses are combined with And,
    // a bit cleared by one command stays cleared whatever later ones report. VarExtCode is
    // overwritten each time, so it cannot carry a value across a fold.
    w.SendData(0xFF).SetBytes(VarExtCode, 0, {0, 0, 0, 0}).ReadByte(VarExtCode, 0);
    w.ByteLogic(LogicOp::And, VarDataIn, VarExtCode, 1);
}

// --- the flash protected sector by sector ------------------------------------------------
// The sector loops put the sector's first address into Address and, for
// protect and verify, 1 into the first byte of DataOut when the operator
// checked that sector.

MemoryFamilyRoutine ProtectCheckedSector() {
    WaveAssembler w("PROTECT", MemoryLimits());
    // Only the first byte of VarDataOut is copied into the cleared variable, so the remaining
    // bytes of VarDataOut cannot upset the comparison with 1.
    w.SetBytes(VarExtDev, 0, {0, 0, 0, 0}).CopyBytes(VarExtDev, 0, VarDataOut, 0, 1);
    w.IfImm(VarExtDev, Cmp::Eq, 1);
    SetPosition(w);
    w.SendCommand(sim::DialectProtectSector).SendData(0xFF).ReadByte(VarDataIn, 0);
    // An unchecked sector gets no chip command. Setting the status by hand keeps one left from an
    // earlier step from being taken for this sector's result.
    w.Else().SetBytes(VarDataIn, 0, {0xFF}).EndIf();
    return {"_FUN_PROTECT", 0, w.Bytes()};
}

MemoryFamilyRoutine VerifySectorProtection() {
    WaveAssembler w("VERIFYCFG", MemoryLimits());
    SetPosition(w);
    // Unlike protecting, verifying runs for unchecked sectors too: the wanted state is sent along,
    // so the chip's state is compared in both directions.
    w.SendCommand(sim::DialectCompareSectorProtection).SendDataFromVar(VarDataOut, 0);
    w.SendData(0xFF).ReadByte(VarDataIn, 0);
    return {"_FUN_VERIFYCFG", 0, w.Bytes()};
}

MemoryFamilyRoutine ReadSectorProtection() {
    WaveAssembler w("READCFG", MemoryLimits());
    SetPosition(w);
    // The byte read is the sector's protection itself, not a latched status, so no 0xFF is sent
    // before it. Clearing four bytes first leaves the upper ones zero.
    w.SetBytes(VarDataIn, 0, {0, 0, 0, 0}).SendCommand(sim::DialectReadSectorProtection).ReadByte(VarDataIn, 0);
    return {"_FUN_READCFG", 0, w.Bytes()};
}

// The first name goes to the assembler, the second is the one Fun looks up. Sector erase needs
// atPosition, while unprotect and chip erase are sent without an address.
MemoryFamilyRoutine LatchedRoutine(const char* name, const char* routine, int command, bool atPosition) {
    WaveAssembler w(name, MemoryLimits());
    if (atPosition) SetPosition(w);
    w.SendCommand(command).SendData(0xFF).ReadByte(VarDataIn, 0);
    return {routine, 0, w.Bytes()};
}

// --- the part with option registers --------------------------------------------------------
// The whole configuration is one step: every register, then the lock.

// Register i's two cells, written (or compared) from its configuration number.
void EachRegisterCell(WaveAssembler& w, int command) {
    // The caller must set VarDataIn to 0xFF first, as the eight statuses are folded into it. For
    // register 2 holding 0x1234, byte 0x34 goes to cell 4 and 0x12 to cell 5.
    for (int i = 0; i < RegisterCount; ++i) {
        w.SetBytes(VarDataOut, 0, {0, 0, 0, 0}).GetConfigValue(ConfigNumber, i, VarDataOut);
        for (int half = 0; half < 2; ++half) {
            w.SendCommand(command).SendData(2 * i + half).SendDataFromVar(VarDataOut, half);
            FoldStatus(w);
        }
    }
}

// The lock cell reads 0x00 once "Lock Registers" was checked and written.
void LockCell(WaveAssembler& w, int command, bool onlyWhenChecked) {
    w.SetBytes(VarExtDev, 0, {0, 0, 0, 0}).GetConfigValue(ConfigCheck, 0, VarExtDev);
    // Only bit 0 of the check's first byte decides, so the comparison below sees 1 or 0 there.
    w.ByteLogicImm(LogicOp::And, VarExtDev, 1, 1);
    w.IfImm(VarExtDev, Cmp::Eq, 1);
    w.SendCommand(command).SendData(static_cast<int>(OptionRegisterLockCell)).SendData(0x00);
    FoldStatus(w);
    // Writing leaves the lock cell alone when the check is off. Verifying must still look at it
    // and expects 0xFF, so a chip that is locked against the operator's setting does not pass.
    if (!onlyWhenChecked) {
        w.Else();
        w.SendCommand(command).SendData(static_cast<int>(OptionRegisterLockCell)).SendData(0xFF);
        FoldStatus(w);
    }
    w.EndIf();
}

MemoryFamilyRoutine WriteRegisters() {
    WaveAssembler w("PROTECT", MemoryLimits());
    // 0xFF is the neutral start for the And in FoldStatus; from zero, no status could ever show
    // success.
    w.SetBytes(VarDataIn, 0, {0xFF});
    EachRegisterCell(w, sim::DialectWriteConfiguration);
    LockCell(w, sim::DialectWriteConfiguration, true);
    return {"_FUN_PROTECT", 0, w.Bytes()};
}

// Walks the same cells as WriteRegisters with the compare command. A change to the cell layout
// belongs in the shared helpers, so that writing and verifying stay in step.
MemoryFamilyRoutine VerifyRegisters() {
    WaveAssembler w("VERIFYCFG", MemoryLimits());
    w.SetBytes(VarDataIn, 0, {0xFF});
    EachRegisterCell(w, sim::DialectCompareConfiguration);
    LockCell(w, sim::DialectCompareConfiguration, false);
    return {"_FUN_VERIFYCFG", 0, w.Bytes()};
}

MemoryFamilyRoutine ReadRegisters() {
    WaveAssembler w("READCFG", MemoryLimits());
    for (int i = 0; i < RegisterCount; ++i) {
        // VarDataOut serves as the assembly buffer: the two cells land in bytes 0 and 1, and
        // clearing it keeps the previous register out of the stored number.
        w.SetBytes(VarDataOut, 0, {0, 0, 0, 0});
        for (int half = 0; half < 2; ++half)
            w.SendCommand(sim::DialectReadConfiguration).SendData(2 * i + half).ReadByte(VarDataOut, half);
        w.SetConfigValue(ConfigNumber, i, VarDataOut);
    }
    w.SetBytes(VarExtDev, 0, {0, 0, 0, 0});
    w.SendCommand(sim::DialectReadConfiguration).SendData(static_cast<int>(OptionRegisterLockCell));
    w.ReadByte(VarExtDev, 0);
    // The sense is inverted: cell value 0x00 means locked and stores check 1, any other value
    // stores 0. This mirrors LockCell, which writes 0x00 for a checked lock.
    w.IfImm(VarExtDev, Cmp::Eq, 0).SetBytes(VarExtCode, 0, {1, 0, 0, 0});
    w.Else().SetBytes(VarExtCode, 0, {0, 0, 0, 0}).EndIf();
    w.SetConfigValue(ConfigCheck, 0, VarExtCode);
    // No status is folded while reading, so the routine sets the value itself, the same one an
    // unchecked sector reports.
    w.SetBytes(VarDataIn, 0, {0xFF});
    return {"_FUN_READCFG", 0, w.Bytes()};
}

// --- the devices -----------------------------------------------------------------------------

constexpr std::uint32_t Capabilities =
    CapEditMainBuffer | CapRead | CapBlankCheck | CapProgram | CapVerify | CapProtectConfigure | CapErase;

// The order of the routines decides their wave keys, as the file builder numbers them while
// walking this list.
struct ConfiguredDevice {
    std::uint16_t deviceCode;
    std::uint32_t sizeBytes;
    std::uint32_t sectorBytes;        // erase sector; the whole part for a chip erase
    std::uint32_t configSectorBytes;  // protection sector; the whole part for one configuration step
    std::uint16_t configurationCode;
    std::vector<MemoryFamilyRoutine> routines;
};

// Program erases (unprotecting first), programs, verifies, then writes the
// configuration and verifies it.
TOptionBlock Options(std::uint32_t sizeBytes) {
    using namespace memoption;
    // End addresses are inclusive: the flash of 0x45000 bytes ends at 0x44FFF, the register part
    // of 0x2000 at 0x1FFF.
    const auto last = static_cast<std::int32_t>(sizeBytes - 1);
    OptionBlockBuilder b;
    b.Number(MemoryStartAddress, 0)
        .Number(MemoryEndAddress, last)
        .Number(MemoryStartErase, 0)
        .Number(MemoryEndErase, last)
        .Number(MemoryBufferSize, static_cast<std::int32_t>(sizeBytes))
        .Number(MemoryInsertionTimer, 5);
    // In each Check call the second argument lists the items offered and the third those checked
    // at first. Here the insertion test is offered but off, the device ID check on.
    b.Check(OptionWordGeneral, GeneralInsertionTest | GeneralDeviceIdCheck, GeneralDeviceIdCheck);
    b.Check(OptionWordProgram, 0x1BF,
            ProgramAutoErase | ProgramProgram | ProgramVerify | ProgramProtect | ProgramVerifyConfig);
    b.Check(OptionWordErase, 0xF, EraseDeviceIdCheck | EraseUnprotect | EraseBlankCheck);
    b.Radio(0, 0).Radio(2, 0).Radio(3, 0);
    return b.Block();
}

// Both lists start from the common routines. The flash adds five, with erase working at a sector
// address; the register part adds four, erases as a whole and has no unprotect routine.
std::vector<ConfiguredDevice> Devices() {
    std::vector<MemoryFamilyRoutine> sectorFlash = MemoryFamilyCommonRoutines();
    for (MemoryFamilyRoutine& r :
         std::vector<MemoryFamilyRoutine>{LatchedRoutine("ERASE", "_FUN_ERASE", sim::DialectSectorErase, true),
                                          LatchedRoutine("UNPROTECT", "_FUN_UNPROTECT", sim::DialectUnprotect, false),
                                          ProtectCheckedSector(), VerifySectorProtection(), ReadSectorProtection()})
        sectorFlash.push_back(std::move(r));
    std::vector<MemoryFamilyRoutine> registerPart = MemoryFamilyCommonRoutines();
    for (MemoryFamilyRoutine& r :
         std::vector<MemoryFamilyRoutine>{LatchedRoutine("ERASE", "_FUN_ERASE", sim::DialectChipErase, false),
                                          WriteRegisters(), VerifyRegisters(), ReadRegisters()})
        registerPart.push_back(std::move(r));
    const std::uint32_t flashBytes = SectorProtectedFlashSectors * SectorProtectedFlashSectorBytes;
    // The flash is erased and configured in 4 KB steps, 69 for the whole part. The register part
    // gives its full 0x2000 bytes for both sizes, so one step covers each.
    return {
        {SectorFlashDeviceCode, flashBytes, SectorProtectedFlashSectorBytes, SectorProtectedFlashSectorBytes,
         SectorProtectedFlashConfiguration, std::move(sectorFlash)},
        {RegisterPartDeviceCode, 0x2000, 0x2000, 0x2000, OptionRegisterPartConfiguration, std::move(registerPart)},
    };
}

}  // namespace

// Only the family code depends on the edition; names, device codes and IDs stay the same.
std::vector<CatalogueDevice> ConfigurationCatalogue(Edition edition) {
    const std::uint16_t family = EditionFamilyCode(edition, ConfigurationFamilyCode);
    return {
        {SectorProtectedFlashName, family, SectorFlashDeviceCode, DeviceFlash, SampleManufacturerId,
         SectorFlashDeviceId},
        {OptionRegisterPartName, family, RegisterPartDeviceCode, DeviceMCU, SampleManufacturerId, RegisterPartDeviceId},
    };
}

std::vector<std::uint8_t> BuildConfigurationFamilyFile() {
    RegisterBuilderStreamClasses();
    ResourceWriter file;
    const std::vector<ConfiguredDevice> devices = Devices();
    // The kernel's default options use the first device's size, here the flash.
    AddMemoryFamilyKernel(file, Capabilities, Options(devices.front().sizeBytes));

    // The counter runs on across both devices because their wave records share one file;
    // restarting it would give two routines the same key.
    std::uint16_t wave = 1;
    for (const ConfiguredDevice& d : devices) {
        AddMemoryDevice(file, {d.deviceCode, d.deviceCode, 1, d.sizeBytes, d.sectorBytes, d.configSectorBytes});

        RecordPtr<TFamCode> fam(new TFamCode());
        fam->parameters = {VoltageParameter(ParVcc, 500, 0), VoltageParameter(ParVpp, 500, 1),
                           TimeParameter(ParProgramTime, 0, 20), CountParameter(ParRetries, 25, true)};
        for (const MemoryFamilyRoutine& r : d.routines) {
            file.Add(ResourceKey(KindWaveCode, wave), *MakeWaveCode(r.rawFlag, r.bytes));
            FamilyWaveItem item;
            item.routineRow = static_cast<std::uint16_t>(Fun(r.name));
            // The counter advances only after the record above was added under the same number,
            // which keeps the item and its wave code paired.
            item.waveCodeKey = wave++;
            fam->waves.push_back(std::move(item));
        }
        fam->configurationCode = d.configurationCode;
        // Each device carries its own option block, so the register part ends at 0x1FFF and not at
        // the kernel's 0x44FFF.
        fam->block = MakeDeviceOptionBytes(Capabilities, Options(d.sizeBytes));
        file.Add(ResourceKey(KindFamCode, d.deviceCode), *fam);
    }
    AddMemoryFamilyNames(file);
    return file.Block();
}

}  // namespace tools
