#pragma once
// The panels of a parallel section of the chain: the splitter modules' strip and the merge
// point's controls.
//
// utl_splitter_a_gui: the panel of both splitter modules (utl_splitter_a, and utl_splitter_b
// after setSplitterB): a strip on its own background that reads "Signal chain A" or
// "Signal chain B"; no control that drives anything and no button group.
//
// utl_splitter_merge_gui: the panel of a merge-role module, which holds the parameters it
// drives: pan of path A (stock id 230) and of path B (231), the blend of the two (141, percent
// of path B; the readout shows "100 - blend / blend" in whole percent) and the invert switch
// (19). Knob turns are reported to the host; the invert and reset-blend buttons are not. No
// module type of the product has the merge role, so only such a module (tests have one)
// creates it.
//
// Threads: GUI thread.
#include "oruModulePanel.h"
#include "oruStockIds.h"

class oruControl;
class oruStaticText;
class wxScrollEvent;

class utl_splitter_a_gui : public oruModulePanel {
public:
    utl_splitter_a_gui(wxWindow* parent, II_miscCoreAccess* core, II_miscNativeAccess* engine, const int position[2]);

    // The panel shows splitter B; before the panel is set up. Answers 1.
    int setSplitterB();
    bool isSplitterB() const { return m_bSplitterB; }

    int getButtonMask() override { return 0; }
    wxString getBackgroundFileName() override;
    bool OnCreatePanelAndControls() override;
    wxPoint getButtonGroupPosition() override { return wxPoint(674, 4); }
    void OnRefreshFromCore() override {}

private:
    bool m_bSplitterB = false;  // false: splitter A's panel; true: splitter B's
};

class utl_splitter_merge_gui : public oruModulePanel {
public:
    utl_splitter_merge_gui(wxWindow* parent, II_miscCoreAccess* core, II_miscNativeAccess* engine,
                           const int position[2]);

    int getButtonMask() override { return 0; }
    wxString getBackgroundFileName() override { return "utl_splitter_merge_background.jpg"; }
    bool OnCreatePanelAndControls() override;
    void OnRefreshFromCore() override;

    // The readout of a blend: "%d/%d" with 100 - m and m, m the blend truncated toward zero.
    static wxString blendText(float blend);

    void OnPanA(wxScrollEvent& event);
    void OnPanB(wxScrollEvent& event);
    void OnMix(wxScrollEvent& event);
    void OnInvert(wxCommandEvent& event);
    void OnResetBlend(wxCommandEvent& event);

    oruControl* getPanA() const { return m_pPanA; }
    oruControl* getPanB() const { return m_pPanB; }
    oruControl* getMix() const { return m_pMix; }
    oruPushButton* getInvert() const { return m_pInvert; }
    oruStaticText* getSayBlend() const { return m_pSayBlend; }

private:
    // The knob handler of the panels: the knob's value (whole in integer mode) set as
    // parameter `id` with a host report; answers the value.
    float setFromKnob(oruControl* knob, int id);

    oruControl* m_pPanA = nullptr;         // "IDS_PAN_A", pan of path A (child window)
    oruControl* m_pPanB = nullptr;         // "IDS_PAN_B", pan of path B (child window)
    oruControl* m_pMix = nullptr;          // "IDS_MIX", blend in percent of path B (child window)
    oruPushButton* m_pInvert = nullptr;    // "IDS_INVERT" (child window)
    oruStaticText* m_pSayBlend = nullptr;  // "IDS_SAY_BLEND", the shares of the two paths (child window)

    wxDECLARE_EVENT_TABLE();
};

// GUI thread: the splitter panel of `typeName` ("utl_splitter_a" or "utl_splitter_b"; null for
// any other type), built with (parent, module, engine, position).
oruModulePanel* oruCreateSplitterPanel(const wxString& typeName, wxWindow* parent, II_miscCoreAccess* core,
                                       II_miscNativeAccess* engine, const int position[2]);
