#pragma once
// The programmer unit in software, at the byte level. A front end (the USB
// unit, the printer-port peripheral, or SimLink in tests) feeds it the same
// transfers a real unit receives: command bytes, data bytes, byte reads,
// block writes, block reads and block verifies. Every call is one exchange;
// it returns false when the unit gives no reply (an injected fault), and then
// nothing of it took effect.
//
// What the unit does with each command, the system's own and the commands
// beyond it (what family data and resident routines ask of the unit: the
// simulator's dialect), is listed in sim/DIALECT.md.

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/Chip.h"
#include "sim/FaultPlan.h"
#include "sim/PinDrivers.h"

namespace sim {

inline constexpr int SimModuleCount = 8;

// Dialect command bytes (see sim/DIALECT.md).
inline constexpr std::uint8_t DialectSetAddress = 0x70;
inline constexpr std::uint8_t DialectSetUnitBytes = 0x71;
inline constexpr std::uint8_t DialectChipErase = 0x72;
inline constexpr std::uint8_t DialectSectorErase = 0x73;
inline constexpr std::uint8_t DialectCheckId = 0x74;
inline constexpr std::uint8_t DialectReadId = 0x75;
inline constexpr std::uint8_t DialectProtect = 0x76;
inline constexpr std::uint8_t DialectUnprotect = 0x77;
inline constexpr std::uint8_t DialectBlankCheckChip = 0x78;
// The memory families' page, unit and serial-number commands (sim/DIALECT.md).
inline constexpr std::uint8_t DialectFrameOperation = 0x79;
inline constexpr std::uint8_t DialectWriteSerial = 0x7A;
inline constexpr std::uint8_t DialectReadSerial = 0x7B;
inline constexpr std::uint8_t DialectProgramUnit = 0x7C;
inline constexpr std::uint8_t DialectVerifyUnit = 0x7D;
inline constexpr std::uint8_t DialectReadUnit = 0x7E;
inline constexpr std::uint8_t DialectProgramEncryption = 0x7F;
// Operand bytes of those commands; -1 for any other byte.
int MemoryDialectOperands(std::uint8_t cmd);
inline constexpr std::uint8_t DialectProgramCell = 0x68;
inline constexpr std::uint8_t DialectCompareCell = 0x69;
inline constexpr std::uint8_t DialectReadCell = 0x6A;
inline constexpr std::uint8_t DialectSetPattern = 0x6B;
// Protection by sector and the option registers (sim/DIALECT.md).
inline constexpr std::uint8_t DialectWriteConfiguration = 0x60;
inline constexpr std::uint8_t DialectReadConfiguration = 0x61;
inline constexpr std::uint8_t DialectCompareConfiguration = 0x62;
inline constexpr std::uint8_t DialectProtectSector = 0x6C;
inline constexpr std::uint8_t DialectReadSectorProtection = 0x6D;
inline constexpr std::uint8_t DialectCompareSectorProtection = 0x6E;
// Operand bytes of those commands; -1 for any other byte.
int ConfigurationDialectOperands(std::uint8_t cmd);

// Data bytes a command byte takes as operands, the system's own commands and
// the dialect alike; -1: not a command of this unit. Every front end frames
// data bytes by it.
int CommandOperands(std::uint8_t cmd);

// Stream modes started by CmdSetModuleMode with these mode bytes.
enum class StreamMode : std::uint8_t {
    Idle = 0x40,
    Read = 0x41,
    BlankCheck = 0x42,
    Program = 0x43,
    Verify = 0x44,
    PageProgram = 0x45,
    PageVerify = 0x46,
    FramedPage = 0x47,
    Test = 0x48,
    Vectors = 0x49,
    ExtraRows = 0x4A,
};

// What a framed page does when it closes (DialectFrameOperation).
enum class FrameOperation : std::uint8_t { BlankCheck = 0, Program = 2, Verify = 4 };

inline constexpr const char* DefaultIdentificationText = "Kestrio-Z9Q V3.10 SIM";

struct VerifyOutcome {
    bool Mismatch = false;
    std::uint8_t Status = 0xFF;            // of the failing group
    std::uint16_t GroupsAfterFailing = 0;  // groups not yet checked
};

class ProgrammerCore {
public:
    ProgrammerCore();

    // --- the byte-level interface of the unit -----------------------------
    bool Command(std::uint8_t cmd);
    bool Data(std::uint8_t value);
    bool ReadByte(std::uint8_t& out);
    bool Sync();
    bool BlockWrite(std::span<const std::uint8_t> block);
    bool BlockRead(std::span<std::uint8_t> block);
    // Checks count groups of groupLength bytes from data; data holding fewer
    // bytes than that is a protocol error and checks only the whole groups it has.
    // In the program stream each group is programmed first: the host's
    // Program pass sends its data this way to learn which group did not take.
    bool BlockVerify(std::span<const std::uint8_t> data, std::uint16_t groupLength, std::uint16_t count,
                     std::uint8_t expected, VerifyOutcome& outcome);
    // Power-up state of the unit's firmware; sockets, chips and faults stay.
    void ResetUnit();
    // The unit gives up the exchange it was in: a command still waiting for
    // operands, a block it expected and a reply not yet read are dropped;
    // streams, configuration and modules stay as they are.
    void DropExchange();

