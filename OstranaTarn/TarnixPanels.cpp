/*
 * Ties each stock module type's name to a factory for its panel class, so the editor can make the
 * right panel from the type name alone.
 */
#include "TarnixPanels.h"

#include "amp_tavrelBrimstar_gui.h"
#include "amp_tavrelCorvane_gui.h"
#include "chorus_gui.h"
#include "compressor_simple_gui.h"
#include "convolver_gui.h"
#include "delay_gui.h"
#include "fx_03_gui.h"
#include "fx_gr8_gui.h"
#include "ped_screamer_gui.h"
#include "power_01_gui.h"
#include "power_tavrelCorvane_gui.h"
#include "pre_tavrelCorvane_gui.h"
#include "reverb_2_gui.h"
#include "utl_levels_gui.h"
#include "utl_tuner_gui.h"
#include "wah_gui.h"

// Each name must match the type name its module registers under, since the string is the only link
// between the two lists. A repeated call replaces the entries, so calling this again is harmless.
void oruRegisterStockPanels()
{
    // One line per registered module type, in the order of registerStockModules.
    oruRegisterModulePanel("fx_gr8", oruMakePanel<fx_gr8_gui>);
    oruRegisterModulePanel("reverb_2", oruMakePanel<reverb_2_gui>);
    oruRegisterModulePanel("amp_tavrelCorvane", oruMakePanel<amp_tavrelCorvane_gui>);
    oruRegisterModulePanel("amp_tavrelBrimstar", oruMakePanel<amp_tavrelBrimstar_gui>);
    oruRegisterModulePanel("pre_tavrelCorvane", oruMakePanel<pre_tavrelCorvane_gui>);
    oruRegisterModulePanel("power_tavrelCorvane", oruMakePanel<power_tavrelCorvane_gui>);
    oruRegisterModulePanel("power_01", oruMakePanel<power_01_gui>);
    oruRegisterModulePanel("convolver", oruMakePanel<convolver_gui>);
    oruRegisterModulePanel("ped_screamer", oruMakePanel<ped_screamer_gui>);
    oruRegisterModulePanel("compressor_simple", oruMakePanel<compressor_simple_gui>);
    oruRegisterModulePanel("chorus", oruMakePanel<chorus_gui>);
    oruRegisterModulePanel("wah", oruMakePanel<wah_gui>);
    oruRegisterModulePanel("fx_03", oruMakePanel<fx_03_gui>);
    // Both the name and the class carry the 2, although the include is delay_gui.h.
    oruRegisterModulePanel("delay2", oruMakePanel<delay2_gui>);
    oruRegisterModulePanel("utl_tuner", oruMakePanel<utl_tuner_gui>);
    oruRegisterModulePanel("utl_levels", oruMakePanel<utl_levels_gui>);
}
