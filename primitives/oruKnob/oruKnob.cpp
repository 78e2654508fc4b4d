/*
 * Turns pointer movement, wheel notches and double clicks into the value of a rotary control,
 * draws it from layered images and builds it from XRC. A press or double click starts the motion
 * timer; each tick runs moveStep, which shifts the warped position, stores the value and notifies
 * the parent, until tick finds the knob at rest. Velocity, reset state and last cursor height
 * carry the motion between ticks. Integer mode shares this path without inertia.
 */
#include "oruKnob.h"

#include <algorithm>
#include <cmath>

#include <wx/filename.h>

#include "oruBitmapGui.h"
#include "oruDirectories.h"
#include "oruMessage.h"
#include "oruUiProviders.h"

wxIMPLEMENT_DYNAMIC_CLASS(oruKnob, oruControl);

wxBEGIN_EVENT_TABLE(oruKnob, oruControl)
    EVT_TIMER(kOruKnobTimerId, oruKnob::OnTimer)
wxEND_EVENT_TABLE()

oruKnob::oruKnob() { initKnob(); }

oruKnob::oruKnob(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
                 const wxValidator& validator, const wxString& name)
    : oruControl(parent, id, pos, size, style | wxBORDER_NONE, validator, name)
{
    initKnob();
}

void oruKnob::initKnob()
{
    ValuePrintf = "%.02f %s";
    m_moveTimer = oruUiProviders::current().makeTimer(this, kOruKnobTimerId);
}

oruKnob::~oruKnob()
{
    if (m_moveTimer) m_moveTimer->Stop();
    delete m_moveTimer;
    m_moveTimer = nullptr;
}

void oruKnob::startMoveTimer()
{
    if (m_moveTimer && !m_moveTimer->IsRunning()) m_moveTimer->Start(kOruKnobTickMs, wxTIMER_CONTINUOUS);
}

// Rounding the limits inward keeps the result a whole number inside the range: with 0.5 to 7.9, a
// value of 0.6 floors to 0 and is raised to 1, and 8.2 is lowered to 7.
int32_t oruKnob::currentInteger() const
{
    const float cv = m_inverted ? positionToValue(1.0f - getPosition()) : fValue;
    float n = std::floor(cv);
    n = std::min(n, std::floor(fMax));
    n = std::max(n, std::ceil(fMin));
    return int32_t(n);
}

float oruKnob::composedPosition() const
{
    if (!isIntegerMode()) return getPosition();
    const double snap = INTEGER_LOCKED ? 0.5 : 0.00001;
    // With INTEGER_LOCKED this rounds to the nearest integer, halves down, so the n + 0.5 stored
    // on release still shows as n: 3.5 - 0.5 gives 3.
    return valueToPosition(float(std::ceil(double(fValue) - snap)));
}

void oruKnob::OnLDownControl(wxMouseEvent&)
{
    // The first tick measures its movement from here; an old position would make the knob jump.
    m_lastCursorY = oruUiProviders::current().pointerPosition().y;
    // The integer the value already shows, so that a release before any tick keeps it.
    m_lastInteger = currentInteger();
    m_integerTicked = false;
    startMoveTimer();
}

void oruKnob::OnLUpControl(wxMouseEvent&)
{
    if (!isIntegerMode()) return;
    // A click too short for a tick has moved nothing: snapping then would only shift the value.
    if (!m_integerTicked) return;
    // The offset keeps the stored value off the integer boundary, where a small rounding error
    // would make the floor in currentInteger drop by one.
    setValue(float(m_lastInteger) + (INTEGER_LOCKED ? 0.5f : 0.00001f));
    m_dirty = true;
    refreshControl(false);
}

void oruKnob::OnDoubleClickControl(wxMouseEvent&)
{
    if (!(m_default < kDefaultLimit)) return;
    m_resetting = true;
    m_resetTarget = m_default;
    startMoveTimer();
}

void oruKnob::OnTimer(wxTimerEvent&) { tick(); }

void oruKnob::tick()
{
    auto& providers = oruUiProviders::current();
    MouseState mouse;
    mouse.screen = providers.pointerPosition();
    mouse.shift = providers.keyHeld(WXK_SHIFT);
    moveStep(mouse);
    // Tested on the velocity the step has just set. With MOVEMENT_WEIGHT 0.5 a released glide
    // keeps 0.45 × 0.45 = 0.2025 of its velocity a tick, so 0.02 falls to 0.00405, then to
    // 0.00082, and stops.
    if (!m_pressed && !m_resetting && std::fabs(m_velocity) < 0.001f) {
        m_velocity = 0.0f;
        if (m_moveTimer) m_moveTimer->Stop();
    }
}

