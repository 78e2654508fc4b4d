/*
 * Shows a dialog that compares recorded probe curves and imported circuit simulator curves on one
 * graph, and designs up to three correction filters whose C++ code it prints. Curves enter through
 * addProbeCurve and importSimulatorText, which also fill the choice lists. An update copies the
 * controls into the remembered settings, sets up the design filters from them, has oruBodeCompute
 * build the result and draws it. The remembered settings and the array designs are function
 * statics, so they outlive one dialog and are shared by all of them. The controls must have been
 * created before curves are added, because adding a curve writes to the lists.
 */
#include "oruMultipleBodePresenter.h"

#include <cmath>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/filedlg.h>
#include <wx/font.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/radiobox.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "oruDecimalText.h"
#include "oruEditorSkeleton.h"
#include "oruGraph.h"
#include "oruLog.h"
#include "oruMessage.h"
#include "oruOptions.h"
#include "oruSlider.h"

// Creating the class by name goes through the default constructor, so that constructor has to stay
// available; such an object still needs a call of Create.
wxIMPLEMENT_DYNAMIC_CLASS(oruMultipleBodePresenter, wxDialog);

// Sliders, choice lists and check boxes have no entry here: moving them changes nothing on the
// graph until the update button makes updateDisplay read them all.
wxBEGIN_EVENT_TABLE(oruMultipleBodePresenter, wxDialog)
    EVT_CLOSE(oruMultipleBodePresenter::OnCloseWindow)
    EVT_BUTTON(oruMultipleBodePresenter::kUpdateId, oruMultipleBodePresenter::OnUpdateDisplay)
    EVT_RADIOBOX(oruMultipleBodePresenter::kDisplayModeId, oruMultipleBodePresenter::OnDisplayModeSelected)
    EVT_BUTTON(oruMultipleBodePresenter::kEnterId, oruMultipleBodePresenter::OnEnterArrayPosition)
    EVT_BUTTON(oruMultipleBodePresenter::kImportId, oruMultipleBodePresenter::OnImport)
wxEND_EVENT_TABLE()

namespace {

// The position in this list is the filter's type number: the selection index is stored in the
// remembered settings and handed on to the design filters. Reordering the entries would therefore
// change which filter a stored number means. New entries belong at the end, and the array size and
// the counts in the page table have to follow.
const char* const kFilterTypes[7] = {"Select filter...", "Lowpass", "Highpass", "Lowshelf (m)", "Highshelf (m)",
                                     "EQ (2nd order)", "Lowpass (2nd order)"};
const char* const kIntegrateTip =
    "Instead of overlaying as a separate curve, apply the filter as it would be in the program.";

// Offers the first `entries` names of kFilterTypes, so `entries` must lie between 1 and 7: with 0
// the SetSelection below would have no entry to select, and with more than 7 the loop would read
// past the array. A count of 5 leaves out the two second order types.
wxChoice* typeChoice(wxWindow* parent, wxWindowID id, int entries)
{
    auto* choice = new wxChoice(parent, id, wxDefaultPosition, wxDefaultSize, 0, nullptr, 0, wxDefaultValidator,
                                "choice");
    for (int i = 0; i < entries; ++i) choice->Append(wxGetTranslation(kFilterTypes[i]));
    choice->SetSelection(0);
    return choice;
}

wxCheckBox* makeIntegrateCheck(wxWindow* parent, wxWindowID id)
{
    auto* check = new wxCheckBox(parent, id, wxGetTranslation("Integrate!"), wxDefaultPosition, wxDefaultSize, 0,
                                 wxDefaultValidator, "check");
    check->SetValue(false);
    check->SetToolTip(wxGetTranslation(kIntegrateTip));
    return check;
}

// Only the width is fixed; the height of -1 leaves that choice to oruEditorSlider. A negative
// `warp` gives a linear slider, as the dB sliders use, while frequency and Q pass 6.
oruSlider* slider(wxWindow* parent, wxWindowID id, int width, float warp, float value, const char* label, float min,
                  float max, const char* format)
{
    oruEditorSliderSetup setup;
    setup.warp = warp;
    setup.type = 1;
    setup.value = value;
    setup.label = label;
    setup.max = max;
    setup.min = min;
    setup.format = format;
    return oruEditorSlider(parent, id, wxSize(width, -1), setup);
}

// Puts a coarse and a fine slider side by side without a border. The callers use widths of 150 and
// 350, which add up to 500, the width of the frequency slider, so the second column lines up.
wxBoxSizer* pair(oruSlider* first, oruSlider* second)
{
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(first, 0, wxALIGN_CENTER_VERTICAL | wxALL, 0);
    row->Add(second, 0, wxALIGN_CENTER_VERTICAL | wxALL, 0);
    return row;
}

// The page is a child of the notebook from the start, but it becomes a tab only through a later
// AddPage. `extraStyle` is added to tab traversal rather than replacing it.
wxPanel* page(wxNotebook* book, wxWindowID id, long extraStyle = 0)
{
    return new wxPanel(book, id, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | extraStyle, "panel");
}

// A plot range that is empty or not finite becomes one dB (or radian) around its middle.
void widenRange(double& low, double& high)
{
    // Finiteness has to be tested first, because a NaN compares false with everything and would
    // reach the second branch, where the middle would be NaN as well. One bad end discards both:
    // low = NaN with high = 5 gives -1 to 1.
    if (!std::isfinite(low) || !std::isfinite(high)) {
        low = -1.0;
        high = 1.0;
    } else if (!(high > low)) {
        // Equal and reversed ends both come here: 3 and 3 give 2 to 4, and 5 and 1 have the middle
        // 3 and give 2 to 4 too. The result is then 2 wide, so the axis does not collapse to a
        // single value.
        const double middle = 0.5 * (low + high);
        low = middle - 1.0;
        high = middle + 1.0;
    }
}

}  // namespace

