/*
 * Assembles the byte code of one wave routine through chained calls, and refuses at build time
 * operands or structures that break its limits. A command method converts its arguments to bytes,
 * hands them with the opcode to Emit, and appends any 32-bit value or trailing bytes afterwards.
 * The methods share the byte list, the position of the last command, a running estimate of runtime
 * words and a stack of open control structures. Emit checks the length of the previous command
 * before it starts a new one, so late bytes must be in place before the next command call. Bytes
 * comes last: it checks the final command, the stack and both size limits, then returns the code.
 * Failures throw BuildError.
 */
#include "tools/WaveAssembler.h"

#include <limits>

#include "runtime/RuntimeCode.h"
#include "runtime/Translator.h"
#include "tools/BuildError.h"

namespace tools {

namespace {
// Runtime words a command can emit beyond its operands: the opcode and the
// guard or module words of the widest command.
constexpr int CommandOverheadWords = 4;
// A command that lists the pins of a group emits up to one word per pin.
constexpr int GroupWords = TranslatorSocketPins;
// The largest length a 16-bit count can express: 65535 bytes pass in Bytes, 65536 fail.
constexpr std::size_t MaxWaveBytes = std::numeric_limits<std::uint16_t>::max();
}  // namespace

// The name only serves error texts. The limits stay with this routine and bound the routine
// numbers that RunFunction and DownloadFpga accept.
WaveAssembler::WaveAssembler(std::string routineName, WaveLimits limits)
    : name_(std::move(routineName)), limits_(limits) {}

// Leaves by exception, so the checks below need no error return: code after a failed check never
// runs. The routine name goes in front because the message alone would not tell which routine of a
// family file is wrong.
void WaveAssembler::Fail(const std::string& what) const { throw BuildError("routine " + name_ + ": " + what); }

// Range-checks before the cast, which would otherwise wrap silently: 256 would become 0 and -1
// would become 255. The caller's label makes the message readable, as in "DAC code 300 is not a
// byte".
std::uint8_t WaveAssembler::Byte(int value, const char* what) const {
    if (value < 0 || value > 255) Fail(std::string(what) + " " + std::to_string(value) + " is not a byte");
    return static_cast<std::uint8_t>(value);
}

// Accepts 0 to limit - 1, so a limit of 0 refuses every value.
std::uint8_t WaveAssembler::Index(int value, int limit, const char* what) const {
    // The test against 255 matters when the limit is above 256: the operand is still one byte, and
    // a larger index would be cut to its low eight bits.
    if (value < 0 || value >= limit || value > 255) {
        Fail(std::string(what) + " " + std::to_string(value) + " outside 0 to " + std::to_string(limit - 1));
    }
    return static_cast<std::uint8_t>(value);
}

// The enumerator's own value is the operand byte. NotMultiple serves as the upper bound, so a
// comparison added after it is refused until this test is moved along.
std::uint8_t WaveAssembler::Compare(Cmp cmp) const {
    const auto code = static_cast<std::uint8_t>(cmp);
    if (code > static_cast<std::uint8_t>(Cmp::NotMultiple)) Fail("unknown comparison");
    return code;
}

// Compares the bytes written since the last opcode with the count the operand table gives for it.
// It can only run once a command is complete, which is why Emit calls it for the command before
// and Bytes for the final one.
void WaveAssembler::CheckLastCommand() const {
    // Nothing has been written yet, so there is no command to check.
    if (lastCommandAt_ >= bytes_.size()) return;
    const std::uint8_t command = bytes_[lastCommandAt_];
    std::size_t operands = static_cast<std::size_t>(WaveOperandBytes(command));
    // This command has a variable length: its count byte stands third after the opcode, behind the
    // variable and the offset, and that many data bytes follow. With 5 data bytes the check
    // expects 3 + 5 = 8 operand bytes.
    if (command == WaveSetBytes) operands += bytes_[lastCommandAt_ + 3];
    // The translator reads exactly the table's operand bytes: any other
    // number would shift every command after this one.
    if (bytes_.size() - lastCommandAt_ - 1 != operands)
        Fail("command " + std::to_string(command) + " written with the wrong number of operand bytes");
}

// Starts a command; lastCommandAt_ must be moved before the opcode is appended, since it marks the
// opcode's own position. Callers use extraWords for commands that expand per pin.
void WaveAssembler::Emit(WaveCommand command, std::initializer_list<std::uint8_t> operands, int extraWords) {
    CheckLastCommand();
    lastCommandAt_ = bytes_.size();
    bytes_.push_back(command);
    bytes_.insert(bytes_.end(), operands.begin(), operands.end());
    // Estimates high by counting one word for each operand byte plus the fixed overhead. A command
    // with three operands and no extra adds 3 + 4 = 7 words.
    words_ += static_cast<long>(operands.size()) + CommandOverheadWords + extraWords;
}

// Appends the value low byte first: 1000 (0x3E8) becomes E8 03 00 00. It belongs to the command
// just emitted and counts as two words, unlike the operands given to Emit, which count one word
// per byte.
void WaveAssembler::Put32(std::uint32_t value) {
    for (int k = 0; k < 4; ++k) bytes_.push_back(static_cast<std::uint8_t>(value >> (8 * k)));
    words_ += 2;
}

// Each open structure takes one entry and each BREAK or CONTINUE waiting in a loop takes another.
// A WHILE with two BREAKs around an open IF needs 3 + 1 = 4 entries.
int WaveAssembler::FixupEntries() const {
    int entries = 0;
    for (const Open& open : open_) entries += 1 + open.pendingJumps;
    return entries;
}

// The new block is pushed before the count, so the depth test includes it; exactly WaveFixupDepth
// entries still pass.
void WaveAssembler::PushBlock(Block kind) {
    open_.push_back({kind, 0});
    if (FixupEntries() > WaveFixupDepth) Fail("control structures nested too deeply");
}

// Only checks the innermost block and leaves the stack alone; Else and EndIf change it themselves.
// A loop still open inside the IF is on top of the stack and makes this fail, which catches
// crossed structures.
void WaveAssembler::CloseIfPart(const char* command) {
    if (open_.empty() || (open_.back().kind != Block::If && open_.back().kind != Block::Else)) {
        Fail(std::string(command) + " without its IF");
    }
}

// Searches from the innermost block outwards and passes over IF and ELSE parts, so a BREAK inside
// an IF is charged to the loop around that IF. The charge disappears when the loop is popped. The
// depth is tested here too, because jumps alone can use up the entries without any new block.
void WaveAssembler::PendingJump(const char* command) {
    for (auto it = open_.rbegin(); it != open_.rend(); ++it) {
        if (it->kind == Block::While || it->kind == Block::Repeat) {
            ++it->pendingJumps;
            if (FixupEntries() > WaveFixupDepth) Fail("control structures nested too deeply");
            return;
        }
    }
    Fail(std::string(command) + " outside a loop");
}

// Can be called more than once, as it returns a copy and changes nothing. The last command needs
// its own check because no later Emit follows it.
std::vector<std::uint8_t> WaveAssembler::Bytes() const {
    CheckLastCommand();
    if (!open_.empty()) Fail("a control structure is left open");
    // Tests the estimate kept by Emit and the append steps, not a translated size, so a long
    // routine is refused here before it reaches the translator.
    if (words_ > MaxRuntimeWords) Fail("longer than a runtime block can hold");
    if (bytes_.size() > MaxWaveBytes) Fail("longer than a wave code can hold");
    return bytes_;
}

// --- channels, delays, messages ---

WaveAssembler& WaveAssembler::SetChannelParam(int p) { Emit(WaveSetChannelParam, {Param(p)}); return *this; }
// The code is a literal, whereas SetChannelVoltage names a parameter by number. The channel is
// held only to a byte here; the pin connection methods hold theirs to DacChannelCount.
WaveAssembler& WaveAssembler::SetChannelCode(int channel, int code) {
    Emit(WaveSetChannelCode, {Byte(channel, "channel"), Byte(code, "DAC code")});
    return *this;
}
WaveAssembler& WaveAssembler::SetChannelVoltage(int channel, int p) {
    Emit(WaveSetChannelVoltage, {Byte(channel, "channel"), Param(p)});
    return *this;
}
WaveAssembler& WaveAssembler::DelayParam(int p) { Emit(WaveDelayParam, {Param(p)}); return *this; }
// The time does not fit a byte operand, so the opcode goes out alone and its four bytes follow.
WaveAssembler& WaveAssembler::Delay(std::uint32_t microseconds) {
    Emit(WaveDelay, {});
    Put32(microseconds);
    return *this;
}
WaveAssembler& WaveAssembler::GetConfigValue(int kind, int index, int dst) {
    Emit(WaveGetConfigValue, {Byte(kind, "option kind"), Byte(index, "option index"), Var(dst)});
    return *this;
}
// The option index is read from a variable when the routine runs, so only the variable's number
// can be checked here, not the index it will hold.
WaveAssembler& WaveAssembler::GetConfigValueAtVar(int kind, int indexVar, int dst) {
    Emit(WaveGetConfigValueAtVar, {Byte(kind, "option kind"), Var(indexVar), Var(dst)});
    return *this;
}
WaveAssembler& WaveAssembler::SetConfigValue(int kind, int index, int src) {
    Emit(WaveSetConfigValue, {Byte(kind, "option kind"), Byte(index, "option index"), Var(src)});
    return *this;
}
WaveAssembler& WaveAssembler::SetConfigValueAtVar(int kind, int indexVar, int src) {
    Emit(WaveSetConfigValueAtVar, {Byte(kind, "option kind"), Var(indexVar), Var(src)});
    return *this;
}
WaveAssembler& WaveAssembler::Message(int message, int level) {
    Emit(WaveMessage, {Byte(message, "message"), Byte(level, "level")});
    return *this;
}
WaveAssembler& WaveAssembler::SetPendingMessage(int n) {
    Emit(WaveSetPendingMessage, {Byte(n, "message")});
    return *this;
}
WaveAssembler& WaveAssembler::Pause(int n) { Emit(WavePause, {Byte(n, "pause")}); return *this; }
WaveAssembler& WaveAssembler::SetTimeout(int seconds) {
    Emit(WaveSetTimeout, {Byte(seconds, "seconds")});
    return *this;
}
WaveAssembler& WaveAssembler::SetTimeoutVar(int v) { Emit(WaveSetTimeoutVar, {Var(v)}); return *this; }

// --- variable data ---

WaveAssembler& WaveAssembler::CopyBytes(int dst, int doff, int src, int soff, int n) {
    Emit(WaveCopyBytes, {Var(dst), Byte(doff, "offset"), Var(src), Byte(soff, "offset"), Byte(n, "count")});
    return *this;
}
// Takes as many operand bytes as CopyBytes, and a variable number looks like a literal offset.
// Only the opcode tells them apart, so a mix-up of the two would pass the length check.
WaveAssembler& WaveAssembler::CopyBytesDstOffsetVar(int dst, int doffVar, int src, int soff, int n) {
    Emit(WaveCopyBytesDstOffsetVar, {Var(dst), Var(doffVar), Var(src), Byte(soff, "offset"), Byte(n, "count")});
    return *this;
}
WaveAssembler& WaveAssembler::CopyBytesSrcOffsetVar(int dst, int doff, int src, int soffVar, int n) {
    Emit(WaveCopyBytesSrcOffsetVar, {Var(dst), Byte(doff, "offset"), Var(src), Var(soffVar), Byte(n, "count")});
    return *this;
}
WaveAssembler& WaveAssembler::CopyBytesAllVar(int dst, int doffVar, int src, int soffVar, int nVar) {
    Emit(WaveCopyBytesAllVar, {Var(dst), Var(doffVar), Var(src), Var(soffVar), Var(nVar)});
    return *this;
}
WaveAssembler& WaveAssembler::CopyBits(int dst, int dbit, int src, int sbit, int n) {
    Emit(WaveCopyBits, {Var(dst), Byte(dbit, "bit"), Var(src), Byte(sbit, "bit"), Byte(n, "count")});
    return *this;
}
// Unlike the byte copies with one variable offset, the bit copies with one variable position also
// take their count from a variable.
WaveAssembler& WaveAssembler::CopyBitsDstVar(int dst, int dbitVar, int src, int sbit, int nVar) {
    Emit(WaveCopyBitsDstVar, {Var(dst), Var(dbitVar), Var(src), Byte(sbit, "bit"), Var(nVar)});
    return *this;
}
WaveAssembler& WaveAssembler::CopyBitsSrcVar(int dst, int dbit, int src, int sbitVar, int nVar) {
    Emit(WaveCopyBitsSrcVar, {Var(dst), Byte(dbit, "bit"), Var(src), Var(sbitVar), Var(nVar)});
    return *this;
}
WaveAssembler& WaveAssembler::CopyBitsAllVar(int dst, int dbitVar, int src, int sbitVar, int nVar) {
    Emit(WaveCopyBitsAllVar, {Var(dst), Var(dbitVar), Var(src), Var(sbitVar), Var(nVar)});
    return *this;
}
WaveAssembler& WaveAssembler::ReverseBits(int v, int n) {
    Emit(WaveReverseBits, {Var(v), Byte(n, "count")});
    return *this;
}
// The kind goes first and selects the operation, so one opcode serves all the logic operations.
// ByteLogicImm and the arithmetic commands use the same layout.
WaveAssembler& WaveAssembler::ByteLogic(LogicOp kind, int dst, int src, int n) {
    Emit(WaveByteLogic, {static_cast<std::uint8_t>(kind), Var(dst), Var(src), Byte(n, "count")});
    return *this;
}
WaveAssembler& WaveAssembler::Arith(ArithOp kind, int dst, int src) {
    Emit(WaveArith, {static_cast<std::uint8_t>(kind), Var(dst), Var(src)});
    return *this;
}
// The count must follow the 32-bit value, so it is appended by hand after Put32 and its word is
// added separately. The operands are kind, variable, four value bytes and count: seven bytes in
// all.
WaveAssembler& WaveAssembler::ByteLogicImm(LogicOp kind, int dst, std::uint32_t data, int n) {
    // The value supplies four bytes at most. This test also makes the later cast of n lossless, so
    // Byte is not needed.
    if (n < 0 || n > 4) Fail("more bytes than a value holds");
    Emit(WaveByteLogicImm, {static_cast<std::uint8_t>(kind), Var(dst)});
    Put32(data);
    bytes_.push_back(static_cast<std::uint8_t>(n));
    ++words_;
    return *this;
}
WaveAssembler& WaveAssembler::ArithImm(ArithOp kind, int dst, std::uint32_t value) {
    // A literal divisor is known now and can be refused at build time. Arith takes its divisor
    // from a variable, whose value is known only at run time.
    if ((kind == ArithOp::Divide || kind == ArithOp::Modulo) && value == 0) Fail("division by 0");
    Emit(WaveArithImm, {static_cast<std::uint8_t>(kind), Var(dst)});
    Put32(value);
    return *this;
}
WaveAssembler& WaveAssembler::Decrement(int v) { Emit(WaveDecrement, {Var(v)}); return *this; }
WaveAssembler& WaveAssembler::Increment(int v) { Emit(WaveIncrement, {Var(v)}); return *this; }
WaveAssembler& WaveAssembler::SetBytes(int dst, int offset, std::initializer_list<std::uint8_t> data) {
    // The explicit vector selects the other overload; passing the list on unchanged would call
    // this one again.
    return SetBytes(dst, offset, std::vector<std::uint8_t>(data));
}
WaveAssembler& WaveAssembler::SetBytes(int dst, int offset, const std::vector<std::uint8_t>& data) {
    // A variable holds 32 bytes: two bytes at offset 30 fit, three do not. The sign is tested
    // first because a negative offset would turn into a huge number in the cast. Empty data passes
    // and gives a count of 0.
    if (offset < 0 || static_cast<std::size_t>(offset) + data.size() > 32) Fail("bytes beyond the variable");
    Emit(WaveSetBytes, {Var(dst), Byte(offset, "offset"), Byte(static_cast<int>(data.size()), "count")});
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    // Data bytes are counted two to a word, rounded up, so five bytes add three words.
    words_ += static_cast<long>((data.size() + 1) / 2);
    return *this;
}
// Same pattern as ByteLogicImm, but n counts bits, up to the 32 the value holds, and comes after
// the value.
WaveAssembler& WaveAssembler::SetBitsImm(int dst, int bit, std::uint32_t value, int n) {
    if (n < 0 || n > 32) Fail("more bits than a value holds");
    Emit(WaveSetBitsImm, {Var(dst), Byte(bit, "bit")});
    Put32(value);
    bytes_.push_back(static_cast<std::uint8_t>(n));
    ++words_;
    return *this;
}
// No value is written here, only the parameter's number; the limit of four bytes still applies to
// what is taken from it.
WaveAssembler& WaveAssembler::SetParamBytes(int dst, int offset, int n, int p) {
    if (n < 0 || n > 4) Fail("more bytes than a value holds");
    Emit(WaveSetParamBytes, {Var(dst), Byte(offset, "offset"), static_cast<std::uint8_t>(n), Param(p)});
    return *this;
}
WaveAssembler& WaveAssembler::FillBitsAtVar(int v, int bitVar, int value, int n) {
    Emit(WaveFillBitsAtVar, {Var(v), Var(bitVar), Byte(value, "value"), Byte(n, "count")});
    return *this;
}
WaveAssembler& WaveAssembler::FillBits(int v, int bit, int value, int n) {
    Emit(WaveFillBits, {Var(v), Byte(bit, "bit"), Byte(value, "value"), Byte(n, "count")});
    return *this;
}
WaveAssembler& WaveAssembler::LogBytes(int v, int n, int start) {
    Emit(WaveLogBytes, {Var(v), Byte(n, "count"), Byte(start, "start")});
    return *this;
}
WaveAssembler& WaveAssembler::LogBytesAtVar(int v, int n, int startVar) {
    Emit(WaveLogBytesAtVar, {Var(v), Byte(n, "count"), Var(startVar)});
    return *this;
}
WaveAssembler& WaveAssembler::ReadBufferAtVar(int addressVar, int dst, int n) {
    Emit(WaveReadBufferAtVar, {Var(addressVar), Var(dst), Byte(n, "count")});
    return *this;
}
// The address comes before the variable and the count, while ReadBufferAtVar gives a variable in
// its place. The two trailing bytes are added after Put32 and counted as one word each.
WaveAssembler& WaveAssembler::ReadBuffer(std::uint32_t address, int dst, int n) {
    Emit(WaveReadBuffer, {});
    Put32(address);
    bytes_.push_back(Var(dst));
    bytes_.push_back(Byte(n, "count"));
    words_ += 2;
    return *this;
}
WaveAssembler& WaveAssembler::WriteBufferAtVar(int addressVar, int src, int n) {
    Emit(WaveWriteBufferAtVar, {Var(addressVar), Var(src), Byte(n, "count")});
    return *this;
}
// Laid out like ReadBuffer, with the variable as source instead of destination.
WaveAssembler& WaveAssembler::WriteBuffer(std::uint32_t address, int src, int n) {
    Emit(WaveWriteBuffer, {});
    Put32(address);
    bytes_.push_back(Var(src));
    bytes_.push_back(Byte(n, "count"));
    words_ += 2;
    return *this;
}

// --- programmer commands and replies ---

WaveAssembler& WaveAssembler::SendCommand(int command) {
    Emit(WaveSendCommand, {Byte(command, "command")});
    return *this;
}
WaveAssembler& WaveAssembler::SendData(int byte) { Emit(WaveSendData, {Byte(byte, "data")}); return *this; }
// A single byte is picked from a variable, so the offset is held to 0 to 31 rather than to any
// byte value.
WaveAssembler& WaveAssembler::SendDataFromVar(int v, int offset) {
    Emit(WaveSendFromVar, {Var(v), Index(offset, 32, "offset")});
    return *this;
}
WaveAssembler& WaveAssembler::SendCommandFromVar(int v, int offset) {
    Emit(WaveSendCommandFromVar, {Var(v), Index(offset, 32, "offset")});
    return *this;
}
WaveAssembler& WaveAssembler::ReadByte(int v, int offset) {
    Emit(WaveReadByte, {Var(v), Index(offset, 32, "offset")});
    return *this;
}
// The offset lies in a variable, so the 0 to 31 bound of ReadByte cannot be applied while
// assembling.
WaveAssembler& WaveAssembler::ReadByteAtVar(int v, int offsetVar) {
    Emit(WaveReadByteAtVar, {Var(v), Var(offsetVar)});
    return *this;
}
WaveAssembler& WaveAssembler::ReadItem(int module, int v, int offset) {
    Emit(WaveReadItem, {Byte(module, "module"), Var(v), Index(offset, 32, "offset")});
    return *this;
}
WaveAssembler& WaveAssembler::ReadItemAtVar(int module, int v, int offsetVar) {
    Emit(WaveReadItemAtVar, {Byte(module, "module"), Var(v), Var(offsetVar)});
    return *this;
}
WaveAssembler& WaveAssembler::ReadSystemItem(int item, int v) {
    Emit(WaveReadSystemItem, {Byte(item, "item"), Var(v)});
    return *this;
}
WaveAssembler& WaveAssembler::Command56(int byte) { Emit(WaveCommand56, {Byte(byte, "data")}); return *this; }

// --- modules and masks ---

WaveAssembler& WaveAssembler::SaveRestoreActiveMask(int mode) {
    Emit(WaveSaveRestoreActiveMask, {Byte(mode, "mode")});
    return *this;
}
// The type is already limited to 0 to 2, so the cast below cannot lose anything.
WaveAssembler& WaveAssembler::SetActiveMask(int type, int v) {
    if (type < 0 || type > 2) Fail("mask type outside 0 to 2");
    Emit(WaveSetActiveMask, {static_cast<std::uint8_t>(type), Var(v)});
    return *this;
}
WaveAssembler& WaveAssembler::CheckOverCurrent() { Emit(WaveCheckOverCurrent, {}); return *this; }
WaveAssembler& WaveAssembler::ModuleCodeD6(int x) { Emit(WaveModuleCodeD6, {Byte(x, "selector")}); return *this; }
WaveAssembler& WaveAssembler::ModuleIoLevel(int selector) {
    Emit(WaveModuleIoLevel, {Byte(selector, "selector")});
    return *this;
}
WaveAssembler& WaveAssembler::ModuleControl(int selector, int code) {
    Emit(WaveModuleControl, {Byte(selector, "selector"), Byte(code, "code")});
    return *this;
}
WaveAssembler& WaveAssembler::ModuleControlAlt(int selector, int code) {
    Emit(WaveModuleControlAlt, {Byte(selector, "selector"), Byte(code, "code")});
    return *this;
}
WaveAssembler& WaveAssembler::ModuleCommand64(int x, int b1, int b2) {
    Emit(WaveModuleCommand64, {Byte(x, "selector"), Byte(b1, "data"), Byte(b2, "data")});
    return *this;
}
// The second data byte of ModuleCommand64 is replaced by one taken from the variable at the given
// offset.
WaveAssembler& WaveAssembler::ModuleCommand64Var(int x, int b, int v, int offset) {
    Emit(WaveModuleCommand64Var, {Byte(x, "selector"), Byte(b, "data"), Var(v), Index(offset, 32, "offset")});
    return *this;
}
WaveAssembler& WaveAssembler::ModuleControlC7Lines(int x) { Emit(WaveModuleLinesC7, {Byte(x, "lines")}); return *this; }
WaveAssembler& WaveAssembler::ModuleControlDFLines(int x) { Emit(WaveModuleLinesDF, {Byte(x, "lines")}); return *this; }
WaveAssembler& WaveAssembler::ModuleSwitchLines(int x) {
    Emit(WaveModuleLinesSwitch, {Byte(x, "lines")});
    return *this;
}

// --- pins ---

WaveAssembler& WaveAssembler::SetPinDriver(int x, int role) {
    Emit(WaveSetPinDriver, {Byte(x, "driver"), Role(role)});
    return *this;
}
// One command can expand to a word for each pin of the group, so GroupWords is reserved on top of
// the usual overhead. SetGroupPinDriver addresses one pin and reserves nothing extra.
WaveAssembler& WaveAssembler::SetGroupDrivers(int x, int group) {
    Emit(WaveSetGroupDrivers, {Byte(x, "driver"), Group(group)}, GroupWords);
    return *this;
}
// Pins of a group are counted from 0, and k may be 0 to 46.
WaveAssembler& WaveAssembler::SetGroupPinDriver(int x, int group, int k) {
    Emit(WaveSetGroupPinDriver, {Byte(x, "driver"), Group(group), Index(k, 47, "pin of the group")});
    return *this;
}
// Reserves two words per possible pin and eight more, the largest reserve in this assembler. Too
// small a number would let Bytes accept a routine that outgrows its runtime block.
WaveAssembler& WaveAssembler::ReadGroupPins(int x, int group, int dst) {
    Emit(WaveReadGroupPins, {Byte(x, "selector"), Group(group), Var(dst)}, 2 * GroupWords + 8);
    return *this;
}
WaveAssembler& WaveAssembler::ConnectGroupDac(int group, int channel, int x) {
    Emit(WaveConnectGroupDac, {Group(group), Index(channel, DacChannelCount, "DAC channel"), Byte(x, "switch")},
         GroupWords);
    return *this;
}
WaveAssembler& WaveAssembler::ConnectGroupDacParam(int group, int p, int x) {
    Emit(WaveConnectGroupDacParam, {Group(group), Param(p), Byte(x, "switch")}, GroupWords);
    return *this;
}
WaveAssembler& WaveAssembler::SetPinChannel(int selector, int role, int p, int offset) {
    Emit(WaveSetPinChannel, {Byte(selector, "selector"), Role(role), Param(p), Byte(offset, "offset")});
    return *this;
}
WaveAssembler& WaveAssembler::SetGroupDriversBitsToFirstSet(int x, int group, int v) {
    Emit(WaveSetGroupDriversBitsToFirstSet, {Byte(x, "driver"), Group(group), Var(v)}, GroupWords);
    return *this;
}
WaveAssembler& WaveAssembler::SetGroupDriversBits(int x, int group, int v) {
    Emit(WaveSetGroupDriversBits, {Byte(x, "driver"), Group(group), Var(v)}, GroupWords);
    return *this;
}
// The driver bits are fixed in the code as a 32-bit value; SetGroupDriversBits takes them from a
// variable instead.
WaveAssembler& WaveAssembler::SetGroupDriversImm(int x, int group, std::uint32_t bits) {
    Emit(WaveSetGroupDriversImm, {Byte(x, "driver"), Group(group)}, GroupWords);
    Put32(bits);
    return *this;
}
WaveAssembler& WaveAssembler::SendPinCode(int role) { Emit(WaveSendPinCode, {Role(role)}); return *this; }
WaveAssembler& WaveAssembler::SendPinDac(int role, int p) {
    Emit(WaveSendPinDac, {Role(role), Param(p)});
    return *this;
}
// No group is named, yet the command is given the same reserve as the group commands.
WaveAssembler& WaveAssembler::GroundPins(int x) { Emit(WaveGroundPins, {Byte(x, "switch")}, GroupWords); return *this; }
WaveAssembler& WaveAssembler::ConnectPinDac(int role, int channel, int x) {
    Emit(WaveConnectPinDac, {Role(role), Index(channel, DacChannelCount, "DAC channel"), Byte(x, "switch")});
    return *this;
}
WaveAssembler& WaveAssembler::ConnectPinDacParam(int role, int p, int x) {
    Emit(WaveConnectPinDacParam, {Role(role), Param(p), Byte(x, "switch")});
    return *this;
}
// Both the pin and the channel are literals, so both are bounded here. The form with a parameter
// can bound only the pin, as its channel side is given by parameter number.
WaveAssembler& WaveAssembler::ConnectGroupPinDac(int group, int k, int channel, int x) {
    Emit(WaveConnectGroupPinDac,
         {Group(group), Index(k, 47, "pin of the group"), Index(channel, DacChannelCount, "DAC channel"),
          Byte(x, "switch")});
    return *this;
}
WaveAssembler& WaveAssembler::ConnectGroupPinDacParam(int group, int k, int p, int x) {
    Emit(WaveConnectGroupPinDacParam, {Group(group), Index(k, 47, "pin of the group"), Param(p), Byte(x, "switch")});
    return *this;
}

// --- routines, downloads, ramps ---

WaveAssembler& WaveAssembler::RunFunction(int routine) {
    Emit(WaveRunFunction, {Index(routine, limits_.routines, "routine")});
    return *this;
}
WaveAssembler& WaveAssembler::DownloadFpga(int routine, int mode) {
    Emit(WaveDownloadFpga, {Index(routine, limits_.routines, "routine"), Byte(mode, "mode")});
    return *this;
}
// Carries only a mode; unlike DownloadFpga it names no routine, so the routine limit plays no
// part.
WaveAssembler& WaveAssembler::OperationMark(int mode) {
    Emit(WaveDownloadFpgaMark, {Byte(mode, "mode")});
    return *this;
}
WaveAssembler& WaveAssembler::Ramp(int p1, int p2, int p3) {
    Emit(WaveRamp, {Param(p1), Param(p2), Param(p3)});
    return *this;
}
WaveAssembler& WaveAssembler::RampRestUp(int p1, int p2) { Emit(WaveRampRestUp, {Param(p1), Param(p2)}); return *this; }
WaveAssembler& WaveAssembler::RampRestDown(int p1, int p2) {
    Emit(WaveRampRestDown, {Param(p1), Param(p2)});
    return *this;
}

// --- control structures ---

WaveAssembler& WaveAssembler::If(int a, Cmp cmp, int b) {
    Emit(WaveIf, {Var(a), Compare(cmp), Var(b)});
    PushBlock(Block::If);
    return *this;
}
// The comparison value belongs to the command and must be appended before the body's first
// command, or the next Emit would find this one four bytes short.
WaveAssembler& WaveAssembler::IfImm(int a, Cmp cmp, std::uint32_t b) {
    Emit(WaveIfImm, {Var(a), Compare(cmp)});
    Put32(b);
    PushBlock(Block::If);
    return *this;
}
// The entry of the IF is relabelled rather than joined by a new one, so an ELSE costs no nesting
// depth, and the changed kind is what exposes a second ELSE.
WaveAssembler& WaveAssembler::Else() {
    CloseIfPart("ELSE");
    if (open_.back().kind == Block::Else) Fail("a second ELSE for one IF");
    Emit(WaveElse, {});
    open_.back().kind = Block::Else;
    return *this;
}
WaveAssembler& WaveAssembler::EndIf() {
    CloseIfPart("ENDIF");
    Emit(WaveEndIf, {});
    open_.pop_back();
    return *this;
}
WaveAssembler& WaveAssembler::While(int a, Cmp cmp, int b) {
    Emit(WaveWhile, {Var(a), Compare(cmp), Var(b)});
    PushBlock(Block::While);
    return *this;
}
WaveAssembler& WaveAssembler::WhileImm(int a, Cmp cmp, std::uint32_t b) {
    Emit(WaveWhileImm, {Var(a), Compare(cmp)});
    Put32(b);
    PushBlock(Block::While);
    return *this;
}
// Popping the loop also drops the BREAKs and CONTINUEs charged to it, which frees their entries
// for later structures.
WaveAssembler& WaveAssembler::EndWhile() {
    if (open_.empty() || open_.back().kind != Block::While) Fail("ENDWHILE without its WHILE");
    Emit(WaveEndWhile, {});
    open_.pop_back();
    return *this;
}
WaveAssembler& WaveAssembler::Repeat() {
    Emit(WaveRepeat, {});
    PushBlock(Block::Repeat);
    return *this;
}
// The condition stands at the end of the loop, so Repeat writes no operands and this command
// carries the comparison. The REPEAT must be the innermost open block.
WaveAssembler& WaveAssembler::Until(int a, Cmp cmp, int b) {
    if (open_.empty() || open_.back().kind != Block::Repeat) Fail("UNTIL without its REPEAT");
    Emit(WaveUntil, {Var(a), Compare(cmp), Var(b)});
    open_.pop_back();
    return *this;
}
WaveAssembler& WaveAssembler::UntilImm(int a, Cmp cmp, std::uint32_t b) {
    if (open_.empty() || open_.back().kind != Block::Repeat) Fail("UNTIL without its REPEAT");
    Emit(WaveUntilImm, {Var(a), Compare(cmp)});
    Put32(b);
    open_.pop_back();
    return *this;
}
// The loop is looked up before anything is written, so a BREAK outside a loop adds no bytes.
WaveAssembler& WaveAssembler::Break() {
    PendingJump("BREAK");
    Emit(WaveBreak, {});
    return *this;
}
WaveAssembler& WaveAssembler::Continue() {
    PendingJump("CONTINUE");
    Emit(WaveContinue, {});
    return *this;
}
// Closes no structure: a Return inside an IF still needs its EndIf, or Bytes will refuse the
// routine.
WaveAssembler& WaveAssembler::Return() { Emit(WaveReturn, {}); return *this; }

}  // namespace tools
