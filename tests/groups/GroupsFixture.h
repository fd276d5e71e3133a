#pragma once
// A page-program family on eight simulated modules: a family file that
// defines every name the page groups bind (the page size as a count
// parameter), a group wrapper that starts the simulated unit's stream in
// DevInit as the family's device code would, and PageLink, a small emulator
// of the page exchanges (streamed pages answered by a status byte, framed
// full pages) in front of the simulated unit, which answers the plainer
// dialect of sim/README.md.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "groups/PageGroups.h"
#include "link/LinkBreak.h"
#include "link/ProgrammerCommands.h"
#include "platform/ByteOrder.h"
#include "runtime/DefinedNames.h"
#include "runtime/MemGroup.h"
#include "runtime/OperationCodes.h"
#include "sim/ProgrammerCore.h"
#include "sim/SimLink.h"
#include "tables/OperationOptions.h"
#include "tests/runtime/GroupFixture.h"
#include "tests/support/ForwardingLink.h"
#include "tests/support/WireCommand.h"

using testsupport::WireCommand;

namespace pagetest {

using grouptest::RawRecord;
using runtimetest::Code;
using Lines = std::vector<std::string>;

using namespace fakefamily;

enum Var : std::uint16_t { VPageNum = FirstOwnCell, VarCount = 16 };
enum Routine : std::uint16_t {
    RProg = FirstOwnRoutine,
    RDnldProg,
    RVerify,
    RDnldVerify,
    RBlkChk,
    RDnldBlkChk,
    RRead,
    RDnldRead,
    RDnldProgVer,
    RUnused = 15,  // bound to names the tests never run: no body
    RoutineCount = 16
};
enum Param : std::uint16_t { PVcc, PPage, ParamCount };

// A page routine as the family's device code has it: the page number as
// the operand of a harmless delay (so the transcript shows it), then the
// unit position from _BUF_Address.
inline RoutineBody PageRoutine() {
    return Code({124, 0x4E,     46, VPageNum, 0,        124, 0x70, 46,       VAddress, 0,
                 46,  VAddress, 1,  46,       VAddress, 2,   46,   VAddress, 3,        61});
}

// The group of a family as the simulated unit's device code drives it.
template <class Base>
using Sim = fakefamily::SimGroup<Base>;

// What a link does when the operator breaks off the exchange it waits for:
// the step fails as a break, not as a time-out.
inline void BreakOffExchange() {
    SystemSettings.LinkErrorFlag = 1;
    LinkBrokenOff = 1;
    OperationState.UserAbortFlag = 1;
}

// The page exchanges in front of the simulated unit. Native passes every
// exchange through; StreamedPages answers each page block with a status
// byte; FramedPages takes 0x0E, the page size, the page and 0x0F and answers
// the page's status byte. It keeps its own transcript of what the group
// sent (lines as SimLink writes them, blocks as "BW[n]") and can fail the
// n-th exchange of a kind.
class PageLink : public testsupport::ForwardingLink {
public:
    enum class Mode { Native, StreamedPages, FramedPages };

    PageLink(sim::ProgrammerCore& core, sim::SimLink& inner) : ForwardingLink(inner), core_(core) {}

    Mode mode = Mode::Native;
    // The bytes of a page: the only block writes the streamed pages answer
    // (module variables and items travel as block writes too).
    int pageBytes = 0;
    Lines transcript;
    // Fails the n-th exchange (1-based) whose line begins with failKind
    // ("BW[64]", WireCommand(CmdHoldStream), "R", "BR"), counted from the first line that begins
    // with armOn (from now when empty).
    void FailAt(std::string kind, int at, std::string arm = "") {
        failKind = std::move(kind);
        failAt = at;
        armOn = std::move(arm);
        armed_ = false;
    }
    std::string failKind;
    int failAt = 0;
    std::string armOn;
    // The failing exchange is one the operator broke off.
    bool breakOff = false;

