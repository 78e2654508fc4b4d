/*
 * Works out, without keeping any state, where a dropped module goes and what the module chooser
 * starts with. The drop index is computed from the arguments alone, while the chooser functions
 * query the engine and change nothing in it.
 */
#include "oruModulePanelEdits.h"

#include "oruLog.h"

namespace {
constexpr int kAmpsCategory = 4;
}

int oruDropIndex(int from, const oruDropTarget& target, int moduleCount)
{
    switch (target.kind) {
    // A move keeps the module count, so the last valid index is one below it.
    case oruDropTarget::Kind::Filler:
        return moduleCount - 1;
    case oruDropTarget::Kind::Header:
        return 0;
    case oruDropTarget::Kind::Module:
        break;
    }
    // From 5 onto an opening splitter at 2 gives 3; from 1 onto the same splitter it stays 2.
    int to = target.index;
    // Moved up onto a splitter, the module lands behind it, inside its path.
    if ((target.role == oruCode(oruChainRole::OpenA) || target.role == oruCode(oruChainRole::OpenB)) && to < from) ++to;
    return to;
}

std::vector<MODULE_CORE_INFO> oruChooserModules(II_miscNativeAccess& engine)
{
    // Copied, so that clearing bAvailable below leaves the engine's own list as it was.
    std::vector<MODULE_CORE_INFO> modules = *engine.getModuleCoreList();
    for (int i = 0; i < engine.getModuleCount() && !modules.empty(); ++i) {
        if (engine.getChainRoleAt(i) <= oruCode(oruChainRole::Inline)) continue;
        ORU_LOG(ORU_LOG_STATUS, "Chain contains a splitter - remove that from GUI in Choose Module");
        // The entry is flagged rather than erased, so the others keep their positions.
        for (MODULE_CORE_INFO& info : modules) {
            if (info.sName != "utl_splitter_merge") continue;
            info.bAvailable = false;
            ORU_LOG(ORU_LOG_STATUS, "Found splitter in vCores. Removing it.");
            break;
        }
        break;
    }
    return modules;
}

int oruChooserInitialCategory(II_miscNativeAccess& engine, const char* typeName, bool atThisModule)
{
    if (atThisModule && typeName) return engine.getModuleCoreCategory(wxString::FromUTF8(typeName));
    return kAmpsCategory;
}