    // --- the world around the unit -----------------------------------------
    // The chip goes into the socket as it is; a chip like it (its part, and
    // protected or not) is what the operator's hands put in after it.
    void InsertChip(int module, Chip chip);
    // A fresh chip put into the socket by hand: the standing faults that
    // concern the socket's chip (another part, its codes, cells, lines,
    // current and contact, an emptied socket) hold for it as for the chip
    // that was there when they were injected.
    void FitChip(int module, Chip chip);
    void RemoveChip(int module);
    // The operator at the unit during mass production (OperatorHands.cpp):
    // once the host asks a module to sense its socket while that socket
    // holds a chip already worked on, the chip comes out delayMs later and a
    // fresh one goes in delayMs after that, on the clock, whatever the host
    // does meanwhile. Nothing: nobody swaps chips.
    void SetSwapDelay(std::optional<std::uint32_t> delayMs);
    std::optional<std::uint32_t> SwapDelay() const { return hands_.delay_ms; }
    Chip* ChipAt(int module);
    void SetModulePresent(int module, bool present);
    bool ModulePresent(int module) const;
    // Replaces the standing faults; exchange numbers count from here.
    void Inject(const FaultPlan& plan);

    // --- what a test may look at ---------------------------------------------
    std::uint64_t ExchangeCount() const { return exchanges_; }
    // When the unit first left an exchange of the plan unanswered (clock
    // microseconds); empty until it did.
    std::optional<std::uint64_t> SilentSinceUs() const { return silent_since_us_; }
    // The unit has been pulled out (an unplug fault reached), as opposed to
    // one that only leaves an exchange unanswered.
    bool Unplugged() const { return plan_.UnplugAtExchange && exchanges_ >= *plan_.UnplugAtExchange; }
    const std::vector<std::string>& ProtocolErrors() const { return protocol_errors_; }
    // Answers the host never read: the next command found them still waiting.
    const std::vector<std::string>& UnreadAnswers() const { return unread_answers_; }
    // The length of the block the unit waits for (an item header or body, a
    // resident call, a ramp record, the module configuration, the unit count
    // of a blank-check or extra-row step, the unit address or count of a
    // test step, the size or data of a framed page); 0 while it takes data
    // bytes as they come. A front end whose bus carries no block boundaries
    // hands a block over once this many bytes have arrived.
    std::size_t ExpectedBlockLength() const;
    std::uint8_t InactiveMask() const { return inactive_mask_; }
    std::uint8_t ActiveMask() const;
    std::optional<std::vector<std::uint8_t>> Item(std::uint16_t id) const;
    const std::vector<std::uint8_t>& ModuleConfigImage() const { return config_image_; }
    // Images taken, and images refused for a check value that did not match.
    int ConfigDownloads() const { return config_downloads_; }
    int ConfigRefusals() const { return config_refusals_; }
    bool ModuleConfigured(int module) const { return Valid(module) && !modules_[module].unconfigured; }
    bool ModuleSwitchedOn(int module) const { return Valid(module) && modules_[module].switched_on; }
    std::uint8_t PowerLevel(int module) const { return Valid(module) ? modules_[module].power_level : 0; }
    std::uint8_t IoLevel(int module) const { return Valid(module) ? modules_[module].io_level : 0; }
    std::uint8_t ControlCode(int module) const { return Valid(module) ? modules_[module].control_code : 0; }
    std::uint8_t Led(int module) const { return Valid(module) ? leds_[module] : 0; }
    std::uint8_t StateByte(int module) const;
    bool InOperation(int module) const { return Valid(module) && modules_[module].in_operation; }
    std::uint8_t ChannelDac(std::uint8_t channel) const { return channel_dac_[channel & 0x0F]; }
    std::uint32_t ModuleChannel(int module, std::uint8_t channel) const;
    std::optional<std::array<std::uint8_t, 6>> LastRamp() const { return last_ramp_; }
    std::uint8_t GroupModeByte() const { return last_mode_; }
    StreamMode Stream() const { return stream_; }
    // Bytes of a reply the host has not read yet.
    bool ReplyPending() const { return !reply_.empty(); }
    std::uint32_t BytePosition() const { return position_; }
    std::uint8_t StatusLatch() const { return status_latch_; }
    // The serial number the unit writes into the next chip.
    std::uint32_t NextSerial() const { return next_serial_; }
    void SetNextSerial(std::uint32_t number) { next_serial_ = number; }
    std::array<std::uint8_t, 4> Pattern() const { return pattern_; }
    // Socket reading of a module: 0 chip already worked on, 1 empty,
    // 2 poor contact, 3 fresh chip ready.
    std::uint8_t SocketReading(int module) const;
    // The module's pin drivers and sense circuits; nullptr for no module.
    const PinDrivers* Pins(int module) const { return Valid(module) ? &modules_[module].pins : nullptr; }

private:
    struct Module {
        bool present = true;
        std::unique_ptr<Chip> chip;
        bool poor_contact = false;
        bool used = false;          // the chip took part in an operation since it was inserted
        bool unconfigured = false;  // refused the last configuration image
        bool switched_on = false;
        bool in_operation = false;
        std::uint8_t power_level = 0;
        std::uint8_t io_level = 0;
        std::uint8_t control_code = 0;
        std::map<std::uint8_t, std::uint32_t> channels;
        std::map<std::uint8_t, std::uint8_t> items;
        PinDrivers pins;
    };
    enum class Expect { None, ItemHeader, ItemBody, ConfigImage, Ramp, ResidentCall };