// Made on first use and kept until the program ends, which is how a new dialog opens with the
// settings of the previous one. There is no lock here, so callers belong on the GUI thread.
oruBodeRemembered& oruMultipleBodePresenter::remembered()
{
    static oruBodeRemembered settings;
    return settings;
}

// Collects the designs entered in any dialog of this program run; closing a dialog does not empty
// it.
std::vector<oruArrayDesign>& oruMultipleBodePresenter::arrayDesigns()
{
    static std::vector<oruArrayDesign> designs;
    return designs;
}

// First half of the two step construction: the control pointers are null until Create has run, and
// the methods that use the controls do not check for that.
oruMultipleBodePresenter::oruMultipleBodePresenter() { Init(); }

oruMultipleBodePresenter::oruMultipleBodePresenter(wxWindow* parent, wxWindowID id, const wxString& caption,
                                                   const wxPoint& position, const wxSize& size, long style)
{
    // Init has to come before Create: CreateControls fills the same pointers, and clearing them
    // afterwards would lose the controls.
    Init();
    Create(parent, id, caption, position, size, style);
}

void oruMultipleBodePresenter::Init()
{
    m_smoothCheck = nullptr;
    m_referenceChoice = m_probe1Choice = m_probe2Choice = nullptr;
    m_displayModeRadio = nullptr;
    m_filterNotebook = nullptr;
    // The arrays hold one entry for each filter page, so index 0 is "Filter 1".
    for (int k = 0; k < 3; ++k) {
        m_filterTypeChoice[k] = nullptr;
        m_frequencySlider[k] = nullptr;
        m_integrateCheck[k] = nullptr;
    }
    m_filter1CoarseDbSlider = m_filter1FineDbSlider = m_coarseGainSlider = m_fineGainSlider = nullptr;
    m_filter2DbSlider = m_filter2FineDbSlider = m_filter2QSlider = nullptr;
    m_filter3CoarseDbSlider = m_filter3FineDbSlider = nullptr;
    m_totalGainLabel = nullptr;
    m_oneShotCodeText = m_arrayCodeText = m_arrayPositionText = nullptr;
    m_graph = nullptr;
    m_importButton = nullptr;
}

bool oruMultipleBodePresenter::Create(wxWindow* parent, wxWindowID id, const wxString& caption,
                                      const wxPoint& position, const wxSize& size, long style)
{
    // The common editor code does the window creation and receives CreateControls as a callback,
    // so the controls are built at the point it chooses.
    return oruEditorCreate(this, parent, id, caption, position, size, style, [this] { CreateControls(); });
}

