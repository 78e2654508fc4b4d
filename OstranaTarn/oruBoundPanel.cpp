/*
 * Drives a panel's skin controls from a binding table, in both directions. Creation loads the XRC
 * resource, looks up the window for each table entry and stores it in m_controls at the entry's
 * own index; later lookups, refreshes and events go through that vector. Scroll and button events
 * come back by window id, are matched to their entry, and end as parameter writes or as the filter
 * editor. Refreshing runs the other way, from the module's values into the controls, and ends with
 * the panel's own rules. Null slots stand for controls the skin lacks or the panel removed, so the
 * code tests a slot before using it.
 */
#include "oruBoundPanel.h"

#include <wx/toplevel.h>
#include <wx/weakref.h>
#include <wx/xrc/xmlres.h>

#include "TweakModuleGenfilter.h"
#include "oruControl.h"
#include "oruTipWindow.h"
#include "oruGenericGUI.h"
#include "oruPanelRules.h"
#include "oruPushButton.h"

namespace {

// Yields null when the parent is not an oruGenericGUI, and the base class is then constructed with
// that null.
oruGenericGUI* editorOf(wxWindow* parent) { return dynamic_cast<oruGenericGUI*>(parent); }

bool isKnob(oruBindingKind kind) { return kind == oruBindingKind::Knob || kind == oruBindingKind::WholeKnob; }
bool isChoice(oruBindingKind kind) { return kind == oruBindingKind::IntChoice || kind == oruBindingKind::BoolChoice; }

// The nine scroll event types a value control may raise.
const wxEventTypeTag<wxScrollEvent> kScrollEvents[] = {
    wxEVT_SCROLL_TOP,      wxEVT_SCROLL_BOTTOM,     wxEVT_SCROLL_LINEUP,
    wxEVT_SCROLL_LINEDOWN, wxEVT_SCROLL_PAGEUP,     wxEVT_SCROLL_PAGEDOWN,
    wxEVT_SCROLL_THUMBTRACK, wxEVT_SCROLL_THUMBRELEASE, wxEVT_SCROLL_CHANGED,
};

}  // namespace

// The table is held as a span and the two names as bare pointers, so all three must outlive the
// panel. m_controls gets one null slot per entry up front, which makes the lookups harmless before
// creation.
oruBoundPanel::oruBoundPanel(wxWindow* parent, II_miscCoreAccess* core, II_miscNativeAccess* engine,
                             const int position[2], const char* resource, const char* background,
                             std::span<const oruPanelBinding> table)
    : oruModulePanel(editorOf(parent), core, engine, position),
      m_resource(resource),
      m_background(background),
      m_table(table),
      m_controls(table.size(), nullptr)
{
}

wxString oruBoundPanel::getBackgroundFileName() { return m_background; }

bool oruBoundPanel::OnCreatePanelAndControls()
{
    // The result can be dropped here because m_bLoaded keeps it and the second step returns it.
    // The second step runs even after a failed load.
    OnBeginPanelAndControls();
    return OnFinishPanelAndControls();
}

bool oruBoundPanel::OnBeginPanelAndControls()
{
    // This form of LoadPanel completes the already constructed object instead of making a new
    // panel, so the derived class and its members stay in place.
    m_bLoaded = wxXmlResource::Get()->LoadPanel(this, getParentGUI(), m_resource);
    return m_bLoaded;
}

bool oruBoundPanel::OnFinishPanelAndControls()
{
    for (const oruPanelBinding& binding : m_table) {
        wxWindow* found = FindWindow(XRCID(binding.xrcId));
        // indexOf subtracts addresses, so the binding must be a reference into m_table; a copied
        // entry would give a meaningless index.
        m_controls[indexOf(binding)] = found;
        if (found) bindEvents(binding, found);
    }
    // Runs before Layout so that controls a panel removes or hides here are taken into account
    // when sizes are computed.
    afterCreate();
    Layout();
    return m_bLoaded;
}

// Handlers are bound on the panel, not on the control: these are command events, which travel up
// from child to parent, and the id picks out the sender. Action entries are bound too, and reach
// OnButton.
void oruBoundPanel::bindEvents(const oruPanelBinding& binding, wxWindow* control)
{
    const int id = control->GetId();
    if (isKnob(binding.kind)) {
        for (const auto& type : kScrollEvents) Bind(type, &oruBoundPanel::OnKnobEvent, this, id);
    } else if (binding.kind != oruBindingKind::Display) {
        Bind(wxEVT_BUTTON, &oruBoundPanel::OnButtonEvent, this, id);
    }
}

wxWindow* oruBoundPanel::control(const char* xrcId) const
{
    const int id = XRCID(xrcId);
    // Ids are compared as XRCID numbers, not as string pointers. When several entries name the
    // same control, the first one found answers.
    for (size_t k = 0; k < m_table.size(); ++k)
        if (m_controls[k] && XRCID(m_table[k].xrcId) == id) return m_controls[k];
    return nullptr;
}

