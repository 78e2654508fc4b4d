#pragma once
// One horizontal slider of a circuit editor made from a row of its table (id, label, range,
// warp, value format, tool tip), with room for its skin: the slider keeps the width its dialog
// gives it and gets at least the height the skin needs for the handle and the label line above
// it (a labelled slider smaller than that shows its handle cut off and cannot be grabbed).
// GUI thread only.
#include <wx/intl.h>

#include "oruEditorSkeleton.h"
#include "oruSlider.h"

struct oruEditorSliderRow {
    int id;
    const char* label;         // shown as written
    float min, max;
    float warp;                // fLog; negative: linear
    const char* format;        // value format, as written
    const char* toolTip;       // translated; null: none
};

// The slider of `row`: skin type `type`, the value `value` until the editor binds it.
inline oruSlider* oruEditorRowSlider(wxWindow* parent, const oruEditorSliderRow& row, const wxSize& size, int type,
                                     float value)
{
    oruEditorSliderSetup setup;
    setup.warp = row.warp;
    setup.type = type;
    setup.value = value;
    setup.label = row.label;
    setup.max = row.max;
    setup.min = row.min;
    setup.format = row.format;
    oruSlider* slider = oruEditorSlider(parent, row.id, size, setup);  // takes the skin's height
    if (row.toolTip) slider->SetToolTip(wxGetTranslation(row.toolTip));
    return slider;
}
