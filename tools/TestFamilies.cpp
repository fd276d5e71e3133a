/*
 * Builds in memory the resource files of six test devices (three memory tests, a vector-tested
 * logic part, a programmable logic device and a flash with extra rows) and the data files used
 * with them. Each family function assembles its routines, fills a device record and an option
 * block, and passes them to FamilyFile, which turns them into one resource block. The families
 * share one set of variable, parameter and routine tables, so a row number means the same thing in
 * each of them. BuildTestFamilyFiles pairs the results with file names, and
 * TestFamilyCatalogueDevices supplies the catalogue rows that lead to the devices.
 */
#include "tools/TestFamilies.h"

#include <algorithm>
#include <map>
#include <sstream>
#include <utility>

#include "foundation/Catalogue.h"
#include "foundation/ResourceFile.h"
#include "groups/ExtraLoopGroup.h"
#include "groups/MemoryTestSupport.h"
#include "link/ProgrammerCommands.h"
#include "platform/ByteOrder.h"
#include "runtime/Kernel.h"
#include "runtime/LogicGroups.h"
#include "runtime/MemGroup.h"
#include "runtime/PofReader.h"
#include "sim/ProgrammerCore.h"
#include "tables/OperationOptions.h"
#include "tools/BuildError.h"
#include "tools/ResourceWriter.h"
#include "tools/SampleWorld.h"
#include "tools/WaveAssembler.h"