const oruPanelBinding* oruBoundPanel::bindingOfWindowId(int windowId) const
{
    for (size_t k = 0; k < m_table.size(); ++k)
        if (m_controls[k] && m_controls[k]->GetId() == windowId) return &m_table[k];
    return nullptr;
}

bool oruBoundPanel::moduleActive()
{
    // Stays false when withCore does not run the callback, so a panel without a reachable module
    // counts as inactive.
    bool active = false;
    withCore([&active](II_miscCoreAccess& core) { active = core.isActive(); });
    return active;
}

void oruBoundPanel::removeControl(const char* xrcId)
{
    const int id = XRCID(xrcId);
    for (size_t k = 0; k < m_table.size(); ++k) {
        if (!m_controls[k] || XRCID(m_table[k].xrcId) != id) continue;
        m_controls[k]->Destroy();
        // Destroy deletes a child window at once, so the slot must be cleared or the next refresh
        // would use a dangling pointer.
        m_controls[k] = nullptr;
    }
}

void oruBoundPanel::setTip(oruControl& control, const wxString& text, bool now)
{
    const oruTipWindow* shown = oruControl::currentTipWindow();
    control.setTipText(text, now || (shown && shown->IsShown() && shown->control() == &control));
}

void oruBoundPanel::enableControl(const char* xrcId, bool enable)
{
    if (wxWindow* c = control(xrcId)) c->Enable(enable);
}

// --- refresh ---

void oruBoundPanel::OnRefreshFromCore()
{
    for (const oruPanelBinding& binding : m_table)
        if (wxWindow* c = m_controls[indexOf(binding)]) refreshBinding(binding, *c);
    afterRefresh();
}

void oruBoundPanel::refreshBinding(const oruPanelBinding& binding, wxWindow& control)
{
    switch (binding.kind) {
    case oruBindingKind::Knob:
    case oruBindingKind::WholeKnob:
        if (auto* knob = dynamic_cast<oruControl*>(&control)) {
            // A module that does not answer leaves the knob where it is.
            float value = knob->externalValue();
            getParameterFloat(binding.parameter, value);
            knob->setValue(value);
        }
        break;
    case oruBindingKind::OnOff:
    case oruBindingKind::OnOffInverted:
        if (auto* button = dynamic_cast<oruPushButton*>(&control)) {
            // Without an answer this stays false: an OnOff button then shows released and an
            // OnOffInverted one pressed.
            bool on = false;
            getParameterBool(binding.parameter, on);
            button->setState(binding.kind == oruBindingKind::OnOff ? on : !on, false);
        }
        break;
    case oruBindingKind::IntChoice:
        if (auto* button = dynamic_cast<oruPushButton*>(&control)) {
            int value = 0;  // 0 when the module does not answer
            getParameterInt(binding.parameter, value);
            // With buttons of arg 0, 1 and 2 and a stored 2, the third alone shows pressed; a
            // stored 5 leaves all three released.
            button->setState(value == binding.arg, false);
        }
        break;
    case oruBindingKind::BoolChoice:
        if (auto* button = dynamic_cast<oruPushButton*>(&control)) {
            bool value = true;  // true when the module does not answer
            getParameterBool(binding.parameter, value);
            button->setState(value == (binding.arg != 0), false);
        }
        break;
    default:
        break;
    }
}

// --- knobs ---

float oruBoundPanel::knobValue(const oruPanelBinding& binding, const oruControl& knob)
{
    return oruKnobValue(knob, binding.kind == oruBindingKind::WholeKnob);
}

float oruBoundPanel::sendKnob(const oruPanelBinding& binding, oruControl& knob)
{
    const float v = knobValue(binding, knob);
    setParameterFromKnob(binding.parameter, v, binding.notifyHost);
    return v;
}

void oruBoundPanel::OnKnob(const oruPanelBinding& binding, oruControl& knob) { sendKnob(binding, knob); }

void oruBoundPanel::OnKnobEvent(wxScrollEvent& event)
{
    const oruPanelBinding* binding = bindingOfWindowId(event.GetId());
    if (!binding) return;
    if (auto* knob = dynamic_cast<oruControl*>(m_controls[indexOf(*binding)])) OnKnob(*binding, *knob);
}

// --- buttons ---

void oruBoundPanel::showChoice(int parameter, int value)
{
    // Matches on the parameter, so one click also releases the sibling buttons of the set. The
    // value is compared with arg itself, not as a bool.
    for (const oruPanelBinding& binding : m_table) {
        if (binding.parameter != parameter || !isChoice(binding.kind)) continue;
        if (auto* button = dynamic_cast<oruPushButton*>(m_controls[indexOf(binding)]))
            button->setState(binding.arg == value, false);
    }
}