    int SendCommand(int cmd) override {
        char text[8];
        std::snprintf(text, sizeof text, "C %02X", cmd & 0xFF);
        if (Fails(text)) return 0;
        transcript.push_back(text);
        const int cmdByte = cmd & 0xFF;
        if (mode == Mode::FramedPages && cmdByte == CmdResumeStream) {
            frame_ = Frame::Size;
            return Ok();
        }
        if (mode == Mode::FramedPages && cmdByte == CmdHoldStream) {
            frame_ = Frame::None;
            return Ok();
        }
        return inner_.SendCommand(cmd);
    }
    int SendData(int b) override {
        char text[8];
        std::snprintf(text, sizeof text, "D %02X", b & 0xFF);
        transcript.push_back(text);
        return inner_.SendData(b);
    }

    int ReadByte(std::uint8_t* out) override {
        if (Fails("R")) return 0;
        if (pending_) {
            *out = *pending_;
            pending_.reset();
        } else if (!inner_.ReadByte(out)) {
            transcript.push_back("R no reply");
            return 0;
        }
        char text[8];
        std::snprintf(text, sizeof text, "R %02X", *out);
        transcript.push_back(text);
        return Ok();
    }

    int BlockRead(std::uint8_t* buffer, std::int16_t length) override {
        const std::string line = "BR[" + std::to_string(length) + "]";
        if (Fails(line)) return 0;
        transcript.push_back(line);
        return inner_.BlockRead(buffer, length);
    }

    int BlockWrite(const std::uint8_t* buffer, std::int16_t length) override {
        std::string line = "BW";
        if (length <= 2) {
            for (int i = 0; i < length; ++i) {
                char text[4];
                std::snprintf(text, sizeof text, " %02X", buffer[i]);
                line += text;
            }
        } else {
            line += "[" + std::to_string(length) + "]";
        }
        if (Fails(line)) return 0;
        transcript.push_back(line);
        if (mode == Mode::FramedPages && frame_ == Frame::Size && length == 2) {
            frame_ = Frame::Page;
            units_ = platform::GetLe16(buffer);
            if (core_.Stream() != sim::StreamMode::BlankCheck) return Ok();
            // The unit checks the page and answers its status, and behind a
            // failing status the units left.
            std::uint8_t status = 0xFF;
            if (!inner_.BlockWrite(buffer, 2) || !inner_.ReadByte(&status)) return 0;
            std::uint8_t left[2] = {};
            if (core_.ReplyPending() && !inner_.BlockRead(left, 2)) return 0;
            pending_ = status;
            return 1;
        }
        if (mode == Mode::FramedPages && frame_ == Frame::Page && core_.Stream() == sim::StreamMode::Verify)
            return VerifyPage(buffer, length);
        if (!inner_.BlockWrite(buffer, length)) return 0;
        if (mode == Mode::Native || core_.Stream() != sim::StreamMode::Program || length != pageBytes) return 1;
        // The page's status: the end of the transfer leaves the modules that
        // failed a byte of it out of the latched status.
        std::uint8_t status = 0;
        if (!inner_.SendCommand(CmdEndTransfer) || !inner_.DataRead(StatusPollByte, &status)) return 0;
        pending_ = status;
        return 1;
    }

private:
    enum class Frame { None, Size, Page };

    bool Fails(const std::string& line) {
        if (!armed_ && !armOn.empty()) {
            for (const auto& seen : transcript) armed_ = armed_ || seen.rfind(armOn, 0) == 0;
            armed_ = armed_ || line.rfind(armOn, 0) == 0;
        }
        if (!armed_ && !armOn.empty()) return false;
        if (failAt <= 0 || line.rfind(failKind, 0) != 0) return false;
        if (--failAt != 0) return false;
        transcript.push_back(line + " no reply");
        SystemSettings.LinkErrorFlag = 1;
        if (breakOff) BreakOffExchange();
        return true;
    }
    int Ok() {
        SystemSettings.LinkErrorFlag = 0;
        return 1;
    }
    // Compares the whole page on every active module; the status clears
    // the bit of each module that differs anywhere in it.
    int VerifyPage(const std::uint8_t* buffer, std::int16_t length) {
        const std::uint16_t unit = units_ > 0 ? static_cast<std::uint16_t>(length / units_) : 1;
        std::uint8_t status = 0xFF;
        std::uint16_t left = static_cast<std::uint16_t>(length / unit);
        std::size_t offset = 0;
        while (left > 0) {
            std::uint16_t count = left;
            std::int32_t mismatch = 0;
            std::uint8_t readback = 0xFF;
            const int expected = core_.InactiveMask() | static_cast<std::uint8_t>(~status);
            if (!inner_.BlockVerify(buffer + offset, unit, &count, &mismatch, &readback, expected)) return 0;
            if (!mismatch) break;
            status &= static_cast<std::uint8_t>(readback | core_.InactiveMask() | ~core_.ActiveMask());
            offset += static_cast<std::size_t>(left - count) * unit;
            left = count;
        }
        pending_ = status;
        return 1;
    }

