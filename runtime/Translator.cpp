/*
 * Turns the stored wave code of a routine, a byte row of commands and operands, into 16-bit
 * runtime words. TranslateWaveCode hands the row to a RowTranslator, which takes one command at a
 * time, finds it among the plain commands or offers it to the command families, and appends words
 * to its output. Block commands leave zero jump words and entries on a stack of open fix-ups, and
 * the closing command fills in the distances. A broken row leaves the routine without a body,
 * while a bad pin costs just the command that named it.
 */
#include "runtime/Translator.h"

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <vector>

#include "foundation/CoreServices.h"
#include "platform/ByteOrder.h"
#include "link/ProgrammerCommands.h"
#include "runtime/Kernel.h"
#include "runtime/RuntimeCode.h"

namespace {

struct PinCode {
    int channel;
    int pin;
    // In PinDacCodes the codes are even and above zero: zero means no connection in the finished
    // table, and bit 0 is left for the operand bit that the connect commands OR in.
    std::uint8_t code;
};

// Which socket pins reach which DAC channel through which switch.
constexpr PinCode PinDacCodes[] = {
    {0, 11, 2},  {0, 23, 4},  {0, 24, 6},  {0, 28, 8},  {0, 29, 10}, {0, 37, 12}, {0, 39, 14}, {0, 43, 16},
    {0, 45, 18}, {0, 47, 20}, {1, 0, 22},  {1, 2, 24},  {1, 8, 26},  {1, 15, 28}, {1, 18, 30}, {1, 31, 32},
    {1, 34, 34}, {1, 40, 36}, {2, 4, 38},  {2, 6, 40},  {2, 10, 42}, {2, 29, 44}, {2, 36, 46}, {2, 37, 48},
    {2, 38, 50}, {2, 42, 52}, {3, 5, 54},  {3, 17, 56}, {3, 30, 58}, {3, 33, 60}, {3, 43, 62}, {3, 44, 64},
    {3, 45, 66}, {3, 47, 68},
};

constexpr PinCode GroundCodes[] = {
    {0, 13, 0}, {0, 14, 1}, {0, 16, 2},  {0, 17, 8}, {0, 19, 3}, {0, 22, 4},
    {0, 23, 5}, {0, 24, 10}, {0, 28, 9}, {0, 32, 6}, {0, 33, 7}, {0, 35, 11},
};

// The table starts zeroed, so a channel and pin pair that is not listed reads as 0. Channel 1 with
// pin 2 gives 24, channel 0 with pin 2 gives 0.
constexpr auto MakePinDacTable() {
    std::array<std::array<std::uint8_t, TranslatorSocketPins>, DacChannelCount> table{};
    for (const PinCode& c : PinDacCodes) table[static_cast<std::size_t>(c.channel)][static_cast<std::size_t>(c.pin)] = c.code;
    return table;
}

constexpr auto MakeGroundCodeTable() {
    std::array<std::uint8_t, TranslatorSocketPins> table{};
    // Zero cannot mark a missing switch here as it does in the DAC table, because 0 is the ground
    // code of pin 13. The fill has to come before the codes are written.
    table.fill(NoGroundCode);
    for (const PinCode& c : GroundCodes) table[static_cast<std::size_t>(c.pin)] = c.code;
    return table;
}

}  // namespace

const std::array<std::array<std::uint8_t, TranslatorSocketPins>, DacChannelCount> PinDacTable = MakePinDacTable();
const std::array<std::uint8_t, TranslatorSocketPins> GroundCodeTable = MakeGroundCodeTable();

bool WaveFixupStack::Push(WaveFixup entry) {
    if (count_ >= WaveFixupDepth) return false;
    entries_[static_cast<std::size_t>(count_++)] = entry;
    return true;
}

bool WaveFixupStack::Pop(WaveFixup& entry) {
    if (count_ == 0) return false;
    entry = entries_[static_cast<std::size_t>(--count_)];
    return true;
}

