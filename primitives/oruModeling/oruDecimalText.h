#pragma once
// Decimal numbers in text, read and written without the user's locale (a GTK program may run
// under a decimal-comma LC_NUMERIC, and strtod also takes "inf", "nan" and hex).
//
// Reading: leading white space (space, tab, line feed, carriage return, vertical tab, form feed),
// an optional sign, digits with an optional fractional part ("1", "1.", ".5", "1.5") and an
// optional exponent ("e" or "E", an optional sign, at least one digit; without a digit the "e"
// is not part of the number). The digits are converted by std::from_chars. Nothing else counts:
// "inf", "nan" and "0x10" read as no number (the last as 0 followed by "x10").
//
// Writing: fixed notation with a given number of decimals, the same digits as printf's "%.Nf"
// in the C locale.
//
// Any thread; the reader never allocates.
#include <string>
#include <string_view>

// Reads the leading decimal number of `text`. Returns true and sets `value` when a number was
// read; returns false with `value` = 0 when the text starts with no number, or with one whose
// magnitude lies beyond the range of a double (an overflowing or underflowing exponent).
// `consumed`, when given, receives the number of characters up to the end of the number
// (0 when there is none).
bool oruReadLeadingDecimal(std::string_view text, double& value, std::size_t* consumed = nullptr);

// The leading decimal number of `text`, or 0 when it starts with none.
double oruLeadingDecimal(std::string_view text);

// `value` in fixed notation with `decimals` digits after the point ("%.3f" in the C locale).
std::string oruFormatFixed(double value, int decimals);
