/*
 * Moves numbers between program values and the text of edit fields, then checks them against their
 * ranges. The saveAndValidate flag of the shared DataExchange sets the direction: off, a DDX
 * routine formats the value into text; on, it parses the text into the value, and the DDV routine
 * called after it checks that value. The first failure sets the flag, box and message in the
 * exchange, and later DDX and DDV calls return false at once, so that message stays. Nothing here
 * clears the flag. Parsing and number formatting are done by hand or with charconv, which keeps
 * the process locale out of it.
 */
#include "foundation/FieldExchange.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <utility>

// Overwrites whatever was recorded before. That the first failure survives depends on callers
// testing failed before they do any work.
void DataExchange::Fail(ExchangeBox kind, std::string text) {
    failed = true;
    box = kind;
    message = std::move(text);
}

namespace {

// Just enough for a 32-bit value written in radix 2.
constexpr std::size_t RadixTextLimit = 32;
// Seven digits show hundredths in full up to 99999.99.
constexpr int SignificantDigits = 7;

// Written out instead of calling isspace, which depends on the locale and is undefined for
// negative char values.
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The value of a digit in radices up to 36, or 99 for a character that is no digit.
int DigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'Z') {
        return c - 'A' + 10;
    }
    // Larger than any radix, so the test "digit value below radix" also ends a digit run at a
    // character that is no digit.
    return 99;
}

// Must run before FormatRadix: radix 0 would divide by zero there, radix 1 would never bring the
// value down to 0, and one above 36 would index past the digit table.
int CheckedRadix(int radix) {
    return radix >= 2 && radix <= 36 ? radix : 16;
}

// --- parsing -----------------------------------------------------------------

enum class ParseOutcome {
    Number,   // a number and perhaps some rest
    Refused,  // a minus sign, a value beyond 32 bits, or not a finite number
};

// Test outcome before the other fields. A refused parse leaves value 0 and rest empty, which looks
// just like a complete reading of 0.
struct UnsignedParse {
    ParseOutcome outcome = ParseOutcome::Number;
    std::uint32_t value = 0;
    std::string_view rest;  // the text after the number (all of it when no digit was read)
};

// Reads an unsigned number the way the class library's fields always have
// (leading blanks, an optional plus sign, a "0x" prefix in radix 16), but
// refuses a minus sign, which would wrap around to a huge value, and a value
// that does not fit in 32 bits.
UnsignedParse ParseUnsigned(std::string_view text, int radix) {
    UnsignedParse result;
    std::size_t i = 0;
    while (i < text.size() && IsSpace(text[i])) {
        ++i;
    }
    if (i < text.size() && text[i] == '-') {
        result.outcome = ParseOutcome::Refused;
        return result;
    }
    if (i < text.size() && text[i] == '+') {
        ++i;
    }
    // The prefix is skipped only when a hex digit follows. "0x1F" reads as 1F, while "0x" alone
    // reads as 0 with "x" left over, which the caller then refuses.
    if (radix == 16 && i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        DigitValue(text[i + 2]) < 16) {
        i += 2;
    }
    const std::size_t digitsStart = i;
    std::uint64_t value = 0;
    bool tooLarge = false;
    while (i < text.size() && DigitValue(text[i]) < radix) {
        value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(DigitValue(text[i]));
        // Holding the value at the 32-bit limit keeps the next multiplication within 64 bits
        // however many digits follow; tooLarge remembers the overflow. Hex "100000000" trips this
        // at its ninth digit.
        if (value > 0xFFFFFFFFu) {
            tooLarge = true;
            value = 0xFFFFFFFFu;
        }
        ++i;
    }
    if (tooLarge) {
        result.outcome = ParseOutcome::Refused;
        return result;
    }
    // No digit still counts as a Number of value 0. An empty field therefore passes as 0, while a
    // lone "+" or only blanks come back as rest and are refused by ExchangeUnsigned.
    if (i == digitsStart) {
        result.rest = text;  // nothing converted
        return result;
    }
    result.value = static_cast<std::uint32_t>(value);
    result.rest = text.substr(i);
    return result;
}

struct DecimalParse {
    ParseOutcome outcome = ParseOutcome::Number;
    double value = 0.0;
    std::string_view rest;
};