namespace {

// Commands whose runtime code is a fixed lead followed by every operand byte
// as a word; an imm32 operand (four bytes) becomes two words, low word first.
struct PlainCommand {
    WaveCommand command;
    std::uint8_t leadCount;
    std::uint16_t lead[2];
    // The index counts operand bytes, not words. With 2 and the bytes 05 01 78 56 34 12, the words
    // after the lead are 5, 1, 0x5678 and 0x1234.
    int imm32At;  // operand index of an imm32, or -1
};

// A command listed here never reaches Special, so a family case for it has no effect until its row
// is removed. The operand count is not stored here but comes from WaveOperandBytes; imm32At needs
// four operand bytes from that index on.
constexpr PlainCommand PlainCommands[] = {
    {WaveSetChannelCode, 2, {OpSendCommand2, CmdSetChannel}, -1},
    {WaveSetChannelVoltage, 1, {OpSetChannelVoltage, 0}, -1},
    {WaveDelayParam, 1, {OpDelayParam, 0}, -1},
    {WaveDelay, 1, {OpDelay, 0}, 0},
    {WaveGetConfigValue, 1, {OpGetConfigValue, 0}, -1},
    {WaveGetConfigValueAtVar, 1, {OpGetConfigValueAtVar, 0}, -1},
    {WaveCopyBytes, 1, {OpCopyBytes, 0}, -1},
    {WaveCopyBytesDstOffsetVar, 1, {OpCopyBytesDstOffsetVar, 0}, -1},
    {WaveCopyBytesSrcOffsetVar, 1, {OpCopyBytesSrcOffsetVar, 0}, -1},
    {WaveCopyBytesAllVar, 1, {OpCopyBytesAllVar, 0}, -1},
    {WaveCopyBitsDstVar, 1, {OpCopyBitFieldDstVar, 0}, -1},
    {WaveCopyBitsSrcVar, 1, {OpCopyBitFieldSrcVar, 0}, -1},
    {WaveCopyBitsAllVar, 1, {OpCopyBitFieldAllVar, 0}, -1},
    {WaveMessage, 1, {OpMessage, 0}, -1},
    {WaveReverseBits, 1, {OpReverseBits, 0}, -1},
    {WaveSetConfigValue, 1, {OpSetConfigValue, 0}, -1},
    {WaveSetConfigValueAtVar, 1, {OpSetConfigValueAtVar, 0}, -1},
    {WaveSetPendingMessage, 1, {OpSetPendingMessage, 0}, -1},
    {WaveReturn, 1, {OpReturn, 0}, -1},
    {WaveSaveRestoreActiveMask, 1, {OpSaveRestoreActiveMask, 0}, -1},
    {WaveSetActiveMask, 1, {OpSetActiveMask, 0}, -1},
    {WaveByteLogic, 1, {OpByteLogic, 0}, -1},
    {WaveArith, 1, {OpArith, 0}, -1},
    {WaveRunFunction, 1, {OpRunFunction, 0}, -1},
    {WaveCheckOverCurrent, 1, {OpCheckOverCurrent, 0}, -1},
    {WaveByteLogicImm, 1, {OpByteLogicImm, 0}, 2},  // the 4 data bytes as two words
    {WaveArithImm, 1, {OpArithImm, 0}, 2},
    {WaveDecrement, 1, {OpDecrement, 0}, -1},
    {WaveReadByte, 1, {OpReadByte, 0}, -1},
    {WaveReadByteAtVar, 1, {OpReadByteAtVar, 0}, -1},
    {WaveIncrement, 1, {OpIncrement, 0}, -1},
    {WaveSetBitsImm, 1, {OpSetBitsImm, 0}, 2},
    {WaveSetParamBytes, 1, {OpSetParamBytes, 0}, -1},
    {WavePause, 1, {OpPause, 0}, -1},
    {WaveDownloadFpga, 1, {OpDownloadFpga, 0}, -1},
    {WaveDownloadFpgaMark, 1, {OpOperationMark, 0}, -1},
    {WaveSendFromVar, 1, {OpSendDataFromVar, 0}, -1},
    {WaveSendCommandFromVar, 1, {OpSendCommandFromVar, 0}, -1},
    {WaveReadBufferAtVar, 1, {OpReadBufferAtVar, 0}, -1},
    {WaveReadBuffer, 1, {OpReadBuffer, 0}, 0},
    {WaveLogBytes, 1, {OpLogBytes, 0}, -1},
    {WaveLogBytesAtVar, 1, {OpLogBytesAtVar, 0}, -1},
    {WaveSendCommand, 1, {OpSendCommand, 0}, -1},
    {WaveSendData, 1, {OpSendData, 0}, -1},
    {WaveModuleIoLevel, 2, {OpModuleCommand1, CmdSetIoLevel}, -1},
    {WaveModuleControl, 2, {OpModuleCommand2, CmdModuleControl}, -1},
    {WaveModuleControlAlt, 2, {OpModuleCommand2, CmdModuleControl}, -1},
    {WaveSetTimeout, 1, {OpSetTimeout, 0}, -1},
    {WaveSetTimeoutVar, 1, {OpSetTimeoutVar, 0}, -1},
    {WaveCommand56, 2, {OpSendCommand1, CmdByte56}, -1},
    {WaveRamp, 1, {OpRamp, 0}, -1},
    {WaveRampRestUp, 1, {OpRampRestUp, 0}, -1},
    {WaveRampRestDown, 1, {OpRampRestDown, 0}, -1},
    {WaveWriteBufferAtVar, 1, {OpWriteBufferAtVar, 0}, -1},
    {WaveWriteBuffer, 1, {OpWriteBuffer, 0}, 0},
};

const PlainCommand* FindPlainCommand(std::uint8_t command) {
    for (const PlainCommand& c : PlainCommands) {
        if (c.command == command) return &c;
    }
    return nullptr;
}

// Why a row is abandoned; shown in its one warning.
struct RowBroken {
    const char* reason;
};

// Translates one row. in_ and pos_ are the read side, out_ the words so far, and open_ the jumps
// and loop heads still waiting for their closing command. Positions in open_ are indexes into
// out_, so words may be appended but not inserted or removed while an entry is pending.
class RowTranslator {
public:
    explicit RowTranslator(std::span<const std::uint8_t> bytes) : in_(bytes) { out_.reserve(256); }

    // The runtime words after the count word, or the reason the row cannot
    // be used.
    const char* Run() {
        // pos_ never passes the end of the row, which keeps the subtraction in Take from wrapping.
        // An empty row succeeds with no words.
        while (pos_ < in_.size()) {
            const std::uint8_t command = in_[pos_++];
            if (const char* why = Command(command)) return why;
        }
        // A structure still open leaves its skip or jump word unresolved; the
        // interpreter stops the run that reaches such a word.
        return nullptr;
    }

