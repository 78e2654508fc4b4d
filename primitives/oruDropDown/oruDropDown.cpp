/*
 * Runs a drop-down drawn into a bitmap: a text area, a list button and two step buttons, told
 * apart by the pointer's x position. Items sit in one vector and m_selected is a position in it,
 * or -1 when free text or a dash is shown instead. Choices made by the user redraw the control and
 * queue wxEVT_COMBOBOX to the parent, while selectByValue and its siblings redraw without an
 * event. A choice from the expanded list passes through a queued menu event and a one-shot timer
 * before it takes effect.
 */
#include "oruDropDown.h"

#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <vector>

#include <wx/filefn.h>
#include <wx/image.h>
#include <wx/intl.h>

#include "oruBitmapGui.h"
#include "oruDirectories.h"
#include "oruFileSelector.h"
#include "oruLog.h"

namespace {

// Default dialog style plus tab traversal.
constexpr long kFileSelectorStyle = wxDEFAULT_DIALOG_STYLE | wxTAB_TRAVERSAL;

// A missing file gives null before the loader is tried, and so does a picture that is not OK, so a
// caller can test the pointer alone.
std::unique_ptr<oruBitmap> loadIcon(const wxString& path)
{
    if (!wxFileExists(path)) return nullptr;
    std::unique_ptr<oruBitmap> icon = oruLoadBitmap(path, wxBITMAP_TYPE_ANY);
    return icon && icon->IsOk() ? std::move(icon) : nullptr;
}

// The graph overlays scaled to their controls' sizes, kept for the process: every panel with a
// list of the same type and size shows the same one, and decoding and scaling it again for
// every new panel is most of the list's set-up. An entry is used while the file's size and
// modification time are those it was made from. GUI thread.
struct ScaledOverlay {
    wxString path;
    int width = 0, height = 0;
    long long size = 0, mtimeNs = 0;
    std::shared_ptr<const oruBitmap> picture;
};
constexpr size_t kKeptOverlays = 16;

// Looks for an entry of the same path and size, then checks the file's stamp; on a miss it
// decodes, scales and keeps the picture. The result is null when the path is not a regular file or
// the picture cannot be decoded or converted.
std::unique_ptr<oruBitmap> scaledOverlay(const wxString& path, int width, int height)
{
    static std::vector<ScaledOverlay> kept;  // the newest use last
    struct stat st {};
    if (::stat(path.utf8_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    const long long size = static_cast<long long>(st.st_size);
    // Seconds and nanoseconds become one number, so two writes within a second can still be told
    // apart: 5 s and 20 ns give 5000000020.
    const long long mtimeNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    for (auto it = kept.begin(); it != kept.end(); ++it) {
        if (it->path != path || it->width != width || it->height != height) continue;
        // The file was rewritten since the entry was made. The erase invalidates the iterator, so
        // the loop has to end here, and the code below loads the picture anew.
        if (it->size != size || it->mtimeNs != mtimeNs) {
            kept.erase(it);
            break;
        }
        // Moves the hit to the end and the later entries one place forward: a hit on A in A B C
        // gives B C A. That is why the next line finds it at kept.back().
        std::rotate(it, it + 1, kept.end());
        return std::make_unique<oruBitmap>(*kept.back().picture);
    }
    oruAddImageHandlers();
    wxImage image(path, wxBITMAP_TYPE_ANY);
    if (!image.IsOk()) return nullptr;
    // Stretches to exactly the control's size; the picture's own proportions are not kept.
    image.Rescale(width, height, wxIMAGE_QUALITY_HIGH);
    auto overlay = std::make_unique<oruBitmap>();
    if (!oruBitmapSetFromImage(*overlay, image)) return nullptr;
    // Hits rotate to the back and new entries are added there, so the front one has gone unused
    // longest and makes room for the seventeenth.
    if (kept.size() >= kKeptOverlays) kept.erase(kept.begin());
    kept.push_back({path, width, height, size, mtimeNs, std::make_shared<const oruBitmap>(*overlay)});
    return overlay;
}

}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(oruDropDown, oruControl);

// clang-format off
wxBEGIN_EVENT_TABLE(oruDropDown, oruControl)
    EVT_MENU(XRCID("IDS_SELECTED_ITEM"), oruDropDown::OnSelectedItem)
    EVT_TIMER(kOruDropDownSelectTimerId, oruDropDown::OnTimerSelectedItem)
wxEND_EVENT_TABLE()
// clang-format on

oruDropDown::oruDropDown() { initDropDown(); }

oruDropDown::oruDropDown(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
                         const wxValidator& validator, const wxString& name)
    : oruControl(parent, id, pos, size, style | wxWANTS_CHARS | wxBORDER_NONE, validator, name)
{
    // The same set-up as in the default constructor, so that a control made in two steps from a
    // resource starts in the same state.
    initDropDown();
}

oruDropDown::~oruDropDown()
{
    m_selectTimer.Stop();
    // The list is a child window and goes with this one, after this part of the object is
    // gone: its weak reference still points here until the base classes end, so cut it now.
    if (m_popup) m_popup->m_owner = nullptr;
    m_popup = nullptr;
}

void oruDropDown::initDropDown()
{
    m_useOwnerBackground = true;
    m_backgroundSaturation = 1.0f;
    m_backgroundContrast = 0.5f;
    m_captureMouse = false;
    // The timer needs its owner and id before the first StartOnce: the event table finds
    // OnTimerSelectedItem by this id.
    m_selectTimer.SetOwner(this, kOruDropDownSelectTimerId);
}

// ---- Items and selection

int32_t oruDropDown::addItem(const wxString& label, const wxString& extra, int32_t value, bool refresh)
{
    // The index comes from a running counter that clear() does not reset, so after a refill an old
    // index cannot name a new item.
    m_items.push_back({m_itemCounter, label, value, extra});
    // With refresh the new item also becomes the selected one; pass false when filling a list
    // whose selection should stay.
    if (refresh) {
        select(int32_t(m_items.size()) - 1, false);
        refreshControl(true);
    }
    // Returns the item's index, not its position: with the counter at 3 and an emptied list, the
    // new item has position 0 and 3 is returned.
    return m_itemCounter++;
}

int32_t oruDropDown::addItem(const wxString& label, int32_t value, bool refresh)
{
    return addItem(label, wxString(), value, refresh);
}

bool oruDropDown::clear()
{
    m_items.clear();
    // Comes after the items are gone, so that the tip reads "No items" and not "Available items".
    // Free text set earlier stays and is still shown.
    select(-1, false);
    refreshControl(false);
    return true;
}

// Sets the position and the tip only; redrawing and posting an event are left to the caller. The
// position must be -1 or that of an existing item, because the label is read without a range
// check.
void oruDropDown::select(int32_t position, bool clearTip)
{
    m_selected = position;
    if (clearTip)
        setTipText(wxString(), false);
    else if (m_items.empty())
        setTipText("No items", false);
    else if (position < 0)
        setTipText("Available items", false);
    else
        setTipText(m_items[size_t(position)].label, false);  // shown as written, never a format
}

// The first match wins, so among duplicates the lowest position is taken. Without a match nothing
// stays selected, the free text is gone too, and the result is false. It redraws either way but
// posts no event.
bool oruDropDown::selectWhere(const std::function<bool(const oruDropDownItem&)>& match)
{
    m_selected = -1;
    m_freeText.clear();
    for (size_t i = 0; i < m_items.size(); ++i)
        if (match(m_items[i])) {
            select(int32_t(i), false);
            break;
        }
    refreshControl(true);
    return m_selected >= 0;
}

bool oruDropDown::selectByValue(int32_t value)
{
    return selectWhere([&](const oruDropDownItem& item) { return item.value == value; });
}

bool oruDropDown::selectByIndex(int32_t index)
{
    return selectWhere([&](const oruDropDownItem& item) { return item.index == index; });
}

bool oruDropDown::selectByLabel(const wxString& label)
{
    return selectWhere([&](const oruDropDownItem& item) { return item.label == label; });
}

bool oruDropDown::selectByPath(const wxString& path)
{
    // The extra text is compared as a path. openFileSelector passes one relative to m_folder, so
    // items meant to be found that way must hold their paths in the same form.
    return selectWhere([&](const oruDropDownItem& item) { return oruDropDownSamePath(item.extra, path); });
}

bool oruDropDown::setText(const wxString& text)
{
    // Text can be shown in place of an item only while nothing is selected, since drawing prefers
    // the selected label.
    m_selected = -1;
    m_freeText = text;
    refreshControl(true);
    return true;
}

int32_t oruDropDown::getSelectedValue() const
{
    // Gives 0 when nothing is selected, which looks the same as an item whose value is 0; check
    // the label or the selection where that matters.
    return m_selected >= 0 && size_t(m_selected) < m_items.size() ? m_items[size_t(m_selected)].value : 0;
}

wxString oruDropDown::getSelectedLabel() const
{
    return m_selected >= 0 && size_t(m_selected) < m_items.size() ? m_items[size_t(m_selected)].label : wxString();
}

wxString oruDropDown::getSelectedExtra() const
{
    return m_selected >= 0 && size_t(m_selected) < m_items.size() ? m_items[size_t(m_selected)].extra : wxString();
}

// A non-empty result changes what the list button does: OnLUpControl then opens the file selector
// in place of the expanded list.
void oruDropDown::setFolder(const wxString& folder) { m_folder = oruDropDownFolder(folder); }

void oruDropDown::setEditable(bool editable)
{
    Editable = editable;
    refreshControl(false);
}

void oruDropDown::setExtra(bool extra)
{
    Extra = extra;
    refreshControl(false);
}

// Turns the lasting index of an item into its present position, which shifts whenever the list is
// refilled; -1 means the item is gone.
int32_t oruDropDown::positionOfIndex(int32_t index) const
{
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i].index == index) return int32_t(i);
    return -1;
}