// Reads a decimal number: blanks, a sign, digits with an optional decimal
// point, an optional exponent. Only digits make a number; "inf", "nan" and
// hexadecimal forms are not numbers here, so no operator text can become an
// infinite or undefined value. The decimal point is always '.', whatever the
// process locale says.
DecimalParse ParseDecimal(std::string_view text) {
    DecimalParse result;
    std::size_t i = 0;
    while (i < text.size() && IsSpace(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // The number is rebuilt in a form from_chars accepts, since that takes neither leading blanks
    // nor a plus sign. ".5" becomes "0.5" and "5." becomes "5"; the sign is kept apart and applied
    // at the end.
    std::string canonical;
    std::size_t digits = 0;
    while (i < text.size() && IsDigit(text[i])) {
        canonical.push_back(text[i++]);
        ++digits;
    }
    if (canonical.empty()) {
        canonical = "0";
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        std::string fraction;
        while (i < text.size() && IsDigit(text[i])) {
            fraction.push_back(text[i++]);
            ++digits;
        }
        if (!fraction.empty()) {
            canonical += "." + fraction;
        }
    }
    if (digits == 0) {
        result.rest = text;  // nothing converted
        return result;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        // Looks ahead with j and commits only if the exponent has a digit. In "12e" the "e" stays
        // in rest, and the number is 12.
        std::size_t j = i + 1;
        std::string exponent = "e";
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) {
            exponent.push_back(text[j++]);
        }
        if (j < text.size() && IsDigit(text[j])) {
            while (j < text.size() && IsDigit(text[j])) {
                exponent.push_back(text[j++]);
            }
            canonical += exponent;
            i = j;
        }
    }
    double value = 0.0;
    const auto [end, ec] = std::from_chars(canonical.data(), canonical.data() + canonical.size(), value);
    // An exponent such as "1e999" is well formed but out of range for a double, so it is refused
    // here.
    if (ec != std::errc() || end != canonical.data() + canonical.size() || !std::isfinite(value)) {
        result.outcome = ParseOutcome::Refused;
        return result;
    }
    result.value = negative ? -value : value;
    result.rest = text.substr(i);
    return result;
}

// number x scale + 0.5, truncated, when that fits in 32 bits.
bool ScaleToInt32(double number, double scale, std::int32_t& out) {
    // The half makes up for binary fractions: 0.29 x 100 comes out just under 29 and would
    // truncate to 28, but with 0.5 added it gives 29.
    const double scaled = number * scale + 0.5;
    // Converting a double outside the 32-bit range is undefined, so the test comes before the
    // cast. The limits are exclusive because truncation brings 2147483647.9 back into range; the
    // negated form also rejects not-a-number.
    if (!(scaled > -2147483649.0 && scaled < 2147483648.0)) {
        return false;
    }
    out = static_cast<std::int32_t>(scaled);
    return true;
}

// --- formatting ------------------------------------------------------------------

std::string FormatRadix(std::uint32_t value, int radix) {
    static constexpr char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    char reversed[33];
    std::size_t n = 0;
    do {
        reversed[n++] = digits[value % static_cast<std::uint32_t>(radix)];
        value /= static_cast<std::uint32_t>(radix);
    } while (value != 0);
    std::string text;
    while (n > 0) {
        text.push_back(reversed[--n]);
    }
    return text;
}

// printf's "%W.Pf" for the range texts, but with '.' in every locale.
std::string FixedText(double value, int width, int precision) {
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, precision);
    std::string text = ec == std::errc() ? std::string(buffer, end) : std::string("0");
    // Pads on the left only: 0.0 with width 4 and one decimal gives " 0.0", while longer numbers
    // are never cut.
    if (text.size() < static_cast<std::size_t>(width)) {
        text.insert(0, static_cast<std::size_t>(width) - text.size(), ' ');
    }
    return text;
}

std::string ToUpper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

std::string ToLower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// Shared body of the radix, hex and decimal fields; box selects the kind of message box a bad text
// is reported with.
bool ExchangeUnsigned(DataExchange& dx, std::string& text, std::uint32_t& value, int radix, ExchangeBox box) {
    if (dx.failed) {
        return false;
    }
    radix = CheckedRadix(radix);
    if (!dx.saveAndValidate) {
        text = FormatRadix(value, radix);
        return true;
    }
    const std::string_view field = std::string_view(text).substr(0, RadixTextLimit);
    const UnsignedParse parsed = ParseUnsigned(field, radix);
    if (parsed.outcome == ParseOutcome::Refused) {
        dx.Fail(box, InvalidCharactersText);
        return false;
    }
    // Stored before the rest is checked, so "12G" in radix 16 leaves 12 hex in value and still
    // returns false. A refused number leaves value untouched. Callers must go by the result.
    value = parsed.value;
    if (!parsed.rest.empty()) {
        dx.Fail(box, InvalidCharactersText);
        return false;
    }
    return true;
}