    const std::vector<std::uint16_t>& Words() const { return out_; }

private:
    using Operands = std::array<std::uint8_t, 8>;

    // --- input and output ------------------------------------------------------

    bool Take(int n, Operands& b) {
        // Checked before copying, so a cut-off command consumes no operands. n must not exceed the
        // eight bytes of Operands; bytes beyond n stay zero from the initialisation in Command.
        if (static_cast<std::size_t>(n) > in_.size() - pos_) return false;
        for (int i = 0; i < n; ++i) b[static_cast<std::size_t>(i)] = in_[pos_++];
        return true;
    }

    int Out() const { return static_cast<int>(out_.size()); }

    bool Put(std::uint16_t word) {
        if (Out() >= MaxRuntimeWords) return false;
        out_.push_back(word);
        return true;
    }

    bool Emit(std::initializer_list<std::uint16_t> words) {
        // Tested for the whole group before inserting, so an instruction goes in complete or not
        // at all. out_ may reach exactly MaxRuntimeWords words.
        if (Out() + static_cast<int>(words.size()) > MaxRuntimeWords) return false;
        out_.insert(out_.end(), words);
        return true;
    }

    bool Emit(const std::vector<std::uint16_t>& words) {
        if (Out() + static_cast<int>(words.size()) > MaxRuntimeWords) return false;
        out_.insert(out_.end(), words.begin(), words.end());
        return true;
    }

    // A jump or skip word: the distance from its own position to the target.
    void Resolve(int wordAt, int target) { out_[static_cast<std::size_t>(wordAt)] = static_cast<std::uint16_t>(target - wordAt); }

    static std::uint16_t LowWord(const Operands& b, int at) {
        return platform::GetLe16(&b[static_cast<std::size_t>(at)]);
    }
    static std::uint16_t HighWord(const Operands& b, int at) {
        return platform::GetLe16(&b[static_cast<std::size_t>(at) + 2]);
    }

    // --- the socket pin map ------------------------------------------------------

    static bool RolePin(int role, int& pin) {
        // The pin number is read now and goes into the words as a constant. The pin map has to be
        // in place before translation, and a later change to it does not reach code already
        // translated.
        const std::uint8_t* p = PinRole(role);
        if (p == nullptr || *p >= TranslatorSocketPins) return false;
        pin = *p;
        return true;
    }

    // The group with every pin inside the socket, or null.
    static const PinGroup* Group(int g) {
        const PinGroup* group = PinGroupAt(g);
        // Count is checked first because it bounds the reads of Pins. Every pin is checked as
        // well, so callers index the ground table and the bank array with group pins without
        // another test. A group of no pins passes and gives instructions with a count of 0.
        if (group == nullptr || group->Count > PinGroupCapacity) return nullptr;
        for (int k = 0; k < group->Count; ++k) {
            if (group->Pins[static_cast<std::size_t>(k)] >= TranslatorSocketPins) return nullptr;
        }
        return group;
    }

    static bool ParameterChannel(int p, int& channel) {
        const ParameterObject* parameter = Parameter(p);
        if (parameter == nullptr) return false;
        channel = parameter->channel;
        return true;
    }

    // A channel the table does not know connects no pin.
    static std::uint8_t DacCode(int channel, int pin) {
        if (channel < 0 || channel >= DacChannelCount || pin < 0 || pin >= TranslatorSocketPins) return 0;
        return PinDacTable[static_cast<std::size_t>(channel)][static_cast<std::size_t>(pin)];
    }

    // --- commands ----------------------------------------------------------------

    const char* Command(std::uint8_t command) {
        constexpr const char* CutOff = "command cut off";
        constexpr const char* TooLong = "function too long";

        // This length is how the translator finds the next command: a wrong one would shift the
        // reading of the rest of the row. The operands are taken before dispatch, so a command
        // dropped for a bad pin still leaves pos_ at the next one.
        const int operands = WaveOperandBytes(command);
        if (operands < 0) {
            // The byte is skipped alone: what follows is read as commands.
            ShowMessageBox(BoxOkWarning, "Unknow command reached ! (%d)", command);
            return nullptr;
        }
        Operands b{};
        if (!Take(operands, b)) return CutOff;
        if (const PlainCommand* plain = FindPlainCommand(command)) {
            std::vector<std::uint16_t> words(plain->lead, plain->lead + plain->leadCount);
            for (int i = 0; i < operands; ++i) {
                if (i == plain->imm32At) {
                    words.push_back(LowWord(b, i));
                    words.push_back(HighWord(b, i));
                    i += 3;
                } else {
                    words.push_back(b[static_cast<std::size_t>(i)]);
                }
            }
            return Emit(words) ? nullptr : TooLong;
        }
        // RowBroken goes no further than this function. The families throw it from several calls
        // deep, and here it becomes the same kind of reason the plain path returns, so Run handles
        // one form of failure.
        try {
            Special(command, b);
        } catch (const RowBroken& broken) {
            return broken.reason;
        }
        return nullptr;
    }

    // For failures that spoil the whole row. A bad pin or group goes through IllegalPin or
    // IllegalDacPin instead, which warn and let translation go on with the next command.
    void Need(bool ok, const char* reason) {
        if (!ok) throw RowBroken{reason};
    }
    void Emitted(bool ok) { Need(ok, "function too long"); }

