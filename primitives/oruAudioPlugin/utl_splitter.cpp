#include "utl_splitter.h"

#include <cstring>

#include "oruEditorServices.h"
#include "oruLog.h"

namespace {

// Stock parameter ids the splitter hands to its own setters on prepare.

void loadDefaults(utl_splitter_preset& p)
{
    p.fMixPercent = 50.0f;
    p.fPanAPercent = 50.0f;
    p.fPanBPercent = 50.0f;
    p.bFeature1 = false;
}

}  // namespace

template <typename T, int n>
utl_splitter_a<T, n>::utl_splitter_a(II_miscNativeAccess* host) : orucModuleCore<T, n>(host)
{
    std::memset(&m_preset, 0, sizeof m_preset);
    loadDefaults(m_preset);
}

template <typename T, int n>
int utl_splitter_a<T, n>::setPresetData(const void* data, int size)
{
    if (data) {
        // Never more than the 80 bytes of the record, whatever the caller passes.
        const int bytes = size < 0 ? 0 : (size > getPresetDataSize() ? getPresetDataSize() : size);
        std::memcpy(&m_preset, data, bytes);
    } else {
        loadDefaults(m_preset);  // the reserved bytes stay as they are
    }
    return 1;
}

template <typename T, int n>
void utl_splitter_a<T, n>::OnPrepare(const orucProcessSpec& /*spec*/)
{
    ORU_MEMBER_SCOPE(utl_splitter_a, OnPrepare);
    const float panA = m_preset.fPanAPercent.get();
    const float panB = m_preset.fPanBPercent.get();
    const float mix = m_preset.fMixPercent.get();
    // The splitters answer none of these ids themselves: the values only travel with the
    // preset block, and a derived module may take them up.
    this->setParameterFloat(oruCode(oruStockId::PanChainA), panA);
    this->setParameterFloat(oruCode(oruStockId::PanChainB), panB);
    this->setParameterFloat(oruCode(oruStockId::DryWetMix), mix);
    this->setParameterBool(oruCode(oruStockId::EnableOrDisableFeature1), m_preset.bFeature1.raw() == ORUC_SWITCH_ON);
}

template class utl_splitter_a<float, 0>;
template class utl_splitter_a<double, 1>;
template class utl_splitter_b<float, 0>;
template class utl_splitter_b<double, 1>;
