/*
 * Fills the two kinds of panel of a parallel chain section from XRC resources and links the merge
 * panel's widgets to module parameters. The splitter strip only picks its texts and background
 * from one flag, which the factory function at the end sets before it hands the panel out. In the
 * merge panel data runs both ways: a refresh reads the parameters into the widgets, and the event
 * handlers write a widget's value back under the same stock id. The widget pointers are found
 * once, after the resource is loaded, and stay null for a control the layout lacks.
 */
#include "utl_splitter_gui.h"

#include <wx/xrc/xmlres.h>

#include "oruControl.h"
#include "oruGenericGUI.h"
#include "oruPushButton.h"
#include "oruStaticText.h"

// clang-format off
wxBEGIN_EVENT_TABLE(utl_splitter_merge_gui, oruModulePanel)
    EVT_COMMAND_SCROLL(XRCID("IDS_PAN_A"), utl_splitter_merge_gui::OnPanA)
    EVT_COMMAND_SCROLL(XRCID("IDS_PAN_B"), utl_splitter_merge_gui::OnPanB)
    EVT_COMMAND_SCROLL(XRCID("IDS_MIX"), utl_splitter_merge_gui::OnMix)
    EVT_BUTTON(XRCID("IDS_INVERT"), utl_splitter_merge_gui::OnInvert)
    EVT_BUTTON(XRCID("IDS_RESET_BLEND"), utl_splitter_merge_gui::OnResetBlend)
wxEND_EVENT_TABLE()
// clang-format on

namespace {

// A null parent, or one of another class, comes out as null, and the base constructor then gets
// that null.
oruGenericGUI* editorOf(wxWindow* parent) { return dynamic_cast<oruGenericGUI*>(parent); }

template <typename W>
W* childOf(wxWindow* panel, const char* xrcId)
{
    // A missing child and a child of another class both end as null, since a dynamic_cast of null
    // is null; callers need only one test.
    return dynamic_cast<W*>(panel->FindWindow(XRCID(xrcId)));
}

}  // namespace

// --- utl_splitter_a_gui ---

utl_splitter_a_gui::utl_splitter_a_gui(wxWindow* parent, II_miscCoreAccess* core, II_miscNativeAccess* engine,
                                       const int position[2])
    : oruModulePanel(editorOf(parent), core, engine, position)
{
}

int utl_splitter_a_gui::setSplitterB()
{
    m_bSplitterB = true;
    return 1;
}

wxString utl_splitter_a_gui::getBackgroundFileName()
{
    return m_bSplitterB ? "utl_splitter_b_background.jpg" : "utl_splitter_a_background.jpg";
}

bool utl_splitter_a_gui::OnCreatePanelAndControls()
{
    // The resource creates the children inside this existing panel, so the label can be looked up
    // only after this call. Its text is written once here, so a later change of the flag would not
    // reach it.
    const bool loaded = wxXmlResource::Get()->LoadPanel(this, getParentGUI(), "IDS_UTL_SPLITTER_GUI");
    if (oruStaticText* label = childOf<oruStaticText>(this, "IDS_SAY_CHAIN"))
        label->setLabel(wxString("Signal chain ") + (m_bSplitterB ? "B" : "A"));
    Layout();
    return loaded;
}

// --- utl_splitter_merge_gui ---

utl_splitter_merge_gui::utl_splitter_merge_gui(wxWindow* parent, II_miscCoreAccess* core,
                                               II_miscNativeAccess* engine, const int position[2])
    : oruModulePanel(editorOf(parent), core, engine, position)
{
}

bool utl_splitter_merge_gui::OnCreatePanelAndControls()
{
    const bool loaded = wxXmlResource::Get()->LoadPanel(this, getParentGUI(), "IDS_UTL_SPLITTER_MERGE_GUI");
    // These lookups must follow the load; before it the child windows don't exist and every
    // pointer would be null.
    m_pPanA = childOf<oruControl>(this, "IDS_PAN_A");
    m_pPanB = childOf<oruControl>(this, "IDS_PAN_B");
    m_pMix = childOf<oruControl>(this, "IDS_MIX");
    m_pInvert = childOf<oruPushButton>(this, "IDS_INVERT");
    m_pSayBlend = childOf<oruStaticText>(this, "IDS_SAY_BLEND");
    Layout();
    return loaded;
}

wxString utl_splitter_merge_gui::blendText(float blend)
{
    // The first share is computed from the truncated second one, so the two add up to 100: a blend
    // of 33.7 gives m = 33 and reads "67/33".
    const int m = static_cast<int>(blend);
    return wxString::Format("%d/%d", 100 - m, m);
}

void utl_splitter_merge_gui::OnRefreshFromCore()
{
    float panA = 0.0f, panB = 0.0f, blend = 0.0f;
    getParameterFloat(oruCode(oruStockId::PanChainA), panA);
    getParameterFloat(oruCode(oruStockId::PanChainB), panB);
    getParameterFloat(oruCode(oruStockId::DryWetMix), blend);
    if (m_pPanA) m_pPanA->setValue(panA);
    if (m_pPanB) m_pPanB->setValue(panB);
    if (m_pMix) m_pMix->setValue(blend);
    if (m_pSayBlend) m_pSayBlend->setLabel(blendText(blend));
    bool inverted = true;
    getParameterBool(oruCode(oruStockId::EnableOrDisableFeature1), inverted);
    if (m_pInvert) m_pInvert->setState(inverted, false);
}

float utl_splitter_merge_gui::setFromKnob(oruControl* knob, int id)
{
    // Whole numbers within the range when the knob is integer-locked or Ctrl is held.
    const float value = knob ? knob->displayValue() : 0.0f;
    setParameterFromKnob(id, value, true);
    return value;
}

void utl_splitter_merge_gui::OnPanA(wxScrollEvent& /*event*/)
{
    setFromKnob(m_pPanA, oruCode(oruStockId::PanChainA));
}

void utl_splitter_merge_gui::OnPanB(wxScrollEvent& /*event*/)
{
    setFromKnob(m_pPanB, oruCode(oruStockId::PanChainB));
}

void utl_splitter_merge_gui::OnMix(wxScrollEvent& /*event*/)
{
    // The readout uses the value just sent, without reading the parameter back from the module.
    const float blend = setFromKnob(m_pMix, oruCode(oruStockId::DryWetMix));
    if (m_pSayBlend) m_pSayBlend->setLabel(blendText(blend));
}

void utl_splitter_merge_gui::OnInvert(wxCommandEvent& /*event*/)
{
    // Sends the state the button holds, not the opposite of the module's stored value.
    if (m_pInvert) setParameterBool(oruCode(oruStockId::EnableOrDisableFeature1), m_pInvert->getState(), false);
}

void utl_splitter_merge_gui::OnResetBlend(wxCommandEvent& /*event*/)
{
    setParameterFloat(oruCode(oruStockId::DryWetMix), 50.0f, false);
    // Must come after the set: the knob and the readout are filled from the module, so refreshing
    // first would show the old blend.
    OnRefreshFromCore();
}

oruModulePanel* oruCreateSplitterPanel(const wxString& typeName, wxWindow* parent, II_miscCoreAccess* core,
                                       II_miscNativeAccess* engine, const int position[2])
{
    const bool pathB = typeName == "utl_splitter_b";
    // Unknown names leave here, before a panel is allocated.
    if (!pathB && typeName != "utl_splitter_a") return nullptr;
    auto* panel = new utl_splitter_a_gui(parent, core, engine, position);
    if (pathB) panel->setSplitterB();
    return panel;
}
