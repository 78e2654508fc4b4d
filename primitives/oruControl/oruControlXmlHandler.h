#pragma once
// The pattern every skinned control's XRC handler follows (oruSliderXmlHandler, oruKnobXmlHandler
// and the rest derive from oruControlXmlHandler):
//
//   wxObject* DoCreateResource() override {
//       MakeInstance(control);                  // the instance asked for, or a new control
//       createControlWindow(control);           // parent, id, pos, size, style unchanged, name "control"
//       readControlProperties(control, {"midiAware", "fLog", "fMin", "fMax", "fValue",
//                                       "BITMAP_PATH", "Type"});   // the control's own order
//       ... the control's own properties (getFloat, GetBool, GetLong, GetText) ...
//       SetupWindow(control);
//       control->adaptToNotebookBackground();  // most controls
//       return control;
//   }
//   bool CanHandle(wxXmlNode* node) override { return IsOfClass(node, "oruSlider"); }
//
// A property the node lacks leaves the control's default. Floats are read in the C locale
// (a point as decimal separator, whatever LC_NUMERIC says), so a skin reads the same on every
// machine; a text that is not a number reads as 0. GUI thread only.
#include <initializer_list>

#include <wx/xrc/xmlres.h>

class oruControl;

class oruControlXmlHandler : public wxXmlResourceHandler {
public:
    oruControlXmlHandler();  // registers the standard window styles

protected:
    // The parameter's text as a float in the C locale; `fallback` when the node lacks it, 0
    // when the text is not a number.
    float getFloat(const wxString& param, float fallback = 0.0f);
    // Creates the control's window from the node (the resource's style, no border added).
    void createControlWindow(oruControl* control);
    // Reads the named base properties in the given order, each when present:
    // midiAware, fLog, fMin, fMax, fValue, BITMAP_PATH, Type, HSL_MODIFIERS, oruToolTip,
    // INTEGER_LOCKED, MOVEMENT_WEIGHT, ValuePrintf. Other names are ignored.
    void readControlProperties(oruControl* control, std::initializer_list<const char*> names);
    void readControlProperty(oruControl* control, const wxString& name);
};
