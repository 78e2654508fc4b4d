#pragma once
// tweakModuleDialog: one module of the chain shown as a circuit board. Along the top runs a row
// of the five measurement buttons followed by the module's global circuit parts (power supply,
// output transformer, feedback loop, signal input/output); below, the module's signal path is
// drawn left to right as columns of pictures, one column per stage, between the input and the
// output. Hovering over a picture frames it and names it; clicking it opens the item's editor
// or measurement dialog as a modal child (see openItem).
//
// The board's contents come from the module: while the board is built the dialog asks the
// module's describeComponents to call the add operations of II_tweakModuleDialog, once per
// item. Items point at settings records inside the module's preset block (or at live
// components), so editors change the module in place.
//
// The board is composed once from the skin's "circuitboard.jpg" (a blank 750 x 402 board and an
// Error row when it cannot be loaded) with every item's picture; an item whose picture file is
// missing takes a 48 x 48 place that draws nothing. A module whose stages do not fit on the
// skin's board gets a larger one (oruTweakBoardSize), the skin's picture repeated over it, and
// the dialog grows with it, but never past the work area of the display it opens on: a board
// larger than the room left for it is shown in a scrolled window (scroll bars only where the
// board does not fit, the mouse wheel scrolls, vertically or, on a board that is only too
// wide, sideways), so every item can be reached and Done stays in view. A hover text is kept
// inside the board. The hover frame and text are drawn into a copy of the composed board, so
// what is shown does not depend on the toolkit's pens.
//
// The dialog joins the editor's modal stack (module panels disabled while it is open) when it
// is opened from a module panel of an engine with an editor. Its window hangs from the
// panel's top-level window, not from the panel, so a chain rebuilt under the open dialog (a
// program change from MIDI or the host) may destroy the panel without destroying the dialog
// inside its own modal loop. The board pins the module it was built from, so a module that
// leaves the chain meanwhile is kept (no longer playing) until the board closes, and editors
// that write into its records never write into freed memory. Every look at a module record
// (tube names while hovering) and every click first checks that the panel still exists and
// shows the module the board was built from: once the module left the chain the dialog opens
// nothing, names no tube and asks the module to rebuild nothing.
//
// Threads: GUI thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <wx/dialog.h>
#include <wx/timer.h>
#include <wx/weakref.h>

#include "II_tweakModuleDialog.h"
#include "oruBitmap.h"
#include "oruEditorSkeleton.h"
#include "oruFontBunch.h"
#include "oruGenericGUI.h"

class wxBoxSizer;
class wxScrolledWindow;
class wxSizerItem;
class oruModulePanel;
class II_miscCoreAccess;

// Size of the board area, pixels.
inline constexpr int kTweakBoardWidth = 750;
inline constexpr int kTweakBoardHeight = 402;
// The place an item without picture takes (drawn as nothing), pixels.
inline constexpr int kTweakPlaceholderSide = 48;
// Distance of the stacked items of one stage, pixels.
inline constexpr int kTweakStageSpacing = 64;

// One picture on the board.
struct TweakItem {
    int32_t kind = 0;                     // oruTweakKind code
    void* settings = nullptr;             // what the item edits in place; type by kind
    void* extra = nullptr;                // speaker type, inverse-gain targets
    const char* caption = nullptr;        // not copied: modules pass literals; may be null
    int32_t x = -1;                       // board x of the picture's centre; -1 automatic
    int32_t y = -1;                       // board y of the picture's centre; -1 automatic
    int32_t stage = -1;                   // stage (column); -1 top row outside the stages
    std::unique_ptr<oruBitmap> picture;   // null when its file does not exist
    int32_t options = 0;                  // kind-specific option bits for the editor
    void* component = nullptr;            // the live component the editor drives
    int32_t count = 0;                    // component instances or gain targets

    // The picture's size, or the placeholder's when there is no picture.
    int width() const { return picture ? picture->GetWidth() : kTweakPlaceholderSide; }
    int height() const { return picture ? picture->GetHeight() : kTweakPlaceholderSide; }
    bool isAutomatic() const { return stage >= 0 && x == -1 && y == -1; }
};