    // The leading words of the module commands that drive pins: the pin
    // drivers of the modules the selector's low nibble names.
    static std::uint16_t DriverModules(std::uint8_t x) {
        return static_cast<std::uint16_t>((x & 0x0F) | ModuleControlAddress);
    }
    static std::uint16_t DriverCode(int pin, std::uint8_t x) {
        // The pin number starts at bit 2, and bits 4 and 5 of the selector fill the two bits below
        // it: pin 5 with selector 0x21 gives 20 | 2 = 22.
        return static_cast<std::uint16_t>((pin << 2) | ((x >> 4) & 3));
    }

    // The commands whose runtime code is not a plain lead and operand words,
    // family by family; a command of no family emits nothing.
    void Special(std::uint8_t command, const Operands& b) {
        using Family = bool (RowTranslator::*)(std::uint8_t, const Operands&);
        // A family returns true when the command is its own, even if a bad pin kept it from
        // emitting anything. Returning false for a dropped command would offer it to the remaining
        // families.
        for (const Family family :
             {&RowTranslator::StructureCommand, &RowTranslator::VariableCommand, &RowTranslator::DriverCommand,
              &RowTranslator::ConnectionCommand, &RowTranslator::ModuleItemCommand}) {
            if ((this->*family)(command, b)) return;
        }
    }

    // IF, ELSE, WHILE, REPEAT and their ends, BREAK and CONTINUE: tests and jumps resolved
    // through the fix-up stacks.
    bool StructureCommand(std::uint8_t command, const Operands& b) {
        switch (command) {
            case WaveIf:
            case WaveIfImm:
            case WaveWhile:
            case WaveWhileImm: {
                const int skipAt = EmitTest(command == WaveIfImm || command == WaveWhileImm, b);
                // On a full stack the entry is dropped and its word stays unresolved.
                open_.Push({command == WaveIf || command == WaveIfImm ? FixupIf : FixupWhile, skipAt});
                break;
            }
            case WaveElse: {
                WaveFixup block;
                // The IF is popped before the jump is emitted and its skip resolved afterwards, so
                // the skip lands on the first word of the ELSE part and not on the jump that
                // closes the IF part. With the test in words 0 to 6, a body in 7 and 8 and the
                // jump in 9 and 10, skip word 6 gets 11 - 6 = 5.
                const bool matched = PopBlock(block, false);
                Emitted(Emit({OpJump, 0}));
                // Pushed even when no IF was found, so that a following ENDIF still resolves this
                // jump.
                open_.Push({FixupElse, Out() - 1});
                if (matched) Resolve(block.position, Out());
                break;
            }
            case WaveEndIf: {
                WaveFixup block;
                if (PopBlock(block, true)) Resolve(block.position, Out());
                break;
            }
            case WaveEndWhile:
                EndWhile();
                break;
            case WaveRepeat:
                // The position here is the loop head itself, not a word to fill in. REPEAT emits
                // nothing, so the head is the first word of the body.
                open_.Push({FixupRepeat, Out()});
                break;
            case WaveUntil:
            case WaveUntilImm: {
                // Must run before EmitTest: ResolveRepeat computes the BREAK and CONTINUE targets
                // from the current end of the output, where the test is about to start.
                const int head = ResolveRepeat();
                // This skip leads backwards, so its distance is negative and stored modulo 65536:
                // head 10 and skip word 30 give -20, kept as 0xFFEC.
                const int skipAt = EmitTest(command == WaveUntilImm, b);
                // Without its REPEAT the loop has no head: the skip stays unresolved.
                if (head >= 0) Resolve(skipAt, head);
                break;
            }
            case WaveBreak:
            case WaveContinue:
                Emitted(Emit({OpJump, 0}));
                // Out() - 1 is the zero word behind OpJump. The entry survives any ENDIF and waits
                // for the closing command of its loop, which chooses the target by the kind.
                open_.Push({command == WaveBreak ? FixupBreak : FixupContinue, Out() - 1});
                break;
            default:
                return false;
        }
        return true;
    }

    // Variable data the runtime code cannot say in one plain instruction.
    bool VariableCommand(std::uint8_t command, const Operands& b) {
        switch (command) {
            case WaveCopyBits:
                // Width 1 selects the one-bit instruction, which carries no width word.
                if (b[4] == 1)
                    Emitted(Emit({OpCopyBit, b[0], b[1], b[2], b[3]}));
                else
                    Emitted(Emit({OpCopyBitField, b[0], b[1], b[2], b[3], b[4]}));
                break;
            case WaveSetBytes: {
                const int n = b[2];
                // The n data bytes follow the operands in the row and are not covered by Take, so
                // they are checked here before the loop indexes them.
                Need(static_cast<std::size_t>(n) <= in_.size() - pos_, "command cut off");
                std::vector<std::uint16_t> words{OpSetBytes, b[0], b[1], b[2]};
                for (int i = 0; i < n; i += 2) {
                    const std::uint8_t low = in_[pos_ + static_cast<std::size_t>(i)];
                    // Two bytes go into a word, low byte first, and an odd last byte is paired
                    // with zero: 11 22 33 becomes 0x2211 and 0x0033, while the count word stays 3.
                    const std::uint8_t high = i + 1 < n ? in_[pos_ + static_cast<std::size_t>(i) + 1] : 0;
                    words.push_back(static_cast<std::uint16_t>(low | (high << 8)));
                }
                // Steps over the data, which would otherwise be read as commands.
                pos_ += static_cast<std::size_t>(n);
                Emitted(Emit(words));
                break;
            }
            case WaveFillBitsAtVar:
            case WaveFillBits: {
                const bool atVar = command == WaveFillBitsAtVar;
                if (b[3] == 1)
                    Emitted(Emit({atVar ? OpSetBitAtVar : OpSetBit, b[0], b[1], b[2]}));
                else
                    Emitted(Emit({atVar ? OpFillBitsAtVar : OpFillBits, b[0], b[1], b[2], b[3]}));
                break;
            }
            default:
                return false;
        }
        return true;
    }