void oruDropDown::postEvent(wxEventType type)
{
    wxWindow* parent = GetParent();
    if (!parent) return;
    // The event carries only the type, the id and this object, so the parent reads the choice
    // through the getters. QueueEvent takes ownership of it, and the parent's handler runs later,
    // after the current one has returned.
    auto* event = new wxCommandEvent(type, GetId());
    event->SetEventObject(this);
    parent->GetEventHandler()->QueueEvent(event);
}

// ---- The expanded list's choice: posted to us, selected 100 ms later.

void oruDropDown::chooseFromList(int32_t position)
{
    m_chosenIndex = position >= 0 && size_t(position) < m_items.size() ? m_items[size_t(position)].index : -1;
    wxCommandEvent* event = new wxCommandEvent(wxEVT_MENU, XRCID("IDS_SELECTED_ITEM"));
    event->SetEventObject(this);
    // Queued rather than handled at once, so the caller finishes its own work before
    // OnSelectedItem runs.
    GetEventHandler()->QueueEvent(event);
}

void oruDropDown::OnSelectedItem(wxCommandEvent&)
{
    ORU_LOG(ORU_LOG_VERBOSE, "User selected item %d from the list", int(m_chosenIndex));
    closeTipWindow();
    // A second choice within the 100 ms starts the wait again, so only the last one is selected
    // and posted.
    m_selectTimer.Stop();
    m_selectTimer.StartOnce(100);
}

