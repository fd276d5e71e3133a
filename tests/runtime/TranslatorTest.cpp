// The wave-code translator: every command's runtime code, the control
// structures with their resolved jumps, the pin commands against the socket
// pin map, and rows that cannot be translated.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "runtime/Interpreter.h"
#include "runtime/Kernel.h"
#include "runtime/RuntimeCode.h"
#include "runtime/Translator.h"
#include "tests/runtime/RuntimeFixture.h"
#include "tests/support/CoreFixture.h"
#include "tests/support/TestBytes.h"

namespace runtimetest {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Words = std::vector<std::uint16_t>;

class TranslatorTest : public testsupport::CoreFixture {
protected:
    static constexpr int Routines = 8;
    static constexpr int PinRoles = 8;
    static constexpr int PinGroups = 6;

    void SetUp() override {
        CoreFixture::SetUp();
        kernel = ReadKernel(HeaderBytes(8, 8, PinGroups, PinRoles, Routines));
        ASSERT_TRUE(kernel);
        // Parameters 0 to 3 on DAC channels 0, 1, 3 and 7 (a channel no pin
        // reaches); 4 to 7 are not bound.
        const std::int16_t channels[4] = {0, 1, 3, 7};
        for (int i = 0; i < 4; ++i) {
            params[i].channel = channels[i];
            RuntimeTables->ParameterTable[static_cast<std::size_t>(i)] = &params[i];
        }
        // Roles: 0 -> socket pin 11, 1 -> 0, 2 -> 13, 3 -> 47; the rest pin 0.
        const std::uint8_t roles[PinRoles] = {11, 0, 13, 47, 0, 0, 0, 0};
        for (int i = 0; i < PinRoles; ++i) RuntimeTables->PinRoleTable[static_cast<std::size_t>(i)] = roles[i];
        SetGroup(0, {11, 23, 24});  // DAC channel 0
        SetGroup(1, {4, 12, 40});   // banks 0, 1 and 5
        SetGroup(2, {});
        SetGroup(3, {13, 14, 35});  // the ground group
        SetGroup(4, {13, 20});      // no DAC connection on channel 0
        SetGroup(5, {0, 2, 8});     // DAC channel 1
    }

    void TearDown() override {
        kernel.reset();
        CoreFixture::TearDown();
    }

    void SetGroup(int g, std::initializer_list<std::uint8_t> pins) {
        PinGroup& group = RuntimeTables->PinGroups[static_cast<std::size_t>(g)];
        group = PinGroup{};
        for (std::uint8_t pin : pins) group.Pins[group.Count++] = pin;
    }

    // The runtime words of the translated row (after the count word), or
    // nothing when the routine has no body.
    std::optional<Words> Translate(const Bytes& bytes, int routine = 0, std::int32_t kind = 0) {
        TranslateWaveCode(static_cast<std::int16_t>(routine), bytes, kind);
        const RoutineBody* body = FunctionBody(routine);
        if (body == nullptr) return std::nullopt;
        EXPECT_GE(body->size(), 2u);
        EXPECT_EQ(body->size() % 2, 0u);
        Words words;
        for (std::size_t i = 2; i + 1 < body->size(); i += 2)
            words.push_back(static_cast<std::uint16_t>((*body)[i] | ((*body)[i + 1] << 8)));
        EXPECT_EQ(static_cast<std::size_t>((*body)[0] | ((*body)[1] << 8)), words.size());
        return words;
    }

    std::vector<std::string> BoxTexts() const {
        std::vector<std::string> texts;
        for (const auto& box : shell.boxes) texts.push_back(box.text);
        return texts;
    }

