#pragma once
// oruControl: the base of every skinned control. A wxControl with the value model of
// oruControlValue, a skin folder and type from which subclasses load their bitmaps, HSL
// modifiers, a composed image that is rebuilt only when dirty, and seventeen hooks through
// which subclasses draw and handle the mouse.
//
// Drawing: a paint composes m_image (OnDrawBackground, OnDoComposeBitmap, the owner-background
// overlay) only when it is missing or dirty, and copies it to the window through an opaque
// 24-bit bridge bitmap. A control composes only after a reloadBitmaps found its bitmaps
// (BITMAP_PATH and a Type ≥ 0); until then it paints nothing.
//
// Mouse: a left press captures the mouse and opens the owner's edit gesture
// (oruControlCallback::OnBeginEdit); the release, a focus loss, the release timer (id 436),
// a lost capture or the repair of a lost release (a motion without the button held) ends it
// once (OnLUpControl, then OnEndEdit). A right press shows the MIDI-learn menu when the owner
// allows it and the skin marks the control midiAware; otherwise it goes to the parent in the
// parent's coordinates.
//
// One value tip serves every control (oruTipWindow), kept under a process-wide recursive
// lock. Value texts go through oruFormatValue (oruSafeFormat.h) only.
//
// Owners set the value pointers, m_editCallback, m_ownerBackground and m_midiLearnAllowed by
// plain assignment; the control never frees them. GUI thread only.
#include <boost/shared_ptr.hpp>

#include <memory>

#include <wx/control.h>
#include <wx/timer.h>

#include "oruBitmap.h"
#include "oruControlValue.h"
#include "oruEngineTypes.h"
#include "oruFontBunch.h"

class oruTipWindow;
class wxDC;
typedef struct _cairo cairo_t;

// Timer id of the control's one-shot release timer.
inline constexpr int kOruControlTimerId = 436;

class oruControl : public wxControl, public oruControlValue {
public:
    oruControl();
    // Creates the window with `style` | wxBORDER_NONE.
    oruControl(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
               const wxSize& size = wxDefaultSize, long style = 0, const wxValidator& validator = wxDefaultValidator,
               const wxString& name = wxControlNameStr);
    ~oruControl() override;

    // Every field to its default (the window stays).
    void reset();

    // ---- Value (oruControlValue does the rules; these repaint and refresh the tip).
    void setValue(float x);
    bool resetToDefault();
    void setValueWithDefault(float value, float def);
    void setValueAndDefault(float x);
    void setRange(float a, float b, bool unbind = false);
    void bindParameter(float* p);
    // An editor's binding of `control` to a record field (oruControlValue::bindFloatValue),
    // repainted when the shown value changed. Null control: nothing.
    static void bindFloat(oruControl* control, float* field);

    // ---- Skin and appearance.
    void setSkinDir(const wxString& dir);  // one trailing separator removed, then reloadBitmaps
    void setType(int32_t type);            // OnTypeChanged, then reloadBitmaps
    void reloadBitmaps();                  // needs Type ≥ 0 and a BITMAP_PATH
    void setHSLModifiers(const wxString& text);
    void setToolTip(const wxString& format, bool showNow);  // tip format; empty: no tip
    // A finished tip text, shown as it is (never read as a format); empty: no tip.
    void setTipText(const wxString& text, bool showNow);
    void setValuePrintf(const wxString& format) { ValuePrintf = format; }
    // The value as ValuePrintf and Unit show it (safe format, see oruSafeFormat.h).
    wxString formatValueText(float value) const;

    // ---- Drawing, timer, tip, MIDI learn.
    // Marks the image dirty and invalidates the window; `now` paints it at once while the user
    // works a control (oruUiProviders::userInputActive), else at the loop's next turn.
    void refreshControl(bool now);
    // Composes the image now when it is missing or dirty, as the next paint would: a control
    // not yet shown can be made ready ahead of its first paint, which then only copies the
    // image to the window. True when the image needed composing (whether it could be composed
    // or not: a control without its bitmaps paints nothing either way).
    bool prepareImage();
    void startTimer(int32_t ms);  // one-shot, id 436; negative only stops a running one
    void updateTip();
    static void closeTipWindow();
    static oruTipWindow* currentTipWindow();  // the shared tip, or null
    static oruControl* takeMidiLearnControl();
    // Repaints the controls have asked for so far (a value that changed, a refresh), counted on
    // the GUI thread: the editor weighs what a reflection of a panel costs its idle turn by it.
    static uint64_t repaintsAsked();
    static void setMidiLearnControl(oruControl* control);
    void adaptToNotebookBackground();
    void copyOwnerBackground();
    void overlayBackground();
    // Cross-fade of layerA and layerB (mix 1: A alone) weighted by their alpha onto the
    // background's region at (x, y), clipped to the background and to both layers.
    static void blendLayers(boost::shared_ptr<oruBitmap> background, boost::shared_ptr<oruBitmap> layerA,
                            boost::shared_ptr<oruBitmap> layerB, int32_t x, int32_t y, int32_t width,
                            int32_t height, float mix, float opacity);
    // Paints `image` at the DC's origin, its alpha ignored, straight from its pixels through the
    // DC's cairo context; false (nothing painted) when the DC draws without one.
    static bool paintOpaque(wxDC& dc, const oruBitmap& image);
    // The same onto a cairo context; false (nothing painted) for null.
    static bool paintOpaque(cairo_t* cr, const oruBitmap& image);
    // The context the toolkit paints `window` through while its paint event runs (no wxPaintDC
    // needed to reach it); null outside a paint, or where the toolkit has none to give.
    static cairo_t* paintContext(wxWindow* window);
    // Plain text, line by line `step` pixels apart (nothing in it is read as markup).
    static void drawMultilineText(wxDC& dc, const wxString& text, int32_t x, int32_t y, int32_t step);