// Room left of and right of the stage columns, and below the lowest picture of a column for its
// name, pixels.
inline constexpr int kTweakBoardMargin = 24;
inline constexpr int kTweakCaptionRoom = 44;
// The board a module's items need: at least the skin's board (`minimum`), wide enough for every
// stage column side by side with a margin on each side and for the top row, high enough for the
// tallest column's stack centred on the board with room for its names under it. A board this
// size shows every item whole, so a module with many stages gets a wider board, not clipped
// pictures.
wxSize oruTweakBoardSize(const std::vector<TweakItem>& items, const wxSize& minimum);

// The size of the scrolled window that shows a board of `board` pixels in `room` pixels: the
// board whole when it fits; otherwise as much as the room holds, with a scroll bar
// (`scrollBar`: the vertical bar's width, the horizontal bar's height) along each side the
// board overflows, the bar itself taking room from the other side (so one bar may call for
// the other). Never smaller than a quarter of the skin's board.
wxSize oruTweakViewSize(const wxSize& board, const wxSize& room, const wxSize& scrollBar);
// The room a tweak dialog may take on the screen: the work area of the display it opens on,
// or the area set here (an empty rectangle gives the display's again). For tests.
void oruTweakSetWorkArea(const wxRect& area);

// Places the automatic items (stage >= 0, x = y = -1): stages as columns packed edge to edge,
// the block centred on the board; the items of a stage stacked 64 pixels apart around the
// board's vertical middle. Nothing else moves.
void oruLayoutTweakStages(std::vector<TweakItem>& items, int boardWidth, int boardHeight);
// The first item in list order whose picture rectangle holds the board point (left and top
// edges inside, right and bottom outside); -1 for none.
int oruTweakHitTest(const std::vector<TweakItem>& items, int x, int y);
// The text shown under a hovered item; `readRecords` false leaves out what a tube item's
// record says (its module is gone).
wxString oruTweakHoverText(const TweakItem& item, bool readRecords = true);
// The name of a tube type id; empty outside 0..17.
const char* oruTweakTubeName(int id);
// The skin picture file (relative to the skins folder) of a speaker or microphone record.
wxString oruTweakSpeakerPicture(const orucSpeakerSettings* settings);
wxString oruTweakMikePicture(const orucMikeSettings* settings);

class tweakModuleDialog : public wxDialog, public II_tweakModuleDialog {
public:
    tweakModuleDialog();
    // Registers on the editor's modal stack, creates the window, builds the board, fits and
    // centres the dialog (the size passed does not survive).
    tweakModuleDialog(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& position,
                      const wxSize& size, long style);
    ~tweakModuleDialog() override;

    // --- II_tweakModuleDialog: the board's items, added while it is built.
    int& stage() override { return m_stage; }
    void addFrequencyResponse() override;
    void addThdAnalysis() override;
    void addOscilloscope() override;
    void addTransient() override;
    void addImpulseResponse() override;
    void addPowerSupply(orucPowerSupplySettings* settings, II_orucPowerSupply* supply) override;
    void addTransformer(orucTransformerSettings* settings) override;
    void addNFB(float* feedback) override;
    void addSignalIO(orucSignalIOSettings* settings, II_orucSignalIO* signalIO) override;
    void addImage(const char* fileName, const char* caption, int x, int y) override;
    void addTube(orucTubeSettings* settings, const char* caption, II_orucTube* tube, int reserved,
                 int options) override;
    void addGenfilter(orucFilterSettings* settings, orucGenfilter<float, 0>* filter, int count, const char* caption,
                      int options) override;
    void addGenfilter(orucFilterSettings* settings, orucGenfilter<double, 1>* filter, int count,
                      const char* caption, int options) override;
    void addTonestack(orucTonestackSettings* settings, const char* caption, int options, int x, int y) override;
    void addCabinetBox(orucCabinetBoxSettings* settings, const char* caption, int options, int x, int y) override;
    void addSpeakers(orucSpeakerSettings* settings, int32_t* speakerType, const char* caption, int options, int x,
                     int y) override;
    void addMicrophone(orucMikeSettings* settings, int options, int x, int y) override;
    void addDB(float* levelDb, float* gains, float* inverseGains, int count, const char* caption) override;
    void addDB(float* levelDb, double* gains, double* inverseGains, int count, const char* caption) override;

