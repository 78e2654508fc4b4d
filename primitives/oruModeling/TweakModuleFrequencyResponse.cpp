/*
 * Measures the frequency response of a module and draws level and phase over frequency; the
 * helpers in oruTweakTool supply the window, graph, lists and plotting. Create builds the graph
 * and slider, and set() then remembers the core, measures it and plots the result. Refresh runs
 * set() again with the same core, while scrolling only reshapes the frequency axis of the curves
 * already drawn. The axis shape lives in a global, so it carries over from one plot to the next.
 */
#include "TweakModuleFrequencyResponse.h"

#include <algorithm>
#include <cmath>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/sizer.h>

#include "II_miscCoreAccess.h"
#include "oruGraph.h"
#include "oruLog.h"
#include "oruSlider.h"
#include "tweakModuleDialog.h"

// Shape of the x axis, written by applyAlinearity and read by plot(), which also puts it back on
// the slider. Being global, it survives Refresh and the closing of a dialog until the process
// ends.
float g_fAlinearityX = 4.5f;

namespace oruTweakTool {

void create(wxDialog* dialog, wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& position,
            const wxSize& size, long style, void (*controls)(wxDialog*))
{
    dialog->SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    dialog->wxDialog::Create(parent, id, caption, position, size, style, "dialog");
    controls(dialog);
    // Follows the controls because the hints are worked out from their sizes; centring comes last
    // because it needs the final window size.
    if (dialog->GetSizer()) dialog->GetSizer()->SetSizeHints(dialog);
    dialog->Centre(wxBOTH);
}

oruGraph* makeGraph(wxWindow* parent, const wxSize& size)
{
    auto* graph = new oruGraph(parent, kTweakGraphId, wxDefaultPosition, size, wxNO_BORDER, wxDefaultValidator,
                               "control");
    // Only a starting value: plot() replaces it with g_fAlinearityX, and buildListsAndGraph can
    // switch it to linear.
    graph->setXLinearity(5.0f, 0);
    graph->setYLinearity(-1.0f, 0);  // linear
    graph->BITMAP_PATH = "skins";
    graph->setType(0);
    return graph;
}

oruSlider* makeSlider(wxWindow* parent)
{
    auto* slider = new oruSlider(parent, kTweakSliderId, wxDefaultPosition, wxSize(500, 16), wxNO_BORDER,
                                 wxDefaultValidator, "control");
    slider->fLog = -1.0f;  // linear
    slider->BITMAP_PATH = "skins";
    slider->setType(1);
    slider->setValue(1.0f);
    slider->setVertical(false);
    slider->setLabel(wxString());
    slider->setMax(12.0f);
    slider->setMin(1.0f);
    slider->setValuePrintf("%.02f");
    return slider;
}

void applyAlinearity(oruSlider* slider, oruGraph* graph)
{
    if (!slider || !graph) return;
    float value = slider->externalValue();
    // Integer mode rounds down, then holds the result to the whole numbers inside the range. With
    // a range of 1.5 to 12.7, a value of 1.6 becomes 1 and is raised to 2, while 12.7 becomes 12.
    if (slider->isIntegerMode())
        value = std::max(std::min(std::floor(value), std::floor(slider->fMax)), std::ceil(slider->fMin));
    // NaN or infinity is dropped before the global is touched, so it cannot carry over into later
    // plots.
    if (!std::isfinite(value)) return;
    g_fAlinearityX = value;
    // Both scales take the same value, which keeps the level and phase curves aligned along the
    // frequency axis.
    graph->setXLinearity(value, 0);
    graph->setXLinearity(value, 1);
    graph->refreshGraph(2);
}

// Runs `job` only if the core can still be found, and returns whether it ran. The search climbs
// from the dialog's parent to the nearest tweakModuleDialog and looks for the core among the live
// ones it offers. With no such window above, the job runs on the pointer as given, so the caller
// must then guarantee that the core still exists.
bool withLiveCore(wxWindow* dialog, II_miscCoreAccess* core, const std::function<void(II_miscCoreAccess&)>& job)
{
    if (!core) return false;
    for (wxWindow* w = dialog ? dialog->GetParent() : nullptr; w; w = w->GetParent()) {
        auto* board = wxDynamicCast(w, tweakModuleDialog);
        if (!board) continue;
        bool ran = false;
        board->withLiveCore([&](II_miscCoreAccess& live) {
            // Compares addresses only, so a pointer to a module that has been removed is not
            // dereferenced.
            if (&live != core) return;
            ran = true;
            job(live);
        });
        if (!ran)
            ORU_LOG(ORU_LOG_WARNING, "The module of this measurement is no longer in the chain; nothing measured");
        return ran;
    }
    job(*core);
    return true;
}

wxChoice* makeChoice(wxWindow* parent, wxWindowID id, const std::vector<std::pair<const char*, int>>& entries,
                     float remembered)
{
    // The fraction is cut off before matching, so a remembered 100.7 selects the entry with value
    // 100. Without a match the list stays unselected, and choiceValue then returns false.
    const float wanted = std::trunc(remembered);
    auto* choice = new wxChoice(parent, id, wxDefaultPosition, wxDefaultSize, 0, nullptr, 0, wxDefaultValidator,
                                "choice");
    for (const auto& [text, value] : entries) {
        // The number itself travels in the client-data pointer; it is no address and there is
        // nothing to free. choiceValue casts it back the same way.
        const int index = choice->Append(wxString::FromUTF8(text), reinterpret_cast<void*>(intptr_t(value)));
        // The second test keeps the first match if two entries share a value.
        if (float(value) == wanted && choice->GetSelection() == wxNOT_FOUND) choice->SetSelection(index);
    }
    return choice;
}

const std::vector<std::pair<const char*, int>>& frequencyEntries()
{
    static const std::vector<std::pair<const char*, int>> entries = {
        {"50 Hz", 50},     {"100 Hz", 100},   {"150 Hz", 150},   {"300 Hz", 300},  {"600 Hz", 600},
        {"1000 Hz", 1000}, {"1500 Hz", 1500}, {"2000 Hz", 2000}, {"5000 Hz", 5000}};
    return entries;
}

const std::vector<std::pair<const char*, int>>& scopeLevelEntries()
{
    static const std::vector<std::pair<const char*, int>> entries = {
        {"-24 dB", -24}, {"-12 dB", -12}, {"-9 dB", -9}, {"-6 dB", -6}, {"-3 dB", -3}, {"0 dB", 0},   {"3 dB", 3},
        {"6 dB", 6},     {"9 dB", 9},     {"12 dB", 12}, {"15 dB", 15}, {"18 dB", 18}, {"21 dB", 21}, {"24 dB", 24},
        {"32 dB", 32},   {"35 dB", 35},   {"38 dB", 38}, {"44 dB", 44}, {"50 dB", 50}};
    return entries;
}

// Lays out three lists, the buttons and a graph, and returns the graph, which the dialog owns. The
// lists must already be children of `dialog`, since its sizer manages them.
oruGraph* buildListsAndGraph(wxDialog* dialog, wxChoice* const lists[3], bool linearX)
{
    auto* column = new wxBoxSizer(wxVERTICAL);
    dialog->SetSizer(column);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    column->Add(row, 0, 0, 5);
    const int flags = wxALIGN_CENTER_VERTICAL | wxALL;
    for (int i = 0; i < 3; ++i) row->Add(lists[i], 0, flags, 5);
    row->Add(20, 5, 0, flags, 5);
    row->Add(new wxButton(dialog, kTweakRefreshId, _("Refresh"), wxDefaultPosition, wxDefaultSize, 0,
                          wxDefaultValidator, "button"),
             0, flags, 5);
    // With wxID_CANCEL, both this button and Escape end the dialog through wxDialog's own
    // handling.
    auto* done = new wxButton(dialog, wxID_CANCEL, _("Done"), wxDefaultPosition, wxDefaultSize, 0,
                              wxDefaultValidator, "button");
    done->SetDefault();
    row->Add(done, 0, flags, 5);
    oruGraph* graph = makeGraph(dialog, wxSize(-1, 400));
    if (linearX) graph->setXLinearity(-1.0f, 0);
    column->Add(graph, 0, wxEXPAND | wxALL, 5);
    return graph;
}

// Reads the number that makeChoice stored with the selected entry. For a null list or no selection
// it returns false and leaves `value` as it was.
template <typename V>
bool choiceValue(const wxChoice* choice, V& value)
{
    const int index = choice ? choice->GetSelection() : wxNOT_FOUND;
    if (index == wxNOT_FOUND) return false;
    value = V(int(reinterpret_cast<intptr_t>(choice->GetClientData(unsigned(index)))));
    return true;
}
// The template's body is visible only in this source file, so the usable types are instantiated
// here; another type would compile elsewhere but fail to link.
template bool choiceValue<float>(const wxChoice*, float&);
template bool choiceValue<int>(const wxChoice*, int&);

void safeRange(float& low, float& high)
{
    // Written as !(high > low) so that equal ends are caught as well: a flat phase of 0 gives 0 ..
    // 0, which becomes -1 .. 1 and keeps an axis of some width.
    if (!std::isfinite(low) || !std::isfinite(high) || !(high > low)) {
        low = -1.0f;
        high = 1.0f;
    }
}

// Draws level on scale 0 and phase on scale 1; both pointers must be non-null. With `fixedDb` the
// level axis stays at -64 .. 6 dB, otherwise it is fitted to the measured values.
void plot(oruGraph* graph, oruSlider* slider, const oruFrequencyResponse& r, bool fixedDb)
{
    graph->setXUnit("Hz", 0);
    graph->setYUnit("dB", 0);
    graph->setYUnit("Phase", 1);
    // The axis ends at half the sample rate: 48000 Hz gives 0 .. 24000. A rate of 0 would give an
    // empty range, which safeRange replaces.
    float xLow = 0.0f, xHigh = r.sampleRate * 0.5f;
    safeRange(xLow, xHigh);
    graph->setXRange(xLow, xHigh, 0);
    graph->setYRange(fixedDb ? -64.0f : -32.0f, fixedDb ? 6.0f : 32.0f, 0);
    graph->setYRange(-10.0f, 10.0f, 1);
    graph->setXLinearity(g_fAlinearityX, 0);
    graph->setXLinearity(g_fAlinearityX, 1);
    graph->setScaleColour(wxColour(155, 0, 0), 1);
    slider->setValue(g_fAlinearityX);
    if (r.empty()) {  // nothing measured: an empty view
        graph->setCurve(static_cast<const float*>(nullptr), 0, 0, 0, wxColour(0, 0, 0), 0);
        graph->setCurve(static_cast<const float*>(nullptr), 0, 1, 1, wxColour(170, 50, 50), 1);
        return;
    }
    float phaseLow = r.phaseMin(), phaseHigh = r.phaseMax();
    safeRange(phaseLow, phaseHigh);
    graph->setYRange(phaseLow, phaseHigh, 1);
    if (!fixedDb) {
        float dbLow = r.dbMin(), dbHigh = r.dbMax();
        safeRange(dbLow, dbHigh);
        graph->setYRange(dbLow, dbHigh, 0);
    }
    graph->setCurve(r.db.data(), int(r.db.size()), 1, 0, wxColour(0, 0, 0), 0);
    graph->setCurve(r.phase.data(), int(r.phase.size()), 1, 1, wxColour(170, 50, 50), 1);
    graph->setScaleColour(wxColour(160, 80, 80), 1);  // shows from the next redraw
}

}  // namespace oruTweakTool