void oruKnob::moveStep(const MouseState& mouse)
{
    const bool integer = isIntegerMode();
    float d = float(0.01 * double(m_lastCursorY - mouse.screen.y));
    m_lastCursorY = mouse.screen.y;
    if (integer) {
        // Integer steps shrink as the range grows: for 0 to 9 it is 10, so 20 pixels give 0.2 / 10
        // × 5 = 0.1, a tenth of the travel. The lower limit of 1 prevents a division by zero.
        const float range = std::fabs((fMax + 1.0f) - fMin);
        d = d * (1.0f / std::max(1.0f, range)) * 5.0f;
    }
    if (mouse.shift) d *= 0.1f;
    if (!m_pressed) d = 0.0f;

    const float w = MOVEMENT_WEIGHT;
    const double g = 0.9 * double(w);
    float h = float(double(m_velocity) * g);
    if (!m_pressed && !m_resetting) h = float(double(h) * g);
    // The factor 1.1 - w offsets the inertia: a held drag of d adds up to d × (1.1 - w) / (1 -
    // 0.9w), which is 1.1d at weight 0 and d at weight 1. The weight changes the lag far more than
    // the distance.
    m_velocity = integer ? d : float(double(h) + double(1.1f - w) * double(d));

    float p = warpPosition(getPosition());
    float o = m_velocity;
    if (m_resetting) {
        const float t = warpPosition(valueToPosition(m_resetTarget));
        // A reset replaces the drag's step. On a continuous knob a distance of 0.1 shrinks to
        // 0.06, then 0.036, and what is left below 0.005 is taken in one step; an integer knob
        // jumps at once.
        o = t - p;
        if (integer) {
            m_resetting = false;
            m_velocity = o;
        } else if (std::fabs(o) >= 0.005f) {
            o = float(double(o) * 0.4);
            m_velocity = o;
        } else {
            m_velocity = o;
            m_resetting = false;
        }
    }
    p = p + o;
    if (integer) m_velocity = 0.0f;
    p = unwarpPosition(p);
    if (m_inverted) p = 1.0f - p;

    const float v = positionToValue(p);
    setValue(v);
    m_dirty = true;
    refreshControl(false);

    if (integer) {
        // Set before the early return, so the release snaps even if the drag stayed within one
        // integer.
        m_integerTicked = true;
        const int32_t n = currentInteger();
        if (n == m_lastInteger) return;
        m_lastInteger = n;
    }
    notifyParent(v, false);
}

// Queueing lets the parent react after the current step has finished. QueueEvent takes ownership
// of its event, hence the clone of the one on the stack.
void oruKnob::notifyParent(float value, bool now)
{
    wxWindow* parent = GetParent();
    if (!parent) return;
    const double truncated = std::trunc(double(value));
    // Out-of-range values cannot be an int; the range of a parameter never comes near.
    const int position = int(std::clamp(truncated, double(INT_MIN), double(INT_MAX)));
    wxScrollEvent event(wxEVT_SCROLL_THUMBTRACK, GetId(), position, 0);
    event.SetEventObject(this);
    if (now)
        parent->GetEventHandler()->ProcessEvent(event);
    else
        parent->GetEventHandler()->QueueEvent(event.Clone());
}

void oruKnob::OnNotifyParent() { notifyParent(fValue, true); }

bool oruKnob::OnMouseWheelControl(wxMouseEvent& event)
{
    if (!IsEnabled()) return false;  // a disabled knob lets the panel scroll
    const int delta = event.GetWheelDelta() > 0 ? event.GetWheelDelta() : 120;
    const float notches = float(event.GetWheelRotation()) / float(delta);
    if (notches == 0.0f) return true;
    float v = 0.0f;
    if (isIntegerMode()) {
        // std::clamp needs ascending limits, so a range given as 10 to 0 is sorted first.
        const float lo = std::ceil(std::min(fMin, fMax)), hi = std::floor(std::max(fMin, fMax));
        v = std::clamp(float(currentInteger()) + std::round(notches), lo, hi);
    } else {
        const bool shift = oruUiProviders::current().keyHeld(WXK_SHIFT);
        const float step = notches * kOruKnobWheelStep * (shift ? 0.1f : 1.0f);
        float p = unwarpPosition(std::clamp(warpPosition(getPosition()) + step, 0.0f, 1.0f));
        if (m_inverted) p = 1.0f - p;
        v = positionToValue(p);
    }
    // Cancels a running reset, whose next tick would pull the knob back toward the default.
    m_resetting = false;
    setValue(v);
    m_dirty = true;
    refreshControl(false);
    notifyParent(v, false);
    return true;
}

void oruKnob::OnApplyHSL()
{
    if (!m_rotateImage || !m_overlayImage) return;
    m_rotateImage->applyHSL(m_hue, m_saturation, 0.0f, 1.0f + m_lightness);
    m_overlayImage->applyHSL(m_hue, m_saturation, 0.0f, 1.0f);
}