    bool Enable(bool enable = true) override;
    // The toolkit's defaults for a control, asked of it once for the process.
    wxVisualAttributes GetDefaultAttributes() const override;
    bool isPressed() const { return m_pressed; }

    // ---- Hooks (see the class comment); defaults do nothing.
    virtual void OnBackgroundChanged() {}
    virtual void OnPaintControl(wxDC&) {}
    // Whether OnPaintControl may draw over the composed image in this paint; a control that
    // answers false is painted from its image alone, without a device context.
    virtual bool paintsOverImage() const { return false; }
    virtual void OnLostFocusControl(wxFocusEvent&) {}
    virtual void OnLDownControl(wxMouseEvent&) {}
    virtual void OnRightClickControl(wxMouseEvent&) {}
    virtual void OnLUpControl(wxMouseEvent&) {}
    virtual void OnMotionControl(wxMouseEvent&) {}
    virtual void OnDoubleClickControl(wxMouseEvent&) {}
    virtual void OnLeaveControl(wxMouseEvent&) {}
    virtual bool OnMouseWheelControl(wxMouseEvent&) { return false; }
    virtual bool handlesRightClick() { return false; }
    virtual void OnApplyHSL() {}
    virtual bool OnLoadBitmaps() { return false; }
    virtual bool OnTypeChanged(int32_t) { return true; }
    virtual bool OnDrawBackground();
    virtual bool OnDoComposeBitmap() { return true; }
    virtual void OnNotifyParent() {}

    // ---- Fields (owners and subclasses use them directly).
    wxString BITMAP_PATH;                          // skin folder under the data root, no trailing separator
    std::unique_ptr<oruFontBunch> m_fonts;         // tip fonts
    oruControlCallback* m_editCallback = nullptr;  // owner's edit-gesture callback; not owned
    int32_t m_width = 0, m_height = 0;             // drawing size, pixels; 0: the window's at first paint
    float m_opacity = 1.0f;                        // 1 enabled, 0.33 disabled
    bool m_dirty = true;                           // m_image must be recomposed
    boost::shared_ptr<oruBitmap> m_image;          // the composed image
    boost::shared_ptr<oruBitmap> m_backgroundCopy; // tinted copy of the owner's background
    boost::shared_ptr<oruBitmap>* m_ownerBackground = nullptr;  // owner's background; not owned
    wxString Unit;                                 // unit printed with ValuePrintf
    wxString ValuePrintf;                          // value format, "%.02f %s"
    float m_horizontalPercent = 50.0f;             // centre in percent of the parent's width
    bool m_useOwnerBackground = false;             // overlay the tinted owner background
    float m_backgroundSaturation = 0.0f;           // saturation factor of that tint
    float m_backgroundContrast = 0.5f;             // contrast factor of that tint
    int32_t Type = -1;                             // skin type; negative: none chosen
    wxTimer* m_timer = nullptr;                    // the release timer; owned
    wxPoint m_lastMotionPos;                       // previous motion, client pixels
    wxPoint m_mousePos;                            // latest pointer, client pixels; the tip anchor
    bool m_pointerInside = false;                  // the last enter/motion/leave event left the pointer here
    bool m_pressed = false;                        // left press not yet released
    bool m_positionChanged = true;                 // moved since the last composition
    // The window's size and place when m_image was last composed: the toolkit reports a size or a
    // move again when a hidden panel first appears, and an image composed ahead for that moment
    // stays as it is unless one of them really changed.
    wxSize m_composedSize = wxDefaultSize;
    wxPoint m_composedAt = wxDefaultPosition;
    int32_t m_releaseDelay = 500;                  // ms, for startTimer
    bool m_captureMouse = true;                    // capture while pressed
    float m_hue = 0.0f, m_saturation = 0.0f, m_lightness = 0.0f;  // HSL_MODIFIERS
    bool m_hslPending = false;                     // setHSLModifiers is running OnApplyHSL
    bool m_bitmapsLoaded = false;                  // some OnLoadBitmaps succeeded
    wxString m_tipFormat;                          // tip format; empty: no tip
    bool m_tipIsText = false;                      // m_tipFormat is a finished text, not a format
    bool m_midiLearnAllowed = false;               // owner allows MIDI learn
    bool midiAware = false;                        // skin allows the MIDI-learn menu
    float MOVEMENT_WEIGHT = 0.0f;                  // drag inertia (the knob uses it)

protected:
    // For OnDoubleClickControl: the second click of a double click as a press of its own (the
    // full left-button-down handler runs with it).
    void pressAgain(const wxMouseEvent& doubleClick);
    wxSize DoGetBestSize() const override;
    // Sends a right press to the parent in the parent's client coordinates.
    void forwardRightClickToParent(wxMouseEvent& event);

private:
    void OnPaint(wxPaintEvent& event);
    void OnEraseBackground(wxEraseEvent&) {}
    void OnEnterWindow(wxMouseEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnLeaveWindow(wxMouseEvent& event);
    void OnLDown(wxMouseEvent& event);
    void OnLUp(wxMouseEvent& event);
    void OnDoubleClick(wxMouseEvent& event);
    void OnLostFocus(wxFocusEvent& event);
    void OnTimerLButUp(wxTimerEvent& event);
    void OnRightDown(wxMouseEvent& event);
    void OnMouseWheel(wxMouseEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnMove(wxMoveEvent& event);
    void OnCaptureLost(wxMouseCaptureLostEvent& event);
    void composeImage();
    void releaseCapture();
    // m_pressed, counted for the key queries (oruUiProviders::notePress).
    void setPressed(bool pressed);

    wxDECLARE_DYNAMIC_CLASS(oruControl);
    wxDECLARE_EVENT_TABLE();
};
