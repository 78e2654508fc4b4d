/*
 * Presents a module's circuit as a board of pictures and opens the matching editor when one is
 * clicked. create has the module describe itself through the add methods, which fill m_items; the
 * free functions at the top turn that list into a board size, column places, hit tests and hover
 * texts. Mouse input goes through updateHover, which finds the item under the pointer, and on to
 * openItem. Items hold raw pointers into the module's records, so the module stays pinned from
 * buildBoard until the destructor. Binding an editor, reading a tube for its hover text and
 * rebuilding after an edit go through withLiveCore, which runs them under the chain lock.
 */
#include "tweakModuleDialog.h"

#include <algorithm>
#include <cstring>

#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/display.h>
#include <wx/filefn.h>
#include <wx/scrolwin.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/toplevel.h>

#include "II_miscCoreAccess.h"
#include "TweakModuleCabinetBox.h"
#include "TweakModuleEditors.h"
#include "TweakModuleFrequencyResponse.h"
#include "TweakModuleIR.h"
#include "TweakModuleOscilloscope.h"
#include "TweakModuleThdAnalysis.h"
#include "TweakModuleTransient.h"
#include "TweakModuleGenfilter.h"
#include "TweakModuleDB.h"
#include "TweakModuleMiking.h"
#include "TweakModuleNFB.h"
#include "TweakModuleSpeakers.h"
#include "TweakModuleTonestack.h"
#include "TweakModuleTransformer.h"
#include "TweakModuleTubeV2.h"
#include "TweakModulePowerSupply.h"
#include "TweakModuleSignalIO.h"
#include "oruBitmapGui.h"
#include "oruDirectories.h"
#include "oruLog.h"
#include "oruMemoryDC.h"
#include "oruModulePanel.h"
#include "orucTubeSettings.h"

namespace {

// Sharing wxID_CANCEL makes Escape press this button, since wxDialog turns that key into a click
// on the button with the cancel id.
constexpr int kDoneId = wxID_CANCEL;  // 5101, the "Done" button
constexpr int kTopRowY = 40;
constexpr int kTopRowStartX = 10;
constexpr int kTopRowGap = 5;
constexpr int kBoardInset = 5;  // the board area's border inside its row
constexpr int kHoverTextSize = 12;
const oruColour kHoverFrameColour{127, 100, 90};
constexpr int kWheelStep = 40;  // pixels the board moves per notch of the mouse wheel

wxRect g_workAreaOverride;  // empty: the display's work area

wxString skinPath(const wxString& file) { return oruGetDataRoot() + "/skins/" + file; }

// Returns null for a missing file, and board() then leaves the item undrawn. An empty name, as
// from addSpeakers without settings, leads to the skins directory itself, which wxFileExists does
// not accept as a file.
std::unique_ptr<oruBitmap> loadPicture(const wxString& file)
{
    const wxString path = skinPath(file);
    if (!wxFileExists(path)) return nullptr;
    return oruLoadBitmap(path, wxBITMAP_TYPE_ANY);
}

// Fields of the speaker and microphone records, by 32-bit word: the speaker-count code is the
// speaker record's fourth word; the has-model switch and the model index are the microphone
// record's fourth and fifth.
int32_t recordWord(const void* record, int index)
{
    // memcpy reads the word without relying on the record's type or alignment. Index 3 covers
    // bytes 12 to 15. There is no null test, so callers must hand in an existing record.
    int32_t value = 0;
    std::memcpy(&value, static_cast<const char*>(record) + 4 * index, sizeof(value));
    return value;
}

}  // namespace

// ---- The board's rules.

wxSize oruTweakBoardSize(const std::vector<TweakItem>& items, const wxSize& minimum)
{
    // Starting at 0 gives the vectors below at least one column, even for a list without automatic
    // items.
    int highest = 0;
    for (const TweakItem& item : items)
        if (item.isAutomatic()) highest = std::max(highest, int(item.stage));
    // Per column: the widest picture, the number of items and the tallest picture. Stage numbers
    // index these directly, so a stage that holds nothing keeps zeros and takes no room.
    std::vector<int> widths(size_t(highest) + 1, 0), counts(size_t(highest) + 1, 0), heights(size_t(highest) + 1, 0);
    int right = 0, topBottom = 0;  // the right edge of the items that keep their places, the top row's bottom
    for (const TweakItem& item : items) {
        if (item.isAutomatic()) {
            const size_t s = size_t(item.stage);
            widths[s] = std::max(widths[s], item.width());
            heights[s] = std::max(heights[s], item.height());
            ++counts[s];
        } else if (item.x >= 0 && item.y >= 0) {
            // x is the picture's centre. Subtracting the rounded half keeps odd widths exact: 25
            // pixels centred at 100 start at 88 and end before 113, which is 100 + 25 - 12.
            right = std::max(right, item.x + item.width() - item.width() / 2);
            if (item.stage < 0) topBottom = std::max(topBottom, item.y + item.height() - item.height() / 2);
        }
    }
    int total = 0, reach = 0;  // the columns side by side; the farthest a column reaches from the middle
    for (size_t s = 0; s < widths.size(); ++s) {
        total += widths[s];
        // A column is stacked evenly around the board's middle, so its outermost centres lie
        // (count - 1) / 2 spacings away, and half a picture comes on top. Three items reach one
        // spacing plus half the tallest picture.
        if (counts[s] > 0) reach = std::max(reach, (counts[s] - 1) * kTweakStageSpacing / 2 + heights[s] / 2);
    }
    // The board never gets smaller than the minimum; it grows for the columns with a margin on
    // both sides, or for the rightmost fixed item with a margin after it.
    const int width = std::max({minimum.x, total + 2 * kTweakBoardMargin, right + kTweakBoardMargin});
    // Centred: above the stack the top row, below it the names.
    const int height = std::max(minimum.y, 2 * (reach + std::max(kTweakCaptionRoom, topBottom + kTweakBoardMargin)));
    return wxSize(width, height);
}