    static bool Valid(int module) { return module >= 0 && module < SimModuleCount; }
    bool Exchange();
    void ProtocolError(std::string text);
    void Dispatch(std::uint8_t cmd, const std::vector<std::uint8_t>& operands);
    // The command families of the system's own set (and the position of the
    // dialect); each returns false for a command that is not its own.
    bool TransferCommand(std::uint8_t cmd, const std::vector<std::uint8_t>& operands);
    bool ModuleSetupCommand(std::uint8_t cmd, const std::vector<std::uint8_t>& operands);
    bool ReportCommand(std::uint8_t cmd, const std::vector<std::uint8_t>& operands);
    bool ModeCommand(std::uint8_t cmd, const std::vector<std::uint8_t>& operands);
    bool PositionCommand(std::uint8_t cmd, const std::vector<std::uint8_t>& operands);
    // Runs action(module) on each module the address names.
    template <typename Action>
    void ForModules(std::uint8_t cmd, std::uint8_t address, Action action);
    // The guard bytes are there; a protocol error when not.
    bool GuardOk(std::uint8_t cmd, const std::vector<std::uint8_t>& operands);
    void RunChipOperation(std::uint8_t cmd, const std::vector<std::uint8_t>& operands);
    bool ModuleWorks(int module) const;
    // Of the count units from firstUnit on, the first one a fault names for
    // the module (count: none).
    std::size_t FirstFailingUnit(int module, std::uint32_t firstUnit, std::size_t count) const;
    // The same for the count bytes from address on, in the unit size set.
    std::size_t FirstFailingByte(int module, std::uint32_t address, std::size_t count) const;
    void StoreItem(std::uint16_t id, std::vector<std::uint8_t> body);
    std::uint8_t RunResident(std::uint16_t id);
    void BlankCheckUnits(std::uint16_t units);
    void ProgramBytes(std::span<const std::uint8_t> bytes);
    int ReadModule() const;
    bool ModuleAnswers(int module) const;
    void Reply(std::initializer_list<std::uint8_t> bytes);
    // The memory families' streams and commands (ProgrammerCoreMemoryDialect.cpp);
    // each returns false when the mode, block or command is not theirs.
    bool MemoryStreamMode(std::uint8_t mode);
    bool MemoryStreamBlock(std::span<const std::uint8_t> block);
    bool FrameCommand(std::uint8_t cmd);
    bool MemoryCommand(std::uint8_t cmd, const std::vector<std::uint8_t>& operands);
    // Protection by sector and the option registers (ProgrammerCoreConfigDialect.cpp).
    bool ConfigurationCommand(std::uint8_t cmd, const std::vector<std::uint8_t>& operands);
    // One page on every active module: its status (bit i: module i passed).
    std::uint8_t RunPage(FrameOperation operation, std::span<const std::uint8_t> data, std::uint32_t bytes);
    // One unit at the position on every active module through check(chip, address, k).
    template <typename Check>
    std::uint8_t RunUnit(Check check);
    // Runs check(module) on every active module, module 0 first, and keeps
    // each outcome in the latched status; gives the status of the run (bit i:
    // module i passed).
    template <typename Check>
    std::uint8_t LatchActiveModules(Check check) {
        const std::uint8_t active = ActiveMask();
        std::uint8_t status = 0;
        for (int m = 0; m < SimModuleCount; ++m) {
            const auto bit = static_cast<std::uint8_t>(1u << m);
            if ((active & bit) == 0) continue;
            if (check(m)) {
                status = static_cast<std::uint8_t>(status | bit);
                status_latch_ = static_cast<std::uint8_t>(status_latch_ | bit);
            } else {
                status_latch_ = static_cast<std::uint8_t>(status_latch_ & ~bit);
            }
        }
        return status;
    }
    // The active modules missing from status leave the transfer status.
    void KeepPassedInTransfer(std::uint8_t status) {
        transfer_status_ &= static_cast<std::uint8_t>(status | ~ActiveMask());
    }
    // The test, vector and extra-row streams and the cell commands
    // (ProgrammerCoreTestStreams.cpp); false when the block or command is
    // not theirs.
    bool TestStreamBlock(std::span<const std::uint8_t> block);
    bool CellCommand(std::uint8_t cmd, const std::vector<std::uint8_t>& operands);
    void ApplyChipFaults(int module);
    // A chip into the socket without changing what the hands put in.
    void PlaceChip(int module, Chip chip);
    // The operator's hands (OperatorHands.cpp): a hand starts on a watched
    // socket, and the hands' steps that are due by now are done; every
    // exchange looks first, so whatever the host sends finds the sockets as
    // the clock has left them.
    void CueHand(int module);
    void MoveHands();
    // Runs check(module, chip) on every active module that works and the
    // unit as the unit's blank check does: the first unit where one fails
    // ends the block with its status and the units left behind it.
    template <typename Check>
    void CheckUnits(std::uint16_t units, std::uint32_t step, Check check);
    // The test stream's block: CheckUnits with the RAM walk, where the
    // modules whose walks are known to hold walk their units in one go once
    // the others have shown where the block ends.
    void WalkUnits(std::uint16_t units);