// Fills the exchange's message with a range text; the formats are our own
// constants, never text from the operator.
bool FailRange(DataExchange& dx, const char* text) {
    dx.Fail(ExchangeBox::Warning, text);
    return false;
}

}  // namespace

// Formats with the given number of significant digits, held to 1 to 17, in the style of gcvt:
// trailing zeros go but the decimal point stays, so 5 gives "5." and 12.5 gives "12.5".
std::string GcvtText(double value, int digits) {
    if (digits < 1) {
        digits = 1;
    } else if (digits > 17) {
        digits = 17;
    }
    if (!std::isfinite(value)) {
        return std::isnan(value) ? "nan" : (value < 0 ? "-inf" : "inf");
    }
    char buffer[400];
    // The exponent after rounding to the wanted digits decides the form.
    const std::to_chars_result sci =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, digits - 1);
    if (sci.ec != std::errc()) {
        return "0.";
    }
    const std::string scientific(buffer, sci.ptr);
    const std::size_t e = scientific.find('e');
    const int exponent = value == 0.0 ? 0 : std::atoi(scientific.c_str() + e + 1);

    // Adds a point when there is none. The point also stops the removal of zeros, so those before
    // it are kept and the string never runs empty.
    auto trimmed = [](std::string number) {
        if (number.find('.') == std::string::npos) {
            number.push_back('.');
        } else {
            while (number.back() == '0') {
                number.pop_back();
            }
        }
        return number;
    };

    // The exponent is written with at least three digits: 12345678 at 7 digits gives
    // "1.234568e+007".
    if (exponent < -4 || exponent >= digits) {
        char tail[16];
        std::snprintf(tail, sizeof tail, "e%c%03d", exponent < 0 ? '-' : '+', std::abs(exponent));
        return trimmed(scientific.substr(0, e)) + tail;
    }
    // Decimals are chosen to keep the same number of significant digits: 12.5 has exponent 1, so 7
    // digits leave 5 decimals. The branch above ensures that this count is not negative.
    const std::to_chars_result fixed =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, digits - 1 - exponent);
    if (fixed.ec != std::errc()) {
        return "0.";
    }
    return trimmed(std::string(buffer, fixed.ptr));
}

bool DDX_RadixValue(DataExchange& dx, std::string& text, std::uint32_t& value, int radix) {
    return ExchangeUnsigned(dx, text, value, radix, ExchangeBox::Plain);
}

bool DDX_HexValue(DataExchange& dx, std::string& text, std::uint32_t& value) {
    return ExchangeUnsigned(dx, text, value, 16, ExchangeBox::Plain);
}

// Differs from the hex field in its box as well as its radix: bad text is reported as
// SystemWarning, not Plain.
bool DDX_DecValue(DataExchange& dx, std::string& text, std::uint32_t& value) {
    return ExchangeUnsigned(dx, text, value, 10, ExchangeBox::SystemWarning);
}

// The value is in 1/100 V: 1250 shows as "12.5V", and "12.5V" reads back as 1250. A minus sign is
// accepted here; DDV_VoltageRange is what turns negative values away.
bool DDX_Voltage(DataExchange& dx, std::string& text, std::int32_t& value) {
    if (dx.failed) {
        return false;
    }
    if (!dx.saveAndValidate) {
        text = GcvtText(value / 100.0, SignificantDigits) + "V";
        return true;
    }
    // Changes the caller's text in place, so a "v" typed by the operator becomes "V" even if the
    // exchange then fails.
    text = ToUpper(std::move(text));
    const DecimalParse parsed = ParseDecimal(text);
    std::int32_t scaled = 0;
    if (parsed.outcome == ParseOutcome::Refused || !ScaleToInt32(parsed.value, 100.0, scaled)) {
        dx.Fail(ExchangeBox::Plain, InvalidCharactersText);
        return false;
    }
    value = scaled;
    // The unit is required: "12.5" fails, although value has already been set to 1250. A whole
    // number formatted as "5.V" passes, since ParseDecimal takes the point and leaves "V".
    if (parsed.rest != "V" && parsed.rest != ".V") {
        dx.Fail(ExchangeBox::Plain, InvalidCharactersText);
        return false;
    }
    return true;
}

