#include "TarnixNative_lumr.h"

#include <cstring>

#include "oruFormatWrapper.h"
#include "oruLog.h"

template <typename T, int n>
bool TarnixNative_lumr<T, n>::acceptChunkMagic(const char* magic)
{
    return magic && (std::memcmp(magic, "KQ2a", 4) == 0 || std::memcmp(magic, "KQ3a", 4) == 0);
}

template <typename T, int n>
void TarnixNative_lumr<T, n>::LoadModuleCoreCategories()
{
    std::vector<orucModuleCategory>& categories = this->m_categories;
    categories.clear();
    categories.push_back({5, "Stomp boxes", 11});
    categories.push_back({4, "Amps", 14});
    categories.push_back({0, "Preamps", 8});
    categories.push_back({2, "Poweramps", 9});
    categories.push_back({3, "Speakers", 10});
    categories.push_back({1, "Effects", 12});
    categories.push_back({6, "Tools", 13});
    ORU_LOG(ORU_LOG_STATUS, "Loaded categories: %d", static_cast<int>(categories.size()));
}

template <typename T, int n>
void TarnixNative_lumr<T, n>::LoadModuleCoreList()
{
    // The module types register here as they arrive (fx_gr8, reverb_2, amp_tavrelCorvane,
    // amp_tavrelBrimstar, pre_tavrelCorvane, power_tavrelCorvane, power_01, convolver,
    // ped_screamer, compressor_simple, chorus, wah, fx_03, delay2, utl_tuner, utl_levels).
    ORU_LOG(ORU_LOG_STATUS, "Loaded module cores: %d", static_cast<int>(this->m_moduleCores.size()));
}

template class TarnixNative_lumr<float, 0>;
template class TarnixNative_lumr<double, 1>;

II_miscNativeAccess* oruCreateEditionEngine(bool doublePrecision, oruFormatWrapper* host)
{
    if (doublePrecision) return new TarnixNative_lumr<double, 1>(host);
    return new TarnixNative_lumr<float, 0>(host);
}
