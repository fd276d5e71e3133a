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
// class's.

#include <cstdint>
#include <vector>

#include "groups/AddressTableGroup.h"
#include "runtime/MemGroup.h"

// What the page-streaming groups share over either base.
template <class Base>
class TPageBlockGroup : public Base {
public:
    using Base::Base;

    int Program() override;
    int VerifyDevice() override;
    bool OptionValuesUsable(const TOptionBlock& options) const override;

    // --- after the base's operations ---
    // Programs or verifies Start Address .. End Address page-wise; 1 or 0.
    virtual int ProgramBlocks(const char* title) = 0;
    // Reports, marks and drops the modules failing on one page.
    virtual int ReportRangeErrors(const char* title, std::uint8_t status, std::int64_t page);

    // The _VAR_Page value: page size in device addresses.
    std::int32_t* PageCell = nullptr;

protected:
    // The page size in device addresses; 0 when unbound or unusable.
    std::int64_t PageAddresses() const;
    // Whether first .. last is a run of whole pages the transfers can carry;
    // reports the refusal under the title.
    bool PageRangeUsable(const char* title, std::int64_t first, std::int64_t last) const;
    // Pages per transfer over a range of n pages of c bytes: about 1 %, at
    // most 8192 bytes unless one page is larger, at least one page.
    static std::int64_t PagesPerTransfer(std::int64_t pages, std::int64_t pageBytes);
    // Sends one transfer of w pages by a verified block exchange and handles
    // a failing page: hold the stream, report, resume. Returns the pages to
    // advance by (up to and including a failing one), or -1 on failure.
    std::int64_t VerifiedTransfer(const char* title, const std::uint8_t* data, std::int64_t pageBytes,
                                  std::int64_t pages, std::int64_t firstPage);

    // Whether Program runs the program-and-verify step.
    bool programAndVerifyStep_ = true;
};

// Built once, in BlockGroups.cpp, for the two bases.
extern template class TPageBlockGroup<TMemGroup>;
extern template class TPageBlockGroup<TAddTabMemGroup>;

class TNewMemGroup : public TPageBlockGroup<TMemGroup> {
public:
    TNewMemGroup(DeviceSelectionRecord& record, RecordPtr<TResourceFile> familyFile);

    int BlankCheckLoop(std::int32_t start, std::int32_t end) override;
    int ProgramBlocks(const char* title) override;
};

class TNewAddTabGroup : public TPageBlockGroup<TAddTabMemGroup> {
public:
    TNewAddTabGroup(DeviceSelectionRecord& record, RecordPtr<TResourceFile> familyFile);

    int BlankCheckLoop(std::int32_t start, std::int32_t end) override;
    int ProgramBlocks(const char* title) override;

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
