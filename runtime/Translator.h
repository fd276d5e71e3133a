#pragma once
// The wave-code translator: turns the compact byte program that a family data
// file stores for each routine into the 16-bit runtime code of the
// interpreter, and stores it in the current kernel's routine table.
//
// Wave commands name variables, parameters, pin roles and pin groups by
// one-byte indexes; pin roles and groups are resolved here through the
// socket pin map, so the translation must run after the map is built and the
// parameters are bound. Control structures (IF, ELSE, WHILE, REPEAT, BREAK,
// CONTINUE) become tests and jumps whose words are relative to their own
// position, as the interpreter reads them.
//
// The rows come from a data file, so nothing in them is trusted: a command
// cut off by the end of the row, a routine longer than the runtime block can
// count, structures nested too deeply, left open or closed without being
// opened abandon the whole row with one warning, and the routine stays
// without a body (running it then reports that it is not initialised).
// A pin role, group or in-group pin outside the socket pin map fails that
// one command the way a pin without a DAC connection does.

#include <array>
#include <cstdint>
#include <span>

// Socket pins of the programmer.
inline constexpr int TranslatorSocketPins = 48;
inline constexpr int DacChannelCount = 4;

// The code that connects socket pin p to DAC channel c; 0: no connection.
extern const std::array<std::array<std::uint8_t, TranslatorSocketPins>, DacChannelCount> PinDacTable;
// The ground switch code of socket pin p; 255: the pin cannot be grounded.
extern const std::array<std::uint8_t, TranslatorSocketPins> GroundCodeTable;
inline constexpr std::uint8_t NoGroundCode = 255;

// The pin group that lists the pins to ground.
inline constexpr int GroundPinGroup = 3;

// The longest routine, in runtime words after the count word.
inline constexpr int MaxRuntimeWords = 16383;
// Open control structures and pending BREAK/CONTINUE of one row together.
inline constexpr int WaveFixupDepth = 30;

// Kinds of the entries of the fix-up stacks.
enum WaveFixupKind : std::int32_t {
    FixupIf = 0,        // the test's skip word
    FixupElse = 1,      // its jump word
    FixupWhile = 3,     // the test's skip word
    FixupRepeat = 5,    // the loop head position
    FixupBreak = 7,     // its jump word
    FixupContinue = 8,  // its jump word
};

struct WaveFixup {
    std::int32_t kind = FixupIf;
    int position = 0;  // word position in the routine's output
};

// A bounded stack of fix-ups: a push onto a full stack is refused.
class WaveFixupStack {
public:
    bool Push(WaveFixup entry);
    bool Pop(WaveFixup& entry);
    bool Empty() const { return count_ == 0; }
    int Count() const { return count_; }

private:
    std::array<WaveFixup, WaveFixupDepth> entries_{};
    int count_ = 0;
};

// Row kinds: wave code to translate, and a programmer-resident routine kept
// as it is (its bytes are the download item).
inline constexpr std::int32_t WaveKindTranslate = 0;
inline constexpr std::int32_t WaveKindResident = 4;

// Translates one wave row into the current kernel's routine table: the kind
// is always stored; kind 0 becomes a runtime block {N, N words}, any other
// kind a copy of the bytes followed by the word 0xFFFF. A later row for the
// same routine replaces the earlier one. A routine index outside the
// kernel's table stores nothing and is warned about like a broken row.
void TranslateWaveCode(std::int16_t routine, std::span<const std::uint8_t> bytes, std::int32_t kind);