// Gives the size of the window onto the board, scroll bars included: the whole board where it fits
// into the room, otherwise the room itself. `given` may be small or even negative, because the
// lower bound below replaces it.
wxSize oruTweakViewSize(const wxSize& board, const wxSize& given, const wxSize& scrollBar)
{
    // Never less room than a quarter of the skin's board, or the whole board when it is smaller.
    const wxSize room(std::max(given.x, std::min(board.x, kTweakBoardWidth / 4)),
                      std::max(given.y, std::min(board.y, kTweakBoardHeight / 4)));
    // The bars depend on each other, since each takes room from the other direction. A board of
    // 790 by 700 in a room of 800 by 600 with 16 pixel bars first needs just the vertical one; the
    // second pass finds 790 + 16 > 800 and adds the horizontal one.
    bool across = false, down = false;  // the horizontal and the vertical scroll bar
    for (int pass = 0; pass < 2; ++pass) {  // a bar narrows the other side once
        across = board.x + (down ? scrollBar.x : 0) > room.x;
        down = board.y + (across ? scrollBar.y : 0) > room.y;
    }
    return wxSize(std::min(board.x + (down ? scrollBar.x : 0), room.x),
                  std::min(board.y + (across ? scrollBar.y : 0), room.y));
}

// Read by fitToWorkArea, so it has to be set before a dialog is created to affect it. An empty
// rectangle brings back the display's own work area.
void oruTweakSetWorkArea(const wxRect& area) { g_workAreaOverride = area; }

// Writes centre positions into the automatic items: one column per stage, from left to right, the
// columns centred together and each stacked around the middle height. Items with fixed places are
// left as they are.
void oruLayoutTweakStages(std::vector<TweakItem>& items, int boardWidth, int boardHeight)
{
    int highest = 0;
    for (const TweakItem& item : items)
        if (item.isAutomatic()) highest = std::max(highest, int(item.stage));
    const int stages = highest + 1;
    std::vector<int> widths(size_t(stages), 0), counts(size_t(stages), 0);
    for (const TweakItem& item : items)
        if (item.isAutomatic()) {
            widths[size_t(item.stage)] = std::max(widths[size_t(item.stage)], item.width());
            ++counts[size_t(item.stage)];
        }
    int total = 0;
    for (int w : widths) total += w;
    // Left edge of the first column. On a board 800 wide, columns of 100 and 60 start at 400 - 80
    // = 320, which puts their centres at 370 and 450.
    int left = boardWidth / 2 - total / 2;
    for (int s = 0; s < stages; ++s) {
        const int k = counts[size_t(s)];
        // A stage without automatic items has width 0 and would not move `left` anyway.
        if (k < 1) continue;
        const int half = widths[size_t(s)] / 2;
        // Position within the column, counted in list order, so items of one stage stand from top
        // to bottom in the order they were added.
        int e = 0;
        for (TweakItem& item : items) {
            if (!item.isAutomatic() || item.stage != s) continue;
            item.x = left + half;
            // The first centre lies (k - 1) / 2 spacings above the middle. Two items stand half a
            // spacing above and below it; a single one stands exactly in the middle.
            item.y = int(float(boardHeight) * 0.5f - float(k - 1) * 0.5f * float(kTweakStageSpacing) +
                         float(kTweakStageSpacing * e));
            ++e;
        }
        left += 2 * half;
    }
}

// Returns the index of the first item in list order whose picture covers the board point, or -1.
// Automatic items must have been laid out before, which is why updateHover calls board() first.
int oruTweakHitTest(const std::vector<TweakItem>& items, int x, int y)
{
    for (size_t i = 0; i < items.size(); ++i) {
        const TweakItem& item = items[i];
        const int left = item.x - item.width() / 2;
        const int top = item.y - item.height() / 2;
        // The right and bottom edges are exclusive: a picture 25 wide centred at 100 is hit from
        // 88 to 112. A width or height of 0 can never be hit.
        if (x >= left && x < left + item.width() && y >= top && y < top + item.height()) return int(i);
    }
    return -1;
}

const char* oruTweakTubeName(int id)
{
    // The id comes from a module's record, so it is checked against the table before indexing; an
    // id outside the table gives an empty name.
    if (id < 0 || id >= kOrucTubeTypeCount) return "";
    return g_orucTubeTypes[id].name;
}

// Text shown for a hovered item. With readRecords false the item's settings pointer is not
// followed, and a tube shows just its caption and the colon; composeView uses that form when the
// module is no longer in the chain. An empty result means no text box.
wxString oruTweakHoverText(const TweakItem& item, bool readRecords)
{
    switch (oruTweakKind(item.kind)) {
    case oruTweakKind::FrequencyResponse: return "Frequency analysis";
    case oruTweakKind::ThdAnalysis: return "Harmonic Distortion analysis";
    case oruTweakKind::Oscilloscope: return "Oscilloscope analysis";
    case oruTweakKind::Transient: return "Transient analysis";
    case oruTweakKind::NFB: return "Negative feedback loop (NFB)";
    case oruTweakKind::ImpulseResponse: return "Save as Impulse Response (IR)";
    case oruTweakKind::Tube: {
        wxString text = wxString::FromUTF8(item.caption ? item.caption : "") + ": ";
        const auto* tube = static_cast<const orucTubeSettings*>(item.settings);
        if (readRecords && tube) {
            text += oruTweakTubeName(tube->tubeType.get());
            // The switch is compared in its raw form with the "on" value, so any other stored
            // value counts as not disabled.
            if (tube->disabled.raw() == kOruSwitchOn) text += " (Disabled)";
        }
        return text;
    }
    default: return item.caption ? wxString::FromUTF8(item.caption) : wxString();
    }
}

wxString oruTweakSpeakerPicture(const orucSpeakerSettings* settings)
{
    // The count code goes into the file name unchecked: code 4 asks for tweak_speakers_4.png. When
    // no such file exists, loadPicture returns null.
    return wxString::Format("tweak_speakers_%d.png", int(recordWord(settings, 3)));
}

wxString oruTweakMikePicture(const orucMikeSettings* settings)
{
    // The model index counts only while the switch word is nonzero. A switch of 1 with index 2
    // gives tweak_mike_2.png; a switch of 0 gives the "none" picture whatever the index holds.
    if (recordWord(settings, 3) != 0) return wxString::Format("tweak_mike_%d.png", int(recordWord(settings, 4)));
    return "tweak_mike_none.png";
}

// ---- The dialog.

wxIMPLEMENT_DYNAMIC_CLASS(tweakModuleDialog, wxDialog);

