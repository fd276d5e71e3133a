/*
 * Turns the current device and its run state into a project file and back again. Saving gathers
 * settings, counters and parameters into a ProjectContents, lays them out as bytes in a fixed
 * order and appends the group's own data image. Loading runs in stages: parse the bytes, find the
 * device in the catalogue, set the current device aside, build the new group, then apply the
 * contents to it. The first two stages leave the current device alone; once it is set aside, a
 * failure must go through HeldDevice::GiveBack. State is shared through the globals
 * SystemSettings, OperationState and RuntimeData, so the order of these steps matters.
 */
#include "app/ProjectFile.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string_view>
#include <system_error>

#include "app/DeviceView.h"
#include "app/EditionDescription.h"
#include "foundation/Catalogue.h"
#include "foundation/CoreServices.h"
#include "foundation/FamilyRecords.h"
#include "foundation/ResourceFile.h"
#include "foundation/SystemSettings.h"
#include "foundation/Utilities.h"
#include "groups/MemoryTestGroups.h"
#include "link/ModuleState.h"
#include "platform/ByteOrder.h"
#include "runtime/Kernel.h"
#include "runtime/MemGroup.h"

namespace {

constexpr std::size_t VendorOffsetInDevicePart = 0;
constexpr std::size_t DeviceNamesSize = SelectionVendorNameSize + SelectionDeviceNameSize;
constexpr std::size_t OldTransferSize = 100;
// The old record is 80 bytes of name, three 32-bit numbers and four 16-bit ones: 80 + 12 + 8 =
// 100. The full record keeps the same numbers in the same order behind a 1024-byte name.
constexpr std::size_t OldTransferNameSize = 80;
constexpr std::size_t TransferNameSize = 1024;
// The buffer address is the second 32-bit number behind the name, so it lies at 1024 + 4 = 1028.
constexpr std::size_t TransferBufferAddressOffset = TransferNameSize + 4;
// Versions are stored in hundredths, so 521 stands for 5.21. These four limits decide which
// optional parts the parser expects; a wrong limit shifts the fields that follow.
constexpr std::uint16_t FirstVersionWithProjectValue = 521;
constexpr std::uint16_t LastVersionWithOldTransfer = 221;
constexpr std::uint16_t FirstVersionWithIdName = 273;
constexpr std::uint16_t FirstVersionWithNamesOnly = 391;
// Module selection (2 + 2) and statistics (4 + 4 + 2 + 4 + 4).
constexpr std::size_t SelectionAndStatisticsSize = 22;

// Reads fields front to back; every read checks the bytes left first.
class Cursor {
public:
    // Keeps a reference, not a copy, so the vector must outlive the cursor and must not be resized
    // while it is in use.
    explicit Cursor(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
    // The subtraction cannot wrap as long as the position never passes the end, which holds while
    // each Take is covered by an earlier Has.
    bool Has(std::size_t n) const { return bytes_.size() - pos_ >= n; }
    // Makes no check of its own: the caller must have asked Has for at least n bytes, either just
    // before or once for a run of several fields. The pointer leads into the parsed vector itself.
    const std::uint8_t* Take(std::size_t n) {
        const std::uint8_t* p = bytes_.data() + pos_;
        pos_ += n;
        return p;
    }
    // On too few bytes it returns false and leaves both v and the position as they were.
    bool U16(std::uint16_t& v) {
        if (!Has(2)) return false;
        v = platform::GetLe16(Take(2));
        return true;
    }
    bool U32(std::uint32_t& v) {
        if (!Has(4)) return false;
        v = platform::GetLe32(Take(4));
        return true;
    }
    std::size_t Position() const { return pos_; }

private:
    const std::vector<std::uint8_t>& bytes_;
    std::size_t pos_ = 0;
};

// Ends at the first NUL or at the field's size, whichever comes first, so a field filled to its
// last byte is read without running past it.
std::string BoundedText(const std::uint8_t* p, std::size_t size) {
    std::size_t n = 0;
    while (n < size && p[n] != 0) ++n;
    return std::string(reinterpret_cast<const char*>(p), n);
}

// Clears the whole field first, so no remains of a longer earlier text reach the file, and copies
// at most size - 1 bytes so that a NUL always follows. The size must be at least 1, or size - 1
// wraps around.
void PutText(std::uint8_t* p, std::size_t size, const std::string& text) {
    std::memset(p, 0, size);
    std::memcpy(p, text.data(), std::min(text.size(), size - 1));
}

// The same rule as PutText for a record's char field. The text must not lie inside that field,
// because the field is cleared before the copy.
void SetName(char* field, std::size_t size, std::string_view text) {
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

// Appends byte by byte: GCC 12 at -O3 misreads ranged inserts of small
// arrays into a vector as out-of-bounds copies.
template <typename It>
void AppendBytes(std::vector<std::uint8_t>& out, It first, It last) {
    for (; first != last; ++first) out.push_back(static_cast<std::uint8_t>(*first));
}

void PutBlock(std::vector<std::uint8_t>& out, const TOptionBlock& block) {
    std::array<std::uint8_t, OptionBlockSize> bytes{};
    WriteOptionBlock(block, bytes);
    AppendBytes(out, bytes.begin(), bytes.end());
}

void Put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    std::uint8_t b[2];
    platform::PutLe16(b, v);
    AppendBytes(out, b, b + 2);
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    std::uint8_t b[4];
    platform::PutLe32(b, v);
    AppendBytes(out, b, b + 4);
}

// The older device parts carry the catalogue codes; they are replaced from
// the catalogue on load, but kept here so a parsed file shows what it holds.
void ReadOldCodes(const std::uint8_t* p, std::uint16_t version, DeviceSelectionRecord& d) {
    // Words are addressed by index, so w(3) reads the two bytes at offset 6.
    auto w = [p](int i) { return platform::GetLe16(p + 2 * i); };
    d.FamilyCode = w(0);
    d.DeviceCode = w(1);
    d.ManufacturerCode = w(2);
    d.DeviceIdCode = w(3);
    int next = 4;
    // The id name word exists only from version 273 on, and the words behind it move up by one:
    // Type is word 5 with it and word 4 without. The running index keeps the later reads right in
    // both layouts. The last two bytes of the stored part are not read.
    if (version >= FirstVersionWithIdName) d.IdNameIndex = w(next++);
    d.Type = static_cast<std::int16_t>(w(next++));
    d.AdapterIndex = static_cast<std::int16_t>(w(next++));
    d.NoteIndex = w(next++);
    d.SpareValue = static_cast<std::int16_t>(w(next++));
    d.SecondSpareValue = w(next);
}

// The 100-byte buffer-file record of the oldest projects, field by field
// into the full record.
TransferRecordBytes ConvertOldTransfer(const std::uint8_t* p) {
    TransferRecordBytes record;
    std::uint8_t* out = record.Bytes.data();
    // The old name may fill its 80 bytes without a NUL, so its length is bounded before it is
    // copied into the wider field.
    const std::string name = BoundedText(p, OldTransferNameSize);
    std::memcpy(out, name.data(), name.size());
    // Each number moves by the difference of the name sizes, 1024 - 80 = 944 bytes: the one at 80
    // goes to 1024, the one at 84 to 1028. The four 16-bit numbers follow from 92 to 1036.
    for (std::size_t i = 0; i < 3; ++i)
        platform::PutLe32(out + TransferNameSize + 4 * i, platform::GetLe32(p + OldTransferNameSize + 4 * i));
    for (std::size_t i = 0; i < 4; ++i)
        platform::PutLe16(out + TransferNameSize + 12 + 2 * i, platform::GetLe16(p + OldTransferNameSize + 12 + 2 * i));
    return record;
}

ProjectParameterRecord ReadParameter(const std::uint8_t* p) {
    ProjectParameterRecord r;
    // The order of these pointers is the order of the words in the file. Six words take 12 bytes,
    // which puts the two 32-bit values at 12 and 16.
    std::int16_t* words[6] = {&r.Kind, &r.ParameterIndex, &r.FlagWord, &r.TimeUnit, &r.Channel, &r.Offset};
    for (std::size_t i = 0; i < 6; ++i) *words[i] = static_cast<std::int16_t>(platform::GetLe16(p + 2 * i));
    r.Value = static_cast<std::int32_t>(platform::GetLe32(p + 12));
    r.ComputedValue = static_cast<std::int32_t>(platform::GetLe32(p + 16));
    return r;
}

// An empty file counts as read and gives an empty vector; it is the parser that turns it down.
// False means that the file could not be opened or that reading broke off.
bool ReadWholeFile(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// The values the parameter sheet accepts: voltages in 1/100 V up to 12.50 V
// (24.50 V on a channel of its own), times up to 999 microseconds or 999.9 in
// the tenths units, counts up to 9999.
bool ParameterValueAllowed(const ParameterObject& p, std::int32_t value) {
    // Stored values are signed, so a negative one has to be caught here; the upper limits below
    // would let it through.
    if (value < 0) return false;
    switch (p.kind) {
        case ParameterVoltage:
            return value <= (p.channel != 0 ? 2450 : 1250);
        case ParameterTime:
            return value <= (p.timeUnit == 0 ? 999 : 9999);
        default:
            return value <= 9999;
    }
}

std::filesystem::path CataloguePath() {
    return ProgramFolder / CurrentEditionDescription().CatalogueFileName;
}

}  // namespace

// --- description block -----------------------------------------------------------------------

std::string ProjectDescription::Description() const {
    return BoundedText(Bytes.data(), AuthorOffset);
}

std::string ProjectDescription::Author() const {
    return BoundedText(Bytes.data() + AuthorOffset, Size - AuthorOffset);
}

void ProjectDescription::SetDescription(const std::string& text) {
    // The text is cut to its limit before PutText, which then bounds it once more by the field, so
    // the author's part behind it cannot be overwritten.
    PutText(Bytes.data(), AuthorOffset, text.substr(0, DescriptionLimit));
}

void ProjectDescription::SetAuthor(const std::string& text) {
    PutText(Bytes.data() + AuthorOffset, Size - AuthorOffset, text.substr(0, AuthorLimit));
}

// --- the record layout ------------------------------------------------------------------------

bool ParseProjectFile(const std::vector<std::uint8_t>& bytes, ProjectContents& c) {
    Cursor in(bytes);
    // One check covers the signature, the description and the version word, which is why the
    // result of U16 below is not looked at. On false, c may be partly filled and must not be used.
    if (!in.Has(ProjectSignatureSize + ProjectDescription::Size + 2)) return false;
    const std::string signature = BoundedText(in.Take(ProjectSignatureSize), ProjectSignatureSize);
    if (signature != ProjectSignature) return false;
    std::memcpy(c.Description.Bytes.data(), in.Take(ProjectDescription::Size), ProjectDescription::Size);
    in.U16(c.Version);

    std::size_t deviceSize = DeviceNamesSize;
    // Before version 391 catalogue codes follow the two names: 22 bytes with the id name word, 20
    // without. From 391 on the names stand alone. The whole part is taken either way, so the
    // cursor ends up at the option blocks.
    if (c.Version < FirstVersionWithNamesOnly) deviceSize += c.Version >= FirstVersionWithIdName ? 22 : 20;
    if (!in.Has(deviceSize)) return false;
    const std::uint8_t* device = in.Take(deviceSize);
    c.Device = DeviceSelectionRecord{};
    std::memcpy(c.Device.VendorName, device + VendorOffsetInDevicePart, SelectionVendorNameSize);
    std::memcpy(c.Device.DeviceName, device + SelectionVendorNameSize, SelectionDeviceNameSize);
    // The stored names need not end in a NUL; the record's always do.
    c.Device.VendorName[SelectionVendorNameSize - 1] = '\0';
    c.Device.DeviceName[SelectionDeviceNameSize - 1] = '\0';
    if (c.Version < FirstVersionWithNamesOnly) ReadOldCodes(device + DeviceNamesSize, c.Version, c.Device);
    // Must come before the catalogue is searched, since the vendor's name is the key used there
    // and old projects carry names that have changed.
    RenameProjectVendor(c.Device);

    if (!in.Has(2 * OptionBlockSize)) return false;
    c.Options =
        ReadOptionBlock(std::span<const std::uint8_t, OptionBlockSize>(in.Take(OptionBlockSize), OptionBlockSize));
    c.Configuration =
        ReadOptionBlock(std::span<const std::uint8_t, OptionBlockSize>(in.Take(OptionBlockSize), OptionBlockSize));

    // Both branches leave the same full record in c.Transfer, so the code that applies it need not
    // know the file's version.
    if (c.Version <= LastVersionWithOldTransfer) {
        if (!in.Has(OldTransferSize)) return false;
        c.Transfer = ConvertOldTransfer(in.Take(OldTransferSize));
    } else {
        if (!in.Has(TransferRecordBytes::Size)) return false;
        std::memcpy(c.Transfer.Bytes.data(), in.Take(TransferRecordBytes::Size), TransferRecordBytes::Size);
        // A name that fills its field would run into the numbers behind it.
        c.Transfer.Bytes[TransferNameSize - 1] = 0;
    }

    std::uint16_t count = 0;
    if (!in.U16(count)) return false;
    // The whole table is checked at once, so the loop can take its records without further checks,
    // and a false count is refused before anything is stored. The count is widened first, so the
    // product cannot overflow.
    if (!in.Has(std::size_t{count} * ProjectParameterRecord::Size)) return false;
    c.Parameters.clear();
    for (std::uint16_t i = 0; i < count; ++i)
        c.Parameters.push_back(ReadParameter(in.Take(ProjectParameterRecord::Size)));

    if (!in.Has(SelectionAndStatisticsSize)) return false;
    in.U16(c.MasterModule);
    in.U16(c.ActiveMask);
    in.U32(c.TargetCount);
    in.U32(c.MaximumFailures);
    in.U16(c.AlarmEnable);
    in.U32(c.CurrentCount);
    in.U32(c.CurrentFailures);
    // The master module indexes the per-module tables.
    if (c.MasterModule >= ModuleCount) return false;

    // Older files have no project value. It is cleared and the flag left false, so that
    // ApplyProject does not hand zeros to the group as if they had been stored.
    c.HasProjectValue = c.Version >= FirstVersionWithProjectValue;
    c.ProjectValue = {};
    if (c.HasProjectValue) {
        if (!in.Has(ProjectValueSize)) return false;
        std::memcpy(c.ProjectValue.data(), in.Take(ProjectValueSize), ProjectValueSize);
    }
    // What is left belongs to the device group and is not judged here, not even when it is empty;
    // the group's LoadBufferFromStream decides whether it is complete.
    c.GroupDataOffset = in.Position();
    return true;
}

// Writes the layout that ParseProjectFile reads for versions from 521 on: names without codes, the
// full transfer record and a project value. A change in the order or size of a field has to be
// made in both, together with a new version limit, or older files are misread.
std::vector<std::uint8_t> BuildProjectFile(const ProjectContents& c) {
    // The signature field starts as zeros, so the bytes behind the signature text are NULs and
    // BoundedText gives back just that text on load.
    std::vector<std::uint8_t> out(ProjectSignatureSize, 0);
    std::memcpy(out.data(), ProjectSignature, std::strlen(ProjectSignature));
    AppendBytes(out, c.Description.Bytes.begin(), c.Description.Bytes.end());
    Put16(out, ProjectFileVersion);
    const auto* vendor = reinterpret_cast<const std::uint8_t*>(c.Device.VendorName);
    const auto* device = reinterpret_cast<const std::uint8_t*>(c.Device.DeviceName);
    AppendBytes(out, vendor, vendor + SelectionVendorNameSize);
    AppendBytes(out, device, device + SelectionDeviceNameSize);
    PutBlock(out, c.Options);
    PutBlock(out, c.Configuration);
    AppendBytes(out, c.Transfer.Bytes.begin(), c.Transfer.Bytes.end());
    Put16(out, static_cast<std::uint16_t>(c.Parameters.size()));
    for (const ProjectParameterRecord& p : c.Parameters) {
        const auto bytes = p.ToBytes();
        AppendBytes(out, bytes.begin(), bytes.end());
    }
    Put16(out, c.MasterModule);
    Put16(out, c.ActiveMask);
    Put32(out, c.TargetCount);
    Put32(out, c.MaximumFailures);
    Put16(out, c.AlarmEnable);
    Put32(out, c.CurrentCount);
    Put32(out, c.CurrentFailures);
    AppendBytes(out, c.ProjectValue.begin(), c.ProjectValue.end());
    return out;
}

void RenameProjectVendor(DeviceSelectionRecord& record) {
    // A copy of the name, so the comparisons do not depend on the field that SetName overwrites.
    const std::string vendor = SelectionVendorName(record);
    struct Rename {
        std::string_view prefix;
        std::string_view name;
    };
    // The first matching prefix wins, and the whole name is replaced, not just the prefix. An
    // entry whose prefix and name are equal therefore cuts off whatever followed it. Renaming
    // twice gives the same result as renaming once.
    static constexpr Rename renames[] = {{"PMC", "PMC (Chingis)"}, {"Motorola", "Freescale"}, {"Seiko", "Seiko"}};
    for (const Rename& r : renames) {
        if (vendor.starts_with(r.prefix)) {
            SetName(record.VendorName, SelectionVendorNameSize, r.name);
            return;
        }
    }
}

void ConvertProjectOptions(std::uint16_t version, TOptionBlock& options) {
    if (version < 100 || version > 133) return;
    // Sets bit 1 and moves the bits up by one place: 1 becomes (1 | 2) * 2 = 6. A second pass
    // would shift them again, giving 12, so it must run once per load; ApplyProject runs it on a
    // copy and leaves the parsed options alone.
    options.CheckMasks[1] = (options.CheckMasks[1] | 2) * 2;
    options.CheckValues[1] = (options.CheckValues[1] | 2) * 2;
}

bool FindCatalogueDevice(TResourceFile& catalogue, DeviceSelectionRecord& record) {
    // A vendor's name is the key of its device pool.
    const std::unique_ptr<TDevPool> pool(catalogue.Get<TDevPool>(SelectionVendorName(record)));
    if (!pool) return false;
    const std::unique_ptr<TDevice> device = FindDeviceByName(pool.get(), SelectionDeviceName(record));
    if (!device) return false;
    // Only a device that was found changes the record. Codes read from an old file give way to the
    // catalogue's here, so the device is chosen by its names alone.
    TakeDeviceCodes(record, *device);
    return true;
}

// False does not mean failure: it says that the project and the device's present parameters differ
// in some way, which the operator is then told. True needs the same number of records, with each
// one compared matching in kind, index and value.
bool RestoreProjectParameters(const std::vector<ProjectParameterRecord>& records) {
    const int count = RuntimeData.Header != nullptr ? RuntimeData.Header->ParameterCount : 0;
    bool same = records.size() == static_cast<std::size_t>(std::max(count, 0));
    // Runs over the shorter of the two lists. Surplus records are ignored and surplus parameters
    // keep their values, but the differing count has already made the result false.
    for (int i = 0; i < count && static_cast<std::size_t>(i) < records.size(); ++i) {
        ParameterObject* p = Parameter(i);
        if (p == nullptr) continue;
        const ProjectParameterRecord& r = records[static_cast<std::size_t>(i)];
        // The record must describe the same parameter, and its value is judged by the live
        // parameter's channel and time unit, not by those in the file. A record that fails is
        // skipped and the parameter keeps its current value.
        if (r.Kind != p->kind || r.ParameterIndex != p->tableIndex || !ParameterValueAllowed(*p, r.Value)) {
            same = false;
            continue;
        }
        if (r.Value == p->value) continue;
        same = false;
        p->value = r.Value;
        // The computed value follows from the value just changed, so it is worked out anew; the
        // one stored in the file is not used.
        ComputeParameterValue(*p);
    }
    return same;
}

// --- save and load ------------------------------------------------------------------------------

namespace {

// The transfer record of a memory device addresses the buffer the device's
// options set up (its Buffer Size); a record reaching past it would make the
// next file load grow the buffer to whatever the file says.
// The memory groups and the memory-test groups size the buffer by their
// "Buffer Size" option; the other groups have none.
const std::int32_t* BufferSizeOptionOf(const TProgramableDevGroup& group) {
    if (const auto* memory = dynamic_cast<const TMemGroup*>(&group)) return memory->BufferSizeOption;
    if (const auto* test = dynamic_cast<const TNewMemTestGroup*>(&group)) return test->BufferSizeOption;
    return nullptr;
}

std::optional<std::uint32_t> TransferBeyondBuffer(const TProgramableDevGroup& group,
                                                  const TransferRecordBytes& transfer) {
    const std::int32_t* bufferSize = BufferSizeOptionOf(group);
    // Without a buffer size there is nothing to compare with, so the record passes.
    if (bufferSize == nullptr) return std::nullopt;
    // A negative option counts as 0; cast directly it would become a huge limit that lets nearly
    // everything through.
    const auto limit = static_cast<std::uint32_t>(std::max(*bufferSize, 0));
    const std::uint32_t size = transfer.TransferSize();
    const std::uint32_t address = platform::GetLe32(transfer.Bytes.data() + TransferBufferAddressOffset);
    if (size <= limit && address <= limit) return std::nullopt;
    // The limit itself is returned, for the message. With a buffer of 10000h, a size of 10000h at
    // address 0 passes, while a size of 10001h returns 10000h.
    return limit;
}

// What a load has to tell the operator once the project is in.
struct LoadNotes {
    // Neither note stops a load. They are shown only after the project has been applied whole, and
    // a load with notes still counts as a success.
    bool incompatibleOptions = false;
    bool changedParameters = false;
};

enum class Applied { Whole, Damaged, TooLarge };

// Gives the group just built for the project's device the project's module
// selection, counters, project value, options, parameters and data. Damaged
// when the data are cut short; TooLarge when the transfer record reaches past
// the device's buffer. The caller then gives back the previous state.
Applied ApplyProject(const ProjectContents& c, const std::string& groupData, TProgramableDevGroup& group,
                     LoadNotes& notes, std::uint32_t& bufferLimit) {
    // The global settings are written before the first check that can fail, so after Damaged or
    // TooLarge they already hold the project's values.
    SystemSettings.ModuleSelection.MasterModule = c.MasterModule;
    // Only the low eight bits are kept: 01FFh in the file becomes FFh.
    SystemSettings.ModuleSelection.ActiveMask = static_cast<std::uint16_t>(c.ActiveMask & 0xFF);
    // The module cells show the project's selection from the start, not only
    // once an operation has sent it to the unit.
    ShowModuleSelection();
    TProductionStatistics& s = SystemSettings.ProductionStatistics;
    s.TargetCount = c.TargetCount;
    s.MaximumFailures = c.MaximumFailures;
    s.AlarmEnable = c.AlarmEnable;
    s.CurrentCount = c.CurrentCount;
    s.CurrentFailures = c.CurrentFailures;
    if (c.HasProjectValue) {
        // The first two 32-bit numbers are joined into one, the first in the low half: 10h and 20h
        // give 0000002000000010h. The third is passed on its own.
        const std::uint64_t startAndEnd = platform::GetLe32(c.ProjectValue.data()) |
                                          (std::uint64_t{platform::GetLe32(c.ProjectValue.data() + 4)} << 32);
        group.SetProjectValue(startAndEnd, platform::GetLe32(c.ProjectValue.data() + 8));
    }
    TOptionBlock options = c.Options;
    ConvertProjectOptions(c.Version, options);
    // Options that do not fit are noted, not treated as damage, and the load goes on with
    // parameters and data. The buffer check is skipped then and runs only after the settings were
    // taken.
    notes.incompatibleOptions = !group.RestoreSettings(options, c.Configuration, c.Transfer);
    if (!notes.incompatibleOptions) {
        if (const auto limit = TransferBeyondBuffer(group, c.Transfer)) {
            bufferLimit = *limit;
            return Applied::TooLarge;
        }
    }
    notes.changedParameters = !RestoreProjectParameters(c.Parameters);
    std::istringstream data(groupData, std::ios::binary);
    return group.LoadBufferFromStream(data) ? Applied::Whole : Applied::Damaged;
}

// The current device's state, taken before a load replaces the device, so
// that a project found damaged only once its device is built gives the
// operator back the device, options, counters and buffer that were there.
class HeldDevice {
public:
    // Works by moving as well as copying: afterwards OperationState has no main buffer. The
    // selection is copied because the caller overwrites its own before the new device is built.
    HeldDevice(const DeviceSelectionRecord& selection, GroupPtr& group) : selection_(selection) {
        // With no device before the load there is nothing to save, and GiveBack then only clears
        // the group and restores the selection.
        if (!group) return;
        held_ = true;
        // A device built anew shows no file and no module results: what the
        // operator had is kept to be given back.
        std::copy(std::begin(SystemSettings.SocketState), std::end(SystemSettings.SocketState), sockets_.begin());
        if (auto* view = dynamic_cast<CDevView*>(shell::CurrentDeviceDisplay())) shown_ = view->KeptFileState();
        // Settings and data image have to be taken while the group is alive and the main buffer is
        // still in its place, so both come before the move below.
        contents_ = CurrentContents(ProjectDescription{}, selection, *group);
        std::ostringstream data(std::ios::binary);
        group->SaveBufferToStream(data);
        groupData_ = data.str();
        // The main buffer itself is kept, with what lies beyond the image;
        // the group that goes must not free it, nor the runtime point at it.
        if (TBuffer* buffer = OperationState.MainBuffer.get()) {
            buffer->SetSelection(nullptr);
            if (RuntimeData.RuntimeBuffer == buffer) RuntimeData.RuntimeBuffer = nullptr;
            buffer_ = std::move(OperationState.MainBuffer);
        }
    }

