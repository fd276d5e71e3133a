#pragma once
// The family data files: which file holds the algorithms of a family code,
// the version record every such file carries, and opening one.
//
// The table holds the USB edition's codes; the parallel-port edition's
// catalogue numbers every family one lower, and the lookups take the code of
// the edition that runs.

#include <array>
#include <cstdint>
#include <memory>
#include <utility>

#include "foundation/FamilyRecords.h"
#include "foundation/ObjectStream.h"

class TResourceFile;

// The version record of a family data file (key "Version").
class TVersion : public TStreamable, public TObject {
public:
    TVersion() = default;
    explicit TVersion(std::uint16_t version) : version(version) {}
    explicit TVersion(StreamableInit) {}

    const char* ClassName() const override { return "TVersion"; }
    TStreamable* Read(ipstream& is) override;
    void Write(opstream& os) const override;

    static TStreamable* Build();
    static const StreamClassRecord Record;

    std::uint16_t version = 0;
};

// The version a family data file must carry.
inline constexpr std::uint16_t RequiredFamilyFileVersion = 1200;

// Registers TVersion with the stream registry (start-up and test fixtures).
void RegisterVersionStreamClass();

struct FamilyFileRow {
    std::uint32_t familyCode;  // the USB edition's code
    const char* stem;          // 7 characters; the file is stem + ".rez"
};

inline constexpr std::size_t FamilyFileRowCount = 70;
extern const std::array<FamilyFileRow, FamilyFileRowCount> FamilyFileTable;

// What a code without a row gets.
inline constexpr std::uint32_t DummyFamilyCode = 32000;
inline constexpr const char* DummyFamilyStem = "Dummy__";

// The USB code of a family code of the running edition: the parallel-port
// edition's codes are one lower.
std::uint32_t UsbFamilyCode(std::uint32_t editionCode);

// The row of the family code (the edition's code and the stem), or
// (32000, "Dummy__").
std::pair<std::uint32_t, const char*> LookupGroupName(std::uint32_t familyCode);

// Opens the family data file of the family code from the program folder.
// A missing file shows "Cannot not open file : %s !" with its path and gives
// false with a null file.
bool OpenFamilyFile(std::uint32_t familyCode, RecordPtr<TResourceFile>& file);
