/*
 * Runs the tuner panel: it connects the controls to module parameters and redraws two displays
 * from a timer. afterCreate prepares clean background copies and starts the one-shot timer;
 * OnTimer then reads the module, lets oruTunerTick paint into the controls' images, shows them and
 * arms the timer again. Note names are fetched from the module during that drawing through a
 * callback to noteName. The mute and noise buttons depart from the base class's handling.
 */
#include "utl_tuner_gui.h"

#include <cstring>

#include <wx/timer.h>

#include "oruLog.h"
#include "oruPushButton.h"
#include "oruStaticBitmap.h"
#include "oruUiProviders.h"

namespace {

constexpr const char* kGraph = "IDS_GRAPH_BITMAP";
constexpr const char* kStrobe = "IDS_STROBE_BITMAP";
constexpr const char* kSilence = "IDS_SILENCE";
constexpr const char* kNoise = "IDS_NOISE";

// The two displays carry -1 in place of a parameter, because OnTimer paints them from several
// readings.
const oruPanelBinding kTable[] = {
    {kGraph, -1, oruBindingKind::Display, false},
    {kStrobe, -1, oruBindingKind::Display, false},
    {"IDS_A", kOruTunerReference, oruBindingKind::WholeKnob, false},
    {kSilence, oruId(oruStockId::EnableOrDisableFeature1), oruBindingKind::OnOff, false},
    {kNoise, oruId(oruStockId::EnableOrDisableFeature2), oruBindingKind::Action, false},
};

// A copy of a picture control's own picture; null when it holds none.
std::unique_ptr<oruBitmap> copyOfPicture(oruStaticBitmap* picture)
{
    // The tests run from the control inwards, so a missing control or an unloaded picture gives
    // null, and drawing then goes on without a background.
    if (!picture || !picture->m_picture || !picture->m_picture->IsOk()) return nullptr;
    return std::make_unique<oruBitmap>(*picture->m_picture);
}

}  // namespace

utl_tuner_gui::utl_tuner_gui(wxWindow* parent, II_miscCoreAccess* core, II_miscNativeAccess* engine,
                             const int position[2])
    : oruBoundPanel(parent, core, engine, position, "IDS_UTL_TUNER_GUI", "utl_tuner_background.jpg", kTable)
{
}

utl_tuner_gui::~utl_tuner_gui()
{
    delete m_pTimer;  // stops it
    m_pTimer = nullptr;
}

void utl_tuner_gui::afterCreate()
{
    ORU_FUNCTION_SCOPE();
    m_pGraphBackground = copyOfPicture(controlAs<oruStaticBitmap>(kGraph));
    // The scale goes onto the background copy, so the fading in each tick brings the ticks back
    // instead of wearing them away.
    if (m_pGraphBackground) oruTunerDrawScale(*m_pGraphBackground);
    m_pStrobeBackground = copyOfPicture(controlAs<oruStaticBitmap>(kStrobe));
    // Bound before the timer starts, so the first tick has its handler. If the start fails, the
    // error is logged and the displays stay still.
    Bind(wxEVT_TIMER, &utl_tuner_gui::OnTimer, this, kTimerId);
    m_pTimer = oruUiProviders::current().makeTimer(this, kTimerId);
    if (!m_pTimer || !m_pTimer->Start(kActiveMs, wxTIMER_ONE_SHOT)) ORU_LOG(ORU_LOG_ERROR, "Could not start timer");
}

void utl_tuner_gui::OnCoreDetached()
{
    // The timer object is kept until the destructor; a tick already queued is turned away by the
    // core check in OnTimer.
    if (m_pTimer) m_pTimer->Stop();
}

void utl_tuner_gui::refreshBinding(const oruPanelBinding& binding, wxWindow& control)
{
    if (std::strcmp(binding.xrcId, kSilence) != 0) {
        oruBoundPanel::refreshBinding(binding, control);
        return;
    }
    bool muted = true;  // true when the module does not answer
    getParameterBool(binding.parameter, muted);
    if (auto* button = dynamic_cast<oruPushButton*>(&control)) button->setState(muted, false);
}

void utl_tuner_gui::afterRefresh()
{
    // Noise is an action without a lasting state, so a refresh puts its button back up.
    if (auto* noise = controlAs<oruPushButton>(kNoise)) noise->setState(false, false);
}

void utl_tuner_gui::OnButton(const oruPanelBinding& binding, wxWindow& button)
{
    // Sends true on a press whatever the button shows, so it never acts as a toggle.
    if (std::strcmp(binding.xrcId, kNoise) == 0) setParameterBool(binding.parameter, true, false);
    else oruBoundPanel::OnButton(binding, button);
}

bool utl_tuner_gui::setsOnEditorThread(int id) const { return id == kOruTunerSelectNote; }

std::string utl_tuner_gui::noteName(int note)
{
    // The module forgets the selection after each request: select before every read.
    setParameterInt(kOruTunerSelectNote, note, false);
    wxString name;
    getParameterString(kOruTunerNoteName, name);
    return std::string(name.utf8_str());
}

void utl_tuner_gui::OnTimer(wxTimerEvent&)
{
    if (!m_pTimer || !getCore()) return;  // the module is gone: the timer stays stopped
    if (!moduleActive()) {
        // The slower tick only polls for the module becoming active again; pictures and display
        // state stay as they were.
        m_pTimer->Start(kInactiveMs, wxTIMER_ONE_SHOT);
        return;
    }
    oruTunerReading reading;
    // Only the numbers are fetched in here. The drawing comes afterwards, as it calls noteName,
    // which makes module requests of its own.
    withCore([&reading](II_miscCoreAccess& core) {
        // The tuner reports its readings without claiming them (its reads answer false).
        core.getParameterInt(kOruTunerNote, &reading.note);
        core.getParameterFloat(kOruTunerCents, &reading.cents);
        core.getParameterFloat(kOruTunerStrength, &reading.strength);
    });
    auto* graph = controlAs<oruStaticBitmap>(kGraph);
    auto* strobe = controlAs<oruStaticBitmap>(kStrobe);
    oruTunerImages images;
    // A missing control leaves a null image, which oruTunerTick skips.
    images.graph = graph ? graph->m_image.get() : nullptr;
    images.graphBackground = m_pGraphBackground.get();
    images.strobe = strobe ? strobe->m_image.get() : nullptr;
    images.strobeBackground = m_pStrobeBackground.get();
    oruTunerTick(m_state, reading, images, [this](int note) { return noteName(note); });
    for (oruStaticBitmap* display : {graph, strobe}) {
        if (!display) continue;
        // Passing false avoids erasing the background, which would flicker, and Update paints now
        // instead of waiting for the next paint event.
        display->Refresh(false);
        display->Update();
    }
    // Arming after the drawing means slow painting stretches the interval instead of piling up
    // ticks. The core is checked again in case the module left while this tick ran.
    if (getCore()) m_pTimer->Start(kActiveMs, wxTIMER_ONE_SHOT);
}
