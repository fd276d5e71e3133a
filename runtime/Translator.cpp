#include "runtime/Translator.h"

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <vector>

#include "foundation/CoreServices.h"
#include "platform/ByteOrder.h"
#include "runtime/Kernel.h"

namespace {

struct PinCode {
    int channel;
    int pin;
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

constexpr auto MakePinDacTable() {
    std::array<std::array<std::uint8_t, TranslatorSocketPins>, DacChannelCount> table{};
    for (const PinCode& c : PinDacCodes) table[static_cast<std::size_t>(c.channel)][static_cast<std::size_t>(c.pin)] = c.code;
    return table;
}

constexpr auto MakeGroundCodeTable() {
    std::array<std::uint8_t, TranslatorSocketPins> table{};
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
    std::uint8_t command;
    std::uint8_t operands;
    std::uint8_t leadCount;
    std::uint16_t lead[2];
    int imm32At;  // operand index of an imm32, or -1
};

constexpr PlainCommand PlainCommands[] = {
    {2, 2, 2, {125, 0x10}, -1},  // WaveSetChannelCode
    {3, 2, 1, {122, 0}, -1},     // WaveSetChannelVoltage
    {4, 1, 1, {15, 0}, -1},      // WaveDelayParam
    {5, 4, 1, {16, 0}, 0},       // WaveDelay
    {6, 3, 1, {18, 0}, -1},      // WaveGetConfigValue
    {7, 3, 1, {19, 0}, -1},
    {9, 5, 1, {35, 0}, -1},  // WaveCopyBytes
    {10, 5, 1, {31, 0}, -1},
    {11, 5, 1, {32, 0}, -1},
    {16, 5, 1, {33, 0}, -1},
    {13, 5, 1, {37, 0}, -1},  // WaveCopyBits with variable operands
    {14, 5, 1, {38, 0}, -1},
    {15, 5, 1, {39, 0}, -1},
    {17, 2, 1, {41, 0}, -1},   // WaveMessage
    {18, 2, 1, {65, 0}, -1},   // WaveReverseBits
    {19, 3, 1, {73, 0}, -1},   // WaveSetConfigValue
    {20, 3, 1, {74, 0}, -1},
    {22, 1, 1, {67, 0}, -1},   // WaveSetPendingMessage
    {52, 0, 1, {61, 0}, -1},   // WaveReturn
    {60, 1, 1, {118, 0}, -1},  // WaveSaveRestoreActiveMask
    {61, 2, 1, {119, 0}, -1},  // WaveSetActiveMask
    {62, 4, 1, {120, 0}, -1},  // WaveByteLogic
    {63, 3, 1, {121, 0}, -1},  // WaveArith
    {64, 1, 1, {13, 0}, -1},   // WaveRunFunction
    {65, 0, 1, {14, 0}, -1},   // WaveCheckOverCurrent
    {66, 7, 1, {128, 0}, 2},   // WaveByteLogicImm: the 4 data bytes as two words
    {67, 6, 1, {129, 0}, 2},   // WaveArithImm
    {68, 1, 1, {130, 0}, -1},  // WaveDecrement
    {69, 2, 1, {132, 0}, -1},  // WaveReadByte
    {70, 2, 1, {133, 0}, -1},
    {80, 1, 1, {140, 0}, -1},  // WaveIncrement
    {82, 7, 1, {23, 0}, 2},    // WaveSetBitsImm
    {83, 4, 1, {24, 0}, -1},   // WaveSetParamBytes
    {87, 1, 1, {40, 0}, -1},   // WavePause
    {88, 2, 1, {149, 0}, -1},  // WaveDownloadFpga
    {89, 1, 1, {150, 0}, -1},
    {94, 2, 1, {46, 0}, -1},  // WaveSendFromVar
    {95, 2, 1, {47, 0}, -1},
    {96, 3, 1, {63, 0}, -1},   // WaveReadBuffer
    {97, 6, 1, {64, 0}, 0},
    {100, 3, 1, {160, 0}, -1},  // WaveLogBytes
    {101, 3, 1, {161, 0}, -1},
    {104, 1, 1, {124, 0}, -1},       // WaveSendCommand
    {105, 1, 1, {174, 0}, -1},       // WaveSendData
    {109, 1, 2, {141, 0x15}, -1},    // WaveModuleIoLevel
    {110, 2, 2, {142, 0x42}, -1},    // WaveModuleControl
    {111, 2, 2, {142, 0x42}, -1},
    {116, 1, 1, {162, 0}, -1},  // WaveSetTimeout
    {117, 1, 1, {163, 0}, -1},
    {121, 1, 2, {126, 0x56}, -1},  // WaveCommand56
    {150, 3, 1, {170, 0}, -1},     // WaveRamp
    {151, 2, 1, {171, 0}, -1},     // WaveRampRest
    {152, 2, 1, {172, 0}, -1},
    {160, 3, 1, {75, 0}, -1},  // WaveWriteBuffer
    {161, 6, 1, {76, 0}, 0},
};

const PlainCommand* FindPlainCommand(std::uint8_t command) {
    for (const PlainCommand& c : PlainCommands) {
        if (c.command == command) return &c;
    }
    return nullptr;
}

// Operand bytes of the commands handled one by one (plain ones come from
// the table). Zero-operand commands are listed too; -1: not a command.
int SpecialOperandCount(std::uint8_t command) {
    switch (command) {
        case 1: return 1;    // WaveSetChannelParam
        case 12: return 5;   // WaveCopyBits
        case 21: return 2;   // WaveSetPinDriver
        case 23: return 2;   // WaveSetGroupDrivers
        case 24: return 3;   // WaveSetGroupPinDriver
        case 40: return 3;   // WaveIf
        case 41: return 6;   // WaveIfImm
        case 42: return 0;   // WaveElse
        case 43: return 0;   // WaveEndIf
        case 44: return 3;   // WaveWhile
        case 45: return 6;   // WaveWhileImm
        case 46: return 0;   // WaveEndWhile
        case 47: return 0;   // WaveRepeat
        case 48: return 3;   // WaveUntil
        case 49: return 6;   // WaveUntilImm
        case 50: return 0;   // WaveBreak
        case 51: return 0;   // WaveContinue
        case 71: return 3;   // WaveReadGroupPins
        case 72: return 3;   // WaveReadItem
        case 73: return 3;
        case 74: return 2;   // WaveReadSystemItem
        case 81: return 3;   // WaveSetBytes: the data bytes follow
        case 84: return 3;   // WaveConnectGroupDac
        case 85: return 3;
        case 86: return 1;   // WaveModuleCodeD6
        case 90: return 4;   // WaveSetPinChannel
        case 91: return 3;   // WaveSetGroupDriversBits
        case 92: return 3;
        case 93: return 6;   // WaveSetGroupDriversImm
        case 102: return 1;  // WaveSendPinCode
        case 103: return 2;  // WaveSendPinDac
        case 106: return 4;  // WaveFillBits
        case 107: return 4;
        case 108: return 1;  // WaveGroundPins
        case 112: return 3;  // WaveConnectPinDac
        case 113: return 3;  // WaveModuleCommand64
        case 114: return 4;  // WaveModuleCommand64Var
        case 115: return 3;  // WaveConnectPinDac
        case 118: return 1;  // WaveModuleLines
        case 119: return 1;
        case 120: return 1;
        case 130: return 4;  // WaveConnectPinDac
        case 131: return 4;
        default: return -1;
    }
}

// Why a row is abandoned; shown in its one warning.
struct RowBroken {
    const char* reason;
};

class RowTranslator {
public:
    explicit RowTranslator(std::span<const std::uint8_t> bytes) : in_(bytes) { out_.reserve(256); }