// These handlers serve the dialog's own surface. The board is a child window with its own events,
// which buildBoard binds to separate handlers.
wxBEGIN_EVENT_TABLE(tweakModuleDialog, wxDialog)
    EVT_CLOSE(tweakModuleDialog::onCloseWindow)
    EVT_PAINT(tweakModuleDialog::onPaint)
    EVT_ERASE_BACKGROUND(tweakModuleDialog::onEraseBackground)
    EVT_LEFT_DOWN(tweakModuleDialog::onItemClick)
    EVT_MOTION(tweakModuleDialog::onMotion)
    EVT_LEAVE_WINDOW(tweakModuleDialog::onLeaveWindow)
    EVT_BUTTON(kDoneId, tweakModuleDialog::onDoneClick)
    EVT_TIMER(wxID_ANY, tweakModuleDialog::onMeterTimer)
wxEND_EVENT_TABLE()

tweakModuleDialog::tweakModuleDialog() : m_fonts(wxString()), m_timer(this)
{
    // First half of two-step construction, needed by the dynamic class macro: the window and the
    // board do not exist until create is called.
    ORU_FUNCTION_SCOPE();
}

tweakModuleDialog::tweakModuleDialog(wxWindow* parent, wxWindowID id, const wxString& caption,
                                     const wxPoint& position, const wxSize& size, long style)
    : m_fonts(wxString()), m_timer(this)
{
    ORU_FUNCTION_SCOPE();
    create(parent, id, caption, position, size, style);
}

// The timer stops first, so it cannot fire into a dialog being taken down. unpin comes last,
// because the items' pointers into the module's records may be stale after it.
tweakModuleDialog::~tweakModuleDialog()
{
    ORU_FUNCTION_SCOPE();
    m_timer.Stop();
    // May delete the module when the chain let go of it meanwhile.
    if (m_pPinnedCore) m_pPinnedCore->unpin();
}

// The order matters: the panel must be stored before buildBoard asks it for the module, the window
// must exist before controls are added to it, and fitToWorkArea needs the sizer and board size
// that buildBoard leaves. Centring waits for the final size.
void tweakModuleDialog::create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& position,
                               const wxSize& size, long style)
{
    ORU_FUNCTION_SCOPE();
    m_hoverItem = -1;
    // Any other kind of parent, or none, gives null here. The dialog still opens then, with the
    // placeholder for a module without components.
    auto* panel = dynamic_cast<oruModulePanel*>(parent);
    m_pPanel = panel;
    oruGenericGUI* gui = panel ? panel->getGenericGUI() : nullptr;
    if (gui) m_modal.set(this, gui);
    // Keeps command events from travelling on to the parent window.
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    // Not a child of the panel: a rebuild may destroy the panel while this dialog runs.
    wxWindow* owner = panel ? wxGetTopLevelParent(panel) : parent;
    wxDialog::Create(owner ? owner : parent, id, caption, position, size, style, "dialog");
    buildBoard();
    fitToWorkArea();
    Centre(wxBOTH);
}

// Shrinks the board's window until the whole dialog, with title bar and button row, fits on the
// display. Does nothing before buildBoard has made the sizer and the window.
void tweakModuleDialog::fitToWorkArea()
{
    if (!GetSizer() || !m_pBoardWindow) return;
    wxRect area = g_workAreaOverride;
    if (area.IsEmpty()) area = wxDisplay(GetParent() ? GetParent() : static_cast<wxWindow*>(this)).GetClientArea();
    // Set to full size first, so that CalcMin measures the dialog as it would be without scroll
    // bars.
    m_pBoardWindow->SetMinSize(m_boardSize);
    const wxSize whole = GetSizer()->CalcMin();        // the client size that shows the board whole
    const wxSize frame = GetSize() - GetClientSize();  // title bar and borders, as far as known yet
    // What remains for the board after the frame and everything around the board inside the
    // dialog. With an area of 1280 by 720, a frame of 16 by 39, a board of 1000 by 700 and a whole
    // of 1010 by 760, that is 1254 by 621, so the board has to scroll vertically.
    const wxSize room = area.GetSize() - wxSize(std::max(0, frame.x), std::max(0, frame.y)) - (whole - m_boardSize);
    int barWidth = wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, m_pBoardWindow);
    int barHeight = wxSystemSettings::GetMetric(wxSYS_HSCROLL_Y, m_pBoardWindow);
    // GetMetric returns -1 where the platform does not report the value; 16 pixels stand in for
    // it.
    if (barWidth <= 0) barWidth = 16;
    if (barHeight <= 0) barHeight = 16;
    m_pBoardWindow->SetMinSize(oruTweakViewSize(m_boardSize, room, wxSize(barWidth, barHeight)));
    // Makes the sizer's new minimum the dialog's smallest size and resizes the dialog to it.
    GetSizer()->SetSizeHints(this);
    Layout();
}