wxIMPLEMENT_DYNAMIC_CLASS(TweakModuleFrequencyResponse, wxDialog);

wxBEGIN_EVENT_TABLE(TweakModuleFrequencyResponse, wxDialog)
    EVT_BUTTON(kTweakRefreshId, TweakModuleFrequencyResponse::OnRefreshClick)
    EVT_COMMAND_SCROLL(kTweakSliderId, TweakModuleFrequencyResponse::OnAlinearityScroll)
wxEND_EVENT_TABLE()

TweakModuleFrequencyResponse::TweakModuleFrequencyResponse() = default;

TweakModuleFrequencyResponse::TweakModuleFrequencyResponse(wxWindow* parent, wxWindowID id, const wxString& caption,
                                                           const wxPoint& position, const wxSize& size, long style)
{
    Create(parent, id, caption, position, size, style);
}

bool TweakModuleFrequencyResponse::Create(wxWindow* parent, wxWindowID id, const wxString& caption,
                                          const wxPoint& position, const wxSize& size, long style)
{
    // Must precede create(), which runs CreateControls and fills the graph and slider; clearing
    // them afterwards would lose both.
    m_pCore = nullptr;
    m_pGraph = nullptr;
    m_pSlider = nullptr;
    oruTweakTool::create(this, parent, id, caption, position, size, style,
                         [](wxDialog* d) { static_cast<TweakModuleFrequencyResponse*>(d)->CreateControls(); });
    return true;
}

