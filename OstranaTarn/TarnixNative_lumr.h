#pragma once
// The edition engine the host wrappers create: the product's names, chunk magics,
// module categories and module type registry.
#include "TarnixNative.h"

template <typename T, int n>
class TarnixNative_lumr : public TarnixNative<T, n> {
public:
    explicit TarnixNative_lumr(oruFormatWrapper* host) : TarnixNative<T, n>(host) {}
    ~TarnixNative_lumr() override = default;

    const char* getProductString() override { return "Ostrana Lumr"; }
    wxString getProgramFileType() override { return "Tarnisprogram"; }
    void OnPostCtor() override {}
    const char* getChunkMagic() override { return "KQ2a"; }
    // "KQ2a" and "KQ3a" are readable; a null pointer is not.
    bool acceptChunkMagic(const char* magic) override;
    void LoadModuleCoreCategories() override;
    void LoadModuleCoreList() override;
};

extern template class TarnixNative_lumr<float, 0>;
extern template class TarnixNative_lumr<double, 1>;