    sim::ProgrammerCore& core_;
    bool armed_ = false;
    Frame frame_ = Frame::None;
    std::uint16_t units_ = 0;
    std::optional<std::uint8_t> pending_;
};

// The family file of a page device (8-bit cells, 16 KB sectors) with every
// name of the page groups defined.
class PageFixture : public grouptest::GroupFixture {
protected:
    void SetUp() override {
        GroupFixture::SetUp();
        ProgrammerLink = &pageLink;
        UseKernel(ParamCount, VarCount, RoutineCount);
        SetDevice(0x400, 64);
        DefineAllNames();
    }

    void TearDown() override {
        ProgrammerLink = nullptr;
        GroupFixture::TearDown();
    }

    // Device size in addresses and the page size the family data give.
    void SetDevice(std::uint32_t size, std::uint32_t pageSize) {
        auto* dev = static_cast<TMemDev*>(records["D11"].get());
        dev->size = size;
        dev->bufferSize = size;
        dev->blankValue = 0xFF;
        dev->normalSectorLayout = size;
        auto* fam = static_cast<TFamCode*>(records["M21"].get());
        fam->parameters = {VoltageParameter(PVcc, 500), CountParameter(PPage, static_cast<std::int32_t>(pageSize))};
        pageLink.pageBytes = static_cast<int>(pageSize);
        const sim::ChipModel part{"SIMPAGE", 0x1F, 0x20, size < 0x4000 ? 0x4000 : size, 0x4000};
        for (int m = 0; m < sim::SimModuleCount; ++m) core.InsertChip(m, sim::Chip(part));
    }

    // Every name of the full-page list (the page groups' list and _BUF_PageNum).
    void DefineAllNames(const std::vector<std::string>& leaveOut = {}) {
        DefinePageGroupNames({{"_BUF_PageNum", VPageNum}, {"_VAR_Page", PPage}}, leaveOut);
    }

    // The names the page and MCU lists share (the supply voltages and every
    // routine name; those the tests never run have no body), the family's
    // own beside them.
    void DefinePageGroupNames(std::vector<Name> own, const std::vector<std::string>& leaveOut = {}) {
        own.insert(own.end(), {
                                  {"_VAR_VCC", PVcc},
                                  {"_VAR_VPP", PVcc},
                                  {"_FUN_GETID", RUnused},
                                  {"_FUN_READ", RRead},
                                  {"_FUN_READCFG", RUnused},
                                  {"_FUN_BLKCHK", RBlkChk},
                                  {"_FUN_BLKCHKCFG", RUnused},
                                  {"_FUN_PROG", RProg},
                                  {"_FUN_VERIFY", RVerify},
                                  {"_FUN_VERIFYCFG", RUnused},
                                  {"_FUN_ERASE", RUnused},
                                  {"_FUN_PROTECT", RUnused},
                                  {"_FUN_PREUNPROTECT", RUnused},
                                  {"_FUN_UNPROTECT", RUnused},
                                  {"_FUN_UNLOCK", RUnused},
                                  {"_FUN_ENGINEER", RUnused},
                                  {"_FUN_PRECONFIG", RUnused},
                                  {"_FUN_POSTCONFIG", RUnused},
                                  {"_FUN_PREEDITBUF", RUnused},
                                  {"_FUN_POSTEDITBUF", RUnused},
                                  {"_FUN_DNLDGETID", RUnused},
                                  {"_FUN_DNLDREAD", RDnldRead},
                                  {"_FUN_DNLDREADCFG", RUnused},
                                  {"_FUN_DNLDBLKCHK", RDnldBlkChk},
                                  {"_FUN_DNLDBLKCHKCFG", RUnused},
                                  {"_FUN_DNLDPROG", RDnldProg},
                                  {"_FUN_DNLDPROGVER", RDnldProgVer},
                                  {"_FUN_DNLDVERIFY", RDnldVerify},
                                  {"_FUN_DNLDVERIFYCFG", RUnused},
                                  {"_FUN_DNLDPREERASE", RUnused},
                                  {"_FUN_DNLDERASE", RUnused},
                                  {"_FUN_DNLDPROTECT", RUnused},
                                  {"_FUN_DNLDUNPROTECT", RUnused},
                                  {"_FUN_DNLDENGINEER", RUnused},
                                  {"_FUN_XC5204Data", RUnused},
                              });
        DefineNames(own, leaveOut);
    }