void oruDropDown::OnTimerSelectedItem(wxTimerEvent&)
{
    ORU_FUNCTION_SCOPE();
    // The list may have been refilled since the click (a program change): the chosen item
    // is looked up where it is now; when it is gone, nothing is selected and nothing posted.
    const int32_t position = positionOfIndex(m_chosenIndex);
    if (position < 0) {
        ORU_LOG(ORU_LOG_STATUS, "The chosen item %d is no longer in the list", int(m_chosenIndex));
        return;
    }
    select(position, false);
    refreshControl(true);
    postEvent(wxEVT_COMBOBOX);
}

// ---- Mouse

void oruDropDown::OnLDownControl(wxMouseEvent& event)
{
    // With W = 200 the text area ends before x = 168, the list button covers 169 to 183 and the
    // step buttons 185 to 199.
    const int32_t x = event.GetX(), y = event.GetY(), W = m_width, H = m_height;
    if (x > m_textLeft && x < W - 32 && y > 0 && y < H) {
        openEditDialog();
        return;
    }
    if (x > W - 32 && x < W - 16) {
        if (!m_items.empty()) {
            // The press only marks the button and redraws it; the list opens on release, in
            // OnLUpControl.
            m_listPressed = true;
            refreshControl(true);
            startTimer(250);
        } else {
            startTimer(25);
        }
        return;
    }
    if (x > W - 16 && x < W) {
        int32_t target;
        bool possible;
        // The lower half steps on and the upper half back. With nothing selected (-1) the next
        // target is 0, the first item, while the previous one would be -2 and is refused. There is
        // no wrap-around at either end.
        if (y > H / 2) {
            target = m_selected + 1;
            possible = target < int32_t(m_items.size());
            if (possible) m_nextPressed = true;
        } else {
            target = m_selected - 1;
            possible = target >= 0;
            if (possible) m_previousPressed = true;
        }
        if (possible) {
            select(target, true);
            closeTipWindow();
            refreshControl(true);
            postEvent(wxEVT_COMBOBOX);
            startTimer(250);
        } else {
            startTimer(25);
        }
        return;
    }
    refreshControl(true);
}