    // The pin drivers of the modules: single pins, groups and their bits.
    bool DriverCommand(std::uint8_t command, const Operands& b) {
        const auto x = b[0];
        switch (command) {
            case WaveSetPinDriver: {
                int pin = 0;
                if (!RolePin(b[1], pin)) {
                    IllegalPin();
                    break;
                }
                Emitted(Emit({OpModuleCommand2, CmdModuleControl, DriverModules(x), DriverCode(pin, x)}));
                break;
            }
            case WaveSetGroupDrivers: {
                const PinGroup* group = Group(b[1]);
                if (group == nullptr) {
                    IllegalPin();
                    break;
                }
                std::vector<std::uint16_t> words{OpModuleCommand2Each, CmdModuleControl, DriverModules(x),
                                                 group->Count};
                for (int k = 0; k < group->Count; ++k)
                    words.push_back(DriverCode(group->Pins[static_cast<std::size_t>(k)], x));
                Emitted(Emit(words));
                break;
            }
            case WaveSetGroupPinDriver: {
                const PinGroup* group = Group(b[1]);
                if (group == nullptr) {
                    IllegalPin();
                    break;
                }
                // The command still counts as handled, without a warning. The test also keeps the
                // read of Pins inside the group.
                if (b[2] >= group->Count) break;  // no such pin in the group: nothing to drive
                Emitted(Emit({OpModuleCommand2, CmdModuleControl, DriverModules(x), DriverCode(group->Pins[b[2]], x)}));
                break;
            }
            case WaveModuleCodeD6:
                Emitted(Emit(
                    {OpModuleCommand2, CmdModuleControl, static_cast<std::uint16_t>(x | ModuleControlAddress), 0xD6}));
                break;
            case WaveSetGroupDriversBitsToFirstSet:
            case WaveSetGroupDriversBits: {
                const PinGroup* group = Group(b[1]);
                if (group == nullptr) {
                    IllegalPin();
                    break;
                }
                // The pin words keep their two low bits clear: bits 4 and 5 of the selector are
                // not used here, and b[2] is passed on as a word of its own.
                std::vector<std::uint16_t> words{
                    command == WaveSetGroupDriversBitsToFirstSet ? OpModuleBitsToFirstSet : OpModuleBits,
                    CmdModuleControl, DriverModules(x), b[2], group->Count};
                for (int k = 0; k < group->Count; ++k)
                    words.push_back(static_cast<std::uint16_t>(group->Pins[static_cast<std::size_t>(k)] << 2));
                Emitted(Emit(words));
                break;
            }
            case WaveSetGroupDriversImm: {
                const PinGroup* group = Group(b[1]);
                if (group == nullptr) {
                    IllegalPin();
                    break;
                }
                const std::uint32_t bits = platform::GetLe32(&b[2]);
                std::vector<std::uint16_t> words{OpModuleCommand2Each, CmdModuleControl, DriverModules(x),
                                                 group->Count};
                for (int k = 0; k < group->Count; ++k) {
                    // Bit k of the little-endian mask goes to pin k of the group. Shifting a
                    // 32-bit value by 32 or more is undefined, so later pins get 0. Mask 5 with
                    // pins 3, 4 and 6 gives the words 13, 16 and 25.
                    const std::uint32_t bit = k < 32 ? (bits >> k) & 1u : 0u;
                    words.push_back(static_cast<std::uint16_t>((group->Pins[static_cast<std::size_t>(k)] << 2) | bit));
                }
                Emitted(Emit(words));
                break;
            }
            case WaveSendPinCode: {
                int pin = 0;
                if (!RolePin(b[0], pin)) {
                    IllegalPin();
                    break;
                }
                Emitted(Emit({OpSendData, static_cast<std::uint16_t>(pin << 2)}));
                break;
            }
            default:
                return false;
        }
        return true;
    }

