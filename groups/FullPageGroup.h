#pragma once
// The operation group of memory devices whose programmer handles a whole
// page per exchange in every direction: it reads, blank-checks, programs and
// verifies page by page. Before each page the group runs the step's routine,
// tells the programmer the page size between two framing commands, streams
// the page (when there is data to send) and reads one status byte, bit i set
// when module i passed. The current page number is published to the device
// code through _BUF_PageNum.
//
// Erase, protection, configuration passes, files and projects are the
// memory group's.

#include <cstdint>

#include "groups/PageGroups.h"
#include "runtime/MemGroup.h"

// The Read operation of the families that replace only its loop, after the
// caller has checked its routines and cells: power on and device ID, the
// configuration pass when configPass is set, the read loop, power off, the
// buffer checksum to the device view and the "Read Checksum" line.
int RunReadFlow(TMemGroup& group, bool configPass);

class TFullPageGroup : public TMemGroup {
public:
    TFullPageGroup(DeviceSelectionRecord& record, RecordPtr<TResourceFile> familyFile);
    ~TFullPageGroup() override;

    void Release() override;
    int Read() override;
    int Program() override;
    void OperationOptions() override;
    int BlankCheckRange(std::int32_t start, std::int32_t end) override;
    int VerifyDevice() override;
    int ReadLoop() override;
    // The page program and verify loop: _FUN_VERIFY runs before each page
    // while _BUF_Mode holds 4, else _FUN_PROG. Failing modules are reported
    // by page whatever the report kind; with fillOnly set the pages carry
    // the fill byte instead of the main buffer's data.
    int ProgramLoop(const char* title, ProgramReport report, ProgramSource source, std::uint8_t fillByte,
                    std::int32_t start, std::int32_t end) override;

    // --- after the memory group's operations ---
    virtual int BlankCheckPages(const char* title, std::int32_t start, std::int32_t end);
    // Reports and drops every still-active module whose bit is clear in the
    // status byte, naming the step and the page.
    virtual int ReportPageErrors(const char* title, std::uint8_t status, std::int64_t page);

protected:
    // The page size the loops use (the page-size cell).
    std::int64_t PageSize() const;
    // One framed page exchange: the routine, 0x0E, the page size, the page
    // data when there is any, 0x0F and the status byte.
    int TransferPage(std::int16_t routine, const PageRange& pages, const std::uint8_t* data, std::uint8_t& status);
    // One page of a checking loop: the page exchange (a failed one is
    // reported under the title and the page), then the modules whose bit is
    // clear in the status byte reported and dropped.
    int CheckedPage(const char* name, std::int16_t routine, const PageRange& pages, const std::uint8_t* data,
                    std::int64_t page);
    // The closing command of a page loop's stream; the loop's result stays.
    int EndPageStream(int ok);

private:
    // What a page loop does per page; the loop frame is the same for all.
    template <typename PageStep>
    // readPolls: the read loop's two polls per page.
    int PageLoop(const char* title, std::int32_t start, std::int32_t end, bool readPolls, PageStep pageStep);
};

// Registers the class under the class name the factory table uses.
void RegisterFullPageGroupClass();