    RecordPtr<TKernel> kernel;
    ParameterObject params[4]{};
};

// --- every command -----------------------------------------------------------------

struct CommandCase {
    const char* name;
    Bytes wave;
    Words runtime;
};

class TranslatorCommandTest : public TranslatorTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(TranslatorCommandTest, EmitsItsRuntimeCode) {
    const CommandCase& c = GetParam();
    const auto words = Translate(c.wave);
    ASSERT_TRUE(words.has_value());
    EXPECT_EQ(*words, c.runtime);
    EXPECT_TRUE(shell.boxes.empty());
}

const CommandCase CommandCases[] = {
    {"SetChannelParam", {1, 1}, {122, 1, 1}},
    {"SetChannelCode", {2, 3, 0x80}, {125, 0x10, 3, 0x80}},
    {"SetChannelVoltage", {3, 2, 5}, {122, 2, 5}},
    {"DelayParam", {4, 7}, {15, 7}},
    {"Delay", {5, 0x78, 0x56, 0x34, 0x12}, {16, 0x5678, 0x1234}},
    {"GetConfigValue", {6, 1, 2, 3}, {18, 1, 2, 3}},
    {"GetConfigValueVar", {7, 1, 2, 3}, {19, 1, 2, 3}},
    {"CopyBytes", {9, 1, 2, 3, 4, 5}, {35, 1, 2, 3, 4, 5}},
    {"CopyBytesDstVar", {10, 1, 2, 3, 4, 5}, {31, 1, 2, 3, 4, 5}},
    {"CopyBytesSrcVar", {11, 1, 2, 3, 4, 5}, {32, 1, 2, 3, 4, 5}},
    {"CopyBytesAllVar", {16, 1, 2, 3, 4, 5}, {33, 1, 2, 3, 4, 5}},
    {"CopyOneBit", {12, 1, 2, 3, 4, 1}, {34, 1, 2, 3, 4}},
    {"CopyBits", {12, 1, 2, 3, 4, 2}, {36, 1, 2, 3, 4, 2}},
    {"CopyBitsVar13", {13, 1, 2, 3, 4, 5}, {37, 1, 2, 3, 4, 5}},
    {"CopyBitsVar14", {14, 1, 2, 3, 4, 5}, {38, 1, 2, 3, 4, 5}},
    {"CopyBitsVar15", {15, 1, 2, 3, 4, 5}, {39, 1, 2, 3, 4, 5}},
    {"Message", {17, 5, 2}, {41, 5, 2}},
    {"ReverseBits", {18, 3, 12}, {65, 3, 12}},
    {"SetConfigValue", {19, 2, 7, 1}, {73, 2, 7, 1}},
    {"SetConfigValueVar", {20, 2, 7, 1}, {74, 2, 7, 1}},
    {"SetPinDriver", {21, 0x35, 0}, {142, 0x42, 0xD5, (11 << 2) | 3}},
    {"SetPendingMessage", {22, 4}, {67, 4}},
    {"SetGroupDrivers", {23, 0x12, 0}, {144, 0x42, 0xD2, 3, 45, 93, 97}},
    {"SetGroupPinDriver", {24, 0x12, 0, 2}, {142, 0x42, 0xD2, 97}},
    {"SetGroupPinDriverPastTheGroup", {24, 0x12, 0, 3}, {}},
    {"Return", {52}, {61}},
    {"SaveRestoreActiveMask", {60, 1}, {118, 1}},
    {"SetActiveMask", {61, 0, 3}, {119, 0, 3}},
    {"ByteLogic", {62, 1, 2, 3, 4}, {120, 1, 2, 3, 4}},
    {"Arith", {63, 0, 1, 2}, {121, 0, 1, 2}},
    {"RunFunction", {64, 200}, {13, 200}},
    {"CheckOverCurrent", {65}, {14}},
    {"ByteLogicImm", {66, 1, 2, 0x11, 0x22, 0x33, 0x44, 4}, {128, 1, 2, 0x2211, 0x4433, 4}},
    {"ArithImm", {67, 0, 3, 0xFF, 0xFF, 0xFF, 0xFF}, {129, 0, 3, 0xFFFF, 0xFFFF}},
    {"Decrement", {68, 5}, {130, 5}},
    {"ReadByte", {69, 5, 3}, {132, 5, 3}},
    {"ReadByteVar", {70, 5, 3}, {133, 5, 3}},
    {"ReadGroupPins", {71, 0x03, 1, 6}, {131, 0xE3, 3, 0xF0, 0xF1, 0xF5, 173, 3, 5, 1, 1, 16, 0, 16, 6}},
    {"ReadGroupPinsEmptyGroup", {71, 0x03, 2, 6}, {131, 0xE3, 0, 173, 0, 6}},
    {"ReadItem", {72, 0x25, 3, 4}, {148, 0x65, 0xE5, 0xF2, 132, 3, 4}},
    {"ReadItemVar", {73, 0x25, 3, 4}, {148, 0x65, 0xE5, 0xF2, 133, 3, 4}},
    {"ReadSystemItem", {74, 0x07, 3}, {125, 0x65, 0xEF, 0xF7, 132, 3, 0}},
    {"Increment", {80, 2}, {140, 2}},
    {"SetBytesOdd", {81, 1, 2, 3, 0xA1, 0xB2, 0xC3}, {22, 1, 2, 3, 0xB2A1, 0x00C3}},
    {"SetBytesEven", {81, 1, 0, 2, 0xA1, 0xB2}, {22, 1, 0, 2, 0xB2A1}},
    {"SetBytesNone", {81, 1, 0, 0}, {22, 1, 0, 0}},
    {"SetBitsImm", {82, 1, 8, 0x01, 0x02, 0x03, 0x04, 16}, {23, 1, 8, 0x0201, 0x0403, 16}},
    {"SetParamBytes", {83, 1, 0, 2, 3}, {24, 1, 0, 2, 3}},
    {"ConnectGroupDac", {84, 0, 0, 0x10}, {127, 0x20, 3, 3, 5, 7}},
    {"ConnectGroupDacByParameter", {85, 5, 1, 0x00}, {127, 0x20, 3, 22, 24, 26}},
    {"ConnectEmptyGroupDac", {84, 2, 0, 0x10}, {127, 0x20, 0}},
    {"ModuleCodeD6", {86, 0x03}, {142, 0x42, 0xD3, 0xD6}},
    {"Pause", {87, 9}, {40, 9}},
    {"DownloadFpgaRoutine", {88, 3, 1}, {149, 3, 1}},
    {"DownloadFpgaMode", {89, 1}, {150, 1}},
    {"SetPinChannel", {90, 0xD9, 3, 2, 1}, {45, 0xD9, 188, 2, 1}},
    {"SetGroupDriversBits146", {91, 0x21, 0, 4}, {146, 0x42, 0xD1, 4, 3, 44, 92, 96}},
    {"SetGroupDriversBits145", {92, 0x21, 0, 4}, {145, 0x42, 0xD1, 4, 3, 44, 92, 96}},
    {"SetGroupDriversImm", {93, 0x01, 0, 0x05, 0, 0, 0}, {144, 0x42, 0xD1, 3, 45, 92, 97}},
    {"SendDataFromVar", {94, 2, 3}, {46, 2, 3}},
    {"SendCommandFromVar", {95, 2, 3}, {47, 2, 3}},
    {"ReadBuffer", {96, 1, 2, 16}, {63, 1, 2, 16}},
    {"ReadBufferImm", {97, 0x00, 0x10, 0x02, 0x00, 2, 16}, {64, 0x1000, 0x0002, 2, 16}},
    {"LogBytes", {100, 1, 4, 0}, {160, 1, 4, 0}},
    {"LogBytesVar", {101, 1, 4, 0}, {161, 1, 4, 0}},
    {"SendPinCode", {102, 3}, {174, 188}},
    {"SendPinDac", {103, 0, 0}, {174, 2}},
    {"SendCommand", {104, 0x51}, {124, 0x51}},
    {"SendData", {105, 0xAA}, {174, 0xAA}},
    {"FillOneBitVar", {106, 1, 2, 1, 1}, {71, 1, 2, 1}},
    {"FillBitsVar", {106, 1, 2, 1, 3}, {69, 1, 2, 1, 3}},
    {"FillOneBit", {107, 1, 2, 1, 1}, {72, 1, 2, 1}},
    {"FillBits", {107, 1, 2, 1, 3}, {70, 1, 2, 1, 3}},
    {"GroundPins", {108, 0x85}, {144, 0x1E, 0x25, 3, 0x80, 0x81, 0x8B}},
    {"ModuleIoLevel", {109, 0xDA}, {141, 0x15, 0xDA}},
    {"ModuleControl110", {110, 0xD9, 0xC7}, {142, 0x42, 0xD9, 0xC7}},
    {"ModuleControl111", {111, 0xD9, 0xC7}, {142, 0x42, 0xD9, 0xC7}},
    {"ConnectPinDac", {112, 1, 1, 0x10}, {126, 0x20, 23}},
    {"ModuleCommand64", {113, 0x03, 0x11, 0x22}, {143, 0x64, 0xE3, 0x11, 0x22}},
    {"ModuleCommand64Var", {114, 0x03, 0x11, 2, 5}, {147, 0x64, 0xE3, 0x11, 2, 5}},
    {"ConnectPinDacByParameter", {115, 3, 2, 0x00}, {126, 0x20, 68}},
    {"SetTimeout", {116, 30}, {162, 30}},
    {"SetTimeoutVar", {117, 3}, {163, 3}},
    {"ModuleLinesC7", {118, 0x3A}, {164, 0x20, 0x10, 0x0A}},
    {"ModuleLinesDF", {119, 0x3A}, {165, 0x20, 0x10, 0x0A}},
    {"ModuleSwitch", {120, 0x05}, {166, 0, 0, 5}},
    {"Command56", {121, 7}, {126, 0x56, 7}},
    {"ConnectGroupPinDac", {130, 5, 2, 1, 0x10}, {126, 0x20, 27}},
    {"ConnectGroupPinDacByParameter", {131, 0, 1, 0, 0x00}, {126, 0x20, 4}},
    {"Ramp", {150, 1, 2, 3}, {170, 1, 2, 3}},
    {"RampRestUp", {151, 1, 2}, {171, 1, 2}},
    {"RampRestDown", {152, 1, 2}, {172, 1, 2}},
    {"WriteBuffer", {160, 1, 2, 8}, {75, 1, 2, 8}},
    {"WriteBufferImm", {161, 0x34, 0x12, 0, 0, 3, 8}, {76, 0x1234, 0, 3, 8}},
};

INSTANTIATE_TEST_SUITE_P(Commands, TranslatorCommandTest, ::testing::ValuesIn(CommandCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TranslatorTest, SendPinDacLogsTheConnection) {
    ASSERT_TRUE(Translate({103, 0, 0}));
    EXPECT_TRUE(shell.HasLine(MsgInfo, "Pin (12)d DAC (0)d PinDAC (2)h !"));
}

// --- control structures --------------------------------------------------------------

struct StructureCase {
    const char* name;
    Bytes wave;
    Words runtime;
};

class TranslatorStructureTest : public TranslatorTest, public ::testing::WithParamInterface<StructureCase> {};

TEST_P(TranslatorStructureTest, ResolvesJumps) {
    const StructureCase& c = GetParam();
    const auto words = Translate(c.wave);
    ASSERT_TRUE(words.has_value());
    EXPECT_EQ(*words, c.runtime);
    EXPECT_TRUE(shell.boxes.empty());
}

const StructureCase StructureCases[] = {
    // The skip of 1 lands right after itself: an empty then-part.
    {"EmptyIf", {0x28, 1, 0, 2, 0x2B}, {81, 1, 0, 0, 2, 0, 1}},
    {"IfElse", {40, 1, 0, 2, 104, 1, 42, 104, 2, 43}, {81, 1, 0, 0, 2, 0, 5, 124, 1, 83, 3, 124, 2}},
    {"IfImm", {41, 1, 3, 0x10, 0x20, 0x30, 0x40, 43}, {82, 1, 0, 3, 0x2010, 0x4030, 1}},
    // The BREAK lands behind the UNTIL test, not on it; the test goes back
    // to the loop head while its condition does not hold.
    {"RepeatBreakUntil", {0x2F, 0x68, 5, 0x32, 0x30, 1, 1, 2}, {124, 5, 83, 8, 81, 1, 0, 1, 2, 0, Neg(-10)}},
    {"RepeatContinueUntilImm", {47, 104, 1, 51, 49, 1, 0, 5, 0, 0, 0}, {124, 1, 83, 1, 82, 1, 0, 0, 5, 0, Neg(-10)}},
    // A BREAK inside an IF stays pending for its loop.
    {"BreakInsideIfInRepeat",
     {47, 40, 1, 0, 2, 50, 43, 48, 1, 0, 2},
     {81, 1, 0, 0, 2, 0, 3, 83, 8, 81, 1, 0, 0, 2, 0, Neg(-15)}},
    // The CONTINUE goes to the WHILE's test; the IF's skip lands after its ENDIF.
    {"WhileContinueInsideIf",
     {44, 1, 4, 2, 40, 3, 0, 4, 51, 43, 104, 9, 46},
     {81, 1, 0, 4, 2, 0, 14, 81, 3, 0, 0, 4, 0, 3, 83, Neg(-15), 124, 9, 83, Neg(-19)}},
    // The BREAK lands behind the loop-back jump.
    {"WhileImmBreak", {45, 1, 2, 0x10, 0, 0, 0, 50, 46}, {82, 1, 0, 2, 0x10, 0, 5, 83, 3, 83, Neg(-10)}},
    {"ElseWithBreakInsideWhile",
     {44, 1, 2, 2, 40, 3, 0, 4, 50, 42, 51, 43, 46},
     {81, 1, 0, 2, 2, 0, 16, 81, 3, 0, 0, 4, 0, 5, 83, 7, 83, 3, 83, Neg(-19), 83, Neg(-21)}},
};

INSTANTIATE_TEST_SUITE_P(Structures, TranslatorStructureTest, ::testing::ValuesIn(StructureCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The jumps mean what the interpreter makes of them: count variable 0 up to
// the limit in variable 1, skipping the odd values (CONTINUE) and leaving at
// 7 (BREAK); variable 2 counts the passes that got to the end of the body.
TEST_F(TranslatorTest, TranslatedLoopRunsInTheInterpreter) {
    RuntimeTables->Variables[1].SetValue(10);
    RuntimeTables->Variables[3].SetValue(1);
    RuntimeTables->Variables[4].SetValue(7);
    const Bytes wave = {
        44, 0, 2, 1,  // WHILE v0 < v1
        80, 0,        //   v0++
        40, 0, 0, 4,  //   IF v0 = v4
        50,           //     BREAK
        43,           //   ENDIF
        40, 0, 6, 3,  //   IF v0 AND v3 (odd)
        51,           //     CONTINUE
        43,           //   ENDIF
        80, 2,        //   v2++
        46,           // ENDWHILE
        52,           // RETURN
    };
    ASSERT_TRUE(Translate(wave));
    EXPECT_EQ(RunFunction(0), 1);
    EXPECT_EQ(RuntimeTables->Variables[0].Value(), 7u);
    EXPECT_EQ(RuntimeTables->Variables[2].Value(), 3u);  // 2, 4 and 6
}

TEST_F(TranslatorTest, TranslatedRepeatRunsInTheInterpreter) {
    RuntimeTables->Variables[1].SetValue(5);
    const Bytes wave = {
        47,           // REPEAT
        80, 0,        //   v0++
        48, 0, 0, 1,  // UNTIL v0 = v1
    };
    ASSERT_TRUE(Translate(wave));
    EXPECT_EQ(RunFunction(0), 1);
    EXPECT_EQ(RuntimeTables->Variables[0].Value(), 5u);
}

TEST_F(TranslatorTest, ThirtyNestedLoopsStillTranslate) {
    Bytes wave(30, 47);
    for (int i = 0; i < 30; ++i) wave.insert(wave.end(), {48, 0, 0, 1});
    const auto words = Translate(wave);
    ASSERT_TRUE(words.has_value());
    EXPECT_EQ(words->size(), 30u * 7u);
    EXPECT_EQ(words->back(), Neg(-209));  // the outermost test goes back to word 0
}

TEST_F(TranslatorTest, LongestRoutineStillTranslates) {
    const auto words = Translate(Bytes(MaxRuntimeWords, 65));
    ASSERT_TRUE(words.has_value());
    EXPECT_EQ(words->size(), static_cast<std::size_t>(MaxRuntimeWords));
}

// --- rows and kinds ------------------------------------------------------------------

TEST_F(TranslatorTest, ResidentRowIsStoredAsItIsWithEndWord) {
    const Bytes item = {0x10, 0x00, 0x02, 0x00, 0xAA, 0xBB};
    TranslateWaveCode(2, item, WaveKindResident);
    ASSERT_NE(FunctionBody(2), nullptr);
    EXPECT_EQ(*FunctionBody(2), (RoutineBody{0x10, 0x00, 0x02, 0x00, 0xAA, 0xBB, 0xFF, 0xFF}));
    EXPECT_EQ(*FunctionKind(2), 4);
}

TEST_F(TranslatorTest, AnyOtherKindIsAlsoKeptRaw) {
    TranslateWaveCode(3, Bytes{0x00, 0xC8}, 2);  // not read as commands: no box
    ASSERT_NE(FunctionBody(3), nullptr);
    EXPECT_EQ(*FunctionBody(3), (RoutineBody{0x00, 0xC8, 0xFF, 0xFF}));
    EXPECT_EQ(*FunctionKind(3), 2);
    EXPECT_TRUE(shell.boxes.empty());
}

TEST_F(TranslatorTest, LaterRowReplacesEarlierOne) {
    ASSERT_TRUE(Translate({104, 1}, 1));
    TranslateWaveCode(1, Bytes{0x01, 0x02}, WaveKindResident);
    EXPECT_EQ(*FunctionKind(1), 4);
    EXPECT_EQ(*FunctionBody(1), (RoutineBody{0x01, 0x02, 0xFF, 0xFF}));
}

TEST_F(TranslatorTest, RoutineOutsideTheKernelStoresNothing) {
    for (int routine : {-1, Routines, 0x7FFF}) {
        shell.boxes.clear();
        TranslateWaveCode(static_cast<std::int16_t>(routine), Bytes{65}, 0);
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{"The wave code of function " + std::to_string(routine) +
                                                       " is broken (no such function) !"});
    }
    for (int n = 0; n < Routines; ++n) EXPECT_EQ(FunctionBody(n), nullptr);
}

// --- unknown command bytes -------------------------------------------------------------

TEST_F(TranslatorTest, UnknownCommandBytesAreSkippedOneByOne) {
    // 200 is unknown; the 104 after it is then read as a command of its own.
    const auto words = Translate({0, 200, 104, 5, 8, 98, 65});
    ASSERT_TRUE(words.has_value());
    EXPECT_EQ(*words, (Words{124, 5, 14}));
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"Unknow command reached ! (0)", "Unknow command reached ! (200)",
                                                    "Unknow command reached ! (8)", "Unknow command reached ! (98)"}));
    for (const auto& box : shell.boxes) EXPECT_EQ(box.style, BoxOkWarning);
}

