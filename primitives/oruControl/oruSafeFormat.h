#pragma once
// The one place where a text from the skin or from an owner is used as a printf format for a
// control's value ("ValuePrintf", the tip format "oruToolTip", and whatever later controls
// show). A format is accepted only when it holds exactly one floating conversion (f F e E g G
// a A, with flags, a width and a precision of at most two digits each, and an optional 'l')
// and at most one %s (the unit), plus any number of "%%"; a non-empty text with no conversion
// but "%%" is accepted too and shows as it is, whatever the value. Anything else — %d, %n, '*',
// a second number, a unit alone, a stray '%', an empty text — is not a format: the value is then
// shown with kOruDefaultValueFormat.
// Texts that are not meant as formats (labels, captions, units) are never passed to printf.
// wx-free, any thread, allocates the result.
#include <string>

// The format used when the given one is refused.
inline constexpr const char* kOruDefaultValueFormat = "%.02f";

// True when `format` is accepted by the rule above.
bool oruIsValueFormat(const std::string& format);

// `value` (and `unit`, where the format has a %s) through `format` when it is accepted,
// otherwise `value` through kOruDefaultValueFormat. Texts are UTF-8.
std::string oruFormatValue(const std::string& format, double value, const std::string& unit = std::string());