bool oruKnob::OnLoadBitmaps()
{
    if (m_backImage || m_rotateImage || m_overlayImage || m_rotateShadowImage) return false;
    struct Slot {
        const char* format;
        boost::shared_ptr<oruBitmap>* image;
    };
    const Slot slots[] = {
        {"%s/%s/knob_handle_min_%d.png", &m_handleMinImage}, {"%s/%s/knob_handle_max_%d.png", &m_handleMaxImage},
        {"%s/%s/knob_back_%d.png", &m_backImage},            {"%s/%s/knob_rotate_%d.png", &m_rotateImage},
        {"%s/%s/knob_overlay_%d.png", &m_overlayImage},      {"%s/%s/knob_rotateshadow_%d.png", &m_rotateShadowImage},
    };
    for (const Slot& slot : slots) {
        const wxString path = wxString::Format(slot.format, oruGetDataRoot(), BITMAP_PATH, int(Type));
        if (wxFileName::FileExists(path)) slot.image->reset(oruLoadBitmap(path).release());
        if (*slot.image && !(*slot.image)->IsOk()) slot.image->reset();
    }
    if (!m_backImage || !m_rotateImage || !m_overlayImage)
        oruMessage(wxOK | wxICON_HAND, "Missing knob bitmaps for id %d", int(Type));
    if (m_rotateImage) {
        // Must precede the covers checks, which compare with this size; a 128-pixel cap makes a
        // 64-pixel knob.
        m_width = m_rotateImage->GetWidth() / 2;
        m_height = m_rotateImage->GetHeight() / 2;
        InvalidateBestSize();
    }
    // Layers that do not cover the knob would be read past their edges: leave them out.
    auto covers = [&](const boost::shared_ptr<oruBitmap>& image) {
        return image->GetWidth() >= m_width && image->GetHeight() >= m_height;
    };
    if (m_overlayImage && !covers(m_overlayImage)) m_overlayImage.reset();
    if (m_rotateShadowImage && !covers(m_rotateShadowImage)) m_rotateShadowImage.reset();
    // OnDoComposeBitmap blends both pointers using the min image's size. Without the max image no
    // pointer is drawn, since it needs the pair.
    if (m_handleMinImage && m_handleMaxImage &&
        (m_handleMaxImage->GetWidth() != m_handleMinImage->GetWidth() ||
         m_handleMaxImage->GetHeight() != m_handleMinImage->GetHeight()))
        m_handleMaxImage.reset();
    return true;
}

bool oruKnob::OnDoComposeBitmap()
{
    const float o = m_opacity;
    if (m_backImage && o == 1.0f) m_image->drawSharedBitmap(m_backImage, 0, 0, o);
    const float p = composedPosition();
    const float a = positionToAngle(p);
    if (m_rotateImage && m_overlayImage)
        m_image->composeLayers(m_rotateImage, m_overlayImage, m_rotateShadowImage, kAngleAtZero - a, o);
    if (m_handleMinImage && m_handleMaxImage) {
        const float W = float(m_width);
        // The pointer's centre runs on a circle of radius 0.325 W; the sine is subtracted because
        // y grows downward. For W = 64, angle 0 and an 8 × 8 pointer, x is 32 + 20.8 - 4, cut to
        // 48, and y is 28.
        const float r = 0.65f * W * 0.5f;
        const int hw = m_handleMinImage->GetWidth(), hh = m_handleMinImage->GetHeight();
        const int x = int(W * 0.5f + r * std::cos(a) - float(hw / 2));
        const int y = int(W * 0.5f - r * std::sin(a) - float(hh / 2));
        // blendLayers clips to the image and to both pointers.
        blendLayers(m_image, m_handleMaxImage, m_handleMinImage, x, y, hw, hh, warpPosition(p), o);
    }
    return true;
}

// ---- Resource handler.

wxIMPLEMENT_DYNAMIC_CLASS(oruKnobXmlHandler, oruControlXmlHandler);

bool oruKnobXmlHandler::CanHandle(wxXmlNode* node) { return IsOfClass(node, "oruKnob"); }

void oruKnobXmlHandler::readRangeAndDefault(oruControl* control)
{
    // The limits are set before the value. Without fValue the control keeps the value and default
    // it already has.
    readControlProperties(control, {"fLog", "fMin", "fMax"});
    if (HasParam("fValue")) control->setValueAndDefault(getFloat("fValue"));
}

wxObject* oruKnobXmlHandler::DoCreateResource()
{
    XRC_MAKE_INSTANCE(knob, oruKnob)
    createControlWindow(knob);
    readRangeAndDefault(knob);
    readControlProperties(knob, {"BITMAP_PATH", "Type", "ValuePrintf"});
    if (HasParam("Unit")) knob->Unit = GetText("Unit");
    readControlProperties(knob, {"INTEGER_LOCKED", "HSL_MODIFIERS", "oruToolTip", "midiAware", "MOVEMENT_WEIGHT"});
    SetupWindow(knob);
    knob->adaptToNotebookBackground();
    return knob;
}