TEST_F(TranslatorTest, EveryByteOutsideTheCommandTableIsUnknown) {
    const int unknown[] = {0, 8, 25, 39, 53, 59, 75, 79, 98, 99, 122, 129, 132, 149, 153, 159, 162, 255};
    for (int c : unknown) {
        shell.boxes.clear();
        const auto words = Translate({static_cast<std::uint8_t>(c)});
        ASSERT_TRUE(words.has_value()) << c;
        EXPECT_TRUE(words->empty()) << c;
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Unknow command reached ! (" + std::to_string(c) + ")"});
    }
}

// --- pin commands that fail ------------------------------------------------------------

struct PinFailureCase {
    const char* name;
    Bytes command;
    const char* box;
};

class TranslatorPinFailureTest : public TranslatorTest, public ::testing::WithParamInterface<PinFailureCase> {};

// The command emits nothing; the row goes on (the 65 behind it).
TEST_P(TranslatorPinFailureTest, FailsTheCommandOnly) {
    const PinFailureCase& c = GetParam();
    RuntimeTables->PinRoleTable[7] = 60;  // a role that points outside the socket
    Bytes wave = c.command;
    wave.push_back(65);
    const auto words = Translate(wave);
    ASSERT_TRUE(words.has_value());
    EXPECT_EQ(*words, Words{14});
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{c.box});
}