    // The previous device comes back as it was.
    void GiveBack(DeviceSelectionRecord& selection, GroupPtr& group) {
        // The failed group goes first, while the kept buffer is still out of its reach; only then
        // does the buffer return, in time for the rebuilt group to find it. The buffer is moved
        // out here, so this can be called only once.
        group.reset();
        selection = selection_;
        if (!held_) return;
        OperationState.MainBuffer = std::move(buffer_);
        SystemSettings.ResetRunSettings();
        CreateDeviceGroup(selection, group, DeviceNotice::Skip);
        if (!group) return;
        LoadNotes notes;
        std::uint32_t limit = 0;
        // The result and the notes are dropped: this is the operator's own earlier state, and the
        // message about the failed load comes from the caller.
        ApplyProject(contents_, groupData_, *group, notes, limit);
        // Copied after the device is built and filled, because building it clears the module
        // results and the file display.
        std::copy(sockets_.begin(), sockets_.end(), std::begin(SystemSettings.SocketState));
        if (auto* view = dynamic_cast<CDevView*>(shell::CurrentDeviceDisplay()); view != nullptr && shown_)
            view->RestoreFileState(*shown_);
    }

private:
    DeviceSelectionRecord selection_;
    bool held_ = false;
    ProjectContents contents_;
    std::string groupData_;
    std::unique_ptr<TBuffer> buffer_;
    std::array<std::uint8_t, ModuleCount> sockets_{};
    std::optional<CDevView::FileState> shown_;
};

void ReportWriteError(const FileWriteError& error) {
    const std::string path = error.path.string();
    if (!error.created) {
        ShowErrorBox("Cannot not open file : %s (%s) !", path.c_str(), error.reason.c_str());
        PrintMessage(MsgError, "Cannot not open file : %s (%s) !", path.c_str(), error.reason.c_str());
        return;
    }
    ShowErrorBox("File %s write error : %s !", path.c_str(), error.reason.c_str());
    PrintMessage(MsgError, "File %s write error : %s !", path.c_str(), error.reason.c_str());
}

void ReportDamagedProject(const std::filesystem::path& path) {
    ShowErrorBox("The project file %s is damaged, nothing was loaded !", path.string().c_str());
    PrintMessage(MsgError, "The project file %s is damaged, nothing was loaded !", path.string().c_str());
}

}  // namespace

// Takes a snapshot from the group and the global settings, used both for saving and for holding a
// device during a load. Version and HasProjectValue are not set here and keep the defaults of
// ProjectContents.
ProjectContents CurrentContents(const ProjectDescription& description, const DeviceSelectionRecord& selection,
                                TProgramableDevGroup& group) {
    ProjectContents c;
    c.Description = description;
    c.Device = selection;
    group.SaveSettings(c.Options, c.Configuration, c.Transfer, c.Parameters);
    // With no configuration block in use, an empty one is stored in place of whatever SaveSettings
    // put there.
    if (OperationState.ConfigBlock == nullptr) c.Configuration = TOptionBlock{};
    c.MasterModule = SystemSettings.ModuleSelection.MasterModule;
    c.ActiveMask = SystemSettings.ModuleSelection.ActiveMask;
    const TProductionStatistics& s = SystemSettings.ProductionStatistics;
    c.TargetCount = s.TargetCount;
    c.MaximumFailures = s.MaximumFailures;
    c.AlarmEnable = s.AlarmEnable;
    c.CurrentCount = s.CurrentCount;
    c.CurrentFailures = s.CurrentFailures;
    c.ProjectValue = group.GetProjectValue();
    return c;
}

std::vector<std::uint8_t> ProjectFileBytes(const ProjectDescription& description,
                                           const DeviceSelectionRecord& selection, TProgramableDevGroup& group) {
    std::vector<std::uint8_t> bytes = BuildProjectFile(CurrentContents(description, selection, group));
    std::ostringstream data(std::ios::binary);
    group.SaveBufferToStream(data);
    const std::string image = data.str();
    // The image goes directly behind the fixed part, which is where GroupDataOffset points when
    // the file is parsed again.
    bytes.insert(bytes.end(), image.begin(), image.end());
    return bytes;
}

bool SaveProjectFile(const std::filesystem::path& path, const ProjectDescription& description,
                     const DeviceSelectionRecord& selection, TProgramableDevGroup& group) {
    // The file is put together in memory before the target is touched, so only the writing itself
    // can leave an error to report.
    const std::vector<std::uint8_t> bytes = ProjectFileBytes(description, selection, group);
    // A failed save keeps the old project whole.
    FileWriteError error;
    if (!ReplaceFileContents(path, bytes.data(), bytes.size(), &error)) {
        ReportWriteError(error);
        return false;
    }
    return true;
}

void ReportFileWriteError(const FileWriteError& error) {
    ReportWriteError(error);
}

bool LoadProjectFile(const std::filesystem::path& path, ProjectDescription& description,
                     DeviceSelectionRecord& selection, GroupPtr& group) {
    std::vector<std::uint8_t> bytes;
    if (!ReadWholeFile(path, bytes)) {
        ShowErrorBox("Cannot not open file : %s !", path.string().c_str());
        return false;
    }
    ProjectContents c;
    if (!ParseProjectFile(bytes, c)) {
        // Tests only the leading signature bytes, to choose the message: a file that begins like a
        // project is reported as damaged, anything else as a wrong format.
        const bool signed_ = bytes.size() >= std::strlen(ProjectSignature) &&
                             std::memcmp(bytes.data(), ProjectSignature, std::strlen(ProjectSignature)) == 0;
        if (signed_) {
            // A project, but cut short or damaged in its fixed part.
            ReportDamagedProject(path);
        } else {
            // The box has no room for the name: the log says which file it was.
            PrintMessage(MsgError, "%s : Wrong file format or file is corrupt !", path.string().c_str());
            ShowErrorBox("Wrong file format or file is corrupt !");
        }
        return false;
    }
    // Handed over as soon as the file parses, so the caller's description changes even if a later
    // step fails.
    description = c.Description;

    const std::filesystem::path cataloguePath = CataloguePath();
    // With an error code the check does not throw; a path that cannot be examined counts as a
    // missing catalogue.
    std::error_code error;
    if (!std::filesystem::is_regular_file(cataloguePath, error)) {
        ShowErrorBox("Cannot not open file : %s !", cataloguePath.string().c_str());
        return false;
    }
    // A copy receives the catalogue's codes and becomes the selection only once the device is
    // known to exist.
    DeviceSelectionRecord found = c.Device;
    {
        // The enclosing block closes the catalogue before the device is built.
        TResourceFile catalogue(std::make_unique<fpstream>(cataloguePath, std::ios::in));
        if (!FindCatalogueDevice(catalogue, found)) {
            ShowErrorBox("The device : %s %s is not found !", SelectionVendorName(c.Device).c_str(),
                         SelectionDeviceName(c.Device).c_str());
            return false;
        }
    }
    // The factory keeps the current group when the family cannot be built,
    // and leaves none when the device cannot be loaded; either way the
    // previous device comes back. A group the factory builds starts with
    // TestDevice 0, so a mark on the old one tells whether it was replaced.
    HeldDevice held(selection, group);
    constexpr std::int32_t NotReplacedMark = -0x5A5A;
    // Set after the old state was taken, so the mark is not part of what HeldDevice saved.
    if (group) group->TestDevice = NotReplacedMark;
    // The run settings start afresh for the new device only: a project that
    // names no device of the catalogue leaves the current device's counters
    // and configuration entries as they were.
    SystemSettings.ResetRunSettings();
    selection = found;
    CreateDeviceGroup(selection, group);
    if (!group || group->TestDevice == NotReplacedMark) {
        // Needed even when the factory kept the old group, since its main buffer was moved away
        // and its run settings were reset.
        held.GiveBack(selection, group);
        return false;
    }

    // The parser has checked everything up to this offset, so the range is valid; a file that ends
    // there gives an empty image.
    const std::string image(bytes.begin() + static_cast<std::ptrdiff_t>(c.GroupDataOffset), bytes.end());
    LoadNotes notes;
    std::uint32_t bufferLimit = 0;
    switch (ApplyProject(c, image, *group, notes, bufferLimit)) {
        case Applied::Whole:
            break;
        case Applied::Damaged:
            // The previous device is back before the box opens, so the message that nothing was
            // loaded is already true when it is read.
            held.GiveBack(selection, group);
            ReportDamagedProject(path);
            return false;
        case Applied::TooLarge:
            held.GiveBack(selection, group);
            ShowErrorBox("The buffer size of project file %s is larger than the device's buffer (%Xh) !",
                         path.string().c_str(), static_cast<unsigned>(bufferLimit));
            PrintMessage(MsgError, "The buffer size of project file %s is larger than the device's buffer (%Xh) !",
                         path.string().c_str(), static_cast<unsigned>(bufferLimit));
            return false;
    }

    if (notes.incompatibleOptions) {
        // The stored hundredths become the printed form: 133 shows as Ver.1.33.
        const double version = c.Version / 100.0;
        char box[256];
        std::snprintf(box, sizeof box,
                      "The project file, originally created by Ver.%1.2f is incompatible with the current version "
                      "Please reset all the Options, then save as a new project file.",
                      version);
        ShowWarningBox("%s", box);
        PrintMessage(MsgWarning, "The project file (Ver.%1.2f) is incompatible with the current version.", version);
        PrintMessage(MsgWarning, "Please reset all the Options, then save as a new project file.");
    }
    if (notes.changedParameters) {
        ShowWarningBox("%s",
                       "The Algorithm Parameters load from project file are different with default setting "
                       "Please make sure they are correct !");
        PrintMessage(MsgWarning, "The Algorithm Parameters load from project file are different with default setting.");
        PrintMessage(MsgWarning, "Please make sure they are correct !");
    }
    return true;
}

// Reads just the signature and the description, without parsing the rest. A file that is missing,
// too short or not a project gives a fresh description and no message.
ProjectDescription ExistingProjectDescription(const std::filesystem::path& path) {
    ProjectDescription description;
    std::ifstream in(path, std::ios::binary);
    if (!in) return description;
    std::array<char, ProjectSignatureSize + ProjectDescription::Size> head{};
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    if (in.gcount() != static_cast<std::streamsize>(head.size())) return description;
    if (BoundedText(reinterpret_cast<const std::uint8_t*>(head.data()), ProjectSignatureSize) != ProjectSignature)
        return description;
    std::memcpy(description.Bytes.data(), head.data() + ProjectSignatureSize, ProjectDescription::Size);
    return description;
}

// --- command-line names ------------------------------------------------------------------------

void ForceProjectExtension(std::string& path) {
    // The search covers the last five characters, and in shorter names never the first one.
    // "test.hex" becomes "test.prj", but in "test.project" the dot lies too far back, giving
    // "test.project.prj". A name of five characters or fewer that begins with a dot keeps it, and
    // an empty one becomes ".prj".
    const std::size_t first = path.size() > 5 ? path.size() - 5 : 1;
    for (std::size_t i = path.size(); i > first; --i) {
        if (path[i - 1] == '.') {
            path.resize(i - 1);
            break;
        }
    }
    path += ".prj";
}

// Tries the text as typed, then the program folder with the extension forced, and last the folder
// of the last project. An existing file is thus taken whatever its extension.
std::filesystem::path CommandLineProjectPath(const std::string& text) {
    std::error_code error;
    if (std::filesystem::is_regular_file(text, error)) return text;
    std::string name = text.substr(0, 256);
    ForceProjectExtension(name);
    const std::filesystem::path inProgramFolder = ProgramFolder / name;
    if (std::filesystem::is_regular_file(inProgramFolder, error)) return inProgramFolder;
    std::string fromText = text;
    ForceProjectExtension(fromText);
    // Returned without a check, so a name found nowhere is reported when the load cannot open it.
    // If the text is an absolute path, joining discards the folder and leaves that path with the
    // forced extension.
    return std::filesystem::path(SystemSettings.LastProjectFolder) / fromText;
}