void oruDropDown::OnLUpControl(wxMouseEvent&)
{
    // Read before the flags are cleared, because only a press that began on the list button may
    // open the list on release.
    const bool listPressed = m_listPressed;
    m_listPressed = m_previousPressed = m_nextPressed = false;
    refreshControl(true);
    if (!listPressed) return;
    ORU_FUNCTION_SCOPE();
    closeTipWindow();
    // Only one expanded list exists at a time: an earlier one is destroyed and forgotten before a
    // new one is made.
    if (m_popup) {
        m_popup->Destroy();
        m_popup = nullptr;
    }
    if (m_folder.empty()) {
        auto* popup = new oruDropDownExpanded2;
        m_popup = popup;
        popup->setup(this);
        popup->Show();
        popup->SetFocus();
        return;
    }
    openFileSelector();
}

void oruDropDown::openFileSelector()
{
    oruFileSelector selector(this, kOruFileSelectorId, _("File Selector"), wxDefaultPosition, wxDefaultSize,
                             kFileSelectorStyle);
    wxArrayString extensions;
    extensions.Add("wav");
    extensions.Add("ewav");
    selector.setupOpen(m_folder, m_lastDirectory, extensions, "Please pick Impulse Response");
    selector.ShowModal();
    // Kept even when no file was picked, so the next opening is handed the directory the user last
    // reached.
    m_lastDirectory = selector.m_sLastDirectory;
    // The result of ShowModal is not looked at; an empty path is what tells that nothing was
    // chosen, and then neither selection nor event changes.
    if (selector.m_sSelectedPath.empty()) return;
    m_chosenPath = selector.m_sSelectedPath;
    // Only a path inside the folder (whole components) names an item.
    const std::optional<wxString> relative = oruDropDownRelativePath(m_chosenPath, m_folder);
    if (relative) {
        selectByPath(*relative);
    } else {
        // A file outside the folder cannot match an item, so the selection is cleared and the
        // choice lives only in m_chosenPath.
        m_selected = -1;
        m_freeText.clear();
        refreshControl(true);
    }
    closeTipWindow();
    // Posted whether or not an item matched, so a handler must be ready for an event with nothing
    // selected.
    postEvent(wxEVT_COMBOBOX);
}

void oruDropDown::OnMotionControl(wxMouseEvent& event)
{
    const int32_t x = event.GetX(), y = event.GetY(), W = m_width, H = m_height;
    wxString tip;
    bool textCursor = false;
    const bool listButton = x > W - 32 && x < W - 16;
    const bool stepButtons = x > W - 16 && x < W;
    // The text cursor appears only where a click would open the edit dialog: over the text of an
    // editable control with an item selected. The tip there gives the full label, since the drawn
    // one may have been shortened.
    if (Editable && m_selected >= 0) {
        if (y > 0 && y < H) {
            if (x > m_textLeft && x < W - 32) {
                tip = getSelectedLabel();
                textCursor = true;
            } else if (listButton) {
                tip = "All items...";
            } else if (stepButtons) {
                tip = y < H / 2 ? "Previous" : "Next";
            }
        }
    } else if (listButton) {
        tip = "All items...";
    } else if (stepButtons) {
        tip = y < H / 2 ? "Previous" : "Next";
    } else if (m_selected >= 0) {
        tip = getSelectedLabel();
    }
    setTipText(tip, false);
    SetCursor(wxCursor(textCursor ? wxCURSOR_IBEAM : wxCURSOR_ARROW));
}