    // DAC channels and ground switches connected to socket pins.
    bool ConnectionCommand(std::uint8_t command, const Operands& b) {
        const auto x = b[0];
        switch (command) {
            case WaveSetChannelParam: {
                int channel = 0;
                // The channel is looked up now, while the parameter number is passed on as a word.
                // Unlike in the DAC commands, a missing parameter breaks the whole row.
                Need(ParameterChannel(b[0], channel), "parameter outside the kernel");
                Emitted(Emit({OpSetChannelVoltage, static_cast<std::uint16_t>(channel), b[0]}));
                break;
            }
            case WaveSetPinChannel: {
                int pin = 0;
                if (!RolePin(b[1], pin)) {
                    IllegalPin();
                    break;
                }
                Emitted(Emit({OpSetModuleChannel, b[0], static_cast<std::uint16_t>(pin << 2), b[2], b[3]}));
                break;
            }
            case WaveSendPinDac:
                SendPinDac(b[0], b[1]);
                break;
            case WaveConnectGroupDac:
            case WaveConnectGroupDacParam:
                ConnectGroupDac(b[0], b[1], command == WaveConnectGroupDacParam, b[2]);
                break;
            case WaveGroundPins:
                GroundPins(x);
                break;
            case WaveConnectPinDac:
            case WaveConnectPinDacParam: {
                int pin = 0;
                if (!RolePin(b[0], pin)) {
                    IllegalDacPin();
                    break;
                }
                ConnectPinDac(pin, b[1], command == WaveConnectPinDacParam, b[2]);
                break;
            }
            case WaveConnectGroupPinDac:
            case WaveConnectGroupPinDacParam: {
                const PinGroup* group = Group(b[0]);
                // An index past the end of the group is reported here, whereas
                // WaveSetGroupPinDriver drops it silently.
                if (group == nullptr || b[1] >= group->Count) {
                    IllegalDacPin();
                    break;
                }
                ConnectPinDac(group->Pins[b[1]], b[2], command == WaveConnectGroupPinDacParam, b[3]);
                break;
            }
            default:
                return false;
        }
        return true;
    }

    // Module items and lines: pin levels read back, items read and written, the module lines.
    bool ModuleItemCommand(std::uint8_t command, const Operands& b) {
        const auto x = b[0];
        switch (command) {
            case WaveReadGroupPins:
                ReadGroupPins(x, b[1], b[2]);
                break;
            case WaveReadItem:
            case WaveReadItemAtVar:
                // The request and the read that follows it go out in one Emit, so neither can be
                // left without the other. The selector holds two numbers: 0x35 puts 5 into the
                // address word and gives 0xF3 as the item.
                Emitted(Emit({OpCurrentModuleCommand, CmdReadModuleStatus,
                              static_cast<std::uint16_t>((x & 0x0F) | ModuleItemAddress),
                              static_cast<std::uint16_t>((x >> 4) | 0xF0),
                              command == WaveReadItem ? OpReadByte : OpReadByteAtVar, b[1], b[2]}));
                break;
            case WaveReadSystemItem:  // the reply lands in byte 0 of v
                Emitted(Emit({OpSendCommand2, CmdReadModuleStatus, ModuleItemAddress | ModulesAll,
                              static_cast<std::uint16_t>(x | 0xF0), OpReadByte, b[1], 0}));
                break;
            case WaveModuleCommand64:
                Emitted(Emit({OpModuleCommand3, CmdWriteModuleItem, static_cast<std::uint16_t>(x | ModuleItemAddress),
                              b[1], b[2]}));
                break;
            case WaveModuleCommand64Var:
                Emitted(Emit({OpModuleCommand3Var, CmdWriteModuleItem,
                              static_cast<std::uint16_t>(x | ModuleItemAddress), b[1], b[2], b[3]}));
                break;
            case WaveModuleLinesC7:
            case WaveModuleLinesDF:
            case WaveModuleLinesSwitch: {
                const std::uint16_t op = command == WaveModuleLinesC7   ? OpModuleControlC7
                                         : command == WaveModuleLinesDF ? OpModuleControlDF
                                                                        : OpModuleSwitch;
                // The parts of the selector are masked but not shifted: 0x35 becomes 0x20, 0x10
                // and 5.
                Emitted(Emit({op, static_cast<std::uint16_t>(x & 0x20), static_cast<std::uint16_t>(x & 0x10),
                              static_cast<std::uint16_t>(x & 0x0F)}));
                break;
            }
            default:
                return false;
        }
        return true;
    }

    // --- pin commands ------------------------------------------------------------

    static void IllegalPin() { ShowWarningBox("Illegal pin found !"); }
    static void IllegalDacPin() { ShowWarningBox("Illegal DAC pin found !"); }

    // Sends the bare code with bit 0 clear, unlike ConnectPinDac. The messages count pins from 1,
    // so table pin 2 is printed as 3.
    void SendPinDac(int role, int p) {
        int pin = 0;
        int channel = 0;
        if (!RolePin(role, pin) || !ParameterChannel(p, channel)) return IllegalDacPin();
        const std::uint8_t code = DacCode(channel, pin);
        if (code == 0) {
            PrintMessage(MsgInfo, "Pin (%d)d DAC (%x)d unmatch !", pin + 1, channel);
            return IllegalDacPin();
        }
        Emitted(Emit({OpSendData, code}));
        PrintMessage(MsgInfo, "Pin (%d)d DAC (%d)d PinDAC (%x)h !", pin + 1, channel, code);
    }

    // channelOrParameter: the channel itself, or a parameter whose channel counts.
    void ConnectPinDac(int pin, int channelOrParameter, bool byParameter, std::uint8_t x) {
        int channel = channelOrParameter;
        if (byParameter && !ParameterChannel(channelOrParameter, channel)) return IllegalDacPin();
        const std::uint8_t code = DacCode(channel, pin);
        if (code == 0) return IllegalDacPin();
        // Bit 4 of the operand becomes bit 0 of the code: channel 1 with pin 2 has code 24, so x =
        // 0x10 sends 25.
        Emitted(Emit({OpSendCommand1, CmdSelectTestPin, static_cast<std::uint16_t>(code | ((x >> 4) & 1))}));
    }

