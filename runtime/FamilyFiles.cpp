/*
 * Finds and opens the data file of a family and streams the version record kept inside it. A
 * family code is first turned into its USB code, then looked up in the table for a file stem, and
 * the stem becomes a path in the program folder. Opening does not look at the version; the caller
 * reads that record through the opened file, which needs TVersion registered with the stream
 * registry beforehand.
 */
#include "runtime/FamilyFiles.h"

#include <string>

#include "foundation/CoreServices.h"
#include "foundation/ResourceFile.h"
#include "foundation/Utilities.h"
#include "runtime/Edition.h"

// --- version record -----------------------------------------------------------------

const StreamClassRecord TVersion::Record = {"TVersion", &TVersion::Build};

// The registry calls this to get an empty object, whose version stays 0 until Read fills it.
TStreamable* TVersion::Build() {
    return new TVersion(streamableInit);
}

// The record is a single 16-bit word. A stream that failed on it yields null, so a truncated
// record is not taken for version 0.
TStreamable* TVersion::Read(ipstream& is) {
    version = is.ReadWord();
    return is.good() ? this : nullptr;
}

void TVersion::Write(opstream& os) const {
    os.WriteWord(version);
}

void RegisterVersionStreamClass() {
    RegisterStreamClass(TVersion::Record);
}

// --- family files ----------------------------------------------------------------------

const std::array<FamilyFileRow, FamilyFileRowCount> FamilyFileTable = {{
    {2, "GA_____"},     {102, "GAA____"},   {112, "GAAA___"},   {202, "GAB____"},   {302, "GAC____"},
    {402, "GAD____"},   {412, "GADA___"},   {502, "GAE____"},   {512, "GAEA___"},   {522, "GAEB___"},
    {532, "GAEC___"},   {542, "GAED___"},   {602, "GAF____"},   {612, "GAFA___"},   {702, "GAG____"},
    {712, "GAGA___"},   {722, "GAGB___"},   {802, "GAH____"},   {902, "GAI____"},   {1002, "GAJ____"},
    {1102, "GAK____"},  {1112, "GAKA___"},  {1202, "GAL____"},  {1212, "GALA___"},  {1222, "GALB___"},
    {1232, "GALC___"},  {1242, "GALD___"},  {1252, "GALE___"},  {1302, "GAM____"},  {1312, "GAMA___"},
    {1322, "GAMB___"},  {1402, "GAN____"},  {1412, "GANA___"},  {1502, "GAO____"},  {1512, "GAOA___"},
    {1602, "GAP____"},  {1702, "GAQ____"},  {1712, "GAQA___"},  {1722, "GAQB___"},  {1802, "GAR____"},
    {1812, "GARA___"},  {1902, "GAS____"},  {1912, "GASA___"},  {2002, "GAT____"},  {2012, "GATA___"},
    {2102, "GAU____"},  {2112, "GAUA___"},  {2202, "GAV____"},  {2212, "GAVA___"},  {2302, "GAW____"},
    {2312, "GAWA___"},  {2402, "GAX____"},  {2502, "GAY____"},  {2602, "GAZ____"},  {2612, "GAZA___"},
    {2622, "GAZB___"},  {3002, "GB_____"},  {5002, "GC_____"},  {30002, "GTA____"}, {30302, "GTD____"},
    {30402, "GTE____"}, {30412, "GTEA___"}, {30502, "GTF____"}, {30512, "GTFA___"}, {30602, "GTG____"},
    {30702, "GTH____"}, {30712, "GTHA___"}, {30802, "GTI____"}, {30812, "GTIA___"}, {31002, "GTEST__"},
}};

// In the parallel-port edition code 101 becomes 102, the row of "GAA____"; in the USB edition 102
// is used as it is.
std::uint32_t UsbFamilyCode(std::uint32_t editionCode) {
    return CurrentEdition == Edition::ParallelPort ? editionCode + 1 : editionCode;
}

// The code handed back is the caller's own, not the table's: 101 in the parallel-port edition
// gives 101 with "GAA____".
std::pair<std::uint32_t, const char*> LookupGroupName(std::uint32_t familyCode) {
    const std::uint32_t usbCode = UsbFamilyCode(familyCode);
    for (const FamilyFileRow& row : FamilyFileTable) {
        if (row.familyCode == usbCode) return {familyCode, row.stem};
    }
    return {DummyFamilyCode, DummyFamilyStem};
}

bool OpenFamilyFile(std::uint32_t familyCode, RecordPtr<TResourceFile>& file) {
    // The caller's earlier file is let go even when the new one turns out to be missing.
    file.reset();
    // Code 102 gives "GAA____.rez" in the USB edition. An unknown code gives "Dummy__.rez", which
    // then goes through the same existence check.
    const std::string name = std::string(LookupGroupName(familyCode).second) + ".rez";
    const std::filesystem::path path = MakeProgramPath(name);
    if (!FileExists(path)) {
        ShowErrorBox("Cannot not open file : %s !", path.string().c_str());
        return false;
    }
    file.reset(new TResourceFile(std::make_unique<fpstream>(path, std::ios::in)));
    return true;
}
