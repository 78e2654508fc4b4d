#include "oruSafeFormat.h"

#include <cstdio>
#include <cstring>

namespace {

enum class Conversion { Float, String };

struct Scan {
    bool ok = true;
    int floats = 0;
    int strings = 0;
    bool stringFirst = false;  // the %s comes before the number
};

// Reads at most two decimal digits at `i`; false when there are more.
bool skipDigits(const std::string& f, size_t& i)
{
    size_t n = 0;
    while (i < f.size() && f[i] >= '0' && f[i] <= '9') {
        ++i;
        ++n;
    }
    return n <= 2;
}

Scan scanFormat(const std::string& f)
{
    Scan s;
    for (size_t i = 0; i < f.size() && s.ok; ++i) {
        if (f[i] != '%') continue;
        ++i;
        if (i < f.size() && f[i] == '%') continue;
        while (i < f.size() && std::strchr("-+ #0", f[i]) && f[i] != '\0') ++i;
        if (!skipDigits(f, i)) return Scan{false};
        if (i < f.size() && f[i] == '.') {
            ++i;
            if (!skipDigits(f, i)) return Scan{false};
        }
        const bool longFlag = i < f.size() && f[i] == 'l';
        if (longFlag) ++i;
        if (i >= f.size()) return Scan{false};
        const char c = f[i];
        if (c != '\0' && std::strchr("fFeEgGaA", c)) {
            ++s.floats;
        } else if (c == 's' && !longFlag) {
            if (s.floats == 0) s.stringFirst = true;
            ++s.strings;
        } else {
            return Scan{false};
        }
    }
    // One number (and perhaps the unit), or a fixed text with no conversion at all, which is
    // then shown as it is ("Class B" at every position of a slider).
    const bool number = s.floats == 1 && s.strings <= 1;
    const bool fixedText = s.floats == 0 && s.strings == 0 && !f.empty();
    s.ok = s.ok && (number || fixedText);
    return s;
}

// The format is checked by the caller; the pragma only quiets the non-literal warning.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
template <typename A, typename B>
std::string print(const char* format, A a, B b)
{
    const int n = std::snprintf(nullptr, 0, format, a, b);
    if (n < 0) return std::string();
    std::string out(size_t(n) + 1, '\0');
    std::snprintf(out.data(), out.size(), format, a, b);
    out.resize(size_t(n));
    return out;
}
#pragma GCC diagnostic pop

}  // namespace

bool oruIsValueFormat(const std::string& format)
{
    return format.find('\0') == std::string::npos && scanFormat(format).ok;
}

std::string oruFormatValue(const std::string& format, double value, const std::string& unit)
{
    if (!oruIsValueFormat(format)) return print(kOruDefaultValueFormat, value, 0);
    const Scan s = scanFormat(format);
    if (s.strings == 0) return print(format.c_str(), value, 0);
    if (s.stringFirst) return print(format.c_str(), unit.c_str(), value);
    return print(format.c_str(), value, unit.c_str());
}