// Builds the window from top to bottom and then loads the remembered settings. Start values given
// to the controls on the way, such as 1000 Hz, are therefore replaced at the end for those
// settings that are remembered.
void oruMultipleBodePresenter::CreateControls()
{
    wxBoxSizer* top = oruEditorBeginControls(this);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    top->Add(row, 0, 0, 0);
    auto* column = new wxBoxSizer(wxVERTICAL);
    row->Add(column, 0, 0, 0);

    // Probe grid.
    auto* grid = new wxFlexGridSizer(2, 4, 0, 0);
    // Two rows of four cells are filled from left to right, so the order of the Add calls is the
    // layout: three labels and the smoothing check box first, then the three lists and the update
    // button below them.
    column->Add(grid, 0, 0, 0);
    grid->Add(oruEditorText(this, "Reference point"), 0, wxALIGN_CENTER, 0);
    grid->Add(oruEditorText(this, "Probe 1 (program)"), 0, wxALIGN_CENTER, 0);
    wxStaticText* probe2Label = oruEditorText(this, "Probe 2 (simulator)");
    probe2Label->SetToolTip(wxGetTranslation("The probe as the circuit simulator reported it"));
    grid->Add(probe2Label, 0, wxALIGN_CENTER, 0);
    m_smoothCheck = new wxCheckBox(this, kSmoothId, wxGetTranslation("Smooth display"), wxDefaultPosition,
                                   wxDefaultSize, 0, wxDefaultValidator, "check");
    m_smoothCheck->SetValue(false);
    grid->Add(m_smoothCheck, 0, wxALIGN_CENTER | wxALL, 5);
    m_referenceChoice = oruEditorChoice(this, kReferenceId, -1);
    grid->Add(m_referenceChoice, 0, wxALIGN_CENTER | wxALL, 5);
    m_probe1Choice = oruEditorChoice(this, kProbe1Id, -1);
    grid->Add(m_probe1Choice, 0, wxALIGN_CENTER | wxALL, 5);
    m_probe2Choice = oruEditorChoice(this, kProbe2Id, -1);
    grid->Add(m_probe2Choice, 0, wxALIGN_CENTER | wxALL, 5);
    auto* update = new wxButton(this, kUpdateId, wxGetTranslation("Update display!"), wxDefaultPosition,
                                wxDefaultSize, 0, wxDefaultValidator, "button");
    // Default sans face (the design's face is not on every system), bold, 9 point.
    update->SetFont(wxFont(9, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD, false));
    grid->Add(update, 0, wxALIGN_CENTER | wxALL, 5);

    // Display mode row (and the developer's import button).
    auto* modeRow = new wxBoxSizer(wxHORIZONTAL);
    column->Add(modeRow, 0, 0, 0);
    const wxString modes[3] = {wxGetTranslation("Probe 1 + Probe 2"), wxGetTranslation("Probe 1 / Probe 2"),
                               wxGetTranslation("Probe 2 / Probe 1 (Filter design)")};
    m_displayModeRadio = new wxRadioBox(this, kDisplayModeId, wxGetTranslation("Display mode"), wxDefaultPosition,
                                        wxDefaultSize, 3, modes, 1, wxRA_SPECIFY_ROWS, wxDefaultValidator, "radioBox");
    m_displayModeRadio->SetSelection(0);
    modeRow->Add(m_displayModeRadio, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    // Without the option the button is not created and m_importButton stays null, so code that
    // uses it has to check the pointer.
    if (oruBodePresenterEnabled()) {
        m_importButton = new wxButton(this, kImportId, wxGetTranslation("Import..."), wxDefaultPosition,
                                      wxDefaultSize, 0, wxDefaultValidator, "button");
        m_importButton->SetToolTip(wxGetTranslation("Adds the curves of a circuit simulator's text export to the "
                                                    "probe 2 list"));
        modeRow->Add(m_importButton, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    }

    // Filter design.
    auto* box = new wxStaticBox(this, wxID_ANY, wxGetTranslation("Error analysis and filter design"),
                                wxDefaultPosition, wxDefaultSize, 0, "groupBox");
    auto* boxSizer = new wxStaticBoxSizer(box, wxVERTICAL);
    column->Add(boxSizer, 0, 0, 0);
    m_filterNotebook = new wxNotebook(this, kNotebookId, wxDefaultPosition, wxDefaultSize, 0, "notebook");
    boxSizer->Add(m_filterNotebook, 0, 0, 0);

    // Each filter page: a 2-column grid of type list and frequency, "Integrate!" and the two
    // gain sliders side by side, then the page's own third row.
    struct FilterIds {
        wxWindowID page, type, frequency, integrate, gain, fine;
        // How many of the kFilterTypes entries the page offers; 5 stops before "EQ (2nd order)".
        int types;
        const char* gainLabel;
        float gainMax;
    };
    // One row for each filter page, in tab order. The ids are written out as numbers, so a new
    // control in this dialog needs one that is not used here or by the other controls below.
    const FilterIds ids[3] = {{10018, 10008, 10009, 10013, 10032, 10010, 5, "Coarse dB", 18.0f},
                              {10017, 10019, 10020, 10021, 10033, 10022, 7, "dB", 20.0f},
                              {10023, 10024, 10025, 10026, 10027, 10034, 5, "Coarse dB", 18.0f}};
    // The gain sliders are separate members with different names; these pointer tables let the
    // loop fill them by index. Their order has to match the rows of `ids`, or a slider would end
    // up on another filter's page.
    oruSlider** gains[3] = {&m_filter1CoarseDbSlider, &m_filter2DbSlider, &m_filter3CoarseDbSlider};
    oruSlider** fines[3] = {&m_filter1FineDbSlider, &m_filter2FineDbSlider, &m_filter3FineDbSlider};
    wxPanel* pages[3];
    wxFlexGridSizer* grids[3];
    for (int k = 0; k < 3; ++k) {
        const FilterIds& f = ids[k];
        wxPanel* panel = pages[k] = page(m_filterNotebook, f.page);
        // With 0 rows and 2 columns the grid grows a row for every two items, which lets filters 1
        // and 2 add a third row after the loop.
        auto* g = grids[k] = new wxFlexGridSizer(0, 2, 0, 0);
        panel->SetSizer(g);
        m_filterTypeChoice[k] = typeChoice(panel, f.type, f.types);
        g->Add(m_filterTypeChoice[k], 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
        m_frequencySlider[k] = slider(panel, f.frequency, 500, 6.0f, 1000.0f, "Frequency", 5.0f, 20000.0f, "%.02fHz");
        g->Add(m_frequencySlider[k], 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
        m_integrateCheck[k] = makeIntegrateCheck(panel, f.integrate);
        g->Add(m_integrateCheck[k], 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
        *gains[k] = slider(panel, f.gain, 150, -1.0f, 0.0f, f.gainLabel, -32.0f, f.gainMax, "%.02fdB");
        *fines[k] = slider(panel, f.fine, 350, -1.0f, 0.0f, "Fine dB", -12.0f, 12.0f, "%.02fdB");
        g->Add(pair(*gains[k], *fines[k]), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    }
    // Filter 1: the total gain.
    m_totalGainLabel = new wxStaticText(pages[0], wxID_STATIC, wxGetTranslation("Total gain"), wxDefaultPosition,
                                        wxSize(100, -1), 0, "staticText");
    // Takes the left cell of the third row. The text is only a caption at first; writeOneShotCode
    // appends the computed gain to it.
    grids[0]->Add(m_totalGainLabel, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    m_coarseGainSlider = slider(pages[0], 10016, 150, -1.0f, 0.0f, "Coarse gain", -40.0f, 6.0f, "%.02f");
    m_fineGainSlider = slider(pages[0], 10007, 350, -1.0f, 0.0f, "Fine gain of filter...", -16.0f, 0.0f, "%.02fdB");
    grids[0]->Add(pair(m_coarseGainSlider, m_fineGainSlider), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    // Filter 2: its Q.
    grids[1]->Add(5, 5, 0, wxALL, 5);
    // The empty 5 by 5 item added before this slider fills the left cell; without it the slider
    // would land in the first column, under the check box.
    m_filter2QSlider = slider(pages[1], 10035, 500, 6.0f, 0.7f, "Q (for EQ, LP only)", 0.01f, 10.0f, "%.02f");
    grids[1]->Add(m_filter2QSlider, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    // The number is put in before the translation is looked up, so a message catalog needs "Filter
    // 1", "Filter 2" and "Filter 3" as separate entries.
    for (int k = 0; k < 3; ++k) m_filterNotebook->AddPage(pages[k], wxGetTranslation(wxString::Format("Filter %d", k + 1)));
    // One-shot code.
    wxPanel* p4 = page(m_filterNotebook, 10014, wxSUNKEN_BORDER);
    auto* s4 = new wxBoxSizer(wxVERTICAL);
    p4->SetSizer(s4);
    // Read only and multiline: the generated code can be selected and copied but not edited, and
    // each update replaces the whole text.
    m_oneShotCodeText = new wxTextCtrl(p4, 10015, wxEmptyString, wxDefaultPosition, wxSize(500, -1),
                                       wxTE_MULTILINE | wxTE_READONLY | wxNO_BORDER, wxDefaultValidator, "text");
    s4->Add(m_oneShotCodeText, 1, wxEXPAND | wxALL, 5);
    m_filterNotebook->AddPage(p4, wxGetTranslation("One-shot C++ code..."));
    // Dynamic array code.
    wxPanel* p5 = page(m_filterNotebook, 10028);
    auto* s5 = new wxBoxSizer(wxHORIZONTAL);
    p5->SetSizer(s5);
    m_arrayCodeText = new wxTextCtrl(p5, 10029, wxEmptyString, wxDefaultPosition, wxSize(400, -1),
                                     wxTE_MULTILINE | wxTE_READONLY | wxNO_BORDER, wxDefaultValidator, "text");
    s5->Add(m_arrayCodeText, 1, wxEXPAND | wxALL, 5);
    auto* g5 = new wxFlexGridSizer(0, 2, 0, 0);
    s5->Add(g5, 0, wxALIGN_TOP | wxALL, 5);
    g5->Add(oruEditorText(p5, "Array position"), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    g5->Add(5, 5, 0, wxALL, 5);
    m_arrayPositionText = new wxTextCtrl(p5, 10030, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0,
                                         wxDefaultValidator, "text");
    m_arrayPositionText->SetToolTip(wxGetTranslation("For example 0.25, 0.75 etc..."));
    g5->Add(m_arrayPositionText, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    g5->Add(new wxButton(p5, kEnterId, wxGetTranslation("Enter"), wxDefaultPosition, wxDefaultSize, 0,
                         wxDefaultValidator, "button"),
            0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    m_filterNotebook->AddPage(p5, wxGetTranslation("Dynamic array C++ code..."));

    // The graph below the controls.
    m_graph = new oruGraph(this, kGraphId, wxDefaultPosition, wxSize(800, 400), wxNO_BORDER, wxDefaultValidator,
                           "control");
    m_graph->setXLinearity(8.0f, 0);
    m_graph->setYLinearity(-1.0f, 0);
    m_graph->BITMAP_PATH = "skins";
    m_graph->setType(0);
    top->Add(m_graph, 0, wxALL, 5);

    // The remembered settings.
    const oruBodeRemembered& r = remembered();
    m_smoothCheck->SetValue(r.lastSmoothDisplay);
    // An index outside 0 to 2 has no radio button, so the selection then stays at 0, the value set
    // above.
    if (r.lastDisplayMode >= 0 && r.lastDisplayMode < 3) m_displayModeRadio->SetSelection(r.lastDisplayMode);
    // Filter design belongs to the third mode, "Probe 2 / Probe 1"; in the other two the whole
    // notebook is disabled. OnDisplayModeSelected applies the same rule when the mode changes.
    m_filterNotebook->Enable(r.lastDisplayMode == 2);
    m_frequencySlider[0]->setValue(r.lastFrequency1);
    m_frequencySlider[1]->setValue(r.lastFrequency2);
    m_frequencySlider[2]->setValue(r.lastFrequency3);
    m_filter1FineDbSlider->setValue(r.lastFilter1FineDb);
    m_filter1CoarseDbSlider->setValue(r.lastFilter1CoarseDb);
    m_filter2FineDbSlider->setValue(r.lastFilter2FineDb);
    m_filter2DbSlider->setValue(r.lastFilter2Db);
    m_filter3FineDbSlider->setValue(r.lastFilter3FineDb);
    m_filter3CoarseDbSlider->setValue(r.lastFilter3CoarseDb);
    m_filter2QSlider->setValue(r.lastFilter2Q);
    m_fineGainSlider->setValue(r.lastFineGain);
    m_coarseGainSlider->setValue(r.lastCoarseGain);
    // The types are remembered as float, so they are turned back into a list index before they are
    // selected.
    oruSelectOrNone(m_filterTypeChoice[0], oruBodeTypeCode(r.lastFilterType1));
    oruSelectOrNone(m_filterTypeChoice[1], oruBodeTypeCode(r.lastFilterType2));
    oruSelectOrNone(m_filterTypeChoice[2], oruBodeTypeCode(r.lastFilterType3));
}

void oruMultipleBodePresenter::addProbeCurve(const double* samples, int count, float sampleRateHz,
                                             const std::string& name, const std::string& unit, float upperValue)
{
    // A negative count is treated as 0, which keeps the pointer range and the resize below valid.
    if (count < 0) count = 0;
    // Count and rate are kept once for the whole dialog, not per curve, so the last curve added
    // sets them for the next update. Curves shown together should share both.
    m_pointCount = count;
    m_sampleRate = sampleRateHz;
    oruProbeCurve curve;
    if (samples) curve.samples.assign(samples, samples + count);
    // A null `samples` gives a curve of `count` zeros; with samples given, the size is already
    // right. Either way the stored curve holds exactly `count` values.
    curve.samples.resize(static_cast<std::size_t>(count), 0.0);
    curve.name = name;
    curve.unit = unit;
    curve.upperValue = upperValue;
    m_probeCurves.push_back(std::move(curve));
    // The name goes into two lists because reference and probe 1 both pick from m_probeCurves. The
    // selected position is later used as the curve index, so a curve and its list entries have to
    // be added together and in the same order.
    m_referenceChoice->Append(wxString::FromUTF8(name));
    m_probe1Choice->Append(wxString::FromUTF8(name));
    // Repeated for each added curve because the remembered entry may not exist yet: index 2 can be
    // selected only after the third curve has been appended.
    oruSelectOrNone(m_referenceChoice, remembered().lastReferenceIndex);
    oruSelectOrNone(m_probe1Choice, remembered().lastProbe1Index);
}

void oruMultipleBodePresenter::addProbeCurve(const float* samples, int count, float sampleRateHz,
                                             const std::string& name, const std::string& unit, float upperValue)
{
    // Widens the samples to double so that a single overload does the storing. A null pointer or a
    // count of 0 or less gives an empty range instead of an invalid one.
    std::vector<double> wide(samples && count > 0 ? samples : nullptr, samples && count > 0 ? samples + count : nullptr);
    addProbeCurve(wide.data(), count, sampleRateHz, name, unit, upperValue);
}

void oruMultipleBodePresenter::addRecorderProbes(const oruBodeFlogger<double, 1>& recorder, float sampleRateHz)
{
    for (int i = 0; i < recorder.recordCount(); ++i) {
        const oruBodeProbeRecord<double>& record = recorder.record(i);
        // The take length may be larger than the buffer of a record; the smaller of the two keeps
        // the copy inside the samples that exist.
        const int count = std::min(recorder.getTakeLength(), record.last.capacity());
        addProbeCurve(record.last.samples(), count, sampleRateHz, record.displayName(), "Hz", 22050.0f);
    }
}

void oruMultipleBodePresenter::clearProbeCurves() { m_probeCurves.clear(); }

std::vector<std::string> oruMultipleBodePresenter::importSimulatorText(const std::string& path)
{
    // Counts the frequency points the dialog already holds and passes the sum to the importer:
    // curves of 500 and 300 points make 800.
    std::size_t held = 0;
    for (const oruSimulatorCurve& c : m_simulatorCurves) held += c.frequencies.size();
    oruSimulatorImport got = oruImportSimulatorFile(path, held);
    for (const std::string& message : got.messages)
        ORU_LOG(got.refused ? ORU_LOG_ERROR : ORU_LOG_WARNING, "Bode presenter import: %s", message.c_str());
    // The name is appended before the curve is moved into the vector, because the move may leave
    // the name empty.
    for (oruSimulatorCurve& curve : got.curves) {
        m_probe2Choice->Append(wxString::FromUTF8(curve.name));
        m_simulatorCurves.push_back(std::move(curve));
        oruSelectOrNone(m_probe2Choice, remembered().lastProbe2Index);
    }
    // The messages are logged here and also returned, so that a caller such as OnImport can show
    // them to the user.
    return got.messages;
}

// The settings read back from sliders all go through this function, so the remembered values, the
// design filters and the printed code work with the same numbers.
float oruMultipleBodePresenter::snappedSliderValue(const oruSlider* slider) { return slider->displayValue(); }

// Copies all filter controls into the remembered settings, then derives the design filters, the
// total gain and the code text from that one record. Nothing is computed from the controls
// directly.
void oruMultipleBodePresenter::writeOneShotCode()
{
    oruBodeRemembered& r = remembered();
    r.lastFilterType1 = static_cast<float>(m_filterTypeChoice[0]->GetSelection());
    r.lastFilterType2 = static_cast<float>(m_filterTypeChoice[1]->GetSelection());
    r.lastFilterType3 = static_cast<float>(m_filterTypeChoice[2]->GetSelection());
    r.lastFrequency1 = snappedSliderValue(m_frequencySlider[0]);
    r.lastFilter1FineDb = snappedSliderValue(m_filter1FineDbSlider);
    r.lastFilter1CoarseDb = snappedSliderValue(m_filter1CoarseDbSlider);
    r.lastFineGain = snappedSliderValue(m_fineGainSlider);
    r.lastCoarseGain = snappedSliderValue(m_coarseGainSlider);
    r.lastFrequency2 = snappedSliderValue(m_frequencySlider[1]);
    r.lastFilter2Q = snappedSliderValue(m_filter2QSlider);
    r.lastFilter2FineDb = snappedSliderValue(m_filter2FineDbSlider);
    r.lastFilter2Db = snappedSliderValue(m_filter2DbSlider);
    r.lastFrequency3 = snappedSliderValue(m_frequencySlider[2]);
    r.lastFilter3FineDb = snappedSliderValue(m_filter3FineDbSlider);
    r.lastFilter3CoarseDb = snappedSliderValue(m_filter3CoarseDbSlider);
    // Has to follow the assignments above, since it builds the filters from the record;
    // updateDisplay relies on them being ready when it calls oruBodeCompute.
    m_designFilters.setUp(r, m_sampleRate);
    m_totalGainLabel->SetLabel(
        wxGetTranslation("Total gain") + ": " + wxString::FromUTF8(oruFormatFixed(r.totalGainDb(), 3)) + "dB");
    m_oneShotCodeText->SetValue(wxString::FromUTF8(oruOneShotCode(r)));
}

// Stores the remembered settings, not the current slider positions: a slider moved since the last
// update does not count until the next one. Each call appends, so entering the same position twice
// gives two designs.
void oruMultipleBodePresenter::storeArrayDesign()
{
    arrayDesigns().push_back(
        oruMakeArrayDesign(remembered(), std::string(m_arrayPositionText->GetValue().utf8_str())));
}

void oruMultipleBodePresenter::writeArrayCode()
{
    // The text is generated anew from all designs collected so far, including those entered in
    // earlier dialogs.
    m_arrayCodeText->SetValue(wxString::FromUTF8(oruArrayCode(arrayDesigns())));
}

void oruMultipleBodePresenter::updateDisplay()
{
    oruBodeRemembered& r = remembered();
    r.lastProbe2Index = m_probe2Choice->GetSelection();
    r.lastReferenceIndex = m_referenceChoice->GetSelection();
    r.lastProbe1Index = m_probe1Choice->GetSelection();
    r.lastSmoothDisplay = m_smoothCheck->GetValue();
    // Refreshes the rest of the record and m_designFilters, both of which go into oruBodeCompute
    // below.
    writeOneShotCode();
    r.lastDisplayMode = m_displayModeRadio->GetSelection();

    oruBodeDisplayRequest q;
    // The request only points to the dialog's curve vectors, so they must not be changed until the
    // computation has returned.
    q.probes = &m_probeCurves;
    q.simulatorCurves = &m_simulatorCurves;
    q.pointCount = m_pointCount;
    q.sampleRateHz = m_sampleRate;
    q.referenceIndex = r.lastReferenceIndex;
    q.probe1Index = r.lastProbe1Index;
    q.probe2Index = r.lastProbe2Index;
    q.smooth = r.lastSmoothDisplay;
    q.displayMode = r.lastDisplayMode;
    for (int k = 0; k < 3; ++k) q.integrate[k] = m_integrateCheck[k]->GetValue();
    m_display = oruBodeCompute(q, r, m_designFilters);
    // An invalid result is logged but still passed to drawDisplay, which then clears the graph
    // instead of leaving the previous curves on it.
    if (!m_display.valid) ORU_LOG(ORU_LOG_WARNING, "Bode presenter: nothing to show: %s", m_display.problem.c_str());
    drawDisplay();
}

void oruMultipleBodePresenter::drawDisplay()
{
    const oruBodeDisplayResult& d = m_display;
    // Hide every slot first: what the last update showed never stays behind.
    for (int s = 0; s < kOruBodeSlots; ++s)
        m_graph->setCurve(static_cast<const double*>(nullptr), 0, 0, s, wxColour(0, 0, 0), s == 1 ? 1 : 0);
    if (!d.valid) {
        m_graph->refreshGraph(1);
        return;
    }
    // The frequency axis ends at half the sample rate: 44100 Hz gives 22050 Hz.
    const float halfRate = m_sampleRate * 0.5f;
    m_graph->setXLimits(10.0f, 30000.0f);
    // Both vertical scales, dB on the left and radians on the right, get the same frequency
    // settings, so that their curves line up horizontally.
    for (int scale = 0; scale < 2; ++scale) {
        m_graph->setXRange(0.0f, halfRate, scale);
        m_graph->setXLinearity(8.0f, scale);
        m_graph->setXUnit("Hz", scale);
    }
    m_graph->setYUnit("dB", 0);
    m_graph->setYUnit("Radians", 1);
    // Copies, so that widening the plot range leaves the limits stored in m_display as they were
    // computed.
    double lo = d.leftMin, hi = d.leftMax, plo = d.rightMin, phi = d.rightMax;
    widenRange(lo, hi);
    widenRange(plo, phi);
    m_graph->setYRange(static_cast<float>(lo), static_cast<float>(hi), 0);
    m_graph->setYRange(static_cast<float>(plo), static_cast<float>(phi), 1);
    m_graph->setScaleColour(wxColour(160, 80, 80), 1);
    for (int s = 0; s < kOruBodeSlots; ++s) {
        // Slots that are not shown were already emptied by the loop at the top and need no further
        // call.
        if (!d.shown[s]) continue;
        const wxColour colour(d.colour[s][0], d.colour[s][1], d.colour[s][2]);
        m_graph->setCurve(d.slot[s].data(), static_cast<int>(d.slot[s].size()), 2, s, colour, d.rightAxis[s] ? 1 : 0);
    }
    m_graph->refreshGraph(1);
}

void oruMultipleBodePresenter::OnCloseWindow(wxCloseEvent&)
{
    // The curves are released on closing, while the remembered settings and array designs stay for
    // the next dialog.
    clearProbeCurves();
    m_simulatorCurves.clear();
    // ShowModal returns only after EndModal. A dialog shown without it is merely hidden, so
    // destroying it is left to its owner.
    if (IsModal())
        EndModal(0);
    else
        Hide();
}

void oruMultipleBodePresenter::OnUpdateDisplay(wxCommandEvent&) { updateDisplay(); }

void oruMultipleBodePresenter::OnDisplayModeSelected(wxCommandEvent&)
{
    // Stores the mode at once and switches the notebook, but does not recompute; the graph keeps
    // the old mode until the next update.
    remembered().lastDisplayMode = m_displayModeRadio->GetSelection();
    m_filterNotebook->Enable(remembered().lastDisplayMode == 2);
}

void oruMultipleBodePresenter::OnEnterArrayPosition(wxCommandEvent&)
{
    storeArrayDesign();
    writeArrayCode();
}

void oruMultipleBodePresenter::OnImport(wxCommandEvent&)
{
    wxFileDialog dialog(this, wxGetTranslation("Import circuit simulator curves"), wxEmptyString, wxEmptyString,
                        wxGetTranslation("Simulator text export (*.txt)|*.txt|All files|*"),
                        wxFD_OPEN | wxFD_FILE_MUST_EXIST | wxFD_MULTIPLE);
    // Cancelling leaves the lists and curves as they are.
    if (dialog.ShowModal() != wxID_OK) return;
    wxArrayString paths;
    dialog.GetPaths(paths);
    // Messages from all selected files are gathered into one box, so a selection of ten files does
    // not open ten of them.
    std::string told;
    for (const wxString& path : paths)
        for (const std::string& message : importSimulatorText(std::string(path.utf8_str()))) told += message + "\n";
    // The text is passed as an argument to "%s" because it can contain file content or names, and
    // a percent sign in a format string would be taken as a conversion.
    if (!told.empty()) oruMessage(wxOK | wxICON_WARNING, "%s", told.c_str());
}

// Off unless the option is set.
bool oruBodePresenterEnabled() { return oruReadOptionBool("debugbuttons", false); }

// Blocks until the user closes the dialog. The presenter lives on the stack, so its curves go with
// it, and only the static settings and designs remain.
void oruShowBodePresenter(wxWindow* parent, const oruBodeFlogger<double, 1>& recorder)
{
    oruMultipleBodePresenter presenter(parent, 10000, wxGetTranslation("oruMultipleBodePresenter"),
                                       wxDefaultPosition, kOruEditorRequestedSize, kOruEditorStyle);
    presenter.addRecorderProbes(recorder, 44100.0f);
    for (const std::string& path : recorder.importFiles) presenter.importSimulatorText(path);
    // The hook runs after the curves are loaded but before ShowModal, so it sees a filled dialog
    // that is not yet on the screen. An empty std::function would throw when called, hence the
    // test.
    if (oruBodePresenterShown()) oruBodePresenterShown()(presenter);
    presenter.ShowModal();
}

// Returns a reference so that a caller can install a hook by assignment; it is empty at first and
// stays installed until it is replaced.
std::function<void(const oruMultipleBodePresenter&)>& oruBodePresenterShown()
{
    static std::function<void(const oruMultipleBodePresenter&)> hook;
    return hook;
}
