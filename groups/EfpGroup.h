#pragma once
// The operation group of memory devices that are programmed sector by
// sector. For every sector of the program range the group tells the device
// code where the sector ends, runs the program routine three times with a
// step code (before the sector's data, after it, and to finish the sector)
// and streams the sector's data from the buffer between the first and the
// second run. The sectors come from the device's normal sector layout, or
// are all of the device's plain sector size, so the options dialog accepts
// only program and erase ranges that start and end on sector boundaries.
//
// Everything else (read, blank check, verify, erase, protection, files,
// projects) is the memory group's.

#include <cstdint>

#include "runtime/DefinedNames.h"
#include "runtime/MemGroup.h"

// --- cells of the sector program -------------------------------------------------------------

struct TEfpCells {
    RuntimeVariable* Mode;         // _BUF_EFPMode: the step code of the routine run (0, 2, 4)
    RuntimeVariable* ExitAddress;  // _BUF_ExitAddress: the first device address after the sector
};
extern TEfpCells EfpCells;

// Step codes the program routine finds in _BUF_EFPMode.
inline constexpr std::uint32_t EfpBeforeData = 0;
inline constexpr std::uint32_t EfpAfterData = 2;
inline constexpr std::uint32_t EfpFinishSector = 4;

// Points the cells back at the spare cell (the old ones belong to a kernel
// that is going away).
void ResetEfpCells();

// --- the group -------------------------------------------------------------------------------

class TEFPMemGroup : public TMemGroup {
public:
    TEFPMemGroup(DeviceSelectionRecord& record, RecordPtr<TResourceFile> familyFile);
    ~TEFPMemGroup() override;

    void Release() override;
    int Program() override;
    void OperationOptions() override;

    // --- after the memory group's operations ---
    // Programs the program range sector by sector with the routine (a
    // FunctionIndexTable value); the title names the progress dialog and the
    // error lines. 1 when it ran to its end, or stopped on the operator's
    // break or because no module was left, with the last sector successful
    // and the closing command sent; else 0. The flag has no effect.
    virtual int ProgramSectors(const char* title, std::int16_t routine, int flag);

    // Whether start to end (device addresses) starts and ends on sector
    // boundaries. A device without sectors has nothing to align to.
    bool SectorAligned(std::int64_t start, std::int64_t end) const;

protected:
    // The program step of the Program flow.
    virtual int ProgramStep();

private:
    // Binds the names of the family in their lookup order.
    void BindEfpNames();
    // The bytes of the sector that begins at the device address (layout
    // sector index s, 1-based, when the device has a layout); 0 or less for
    // a sector without cells.
    std::int64_t SectorBytes(int& sector, std::int64_t address, std::int64_t end) const;
    // The last boundary index (1-based) whose byte offset is the address, or 0.
    int BoundaryAt(std::int64_t byteAddress) const;
    bool HasLayout() const;
};

// Registers the class under the class name the factory table uses.
void RegisterEfpGroupClass();
