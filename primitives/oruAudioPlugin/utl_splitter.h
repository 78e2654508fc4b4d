#pragma once
// The two splitter modules mark where a chain divides into two parallel paths:
// utl_splitter_a opens path A, utl_splitter_b opens path B; the merge point that follows
// joins them again. They do not touch the signal: the chain walk sees their chain roles and
// routes the paths. Their preset data (mix and the two pans in percent, a switch) only
// travels with the module's preset block. The engine creates them itself in front of a
// merge point; they are not registered module types.
#include <cstdint>

#include "oruParam.h"
#include "orucModuleCore.h"
#include "oruStockIds.h"

// Preset data of both splitters, 80 bytes in both precisions.
struct utl_splitter_preset {
    oruParamFloat fMixPercent;   // stock parameter 141 "Dry/wet mix", 0..100, default 50
    oruParamFloat fPanAPercent;  // stock parameter 230 "Pan chain A", 0..100, default 50
    oruParamFloat fPanBPercent;  // stock parameter 231 "Pan chain B", 0..100, default 50
    oruParamBool bFeature1;      // stock parameter 19 "Enable or disable feature 1", default off
    uint8_t reserved[64];        // zero
};
static_assert(sizeof(utl_splitter_preset) == 80, "the splitter preset data is stored as 80 bytes");

template <typename T, int n>
class utl_splitter_a : public orucModuleCore<T, n> {
public:
    // Module core, then the preset data: all zero, then mix and pans 50 and the switch off.
    explicit utl_splitter_a(II_miscNativeAccess* host);
    ~utl_splitter_a() override = default;

    const char* getTypeName() override { return "utl_splitter_a"; }
    int getCategory() override { return 6; }
    int getChainRole() override { return oruCode(oruChainRole::OpenA); }
    int setPresetData(const void* data, int size) override;
    int getPresetDataSize() override { return static_cast<int>(sizeof(m_preset)); }
    const void* storedPresetData() const override { return &m_preset; }
    void OnPrepare(const orucProcessSpec& spec) override;

    const utl_splitter_preset& presetData() const { return m_preset; }

protected:
    utl_splitter_preset m_preset;  // the module's preset data
};

template <typename T, int n>
class utl_splitter_b : public utl_splitter_a<T, n> {
public:
    explicit utl_splitter_b(II_miscNativeAccess* host) : utl_splitter_a<T, n>(host) {}

    const char* getTypeName() override { return "utl_splitter_b"; }
    int getChainRole() override { return oruCode(oruChainRole::OpenB); }
};

extern template class utl_splitter_a<float, 0>;
extern template class utl_splitter_a<double, 1>;
extern template class utl_splitter_b<float, 0>;
extern template class utl_splitter_b<double, 1>;
