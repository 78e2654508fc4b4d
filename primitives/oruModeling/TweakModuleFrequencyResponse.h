#pragma once
// TweakModuleFrequencyResponse: the tweak dialog's "Frequency response" tool. It sends a short
// impulse through one live module (oruMeasureFrequencyResponse: the engine's audio is held
// back meanwhile) and plots magnitude in dB and phase in radians from 0 Hz to half the
// module's rate. "Refresh" measures again; the slider sets how far the frequency axis is
// stretched towards low frequencies, a setting shared with the impulse-response tool for the
// life of the process (g_fAlinearityX).
//
// The module is asked only while it is still in the chain: when the dialog hangs from a tweak
// dialog, every measurement runs through that dialog's withLiveCore, under the engine's chain
// lock, and a module that is gone (a program change rebuilt the chain) is not touched; the
// view is then emptied and a warning logged. The audio is not held up by that lock: the
// measurement mutes the engine's blocks anyway, and a block never waits for the chain lock
// beyond its short bounded wait.
//
// Threads: GUI thread.
#include <functional>
#include <utility>
#include <vector>

#include <wx/dialog.h>

#include "oruTweakMeasure.h"

class II_miscCoreAccess;
class oruGraph;
class oruSlider;
class wxChoice;
class wxScrollEvent;

// The last alinearity chosen on the frequency-response or the impulse-response tool; 4.5 at
// first; never saved.
extern float g_fAlinearityX;

// Window ids of the measurement dialogs' children.
enum : int {
    kTweakSliderId = 10000,
    kTweakRefreshId = 10001,
    kTweakSaveId = 10004,
    kTweakGraphId = 10032,
};

// The measurement tools' shared parts: the graph and slider set-up, the alinearity handler and
// the liveness check of the module.
namespace oruTweakTool {
// The tools' create step: events blocked, the window (name "dialog"), the controls, the dialog
// fitted to its sizer (the size passed does not survive) and centred.
void create(wxDialog* dialog, wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& position,
            const wxSize& size, long style, void (*controls)(wxDialog*));
oruGraph* makeGraph(wxWindow* parent, const wxSize& size);
oruSlider* makeSlider(wxWindow* parent);
// Reads the slider (whole numbers 1..12 while integer-locked or with Control held), stores the
// value in g_fAlinearityX and in both axis sets of the graph, and has the graph redrawn at the
// next paint.
void applyAlinearity(oruSlider* slider, oruGraph* graph);
// Runs `job` with `core` when the dialog's module may be asked: under a tweak dialog above it,
// only while that dialog's module is still `core`, and then under the engine's chain lock (so
// no chain rebuild on another thread deletes the module meanwhile); without one, directly.
// False (logged) when the module is gone.
bool withLiveCore(wxWindow* dialog, II_miscCoreAccess* core, const std::function<void(II_miscCoreAccess&)>& job);
// A list of the measurement tools (no translation of its entries): each entry carries its value
// as client data; the first entry whose value is `remembered` truncated is selected (none when
// no entry has it).
wxChoice* makeChoice(wxWindow* parent, wxWindowID id, const std::vector<std::pair<const char*, int>>& entries,
                     float remembered);
// The test frequencies every tool offers, "50 Hz" to "5000 Hz".
const std::vector<std::pair<const char*, int>>& frequencyEntries();
// The levels the oscilloscope and the transient tool offer, "-24 dB" to "50 dB".
const std::vector<std::pair<const char*, int>>& scopeLevelEntries();
// The tools' row of three lists: each list, then a 20 x 5 spacer, "Refresh" and "Done" (the
// default button), all centred vertically with a border of 5; the row stands above the graph.
// Returns the graph (height 400, linear axes when `linearX`).
oruGraph* buildListsAndGraph(wxDialog* dialog, wxChoice* const lists[3], bool linearX);
// Stores the value of the list's selected entry in `value`; false (nothing stored) without a
// selection.
template <typename V>
bool choiceValue(const wxChoice* choice, V& value);
// A plot range that is empty or not finite becomes -1 .. +1.
void safeRange(float& low, float& high);
// Shows a measurement: units and the starting ranges, the slider at g_fAlinearityX, then the
// curves (dB black on axis set 0, phase red on axis set 1) and the ranges they need. `fixedDb`
// keeps the dB axis at -64 .. +6 (the impulse-response view); otherwise it runs from the
// highest dB - 64 to + 1. Nothing measured: both curves hidden.
void plot(oruGraph* graph, oruSlider* slider, const oruFrequencyResponse& response, bool fixedDb);
}  // namespace oruTweakTool

class TweakModuleFrequencyResponse : public wxDialog {
public:
    TweakModuleFrequencyResponse();
    TweakModuleFrequencyResponse(wxWindow* parent, wxWindowID id, const wxString& caption,
                                 const wxPoint& position, const wxSize& size, long style);
    bool Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& position,
                const wxSize& size, long style);
    void CreateControls();

    // Stores the module and measures it.
    void set(II_miscCoreAccess* core);

    // For tests: the module, the plot, the slider and the last measurement.
    II_miscCoreAccess* core() const { return m_pCore; }
    oruGraph* graph() const { return m_pGraph; }
    oruSlider* slider() const { return m_pSlider; }
    const oruFrequencyResponse& response() const { return m_response; }

    void OnRefreshClick(wxCommandEvent& event);
    void OnAlinearityScroll(wxScrollEvent& event);

private:
    II_miscCoreAccess* m_pCore = nullptr;  // not owned
    oruGraph* m_pGraph = nullptr;          // child
    oruSlider* m_pSlider = nullptr;        // child
    oruFrequencyResponse m_response;

    wxDECLARE_DYNAMIC_CLASS(TweakModuleFrequencyResponse);
    wxDECLARE_EVENT_TABLE();
};
