// The link interface: its defaults, its own operations (echo test,
// identification) and the contract every link keeps, checked against the
// simulated programmer.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include "link/ProgrammerCommands.h"
#include "tests/sim/SimSession.h"
#include "tests/support/WireCommand.h"

using testsupport::WireCommand;

namespace {

using simtest::SimSession;

// --- base class ---------------------------------------------------------------

struct BareLink : CDrvBase {};

struct DefaultCase {
    const char* name;
    std::function<int(CDrvBase&)> call;
    int expected;
};

// Pins the answers of the base class itself. Most report success although nothing was transferred,
// so the out-arguments are checked afterwards: success here does not mean that data arrived.
TEST(CDrvBaseDefaults, EveryOperationAnswersWithItsDefault) {
    // These start at recognisable values and the rows capture them by reference, so a default that
    // wrote to one would be caught after the loop.
    std::uint8_t byte = 0x77;
    std::uint16_t count = 3;
    std::int32_t mismatch = 5;
    int mode = 0;
    const std::uint8_t buffer[4] = {};
    std::uint8_t in[4] = {};
    const DefaultCase cases[] = {
        {"SendCommand", [](CDrvBase& l) { return l.SendCommand(1); }, 1},
        {"SendCommand3", [](CDrvBase& l) { return l.SendCommand3(1, 2, 3, 4); }, 1},
        {"CommandRead2", [&](CDrvBase& l) { return l.CommandRead2(1, 2, 3, &byte); }, 1},
        {"ReadByte", [&](CDrvBase& l) { return l.ReadByte(&byte); }, 1},
        {"BlockWrite", [&](CDrvBase& l) { return l.BlockWrite(buffer, 4); }, 1},
        {"BlockVerify", [&](CDrvBase& l) { return l.BlockVerify(buffer, 1, &count, &mismatch, &byte, 0); }, 1},
        {"BlockRead", [&](CDrvBase& l) { return l.BlockRead(in, 4); }, 1},
        {"OpenWinDriver", [](CDrvBase& l) { return l.OpenWinDriver(); }, 1},
        {"DetectPortMode", [&](CDrvBase& l) { return l.DetectPortMode(&mode); }, 1},
        {"IdentifyModel", [](CDrvBase& l) { return l.IdentifyModel(0); }, 1},
        {"ReservedC", [](CDrvBase& l) { return l.ReservedC(0); }, 0},
        {"ConnectProgrammer", [](CDrvBase& l) { return l.ConnectProgrammer(0); }, 1},
        {"NibbleReadData", [](CDrvBase& l) { return l.NibbleReadData(0); }, 1},
        {"FlushQueue", [](CDrvBase& l) { return l.FlushQueue(); }, 1},
        // Over reads that succeed without delivering a byte, the link's own
        // operations find no programmer of this system.
        {"EchoTest", [](CDrvBase& l) { return l.EchoTest(); }, 0},
        {"Identify", [](CDrvBase& l) { return l.Identify(); }, 0},
    };
    BareLink link;
    // The case name is added because the failing line would be the same for every row.
    for (const auto& c : cases) EXPECT_EQ(c.call(link), c.expected) << c.name;
    EXPECT_EQ(byte, 0x77) << "a default read must not invent a byte";
    EXPECT_EQ(count, 3);
    EXPECT_EQ(mismatch, 5);
}

// While no link is installed, no exchange with the programmer may pass for
// done: a read that delivered nothing would hand its caller a stale byte.
TEST(CDrvBaseDefaults, WithoutAnInstalledLinkEveryExchangeFails) {
    // The installed link is global state shared with other tests, so it is put back at the end.
    // The checks in between are EXPECTs: an ASSERT would return early and leave the pointer null.
    CDrvBase* const kept = ProgrammerLink;
    ProgrammerLink = nullptr;
    std::uint8_t byte = 0x77;
    std::uint16_t count = 3;
    std::int32_t mismatch = 5;
    const std::uint8_t buffer[4] = {};
    std::uint8_t in[4] = {};
    const DefaultCase cases[] = {
        {"SendCommand", [](CDrvBase& l) { return l.SendCommand(1); }, 0},
        {"SendCommand1", [](CDrvBase& l) { return l.SendCommand1(1, 2); }, 0},
        {"SendCommand2", [](CDrvBase& l) { return l.SendCommand2(1, 2, 3); }, 0},
        {"SendCommand3", [](CDrvBase& l) { return l.SendCommand3(1, 2, 3, 4); }, 0},
        {"CommandRead", [&](CDrvBase& l) { return l.CommandRead(1, &byte); }, 0},
        {"CommandRead1", [&](CDrvBase& l) { return l.CommandRead1(1, 2, &byte); }, 0},
        {"CommandRead2", [&](CDrvBase& l) { return l.CommandRead2(1, 2, 3, &byte); }, 0},
        {"CommandRead3", [&](CDrvBase& l) { return l.CommandRead3(1, 2, 3, 4, &byte); }, 0},
        {"SendData", [](CDrvBase& l) { return l.SendData(1); }, 0},
        {"DataRead", [&](CDrvBase& l) { return l.DataRead(1, &byte); }, 0},
        {"Sync", [](CDrvBase& l) { return l.Sync(); }, 0},
        {"ReadByte", [&](CDrvBase& l) { return l.ReadByte(&byte); }, 0},
        {"BlockWrite", [&](CDrvBase& l) { return l.BlockWrite(buffer, 4); }, 0},
        {"BlockVerify", [&](CDrvBase& l) { return l.BlockVerify(buffer, 1, &count, &mismatch, &byte, 0); }, 0},
        {"BlockRead", [&](CDrvBase& l) { return l.BlockRead(in, 4); }, 0},
        {"FlushQueue", [](CDrvBase& l) { return l.FlushQueue(); }, 0},
        {"EchoTest", [](CDrvBase& l) { return l.EchoTest(); }, 0},
        {"Identify", [](CDrvBase& l) { return l.Identify(); }, 0},
    };
    for (const auto& c : cases) {
        // Cleared before every row, so a flag of 1 afterwards was raised by that very call and not
        // left over from an earlier one.
        SystemSettings.LinkErrorFlag = 0;
        EXPECT_EQ(c.call(InstalledLink()), c.expected) << c.name;
        EXPECT_EQ(SystemSettings.LinkErrorFlag, 1) << c.name;
    }
    // Checked once for all rows: none of the failed reads may have touched its out-arguments.
    EXPECT_EQ(byte, 0x77);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(mismatch, 5);
    ProgrammerLink = kept;
}

// Owners hold links as CDrvBase pointers, so the base destructor has to be virtual, or deleting
// one would skip the derived cleanup.
TEST(CDrvBaseDefaults, LinkIsDeletedThroughTheBasePointer) {
    struct CountingLink : CDrvBase {
        // The counter lives outside the object because it is read after the object is gone.
        explicit CountingLink(int& destroyed) : destroyed_(destroyed) {}
        ~CountingLink() override { ++destroyed_; }
        int& destroyed_;
    };
    int destroyed = 0;
    std::unique_ptr<CDrvBase> link = std::make_unique<CountingLink>(destroyed);
    link.reset();
    EXPECT_EQ(destroyed, 1);
}

// --- echo test and identification --------------------------------------------------

class LinkOperations : public SimSession {};

// Each round is four exchanges: the echo command, the pattern, a zero byte and the reply, which
// must equal the pattern. Comparing the whole transcript fixes the order and rules out extra
// traffic.
TEST_F(LinkOperations, EchoTestSendsTheFourPatternsInOrder) {
    EXPECT_EQ(link.EchoTest(), 1);
    EXPECT_EQ(SystemSettings.LinkErrorFlag, 0);
    const std::vector<std::string> expected = {
        WireCommand(CmdEcho), "D 55", "D 00", "R 55", WireCommand(CmdEcho), "D AA", "D 00", "R AA",
        WireCommand(CmdEcho), "D 00", "D 00", "R 00", WireCommand(CmdEcho), "D FF", "D 00", "R FF",
    };
    EXPECT_EQ(link.Transcript(), expected);
}

TEST_F(LinkOperations, EchoTestTriesAllPatternsAfterAFailure) {
    sim::FaultPlan plan;
    // Exchanges count from 1: command, pattern and zero byte are 1 to 3, so the first reply is the
    // fourth.
    plan.SilentExchanges = {4};  // the reply to the first pattern
    core.Inject(plan);
    EXPECT_EQ(link.EchoTest(), 0);
    const auto& t = link.Transcript();
    // Four commands and a final reply of FF show that the remaining rounds ran, although the
    // result was already settled by the first.
    EXPECT_EQ(std::count(t.begin(), t.end(), WireCommand(CmdEcho)), 4);
    EXPECT_EQ(t.back(), "R FF");
}

struct IdentifyCase {
    const char* name;
    // What the simulated programmer is told to identify itself with. It may exceed 255 characters,
    // more than one length byte can announce.
    std::string text;
    int expected;
};

void PrintTo(const IdentifyCase& c, std::ostream* os) {
    *os << c.name;
}

// SimSession is already a test fixture, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class IdentifyTexts : public SimSession, public ::testing::WithParamInterface<IdentifyCase> {};

// Separates two outcomes that both return 0: a programmer of another model, which leaves the error
// flag clear, and a broken exchange, which sets it.
TEST_P(IdentifyTexts, ResultFollowsTheModelString) {
    sim::FaultPlan plan;
    plan.IdentificationText = GetParam().text;
    core.Inject(plan);
    EXPECT_EQ(link.Identify(), GetParam().expected);
    EXPECT_EQ(SystemSettings.LinkErrorFlag, 0) << "a foreign text is no link failure";
    // One length read, then one read per announced byte (at most 255).
    const auto& t = link.Transcript();
    // rfind with position 0 is a prefix test. It counts single-byte reads and passes over block
    // reads, which the transcript writes as "BR[".
    const auto reads = std::count_if(t.begin(), t.end(), [](const std::string& l) { return l.rfind("R ", 0) == 0; });
    // The 11 characters of the exact model give 12 reads and the empty text just 1. The longest
    // case has 411 characters but is cut to 255, giving 256. The text is thus read to its end even
    // when the model does not match.
    EXPECT_EQ(static_cast<std::size_t>(reads), 1 + std::min<std::size_t>(GetParam().text.size(), 255));
}

// The model must open the text with the same case and in full; what follows it is free. One case
// fills the length byte exactly with 11 + 244 = 255 characters, another goes beyond it.
INSTANTIATE_TEST_SUITE_P(
    Texts, IdentifyTexts,
    ::testing::Values(IdentifyCase{"Exact", "Kestrio-Z9Q", 1}, IdentifyCase{"WithVersion", "Kestrio-Z9Q V3.10", 1},
                      IdentifyCase{"LastCharacterDiffers", "Kestrio-Z9R V3.10", 0},
                      IdentifyCase{"OtherCase", "kestrio-z9q", 0}, IdentifyCase{"Short", "Kestrio", 0},
                      IdentifyCase{"LengthZero", "", 0},
                      IdentifyCase{"Length255", "Kestrio-Z9Q" + std::string(244, 'x'), 1},
                      IdentifyCase{"LongerThanALengthByte", "Kestrio-Z9Q" + std::string(400, 'y'), 1},
                      IdentifyCase{"ModelLater", "xKestrio-Z9Q", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Unlike a foreign text, a missing reply is a link failure, so the result 0 comes with the flag
// raised.
TEST_F(LinkOperations, IdentifyFailsWhenTheLengthNeverComes) {
    sim::FaultPlan plan;
    plan.SilentExchanges = {5};  // the length read
    core.Inject(plan);
    EXPECT_EQ(link.Identify(), 0);
    EXPECT_EQ(SystemSettings.LinkErrorFlag, 1);
}

// The model part is replaced by this system's own name and the rest, version included, is kept.
// The same line goes to the shell and to LastIdentificationLine. The text arrives in one block
// read, where Identify reads byte by byte.
TEST_F(LinkOperations, ShowIdentificationLogsTheTextBehindTheModel) {
    EXPECT_EQ(link.ShowIdentification(), 1);
    ASSERT_EQ(shell.lines.size(), 1u);
    EXPECT_EQ(shell.lines[0].level, MsgInfo);
    EXPECT_EQ(shell.lines[0].text, "Orbelin-Vantu V3.10 SIM");
    EXPECT_EQ(LastIdentificationLine, "Orbelin-Vantu V3.10 SIM");
    EXPECT_EQ(link.Transcript().back(), "BR[21] 4B 65 73 74 72 69 6F 2D ...");
}

// The text comes from the device and must reach the log as data. Used as a printf format, its %s
// and %n would reach for arguments that were never passed.
TEST_F(LinkOperations, ShowIdentificationTakesFormatCharactersAsText) {
    sim::FaultPlan plan;
    plan.IdentificationText = "Kestrio-Z9Q %s%n%x";
    core.Inject(plan);
    EXPECT_EQ(link.ShowIdentification(), 1);
    ASSERT_EQ(shell.lines.size(), 1u);
    EXPECT_EQ(shell.lines[0].text, "Orbelin-Vantu %s%n%x");
}

TEST_F(LinkOperations, ShowIdentificationThatCannotReadLogsNothing) {
    // The text counts as a single exchange because it is one block read, so 5 and 6 cover both
    // places where reading can fail.
    for (std::uint64_t silent : {5u, 6u}) {  // the length read, the text read
        // Set anew in each round, so the check below proves that a failed read leaves the previous
        // line standing.
        LastIdentificationLine = "kept";
        sim::FaultPlan plan;
        plan.SilentExchanges = {silent};
        core.Inject(plan);
        EXPECT_EQ(link.ShowIdentification(), 0) << silent;
        EXPECT_EQ(SystemSettings.LinkErrorFlag, 1);
        EXPECT_TRUE(shell.lines.empty());
        EXPECT_EQ(LastIdentificationLine, "kept");
    }
}

// The two texts differ in the model, and the answer drops from 6 to 0. The base class default for
// this call is 1, so neither result can come from there.
TEST_F(LinkOperations, ConnectProgrammerNeedsThisSystemsModel) {
    EXPECT_EQ(link.ConnectProgrammer(0), 6);
    sim::FaultPlan plan;
    plan.IdentificationText = "Kestrio-Z8Q V1.00";
    core.Inject(plan);
    EXPECT_EQ(link.ConnectProgrammer(0), 0);
}

// --- the contract of the transfers ----------------------------------------------------

TEST_F(LinkOperations, SendCommand2WhoseCommandByteFailsFails) {
    sim::FaultPlan plan;
    plan.SilentExchanges = {1};
    core.Inject(plan);
    // A silent command byte does not cut the sequence short: both operands still go out, yet the
    // whole call reports failure. A later success must not hide the earlier miss.
    EXPECT_EQ(link.SendCommand2(CmdModuleControl, 0xD0, ControlIndicatePass), 0);
    EXPECT_EQ(SystemSettings.LinkErrorFlag, 1);
    const std::vector<std::string> expected = {WireCommand(CmdModuleControl) + " no reply", "D D0", "D C9"};
    EXPECT_EQ(link.Transcript(), expected);
    EXPECT_EQ(core.ControlCode(0), 0) << "operands without their command byte do nothing";

    // The same call again, now without a fault, shows that the link recovers, that success clears
    // the flag and that the control code does arrive when its command byte is answered.
    EXPECT_EQ(link.SendCommand2(CmdModuleControl, 0xD0, ControlIndicatePass), 1);
    EXPECT_EQ(SystemSettings.LinkErrorFlag, 0);
    EXPECT_EQ(core.ControlCode(0), ControlIndicatePass);
}

// Callers may keep using the old value after a failure, so neither the single byte nor any part of
// the block may be overwritten.
TEST_F(LinkOperations, AFailedReadLeavesItsOutArgument) {
    std::uint8_t byte = 0x42;
    EXPECT_EQ(link.ReadByte(&byte), 0);  // nothing to read
    EXPECT_EQ(byte, 0x42);
    EXPECT_EQ(SystemSettings.LinkErrorFlag, 1);
    std::uint8_t block[2] = {1, 2};
    EXPECT_EQ(link.BlockRead(block, 2), 0);
    EXPECT_EQ(block[0], 1);
    EXPECT_EQ(block[1], 2);
}

TEST_F(LinkOperations, NoReplyWaitsOutTheStepsTimeLimit) {
    clock.SetReadStepUs(0);
    // The limit is in seconds: 2 here corresponds to the 2000 ticks, in milliseconds, compared
    // below.
    SetLinkTimeout(2);
    const std::uint32_t before = clock.TickMs();
    sim::FaultPlan plan;
    plan.SilentExchanges = {1};
    core.Inject(plan);
    EXPECT_EQ(link.SendCommand(CmdEndTransfer), 0);
    // The unsigned difference stays right even if the tick counter wraps between the two readings.
    EXPECT_GT(clock.TickMs() - before, 2000u);
}

// A negative length is a caller's error: it fails, raises the flag and stops before the wire. Zero
// is a valid request that succeeds and clears the flag again. The transcript is checked before the
// zero-length write, so it speaks for the refused calls only.
TEST_F(LinkOperations, BlockTransfersRefuseANegativeLength) {
    const std::uint8_t data[1] = {0};
    std::uint8_t in[1] = {0};
    EXPECT_EQ(link.BlockWrite(data, -1), 0);
    EXPECT_EQ(SystemSettings.LinkErrorFlag, 1);
    EXPECT_EQ(link.BlockRead(in, -5), 0);
    EXPECT_TRUE(link.Transcript().empty()) << "nothing may reach the programmer";
    EXPECT_EQ(link.BlockWrite(data, 0), 1);
    EXPECT_EQ(SystemSettings.LinkErrorFlag, 0);
}

// --- BlockVerify -----------------------------------------------------------------------

struct VerifyCase {
    const char* name;
    // One bit per socket: 0x03 fills sockets 0 and 1, 0x0F the first four.
    std::uint8_t socketsWithChips;
    std::uint8_t inactiveOnProgrammer;  // 0x487C
    int failingModule;                  // -1: none
    // Counted from 0, so unit 2 is the third group. Ignored while failingModule is -1.
    std::uint32_t failingUnit;
    std::uint8_t expected;  // the caller's InactiveModuleMask
    std::int32_t mismatch;
    // Compared only in failing cases; on a pass the caller's byte must stay as it was.
    std::uint8_t readback;
    // Groups left behind the failing one: 5 - 3 = 2 when the third fails, 5 - 1 = 4 when the first
    // does. A run without a mismatch leaves the 5.
    std::uint16_t countAfter;
};

void PrintTo(const VerifyCase& c, std::ostream* os) {
    *os << c.name;
}

class BlockVerifyCases : public SimSession, public ::testing::WithParamInterface<VerifyCase> {};

// Sets up chips and fault first, then the programmer's mask and stream mode, and only then sends
// the groups. The setup steps are ASSERTs, as a verify without them would say nothing about the
// case.
TEST_P(BlockVerifyCases, ReportsTheFirstFailingGroup) {
    const VerifyCase& c = GetParam();
    FillSockets(c.socketsWithChips);
    if (c.failingModule >= 0) {
        sim::FaultPlan plan;
        plan.ModuleFailures = {{c.failingModule, c.failingUnit}};
        core.Inject(plan);
    }
    ASSERT_EQ(WriteProgrammerByte(VarInactiveModuleMask, c.inactiveOnProgrammer), 1);
    ASSERT_EQ(SetStream(sim::StreamMode::Program), 1);
    const std::uint8_t groups[5] = {0x11, 0x22, 0x33, 0x44, 0x55};
    std::uint16_t count = 5;
    // Neither 0 nor 1, so a pass must actively store 0 for the check below to hold.
    std::int32_t mismatch = -1;
    std::uint8_t readback = 0xEE;
    // The return value covers the transfer only. It is 1 even when a group fails to verify, which
    // is reported through mismatch; a caller has to look at both.
    EXPECT_EQ(link.BlockVerify(groups, 1, &count, &mismatch, &readback, c.expected), 1);
    EXPECT_EQ(SystemSettings.LinkErrorFlag, 0);
    EXPECT_EQ(mismatch, c.mismatch);
    EXPECT_EQ(count, c.countAfter);
    if (c.mismatch)
        EXPECT_EQ(readback, c.readback);
    else
        EXPECT_EQ(readback, 0xEE);
}

// The status byte has a bit for each module that passed, and a group passes when status and the
// caller's mask together fill all eight bits. 0x0F with 0xF0 does; 0x0F with 0x00 does not, so the
// first group already fails. In the second case module 1 fails, leaving 0x01, which with 0xFC
// still lacks bit 1.
INSTANTIATE_TEST_SUITE_P(Groups, BlockVerifyCases,
                         ::testing::Values(VerifyCase{"AllPass", 0xFF, 0x00, -1, 0, 0x00, 0, 0, 5},
                                           VerifyCase{"ThirdOfFiveFails", 0x03, 0xFC, 1, 2, 0xFC, 1, 0x01, 2},
                                           VerifyCase{"Status0FExpectedF0Passes", 0x0F, 0xF0, -1, 0, 0xF0, 0, 0, 5},
                                           VerifyCase{"Status0FExpected00Fails", 0x0F, 0xF0, -1, 0, 0x00, 1, 0x0F, 4}),
                         [](const auto& info) { return std::string(info.param.name); });

// Shows how a caller uses the count: work out the failing group, take its module out of both masks
// and carry on behind it without sending anything twice.
TEST_F(LinkOperations, BlockVerifyCallerResumesBehindTheFailingGroup) {
    FillSockets(0x03);
    sim::FaultPlan plan;
    plan.ModuleFailures = {{1, 2}};
    core.Inject(plan);
    ASSERT_EQ(WriteProgrammerByte(VarInactiveModuleMask, 0xFC), 1);
    ASSERT_EQ(SetStream(sim::StreamMode::Program), 1);
    const std::uint8_t groups[5] = {0x11, 0x22, 0x33, 0x44, 0x55};
    std::uint16_t count = 5;
    std::int32_t mismatch = 0;
    std::uint8_t readback = 0;
    ASSERT_EQ(link.BlockVerify(groups, 1, &count, &mismatch, &readback, 0xFC), 1);
    // The count excludes the failing group itself, hence the 1: 5 - (2 + 1) = 2, the index of
    // 0x33.
    const int failing = 5 - (count + 1);
    EXPECT_EQ(failing, 2);
    // Module 1 leaves the gang; the rest goes on from the group after the failing one.
    ASSERT_EQ(WriteProgrammerByte(VarInactiveModuleMask, 0xFE), 1);
    // Two groups remain, 0x44 and 0x55, starting at index 3. A copy is passed because BlockVerify
    // may change the count it is given.
    std::uint16_t rest = count;
    ASSERT_EQ(link.BlockVerify(groups + failing + 1, 1, &rest, &mismatch, &readback, 0xFE), 1);
    EXPECT_EQ(mismatch, 0);
    // Chip 0 holds all five bytes, including the group that failed on module 1, so that group need
    // not be repeated for the modules that passed it.
    for (std::uint32_t a = 0; a < 5; ++a) EXPECT_EQ(core.ChipAt(0)->Read(a), groups[a]) << a;
    // Two groups of one byte under the new mask: proof that only the rest was sent.
    EXPECT_EQ(link.Transcript().back(), "BV 2x1 FE ok");
}

}  // namespace
