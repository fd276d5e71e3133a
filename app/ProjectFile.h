#pragma once
// Project files: the whole working state of one device (the device, its
// option and configuration values, the buffer-file settings, the parameter
// records, the module selection, the production counters, the group's
// project value and its buffer image) in one byte-packed little-endian
// file. Version 1200 is written; every older version is read and converted.
//
// The fixed part of a file is parsed and checked completely before
// anything of the running state is touched, so a damaged file keeps the
// current device and group.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/StagedFiles.h"
#include "runtime/DeviceSelectionRecord.h"
#include "runtime/GroupFactory.h"
#include "runtime/ProgramableDevGroup.h"
#include "tables/OptionBlock.h"

class TResourceFile;

inline constexpr std::uint16_t ProjectFileVersion = 1200;
inline constexpr std::size_t ProjectSignatureSize = 20;
inline constexpr const char* ProjectSignature = "Project File";

// Description (char[70]) then author (char[30]), both NUL-terminated.
struct ProjectDescription {
    static constexpr std::size_t Size = 100;
    static constexpr std::size_t AuthorOffset = 70;
    static constexpr std::size_t DescriptionLimit = 69;
    static constexpr std::size_t AuthorLimit = 29;

    std::array<std::uint8_t, Size> Bytes{};

    std::string Description() const;
    std::string Author() const;
    void SetDescription(const std::string& text);
    void SetAuthor(const std::string& text);
};

// Everything of a project file up to the group's buffer image.
struct ProjectContents {
    std::uint16_t Version = ProjectFileVersion;
    ProjectDescription Description;
    DeviceSelectionRecord Device;
    TOptionBlock Options;
    TOptionBlock Configuration;
    TransferRecordBytes Transfer;
    std::vector<ProjectParameterRecord> Parameters;
    std::uint16_t MasterModule = 0;
    std::uint16_t ActiveMask = 0;
    std::uint32_t TargetCount = 0;
    std::uint32_t MaximumFailures = 0;
    std::uint16_t AlarmEnable = 0;
    std::uint32_t CurrentCount = 0;
    std::uint32_t CurrentFailures = 0;
    bool HasProjectValue = true;  // from version 521 on
    std::array<std::uint8_t, ProjectValueSize> ProjectValue{};
    std::size_t GroupDataOffset = 0;  // where the group's own data starts
};

// Parses the fixed part. False for a file that is not a project or is cut
// short; the vendor name comes back renamed, the option block unconverted.
bool ParseProjectFile(const std::vector<std::uint8_t>& bytes, ProjectContents& contents);
// The fixed part of a version-1200 file.
std::vector<std::uint8_t> BuildProjectFile(const ProjectContents& contents);

// Vendors that changed their names since older projects were written.
void RenameProjectVendor(DeviceSelectionRecord& record);
// Projects of versions 100 to 133 number the second check group one bit
// higher than today.
void ConvertProjectOptions(std::uint16_t version, TOptionBlock& options);
// Completes the record's catalogue values from the device of its vendor and
// device name; false when the catalogue has no such device.
bool FindCatalogueDevice(TResourceFile& catalogue, DeviceSelectionRecord& record);

// Gives the current device's parameters the values of a project's records.
// A record is taken only where it names the same parameter (index and kind)
// and its value lies in the range the parameter sheet allows; the others
// keep the device's own value. False when any record differs from what the
// device had (another value, another parameter, another count).
bool RestoreProjectParameters(const std::vector<ProjectParameterRecord>& records);

// The current device's state as a project holds it: the fixed part, and
// with the group's data the whole file.
ProjectContents CurrentContents(const ProjectDescription& description, const DeviceSelectionRecord& selection,
                                TProgramableDevGroup& group);
std::vector<std::uint8_t> ProjectFileBytes(const ProjectDescription& description,
                                           const DeviceSelectionRecord& selection, TProgramableDevGroup& group);

// Tells the operator, in a box and in the log, which file could not be
// written and why: "Cannot not open file" when it could not be created,
// a write error when it was, each with the system's reason.
void ReportFileWriteError(const FileWriteError& error);

// Writes the current group's state; false (with the error box) when the
// file cannot be written, and then an existing file stays as it was.
bool SaveProjectFile(const std::filesystem::path& path, const ProjectDescription& description,
                     const DeviceSelectionRecord& selection, TProgramableDevGroup& group);
// Loads a project: true when its device was found, the group created and
// the settings restored. The description is filled once the file parsed.
// A project that turns out cut short or damaged, or whose transfer record
// reaches past the device's buffer, is refused with a box naming the file,
// and the device, its options, counters and buffer stay as they were.
bool LoadProjectFile(const std::filesystem::path& path, ProjectDescription& description,
                     DeviceSelectionRecord& selection, GroupPtr& group);

// The description block of a file that is already a project, for editing
// before it is saved over; an empty block otherwise.
ProjectDescription ExistingProjectDescription(const std::filesystem::path& path);

// Cuts an extension (a '.' in the last five characters, never the first
// character) and appends ".prj".
void ForceProjectExtension(std::string& path);
// The project a command-line name stands for: the name itself when such a
// file exists, else the name as a project in the program folder, else in
// the last project folder.
std::filesystem::path CommandLineProjectPath(const std::string& text);