    std::array<Module, SimModuleCount> modules_;
    std::array<std::uint8_t, SimModuleCount> leds_{};
    std::array<std::uint8_t, SimModuleCount> led_pending_{};
    std::array<std::uint8_t, 16> channel_dac_{};
    std::optional<std::array<std::uint8_t, 6>> last_ramp_;

    // Firmware state.
    std::optional<std::uint8_t> pending_cmd_;
    std::vector<std::uint8_t> operands_;
    Expect expect_ = Expect::None;
    std::optional<std::uint16_t> pending_item_id_;
    std::uint16_t pending_item_length_ = 0;
    std::deque<std::uint8_t> reply_;
    std::map<std::uint16_t, std::vector<std::uint8_t>> items_;
    std::vector<std::uint8_t> config_image_;
    int config_downloads_ = 0;
    int config_refusals_ = 0;
    std::uint8_t inactive_mask_ = 0x00;
    std::uint8_t last_mode_ = 0;
    StreamMode stream_ = StreamMode::Idle;
    std::uint8_t unit_bytes_ = 1;
    std::uint32_t position_ = 0;
    std::uint8_t status_latch_ = 0xFF;
    std::uint8_t transfer_status_ = 0xFF;
    std::uint32_t mismatch_position_ = 0;
    std::uint16_t mismatch_length_ = 1;
    bool running_resident_ = false;
    std::uint8_t test_pin_ = 0;
    std::uint8_t byte56_ = 0;
    FrameOperation frame_operation_ = FrameOperation::Program;
    enum class Frame { Closed, Size, Data, Full } frame_ = Frame::Closed;
    std::uint16_t frame_units_ = 0;
    std::vector<std::uint8_t> frame_data_;
    bool test_address_due_ = true;   // a test step starts with its unit address
    std::uint32_t next_serial_ = 1;  // kept in the unit's own memory: a reset leaves it
    std::array<std::uint8_t, 4> pattern_{};
    std::uint8_t vector_inputs_ = 0;

    // Faults.
    FaultPlan plan_;
    std::uint8_t failing_modules_ = 0;  // failures without a unit
    std::array<std::vector<std::uint32_t>, SimModuleCount> failing_units_;
    std::uint64_t exchanges_ = 0;
    std::optional<std::uint64_t> silent_since_us_;
    std::vector<std::string> protocol_errors_;
    std::vector<std::string> unread_answers_;
    std::uint8_t last_command_ = 0;

    // The operator's hands, beside the modules rather than in them: the
    // exchanges walk the module records, and the hands are looked at only
    // while one of them moves.
    struct Hand {
        enum class Step : std::uint8_t { Away, TakingOut, PuttingIn } step = Step::Away;
        bool stock_protected = false;
        std::uint64_t due_us = 0;  // when the step is done
        // The chip the hand takes from the tray for this socket.
        std::optional<ChipModel> stock;
    };
    struct Hands {
        std::optional<std::uint32_t> delay_ms;
        std::uint8_t moving = 0;  // bit i: the hand at module i is in a step
        std::array<Hand, SimModuleCount> at;
    } hands_;
};

}  // namespace sim
