/*
 * Hands the base panel a table tying each control to a parameter id, then polls the gain reduction
 * from a timer handler that restarts its own one-shot timer.
 */
#include "compressor_simple_gui.h"

#include <wx/timer.h>

#include "oruControl.h"
#include "oruLog.h"
#include "oruPanelRules.h"
#include "oruUiProviders.h"

namespace {

// Names the bar both in the table and in OnTimer's lookup, so the two must stay the same string.
constexpr const char* kBar = "IDS_PROGRESS_COMPRESSION";
constexpr int kFirstUpdateMs = 50, kUpdateMs = 100;

const oruPanelBinding kTable[] = {
    {"IDS_COMPRESSION", oruId(oruStockId::Compression), oruBindingKind::Knob, true},
    {"IDS_THRESHOLD", oruId(oruStockId::Threshold), oruBindingKind::Knob, true},
    {"IDS_ATTACK_MS", oruId(oruStockId::AttackSpeedMs), oruBindingKind::Knob, true},
    {"IDS_VOLUME", oruId(oruStockId::OutputLevel113), oruBindingKind::Knob, true},
    {kBar, kOruCompressorGainReduction, oruBindingKind::Display, false},
};

}  // namespace

compressor_simple_gui::compressor_simple_gui(wxWindow* parent, II_miscCoreAccess* core, II_miscNativeAccess* engine,
                                             const int position[2])
    : oruBoundPanel(parent, core, engine, position, "IDS_COMPRESSOR_SIMPLE_GUI", "comp_simple_background.jpg", kTable)
{
    Bind(wxEVT_TIMER, &compressor_simple_gui::OnTimer, this, kTimerId);
    m_pTimer = oruUiProviders::current().makeTimer(this, kTimerId);
    // A failed start is only logged: the knobs do not depend on the timer.
    if (!m_pTimer || !m_pTimer->Start(kFirstUpdateMs, wxTIMER_ONE_SHOT))
        ORU_LOG(ORU_LOG_ERROR, "Could not start timer");
}

compressor_simple_gui::~compressor_simple_gui()
{
    delete m_pTimer;  // stops it
    m_pTimer = nullptr;
}

void compressor_simple_gui::OnCoreDetached()
{
    if (m_pTimer) m_pTimer->Stop();
}

void compressor_simple_gui::OnTimer(wxTimerEvent&)
{
    if (!m_pTimer) return;
    m_pTimer->Stop();
    // Returning without a restart ends the polling for good, as only the constructor and this
    // handler start the timer.
    if (!getCore()) return;  // the module is gone: no more updates
    auto* bar = controlAs<oruControl>(kBar);
    // A nested call leaves the bar alone but keeps the timer armed.
    if (m_bInTimer || !bar) {
        m_pTimer->Start(kUpdateMs, wxTIMER_ONE_SHOT);
        return;
    }
    m_bInTimer = true;
    // These values stand if the callback does not run.
    float reductionDb = 0.0f;
    bool active = false;
    withCore([&](II_miscCoreAccess& core) {
        core.getParameterFloat(kOruCompressorGainReduction, &reductionDb);
        active = core.isActive();
    });
    bar->setValue(oruCompressorBarValue(reductionDb, active));
    bar->Update();
    // Asked again because events dispatched by the repaint may have detached the module, and a
    // restart would undo OnCoreDetached's stop.
    if (getCore()) m_pTimer->Start(kUpdateMs, wxTIMER_ONE_SHOT);
    m_bInTimer = false;
}
