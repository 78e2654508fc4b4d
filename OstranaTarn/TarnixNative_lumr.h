#pragma once
// The edition engine the host wrappers create: the product's names, chunk magics,
// module categories and module type registry.
#include <vector>

#include "TarnixNative.h"
#include "oruEdition.h"

// The product's edition, which the entry code installs with oruInstallEdition: its engine
// factory and its stock parameter catalogue.
const oruEdition& oruTarnixEdition();
// The edition's parts: the edition engine of one precision, the catalogue's rows and the
// automatable ids in host-index order (`count` receives their number).
II_miscNativeAccess* oruCreateEditionEngine(bool doublePrecision, oruFormatWrapper* host);
const orucStockParameterDefinition* oruEditionStockParameters(int* count);
const int32_t* oruEditionAutomatableParameters(int* count);
// Appends the product's own module types to `cores`, in the chooser's order.
void oruRegisterEditionModules(std::vector<MODULE_CORE_INFO>& cores);

// Extra module types that LoadModuleCoreList registers after the product's own, in every
// engine created afterwards (tools and tests; null: none). Returns the previous one.
typedef void (*oruModuleRegistration)(std::vector<MODULE_CORE_INFO>& cores);
oruModuleRegistration oruSetExtraModuleRegistration(oruModuleRegistration registration);

template <typename T, int n>
class TarnixNative_lumr : public TarnixNative<T, n> {
public:
    explicit TarnixNative_lumr(oruFormatWrapper* host);
    ~TarnixNative_lumr() override;

    const char* getProductString() override { return "Ostrana Lumr"; }
    wxString getProgramFileType() override { return "Tarnisprogram"; }
    void OnPostCtor() override {}
    const char* getChunkMagic() override { return "KQ2a"; }
    // "KQ2a" and "KQ3a" are readable; a null pointer is not.
    bool acceptChunkMagic(const char* magic) override;
    // Append (never clear first) the seven categories, then the registered module types.
    void LoadModuleCoreCategories() override;
    void LoadModuleCoreList() override;

protected:
    // Appends the product's own module types in the chooser's order. Engines of the
    // registry's own tests leave it out to see their test types alone.
    virtual void registerStockModules(std::vector<MODULE_CORE_INFO>& cores);
};

extern template class TarnixNative_lumr<float, 0>;
extern template class TarnixNative_lumr<double, 1>;
