#pragma once
// The operation groups of memory devices that the programmer writes one page
// at a time. The group streams a whole page of buffer data per transfer and
// the programmer answers one status byte per page, bit i set when module i
// passed.
//
//   TPageMemGroup      runs the device's program routine before every page;
//   TSmallPageGroup    runs no routine per page: after the program step's
//                      DevInit the pages follow back to back in transfer
//                      groups, and one closing command ends the stream;
//   TPageMemSNGroup, TSmallPageSNGroup
//                      serve further family codes and behave as their bases.
//
// Everything else (read, blank check, verify, erase, protection, files,
// projects) is the memory group's. The Program flow and the page-aligned
// range dialog below are shared with the other page-oriented families.

#include <cstdint>
#include <functional>
#include <initializer_list>

#include "foundation/CoreServices.h"
#include "runtime/DefinedNames.h"
#include "runtime/MemGroup.h"

// --- cells of the page families -----------------------------------------------------------

struct TPageCells {
    std::int32_t* PageSize;       // _VAR_Page: the page size in device addresses (computed parameter value)
    RuntimeVariable* PageNumber;  // _BUF_PageNum: the page a routine works on (full-page group)
};
extern TPageCells PageCells;

// Points the cells back at spare cells (the old ones belong to a kernel that
// is going away).
void ResetPageCells();

// Binds the names of the page families in their lookup order: the memory
// group's list without _FUN_DNLDPROGVER, with _VAR_Page after _VAR_VPP and,
// when asked, _BUF_PageNum after _BUF_IDNum. A missing name is reported and
// the binding goes on.
void BindPageGroupNames(TMemGroup& group, bool withPageNumber);

// Whether a family code lies in a binding range given by its USB-edition
// bounds (the parallel-port edition's codes and bounds are one lower).
bool FamilyInRange(std::uint32_t familyCode, std::uint32_t usbFirst, std::uint32_t usbLast);

// Whether the routine entry is bound and the kernel holds a body for it.
bool RoutinePresent(FunctionIndexEntry entry);

// Checks that every routine is present; otherwise logs the text at the level
// and answers false.
bool RequireRoutines(std::initializer_list<FunctionIndexEntry> entries, MessageLevel level, const char* missingText);

// Whether the cells every memory operation writes are bound; the first that
// is not is reported.
bool MemoryCellsBound();

// --- pages of a range ----------------------------------------------------------------------

// The pages of a range of device addresses: page size P, unit bytes U, page
// bytes B = P x U, page count N and the number of the first page.
struct PageRange {
    std::int32_t pageSize = 0;
    std::int32_t unitBytes = 0;
    std::int32_t pageBytes = 0;
    std::int64_t count = 0;
    std::int64_t firstPage = 0;
};

// The largest page the 16-bit page transfers carry: P below 32768 and
// U x (P + 1) below 32768 bytes.
inline constexpr std::int32_t MaxPageTransferBytes = 32767;

// Cuts start to end into pages. A page size the transfers cannot carry, or a
// range that does not start and end on page boundaries, is reported at level
// 5 under the title and refused: a range cut short would leave its tail
// unprogrammed (or unchecked) while the step reports success.
bool CutIntoPages(const char* title, std::int64_t pageSize, int unitBytes, std::int64_t start, std::int64_t end,
                  PageRange& pages);

// --- shared operations --------------------------------------------------------------------

// The Program operation of the groups that replace only its program step,
// after the caller has checked its routines and cells: power on and device
// ID, the erase, blank-check and configuration passes chosen by the
// "Program Option" word, the program step, verify, protection and erase
// after program, then power off and the closing line.
int RunProgramFlow(TMemGroup& group, const std::function<int()>& programStep);

// The operation-options dialog of the page families: the memory group's
// range checks, and a program range that starts and ends on page boundaries
// with Start Address below End Address.
void PageRangeOptions(TMemGroup& group, std::int64_t pageSize);
bool PageRangeAligned(const TOptionBlock& options, std::int64_t pageSize);

// --- the groups ----------------------------------------------------------------------------

class TPageMemGroup : public TMemGroup {
public:
    TPageMemGroup(DeviceSelectionRecord& record, RecordPtr<TResourceFile> familyFile);
    ~TPageMemGroup() override;

    void Release() override;
    int Program() override;
    void OperationOptions() override;

    // --- after the memory group's operations ---
    // Programs the program range page by page; the title names the progress
    // dialog. 1 when the last page handled succeeded (also on a break or
    // when no module is left), else 0.
    virtual int ProgramPages(const char* title);
    // Reports and drops every still-active module whose bit is clear in the
    // status byte; 1 when the dropped modules were switched off and the
    // modules reset.
    virtual int ReportPageErrors(std::uint8_t status, std::int64_t page);

protected:
    // The program step of the Program flow.
    virtual int ProgramStep();
    // The page size the loops use (the page-size cell).
    std::int64_t PageSize() const;
};

class TSmallPageGroup : public TPageMemGroup {
public:
    TSmallPageGroup(DeviceSelectionRecord& record, RecordPtr<TResourceFile> familyFile);

    int Program() override;
    int ProgramPages(const char* title) override;
};

class TPageMemSNGroup : public TPageMemGroup {
public:
    TPageMemSNGroup(DeviceSelectionRecord& record, RecordPtr<TResourceFile> familyFile);
};

class TSmallPageSNGroup : public TSmallPageGroup {
public:
    TSmallPageSNGroup(DeviceSelectionRecord& record, RecordPtr<TResourceFile> familyFile);
};

// Registers the four classes under the class names the factory table uses.
void RegisterPageGroupClasses();
