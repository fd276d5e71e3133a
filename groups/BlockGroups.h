#pragma once
// The block-program groups: devices programmed page by page with several
// pages streamed per link transfer, the programmer answering with the first
// failing page instead of a per-byte result.
//
//   TNewMemGroup     plain memory range, pages streamed by verified block transfers
//   TNewAddTabGroup  the same per address segment
//   TTMMSMemGroup    per segment, one plain block write and one status byte per page
//
// Program, Verify and the options work in whole pages of the device's page
// size (_VAR_Page, in device addresses); every other operation is the base
// class's. What the two families share is written once, as the plain
// functions of pageblock.

#include <cstdint>
#include <functional>
#include <vector>

#include "groups/AddressTableGroup.h"
#include "runtime/MemGroup.h"

namespace pageblock {

// The page size in device addresses the _VAR_Page cell holds; 0 when
// unbound or unusable.
std::int64_t PageAddresses(const std::int32_t* pageCell);
// Pages per transfer over a range of n pages of c bytes: about 1 %, at most
// 8192 bytes unless one page is larger, at least one page.
std::int64_t PagesPerTransfer(std::int64_t pages, std::int64_t pageBytes);
// Whether first .. last is a run of whole pages the transfers can carry;
// reports the refusal under the title.
bool PageRangeUsable(const TMemGroup& group, const std::int32_t* pageCell, const char* title, std::int64_t first,
                     std::int64_t last);
// Whether the options' program range is whole pages (after the base's own
// checks).
bool PageOptionsUsable(const TMemGroup& group, const std::int32_t* pageCell, const TOptionBlock& options);
// Reports, marks and drops the modules failing on one page.
int ReportPageErrors(TMemGroup& group, const std::int32_t* pageCell, const char* title, std::uint8_t status,
                     std::int64_t page);
// Sends one transfer of `pages` pages by a verified block exchange and
// handles a failing page: hold the stream, report (given the status and
// the page), resume. Returns the pages to advance by (up to and including
// a failing one), or -1 on failure.
using PageReport = std::function<int(std::uint8_t status, std::int64_t page)>;
std::int64_t VerifiedTransfer(const PageReport& report, const std::uint8_t* data, std::int64_t pageBytes,
                              std::int64_t pages, std::int64_t firstPage);
// Program: the memory group's steps with the program step (and, where the
// group runs it and the device has it, the program-and-verify step) made of
// programBlocks (given the step's title). Verify: programBlocks at each
// verify level.
using PageProgram = std::function<int(const char* title)>;
int Program(TMemGroup& group, bool programAndVerifyStep, const PageProgram& programBlocks);
int VerifyDevice(TMemGroup& group, const PageProgram& programBlocks);

}  // namespace pageblock

class TNewMemGroup : public TMemGroup {
public:
    TNewMemGroup(DeviceSelectionRecord& record, RecordPtr<TResourceFile> familyFile);

    int Program() override;
    int VerifyDevice() override;
    bool OptionValuesUsable(const TOptionBlock& options) const override;
    int BlankCheckLoop(std::int32_t start, std::int32_t end) override;

    // --- after the memory group's operations ---
    // Programs or verifies Start Address .. End Address page-wise; 1 or 0.
    virtual int ProgramBlocks(const char* title);
    // Reports, marks and drops the modules failing on one page.
    virtual int ReportRangeErrors(const char* title, std::uint8_t status, std::int64_t page);

    // The _VAR_Page value: page size in device addresses.
    std::int32_t* PageCell = nullptr;

protected:
    static std::int64_t PagesPerTransfer(std::int64_t pages, std::int64_t pageBytes) {
        return pageblock::PagesPerTransfer(pages, pageBytes);
    }
};

class TNewAddTabGroup : public TAddTabMemGroup {
public:
    TNewAddTabGroup(DeviceSelectionRecord& record, RecordPtr<TResourceFile> familyFile);

    // Program runs no program-and-verify step.
    int Program() override;
    int VerifyDevice() override;
    bool OptionValuesUsable(const TOptionBlock& options) const override;
    int BlankCheckLoop(std::int32_t start, std::int32_t end) override;

    // --- after the address-table group's operations ---
    virtual int ProgramBlocks(const char* title);
    virtual int ReportRangeErrors(const char* title, std::uint8_t status, std::int64_t page);

    std::int32_t* PageCell = nullptr;

protected:
    // Binds the names of this family; TTMMSMemGroup binds the same for its own code.
    void BindNames();
    // Whether every segment piece of first .. last is whole pages of c bytes.
    bool PiecesWholePages(const char* title, std::int32_t first, std::int32_t last, std::int64_t pageBytes) const;
    // The pages of one segment piece, at most perTransfer pages of
    // pageBytes a transfer through the block buffer; page counts the pages
    // done. 0 ends the walk.
    virtual int ProgramPagePiece(const char* title, grouploop::BlockPass& blocks, std::vector<std::uint8_t>& block,
                                 std::int64_t pageBytes, std::int64_t perTransfer, std::int64_t& page);
};

class TTMMSMemGroup : public TNewAddTabGroup {
public:
    TTMMSMemGroup(DeviceSelectionRecord& record, RecordPtr<TResourceFile> familyFile);

protected:
    // Each segment's data come from its own place in the buffer, which need
    // not follow the previous segment's; the pages go one by one.
    int ProgramPagePiece(const char* title, grouploop::BlockPass& blocks, std::vector<std::uint8_t>& block,
                         std::int64_t pageBytes, std::int64_t perTransfer, std::int64_t& page) override;
};

// Registers the three constructors under the class names the factory table uses.
void RegisterBlockGroupClasses();