void TweakModuleFrequencyResponse::CreateControls()
{
    auto* column = new wxBoxSizer(wxVERTICAL);
    SetSizer(column);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    column->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL, 5);
    auto* refresh = new wxButton(this, kTweakRefreshId, _("Refresh"), wxDefaultPosition, wxDefaultSize, 0,
                                 wxDefaultValidator, "button");
    buttons->Add(refresh, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    auto* done = new wxButton(this, wxID_CANCEL, _("Done"), wxDefaultPosition, wxDefaultSize, 0,
                              wxDefaultValidator, "button");
    done->SetDefault();
    buttons->Add(done, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    m_pGraph = oruTweakTool::makeGraph(this, wxSize(500, 400));
    column->Add(m_pGraph, 0, wxEXPAND | wxALL, 5);
    m_pSlider = oruTweakTool::makeSlider(this);
    column->Add(m_pSlider, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
}

void TweakModuleFrequencyResponse::set(II_miscCoreAccess* core)
{
    m_pCore = core;
    // Emptied first, so that if the core is gone plot() shows an empty view, not the previous
    // measurement. This is also why the result of withLiveCore can be ignored.
    m_response = oruFrequencyResponse();
    oruTweakTool::withLiveCore(this, core,
                               [this](II_miscCoreAccess& live) { m_response = oruMeasureFrequencyResponse(live); });
    oruTweakTool::plot(m_pGraph, m_pSlider, m_response, false);
}

// The module may have been removed since the last measurement; set() looks the core up again
// before using it.
void TweakModuleFrequencyResponse::OnRefreshClick(wxCommandEvent&) { set(m_pCore); }

void TweakModuleFrequencyResponse::OnAlinearityScroll(wxScrollEvent&)
{
    oruTweakTool::applyAlinearity(m_pSlider, m_pGraph);
}