    // The runtime words after the count word, or the reason the row cannot
    // be used.
    const char* Run() {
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
        const std::uint8_t* p = PinRole(role);
        if (p == nullptr || *p >= TranslatorSocketPins) return false;
        pin = *p;
        return true;
    }

    // The group with every pin inside the socket, or null.
    static const PinGroup* Group(int g) {
        const PinGroup* group = PinGroupAt(g);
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

        if (const PlainCommand* plain = FindPlainCommand(command)) {
            Operands b{};
            if (!Take(plain->operands, b)) return CutOff;
            std::vector<std::uint16_t> words(plain->lead, plain->lead + plain->leadCount);
            for (int i = 0; i < plain->operands; ++i) {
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

        const int operands = SpecialOperandCount(command);
        if (operands < 0) {
            // The byte is skipped alone: what follows is read as commands.
            ShowMessageBox(BoxOkWarning, "Unknow command reached ! (%d)", command);
            return nullptr;
        }
        Operands b{};
        if (!Take(operands, b)) return CutOff;
        try {
            Special(command, b);
        } catch (const RowBroken& broken) {
            return broken.reason;
        }
        return nullptr;
    }

    void Need(bool ok, const char* reason) {
        if (!ok) throw RowBroken{reason};
    }
    void Emitted(bool ok) { Need(ok, "function too long"); }

    void Special(std::uint8_t command, const Operands& b) {
        const auto x = b[0];
        switch (command) {
            case 1: {  // WaveSetChannelParam
                int channel = 0;
                Need(ParameterChannel(b[0], channel), "parameter outside the kernel");
                Emitted(Emit({122, static_cast<std::uint16_t>(channel), b[0]}));
                break;
            }
            case 12:  // WaveCopyBits
                if (b[4] == 1)
                    Emitted(Emit({34, b[0], b[1], b[2], b[3]}));
                else
                    Emitted(Emit({36, b[0], b[1], b[2], b[3], b[4]}));
                break;
            case 21: {  // WaveSetPinDriver
                int pin = 0;
                if (!RolePin(b[1], pin)) return IllegalPin();
                Emitted(Emit({142, 0x42, static_cast<std::uint16_t>((x & 0x0F) | 0xD0),
                              static_cast<std::uint16_t>((pin << 2) | ((x >> 4) & 3))}));
                break;
            }
            case 23: {  // WaveSetGroupDrivers
                const PinGroup* group = Group(b[1]);
                if (group == nullptr) return IllegalPin();
                std::vector<std::uint16_t> words{144, 0x42, static_cast<std::uint16_t>((x & 0x0F) | 0xD0), group->Count};
                for (int k = 0; k < group->Count; ++k)
                    words.push_back(static_cast<std::uint16_t>((group->Pins[static_cast<std::size_t>(k)] << 2) | ((x >> 4) & 3)));
                Emitted(Emit(words));
                break;
            }
            case 24: {  // WaveSetGroupPinDriver
                const PinGroup* group = Group(b[1]);
                if (group == nullptr) return IllegalPin();
                if (b[2] >= group->Count) break;  // no such pin in the group: nothing to drive
                Emitted(Emit({142, 0x42, static_cast<std::uint16_t>((x & 0x0F) | 0xD0),
                              static_cast<std::uint16_t>((group->Pins[b[2]] << 2) | ((x >> 4) & 3))}));
                break;
            }
            case 40:
            case 41:
            case 44:
            case 45: {  // WaveIf, WaveIfImm, WaveWhile, WaveWhileImm
                const int skipAt = EmitTest(command == 41 || command == 45, b);
                // On a full stack the entry is dropped and its word stays unresolved.
                open_.Push({command <= 41 ? FixupIf : FixupWhile, skipAt});
                break;
            }
            case 42: {  // WaveElse
                WaveFixup block;
                const bool matched = PopBlock(block, false);
                Emitted(Emit({83, 0}));
                open_.Push({FixupElse, Out() - 1});
                if (matched) Resolve(block.position, Out());
                break;
            }
            case 43: {  // WaveEndIf
                WaveFixup block;
                if (PopBlock(block, true)) Resolve(block.position, Out());
                break;
            }
            case 46:  // WaveEndWhile
                EndWhile();
                break;
            case 47:  // WaveRepeat
                open_.Push({FixupRepeat, Out()});
                break;
            case 48:
            case 49: {  // WaveUntil, WaveUntilImm
                const int head = ResolveRepeat();
                const int skipAt = EmitTest(command == 49, b);
                // Without its REPEAT the loop has no head: the skip stays unresolved.
                if (head >= 0) Resolve(skipAt, head);
                break;
            }
            case 50:
            case 51:  // WaveBreak, WaveContinue
                Emitted(Emit({83, 0}));
                open_.Push({command == 50 ? FixupBreak : FixupContinue, Out() - 1});
                break;
            case 71:  // WaveReadGroupPins
                ReadGroupPins(x, b[1], b[2]);
                break;
            case 72:
            case 73:  // WaveReadItem
                Emitted(Emit({148, 0x65, static_cast<std::uint16_t>((x & 0x0F) | 0xE0),
                              static_cast<std::uint16_t>((x >> 4) | 0xF0), static_cast<std::uint16_t>(command == 72 ? 132 : 133),
                              b[1], b[2]}));
                break;
            case 74:  // WaveReadSystemItem: the reply lands in byte 0 of v
                Emitted(Emit({125, 0x65, 0xEF, static_cast<std::uint16_t>(x | 0xF0), 132, b[1], 0}));
                break;
            case 81: {  // WaveSetBytes
                const int n = b[2];
                Need(static_cast<std::size_t>(n) <= in_.size() - pos_, "command cut off");
                std::vector<std::uint16_t> words{22, b[0], b[1], b[2]};
                for (int i = 0; i < n; i += 2) {
                    const std::uint8_t low = in_[pos_ + static_cast<std::size_t>(i)];
                    const std::uint8_t high = i + 1 < n ? in_[pos_ + static_cast<std::size_t>(i) + 1] : 0;
                    words.push_back(static_cast<std::uint16_t>(low | (high << 8)));
                }
                pos_ += static_cast<std::size_t>(n);
                Emitted(Emit(words));
                break;
            }
            case 84:
            case 85:  // WaveConnectGroupDac
                ConnectGroupDac(b[0], b[1], command == 85, b[2]);
                break;
            case 86:  // WaveModuleCodeD6
                Emitted(Emit({142, 0x42, static_cast<std::uint16_t>(x | 0xD0), 0xD6}));
                break;
            case 90: {  // WaveSetPinChannel
                int pin = 0;
                if (!RolePin(b[1], pin)) return IllegalPin();
                Emitted(Emit({45, b[0], static_cast<std::uint16_t>(pin << 2), b[2], b[3]}));
                break;
            }
            case 91:
            case 92: {  // WaveSetGroupDriversBits
                const PinGroup* group = Group(b[1]);
                if (group == nullptr) return IllegalPin();
                std::vector<std::uint16_t> words{static_cast<std::uint16_t>(command == 91 ? 146 : 145), 0x42,
                                                 static_cast<std::uint16_t>((x & 0x0F) | 0xD0), b[2], group->Count};
                for (int k = 0; k < group->Count; ++k)
                    words.push_back(static_cast<std::uint16_t>(group->Pins[static_cast<std::size_t>(k)] << 2));
                Emitted(Emit(words));
                break;
            }
            case 93: {  // WaveSetGroupDriversImm
                const PinGroup* group = Group(b[1]);
                if (group == nullptr) return IllegalPin();
                const std::uint32_t bits = platform::GetLe32(&b[2]);
                std::vector<std::uint16_t> words{144, 0x42, static_cast<std::uint16_t>((x & 0x0F) | 0xD0), group->Count};
                for (int k = 0; k < group->Count; ++k) {
                    const std::uint32_t bit = k < 32 ? (bits >> k) & 1u : 0u;
                    words.push_back(static_cast<std::uint16_t>((group->Pins[static_cast<std::size_t>(k)] << 2) | bit));
                }
                Emitted(Emit(words));
                break;
            }
            case 102: {  // WaveSendPinCode
                int pin = 0;
                if (!RolePin(b[0], pin)) return IllegalPin();
                Emitted(Emit({174, static_cast<std::uint16_t>(pin << 2)}));
                break;
            }
            case 103:  // WaveSendPinDac
                SendPinDac(b[0], b[1]);
                break;
            case 106:
            case 107:  // WaveFillBits
                if (b[3] == 1)
                    Emitted(Emit({static_cast<std::uint16_t>(command == 106 ? 71 : 72), b[0], b[1], b[2]}));
                else
                    Emitted(Emit({static_cast<std::uint16_t>(command == 106 ? 69 : 70), b[0], b[1], b[2], b[3]}));
                break;
            case 108:  // WaveGroundPins
                GroundPins(x);
                break;
            case 112:
            case 115: {  // WaveConnectPinDac by role
                int pin = 0;
                if (!RolePin(b[0], pin)) return IllegalDacPin();
                ConnectPinDac(pin, b[1], command == 115, b[2]);
                break;
            }
            case 130:
            case 131: {  // WaveConnectPinDac by group pin
                const PinGroup* group = Group(b[0]);
                if (group == nullptr || b[1] >= group->Count) return IllegalDacPin();
                ConnectPinDac(group->Pins[b[1]], b[2], command == 131, b[3]);
                break;
            }
            case 113:  // WaveModuleCommand64
                Emitted(Emit({143, 0x64, static_cast<std::uint16_t>(x | 0xE0), b[1], b[2]}));
                break;
            case 114:  // WaveModuleCommand64Var
                Emitted(Emit({147, 0x64, static_cast<std::uint16_t>(x | 0xE0), b[1], b[2], b[3]}));
                break;
            case 118:
            case 119:
            case 120:  // WaveModuleLines
                Emitted(Emit({static_cast<std::uint16_t>(164 + (command - 118)), static_cast<std::uint16_t>(x & 0x20),
                              static_cast<std::uint16_t>(x & 0x10), static_cast<std::uint16_t>(x & 0x0F)}));
                break;
            default:
                break;
        }
    }

    // --- pin commands ------------------------------------------------------------

    static void IllegalPin() { ShowWarningBox("Illegal pin found !"); }
    static void IllegalDacPin() { ShowWarningBox("Illegal DAC pin found !"); }

    void SendPinDac(int role, int p) {
        int pin = 0;
        int channel = 0;
        if (!RolePin(role, pin) || !ParameterChannel(p, channel)) return IllegalDacPin();
        const std::uint8_t code = DacCode(channel, pin);
        if (code == 0) {
            PrintMessage(MsgInfo, "Pin (%d)d DAC (%x)d unmatch !", pin + 1, channel);
            return IllegalDacPin();
        }
        Emitted(Emit({174, code}));
        PrintMessage(MsgInfo, "Pin (%d)d DAC (%d)d PinDAC (%x)h !", pin + 1, channel, code);
    }

    // channelOrParameter: the channel itself, or a parameter whose channel counts.
    void ConnectPinDac(int pin, int channelOrParameter, bool byParameter, std::uint8_t x) {
        int channel = channelOrParameter;
        if (byParameter && !ParameterChannel(channelOrParameter, channel)) return IllegalDacPin();
        const std::uint8_t code = DacCode(channel, pin);
        if (code == 0) return IllegalDacPin();
        Emitted(Emit({126, 0x20, static_cast<std::uint16_t>(code | ((x >> 4) & 1))}));
    }

    void ConnectGroupDac(int g, int channelOrParameter, bool byParameter, std::uint8_t x) {
        const PinGroup* group = Group(g);
        int channel = channelOrParameter;
        if (group == nullptr || (byParameter && !ParameterChannel(channelOrParameter, channel))) return IllegalDacPin();
        std::vector<std::uint16_t> words{127, 0x20, group->Count};
        for (int k = 0; k < group->Count; ++k) {
            const std::uint8_t code = DacCode(channel, group->Pins[static_cast<std::size_t>(k)]);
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
        std::vector<std::uint16_t> words{144, 0x1E, static_cast<std::uint16_t>((x & 0x0F) | 0x20), group->Count};
        bool allGround = true;
        for (int k = 0; k < group->Count; ++k) {
            const std::uint8_t pin = group->Pins[static_cast<std::size_t>(k)];
            const std::uint8_t code = GroundCodeTable[pin];
            if (code == NoGroundCode) {
                PrintMessage(MsgResult, "Pin (%d)d couldn't be set ground!", pin + 1);
                allGround = false;
            }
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
        for (int k = 0; k < group->Count; ++k) used[group->Pins[static_cast<std::size_t>(k)] / 8] = true;
        std::vector<std::uint16_t> words{131, static_cast<std::uint16_t>(x | 0xE0), 0};
        for (int bank = 0; bank < Banks; ++bank) {
            if (!used[bank]) continue;
            words.push_back(static_cast<std::uint16_t>(0xF0 | bank));
            ++words[2];
        }
        words.push_back(173);
        words.push_back(group->Count);
        for (int k = group->Count - 1; k >= 0; --k) {
            const int pin = group->Pins[static_cast<std::size_t>(k)];
            words.push_back(static_cast<std::uint16_t>(pin / 8));
            words.push_back(static_cast<std::uint16_t>(1 << (pin % 8)));
        }
        words.push_back(dst);
        Emitted(Emit(words));
    }

    // --- control structures ------------------------------------------------------

    // A test (81 against a variable, 82 against an imm32); returns the
    // position of its skip word, still 0.
    int EmitTest(bool immediate, const Operands& b) {
        if (immediate)
            Emitted(Emit({82, b[0], 0, b[1], LowWord(b, 2), HighWord(b, 2), 0}));
        else
            Emitted(Emit({81, b[0], 0, b[1], b[2], 0, 0}));
        return Out() - 1;
    }

    // Takes entries off the open stack down to the innermost one of the
    // wanted kind; false, with the stack as it was, when there is none.
    bool Unwind(bool (*wanted)(std::int32_t), bool (*passable)(std::int32_t), WaveFixupStack& above,
                WaveFixup& found) {
        WaveFixup entry;
        while (open_.Pop(entry)) {
            if (wanted(entry.kind)) {
                found = entry;
                return true;
            }
            above.Push(entry);
            if (!passable(entry.kind)) break;
        }
        while (above.Pop(entry)) open_.Push(entry);
        return false;
    }

    static bool IsLoopExit(std::int32_t kind) { return kind == FixupBreak || kind == FixupContinue; }
    static bool IsAny(std::int32_t) { return true; }

    // The innermost IF (or, for an ENDIF, ELSE) with only BREAK and CONTINUE
    // above it; those stay pending for their loop, in their order. A closing
    // command without it leaves the structures as they were.
    bool PopBlock(WaveFixup& block, bool elseToo) {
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
        Emitted(Emit({83, 0}));
        Resolve(Out() - 1, test);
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
    if (RuntimeTables == nullptr || routine < 0 || routine >= RoutineCount()) {
        ShowWarningBox("The wave code of function %d is broken (%s) !", routine, "no such function");
        return;
    }
    const auto index = static_cast<std::size_t>(routine);
    RuntimeTables->FunctionKinds[index] = kind;
    std::unique_ptr<RoutineBody>& body = RuntimeTables->FunctionBodies[index];
    body.reset();

    if (kind != WaveKindTranslate) {
        // Kept as stored; the end word marks where the item stops.
        body = std::make_unique<RoutineBody>(bytes.begin(), bytes.end());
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
    auto block = std::make_unique<RoutineBody>(2 * (words.size() + 1));
    platform::PutLe16(block->data(), static_cast<std::uint16_t>(words.size()));
    for (std::size_t i = 0; i < words.size(); ++i) platform::PutLe16(block->data() + 2 * (i + 1), words[i]);
    body = std::move(block);
}
