/*
 * Exercises the two-way exchange between a form's text fields and variables: a DataExchange built
 * with true parses text into a variable, one built with false formats the variable back into text.
 * Tables of rows feed the parameterized tests, which compare the return value, the stored variable
 * and the failed flag, box and message kept in the exchange object. A refused parse may still have
 * stored the number it read, so expected values matter on failing rows too. The first failure
 * stays in the object and blocks later calls, so a test needs a new exchange to go on after one.
 * The last tests check that blocking and that loaded text saves back to the same value.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <string>

#include "foundation/FieldExchange.h"
#include "tests/support/CaseNames.h"

namespace {

// Preset before each radix parse. No accepted row expects this value, so finding it afterwards
// proves that nothing was stored, which a preset of 0 could not distinguish from a stored 0.
constexpr std::uint32_t Untouched = 0xDEADBEEF;
constexpr std::int32_t UntouchedSigned = -12345;

// --- radix values ----------------------------------------------------------------

struct RadixSave {
    int radix;
    std::string text;
    bool ok;
    std::uint32_t value;  // Untouched: the variable keeps its value
};

// GoogleTest finds this overload by argument-dependent lookup when it prints a parameter, so it
// has to stay in the same namespace as RadixSave. Without it, a failing row would be shown as raw
// bytes.
void PrintTo(const RadixSave& c, std::ostream* os) {
    *os << "radix " << c.radix << " \"" << c.text << "\"";
}

class RadixSaveTable : public ::testing::TestWithParam<RadixSave> {};

TEST_P(RadixSaveTable, ParsesOrRefuses) {
    const RadixSave& c = GetParam();
    DataExchange dx(true);
    // The row is const, while the exchange takes its text by modifiable reference because loading
    // writes through it, so the call works on a copy.
    std::string text = c.text;
    std::uint32_t value = Untouched;
    EXPECT_EQ(DDX_RadixValue(dx, text, value, c.radix), c.ok);
    // The return value and the flag must agree: callers may test either one after a single
    // exchange.
    EXPECT_EQ(dx.failed, !c.ok);
    EXPECT_EQ(value, c.value);
    if (c.ok) {
        EXPECT_EQ(dx.box, ExchangeBox::None);
        EXPECT_EQ(dx.message, "");
    } else {
        // The generic radix call reports through the Plain box; the decimal wrapper tested further
        // down raises the same message in a different box.
        EXPECT_EQ(dx.box, ExchangeBox::Plain);
        EXPECT_EQ(dx.message, "Invalid characters found: ");
    }
}

// Leading blanks, a plus sign, a 0x prefix in radix 16 and digits of either case are accepted. The
// value follows from the row's radix: "1011" in radix 2 is 11, and "777" in radix 8 is 511.
INSTANTIATE_TEST_SUITE_P(Accepted, RadixSaveTable,
                         ::testing::Values(RadixSave{16, "10", true, 0x10}, RadixSave{16, "ff", true, 0xFF},
                                           RadixSave{16, "FFFFFFFF", true, 0xFFFFFFFF},
                                           RadixSave{16, "0x1A", true, 0x1A}, RadixSave{16, "  7", true, 7},
                                           RadixSave{16, "+7", true, 7}, RadixSave{16, "", true, 0},
                                           RadixSave{10, "4294967295", true, 0xFFFFFFFF},
                                           RadixSave{10, "0000000000000000000000000000001", true, 1},
                                           RadixSave{2, "1011", true, 11}, RadixSave{8, "777", true, 0777},
                                           RadixSave{36, "z", true, 35},
                                           // Only the first 32 characters of the field are read.
                                           RadixSave{16, "00000000000000000000000000000001Z", true, 1},
                                           // A radix no parser knows is taken as hexadecimal.
                                           RadixSave{0, "1F", true, 0x1F}, RadixSave{99, "1F", true, 0x1F}),
                         testsupport::PrintedName{});

// Two kinds of refusal differ in what the variable holds afterwards. A minus sign or an overflow
// leaves it alone, even for "-0", while trailing text stores the digits read up to that point:
// "102" in radix 2 stops at the 2, so binary 10 is stored as 2.
INSTANTIATE_TEST_SUITE_P(
    Refused, RadixSaveTable,
    ::testing::Values(
        // A minus sign would wrap around to a huge unsigned value.
        RadixSave{16, "-1", false, Untouched}, RadixSave{10, "-0", false, Untouched},
        RadixSave{10, " -5", false, Untouched},
        // Beyond 32 bits.
        RadixSave{16, "100000000", false, Untouched}, RadixSave{10, "4294967296", false, Untouched},
        RadixSave{10, "99999999999999999999", false, Untouched},
        // Text after the number: what was read is stored, the exchange fails.
        RadixSave{16, "1G", false, 1}, RadixSave{10, "12 ", false, 12}, RadixSave{10, "1.5", false, 1},
        RadixSave{10, "A", false, 0}, RadixSave{10, "inf", false, 0}, RadixSave{16, "   ", false, 0},
        RadixSave{16, "+", false, 0}, RadixSave{16, "0x", false, 0}, RadixSave{2, "102", false, 2}),
    testsupport::PrintedName{});

// Loading replaces the old text completely and leaves the variable as it was. An unknown radix
// falls back to hexadecimal here as it does when saving, so 255 with radix 0 gives "FF".
TEST(RadixLoad, FormatsInTheRadixInUpperCase) {
    struct Case {
        int radix;
        std::uint32_t value;
        const char* text;
    };
    const Case cases[] = {
        {16, 0xAB, "AB"}, {16, 0, "0"},   {16, 0xFFFFFFFF, "FFFFFFFF"}, {10, 4294967295u, "4294967295"}, {2, 5, "101"},
        {36, 35, "Z"},    {0, 255, "FF"},
    };
    for (const auto& c : cases) {
        DataExchange dx(false);
        std::string text = "old";
        std::uint32_t value = c.value;
        EXPECT_TRUE(DDX_RadixValue(dx, text, value, c.radix));
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(value, c.value);
    }
}

TEST(HexAndDecValue, UseTheirRadixAndBox) {
    DataExchange hex(true);
    std::string text = "1f";
    std::uint32_t value = 0;
    EXPECT_TRUE(DDX_HexValue(hex, text, value));
    EXPECT_EQ(value, 0x1Fu);

    DataExchange dec(true);
    text = "19";
    EXPECT_TRUE(DDX_DecValue(dec, text, value));
    EXPECT_EQ(value, 19u);

    // This refused call must be the last one on dec, because a failed exchange ignores what
    // follows. Parsing stops at the f, so 1 replaces the 19 stored before.
    text = "1f";
    EXPECT_FALSE(DDX_DecValue(dec, text, value));
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(dec.box, ExchangeBox::SystemWarning);
    EXPECT_EQ(dec.message, "Invalid characters found: ");

    DataExchange load(false);
    value = 255;
    EXPECT_TRUE(DDX_HexValue(load, text, value));
    EXPECT_EQ(text, "FF");
    EXPECT_TRUE(DDX_DecValue(load, text, value));
    EXPECT_EQ(text, "255");
}

// --- voltages and times ----------------------------------------------------------

constexpr int Volt = -100;  // the unit column of a voltage row

struct DecimalSave {
    // Also fixes the scale of value: unit 0 counts whole us, units 1 and 2 count tenths of ms and
    // s, and Volt counts hundredths of a volt. Volt must differ from each time unit in the tables,
    // including the invalid ones such as -2.
    int unit;  // a time unit, or Volt
    std::string text;
    bool ok;
    std::int32_t value;       // UntouchedSigned: the variable keeps its value
    // Saving also rewrites the field's letters, upper case for voltages and lower case for times,
    // and does so even when it fails: "5mV" comes back as "5MV".
    std::string controlText;  // the text the control gets back
};

void PrintTo(const DecimalSave& c, std::ostream* os) {
    *os << "\"" << c.text << "\"";
}

class DecimalSaveTable : public ::testing::TestWithParam<DecimalSave> {};

TEST_P(DecimalSaveTable, ParsesOrRefuses) {
    const DecimalSave& c = GetParam();
    DataExchange dx(true);
    std::string text = c.text;
    std::int32_t value = UntouchedSigned;
    // Both calls share one table because they differ only in scale, suffix and letter case; the
    // unit column picks the call.
    const bool ok = c.unit == Volt ? DDX_Voltage(dx, text, value) : DDX_TimeValue(dx, text, value, c.unit);
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(dx.failed, !c.ok);
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(text, c.controlText);
    if (!c.ok) {
        EXPECT_EQ(dx.message, "Invalid characters found: ");
        EXPECT_EQ(dx.box, ExchangeBox::Plain);
    }
}

// The number is scaled by 100 and rounded: "4.999V" is 499.9 and becomes 500. A point directly
// before the unit has to be accepted, since loading produces "5.V". "30000000V" would be
// 3,000,000,000, above the signed 32-bit limit of 2,147,483,647, so the variable keeps its value.
// Infinities and not-a-number differ from that overflow: they fail but store 0.
INSTANTIATE_TEST_SUITE_P(
    Voltage, DecimalSaveTable,
    ::testing::Values(DecimalSave{Volt, "5v", true, 500, "5V"}, DecimalSave{Volt, "5.v", true, 500, "5.V"},
                      DecimalSave{Volt, "4.999V", true, 500, "4.999V"}, DecimalSave{Volt, "3.3V", true, 330, "3.3V"},
                      DecimalSave{Volt, "12.5V", true, 1250, "12.5V"}, DecimalSave{Volt, " 5V", true, 500, " 5V"},
                      DecimalSave{Volt, "1e1V", true, 1000, "1E1V"}, DecimalSave{Volt, ".5V", true, 50, ".5V"},
                      // No number at all reads as 0 before the unit.
                      DecimalSave{Volt, "V", true, 0, "V"}, DecimalSave{Volt, ".V", true, 0, ".V"},
                      // A missing or wrong unit: the number read is stored, the exchange fails.
                      DecimalSave{Volt, "5", false, 500, "5"}, DecimalSave{Volt, "5 V", false, 500, "5 V"},
                      DecimalSave{Volt, "5VV", false, 500, "5VV"}, DecimalSave{Volt, "5mV", false, 500, "5MV"},
                      DecimalSave{Volt, "", false, 0, ""},
                      // Never a number: infinities, not-a-number, hexadecimal.
                      DecimalSave{Volt, "infV", false, 0, "INFV"}, DecimalSave{Volt, "nanV", false, 0, "NANV"},
                      DecimalSave{Volt, "0x1V", false, 0, "0X1V"},
                      // Beyond what 32 bits of 1/100 V hold: nothing stored.
                      DecimalSave{Volt, "1e999V", false, UntouchedSigned, "1E999V"},
                      DecimalSave{Volt, "30000000V", false, UntouchedSigned, "30000000V"}),
    testsupport::PrintedName{});

// The field's own unit sets the scale, not the suffix typed: "5us" in a ms field fails, yet stores
// 5 times 10, which is 50. Halves round up, so "1.25s" is 12.5 tenths and becomes 13. An unknown
// unit leaves the number unscaled, as in 12 for unit 3.
INSTANTIATE_TEST_SUITE_P(
    Time, DecimalSaveTable,
    ::testing::Values(DecimalSave{0, "100us", true, 100, "100us"}, DecimalSave{0, "100.US", true, 100, "100.us"},
                      DecimalSave{1, "2.5ms", true, 25, "2.5ms"}, DecimalSave{1, "2.5.ms", true, 25, "2.5.ms"},
                      DecimalSave{1, "999.9MS", true, 9999, "999.9ms"}, DecimalSave{2, "3S", true, 30, "3s"},
                      DecimalSave{2, "1.25s", true, 13, "1.25s"}, DecimalSave{0, "us", true, 0, "us"},
                      DecimalSave{0, "12 us", false, 12, "12 us"}, DecimalSave{0, "12ms", false, 12, "12ms"},
                      DecimalSave{1, "5us", false, 50, "5us"}, DecimalSave{2, "5ms", false, 50, "5ms"},
                      DecimalSave{0, "12", false, 12, "12"}, DecimalSave{0, "12usx", false, 12, "12usx"},
                      DecimalSave{0, "12.usx", false, 12, "12.usx"},
                      // A unit the field does not know fails whatever the text.
                      DecimalSave{3, "12us", false, 12, "12us"}, DecimalSave{-2, "12s", false, 12, "12s"},
                      DecimalSave{0, "infus", false, 0, "infus"}, DecimalSave{2, "nans", false, 0, "nans"},
                      DecimalSave{1, "1e10ms", false, UntouchedSigned, "1e10ms"}),
    testsupport::PrintedName{});

// Seven significant digits limit the text: 12345678 hundredths is 123456.78 V and shows as
// "123456.8V". An unknown unit such as 7 still loads successfully, without scale or suffix,
// although saving with one fails.
TEST(DecimalLoad, ShowsTheShortFormWithItsUnit) {
    struct Case {
        int unit;  // a time unit, or Volt
        std::int32_t value;
        const char* text;
    };
    const Case cases[] = {
        {Volt, 500, "5.V"}, {Volt, 330, "3.3V"},           {Volt, 1250, "12.5V"}, {Volt, 0, "0.V"},
        {Volt, 1, "0.01V"}, {Volt, 12345678, "123456.8V"}, {0, 100, "100.us"},    {0, 0, "0.us"},
        {1, 25, "2.5ms"},   {1, 9999, "999.9ms"},          {2, 30, "3.s"},        {7, 12, "12."},
    };
    for (const auto& c : cases) {
        DataExchange dx(false);
        std::string text;
        std::int32_t value = c.value;
        const bool ok = c.unit == Volt ? DDX_Voltage(dx, text, value) : DDX_TimeValue(dx, text, value, c.unit);
        EXPECT_TRUE(ok);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(value, c.value);
    }
}

// Rounding to seven digits comes before the choice of form: 9999999.5 rounds up to 10000000, which
// needs eight digits, and so turns into "1.e+007". Fixed notation reaches down to 0.0001; the next
// power of ten below uses an exponent, written with three digits. The point stays even when no
// digits follow it.
TEST(GcvtTextTest, ShortestFormWithADecimalPoint) {
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {5.0, "5."},
        {3.3, "3.3"},
        {100.0, "100."},
        {0.0, "0."},
        {-1.5, "-1.5"},
        {0.05, "0.05"},
        {0.0001, "0.0001"},
        {123456.78, "123456.8"},
        {1234567.0, "1234567."},
        {1e8, "1.e+008"},
        {12345678.0, "1.234568e+007"},
        {9999999.5, "1.e+007"},
        {0.00001, "1.e-005"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GcvtText(c.value, 7), c.text) << c.value;
    }
}

TEST(GcvtTextTest, IgnoresTheProcessLocale) {
    const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"};
    const char* set = nullptr;
    for (const char* name : names) {
        // A locale that is not installed yields null and leaves the current one in place, so the
        // loop can simply try the next spelling.
        if ((set = std::setlocale(LC_ALL, name)) != nullptr) {
            break;
        }
    }
    if (set == nullptr) {
        GTEST_SKIP() << "no locale with a decimal comma installed";
    }
    const std::string text = GcvtText(3.3, 7);
    DataExchange dx(true);
    std::string field = "2,5V";
    std::int32_t value = 0;
    const bool ok = DDX_Voltage(dx, field, value);
    // The locale belongs to the whole process, so it is put back before the checks and cannot leak
    // into later tests. The results were gathered above while the comma locale was active. If
    // parsing followed that locale, "2,5V" would be accepted as 2.5 V.
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(text, "3.3");
    EXPECT_FALSE(ok);
}

// --- range checks ----------------------------------------------------------------

struct RangeCase {
    // Becomes part of the generated test name, so it must be unique in the table and hold only
    // letters, digits or underscores.
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing; each
    // one carries its own limits.
    bool (*check)(DataExchange&);
    const char* message;  // nullptr: accepted
};

class FieldRangeTable : public ::testing::TestWithParam<RangeCase> {};

TEST_P(FieldRangeTable, RefusesWithTheRangeText) {
    const RangeCase& c = GetParam();
    DataExchange dx(true);
    EXPECT_EQ(c.check(dx), c.message == nullptr);
    if (c.message == nullptr) {
        EXPECT_FALSE(dx.failed);
    } else {
        EXPECT_TRUE(dx.failed);
        // Range refusals use the Warning box, which tells them apart from the Plain box of a
        // failed voltage or time parse.
        EXPECT_EQ(dx.box, ExchangeBox::Warning);
        EXPECT_EQ(dx.message, c.message);
    }
}

// Both limits are inclusive, and the decimal, voltage and time checks take only a maximum, with 0
// as the minimum. The message shows limits in the field's display form: 1250 hundredths prints as
// 12.50, and 9999 with the tenths flag as 999.9. The double space before 0.0 in the tenths message
// is part of the expected text.
const RangeCase rangeCases[] = {
    {"HexAbove", [](DataExchange& dx) { return DDV_HexRange(dx, 0x100, 0x10, 0xFF); },
     "Value must be in the range 10h(16) to FFh(255)."},
    {"HexBelow", [](DataExchange& dx) { return DDV_HexRange(dx, 0x0F, 0x10, 0xFF); },
     "Value must be in the range 10h(16) to FFh(255)."},
    {"HexLowEnd", [](DataExchange& dx) { return DDV_HexRange(dx, 0x10, 0x10, 0xFF); }, nullptr},
    {"HexHighEnd", [](DataExchange& dx) { return DDV_HexRange(dx, 0xFF, 0x10, 0xFF); }, nullptr},
    // Values compare as signed 32-bit numbers and print as 32-bit words.
    {"HexNegativeMinimum", [](DataExchange& dx) { return DDV_HexRange(dx, -2, -1, 5); },
     "Value must be in the range FFFFFFFFh(-1) to 5h(5)."},
    {"HexTopBitIsNegative",
     [](DataExchange& dx) { return DDV_HexRange(dx, static_cast<std::int32_t>(0xFFFFFFFFu), 0, 0xFFFFFF); },
     "Value must be in the range 0h(0) to FFFFFFh(16777215)."},
    {"DecAbove", [](DataExchange& dx) { return DDV_DecRange(dx, 10000, 9999); },
     "Value must be in the range 0 to 9999."},
    {"DecNegative", [](DataExchange& dx) { return DDV_DecRange(dx, -1, 9999); },
     "Value must be in the range 0 to 9999."},
    {"DecEnds", [](DataExchange& dx) { return DDV_DecRange(dx, 0, 9999) && DDV_DecRange(dx, 9999, 9999); }, nullptr},
    {"VoltageAbove", [](DataExchange& dx) { return DDV_VoltageRange(dx, 1251, 1250); },
     "Value must be in the range 0.00 to 12.50."},
    {"VoltageAboveWide", [](DataExchange& dx) { return DDV_VoltageRange(dx, 2451, 2450); },
     "Value must be in the range 0.00 to 24.50."},
    {"VoltageNegative", [](DataExchange& dx) { return DDV_VoltageRange(dx, -1, 1250); },
     "Value must be in the range 0.00 to 12.50."},
    {"VoltageAtMaximum", [](DataExchange& dx) { return DDV_VoltageRange(dx, 1250, 1250); }, nullptr},
    {"TimeTenthsAbove", [](DataExchange& dx) { return DDV_TimeRange(dx, 10000, 9999, true); },
     "Value must be in the range  0.0 to 999.9."},
    {"TimeWholeAbove", [](DataExchange& dx) { return DDV_TimeRange(dx, 1000, 999, false); },
     "Value must be in the range 0 to 999."},
    {"TimeAtMaximum", [](DataExchange& dx) { return DDV_TimeRange(dx, 999, 999, false); }, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Cases, FieldRangeTable, ::testing::ValuesIn(rangeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Each value here lies outside its range, yet loading accepts it, so a form can still show a
// stored value that saving would refuse.
TEST(FieldRangeChecks, RunOnlyWhenSaving) {
    DataExchange dx(false);
    EXPECT_TRUE(DDV_HexRange(dx, 0x100, 0x10, 0xFF));
    EXPECT_TRUE(DDV_DecRange(dx, -1, 9));
    EXPECT_TRUE(DDV_VoltageRange(dx, 9999, 1));
    EXPECT_TRUE(DDV_TimeRange(dx, 9999, 1, true));
    EXPECT_FALSE(dx.failed);
}

// The first failure is the one the operator sees; the exchange stops there.
TEST(ExchangeFailure, LaterCallsChangeNothing) {
    DataExchange dx(true);
    std::string text = "5";
    std::int32_t volts = 0;
    // The unit is missing, so this fails with the Plain box but still stores 500, which gives the
    // following range check a value it would otherwise refuse with a Warning box.
    EXPECT_FALSE(DDX_Voltage(dx, text, volts));
    EXPECT_FALSE(DDV_VoltageRange(dx, volts, 100));  // 500 is out of range, but no second box

    std::string hex = "20";
    std::uint32_t value = 7;
    // "20" is valid hexadecimal; only the earlier failure makes this call return false and leaves
    // value at 7.
    EXPECT_FALSE(DDX_HexValue(dx, hex, value));
    EXPECT_EQ(value, 7u);
    EXPECT_EQ(dx.message, "Invalid characters found: ");
    EXPECT_EQ(dx.box, ExchangeBox::Plain);
}

// A form saved and loaded again gives the same value.
TEST(ExchangeRoundTrip, LoadedTextSavesToTheSameValue) {
    // These values fit within the seven digits of the loaded text. A longer one would not survive:
    // 12345678 loads as "123456.8V", which reads back as 12345680.
    for (std::int32_t value : {0, 1, 5, 330, 500, 1250, 2450, 9999}) {
        std::string text;
        std::int32_t loaded = value;
        DataExchange load(false);
        DDX_Voltage(load, text, loaded);
        DataExchange save(true);
        // Not among the tested values, so a save that stored nothing cannot pass by accident, even
        // for 0.
        std::int32_t saved = -1;
        EXPECT_TRUE(DDX_Voltage(save, text, saved)) << text;
        EXPECT_EQ(saved, value) << text;
        // The same number is read in each time unit: 330 loads as "330.us", "33.ms" and "33.s",
        // and each text must give 330 again. Every load overwrites the text left by the previous
        // pass.
        for (int unit = 0; unit <= 2; ++unit) {
            DataExchange tload(false);
            DDX_TimeValue(tload, text, loaded, unit);
            DataExchange tsave(true);
            saved = -1;
            EXPECT_TRUE(DDX_TimeValue(tsave, text, saved, unit)) << text;
            EXPECT_EQ(saved, value) << text;
        }
    }
}

}  // namespace