const PinFailureCase PinFailureCases[] = {
    {"PinDriverRoleOutsideMap", {21, 0, 8}, "Illegal pin found !"},
    {"PinDriverRoleOutsideSocket", {21, 0, 7}, "Illegal pin found !"},
    {"GroupDriversGroupOutsideMap", {23, 0, 6}, "Illegal pin found !"},
    {"GroupPinDriverGroupOutsideMap", {24, 0, 6, 0}, "Illegal pin found !"},
    {"ReadGroupPinsGroupOutsideMap", {71, 0, 6, 1}, "Illegal pin found !"},
    {"PinChannelRoleOutsideMap", {90, 0, 8, 0, 0}, "Illegal pin found !"},
    {"GroupDriversBitsGroupOutsideMap", {91, 0, 200, 0}, "Illegal pin found !"},
    {"GroupDriversImmGroupOutsideMap", {93, 0, 6, 0, 0, 0, 0}, "Illegal pin found !"},
    {"PinCodeRoleOutsideMap", {102, 255}, "Illegal pin found !"},
    {"PinDacRoleOutsideMap", {103, 8, 0}, "Illegal DAC pin found !"},
    {"PinDacNoConnection", {103, 2, 0}, "Illegal DAC pin found !"},
    {"PinDacChannelOutsideTable", {103, 0, 3}, "Illegal DAC pin found !"},
    {"PinDacParameterNotBound", {103, 0, 6}, "Illegal DAC pin found !"},
    {"ConnectPinDacNoConnection", {112, 2, 0, 0}, "Illegal DAC pin found !"},
    {"ConnectPinDacChannelOutsideTable", {112, 0, 9, 0}, "Illegal DAC pin found !"},
    {"ConnectPinDacRoleOutsideMap", {112, 8, 0, 0}, "Illegal DAC pin found !"},
    {"ConnectPinDacParameterWrongChannel", {115, 0, 1, 0}, "Illegal DAC pin found !"},
    {"ConnectPinDacParameterOutsideKernel", {115, 0, 200, 0}, "Illegal DAC pin found !"},
    {"ConnectGroupPinDacPastTheGroup", {130, 5, 3, 1, 0}, "Illegal DAC pin found !"},
    {"ConnectGroupPinDacGroupOutsideMap", {131, 6, 0, 0, 0}, "Illegal DAC pin found !"},
    {"ConnectGroupDacOnePinUnconnected", {84, 4, 0, 0}, "Illegal DAC pin found !"},
    {"ConnectGroupDacParameterWrongChannel", {85, 0, 1, 0}, "Illegal DAC pin found !"},
    {"ConnectGroupDacGroupOutsideMap", {84, 6, 0, 0}, "Illegal DAC pin found !"},
};

