#pragma once
// Exchange of edit-field values in dialogs, with their validation: unsigned
// values in hexadecimal or another radix, decimal values, voltages in volts
// and times in microseconds, milliseconds or seconds.
//
// These functions only parse, format and check. A dialog hands over the
// field's text; when saving, a failure records the box to show and its text
// in the DataExchange, and every later call on the same exchange does nothing
// (the first failure is the one the operator sees, as when the class library
// aborts its exchange). The dialog then shows the box and keeps itself open
// with the focus on the failed field.

#include <cstdint>
#include <string>

inline constexpr char InvalidCharactersText[] = "Invalid characters found: ";

// Which box a failed exchange asks for.
enum class ExchangeBox {
    None,
    Plain,          // the class library's box: application title, OK button, no icon
    Warning,        // the class library's box with a warning icon
    SystemWarning,  // "Orbelin-Vantu" caption, warning icon, owned by the focused window
};

struct DataExchange {
    explicit DataExchange(bool saveAndValidate_) : saveAndValidate(saveAndValidate_) {}

    bool saveAndValidate;  // true: controls to variables (saving and checking)
    bool failed = false;
    ExchangeBox box = ExchangeBox::None;
    std::string message;

    void Fail(ExchangeBox kind, std::string text);
};

// Each exchange returns false when the exchange failed (now or earlier).
//
// Loading writes the variable's text into `text`; saving parses `text` into
// the variable and, where a form is normalised (upper or lower case), writes
// the normalised text back into `text` for the control.

// Unsigned 32-bit value in the radix (2 to 36; any other radix is taken as
// 16), upper-case digits. Saving reads at most 32 characters; a minus sign or a
// value beyond 32 bits fails and leaves the variable as it was; text after the
// number fails after storing the number read.
bool DDX_RadixValue(DataExchange& dx, std::string& text, std::uint32_t& value, int radix);
bool DDX_HexValue(DataExchange& dx, std::string& text, std::uint32_t& value);
// As DDX_RadixValue in radix 10, but its box is the system's own.
bool DDX_DecValue(DataExchange& dx, std::string& text, std::uint32_t& value);

// Value in 1/100 V, shown as volts and "V" ("5.V", "3.3V"). Saving accepts a
// decimal number followed by "V" or ".V" in either case.
bool DDX_Voltage(DataExchange& dx, std::string& text, std::int32_t& value);

// unit 0: microseconds ("us"); unit 1: tenths of a millisecond shown in
// milliseconds ("ms"); unit 2: tenths of a second shown in seconds ("s").
bool DDX_TimeValue(DataExchange& dx, std::string& text, std::int32_t& value, int unit);

// Range checks; they run only when saving and compare signed 32-bit values.
bool DDV_HexRange(DataExchange& dx, std::int32_t value, std::int32_t minimum, std::int32_t maximum);
bool DDV_DecRange(DataExchange& dx, std::int32_t value, std::int32_t maximum);
bool DDV_VoltageRange(DataExchange& dx, std::int32_t value, std::int32_t maximum);
bool DDV_TimeRange(DataExchange& dx, std::int32_t value, std::int32_t maximum, bool tenths);

// The shortest form of the value with up to `digits` significant digits that
// always shows its decimal point: 5 gives "5.", 3.3 gives "3.3", 1e8 with 7
// digits gives "1.e+008". Independent of the process locale.
std::string GcvtText(double value, int digits);
