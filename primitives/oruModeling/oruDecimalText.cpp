/*
 * Reads and writes decimal numbers independently of the locale. The reader first scans the text by
 * its own grammar to find where the number ends, then hands just that stretch to from_chars, so
 * words such as "inf" never reach it.
 */
#include "oruDecimalText.h"

#include <charconv>
#include <system_error>

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

bool oruReadLeadingDecimal(std::string_view text, double& value, std::size_t* consumed)
{
    value = 0.0;
    if (consumed) *consumed = 0;
    std::size_t i = 0;
    const std::size_t size = text.size();
    while (i < size && isSpace(text[i])) ++i;
    bool negative = false;
    if (i < size && (text[i] == '+' || text[i] == '-')) {
        // The sign is kept apart because from_chars accepts no leading plus.
        negative = text[i] == '-';
        ++i;
    }
    const std::size_t start = i;  // the unsigned number, as from_chars takes it
    std::size_t digits = 0;
    while (i < size && isDigit(text[i])) {
        ++i;
        ++digits;
    }
    if (i < size && text[i] == '.') {
        ++i;
        while (i < size && isDigit(text[i])) {
            ++i;
            ++digits;
        }
    }
    if (digits == 0) return false;
    if (i < size && (text[i] == 'e' || text[i] == 'E')) {
        // j looks ahead while i stays before the "e", so "2e+" reads as 2 with one character
        // consumed.
        std::size_t j = i + 1;
        if (j < size && (text[j] == '+' || text[j] == '-')) ++j;
        if (j < size && isDigit(text[j])) {
            while (j < size && isDigit(text[j])) ++j;
            i = j;
        }
    }
    double magnitude = 0.0;
    const char* first = text.data() + start;
    const char* last = text.data() + i;
    const std::from_chars_result r = std::from_chars(first, last, magnitude, std::chars_format::general);
    if (r.ec != std::errc() || r.ptr != last) return false;
    value = negative ? -magnitude : magnitude;
    if (consumed) *consumed = i;
    return true;
}

double oruLeadingDecimal(std::string_view text)
{
    double value = 0.0;
    // The result can be ignored because a failed read leaves value at 0.
    oruReadLeadingDecimal(text, value);
    return value;
}

std::string oruFormatFixed(double value, int decimals)
{
    // The widest double in fixed notation has 309 integer digits.
    char buffer[400];
    const std::to_chars_result r =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    // A number of 309 integer digits leaves room for the point and 90 decimals, one fewer with a
    // minus sign; text that does not fit gives an empty string.
    if (r.ec != std::errc()) return std::string();
    return std::string(buffer, r.ptr);
}