void oruDropDown::OnDoubleClickControl(wxMouseEvent& event)
{
    const int32_t x = event.GetX(), y = event.GetY();
    if (x > m_textLeft && x < m_width - 32 && y > 0 && y < m_height) {
        openEditDialog();
    } else if (x > m_width - 16 && x < m_width) {
        // On the step buttons the second click of a quick pair is a step of its own, as on a
        // push button: two quick clicks on Next move on two items.
        pressAgain(event);
    }
}

void oruDropDown::openEditDialog()
{
    // Callers pass clicks on without checking, so this line decides whether editing is possible:
    // the control must be editable and the selection must name an existing item.
    if (m_selected < 0 || m_items.empty() || !Editable || size_t(m_selected) >= m_items.size()) return;
    closeTipWindow();
    const int32_t position = m_selected;
    const wxString before = m_items[size_t(position)].label;
    wxString edited = before;
    {
        // GetPosition is relative to the parent, so the parent converts it to the screen position
        // the dialog is given.
        const wxPoint at = GetParent() ? GetParent()->ClientToScreen(GetPosition()) : GetScreenPosition();
        // The dialog holds a pointer to the local text; the inner block ends the dialog before
        // that text is read.
        oruDropDownEditable dialog(this, at, GetSize().x, &edited);
        dialog.ShowModal();
    }
    // The dialog wrote into a copy: the items may have changed while it was open.
    if (size_t(position) < m_items.size() && m_selected == position) m_items[size_t(position)].label = edited;
    refreshControl(true);
    // An edit that leaves the text as it was posts nothing.
    if (edited != before) postEvent(wxEVT_TEXT);
}

// ---- Skin and drawing

bool oruDropDown::OnLoadBitmaps()
{
    // The overlay doubles as the mark that loading is done, and false reports that nothing was
    // loaded. While there is no overlay, each call tries the files again.
    if (m_overlay) return false;
    const wxSize size = GetSize();
    m_width = size.x;
    m_height = size.y;
    const wxString root = oruGetDataRoot();
    const wxString overlayPath = wxString::Format("%s/%s/graph_overlay_%d.png", root, BITMAP_PATH, int(Type));
    // Without a width and height there is nothing to scale to, so the overlay waits for a later
    // call.
    if (m_width > 0 && m_height > 0)
        if (auto overlay = scaledOverlay(overlayPath, m_width, m_height)) m_overlay = std::move(overlay);
    auto iconPath = [&](const char* suffix) {
        return wxString::Format("%s/%s/graph_icon_%d%s.png", root, BITMAP_PATH, int(Type), suffix);
    };
    // An icon is replaced only when its file loads. For Type 3 the names are graph_icon_3.png for
    // the list button, graph_icon_3b.png for previous and graph_icon_3c.png for next.
    if (auto icon = loadIcon(iconPath(""))) m_listIcon = std::move(icon);
    if (auto icon = loadIcon(iconPath("b"))) m_previousIcon = std::move(icon);
    if (auto icon = loadIcon(iconPath("c"))) m_nextIcon = std::move(icon);
    return true;
}

void oruDropDown::OnApplyHSL()
{
    for (oruBitmap* b : {m_listIcon.get(), m_previousIcon.get(), m_nextIcon.get(), m_overlay.get()})
        if (b) b->applyHSL(m_hue, m_saturation, m_lightness, 1.0f);
}