namespace tools {

namespace {

// One variable table, one parameter table and one routine table serve every
// family of this file; a family binds the names its group looks for.
enum Var : int {
    // The enumerators index VarNames, so both lists must change together and keep the same order.
    // Wave code carries these numbers, not the names. The first sixteen, up to VOffset, stand in
    // the same order as SampleVariable.
    VAddress, VDataIn, VDataOut, VMode, VChipSize, VIdCnt, VIdNum, VManCode, VDevCode, VExtCode, VManDev,
    VDevDev, VExtDev, VSystem, VModule, VOffset, VBlankState, VTestLoop, VTestData, VCol, VRow, VMask,
    VFuseType, VExtraLoop, VExtraLoopOrder, VarCount
};
// One name for each enumerator of Var, by position: VMode is 3 and "Mode" is the fourth entry. A
// missing or swapped entry would bind a group to the wrong variable.
const std::vector<std::string> VarNames = {
    "Address", "DataIn",     "DataOut",  "Mode",     "ChipSize", "IDCnt", "IDNum", "ManCode",  "DevCode",
    "ExtCode", "ManDev",     "DevDev",   "ExtDev",   "System",   "Module", "Offset", "BlankState", "TestLoop",
    "TestData", "Col",       "Row",      "Mask",     "FuseType", "ExtraLoop", "ExtraLoopOrder"};

// Indexes ParNames in the same way. A family supplies values only for the rows it uses; PPage, for
// instance, gets one only in the paged memory family.
enum Par : int { PVcc, PVpp, PProgramTime, PRetries, PPage, PVerVcc0, PVerVcc1, ParCount };
const std::vector<std::string> ParNames = {"VCC", "VPP", "TPROG", "RETRY", "Page", "VerVCC0", "VerVCC1"};

// The four extra names go after the memory family's own, so the rows of the shared names keep
// their numbers. The list is built on call because MemoryRoutineNames is defined in another source
// file, and a namespace constant here could be initialised before it.
std::vector<std::string> RoutineNames() {
    std::vector<std::string> names = MemoryRoutineNames;
    for (const char* name : {"_FUN_TEST", "_FUN_DNLDTEST", "_FUN_DNLDEXTRALOOP", "_FUN_SECXC5204Data"})
        names.emplace_back(name);
    return names;
}

// Gives the row of a routine name. RunFunction calls and the family code's wave items both take
// their rows from here, which is what makes a call in wave code reach the routine stored under
// that name.
int Fun(const std::string& name) {
    static const std::vector<std::string> names = RoutineNames();
    return RoutineRow(names, name);
}

// LogicPins fills exactly these numbers: groups 0 to 3 and roles 0 to 4. Both constants go into
// the kernel header and the assembler limits, so a further group or role needs them raised first.
constexpr int PinGroupCount = 4;
constexpr int PinRoleCount = 5;

// Filled by position, parameters before variables. The same counts go into each family's kernel
// header and, through Limits, into each assembler, so wave code is written against the table sizes
// that the file declares.
KernelCounts Counts() {
    return {ParCount, VarCount, PinGroupCount, PinRoleCount, static_cast<int>(RoutineNames().size())};
}

// The order differs from the one in Counts: variables come first here, then parameters, routines,
// pin roles and pin groups.
WaveLimits Limits() {
    const KernelCounts c = Counts();
    return {c.variables, c.parameters, c.routines, c.pinRoles, c.pinGroups};
}

// --- routines --------------------------------------------------------------------------------

struct Routine {
    std::string name;
    // 0 for assembled wave code, 4 for the resident items made by StreamScript; FamilyFile passes
    // it on unchanged to MakeWaveCode.
    std::uint16_t rawFlag = 0;
    std::vector<std::uint8_t> bytes;
};

Routine Wave(const std::string& name, WaveAssembler& w) {
    return {name, 0, w.Bytes()};
}

// A resident routine choosing the unit size and stream of the transfers
// that follow.
Routine StreamScript(const std::string& name, std::uint16_t id, std::uint8_t unitBytes, sim::StreamMode mode) {
    // The unit size is set before the mode is switched, so the stream starts with the right
    // transfer width. The mode byte must follow both guard bytes. The resident ids passed in are
    // all different within this file.
    const std::uint8_t body[] = {sim::DialectSetUnitBytes, unitBytes, CmdSetModuleMode, GuardByte1, GuardByte2,
                                 static_cast<std::uint8_t>(mode)};
    return {name, 4, ResidentItem(id, body)};
}

// Sends the command and then bytes 0 to 3 of the variable, so the position is always four bytes
// wide, however small the device.
void SetAddressFrom(WaveAssembler& w, int var) {
    w.SendCommand(sim::DialectSetAddress);
    for (int k = 0; k < 4; ++k) w.SendDataFromVar(var, k);
}

void SendPatternFrom(WaveAssembler& w, int var) {
    w.SendCommand(sim::DialectSetPattern);
    for (int k = 0; k < 4; ++k) w.SendDataFromVar(var, k);
}

// The supply is set from the VCC parameter before the lines are switched, and the delay comes last
// so that the part has settled when the next routine runs.
Routine PowerOn() {
    WaveAssembler w("POWERON", Limits());
    w.SetChannelParam(PVcc).ModuleSwitchLines(0x3F).Delay(1000);
    return Wave("_FUN_POWERON", w);
}

// Undoes PowerOn in reverse: the switch lines change first, then channel 0 goes to code 0. 2F
// differs from PowerOn's 3F only in bit 4.
Routine PowerOff() {
    WaveAssembler w("POWEROFF", Limits());
    w.ModuleSwitchLines(0x2F).SetChannelCode(0, 0);
    return Wave("_FUN_POWEROFF", w);
}

// Uses the same guarded mode command as StreamScript but sends no unit size, so the size chosen by
// an earlier stream stays in force after this routine.
Routine StreamIdle() {
    WaveAssembler w("DEVRESET", Limits());
    w.SendCommand(CmdSetModuleMode).SendData(GuardByte1).SendData(GuardByte2).SendData(0x40);
    return Wave("_FUN_DEVRESET", w);
}

// A cell routine: the position from Address, then the command with the
// DataOut byte (or none), its reply into DataIn.
Routine CellRoutine(const std::string& name, std::uint8_t command, bool withData) {
    // substr(5) drops the "_FUN_" prefix, so "_FUN_READ" is assembled as "READ". A name passed
    // here must be at least five characters long, or substr throws.
    WaveAssembler w(name.substr(5), Limits());
    SetAddressFrom(w, VAddress);
    w.SendCommand(command);
    if (withData) w.SendDataFromVar(VDataOut, 0);
    w.ReadByte(VDataIn, 0);
    return Wave(name, w);
}

// Unlike CellRoutine it sends no address: the command acts without a position and is followed by a
// fixed FF byte. The reply still has to be read, and it lands in DataIn.
Routine LatchedCommand(const std::string& name, std::uint8_t command) {
    WaveAssembler w(name.substr(5), Limits());
    w.SendCommand(command).SendData(0xFF).ReadByte(VDataIn, 0);
    return Wave(name, w);
}

// Hands this file's variable rows to the shared identification. The initialiser is positional and
// must follow the field order of IdentificationVars.
Routine GetIdEachModule() {
    WaveAssembler w("GETID", Limits());
    AssembleIdentificationOfEachModule(w, {VManCode, VDevCode, VModule, VOffset, VManDev, VDevDev});
    return Wave("_FUN_GETID", w);
}

// --- the family file ---------------------------------------------------------------------------

struct FamilyDevice {
    // The families here leave this at 1, which is also the number in their catalogue rows.
    std::uint16_t deviceCode = 1;
    // Not owned. The family function holds the record in its RecordPtr, which must live until
    // FamilyFile has returned.
    const TStreamable* record = nullptr;
    std::vector<ParameterObject> parameters;
    std::uint32_t capabilities = 0;
    TOptionBlock options;
    // Must equal the pinCodeKey inside the device record, since the pin codes are stored under
    // this key and looked for under that one.
    std::uint16_t pinKey = 1;
};

// Writes a family file: version, kernel, the routines as wave codes, the
// device with its family code record, the pin codes, the names.
std::vector<std::uint8_t> FamilyFile(const std::vector<Routine>& routines, const FamilyDevice& device,
                                     const RecordPtr<TPinCode>& pins,
                                     const std::vector<std::pair<std::string, const TStreamable*>>& extras = {}) {
    // PofFamily has already made this call by the time it gets here, so registering the classes
    // must tolerate being repeated.
    RegisterBuilderStreamClasses();
    ResourceWriter file;
    file.Add("Version", TVersion(FamilyFileVersion));
    file.Add("Kernel", KernelImage(MakeKernelHeader(Counts(), device.capabilities, device.options)));

    RecordPtr<TFamCode> fam(new TFamCode());
    fam->parameters = device.parameters;
    // Wave codes are numbered from 1 in list order: the five routines of the static memory family
    // get keys 1 to 5. The wave item links the routine's table row to that key, so the order of
    // the list does not matter to a caller. The key may only advance after both uses.
    std::uint16_t key = 1;
    for (const Routine& routine : routines) {
        file.Add(ResourceKey(KindWaveCode, key), *MakeWaveCode(routine.rawFlag, routine.bytes));
        FamilyWaveItem item;
        item.routineRow = static_cast<std::uint16_t>(Fun(routine.name));
        item.waveCodeKey = key++;
        fam->waves.push_back(std::move(item));
    }
    // Built from the same capabilities and options as the kernel header above, so the device and
    // the kernel offer the same operations.
    fam->block = MakeDeviceOptionBytes(device.capabilities, device.options);
    file.Add(ResourceKey(KindDevice, device.deviceCode), *device.record);
    file.Add(ResourceKey(KindFamCode, 1), *fam);
    file.Add(ResourceKey(KindPinCode, device.pinKey), *pins);
    // Further records come with a complete resource key from the caller. Like the device record
    // they are only borrowed for the duration of this call.
    for (const auto& [name, object] : extras) file.Add(name, *object);

    AddFamilyNames(file, VarNames, ParNames, RoutineNames());
    return file.Block();
}

// A logic package, centred in the socket.
RecordPtr<TPinCode> LogicPins(int pins) {
    // Pin numbers count from 0. For 14 pins the ground is 6, the inputs are 0 to 5 and the outputs
    // 7 to 12; for 24 pins the ground is 11, the inputs 0 to 10 and the outputs 12 to 22. The last
    // pin belongs to no group and appears only as role 0, while pin 0 is in both group 0 and group
    // 2.
    const auto ground = static_cast<std::uint8_t>(pins / 2 - 1);
    std::vector<std::uint8_t> inputs;
    for (std::uint8_t p = 0; p < ground; ++p) inputs.push_back(p);
    std::vector<std::uint8_t> outputs;
    for (auto p = static_cast<std::uint8_t>(ground + 1); p < pins - 1; ++p) outputs.push_back(p);
    return MakePinCode(pins, {{0, inputs}, {1, outputs}, {2, {0}}, {3, {ground}}},
                       {{0, static_cast<std::uint16_t>(pins - 1)}, {1, ground}, {2, 0}, {3, 1}, {4, 2}});
}

// A byte-wide device of the given size in the file's first family code and
// pin code, erased to FF.
template <typename Dev>
RecordPtr<Dev> ByteWideDevice(std::uint32_t bytes) {
    // Both keys are 1 because FamilyFile stores the family code under 1 and the pin codes under
    // the default pinKey. Size and buffer size are equal, one buffer byte for each address.
    RecordPtr<Dev> dev(new Dev());
    dev->familyCodeKey = 1;
    dev->pinCodeKey = 1;
    dev->blankValue = 0xFF;
    dev->size = bytes;
    dev->dataWidth = 8;
    dev->bufferSize = bytes;
    return dev;
}

// --- the memory-test families --------------------------------------------------------------------

enum class RamKind { Static, Dynamic, Paged };

// The end addresses are inclusive, hence the minus one: 0x8000 addresses end at 0x7FFF. At least
// one address is required, as zero would wrap round.
TOptionBlock TestOptions(std::uint32_t addresses, int frames, int loops, int unstable) {
    OptionBlockBuilder b;
    b.Number(TestStartAddress, 0)
        .Number(TestEndAddress, static_cast<std::int32_t>(addresses - 1))
        .Number(TestStartErase, 0)
        .Number(TestEndErase, static_cast<std::int32_t>(addresses - 1))
        .Number(TestBufferSize, static_cast<std::int32_t>(addresses))
        .Number(TestInsertionTimer, 5)
        .Number(TestFrameNumber, frames)
        .Number(TestTestLoop, loops)
        .Number(TestUnstableLoop, unstable);
    // General: insertion test and device ID check, neither checked (a RAM
    // has no identification); Test Option: the test, checked.
    b.Check(OptionWordGeneral, 0x3, 0x0);
    // The second argument says which boxes are offered and the third which of them start checked;
    // here they are the same, so the test is preselected.
    b.Check(OptionWordProgram, memtest::TestTest, memtest::TestTest);
    b.Radio(0, 0).Radio(2, 0).Radio(3, 0);
    return b.Block();
}

std::vector<std::uint8_t> RamTestFamily(RamKind kind) {
    // The test step: the test stream, one byte per unit, and the pattern of
    // the loop's test-data row.
    WaveAssembler init("DEVINIT", Limits());
    // Only mode 12 does anything here. The stream must be selected before the pattern is sent; in
    // any other mode the routine sends nothing.
    init.IfImm(VMode, Cmp::Eq, 12).RunFunction(Fun("_FUN_DNLDTEST"));
    SendPatternFrom(init, VTestData);
    init.EndIf();
    std::vector<Routine> routines = {
        PowerOn(), PowerOff(), Wave("_FUN_DEVINIT", init), StreamIdle(),
        StreamScript("_FUN_DNLDTEST", 0x0201, 1, sim::StreamMode::Test),
    };
    std::vector<ParameterObject> parameters = {VoltageParameter(PVcc, 500, 0)};
    // The static memory's values serve as defaults. The dynamic kind changes only the size here
    // and its loop counts further down; the paged kind also adds a routine and a parameter.
    std::uint32_t bytes = SampleSramBytes;
    int frames = 4;
    if (kind == RamKind::Dynamic) bytes = SampleDramBytes;
    if (kind == RamKind::Paged) {
        bytes = SamplePagedBytes;
        // Each page starts with its own pattern load.
        WaveAssembler test("TEST", Limits());
        SendPatternFrom(test, VTestData);
        routines.push_back(Wave("_FUN_TEST", test));
        parameters.push_back(CountParameter(PPage, SamplePageUnits));
    }
    RecordPtr<TMemDevTest> dev = ByteWideDevice<TMemDevTest>(bytes);
    // The record and the option block both take the frame count from the same variable, so they
    // cannot drift apart.
    dev->testOption = static_cast<std::uint8_t>(frames);
    FamilyDevice device;
    device.record = dev.get();
    device.parameters = parameters;
    device.capabilities = CapEditMainBuffer | CapTestDataBuffer | CapFunctionTest;
    const bool dynamic = kind == RamKind::Dynamic;
    // The dynamic memory runs two test loops and one unstable loop, the other two kinds three and
    // none.
    device.options = TestOptions(bytes, frames, dynamic ? 2 : 3, dynamic ? 1 : 0);
    return FamilyFile(routines, device, MakeMemoryPinCode32());
}

// --- the function-test family: a logic part driven by test vectors -----------------------------

std::vector<std::uint8_t> LogicTestFamily() {
    WaveAssembler init("DEVINIT", Limits());
    // Vectors travel as a programming operation: mode 2 runs the routine named for programming,
    // but that routine selects the Vectors stream. The address is sent afterwards in every mode.
    init.IfImm(VMode, Cmp::Eq, 2).RunFunction(Fun("_FUN_DNLDPROG")).EndIf();
    SetAddressFrom(init, VAddress);
    const std::vector<Routine> routines = {
        PowerOn(), PowerOff(), Wave("_FUN_DEVINIT", init), StreamIdle(),
        StreamScript("_FUN_DNLDPROG", 0x0301, 1, sim::StreamMode::Vectors),
    };
    // Two bytes per vector, the inputs and the expected outputs, in the layout
    // SampleLogicVectorData produces. Changing that layout means changing this factor.
    const std::uint32_t bytes = SampleLogicVectors * 2;
    RecordPtr<TMemDev> dev = ByteWideDevice<TMemDev>(bytes);
    OptionBlockBuilder b;
    b.MemoryRange(bytes - 1, bytes - 1, bytes);
    // The erase word has an empty mask, so it offers no boxes, in keeping with the capabilities
    // below, which leave out erase.
    b.Check(OptionWordGeneral, 0x3, 0x0)
        .Check(OptionWordProgram, memoption::ProgramProgram, memoption::ProgramProgram)
        .Check(OptionWordErase, 0, 0);
    b.Radio(0, 0).Radio(2, 0).Radio(3, 0);
    FamilyDevice device;
    device.record = dev.get();
    device.parameters = {VoltageParameter(PVcc, 500, 0), VoltageParameter(PVpp, 500, 1)};
    device.capabilities = CapEditMainBuffer | CapProgram;
    device.options = b.Block();
    return FamilyFile(routines, device, LogicPins(14));
}

// --- the POF family: a programmable logic device ----------------------------------------------

std::vector<std::uint8_t> PofFamily() {
    // This family has no download routines. It works one cell at a time, so the unit size is set
    // to one byte here and stays there.
    WaveAssembler init("DEVINIT", Limits());
    init.SendCommand(sim::DialectSetUnitBytes).SendData(1);
    WaveAssembler getId("GETID", Limits());
    // The unit does the comparison: it receives both expected codes and answers with one byte in
    // DataIn. The same two constants stand in the catalogue row of this device and must stay equal
    // to them.
    getId.SendCommand(sim::DialectCheckId).SendData(SampleTestManufacturerId).SendData(SamplePldDeviceId);
    getId.SendData(0xFF).ReadByte(VDataIn, 0);
    // Blank check and verify send the same compare command. What sets them apart is the byte
    // waiting in DataOut, the blank value for one and the fuse byte for the other.
    const std::vector<Routine> routines = {
        PowerOn(),
        PowerOff(),
        Wave("_FUN_DEVINIT", init),
        StreamIdle(),
        Wave("_FUN_GETID", getId),
        CellRoutine("_FUN_READ", sim::DialectReadCell, false),
        CellRoutine("_FUN_BLKCHK", sim::DialectCompareCell, true),
        CellRoutine("_FUN_PROG", sim::DialectProgramCell, true),
        CellRoutine("_FUN_VERIFY", sim::DialectCompareCell, true),
        LatchedCommand("_FUN_ERASE", sim::DialectChipErase),
        LatchedCommand("_FUN_PROTECT", sim::DialectProtect),
        LatchedCommand("_FUN_UNPROTECT", sim::DialectUnprotect),
    };

    // The reference object is the sample file as the reader takes it, so
    // the loader accepts exactly files of this device's layout.
    RegisterBuilderStreamClasses();
    const std::vector<std::uint8_t> pof = BuildSamplePof();
    // The stream reads from this buffer, so the buffer has to be declared first and outlive it.
    // The constructor of the reference object does the parsing.
    std::stringbuf buffer(std::string(pof.begin(), pof.end()), std::ios::in | std::ios::binary);
    ipstream is(&buffer);
    const RecordPtr<TPOFCoreCode> reference(new TPOFCoreCode(is, nullptr));
    // Stops the build when the sample fails to parse or yields another number of fuse bytes;
    // otherwise the family file would carry a reference that its own sample does not match.
    if (!reference->ReadOk || reference->DataSize != SamplePldFuseBytes)
        throw BuildError("the POF sample does not read back: " + reference->ReadError);

    RecordPtr<TPofDev> dev(new TPofDev());
    dev->familyCodeKey = 1;
    dev->pinCodeKey = 1;
    dev->blankValue = 0xFF;
    // Points at the reference object, which is added under KindPofCore with key 1 at the end of
    // this function.
    dev->pofCoreKey = 1;
    OptionBlockBuilder b;
    b.Number(LogicInsertionTimer, 5);
    // General: device ID check (checked). Program: erase, blank check,
    // program, verify, secure, erase after program; erase, program and
    // verify checked. Erase: blank check, checked.
    {
        using namespace logicoption;
        // AF has six bits set, one for each of the six program boxes listed above; three of them
        // start checked.
        b.Check(OptionWordGeneral, GeneralDeviceIdCheck, GeneralDeviceIdCheck)
            .Check(OptionWordProgram, 0xAF, ProgramAutoErase | ProgramProgram | ProgramVerify)
            .Check(OptionWordErase, EraseBlankCheck, EraseBlankCheck);
    }
    b.Radio(0, 0).Radio(3, 0).Radio(4, 0);
    FamilyDevice device;
    device.record = dev.get();
    // The two verify voltages lie ten percent below and above the VCC value: 450 and 550 around
    // 500.
    device.parameters = {VoltageParameter(PVcc, 500, 0), VoltageParameter(PVerVcc0, 450, 0),
                         VoltageParameter(PVerVcc1, 550, 0)};
    device.capabilities =
        CapEditMainBuffer | CapRead | CapBlankCheck | CapProgram | CapVerify | CapErase | CapProtectConfigure;
    device.options = b.Block();
    return FamilyFile(routines, device, LogicPins(24), {{ResourceKey(KindPofCore, 1), reference.get()}});
}

// --- the extra-loop family: a flash with extra rows -------------------------------------------

std::vector<std::uint8_t> ExtraLoopFamily() {
    WaveAssembler init("DEVINIT", Limits());
    const std::pair<std::uint32_t, const char*> streams[] = {
        {0, "_FUN_DNLDBLKCHK"}, {1, "_FUN_DNLDREAD"}, {2, "_FUN_DNLDPROG"}, {4, "_FUN_DNLDVERIFY"},
    };
    // Each mode gets its own closed condition, so at most one stream is selected. Modes not in the
    // list fall through to the code below.
    for (const auto& [mode, routine] : streams) init.IfImm(VMode, Cmp::Eq, mode).RunFunction(Fun(routine)).EndIf();
    // An extra pass: rows of two bytes, the pass's row as the pattern.
    init.IfImm(VMode, Cmp::Eq, 15).RunFunction(Fun("_FUN_DNLDEXTRALOOP"));
    // The pattern follows the stream selection, as in the memory tests, but comes from ExtraLoop.
    SendPatternFrom(init, VExtraLoop);
    // An extra pass leaves the unit at two bytes. Every other mode sets it back to one, or a later
    // step without a stream of its own would still move two bytes at a time. In mode 2 the program
    // stream has already chosen one byte, and this merely repeats it.
    init.Else().SendCommand(sim::DialectSetUnitBytes).SendData(1).EndIf();
    SetAddressFrom(init, VAddress);
    // The address selects the sector, so it must be sent before the erase command; the reply goes
    // to DataIn.
    WaveAssembler erase("ERASE", Limits());
    SetAddressFrom(erase, VAddress);
    erase.SendCommand(sim::DialectSectorErase).SendData(0xFF).ReadByte(VDataIn, 0);
    const std::vector<Routine> routines = {
        PowerOn(),
        PowerOff(),
        Wave("_FUN_DEVINIT", init),
        StreamIdle(),
        GetIdEachModule(),
        Wave("_FUN_ERASE", erase),
        StreamScript("_FUN_DNLDREAD", 0x0401, 1, sim::StreamMode::Read),
        StreamScript("_FUN_DNLDBLKCHK", 0x0402, 1, sim::StreamMode::BlankCheck),
        StreamScript("_FUN_DNLDPROG", 0x0403, 1, sim::StreamMode::Program),
        StreamScript("_FUN_DNLDVERIFY", 0x0404, 1, sim::StreamMode::Verify),
        StreamScript("_FUN_DNLDEXTRALOOP", 0x0405, SampleExtraRowBits / 8, sim::StreamMode::ExtraRows),
    };
    RecordPtr<TExtraLoopDev> dev = ByteWideDevice<TExtraLoopDev>(SampleExtraBytes);
    dev->normalSectorLayout = SampleExtraBytes;
    // Given in bits, while the extra-row stream above takes the same constant divided by 8. It
    // must stay a multiple of 8 and agree with the two bytes per row that SampleExtraRowData
    // writes.
    dev->rowWidth = SampleExtraRowBits;
    dev->rows = SampleExtraRows;
    dev->rangeLength = SampleExtraRange;
    OptionBlockBuilder b;
    b.MemoryRange(SampleExtraBytes - 1, SampleExtraBytes - 1, SampleExtraBytes).Number(MemoryExtraLoop, 3);
    // Program: erase, blank check, program, verify and the extra loop; all
    // but the blank check checked. Erase: device ID check and blank check,
    // both checked.
    {
        using namespace memoption;
        // 4F has five bits set, for the five program boxes named above; only the blank check
        // starts unchecked. The insertion test is offered but not checked.
        b.Check(OptionWordGeneral, GeneralInsertionTest | GeneralDeviceIdCheck, GeneralDeviceIdCheck)
            .Check(OptionWordProgram, 0x4F, ProgramAutoErase | ProgramProgram | ProgramVerify | ProgramExtraLoop);
        b.Check(OptionWordErase, EraseDeviceIdCheck | EraseBlankCheck, EraseDeviceIdCheck | EraseBlankCheck);
    }
    b.Radio(0, 0).Radio(2, 0).Radio(3, 0);
    FamilyDevice device;
    device.record = dev.get();
    device.parameters = {VoltageParameter(PVcc, 500, 0), VoltageParameter(PVpp, 500, 1),
                         TimeParameter(PProgramTime, 0, 20), CountParameter(PRetries, 25, true)};
    device.capabilities = CapEditMainBuffer | CapEditExtraBuffer | CapRead | CapBlankCheck | CapProgram | CapVerify |
                          CapErase;
    device.options = b.Block();
    return FamilyFile(routines, device, MakeMemoryPinCode32());
}

std::vector<std::uint8_t> Le32(std::uint32_t value) {
    std::vector<std::uint8_t> bytes(4);
    platform::PutLe32(bytes.data(), value);
    return bytes;
}

// A packet is a two-byte tag, low byte first, a four-byte length and the data. The length leaves
// out these six head bytes: tag 5 with two zero bytes becomes 05 00 02 00 00 00 00 00.
void AddPacket(std::vector<std::uint8_t>& file, std::uint16_t tag, const std::vector<std::uint8_t>& data) {
    file.push_back(static_cast<std::uint8_t>(tag));
    file.push_back(static_cast<std::uint8_t>(tag >> 8));
    const auto length = Le32(static_cast<std::uint32_t>(data.size()));
    file.insert(file.end(), length.begin(), length.end());
    file.insert(file.end(), data.begin(), data.end());
}

// The closing zero is part of the data, so AddPacket counts it in the packet length.
std::vector<std::uint8_t> Text(const std::string& text) {
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    return bytes;
}

}  // namespace

std::vector<std::uint8_t> SamplePldFuses() {
    // The multiplier 37 is odd, so any 256 consecutive indices give 256 different bytes: index 0
    // gives 11, index 1 gives 48, and index 7 wraps from 270 to 14.
    std::vector<std::uint8_t> fuses(SamplePldFuseBytes);
    // Every value once, in an order where neighbours differ in many bits.
    for (std::uint32_t i = 0; i < fuses.size(); ++i) fuses[i] = static_cast<std::uint8_t>(i * 37 + 11);
    return fuses;
}

std::vector<std::uint8_t> SampleTestPattern() {
    // Row 0 all zero and no two neighbouring rows alike (the static RAM's
    // test insists on both), no row blank; walking ones and their mixes, so
    // a bit stuck at either level shows.
    return {0x00, 0x55, 0xAA, 0x0F, 0xF0, 0x33, 0xCC, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0xFE};
}

std::vector<std::uint8_t> SampleLogicVectorData() {
    // Each vector is (inputs, expected outputs); the inputs run through
    // every pair of levels of every gate.
    std::vector<std::uint8_t> vectors;
    for (std::uint32_t v = 0; v < SampleLogicVectors; ++v) {
        // The expected outputs are those of four two-input NAND gates, gate g taking input bits 2g
        // and 2g+1. Vector 1 has inputs 1D, in pairs from the low end 01, 11, 01, 00; only gate 1
        // sees two ones and goes low, so the outputs are 0B. The upper four output bits stay 0.
        const auto inputs = static_cast<std::uint8_t>((v * 0x1D + (v >> 2)) & 0xFF);
        std::uint8_t outputs = 0;
        for (int gate = 0; gate < 4; ++gate)
            if (((inputs >> (2 * gate)) & 3u) != 3u) outputs = static_cast<std::uint8_t>(outputs | (1u << gate));
        vectors.push_back(inputs);
        vectors.push_back(outputs);
    }
    return vectors;
}

std::vector<std::uint8_t> SampleExtraRowData() {
    // Row 0 zero, each row unlike the one before (the extra-loop passes
    // refuse anything else).
    std::vector<std::uint8_t> rows;
    // Row 1 is 11 01 and row 2 is 22 02. The second byte is the row number itself, which keeps
    // neighbouring rows different.
    for (std::uint32_t r = 0; r < SampleExtraRows; ++r) {
        rows.push_back(static_cast<std::uint8_t>(r * 0x11));
        rows.push_back(static_cast<std::uint8_t>(r));
    }
    return rows;
}

std::vector<std::uint8_t> BuildSamplePof() {
    std::vector<std::uint8_t> file = {'P', 'O', 'F', 0};
    const auto version = Le32(0x00010000);
    file.insert(file.end(), version.begin(), version.end());
    // Must equal the number of AddPacket calls below: tags 2, 1, 5, 17 and 8.
    const auto count = Le32(5);
    file.insert(file.end(), count.begin(), count.end());
    AddPacket(file, 2, Text(SamplePldName));
    AddPacket(file, 1, Text("sample fuse map"));
    AddPacket(file, 5, {0x00, 0x00});
    // Tag 17: a 12-byte head {u32 start address, u16, u32 count, two spare
    // bytes}, then the fuse bytes.
    std::vector<std::uint8_t> data = Le32(0);
    data.insert(data.end(), {0x00, 0x00});
    // Counts the fuse bytes alone, whereas the packet length that AddPacket writes also includes
    // the 12-byte head.
    const auto fuseCount = Le32(SamplePldFuseBytes);
    data.insert(data.end(), fuseCount.begin(), fuseCount.end());
    data.insert(data.end(), {0x00, 0x00});
    const auto fuses = SamplePldFuses();
    data.insert(data.end(), fuses.begin(), fuses.end());
    AddPacket(file, 17, data);
    AddPacket(file, 8, {0x00, 0x00});
    return file;
}

// The codes are written for the USB edition and converted by the lambda for the edition asked for.
// The memories and the logic part carry zero for both identification codes, as their families have
// no identification routine.
std::vector<CatalogueDevice> TestFamilyCatalogueDevices(Edition edition) {
    auto code = [&](std::uint16_t usb) { return EditionFamilyCode(edition, usb); };
    const std::uint8_t man = SampleTestManufacturerId;
    return {
        {SampleSramName, code(SramTestFamilyCode), 1, DeviceGeneric, 0, 0},
        {SampleDramName, code(DramTestFamilyCode), 1, DeviceGeneric, 0, 0},
        {SamplePagedName, code(PagedTestFamilyCode), 1, DeviceGeneric, 0, 0},
        {SampleLogicName, code(LogicTestFamilyCode), 1, DeviceGeneric, 0, 0},
        {SamplePldName, code(PofFamilyCode), 1, DeviceGeneric, man, SamplePldDeviceId},
        {SampleExtraName, code(ExtraLoopFamilyCode), 1, DeviceFlash, man, SampleExtraDeviceId},
    };
}

// The data files match the devices built above: the POF file has the same bytes PofFamily reads as
// its reference, and the vector file is exactly as long as the logic part's buffer.
std::vector<SampleFile> BuildTestFamilyFiles() {
    return {
        {"GTG____.rez", RamTestFamily(RamKind::Static)},
        {"GTE____.rez", RamTestFamily(RamKind::Dynamic)},
        {"GTH____.rez", RamTestFamily(RamKind::Paged)},
        {"GTEST__.rez", LogicTestFamily()},
        {"GC_____.rez", PofFamily()},
        {"GTA____.rez", ExtraLoopFamily()},
        {SamplePofFile, BuildSamplePof()},
        {SampleTestPatternFile, SampleTestPattern()},
        {SampleVectorFile, SampleLogicVectorData()},
        {SampleExtraRowsFile, SampleExtraRowData()},
    };
}

}  // namespace tools