void oruBoundPanel::runTweak(int band, const wxString& caption, bool refreshAfter)
{
    // Owned by this frame, not by the panel: the panel may go while the editor is open.
    TweakModuleGenfilter editor(wxGetTopLevelParent(this), wxID_ANY, caption, wxDefaultPosition, wxSize(400, 300),
                                wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER);
    // The chain may change while the editor is open (a program change from the host): this
    // panel is then gone when the editor closes.
    wxWeakRef<oruBoundPanel> alive(this);
    // The editor's changes to the running filters go in under the chain lock, and only while
    // the module it was bound to is still this panel's.
    II_miscCoreAccess* bound = nullptr;
    editor.setCoreLock([alive, &bound](const std::function<void()>& batch) {
        bool ran = false;
        if (alive)
            alive->withCore([&](II_miscCoreAccess& core) {
                // After a module change the address differs from the bound one, so the batch is
                // skipped and the false result tells the editor that nothing was applied.
                if (&core != bound) return;
                batch();
                ran = true;
            });
        return ran;
    });
    // The module binds the editor to its band's record and filters in place.
    if (!withCore([&](II_miscCoreAccess& core) {
            // Kept for comparison by address; the lock callback never calls through it.
            bound = &core;
            core.setupFilterEditor(&editor, band);
        }))
        return;
    // Runs a nested event loop. The withCore call above has already returned, so the module is not
    // held while the editor is open.
    editor.ShowModal();
    // The weak reference is tested first because OnRefreshFromCore needs a living panel. For the
    // same reason a caller must not touch the panel after runTweak returns, unless it checks for
    // itself.
    if (alive && refreshAfter) OnRefreshFromCore();
}

void oruBoundPanel::OnButton(const oruPanelBinding& binding, wxWindow& control)
{
    auto* button = dynamic_cast<oruPushButton*>(&control);
    switch (binding.kind) {
    case oruBindingKind::OnOff:
    case oruBindingKind::OnOffInverted:
        if (!button) return;
        setParameterBool(binding.parameter, binding.kind == oruBindingKind::OnOff ? button->getState() : !button->getState(),
                         binding.notifyHost);
        // A value on its way to the audio thread is shown by the editor's idle once it arrived.
        if (binding.refreshAfter && !lastValueWaits()) OnRefreshFromCore();
        break;
    case oruBindingKind::Reset:
        setParameterFloat(binding.parameter, 0.0f, binding.notifyHost);
        OnRefreshFromCore();
        break;
    case oruBindingKind::Tweak:
        runTweak(binding.arg, wxGetTranslation(binding.caption ? binding.caption : "Tweak"), binding.refreshAfter);
        break;
    case oruBindingKind::Select:
        setParameterBool(binding.parameter, true, binding.notifyHost);
        // A refresh while the value still waits would read the old one back into the controls.
        if (!lastValueWaits()) OnRefreshFromCore();
        break;
    case oruBindingKind::IntChoice:
        // The set is shown explicitly because a click may have released the button that was
        // already chosen; this presses it again, and no refresh is needed.
        showChoice(binding.parameter, binding.arg);
        setParameterInt(binding.parameter, binding.arg, binding.notifyHost);
        break;
    case oruBindingKind::BoolChoice:
        showChoice(binding.parameter, binding.arg);
        setParameterBool(binding.parameter, binding.arg != 0, binding.notifyHost);
        break;
    default:
        break;
    }
}

void oruBoundPanel::OnButtonEvent(wxCommandEvent& event)
{
    const oruPanelBinding* binding = bindingOfWindowId(event.GetId());
    if (!binding) return;
    if (wxWindow* c = m_controls[indexOf(*binding)]) OnButton(*binding, *c);
}

// --- the amplifier family ---

void oruAmpFamilyPanel::enableDisableAllControls()
{
    // The blanket change has to come first: the refresh ends in afterRefresh, where a panel can
    // put its channel rules back on top.
    doEnableDisableAllControls();
    OnRefreshFromCore();
}

void oruAmpFamilyPanel::OnDebugToggle() { setParameterBool(oruId(oruStockId::DebugSwitch), true, false); }

void oruAmpFamilyPanel::applyCorvaneChannelRules()
{
    // Without an answer the lead channel is assumed. For example, active with clean true enables
    // the bright switch and the four tone and output controls and disables the three lead
    // controls; an inactive module disables all eight.
    bool clean = false;
    getParameterBool(oruId(oruStockId::Clean), clean);
    const bool active = moduleActive();
    enableControl("IDS_BRIGHT", active && clean);
    for (const char* lead : {"IDS_SECOND_GAIN", "IDS_VOLUME_BOOST", "IDS_GAIN_BOOST"}) enableControl(lead, active && !clean);
    for (const char* tone : {"IDS_BASS", "IDS_MID", "IDS_TREBLE", "IDS_OUTPUT_ADJUST"}) enableControl(tone, active);
}