// Unit 0 is us, 1 is ms and 2 is s. Another unit is shown without a suffix and cannot be saved,
// since no rest matches it.
bool DDX_TimeValue(DataExchange& dx, std::string& text, std::int32_t& value, int unit) {
    static constexpr const char* units[] = {"us", "ms", "s"};
    if (dx.failed) {
        return false;
    }
    const bool knownUnit = unit >= 0 && unit <= 2;
    if (!dx.saveAndValidate) {
        // Milliseconds and seconds are kept in tenths.
        const double shown = unit == 1 || unit == 2 ? value / 10.0 : static_cast<double>(value);
        text = GcvtText(shown, SignificantDigits) + (knownUnit ? units[unit] : "");
        return true;
    }
    text = ToLower(std::move(text));
    const DecimalParse parsed = ParseDecimal(text);
    std::int32_t scaled = 0;
    // Must mirror the scaling of the display branch: "2.5ms" is stored as 25, "25us" also as 25.
    if (parsed.outcome == ParseOutcome::Refused ||
        !ScaleToInt32(parsed.value, unit == 1 || unit == 2 ? 10.0 : 1.0, scaled)) {
        dx.Fail(ExchangeBox::Plain, InvalidCharactersText);
        return false;
    }
    value = scaled;
    // knownUnit comes first because it guards the index into units. Three characters is the
    // longest rest that can match, as in ".us".
    const bool restFits = knownUnit && parsed.rest.size() <= 3 &&
                          (parsed.rest == units[unit] || parsed.rest == std::string(".") + units[unit]);
    if (!restFits) {
        dx.Fail(ExchangeBox::Plain, InvalidCharactersText);
        return false;
    }
    return true;
}

// Checks the stored value, not the text, so it belongs after the DDX call that fills it. Both
// limits are inclusive, and a value being displayed is never checked.
bool DDV_HexRange(DataExchange& dx, std::int32_t value, std::int32_t minimum, std::int32_t maximum) {
    if (dx.failed) {
        return false;
    }
    if (!dx.saveAndValidate || (value >= minimum && value <= maximum)) {
        return true;
    }
    // Written as a 32-bit long prints it: FFFFFFFFh(-1), not 64 bits of F.
    char text[256];
    std::snprintf(text, sizeof text, "Value must be in the range %Xh(%d) to %Xh(%d).",
                  static_cast<unsigned>(static_cast<std::uint32_t>(minimum)), static_cast<int>(minimum),
                  static_cast<unsigned>(static_cast<std::uint32_t>(maximum)), static_cast<int>(maximum));
    return FailRange(dx, text);
}

bool DDV_DecRange(DataExchange& dx, std::int32_t value, std::int32_t maximum) {
    if (dx.failed) {
        return false;
    }
    if (!dx.saveAndValidate || (value >= 0 && value <= maximum)) {
        return true;
    }
    char text[256];
    std::snprintf(text, sizeof text, "Value must be in the range %d to %d.", 0, static_cast<int>(maximum));
    return FailRange(dx, text);
}

bool DDV_VoltageRange(DataExchange& dx, std::int32_t value, std::int32_t maximum) {
    if (dx.failed) {
        return false;
    }
    if (!dx.saveAndValidate || (value >= 0 && value <= maximum)) {
        return true;
    }
    // The maximum is in 1/100 V like the value, so 2500 is reported as "0.00 to 25.00".
    const std::string text =
        "Value must be in the range " + FixedText(0.0, 2, 2) + " to " + FixedText(maximum / 100.0, 2, 2) + ".";
    return FailRange(dx, text.c_str());
}

// tenths changes only the message: value and maximum are compared as stored. A maximum of 255 is
// reported as 25.5 with tenths and as 255 without, so the flag must match the unit given to
// DDX_TimeValue.
bool DDV_TimeRange(DataExchange& dx, std::int32_t value, std::int32_t maximum, bool tenths) {
    if (dx.failed) {
        return false;
    }
    if (!dx.saveAndValidate || (value >= 0 && value <= maximum)) {
        return true;
    }
    if (tenths) {
        const std::string text =
            "Value must be in the range " + FixedText(0.0, 4, 1) + " to " + FixedText(maximum / 10.0, 4, 1) + ".";
        return FailRange(dx, text.c_str());
    }
    char text[256];
    std::snprintf(text, sizeof text, "Value must be in the range %d to %d.", 0, static_cast<int>(maximum));
    return FailRange(dx, text);
}
