/*
 * Turns catalogue records and preferred names into the short texts a host shows. Names are handled
 * as a list, since each result depends on those already given out, while unit and value text
 * depend only on the record and the host's position.
 */
#include "oruVstParameterNames.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

std::string shorten(const std::string& name, size_t maxChars)
{
    if (name.size() <= maxChars)
        return name;
    std::string joined = name;
    joined.erase(std::remove(joined.begin(), joined.end(), ' '), joined.end());
    if (joined.size() <= maxChars)
        return joined;  // "Ped Gain" reads as "PedGain"
    // Cuts the original, spaces included, not the joined form: "Ped Gain" at 6 gives "Ped Ga".
    std::string cut = name.substr(0, maxChars);
    while (!cut.empty() && cut.back() == ' ')
        cut.pop_back();
    return cut;
}

bool taken(const std::vector<std::string>& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

std::vector<std::string> oruVstShortNames(const std::vector<std::string>& preferred, size_t maxChars)
{
    std::vector<std::string> names;
    names.reserve(preferred.size());
    for (const std::string& wanted : preferred) {
        std::string name = shorten(wanted, maxChars);
        // Empty names skip the search, so they may repeat.
        for (int number = 2; !name.empty() && taken(names, name); ++number) {
            const std::string suffix = std::to_string(number);
            if (suffix.size() >= maxChars)
                break;  // more entries than numbers fit: cannot happen within a host's index range
            // Shortens from the wanted name again, so numbers never pile up. With 7 characters, a
            // second "Ped Gain" finds "PedGain" taken and becomes "Ped Ga2".
            name = shorten(wanted, maxChars - suffix.size()) + suffix;
        }
        names.push_back(name);
    }
    return names;
}

const char* oruVstParameterUnit(const orucStockParameter& record)
{
    if (record.iType == oruCode(oruParamType::Switch))
        return "";
    // The test below zero keeps an empty 0 to 0 range from matching.
    if (record.fMin < 0.0f && record.fMax == -record.fMin)
        return "dB";
    if (record.fMin == 0.0f && record.fMax == 100.0f)
        return "%";
    if (record.fMin == 0.0f && record.fMax == 3000.0f)
        return "ms";
    return "";
}

void oruVstParameterDisplay(const orucStockParameter& record, float normalised, char* text, size_t capacity)
{
    if (capacity == 0)
        return;
    // Written as a negation so that NaN also becomes 0.
    if (!(normalised >= 0.0f))
        normalised = 0.0f;
    normalised = std::min(normalised, 1.0f);
    const double range = static_cast<double>(record.fMax) - static_cast<double>(record.fMin);
    const double value = static_cast<double>(record.fMin) + static_cast<double>(normalised) * range;
    switch (record.iType) {
    case oruCode(oruParamType::Switch):
        snprintf(text, capacity, "%s", normalised >= 0.5f ? "On" : "Off");
        return;
    case oruCode(oruParamType::Integer):
        // The small addition absorbs float rounding before the floor: 0.7f on 0 to 10 gives about
        // 6.9999999, which must read 7.
        snprintf(text, capacity, "%d", static_cast<int>(std::floor(value + 1e-6)));
        return;
    default: {
        const double magnitude = std::fabs(value);
        // Fewer decimals as the number grows: 5 shows "5.00", 50 "50.0", 3000 "3000".
        const int decimals = magnitude < 10.0 ? 2 : magnitude < 100.0 ? 1 : 0;
        snprintf(text, capacity, "%.*f", decimals, value);
        return;
    }
    }
}