    void ConnectGroupDac(int g, int channelOrParameter, bool byParameter, std::uint8_t x) {
        const PinGroup* group = Group(g);
        int channel = channelOrParameter;
        if (group == nullptr || (byParameter && !ParameterChannel(channelOrParameter, channel))) return IllegalDacPin();
        std::vector<std::uint16_t> words{OpSendCommand1Each, CmdSelectTestPin, group->Count};
        for (int k = 0; k < group->Count; ++k) {
            const std::uint8_t code = DacCode(channel, group->Pins[static_cast<std::size_t>(k)]);
            // The words are still local, so one unconnected pin drops the command for the whole
            // group.
            if (code == 0) return IllegalDacPin();
            words.push_back(static_cast<std::uint16_t>(code | ((x >> 4) & 1)));
        }
        Emitted(Emit(words));
    }

    void GroundPins(std::uint8_t x) {
        const PinGroup* group = Group(GroundPinGroup);
        if (group == nullptr) {
            ShowWarningBox("Illegal ground pin found !");
            return;
        }
        std::vector<std::uint16_t> words{OpModuleCommand2Each, CmdGroupPower,
                                         static_cast<std::uint16_t>((x & 0x0F) | GroupPowerAddress), group->Count};
        bool allGround = true;
        // The loop goes on after a pin without a ground code so that each such pin is logged, then
        // one warning is shown. The words are discarded in that case, including those built from
        // NoGroundCode.
        for (int k = 0; k < group->Count; ++k) {
            const std::uint8_t pin = group->Pins[static_cast<std::size_t>(k)];
            const std::uint8_t code = GroundCodeTable[pin];
            if (code == NoGroundCode) {
                PrintMessage(MsgResult, "Pin (%d)d couldn't be set ground!", pin + 1);
                allGround = false;
            }
            // The listed codes go no higher than 11, so bit 7 of the selector fits beside them: x
            // = 0x81 and pin 17 give 0x88.
            words.push_back(static_cast<std::uint16_t>((x & 0x80) | code));
        }
        if (!allGround) {
            ShowWarningBox("Illegal ground pin found !");
            return;
        }
        Emitted(Emit(words));
    }

    // Bit i of dst becomes the level of pin i of the group: the banks that
    // hold a pin are read, then the pins are picked from the replies, the
    // last pin first so that it lands in the lowest bit.
    void ReadGroupPins(std::uint8_t x, int g, std::uint8_t dst) {
        const PinGroup* group = Group(g);
        if (group == nullptr) return IllegalPin();
        constexpr int Banks = TranslatorSocketPins / 8;
        bool used[Banks] = {};
        // Pins 8n to 8n + 7 share bank n. Marking the banks first means each is read once, however
        // many of its pins are in the group.
        for (int k = 0; k < group->Count; ++k) used[group->Pins[static_cast<std::size_t>(k)] / 8] = true;
        std::vector<std::uint16_t> words{OpReadReplies, static_cast<std::uint16_t>(x | ModuleItemAddress), 0};
        for (int bank = 0; bank < Banks; ++bank) {
            if (!used[bank]) continue;
            words.push_back(static_cast<std::uint16_t>(ModuleLevelItemBase | bank));
            // Word 2 is the count of banks read, so it depends on the order of the three lead
            // words.
            ++words[2];
        }
        words.push_back(OpGatherReplyBits);
        words.push_back(group->Count);
        // Each pick is a bank number, not its place among the banks read, and a one-bit mask. For
        // pins 3 and 17, banks 0 and 2 are read and the picks are (2, 0x02), then (0, 0x08).
        for (int k = group->Count - 1; k >= 0; --k) {
            const int pin = group->Pins[static_cast<std::size_t>(k)];
            words.push_back(static_cast<std::uint16_t>(pin / 8));
            words.push_back(static_cast<std::uint16_t>(1 << (pin % 8)));
        }
        words.push_back(dst);
        Emitted(Emit(words));
    }

    // --- control structures ------------------------------------------------------

    // A test (against a variable or an imm32); returns the
    // position of its skip word, still 0.
    int EmitTest(bool immediate, const Operands& b) {
        // Both forms are seven words long with the skip word last. EndWhile subtracts 6 from the
        // skip position to find the start of the test, and ResolveRepeat adds 7 to step over it,
        // so a change of length has to be carried into both.
        if (immediate)
            Emitted(Emit({OpTestImm, b[0], 0, b[1], LowWord(b, 2), HighWord(b, 2), 0}));
        else
            Emitted(Emit({OpTest, b[0], 0, b[1], b[2], 0, 0}));
        return Out() - 1;
    }

    // Takes entries off the open stack down to the innermost one of the
    // wanted kind; false, with the stack as it was, when there is none.
    bool Unwind(bool (*wanted)(std::int32_t), bool (*passable)(std::int32_t), WaveFixupStack& above,
                WaveFixup& found) {
        WaveFixup entry;
        // On success the entries passed over stay in above with the outermost on top, so the
        // caller can put them back in order or resolve them. above starts empty and has the same
        // capacity as open_, so its push cannot fail.
        while (open_.Pop(entry)) {
            if (wanted(entry.kind)) {
                found = entry;
                return true;
            }
            // Pushed before the passable test, so the entry that stops the search is put back with
            // the others.
            above.Push(entry);
            if (!passable(entry.kind)) break;
        }
        while (above.Pop(entry)) open_.Push(entry);
        return false;
    }

