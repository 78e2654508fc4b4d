/*
 * Fills a skinned control from an XRC node: the window is created first, then the named properties
 * are applied one by one through the control's setters or fields.
 */
#include "oruControlXmlHandler.h"

#include <algorithm>

#include "oruControl.h"

oruControlXmlHandler::oruControlXmlHandler() { AddWindowStyles(); }

float oruControlXmlHandler::getFloat(const wxString& param, float fallback)
{
    if (!HasParam(param)) return fallback;
    double value = 0.0;
    // A present but unreadable text gives 0, not the fallback, which stands for a missing
    // parameter alone.
    if (!GetText(param).Strip(wxString::both).ToCDouble(&value)) return 0.0f;
    return float(value);
}

void oruControlXmlHandler::createControlWindow(oruControl* control)
{
    control->Create(m_parentAsWindow, GetID(), GetPosition(), GetSize(), GetStyle(), wxDefaultValidator, "control");
}

void oruControlXmlHandler::readControlProperties(oruControl* control, std::initializer_list<const char*> names)
{
    // The caller's order counts: fMin and fMax belong before fValue, so that the value meets a
    // known range.
    for (const char* name : names) readControlProperty(control, name);
}

// MOVEMENT_WEIGHT is scaled by 1.2 and capped at 1.05: 0.5 becomes 0.6, and 1 would be 1.2 but
// stays at 1.05.
void oruControlXmlHandler::readControlProperty(oruControl* c, const wxString& name)
{
    if (!HasParam(name)) return;
    if (name == "midiAware")
        c->midiAware = GetBool(name, false);
    else if (name == "fLog")
        c->fLog = getFloat(name);
    else if (name == "fMin")
        c->setMin(getFloat(name));
    else if (name == "fMax")
        c->setMax(getFloat(name));
    else if (name == "fValue")
        c->setValue(getFloat(name));
    else if (name == "BITMAP_PATH")
        c->setSkinDir(GetText(name));
    else if (name == "Type")
        c->setType(int32_t(GetLong(name, 0)));
    else if (name == "HSL_MODIFIERS")
        c->setHSLModifiers(GetText(name));
    else if (name == "oruToolTip")
        c->setToolTip(GetText(name), false);
    else if (name == "INTEGER_LOCKED")
        c->INTEGER_LOCKED = GetBool(name, false);
    else if (name == "MOVEMENT_WEIGHT")
        c->MOVEMENT_WEIGHT = std::min(getFloat(name) * 1.2f, 1.05f);
    else if (name == "ValuePrintf")
        c->setValuePrintf(GetText(name));
}