INSTANTIATE_TEST_SUITE_P(PinFailures, TranslatorPinFailureTest, ::testing::ValuesIn(PinFailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TranslatorTest, UnmatchedDacPinIsLogged) {
    ASSERT_TRUE(Translate({103, 2, 0}));
    EXPECT_TRUE(shell.HasLine(MsgInfo, "Pin (14)d DAC (0)d unmatch !"));
}

TEST_F(TranslatorTest, GroundPinsWithAPinThatCannotBeGrounded) {
    SetGroup(3, {13, 20, 21});
    const auto words = Translate({108, 0x80, 65});
    ASSERT_TRUE(words.has_value());
    EXPECT_EQ(*words, Words{14});
    EXPECT_EQ(shell.LinesAt(MsgResult),
              (std::vector<std::string>{"Pin (21)d couldn't be set ground!", "Pin (22)d couldn't be set ground!"}));
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Illegal ground pin found !"});
}

TEST_F(TranslatorTest, GroundPinsWithAnEmptyGroupEmitsNoPins) {
    SetGroup(3, {});
    EXPECT_EQ(Translate({108, 0x01}), (Words{144, 0x1E, 0x21, 0}));
}

TEST_F(TranslatorTest, GroundPinsWithoutAGroundGroupFails) {
    kernel = ReadKernel(HeaderBytes(0, 0, 3, 0, 1));
    ASSERT_TRUE(kernel);
    EXPECT_EQ(Translate({108, 0x01, 65}), Words{14});
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Illegal ground pin found !"});
}

// --- rows that are abandoned ---------------------------------------------------------------

struct BrokenRowCase {
    const char* name;
    Bytes wave;
    const char* reason;
};

class TranslatorBrokenRowTest : public TranslatorTest, public ::testing::WithParamInterface<BrokenRowCase> {};

// The routine is left without a body, with one warning for the row, and
// running it reports that it is not initialised.
TEST_P(TranslatorBrokenRowTest, LeavesTheRoutineWithoutBody) {
    const BrokenRowCase& c = GetParam();
    ASSERT_TRUE(Translate({104, 1}, 1));  // an earlier row for the same routine
    EXPECT_FALSE(Translate(c.wave, 1).has_value());
    EXPECT_EQ(BoxTexts(),
              std::vector<std::string>{std::string("The wave code of function 1 is broken (") + c.reason + ") !"});
    EXPECT_EQ(shell.boxes.back().style, BoxOkWarning);
    EXPECT_EQ(RunFunction(1), 0);
    EXPECT_TRUE(shell.HasLine(MsgResult, "Funtion not initialed yet !"));
}

const BrokenRowCase BrokenRowCases[] = {
    {"PlainCommandCutOff", {65, 4}, "command cut off"},
    {"Imm32CutOff", {5, 1, 2, 3}, "command cut off"},
    {"TestCutOff", {40, 1, 0}, "command cut off"},
    {"PinCommandCutOff", {130, 0, 0, 0}, "command cut off"},
    {"SetBytesDataCutOff", {81, 1, 0, 4, 0xAA, 0xBB}, "command cut off"},
    {"ParameterOutsideKernel", {1, 6}, "parameter outside the kernel"},
};

INSTANTIATE_TEST_SUITE_P(BrokenRows, TranslatorBrokenRowTest, ::testing::ValuesIn(BrokenRowCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- structures without their other end -----------------------------------------------------

// The routine is kept: only the skip or jump word of the unmatched opening
// stays unresolved (0), and a closing command without its opening emits
// what it can without a target.
const StructureCase UnmatchedCases[] = {
    {"IfLeftOpen", {40, 1, 0, 2}, {81, 1, 0, 0, 2, 0, 0}},
    {"ElseLeftOpen", {40, 1, 0, 2, 42}, {81, 1, 0, 0, 2, 0, 3, 83, 0}},
    {"WhileLeftOpen", {44, 1, 0, 2, 104, 1}, {81, 1, 0, 0, 2, 0, 0, 124, 1}},
    {"RepeatLeftOpen", {47, 104, 1}, {124, 1}},
    {"BreakOutsideLoop", {50}, {83, 0}},
    {"ContinueInIfOutsideLoop", {40, 1, 0, 2, 51, 43}, {81, 1, 0, 0, 2, 0, 3, 83, 0}},
    {"EndIfWithoutIf", {43, 104, 1}, {124, 1}},
    {"ElseWithoutIf", {42, 104, 1, 43}, {83, 3, 124, 1}},
    {"EndIfClosedTwice", {40, 1, 0, 2, 43, 43}, {81, 1, 0, 0, 2, 0, 1}},
    {"SecondElse", {40, 1, 0, 2, 42, 42, 43}, {81, 1, 0, 0, 2, 0, 3, 83, 0, 83, 1}},
    // The ENDIF does not close the WHILE; the ENDWHILE still does.
    {"EndIfInsideWhile", {44, 1, 0, 2, 43, 46}, {81, 1, 0, 0, 2, 0, 3, 83, Neg(-8)}},
    {"EndWhileWithoutWhile", {46}, {}},
    {"EndWhileClosedTwice", {44, 1, 0, 2, 46, 46}, {81, 1, 0, 0, 2, 0, 3, 83, Neg(-8)}},
    {"EndWhileWithIfOpen", {44, 1, 0, 2, 40, 1, 0, 2, 46}, {81, 1, 0, 0, 2, 0, 10, 81, 1, 0, 0, 2, 0, 0, 83, Neg(-15)}},
    {"UntilWithoutRepeat", {48, 1, 0, 2}, {81, 1, 0, 0, 2, 0, 0}},
    {"UntilWithIfOpen", {47, 40, 1, 0, 2, 48, 1, 0, 2}, {81, 1, 0, 0, 2, 0, 0, 81, 1, 0, 0, 2, 0, Neg(-13)}},
};

INSTANTIATE_TEST_SUITE_P(Unmatched, TranslatorStructureTest, ::testing::ValuesIn(UnmatchedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// An unresolved word only matters to the run that reaches it: that run
// stops with the word's line, the next run that passes it by succeeds.
TEST_F(TranslatorTest, UnresolvedSkipStopsOnlyTheRunThatTakesIt) {
    ASSERT_TRUE(Translate({40, 0, 0, 1, 80, 2}));  // IF v0 = v1, v2++, no ENDIF
    EXPECT_EQ(RunFunction(0), 1);
    EXPECT_EQ(RuntimeTables->Variables[2].Value(), 1u);

    RuntimeTables->Variables[1].SetValue(1);
    EXPECT_EQ(RunFunction(0), 0);
    EXPECT_TRUE(shell.HasLine(MsgError, "Runtime code error at word 1 (command 81): jump of an unmatched structure !"));
    EXPECT_EQ(RuntimeTables->Variables[2].Value(), 1u);
}

// A push onto a full stack is dropped: the thirty-first REPEAT has no head,
// so only the outermost UNTIL keeps an unresolved skip.
TEST_F(TranslatorTest, ThirtyOneOpenStructuresLeaveTheOutermostUnresolved) {
    Bytes wave(31, 47);
    for (int i = 0; i < 31; ++i) wave.insert(wave.end(), {48, 0, 0, 1});
    const auto words = Translate(wave);
    ASSERT_TRUE(words);
    ASSERT_EQ(words->size(), 31u * 7);
    EXPECT_TRUE(shell.boxes.empty());
    for (std::size_t i = 0; i < 30; ++i) EXPECT_EQ((*words)[7 * i + 6], static_cast<std::uint16_t>(-(7 * i + 6))) << i;
    EXPECT_EQ(words->back(), 0);
}

TEST_F(TranslatorTest, PendingBreaksCountTowardsTheDepth) {
    Bytes wave = {47};
    for (int i = 0; i < 30; ++i) wave.push_back(50);
    testsupport::Append(wave, {48, 0, 0, 1});
    const auto words = Translate(wave);
    ASSERT_TRUE(words);
    ASSERT_EQ(words->size(), 30u * 2 + 7);
    // 29 BREAKs land behind the UNTIL test; the thirtieth was dropped.
    for (std::size_t i = 0; i < 29; ++i) EXPECT_EQ((*words)[2 * i + 1], 67 - (2 * i + 1)) << i;
    EXPECT_EQ((*words)[59], 0);
}

TEST_F(TranslatorTest, RoutineBeyondTheRuntimeBlockIsAbandoned) {
    // One word too many, once by single words and once by a command that
    // would cross the limit part-way.
    for (const Bytes& wave : {Bytes(MaxRuntimeWords + 1, 65), [] {
                                  Bytes w(MaxRuntimeWords - 1, 65);
                                  testsupport::Append(w, {104, 1});
                                  return w;
                              }()}) {
        shell.boxes.clear();
        EXPECT_FALSE(Translate(wave).has_value());
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{"The wave code of function 0 is broken (function too long) !"});
    }
}

// --- the translator and the interpreter agree ---------------------------------------

// Words of the instruction at `at`: the opcode, the operand words the table
// gives it and the data words its count operand announces; 0 for an opcode
// the interpreter does not run.
std::size_t InstructionWords(const Words& w, std::size_t at) {
    const int fixed = OpcodeOperandWords(w[at]);
    if (fixed < 0) return 0;
    auto word = [&](std::size_t k) -> std::size_t { return at + k < w.size() ? w[at + k] : 0; };
    std::size_t data = 0;
    switch (w[at]) {
        case OpSetBytes:
            data = ((word(3) & 0xFF) + 1) / 2;
            break;
        case OpSendCommand1Each:
        case OpReadReplies:
            data = word(2);
            break;
        case OpModuleCommand2Each:
            data = word(3);
            break;
        case OpModuleBits:
        case OpModuleBitsToFirstSet:
            data = word(4);
            break;
        case OpGatherReplyBits:
            data = 2 * word(1);
            break;
        default:
            break;
    }
    return 1 + static_cast<std::size_t>(fixed) + data;
}

// Every command of the table, with its operand bytes all 0 and all 1, takes
// exactly its operand bytes (the next command is read where it should be)
// and becomes instructions the interpreter runs, each as long as the
// interpreter reads it.
TEST_F(TranslatorTest, EveryCommandBecomesInstructionsTheInterpreterReads) {
    for (int c = 0; c < 256; ++c) {
        const int operands = WaveOperandBytes(static_cast<std::uint8_t>(c));
        if (operands < 0) continue;
        for (std::uint8_t value : {0, 1}) {
            Bytes wave{static_cast<std::uint8_t>(c)};
            wave.insert(wave.end(), static_cast<std::size_t>(operands), value);
            if (c == WaveSetBytes) wave.insert(wave.end(), value, 0x5A);  // its data bytes
            wave.push_back(WaveReturn);
            shell.boxes.clear();
            const auto words = Translate(wave);
            ASSERT_TRUE(words.has_value()) << c;
            ASSERT_FALSE(words->empty()) << c;
            std::size_t at = 0;
            while (at < words->size()) {
                const std::size_t length = InstructionWords(*words, at);
                ASSERT_GT(length, 0u) << "command " << c << ": opcode " << (*words)[at];
                at += length;
            }
            EXPECT_EQ(at, words->size()) << c;
            EXPECT_EQ(words->back(), OpReturn) << c;
            // Operand bytes left over would be read as commands of their own.
            for (const auto& text : BoxTexts()) EXPECT_EQ(text.rfind("Unknow command", 0), std::string::npos) << c;
        }
    }
}

}  // namespace
}  // namespace runtimetest