    // Opens the item's editor or measurement dialog modally, binds it, runs it, destroys it;
    // then, for the circuit kinds, the module rebuilds from its records (unprepare, prepare).
    // Nothing for an index outside the list, a picture-only item or a module that is gone.
    void openItem(int index);

    // For tests and the paint: the items, the hovered one, the composed board (composed on
    // first use) and the board with the hover frame and text drawn into it.
    const std::vector<TweakItem>& items() const { return m_items; }
    int hoverItem() const { return m_hoverItem; }
    void setHoverItem(int index);
    const oruBitmap& board();
    std::unique_ptr<oruBitmap> composeView();
    // Client position of the board's top-left corner at the current scroll position (left of or
    // above the client area when the board is scrolled).
    wxPoint boardOrigin() const;
    // The scrolled window that shows the board, and the part of the board it shows, in board
    // pixels.
    wxScrolledWindow* boardWindow() const { return m_pBoardWindow; }
    wxRect visibleBoard() const;
    // The module the board shows while its panel still shows it; null once it is gone.
    II_miscCoreAccess* liveCore() const;
    // Runs `job` with that module under the engine's chain lock (re-entrant), so that no chain
    // rebuild on another thread can delete the module while the job runs; false (job not run)
    // once the module is gone.
    bool withLiveCore(const std::function<void(II_miscCoreAccess&)>& job);
    // The same as an editor's lock for its batches of recomputation.
    oruEditorCoreLock liveCoreLock();

    int m_stage = 0;  // the current stage number; modules raise it between stages

private:
    void create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& position,
                const wxSize& size, long style);
    void buildBoard();
    TweakItem& add(oruTweakKind kind, const wxString& pictureFile);
    TweakItem& addTop(oruTweakKind kind, const wxString& pictureFile, const char* caption);
    // An item of the current stage, placed at (x, y) or automatically for -1, -1.
    TweakItem& addStaged(oruTweakKind kind, const wxString& pictureFile, void* settings, const char* caption,
                         int options, int x, int y);
    void replacePicture(TweakItem& item, const wxString& pictureFile);
    // The board window's size for the room the display leaves (oruTweakViewSize).
    void fitToWorkArea();
    void updateHover(const wxPoint& client);

    void onCloseWindow(wxCloseEvent& event);
    void onPaint(wxPaintEvent& event);
    void onEraseBackground(wxEraseEvent& event);
    void onItemClick(wxMouseEvent& event);
    void onMotion(wxMouseEvent& event);
    void onLeaveWindow(wxMouseEvent& event);
    // The board window's own events, in its coordinates.
    void onBoardPaint(wxPaintEvent& event);
    void onBoardMouse(wxMouseEvent& event);
    void onBoardWheel(wxMouseEvent& event);
    void onDoneClick(wxCommandEvent& event);
    void onMeterTimer(wxTimerEvent& event);

    wxWeakRef<oruModulePanel> m_pPanel;         // the module panel it was opened from; null once gone
    II_miscCoreAccess* m_pBuiltCore = nullptr;  // the module the board was built from
    II_miscCoreAccess* m_pPinnedCore = nullptr; // pinned while the board lives (see II_miscCoreAccess::pin)
    std::vector<TweakItem> m_items;             // in insertion order; grows only while building
    int32_t m_topRowX = 10;                     // left edge of the next top-row item
    int32_t m_hoverItem = -1;                   // item under the mouse; -1 none
    std::unique_ptr<oruBitmap> m_board;         // the composed board; null until first needed
    wxBoxSizer* m_pBoardRow = nullptr;          // holds the board area; owned by the sizer
    wxSizerItem* m_pBoardArea = nullptr;        // the board window's place in that row
    wxScrolledWindow* m_pBoardWindow = nullptr; // shows the board, scrolled when it is larger
    wxSize m_boardSize{kTweakBoardWidth, kTweakBoardHeight};  // what the items need (oruTweakBoardSize)
    oruFontBunch m_fonts;                       // the hover text's font
    wxTimer m_timer;                            // live bars: never started
    autoModalWindow<tweakModuleDialog> m_modal; // last: leaves the modal stack first

    wxDECLARE_DYNAMIC_CLASS(tweakModuleDialog);
    wxDECLARE_EVENT_TABLE();
};
