// libFuzzer target: the circuit simulator's text export through the curve import, from
// arbitrary bytes (any line ends, NULs, UTF-16, stray step lines, huge exponents). Built under
// ASan and UBSan. Checks what the presenter relies on: every curve holds at least one point,
// both columns are equally long, every frequency is a finite non-zero number, every level is
// finite, and the points stay within the cap counted from the points already held.
//
// Input: [two bytes: points already held, in thousands][export text].
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "oruSimulatorImport.h"

namespace {

void require(bool condition)
{
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    const std::size_t held = (static_cast<std::size_t>(data[0]) << 8 | data[1]) * 1000u % (kOruSimulatorPointCap + 1);
    const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
    const oruSimulatorImport got = oruParseSimulatorText(text, "fuzz", held);
    std::size_t points = held;
    for (const oruSimulatorCurve& c : got.curves) {
        require(c.count() > 0);
        require(c.frequencies.size() == c.levels.size());
        require(c.name.rfind("fuzz", 0) == 0);
        for (int i = 0; i < c.count(); ++i) {
            require(std::isfinite(c.frequencies[i]) && c.frequencies[i] != 0.0);
            require(std::isfinite(c.levels[i]));
        }
        points += c.frequencies.size();
    }
    require(points <= kOruSimulatorPointCap);
    require(!got.refused || (got.curves.empty() && !got.messages.empty()));
    return 0;
}
