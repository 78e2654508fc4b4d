/*
 * Supplies the edition-specific part of the engine: accepted chunk magics, module categories and
 * the list of module types. oruTarnixEdition hands out the factory, which picks the float or
 * double engine. Each engine fills its chain editor through the two load hooks, stock modules
 * first and then those of an optional extra registration shared by the whole process.
 */
#include "TarnixNative_lumr.h"

#include <atomic>
#include <cstring>

#include "oruFormatWrapper.h"
#include "oruLog.h"
#include "amp_tavrelBrimstar.h"
#include "amp_tavrelCorvane.h"
#include "chorus.h"
#include "compressor_simple.h"
#include "convolver.h"
#include "delay.h"
#include "fx_03.h"
#include "fx_gr8.h"
#include "ped_screamer.h"
#include "power_01.h"
#include "power_tavrelCorvane.h"
#include "pre_tavrelCorvane.h"
#include "reverb_2.h"
#include "utl_levels.h"
#include "utl_tuner.h"
#include "wah.h"

namespace {

// Atomic because one thread may replace the callback while another is loading an engine's module
// list.
std::atomic<oruModuleRegistration> g_extraRegistration{nullptr};

}  // namespace

oruModuleRegistration oruSetExtraModuleRegistration(oruModuleRegistration registration)
{
    // Exchange swaps and answers the old callback in one step, so a caller can restore it
    // afterwards. Lists already loaded are not touched.
    return g_extraRegistration.exchange(registration);
}

template <typename T, int n>
TarnixNative_lumr<T, n>::TarnixNative_lumr(oruFormatWrapper* host) : TarnixNative<T, n>(host)
{
    ORU_MEMBER_SCOPE(TarnixNative_lumr, TarnixNative_lumr);
}

template <typename T, int n>
TarnixNative_lumr<T, n>::~TarnixNative_lumr()
{
    ORU_MEMBER_SCOPE(TarnixNative_lumr, ~TarnixNative_lumr);
    // Must come before the modules are deleted, or the loader could still reach them. The base
    // destructor stops it again, but that runs after this body and would be too late.
    this->m_programs.stopLoader();  // the loader reaches this engine: it stops before any of it goes
    this->deleteCurrentModules();
}

template <typename T, int n>
bool TarnixNative_lumr<T, n>::acceptChunkMagic(const char* magic)
{
    // Exactly four bytes are compared, so the magic needs no terminating zero but must have four
    // readable bytes. The null test comes first and keeps memcmp from being reached.
    return magic && (std::memcmp(magic, "KQ2a", 4) == 0 || std::memcmp(magic, "KQ3a", 4) == 0);
}

template <typename T, int n>
void TarnixNative_lumr<T, n>::LoadModuleCoreCategories()
{
    ORU_MEMBER_SCOPE(TarnixNative_lumr, LoadModuleCoreCategories);
    std::vector<orucModuleCategory>& categories = this->m_chainEditor.categories();
    // The position in the list is separate from the first number: Preamps stands third but carries
    // 0. Each first number from 0 to 6 and each last number from 8 to 14 is used once; a new entry
    // should keep them distinct.
    categories.push_back({5, "Stomp boxes", 11});
    categories.push_back({4, "Amps", 14});
    categories.push_back({0, "Preamps", 8});
    categories.push_back({2, "Poweramps", 9});
    categories.push_back({3, "Speakers", 10});
    categories.push_back({1, "Effects", 12});
    categories.push_back({6, "Tools", 13});
    ORU_LOG(ORU_LOG_VERBOSE, "Loaded categories: %d", static_cast<int>(categories.size()));
}

template <typename T, int n>
void TarnixNative_lumr<T, n>::LoadModuleCoreList()
{
    ORU_MEMBER_SCOPE(TarnixNative_lumr, LoadModuleCoreList);
    std::vector<MODULE_CORE_INFO>& cores = this->m_chainEditor.moduleCores();
    registerStockModules(cores);
    // Loaded once into a local, so the pointer tested is the pointer called even if another thread
    // swaps it in between.
    if (oruModuleRegistration extra = g_extraRegistration.load()) extra(cores);
    ORU_LOG(ORU_LOG_VERBOSE, "Loaded module cores: %d", static_cast<int>(cores.size()));
}

template <typename T, int n>
void TarnixNative_lumr<T, n>::registerStockModules(std::vector<MODULE_CORE_INFO>& cores)
{
    oruRegisterEditionModules(cores);
}

void oruRegisterEditionModules(std::vector<MODULE_CORE_INFO>& cores)
{
    // The product's module types register here, each with its own line, in this order:
    // fx_gr8, reverb_2, amp_tavrelCorvane, amp_tavrelBrimstar, pre_tavrelCorvane,
    // power_tavrelCorvane, power_01, convolver, ped_screamer, compressor_simple, chorus,
    // wah, fx_03, delay2, utl_tuner, utl_levels.
    fx_gr8_register(cores);
    // Each call appends to the same vector, so the order of the lines is the order of the list. A
    // type added here also needs its line in oruRegisterStockPanels.
    reverb_2_register(cores);
    amp_tavrelCorvane_register(cores);
    amp_tavrelBrimstar_register(cores);
    pre_tavrelCorvane_register(cores);
    power_tavrelCorvane_register(cores);
    power_01_register(cores);
    convolver_register(cores);
    ped_screamer_register(cores);
    compressor_simple_register(cores);
    chorus_register(cores);
    wah_register(cores);
    fx_03_register(cores);
    delay2_register(cores);
    utl_tuner_register(cores);
    utl_levels_register(cores);
}

// The member definitions live in this source file, so each combination in use is instantiated here
// and matched by an extern template line in the header.
template class TarnixNative_lumr<float, 0>;
template class TarnixNative_lumr<double, 1>;

II_miscNativeAccess* oruCreateEditionEngine(bool doublePrecision, oruFormatWrapper* host)
{
    // The result is a bare new object, which the caller has to delete.
    if (doublePrecision) return new TarnixNative_lumr<double, 1>(host);
    return new TarnixNative_lumr<float, 0>(host);
}

const oruEdition& oruTarnixEdition()
{
    // Built at the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const oruEdition edition{&oruCreateEditionEngine, &oruEditionStockParameters,
                                    &oruEditionAutomatableParameters};
    return edition;
}
