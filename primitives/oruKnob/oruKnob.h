#pragma once
// oruKnob: the rotary knob of the skinned controls. The user presses it and moves the mouse up
// or down; the knob reads the pointer on a 10 ms timer of its own (id 100), so a drag goes on
// outside the window, glides on after the release with the inertia MOVEMENT_WEIGHT gives,
// steps in whole numbers in integer mode (20 px an integer, 200 with Shift) and returns to its
// default after a double click, 40 % of the remaining warped distance a tick.
//
// Its picture is composed from up to six skin images under <data root>/<BITMAP_PATH>/:
// knob_back_<Type>.png (fixed back plate, drawn only when enabled), knob_rotate_<Type>.png (the
// cap, twice the knob's size, turned by the value), knob_rotateshadow_<Type>.png (its shadow),
// knob_overlay_<Type>.png (fixed, over the cap) and knob_handle_min/max_<Type>.png (a pointer
// travelling on a circle, cross-faded from min to max). The knob's size is half the cap's.
// Images that do not fit are left out rather than read past: a shadow or overlay smaller than
// the knob, or a max pointer of another size than the min one. The value is not drawn as text;
// the tip shows it.
//
// Every step writes the value through the bound pointers (oruControl) and queues a
// wxEVT_SCROLL_THUMBTRACK event on the parent carrying the step's value truncated toward zero
// (a continuous knob at every tick while it moves, an integer knob when its integer changes).
//
// The pointer, the Shift key and the timer come from oruUiProviders, so tests drive the knob
// without real input. GUI thread only.
#include <boost/shared_ptr.hpp>

#include <climits>

#include "oruControl.h"
#include "oruControlXmlHandler.h"

// Timer id of the knob's motion timer.
inline constexpr int kOruKnobTimerId = 100;
// Period of that timer, milliseconds.
inline constexpr int kOruKnobTickMs = 10;
// Share of the knob's travel one wheel notch turns it (1 dB a notch on a -32..+32 dB knob).
inline constexpr float kOruKnobWheelStep = 1.0f / 64.0f;

class oruKnob : public oruControl {
public:
    // What one movement step reads of the mouse.
    struct MouseState {
        wxPoint screen;      // cursor, screen pixels
        bool shift = false;  // Shift held: one tenth of the speed
    };

    oruKnob();
    oruKnob(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
            const wxSize& size = wxDefaultSize, long style = 0, const wxValidator& validator = wxDefaultValidator,
            const wxString& name = wxControlNameStr);
    ~oruKnob() override;

    void OnTimer(wxTimerEvent& event);
    // One timer tick: reads the pointer and Shift from oruUiProviders, steps, and stops the
    // timer once the knob is neither pressed, resetting nor faster than 0.001.
    void tick();
    void moveStep(const MouseState& mouse);
    bool isMoving() const { return m_moveTimer && m_moveTimer->IsRunning(); }

    void OnLDownControl(wxMouseEvent& event) override;
    void OnLUpControl(wxMouseEvent& event) override;
    void OnMotionControl(wxMouseEvent&) override {}
    void OnDoubleClickControl(wxMouseEvent& event) override;
    // The wheel turns the knob: a notch moves it kWheelStep of its travel (a tenth of that
    // with Shift), an integer knob one whole number; the parent hears it as a drag step.
    bool OnMouseWheelControl(wxMouseEvent& event) override;
    void OnApplyHSL() override;
    bool OnLoadBitmaps() override;
    bool OnDoComposeBitmap() override;
    void OnNotifyParent() override;

    // The integer an integer-mode step announces for the current value: the floor of the
    // owner's value limited to [ceil(fMin), floor(fMax)].
    int32_t currentInteger() const;
    // The position integer mode shows: the integer nearest below the snapped value.
    float composedPosition() const;

    boost::shared_ptr<oruBitmap> m_backImage;          // back plate, the knob's size
    boost::shared_ptr<oruBitmap> m_rotateImage;        // turning cap, twice the knob's size
    boost::shared_ptr<oruBitmap> m_overlayImage;       // fixed layer over the cap
    boost::shared_ptr<oruBitmap> m_rotateShadowImage;  // the cap's shadow, turned with it
    boost::shared_ptr<oruBitmap> m_handleMinImage;     // pointer at the minimum
    boost::shared_ptr<oruBitmap> m_handleMaxImage;     // pointer at the maximum
    int32_t m_lastInteger = 0x0FFFFFFF;  // integer last announced in integer mode
    bool m_integerTicked = false;        // an integer-mode tick ran since the press
    wxTimer* m_moveTimer = nullptr;      // motion timer, id 100; owned
    float m_velocity = 0.0f;             // change of the warped position per tick
    bool m_resetting = false;            // gliding back to the default
    float m_resetTarget = 0.0f;          // the value glided back to
    int32_t m_lastCursorY = 0;           // cursor's screen y at the previous tick or the press

protected:
    // Queues (or, `now`, processes) the knob notification on the parent.
    void notifyParent(float value, bool now);
    void startMoveTimer();

private:
    void initKnob();

    wxDECLARE_DYNAMIC_CLASS(oruKnob);
    wxDECLARE_EVENT_TABLE();
};

// "oruKnob" resources.
class oruKnobXmlHandler : public oruControlXmlHandler {
public:
    wxObject* DoCreateResource() override;
    bool CanHandle(wxXmlNode* node) override;

protected:
    // fLog, fMin, fMax, and fValue as value and default, the film strips' common start.
    void readRangeAndDefault(oruControl* control);

private:
    wxDECLARE_DYNAMIC_CLASS(oruKnobXmlHandler);
};