    static bool IsLoopExit(std::int32_t kind) { return kind == FixupBreak || kind == FixupContinue; }
    // Used by the loop ends: a block left open inside a loop does not hide the loop from its
    // closing command. ELSE and ENDIF pass over loop exits alone and so cannot reach across an
    // open loop.
    static bool IsAny(std::int32_t) { return true; }

    // The innermost IF (or, for an ENDIF, ELSE) with only BREAK and CONTINUE
    // above it; those stay pending for their loop, in their order. A closing
    // command without it leaves the structures as they were.
    bool PopBlock(WaveFixup& block, bool elseToo) {
        // For IF, BREAK, ENDIF inside a WHILE the stack holds WHILE, IF, BREAK. The IF is taken
        // out and the BREAK put back above the WHILE, to wait for ENDWHILE.
        WaveFixupStack pending;
        const bool found =
            elseToo ? Unwind([](std::int32_t k) { return k == FixupIf || k == FixupElse; }, IsLoopExit, pending, block)
                    : Unwind([](std::int32_t k) { return k == FixupIf; }, IsLoopExit, pending, block);
        if (!found) return false;
        WaveFixup entry;
        while (pending.Pop(entry)) open_.Push(entry);
        return true;
    }

    // Structures left open inside the loop keep their words unresolved; an
    // ENDWHILE without its WHILE emits nothing.
    void EndWhile() {
        WaveFixupStack inside;
        WaveFixup loop;
        if (!Unwind([](std::int32_t k) { return k == FixupWhile; }, IsAny, inside, loop)) return;
        const int test = loop.position - 6;
        WaveFixupStack continues;
        WaveFixup entry;
        while (inside.Pop(entry)) {
            if (entry.kind == FixupContinue) continues.Push(entry);
            if (entry.kind == FixupBreak) Resolve(entry.position, Out() + 2);  // behind the loop-back jump
        }
        while (continues.Pop(entry)) Resolve(entry.position, test);
        // With the test in words 0 to 6 and a body in 7 to 9, the jump takes 10 and 11. Word 11
        // gets 0 - 11, stored as 0xFFF5, skip word 6 gets 12 - 6 = 6, and a BREAK in the body also
        // aims at word 12.
        Emitted(Emit({OpJump, 0}));
        Resolve(Out() - 1, test);
        // Done after the jump is emitted, when Out() is the first word behind the loop. Any
        // earlier, the skip would lead to the loop-back jump and the test could not end the loop.
        Resolve(loop.position, Out());
    }

    // Resolves the pending BREAK and CONTINUE of the innermost REPEAT for the
    // test about to be emitted; returns the loop head, or -1 when there is
    // no REPEAT.
    int ResolveRepeat() {
        WaveFixupStack inside;
        WaveFixup loop;
        if (!Unwind([](std::int32_t k) { return k == FixupRepeat; }, IsAny, inside, loop)) return -1;
        WaveFixup entry;
        while (inside.Pop(entry)) {
            // CONTINUE leads to the UNTIL test, which starts at the current end, and BREAK past
            // its seven words: with 20 words out they aim at 20 and 27.
            if (entry.kind == FixupContinue) Resolve(entry.position, Out());
            if (entry.kind == FixupBreak) Resolve(entry.position, Out() + 7);
        }
        return loop.position;
    }

    std::span<const std::uint8_t> in_;
    std::size_t pos_ = 0;
    std::vector<std::uint16_t> out_;
    WaveFixupStack open_;
};

}  // namespace

void TranslateWaveCode(std::int16_t routine, std::span<const std::uint8_t> bytes, std::int32_t kind) {
    // Checked before any table is touched, so a bad routine number changes nothing.
    if (RuntimeTables == nullptr || routine < 0 || routine >= RoutineCount()) {
        ShowWarningBox("The wave code of function %d is broken (%s) !", routine, "no such function");
        return;
    }
    const auto index = static_cast<std::size_t>(routine);
    RuntimeTables->FunctionKinds[index] = kind;
    std::unique_ptr<RoutineBody>& body = RuntimeTables->FunctionBodies[index];
    // The old body goes first, so a failed translation leaves the routine empty instead of keeping
    // its former code under the new kind. bytes must not be a view of that body, since it is read
    // after this.
    body.reset();

    if (kind != WaveKindTranslate) {
        // Kept as stored; the end word marks where the item stops.
        body = std::make_unique<RoutineBody>(bytes.begin(), bytes.end());
        // The two bytes form the word 0xFFFF. Unlike a translated body, this one has no count word
        // in front.
        body->push_back(0xFF);
        body->push_back(0xFF);
        return;
    }

    RowTranslator translator(bytes);
    if (const char* reason = translator.Run()) {
        // Running the routine then reports that it is not initialised.
        ShowWarningBox("The wave code of function %d is broken (%s) !", routine, reason);
        return;
    }
    const std::vector<std::uint16_t>& words = translator.Words();
    // One extra word holds the count, which leaves itself out: three words take 8 bytes, starting
    // with 03 00. An empty row still gets a body, just the count 0, unlike a broken row, whose
    // body stays null.
    auto block = std::make_unique<RoutineBody>(2 * (words.size() + 1));
    platform::PutLe16(block->data(), static_cast<std::uint16_t>(words.size()));
    for (std::size_t i = 0; i < words.size(); ++i) platform::PutLe16(block->data() + 2 * (i + 1), words[i]);
    body = std::move(block);
}