// Creates the controls, then fills m_items in an order that matters: the top row's analysis tools,
// the input picture, whatever the module describes, and the output picture. The board's size comes
// last because it depends on the finished list.
void tweakModuleDialog::buildBoard()
{
    auto* column = new wxBoxSizer(wxVERTICAL);
    SetSizer(column);
    m_pBoardRow = new wxBoxSizer(wxHORIZONTAL);
    column->Add(m_pBoardRow, 0, wxALIGN_CENTER_HORIZONTAL, 5);
    // The board's window: scroll bars only where the board is larger than the window.
    m_pBoardWindow = new wxScrolledWindow(this, wxID_ANY, wxDefaultPosition,
                                          wxSize(kTweakBoardWidth, kTweakBoardHeight), wxHSCROLL | wxVSCROLL, "board");
    // One pixel per scroll unit, so that scroll positions are board pixels; onBoardWheel counts on
    // this.
    m_pBoardWindow->SetScrollRate(1, 1);
    m_pBoardWindow->DisableFocusFromKeyboard();  // Return and Escape stay with the dialog's buttons
    m_pBoardWindow->Bind(wxEVT_PAINT, &tweakModuleDialog::onBoardPaint, this);
    m_pBoardWindow->Bind(wxEVT_ERASE_BACKGROUND, &tweakModuleDialog::onEraseBackground, this);
    m_pBoardWindow->Bind(wxEVT_LEFT_DOWN, &tweakModuleDialog::onBoardMouse, this);
    m_pBoardWindow->Bind(wxEVT_LEFT_DCLICK, &tweakModuleDialog::onBoardMouse, this);  // a quick second click
    m_pBoardWindow->Bind(wxEVT_MOTION, &tweakModuleDialog::onBoardMouse, this);
    m_pBoardWindow->Bind(wxEVT_LEAVE_WINDOW, &tweakModuleDialog::onBoardMouse, this);
    m_pBoardWindow->Bind(wxEVT_MOUSEWHEEL, &tweakModuleDialog::onBoardWheel, this);
    m_pBoardArea = m_pBoardRow->Add(m_pBoardWindow, 0, wxALIGN_CENTER_VERTICAL | wxALL, kBoardInset);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    column->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    auto* done = new wxButton(this, kDoneId, _("Done"), wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                              "button");
    // The default button is the one Return presses.
    done->SetDefault();
    buttons->Add(done, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    // The input picture takes column 0 and the module's components start at column 1. The output
    // picture goes one column beyond the value m_stage has when describeComponents returns.
    m_stage = 0;
    m_topRowX = kTopRowStartX;
    addFrequencyResponse();
    addThdAnalysis();
    addOscilloscope();
    addTransient();
    addImpulseResponse();
    addImage("tweak_input.png", nullptr, -1, -1);
    m_stage += 1;
    // Remembered to tell whether the module added anything. An unchanged count, also the case
    // without a module, puts the "No editable components..." picture in the middle column.
    const size_t before = m_items.size();
    m_pBuiltCore = m_pPanel ? m_pPanel.get()->getCore() : nullptr;
    // Pinned once at most, to match the single unpin in the destructor.
    if (m_pBuiltCore && !m_pPinnedCore) {
        // The items and every editor opened from them point into the module's records: the
        // module outlives the board even when a rebuild takes it out of the chain.
        m_pBuiltCore->pin();
        m_pPinnedCore = m_pBuiltCore;
    }
    // Calls back into the add methods of this dialog, which append to m_items.
    if (m_pBuiltCore) m_pBuiltCore->describeComponents(this);
    if (m_items.size() == before) addImage("tweak_none.png", "No editable components...", -1, -1);
    m_stage += 1;
    addImage("tweak_output.png", nullptr, -1, -1);
    // Every item whole: a module with many stages gets a larger board, and the dialog with it.
    m_boardSize = oruTweakBoardSize(m_items, wxSize(kTweakBoardWidth, kTweakBoardHeight));
    m_pBoardWindow->SetVirtualSize(m_boardSize);
    m_pBoardWindow->SetMinSize(m_boardSize);  // fitToWorkArea keeps it inside the display
}

// Returns the module the board was built from while the panel still shows it, otherwise null.
// Comparing addresses is enough because the pinned module keeps its own. The chain lock is not
// taken here, so the answer may be outdated a moment later; work on the module belongs in
// withLiveCore.
II_miscCoreAccess* tweakModuleDialog::liveCore() const
{
    if (!m_pPanel || !m_pBuiltCore) return nullptr;
    return m_pPanel.get()->getCore() == m_pBuiltCore ? m_pBuiltCore : nullptr;
}

// Wraps withLiveCore for editors that need the chain lock after they were bound. The returned
// function holds `this`, so it must not outlive the dialog; the editors meet that because
// runEditor destroys them before it returns.
oruEditorCoreLock tweakModuleDialog::liveCoreLock()
{
    return [this](const std::function<void()>& batch) {
        return withLiveCore([&](II_miscCoreAccess&) { batch(); });
    };
}

// Runs the job under the chain lock if the panel's module is still the one the board was built
// from, and tells whether it ran. On false the job was not called, so callers need their own
// fallback.
bool tweakModuleDialog::withLiveCore(const std::function<void(II_miscCoreAccess&)>& job)
{
    oruModulePanel* panel = m_pPanel.get();
    if (!panel || !m_pBuiltCore) return false;
    bool ran = false;
    panel->withCore([&](II_miscCoreAccess& core) {
        // A rebuild may have put another module into the panel. The items' pointers do not belong
        // to that one, so the job must not see it.
        if (&core != m_pBuiltCore) return;
        ran = true;
        job(core);
    });
    return ran;
}

// Appends an item and returns a reference to it. The next append may move the vector's contents,
// so the reference has to be used up before then. openItem keeps one through a modal loop, so
// nothing may be added while an editor is open.
TweakItem& tweakModuleDialog::add(oruTweakKind kind, const wxString& pictureFile)
{
    TweakItem& item = m_items.emplace_back();
    item.kind = int32_t(kind);
    item.picture = loadPicture(pictureFile);
    return item;
}

// Places an item in the top row. m_topRowX is the left edge of the next free spot while item.x is
// a centre: two pictures 50 wide get centres 35 and 90, because the second starts at 10 + 50 + 5 =
// 65.
TweakItem& tweakModuleDialog::addTop(oruTweakKind kind, const wxString& pictureFile, const char* caption)
{
    TweakItem& item = add(kind, pictureFile);
    item.caption = caption;
    const int w = item.width();
    item.x = m_topRowX + w / 2;
    item.y = kTopRowY;
    m_topRowX += w + kTopRowGap;
    return item;
}

void tweakModuleDialog::addFrequencyResponse()
{
    addTop(oruTweakKind::FrequencyResponse, "tweak_frequency_response.png", nullptr);
}
void tweakModuleDialog::addThdAnalysis() { addTop(oruTweakKind::ThdAnalysis, "tweak_thd_analysis.png", nullptr); }
void tweakModuleDialog::addOscilloscope() { addTop(oruTweakKind::Oscilloscope, "tweak_oscilloscope.png", nullptr); }
void tweakModuleDialog::addTransient() { addTop(oruTweakKind::Transient, "tweak_transient.png", nullptr); }
void tweakModuleDialog::addImpulseResponse() { addTop(oruTweakKind::ImpulseResponse, "tweak_ir.png", nullptr); }

void tweakModuleDialog::addPowerSupply(orucPowerSupplySettings* settings, II_orucPowerSupply* supply)
{
    TweakItem& item = addTop(oruTweakKind::PowerSupply, "tweak_rectifier.png", "Power supply");
    item.settings = settings;
    item.component = supply;
    item.count = 1;
}

void tweakModuleDialog::addTransformer(orucTransformerSettings* settings)
{
    addTop(oruTweakKind::Transformer, "tweak_transformer.png", "Output transformer").settings = settings;
}

void tweakModuleDialog::addNFB(float* feedback)
{
    // The settings pointer leads to a bare float here, not to a record; openItem casts it back
    // accordingly.
    addTop(oruTweakKind::NFB, "tweak_nfb.png", "Feedback loop (NFB)").settings = feedback;
}

void tweakModuleDialog::addSignalIO(orucSignalIOSettings* settings, II_orucSignalIO* signalIO)
{
    TweakItem& item = addTop(oruTweakKind::SignalIO, "tweak_signalio.png", "Signal input / output");
    item.settings = settings;
    item.component = signalIO;
    item.count = 1;
    item.options = 0;
    item.stage = m_stage;
}

// Adds an item to the current column. Passing -1 for x and y leaves its place to
// oruLayoutTweakStages, while coordinates from 0 up are kept.
TweakItem& tweakModuleDialog::addStaged(oruTweakKind kind, const wxString& pictureFile, void* settings,
                                        const char* caption, int options, int x, int y)
{
    TweakItem& item = add(kind, pictureFile);
    item.settings = settings;
    item.caption = caption;
    item.options = options;
    item.x = x;
    item.y = y;
    item.stage = m_stage;
    return item;
}

// Images are scenery: openItem ignores them and composeView draws no outline, but a caption still
// shows as hover text. A null file name is treated as empty and gives no picture.
void tweakModuleDialog::addImage(const char* fileName, const char* caption, int x, int y)
{
    addStaged(oruTweakKind::Image, wxString::FromUTF8(fileName ? fileName : ""), nullptr, caption, 0, x, y);
}

void tweakModuleDialog::addTube(orucTubeSettings* settings, const char* caption, II_orucTube* tube, int,
                                int options)
{
    // The picture is chosen once, when the board is built: a nonzero schematic takes the pentode,
    // and 0 or absent settings take the ordinary tube.
    const bool pentode = settings && settings->schematic.get() != 0;
    TweakItem& item = addStaged(oruTweakKind::Tube, pentode ? "tweak_pentode.png" : "tweak_tube_v2.png", settings,
                                caption, options, -1, -1);
    item.component = tube;
    item.count = 1;
}

// Both addGenfilter overloads store the filter as an untyped pointer. The item's kind is the sole
// record of its real type, and openItem picks the cast by it, so kind and pointer must be set
// together.
void tweakModuleDialog::addGenfilter(orucFilterSettings* settings, orucGenfilter<float, 0>* filter, int count,
                                     const char* caption, int options)
{
    TweakItem& item =
        addStaged(oruTweakKind::GenfilterFloat, "tweak_genfilter.png", settings, caption, options, -1, -1);
    item.component = filter;
    item.count = count;
}

void tweakModuleDialog::addGenfilter(orucFilterSettings* settings, orucGenfilter<double, 1>* filter, int count,
                                     const char* caption, int options)
{
    TweakItem& item =
        addStaged(oruTweakKind::GenfilterDouble, "tweak_genfilter.png", settings, caption, options, -1, -1);
    item.component = filter;
    item.count = count;
}

void tweakModuleDialog::addTonestack(orucTonestackSettings* settings, const char* caption, int options, int x, int y)
{
    addStaged(oruTweakKind::Tonestack, "tweak_tonestack.png", settings, caption, options, x, y);
}

void tweakModuleDialog::addCabinetBox(orucCabinetBoxSettings* settings, const char* caption, int options, int x,
                                      int y)
{
    addStaged(oruTweakKind::CabinetBox, "tweak_cabinet_box.png", settings, caption, options, x, y);
}

// Two pointers travel with this item: the record in settings and the separate type value in extra.
// The record is read right here for the picture, hence the null test.
void tweakModuleDialog::addSpeakers(orucSpeakerSettings* settings, int32_t* speakerType, const char* caption,
                                    int options, int x, int y)
{
    addStaged(oruTweakKind::Speakers, settings ? oruTweakSpeakerPicture(settings) : wxString(), settings, caption,
              options, x, y)
        .extra = speakerType;
}

void tweakModuleDialog::addMicrophone(orucMikeSettings* settings, int options, int x, int y)
{
    addStaged(oruTweakKind::Microphone, settings ? oruTweakMikePicture(settings) : wxString(), settings,
              "Microphone", options, x, y);
}

// Uses the item's fields in a way openItem must mirror: settings is the level in dB, component the
// gains and extra the inverse gains. The kind tells float arrays from double ones, as the overload
// below stores its pointers in the same fields.
void tweakModuleDialog::addDB(float* levelDb, float* gains, float* inverseGains, int count, const char* caption)
{
    TweakItem& item = addStaged(oruTweakKind::DBFloat, "tweak_db.png", levelDb, caption, 0, -1, -1);
    item.component = gains;
    item.extra = inverseGains;
    item.count = count;
}

void tweakModuleDialog::addDB(float* levelDb, double* gains, double* inverseGains, int count, const char* caption)
{
    TweakItem& item = addStaged(oruTweakKind::DBDouble, "tweak_db.png", levelDb, caption, 0, -1, -1);
    item.component = gains;
    item.extra = inverseGains;
    item.count = count;
}

// ---- Drawing.

const oruBitmap& tweakModuleDialog::board()
{
    // The composition is kept until replacePicture drops it, so hovering does not tile the skin or
    // draw the pictures again.
    if (m_board) return *m_board;
    const wxString path = oruGetDataRoot() + "/skins/circuitboard.jpg";
    std::unique_ptr<oruBitmap> skin = wxFileExists(path) ? oruLoadBitmap(path, wxBITMAP_TYPE_ANY) : nullptr;
    const int w = m_boardSize.x, h = m_boardSize.y;
    m_board = std::make_unique<oruBitmap>(w, h);
    // The size test also protects the loops below: a skin with width or height 0 would make them
    // step by 0 and never end.
    if (!skin || skin->GetWidth() < 1 || skin->GetHeight() < 1) {
        ORU_LOG(ORU_LOG_ERROR, "Could not load the circuit board %s: the board is drawn blank",
                static_cast<const char*>(path.utf8_str()));
        m_board->fillRect(oruColour{0, 0, 0}, oruRect{0, 0, w, h});
    } else {
        // The skin's board, repeated where the module needs more room than it has.
        for (int y = 0; y < h; y += skin->GetHeight())
            for (int x = 0; x < w; x += skin->GetWidth()) m_board->drawBitmap(skin.get(), x, y, 1.0f);
    }
    // Places have to be settled before the pictures are drawn, since drawing starts from each
    // item's centre.
    oruLayoutTweakStages(m_items, m_board->GetWidth(), m_board->GetHeight());
    for (const TweakItem& item : m_items)
        if (item.picture)
            m_board->drawBitmap(item.picture.get(), item.x - item.width() / 2, item.y - item.height() / 2, 1.0f);
    return *m_board;
}

// Builds the image to paint: the board, then the hovered item's outline and name. It works on a
// copy, so the cached board stays free of hover marks and nothing has to be erased when the
// pointer moves on.
std::unique_ptr<oruBitmap> tweakModuleDialog::composeView()
{
    auto view = std::make_unique<oruBitmap>(board());
    if (m_hoverItem < 0 || m_hoverItem >= int(m_items.size())) return view;
    const TweakItem& item = m_items[size_t(m_hoverItem)];
    const int w = item.width(), h = item.height();
    if (item.kind != int32_t(oruTweakKind::Image)) {
        // A dotted outline: every other pixel along the picture's edges.
        const int left = item.x - w / 2, top = item.y - h / 2;
        // The outline lies on the picture's outermost pixels, hence the - 1 on the far sides.
        for (int i = 0; i < w; i += 2) {
            view->setPixelColour(left + i, top, kHoverFrameColour);
            view->setPixelColour(left + i, top + h - 1, kHoverFrameColour);
        }
        for (int i = 0; i < h; i += 2) {
            view->setPixelColour(left, top + i, kHoverFrameColour);
            view->setPixelColour(left + w - 1, top + i, kHoverFrameColour);
        }
    }
    // A tube's record is read under the chain lock, only while its module is there.
    wxString text;
    // False means the job did not run and text is still empty; the second call then makes do with
    // what the item itself holds.
    if (!withLiveCore([&](II_miscCoreAccess&) { text = oruTweakHoverText(item, true); }))
        text = oruTweakHoverText(item, false);
    if (text.empty()) return view;
    oruMemoryDC dc;
    if (!dc.selectBitmap(view.get())) return view;
    dc.SetFont(m_fonts.getFont(kHoverTextSize, false));
    dc.SetBackgroundMode(wxTRANSPARENT);
    dc.SetTextForeground(*wxBLACK);
    wxCoord tw = 0, th = 0;
    dc.GetTextExtent(text, &tw, &th);
    // In client terms the box stands at (x - tw/2, y + h/2 + 11) with the board at (5, 5); a box
    // that would leave the board is moved inside it (above the picture when there is no room
    // below), so a name at the board's edge is read whole.
    // On a scrolled board the box is kept inside the part shown, where that part can hold it.
    wxRect keep = visibleBoard();
    // The box is the text plus 10 pixels in each direction, and one more pixel is kept free at the
    // far edge. If the part shown is too small for that, the box is fitted to the whole board
    // instead.
    if (keep.width < tw + 11 || keep.height < th + 11) keep = wxRect(0, 0, view->GetWidth(), view->GetHeight());
    int boxX = item.x - tw / 2 - kBoardInset, boxY = item.y + h / 2 + 11 - kBoardInset;
    // Slides the box sideways into the kept area. With 800 pixels shown from 0 and a text 90 wide,
    // an item at 780 asks for 780 - 45 - 5 = 730 and gets 800 - 100 - 1 = 699. The outer max puts
    // the left edge first if both cannot be met.
    boxX = std::max(keep.x, std::min(boxX, keep.x + keep.width - (tw + 10) - 1));
    // Flips the box above the picture when it would reach the bottom. With 600 pixels shown from
    // 0, a picture 60 high at 570 and a text 14 high, the box would start at 606; it goes to 570 -
    // 30 - 11 - 24 = 505 instead, ending 11 pixels above the picture.
    if (boxY + th + 10 >= keep.y + keep.height) boxY = std::max(keep.y, item.y - h / 2 - 11 - (th + 10));
    dc.SetBrush(*wxWHITE_BRUSH);
    dc.SetPen(*wxBLACK_PEN);
    dc.DrawRectangle(boxX, boxY, tw + 10, th + 10);
    dc.DrawText(text, boxX + 5, boxY + 5);
    // The bitmap is released from the drawing context before the caller gets it.
    dc.deselect();
    return view;
}

// Where the board's pixel (0, 0) lies in the dialog's client coordinates; it turns negative once
// the board is scrolled far enough. With the window at (5, 5) and 40 pixels scrolled down it is
// (5, -35), so the client point (105, 65) is board point (100, 100).
wxPoint tweakModuleDialog::boardOrigin() const
{
    if (!m_pBoardWindow) {
        const wxPoint row = m_pBoardRow ? m_pBoardRow->GetPosition() : wxPoint(0, 0);
        return row + wxPoint(kBoardInset, kBoardInset);
    }
    return m_pBoardWindow->GetPosition() + m_pBoardWindow->CalcScrolledPosition(wxPoint(0, 0));
}

// The part of the board now on view, in board coordinates. The intersection matters when the
// window is larger than the board, where the surplus is not board.
wxRect tweakModuleDialog::visibleBoard() const
{
    const wxRect whole(wxPoint(0, 0), m_boardSize);
    if (!m_pBoardWindow) return whole;
    const wxRect shown(m_pBoardWindow->CalcUnscrolledPosition(wxPoint(0, 0)), m_pBoardWindow->GetClientSize());
    return shown.Intersect(whole);
}

// Repaints just when the hovered item changes. Mouse motion arrives far more often than that, and
// each repaint composes the whole view again. An index of -1 stands for no item.
void tweakModuleDialog::setHoverItem(int index)
{
    if (index == m_hoverItem) return;
    m_hoverItem = index;
    Refresh(false);
    if (m_pBoardWindow) m_pBoardWindow->Refresh(false);
}

// Takes a point in the dialog's client coordinates, so handlers of the board's window have to add
// that window's position first.
void tweakModuleDialog::updateHover(const wxPoint& client)
{
    board();  // automatic items get their places with the first composition
    const wxPoint at = client - boardOrigin();
    // Only what the window shows can be hovered: a board point scrolled out of view is not.
    setHoverItem(visibleBoard().Contains(at) ? oruTweakHitTest(m_items, at.x, at.y) : -1);
}

void tweakModuleDialog::onPaint(wxPaintEvent&)
{
    // A paint handler must create its wxPaintDC even when it draws nothing; on some platforms the
    // area otherwise stays invalid and paint events keep coming.
    wxPaintDC dc(this);  // the board draws in its own window
    if (m_pBoardWindow) return;
    const std::unique_ptr<oruBitmap> view = composeView();
    dc.DrawBitmap(oruBitmapToOpaqueWxBitmap(*view), boardOrigin(), false);
}

void tweakModuleDialog::onBoardPaint(wxPaintEvent&)
{
    wxPaintDC dc(m_pBoardWindow);
    // Shifts the drawing origin by the scroll position, which lets the view be drawn at (0, 0)
    // below.
    m_pBoardWindow->DoPrepareDC(dc);  // board coordinates at the scroll position
    const std::unique_ptr<oruBitmap> view = composeView();
    dc.DrawBitmap(oruBitmapToOpaqueWxBitmap(*view), 0, 0, false);
}

void tweakModuleDialog::onEraseBackground(wxEraseEvent& event) { event.Skip(); }

void tweakModuleDialog::onMotion(wxMouseEvent& event) { updateHover(event.GetPosition()); }

void tweakModuleDialog::onLeaveWindow(wxMouseEvent&) { setHoverItem(-1); }

void tweakModuleDialog::onBoardMouse(wxMouseEvent& event)
{
    // Handled ahead of the rest, because the position of a leave event should not select an item
    // at the board's edge.
    if (event.GetEventType() == wxEVT_LEAVE_WINDOW) {
        setHoverItem(-1);
        return;
    }
    // Hover is brought up to date before the click is looked at, so the click opens what lies
    // under the pointer now, not what the last motion event found.
    updateHover(m_pBoardWindow->GetPosition() + event.GetPosition());
    const bool click = event.GetEventType() == wxEVT_LEFT_DOWN || event.GetEventType() == wxEVT_LEFT_DCLICK;
    if (click && m_hoverItem >= 0) openItem(m_hoverItem);
}

void tweakModuleDialog::onBoardWheel(wxMouseEvent& event)
{
    const wxSize client = m_pBoardWindow->GetClientSize();
    // The farthest scroll position in each direction, 0 where the window shows everything. It must
    // not be negative, as std::clamp below requires its upper limit to be no less than the lower
    // one.
    const wxSize slack(std::max(0, m_boardSize.x - client.x), std::max(0, m_boardSize.y - client.y));
    const bool horizontalWheel = event.GetWheelAxis() == wxMOUSE_WHEEL_HORIZONTAL;
    // A board that is only too wide moves sideways under the plain wheel too, as with Shift.
    const bool sideways = horizontalWheel || event.ShiftDown() || (slack.y == 0 && slack.x > 0);
    const int rotation = event.GetWheelRotation();
    // Whole notches, with a guard against a delta of 0. A rotation of -240 with a delta of 120
    // gives -2 and moves 80 pixels down. A turn smaller than a notch, such as 40 of 120, divides
    // to 0 and is then counted as one full notch in its direction.
    int notches = event.GetWheelDelta() > 0 ? rotation / event.GetWheelDelta() : 0;
    if (notches == 0) notches = rotation > 0 ? 1 : rotation < 0 ? -1 : 0;
    // The vertical wheel turned away from the user (positive) moves toward the board's start;
    // the horizontal wheel's positive turn toward its right end.
    const int move = (horizontalWheel ? notches : -notches) * kWheelStep;
    wxPoint start = m_pBoardWindow->GetViewStart();  // pixels: the scroll rate is 1
    if (sideways) start.x = std::clamp(start.x + move, 0, slack.x);
    else start.y = std::clamp(start.y + move, 0, slack.y);
    m_pBoardWindow->Scroll(start);
    // What lies under the pointer now is hovered.
    updateHover(m_pBoardWindow->GetPosition() + m_pBoardWindow->ScreenToClient(wxGetMousePosition()));
}

// Ends the modal loop without destroying the dialog, which remains with whoever created it. The
// result is 0 here and for the Done button, so callers cannot tell the two apart.
void tweakModuleDialog::onCloseWindow(wxCloseEvent&)
{
    m_timer.Stop();
    EndModal(0);
}

void tweakModuleDialog::onDoneClick(wxCommandEvent&)
{
    m_timer.Stop();
    EndModal(0);
}

void tweakModuleDialog::onMeterTimer(wxTimerEvent&) {}

// ---- Dispatch.

void tweakModuleDialog::onItemClick(wxMouseEvent& event)
{
    updateHover(event.GetPosition());
    if (m_hoverItem < 0) return;
    openItem(m_hoverItem);
}

void tweakModuleDialog::replacePicture(TweakItem& item, const wxString& pictureFile)
{
    // The cached board still contains the old picture. Dropping it makes the next paint lay out
    // and draw all items again.
    item.picture = loadPicture(pictureFile);
    m_board.reset();
    Refresh(false);
    if (m_pBoardWindow) m_pBoardWindow->Refresh(false);
}

namespace {

constexpr long kFixed = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX;
constexpr long kResizable = kFixed | wxRESIZE_BORDER;

// Builds the editor as a child of the board, binds it under the chain lock while the module is
// still there (binding reads the module's records), runs it and destroys it; `after` runs
// between the modal loop's end and the editor's end. An editor whose module went away before
// it was bound is not shown.
template <class Editor, class Bind, class After>
void runEditor(tweakModuleDialog* board, const wxString& caption, long style, Bind bind, After after)
{
    // The editor lives on the stack, so leaving this function by either path destroys it.
    Editor editor(board, wxID_ANY, caption, wxDefaultPosition, wxSize(400, 300), style);
    if (!board->withLiveCore([&](II_miscCoreAccess&) { bind(editor); })) {
        ORU_LOG(ORU_LOG_WARNING, "The module of this tweak dialog is no longer in the chain; nothing opened");
        return;
    }
    // The chain lock covered just the binding and is free again while the user works in the
    // editor.
    editor.ShowModal();
    after();
}

template <class Editor, class Bind>
void runEditor(tweakModuleDialog* board, const wxString& caption, long style, Bind bind)
{
    runEditor<Editor>(board, caption, style, bind, [] {});
}

}  // namespace

// Opens the editor for one item and waits for it to close, then rebuilds the module if that kind
// of edit calls for it. Invalid indices and images are ignored.
void tweakModuleDialog::openItem(int index)
{
    if (index < 0 || index >= int(m_items.size())) return;
    TweakItem& item = m_items[size_t(index)];
    const oruTweakKind kind = oruTweakKind(item.kind);
    if (kind == oruTweakKind::Image) return;
    // An early test that avoids building an editor in vain. runEditor checks again under the chain
    // lock, because the module can leave the chain in between.
    II_miscCoreAccess* core = liveCore();
    if (!core) {
        ORU_LOG(ORU_LOG_WARNING, "The module of this tweak dialog is no longer in the chain; nothing opened");
        return;
    }
    const wxString caption = wxString::FromUTF8(item.caption ? item.caption : "");
    // Stays true for kinds whose edit must be followed by a rebuild of the module. The analysis
    // tools, the impulse response export, the filters and the dB levels switch it off.
    bool reprepare = true;
    switch (kind) {
    case oruTweakKind::GenfilterFloat:
    case oruTweakKind::GenfilterDouble:
        runEditor<TweakModuleGenfilter>(this, caption, kResizable, [&](TweakModuleGenfilter& e) {
            // The lock held during binding ends when this lambda returns, so the editor gets its
            // own means of running later changes under it.
            e.setCoreLock(liveCoreLock());
            // The cast must name the type the matching addGenfilter overload stored, as a void
            // pointer carries no check of its own.
            if (kind == oruTweakKind::GenfilterFloat)
                e.set(static_cast<orucFilterSettings*>(item.settings),
                      static_cast<orucGenfilter<float, 0>*>(item.component), item.count, item.options);
            else
                e.set(static_cast<orucFilterSettings*>(item.settings),
                      static_cast<orucGenfilter<double, 1>*>(item.component), item.count, item.options);
        });
        reprepare = false;
        break;
    case oruTweakKind::Tonestack:
        runEditor<TweakModuleTonestack>(this, caption, kResizable, [&](TweakModuleTonestack& e) {
            e.set(static_cast<orucTonestackSettings*>(item.settings));
        });
        break;
    case oruTweakKind::Tube:
        runEditor<TweakModuleTubeV2>(this, caption, kFixed, [&](TweakModuleTubeV2& e) {
            e.set(static_cast<orucTubeSettings*>(item.settings), core, static_cast<II_orucTube*>(item.component),
                  item.count, item.options);
        });
        break;
    case oruTweakKind::NFB:
        runEditor<TweakModuleNFB>(this, caption, kResizable,
                                  [&](TweakModuleNFB& e) { e.set(static_cast<float*>(item.settings), core); });
        break;
    case oruTweakKind::DBFloat:
        runEditor<TweakModuleDB>(this, caption, kResizable, [&](TweakModuleDB& e) {
            // Same field use as in addDB: level, gains, inverse gains. The kind decides whether
            // the arrays are read as float or double.
            e.set(static_cast<float*>(item.settings), static_cast<float*>(item.component),
                  static_cast<float*>(item.extra), item.count);
        });
        reprepare = false;
        break;
    case oruTweakKind::DBDouble:
        runEditor<TweakModuleDB>(this, caption, kResizable, [&](TweakModuleDB& e) {
            e.set(static_cast<float*>(item.settings), static_cast<double*>(item.component),
                  static_cast<double*>(item.extra), item.count);
        });
        reprepare = false;
        break;
    case oruTweakKind::ImpulseResponse:
        runEditor<TweakModuleIR>(this, "Save as IR...", kFixed, [&](TweakModuleIR& e) { e.set(core); });
        reprepare = false;
        break;
    case oruTweakKind::FrequencyResponse:
        runEditor<TweakModuleFrequencyResponse>(this, "Frequency response", kFixed,
                                                [&](TweakModuleFrequencyResponse& e) { e.set(core); });
        reprepare = false;
        break;
    case oruTweakKind::ThdAnalysis:
        runEditor<TweakModuleThdAnalysis>(this, "Harmonic Distortion Analysis", kFixed,
                                          [&](TweakModuleThdAnalysis& e) { e.set(core); });
        reprepare = false;
        break;
    case oruTweakKind::Oscilloscope:
        runEditor<TweakModuleOscilloscope>(this, "Oscilloscope", kFixed,
                                           [&](TweakModuleOscilloscope& e) { e.set(core); });
        reprepare = false;
        break;
    case oruTweakKind::Transient:
        runEditor<TweakModuleTransient>(this, "Transient", kFixed, [&](TweakModuleTransient& e) { e.set(core); });
        reprepare = false;
        break;
    case oruTweakKind::CabinetBox:
        runEditor<TweakModuleCabinetBox>(this, "Cabinet size", kResizable, [&](TweakModuleCabinetBox& e) {
            e.setStruct(static_cast<orucCabinetBoxSettings*>(item.settings));
        });
        break;
    case oruTweakKind::PowerSupply:
        runEditor<TweakModulePowerSupply>(this, "Power supply", kResizable, [&](TweakModulePowerSupply& e) {
            e.set(static_cast<orucPowerSupplySettings*>(item.settings));
        });
        break;
    case oruTweakKind::SignalIO:
        runEditor<TweakModuleSignalIO>(this, "Input & Output shaping", kResizable, [&](TweakModuleSignalIO& e) {
            e.setCoreLock(liveCoreLock());
            e.set(static_cast<orucSignalIOSettings*>(item.settings), static_cast<II_orucSignalIO*>(item.component));
        });
        break;
    case oruTweakKind::Transformer:
        runEditor<TweakModuleTransformer>(this, "Audio transformer", kResizable, [&](TweakModuleTransformer& e) {
            e.set(static_cast<orucTransformerSettings*>(item.settings));
        });
        break;
    case oruTweakKind::Speakers: {
        auto* settings = static_cast<orucSpeakerSettings*>(item.settings);
        // The second function runs after the editor closes and names the picture afresh from the
        // record, which may now hold another speaker count. The pin keeps that record in memory
        // even if the module left the chain meanwhile.
        runEditor<TweakModuleSpeakers>(
            this, "Speakers", kResizable,
            [&](TweakModuleSpeakers& e) { e.set(settings, static_cast<int32_t*>(item.extra)); },
            [&] { replacePicture(item, settings ? oruTweakSpeakerPicture(settings) : wxString()); });
        break;
    }
    case oruTweakKind::Microphone: {
        auto* settings = static_cast<orucMikeSettings*>(item.settings);
        // As with the speakers, the picture follows the record's state after the edit, so
        // switching the model off brings up the "none" picture.
        runEditor<TweakModuleMiking>(
            this, "Microphone", kResizable, [&](TweakModuleMiking& e) { e.set(settings); },
            [&] { replacePicture(item, settings ? oruTweakMikePicture(settings) : wxString()); });
        break;
    }
    default: break;  // no editor; the module still rebuilds
    }
    // The editor may have run while the chain was rebuilt: only a module still shown is asked,
    // under the chain lock so that no other thread deletes it meanwhile.
    if (!reprepare) return;
    withLiveCore([](II_miscCoreAccess& live) {
        // Taking the module down before preparing it again makes it start over with the edited
        // values. Both calls share one hold of the chain lock, so no other user of that lock meets
        // the module between them.
        live.unprepare();
        live.prepare();
    });
}
