/*
 * Drives the level panel from a repeating timer: each tick refreshes the two meters and advances
 * m_learn by one step. Pressing the learn button starts a learn and clears the module's peak hold;
 * when m_learn says so, a tick turns the held peak into a new output level. Turning the knob or
 * releasing the button cancels it.
 */
#include "utl_levels_gui.h"

#include <cstring>

#include <wx/timer.h>

#include "oruControl.h"
#include "oruLog.h"
#include "oruPushButton.h"
#include "oruUiProviders.h"

namespace {

constexpr const char* kLevel = "IDS_LEVEL_ADJUST";
constexpr const char* kLearn = "IDS_LEARN";

const oruPanelBinding kTable[] = {
    {kLevel, oruId(oruStockId::OutputLevel), oruBindingKind::Knob, true},
    {"IDS_LEFT", kOruLevelsLeft, oruBindingKind::Display, false},
    {"IDS_RIGHT", kOruLevelsRight, oruBindingKind::Display, false},
    {kLearn, kOruLevelsPeakReset, oruBindingKind::Action, false},
};

}  // namespace

utl_levels_gui::utl_levels_gui(wxWindow* parent, II_miscCoreAccess* core, II_miscNativeAccess* engine,
                               const int position[2])
    : oruBoundPanel(parent, core, engine, position, "IDS_UTL_LEVELS_GUI", "utl_levels_background.jpg", kTable)
{
}

utl_levels_gui::~utl_levels_gui()
{
    delete m_pTimer;  // stops it
    m_pTimer = nullptr;
}

void utl_levels_gui::afterCreate()
{
    Bind(wxEVT_TIMER, &utl_levels_gui::OnTimer, this, kTimerId);
    m_pTimer = oruUiProviders::current().makeTimer(this, kTimerId);
    // A failure is only logged: the panel stays usable, but without ticks the meters stand still
    // and a started learn does not finish.
    if (!m_pTimer || !m_pTimer->Start(kTickMs, wxTIMER_CONTINUOUS)) ORU_LOG(ORU_LOG_ERROR, "Could not start timer");
}

void utl_levels_gui::OnCoreDetached()
{
    if (m_pTimer) m_pTimer->Stop();
}

void utl_levels_gui::OnTimer(wxTimerEvent&)
{
    if (!getCore()) {
        if (m_pTimer) m_pTimer->Stop();  // the module is gone
        return;
    }
    auto* level = controlAs<oruControl>(kLevel);
    if (!level) return;
    for (const char* meterId : {"IDS_LEFT", "IDS_RIGHT"}) {
        auto* meter = controlAs<oruControl>(meterId);
        const oruPanelBinding* binding = meter ? bindingOfWindowId(meter->GetId()) : nullptr;
        if (!binding) continue;
        // Starts from the value already shown, so a read that writes nothing leaves the meter as
        // it was.
        float db = meter->externalValue();
        getParameterFloat(binding->parameter, db);
        meter->setValue(db);
        // Repaints at once instead of waiting for the next paint event.
        meter->Update();
    }
    const oruLevelLearn::Step step = m_learn.tick();
    if (step.release)
        if (auto* learn = controlAs<oruPushButton>(kLearn)) learn->setState(false, false);
    if (!step.setLevel) return;
    float peakDb = 0.0f;
    // The hold is measured before the output gain, so the learned level does not depend on the
    // knob's current setting.
    getParameterFloat(kOruLevelsPeakHold, peakDb);
    const float levelDb = oruLevelLearn::levelFor(peakDb);
    level->setValue(levelDb);
    setParameterFloat(oruId(oruStockId::OutputLevel), levelDb, false);
}

void utl_levels_gui::OnKnob(const oruPanelBinding& binding, oruControl& knob)
{
    // Turning the knob stops a learn.
    m_learn.cancel();
    if (auto* learn = controlAs<oruPushButton>(kLearn)) learn->setState(false, false);
    sendKnob(binding, knob);
}

void utl_levels_gui::OnButton(const oruPanelBinding& binding, wxWindow& button)
{
    if (std::strcmp(binding.xrcId, kLearn) != 0) return;
    auto* learn = dynamic_cast<oruPushButton*>(&button);
    if (learn && learn->getState()) {
        m_learn.start();
        // Clears the peak hold, so the level is worked out from input heard since the press and
        // not from an older, louder peak.
        setParameterBool(binding.parameter, true, false);
    } else {
        m_learn.cancel();
    }
}