bool oruDropDown::OnDoComposeBitmap()
{
    if (!m_image || !m_image->IsOk()) return false;
    oruBitmap& image = *m_image;
    const int32_t W = m_width, H = m_height;
    std::unique_ptr<oruBitmap> faded;
    // Copies what lies beneath before anything is drawn. At the end the copy is blended back over
    // the result: an opacity of 0.25 draws it at 0.75.
    if (m_opacity != 1.0f) faded.reset(image.clone());
    const oruColour foreground(GetForegroundColour()), background(GetBackgroundColour());
    image.fontSize = 12;
    image.fontBold = false;
    image.textColour =
        m_selected >= 0 || !m_freeText.empty() ? foreground : oruMixColours(foreground, background, 0.5f);
    // Measured once, on the first drawing, with the font set above. An editable control of 200 by
    // 24 gets a value box 24 wide, text from x = 32 and a text width of 128, which leaves 8 pixels
    // before the list button at 168.
    if (m_textHeight == 0) {
        int w = 0, h = 0;
        image.getTextWidth("O", &w, &h);
        m_textHeight = h;
        m_textLeft = Editable ? H : 0;
        m_textWidth = W - m_textLeft - 48;
        m_textX = m_textLeft + 8;
    }
    image.fillRows(background, 0, 0, W, H, 0.75f);

    wxString label = m_selected >= 0 ? getSelectedLabel() : !m_freeText.empty() ? m_freeText : wxString("-");
    // The label is measured through the image itself, so the font size and weight must already be
    // those it is drawn with.
    m_shownLabel = oruDropDownEllipsis(label, m_textWidth, Editable, [&](const wxString& text) {
        int w = 0;
        image.getTextWidth(text, &w, nullptr);
        return int32_t(w);
    });
    image.drawText(m_shownLabel, m_textX, H / 2 - m_textHeight / 2, 1.0f);

    // Only an editable control has this box, as wide as the control is high; the selected item's
    // value is centred in it, or a dash.
    if (m_textLeft > 0) {
        image.fontSize = 14;
        image.fontBold = true;
        const wxString value = m_selected >= 0 ? wxString::Format("%d", int(getSelectedValue())) : wxString("-");
        int w = 0, h = 0;
        image.getTextWidth(value, &w, &h);
        image.drawText(value, m_textLeft / 2 - w / 2, H / 2 - h / 2, 1.0f);
        image.fontSize = 12;
        image.fontBold = false;
    }

    if (!m_items.empty()) {
        auto drawCentred = [&](const oruBitmap* icon, int32_t cx, int32_t cy) {
            if (icon) image.drawBitmap(icon, cx - icon->GetWidth() / 2, cy - icon->GetHeight() / 2, 1.0f);
        };
        drawCentred(m_listIcon.get(), W - 24, H / 2);
        // The arrows show where a step can go from the selected item: of three items, the first
        // shows only next, the second both and the last only previous.
        if (m_selected > 0) drawCentred(m_previousIcon.get(), W - 8, H / 4);
        if (m_selected >= 0 && m_selected < int32_t(m_items.size()) - 1) drawCentred(m_nextIcon.get(), W - 8, 3 * H / 4);
    }
    // Drawn after the text and icons so that it lies over them, but before the edges, which stay
    // on top.
    if (m_overlay) image.drawBitmap(m_overlay.get(), 0, 0, 1.0f);

    image.shadeEdges({0, 0, W - 32, H + 1}, -96);
    // The sign of the shading flips while a button is held, which sets it apart from the others
    // until OnLUpControl clears the flags.
    image.shadeEdges({W - 32, 0, 16, H + 1}, m_listPressed ? 96 : -96);
    image.shadeEdges({W - 16, 0, 16, H / 2 + 1}, m_previousPressed ? 96 : -96);
    image.shadeEdges({W - 16, H / 2, 16, H / 2 + 1}, m_nextPressed ? 96 : -96);

    if (faded) image.drawBitmap(faded.get(), 0, 0, 1.0f - m_opacity);
    return true;
}

// ---- Resource handler

wxIMPLEMENT_DYNAMIC_CLASS(oruDropDownXmlHandler, wxXmlResourceHandler);

wxObject* oruDropDownXmlHandler::DoCreateResource()
{
    XRC_MAKE_INSTANCE(dropDown, oruDropDown);
    // The instance is default constructed, so its window comes into being only here; the
    // properties below are read after that.
    dropDown->Create(m_parentAsWindow, GetID(), GetPosition(), GetSize(), GetStyle("style", 0) | wxWANTS_CHARS,
                     wxDefaultValidator, "control");
    readControlProperties(dropDown, {"BITMAP_PATH", "Type", "HSL_MODIFIERS", "oruToolTip"});
    // Set only when the resource names it, so that otherwise the control keeps its own default;
    // the same goes for Extra.
    if (HasParam("Editable")) dropDown->setEditable(GetBool("Editable"));
    if (HasParam("Extra")) dropDown->setExtra(GetBool("Extra"));
    SetupWindow(dropDown);
    dropDown->adaptToNotebookBackground();
    return dropDown;
}

bool oruDropDownXmlHandler::CanHandle(wxXmlNode* node) { return IsOfClass(node, "oruDropDown"); }