    // Builds a group of the class over the family file with the family code;
    // the routines get their bodies, all eight modules are selected.
    template <class Group>
    std::unique_ptr<Group, GroupDeleter> Build(std::uint16_t familyCode) {
        selection.FamilyCode = familyCode;
        const auto path = WriteFamilyFile("GA_____");
        RecordPtr<TResourceFile> file(new TResourceFile(std::make_unique<fpstream>(path, std::ios::in)));
        std::unique_ptr<Group, GroupDeleter> group(new Group(selection, std::move(file)));
        EXPECT_TRUE(group->Loaded());
        if (!group->Loaded()) return group;
        SetRoutines(
            {RPowerOn, RPowerOff, RDevInit, RDevReset, RDnldProg, RDnldVerify, RDnldBlkChk, RDnldRead, RDnldProgVer}, 7,
            Code({0}));
        for (int n : {RProg, RVerify, RBlkChk, RRead}) SetRoutine(n, RoutineInterpreted, PageRoutine());
        // A page group with a routine before every page ends each page with
        // the end of the transfer and reads the status behind it: its pages
        // go to the unit's page-program stream, which answers so.
        if constexpr (requires { group->streams; }) {
            if constexpr (std::is_base_of_v<TPageMemGroup, Group> && !std::is_base_of_v<TSmallPageGroup, Group>)
                group->streams[OpProgram] = group->streams[OpProgramVerify] = sim::StreamMode::PageProgram;
        }
        // One verify pass at the supply voltage, no insertion test.
        Options().RadioChoices[0] = 2;
        Options().CheckValues[OptionWordGeneral] = 0;
        SelectAllModules();
        shell.lines.clear();
        shell.boxes.clear();
        link.ClearTranscript();
        pageLink.transcript.clear();
        return group;
    }

    static std::vector<std::uint8_t> Pattern(std::size_t size) {
        std::vector<std::uint8_t> data(size);
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>((i * 7 + 3) & 0x7F);
        return data;
    }
    std::vector<std::uint8_t> ChipContent(int module, std::uint32_t size) {
        std::vector<std::uint8_t> data(size);
        for (std::uint32_t a = 0; a < size; ++a) data[a] = core.ChipAt(module)->Read(a);
        return data;
    }
    // Only modules 0 to 3 take part.
    void SelectLowHalf() {
        for (int m = 4; m < ModuleCount; ++m) SystemSettings.SocketState[m] = 8;
    }
    // The transcript lines of one kind (WireCommand(CmdResumeStream), "BW", ...).
    int Count(const std::string& prefix) const {
        int n = 0;
        for (const auto& line : pageLink.transcript) n += line.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }

    // Pages answered by a status byte: page writes followed at once by a read.
    int AnsweredPages(const std::string& page) const {
        const auto& t = pageLink.transcript;
        int n = 0;
        for (std::size_t i = 0; i + 1 < t.size(); ++i) n += t[i] == page && t[i + 1].rfind("R ", 0) == 0 ? 1 : 0;
        return n;
    }
    // The line after the last page write and its answer.
    std::string AfterLastPage(const std::string& page) const {
        const auto& t = pageLink.transcript;
        std::size_t last = t.size();
        for (std::size_t i = 0; i < t.size(); ++i)
            if (t[i] == page) last = i;
        return last + 2 < t.size() ? t[last + 2] : std::string();
    }

    PageLink pageLink{core, link};
};

}  // namespace pagetest
