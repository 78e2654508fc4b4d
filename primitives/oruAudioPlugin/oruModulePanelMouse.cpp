// The module panel's mouse and its module menu's chain edits: a press in a grab margin drags
// the panel (dropped on another panel it moves the module there, dragged sideways out of the
// panel it deletes it), a right press elsewhere opens the module face menu, the wheel scrolls
// the editor, and the menu's delete, replace and insert commands go to the editor or the
// engine, the type chosen in the module chooser.
//
// Drag feedback: a picture of the editor composed from its panels' own bitmaps when the drag
// starts (reading the window back is unreliable on GTK 3), a frame restored from it band by
// band, and a child window of the editor laid over the band that the ghost covers, which shows
// that band of the frame from its paint handler; moving it repaints only the band it leaves
// and the band it enters.
#include <wx/dcclient.h>
#include <wx/intl.h>
#include <wx/menu.h>
#include <wx/rawbmp.h>

#include "chooseModuleDialog.h"
#include "oruBitmapGui.h"
#include "oruDirectories.h"
#include "oruEditorIds.h"
#include "oruGenericGUI.h"
#include "oruLog.h"
#include "oruPushButton.h"
#include "oruModulePanel.h"
#include "oruModulePanelEdits.h"
#include "oruPanelPicture.h"
#include "oruPopupMenu.h"
#include "oruStockIds.h"

namespace {

constexpr oruColour kRed(255, 0, 0);

// The band of the drag frame the ghost covers, shown over the editor's panels.
class oruDragOverlay : public wxWindow {
public:
    explicit oruDragOverlay(wxWindow* editor)
        : wxWindow(editor, wxID_ANY, wxPoint(0, 0), wxSize(1, 1), wxBORDER_NONE, "dragOverlay")
    {
        SetBackgroundStyle(wxBG_STYLE_PAINT);
        Bind(wxEVT_PAINT, &oruDragOverlay::OnPaint, this);
        Raise();
        Hide();  // until the first motion gives it a band
    }
    // Shows rows [top, top + height) of `frame` at the same place over the editor.
    void showBand(const oruBitmap& frame, int top, int bandHeight)
    {
        const int first = std::max(top, 0);
        const int last = std::min(top + bandHeight, frame.GetHeight());
        if (last <= first) {
            Hide();
            return;
        }
        // The panel column only: the editor's scroll bar beside it stays visible.
        const int width = std::min(frame.GetWidth(), kOruPanelWidth);
        const int height = last - first;
        if (!m_band.IsOk() || m_band.GetWidth() != width || m_band.GetHeight() != height)
            m_band = wxBitmap(width, height, 24);
        // Straight into the native pixels, opaque: no intermediate image and no alpha blit.
        wxNativePixelData pixels(m_band);
        if (!pixels) return;
        wxNativePixelData::Iterator rowStart(pixels);
        for (int y = 0; y < height; ++y) {
            wxNativePixelData::Iterator p = rowStart;
            const uint8_t* source = frame.rowPointer(first + y);
            for (int x = 0; x < width; ++x, ++p, source += 4) {
                p.Red() = source[2];
                p.Green() = source[1];
                p.Blue() = source[0];
            }
            rowStart.OffsetY(pixels, 1);
        }
        SetSize(0, first, width, height);
        Show();
        Refresh(false);
        Update();
    }

private:
    void OnPaint(wxPaintEvent&)
    {
        wxPaintDC dc(this);
        if (m_band.IsOk()) dc.DrawBitmap(m_band, 0, 0, false);
    }
    wxBitmap m_band;  // the band as last shown
};

const char* typeNameOf(II_miscCoreAccess* core) { return core ? core->getTypeName() : "Unknown"; }

}  // namespace

void oruModulePanel::OnMouseDown(wxMouseEvent& event)
{
    const wxPoint at = event.GetPosition();
    int role = oruCode(oruChainRole::Inline);
    wxString type = "Unknown";
    const bool hasCore = withCore([&](II_miscCoreAccess& core) {
        role = core.getChainRole();
        type = typeNameOf(&core);
    });
    ORU_LOG(ORU_LOG_VERBOSE, "Mouse click on client position  %dx%d, module %s", at.x, at.y,
            static_cast<const char*>(type.utf8_str()));
    if (!hasCore) return;
    if (!oruIsGrabMargin(at.x) || role != oruCode(oruChainRole::Inline)) {
        if (event.RightDown()) showModuleFaceMenu();
        return;
    }
    startDrag(at.y);
}

void oruModulePanel::showModuleFaceMenu()
{
    wxMenu* menu = wxXmlResource::Get()->LoadMenu("IDS_POPUP_ON_MODULE_FACE");
    if (!menu) return;
    int mode = 0;
    int role = oruCode(oruChainRole::Inline);
    withCore([&](II_miscCoreAccess& core) {
        mode = core.getChannelMode();
        role = core.getChainRole();
    });
    const int mask = getButtonMask();
    const auto set = [menu](const char* name, bool enable, int check) {
        wxMenuItem* item = menu->FindItem(XRCID(name));
        if (!item) return;
        item->Enable(enable);
        if (check >= 0 && item->IsCheckable()) item->Check(check != 0);
    };
    const bool inline_ = role == oruCode(oruChainRole::Inline);
    set("IDS_ENABLE_MODULE", m_pEnableButton != nullptr, m_pEnableButton && m_pEnableButton->getState());
    set("IDS_FORCE_MONO", inline_, mode == 1);
    set("IDS_FORCE_STEREO", inline_, mode == 2);
    set("IDS_TWEAK", (mask & kOruButtonTweak) != 0, -1);
    set("IDS_LOAD_PRESET", (mask & kOruButtonLoad) != 0, -1);
    set("IDS_SAVE_PRESET", (mask & kOruButtonSave) != 0, -1);
    oruPopupMenu::show(this, menu);
}

void oruModulePanel::startDrag(int grabY)
{
    wxWindow* editor = GetParent();
    if (!editor) return;
    m_bDragging = true;
    m_iGrabY = grabY;
    CaptureMouse();
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &oruModulePanel::OnDragCaptureLost, this);
    delete m_pDragBackground;
    delete m_pDragFrame;
    delete m_pMoveHereBitmap;
    m_pDragBackground = oruComposeWindowPicture(editor, [](wxWindow* window) -> const oruBitmap* {
                            auto* panel = dynamic_cast<oruModulePanel*>(window);
                            if (!panel) return nullptr;
                            return panel->m_pBackground ? panel->m_pBackground.get() : panel->m_pEmptyBitmap;
                        }).release();
    m_pDragFrame = new oruBitmap(*m_pDragBackground);
    m_iDrawnTop = 0;
    m_iDrawnBottom = m_pDragFrame->GetHeight();
    m_pMoveHereBitmap = oruLoadBitmap(oruGetDataRoot() + "/skins/move_here.png").release();
    m_pHoverPanel = nullptr;
    if (!m_pDragOverlay) m_pDragOverlay = new oruDragOverlay(editor);
}

void oruModulePanel::OnMouseMove(wxMouseEvent& event)
{
    const wxPoint at = event.GetPosition();
    wxStockCursor cursor = wxCURSOR_ARROW;
    m_bOverDelete = false;
    if (m_bDragging) {
        cursor = wxCURSOR_SIZING;
        dragTo(at);
    } else if (oruIsGrabMargin(at.x)) {
        int role = -1;
        withCore([&](II_miscCoreAccess& core) { role = core.getChainRole(); });
        if (role == oruCode(oruChainRole::Inline)) cursor = wxCURSOR_SIZING;
    }
    SetCursor(wxCursor(cursor));
}

wxWindow* oruModulePanel::editorChildAt(const wxPoint& at) const
{
    wxWindow* editor = GetParent();
    if (!editor) return nullptr;
    const wxWindowList children = editor->GetChildren();  // a copy: painting may change the list
    for (wxWindow* child : children) {
        if (child == m_pDragOverlay.get() || !child->IsShown()) continue;
        if (child->GetRect().Contains(at)) return child;
    }
    return nullptr;
}

void oruModulePanel::dragTo(const wxPoint& at)
{
    wxWindow* editor = GetParent();
    if (!editor || !m_pDragFrame || !m_pDragBackground) return;
    const wxSize size = GetSize();
    const wxPoint ghost = editor->ScreenToClient(ClientToScreen(wxPoint(0, at.y - m_iGrabY)));
    const wxPoint probe = editor->ScreenToClient(ClientToScreen(wxPoint(1, at.y)));
    ORU_LOG(ORU_LOG_VERBOSE, "Dragging mouse over main window. Parent coordinates, y = %d", probe.y);
    ORU_LOG(ORU_LOG_VERBOSE, "Dragging mouse over main window. Our coordinates %dx%d", at.x, at.y);
    m_pHoverPanel = editorChildAt(probe);
    // Only the band drawn last goes back to the picture taken at the start.
    const int top = std::max(m_iDrawnTop, 0);
    const int bottom = std::min(m_iDrawnBottom, m_pDragFrame->GetHeight());
    if (bottom > top) m_pDragFrame->copyRegion(m_pDragBackground, 0, top, m_pDragFrame->GetWidth(), bottom - top, 0, top);
    if (oruIsDeleteDistance(at.x, size.x) && m_pHoverPanel) m_bOverDelete = true;
    composeDragFeedback(ghost.x, ghost.y, size.x, size.y);
    if (m_pDragOverlay) static_cast<oruDragOverlay*>(m_pDragOverlay.get())->showBand(*m_pDragFrame, ghost.y, size.y);
    m_iDrawnTop = ghost.y;
    m_iDrawnBottom = ghost.y + size.y;
}

void oruModulePanel::composeDragFeedback(int gx, int gy, int width, int height)
{
    oruBitmap& frame = *m_pDragFrame;
    const oruBitmap* face = m_pBackground.get();
    const auto centred = [&](const oruBitmap* marker) {
        if (!marker || !face) return;
        frame.drawBitmap(marker, gx + face->GetWidth() / 2 - marker->GetWidth() / 2,
                         gy + face->GetHeight() / 2 - marker->GetHeight() / 2, 1.0f);
    };
    auto* hover = dynamic_cast<oruModulePanel*>(m_pHoverPanel);
    const bool sameModule = hover && getCore() && hover->getCore() == getCore();
    if (!m_pHoverPanel || (sameModule && !m_bOverDelete)) {
        if (face) frame.drawBitmap(face, gx, gy, 0.25f);
        return;
    }
    if (face) frame.drawBitmap(face, gx, gy, 0.66f);
    if (m_bOverDelete) {
        frame.drawBevelFrame({0, gy, kOruPanelWidth, height}, kRed, false);
        frame.drawLine(0, gy, kOruPanelWidth - 1, gy + height - 1, kRed, 1.0f);
        frame.drawLine(kOruPanelWidth - 1, gy, 0, gy + height - 1, kRed, 1.0f);
        centred(m_pDeleteBitmap.get());
        return;
    }
    centred(m_pMoveHereBitmap);
    frame.drawBevelFrame({0, gy, kOruPanelWidth - 1, height}, kRed, false);
    (void)width;
}

void oruModulePanel::endDrag()
{
    m_bDragging = false;
    Unbind(wxEVT_MOUSE_CAPTURE_LOST, &oruModulePanel::OnDragCaptureLost, this);
    if (HasCapture()) ReleaseMouse();
    if (m_pDragOverlay) m_pDragOverlay->Destroy();
    m_pDragOverlay = nullptr;
    if (GetParent()) GetParent()->Refresh(false);
    delete m_pDragFrame;
    m_pDragFrame = nullptr;
    delete m_pDragBackground;
    m_pDragBackground = nullptr;
    delete m_pMoveHereBitmap;
    m_pMoveHereBitmap = nullptr;
    m_pHoverPanel = nullptr;
}

void oruModulePanel::OnDragCaptureLost(wxMouseCaptureLostEvent&)
{
    // Another window took the pointer (a dialog, the window manager): the drag ends, nothing
    // is moved or deleted.
    if (!m_bDragging) return;
    m_bOverDelete = false;
    endDrag();
}

void oruModulePanel::OnMouseUp(wxMouseEvent& event)
{
    if (!m_bDragging) return;
    wxWindow* editor = GetParent();
    // The panel under the pointer now, among the editor's current panels: a rebuild during
    // the drag may have destroyed the one last hovered.
    const wxPoint probe = editor ? editor->ScreenToClient(ClientToScreen(wxPoint(1, event.GetPosition().y)))
                                 : wxPoint();
    endDrag();
    // The release point decides as the last motion did: a release back over the chain never
    // deletes, even when no motion reported the way back.
    const bool deletes = m_bOverDelete && oruIsDeleteDistance(event.GetPosition().x, GetSize().x);
    m_bOverDelete = false;
    if (deletes) {
        wxCommandEvent request;
        OnDeleteModule(request);
        return;
    }
    wxWindow* target = editorChildAt(probe);
    if (target && target != this) dropOn(target);
}

void oruModulePanel::dropOn(wxWindow* target)
{
    auto* panel = dynamic_cast<oruModulePanel*>(target);
    II_miscCoreAccess* core = getCore();
    if (!panel || !core || !m_pIIPlugin) return;
    II_miscNativeAccess& engine = *m_pIIPlugin;
    const int from = engine.findModuleIndex(core);
    if (from < 0) return;
    oruDropTarget drop{oruDropTarget::Kind::Header};
    if (II_miscCoreAccess* other = panel->getCore()) {
        if (other == core) return;  // a panel of the same module: nothing moves
        const int index = engine.findModuleIndex(other);
        if (index < 0) return;
        drop = {oruDropTarget::Kind::Module, index, engine.getChainRoleAt(index)};
    } else if (m_pParentGUI) {
        for (int slot = 0; slot < kOruFillerSlots; ++slot)
            if (m_pParentGUI->getFiller(slot) == panel) drop.kind = oruDropTarget::Kind::Filler;
    }
    engine.moveModule(from, oruDropIndex(from, drop, engine.getModuleCount()));
}

void oruModulePanel::OnMouseWheel(wxMouseEvent& event)
{
    ORU_LOG(ORU_LOG_STATUS, "Scroll wheel event in oruModulePanel");
    if (m_pParentGUI) m_pParentGUI->scrollByWheel(event.GetWheelRotation());
}

// --- The menu's chain edits ---

namespace {

// Posts a chain-edit request for `core` to the editor; the editor may destroy the posting
// panel when it handles it, so nothing touches the panel afterwards.
void postRequest(oruGenericGUI* editor, wxWindow* from, int id, II_miscCoreAccess* core, int index)
{
    if (!editor) return;
    wxCommandEvent request(wxEVT_MENU, id);
    request.SetClientData(core);
    request.SetInt(index);
    request.SetEventObject(from);
    editor->GetEventHandler()->QueueEvent(request.Clone());
}

// Replace and insert relative to the panel's module: the type from the chooser, then the
// request; nothing without a module or without a choice.
void chooseAndPost(oruModulePanel& panel, int id, bool atThisModule)
{
    II_miscCoreAccess* core = panel.getCore();
    if (!core) return;
    const int index = panel.chooseModule(atThisModule);
    if (index != -1) postRequest(panel.getParentGUI(), &panel, id, core, index);
}

}  // namespace

void oruModulePanel::OnDeleteModule(wxCommandEvent&)
{
    if (II_miscCoreAccess* core = getCore()) postRequest(m_pParentGUI, this, oruEditorIds::deleteModuleByCore(), core, 0);
}

void oruModulePanel::OnReplaceModule(wxCommandEvent&) { chooseAndPost(*this, oruEditorIds::replaceModuleByCore(), true); }

void oruModulePanel::OnInsertModuleAfter(wxCommandEvent&)
{
    chooseAndPost(*this, oruEditorIds::insertModuleAfterByCore(), false);
}

void oruModulePanel::OnInsertModuleBefore(wxCommandEvent&)
{
    chooseAndPost(*this, oruEditorIds::insertModuleBeforeByCore(), false);
}

void oruModulePanel::OnInsertModuleLast(wxCommandEvent&)
{
    const int index = chooseModule(false);
    if (index != -1 && m_pIIPlugin) m_pIIPlugin->insertModuleLast(index);
}

void oruModulePanel::OnDeleteAllModules(wxCommandEvent&)
{
    wxWindow* header = m_pIIPlugin ? m_pIIPlugin->getGUIPanel() : nullptr;
    if (!header) return;
    if (header == this) {
        ORU_LOG(ORU_LOG_STATUS, "Clearing preset...");
        m_pIIPlugin->clearPreset();
        return;
    }
    wxCommandEvent request(wxEVT_MENU, XRCID("IDS_DELETE_ALL_MODULES"));
    request.SetEventObject(this);
    header->GetEventHandler()->QueueEvent(request.Clone());
}

int oruModulePanel::chooseModule(bool atThisModule)
{
    if (!m_pIIPlugin) return -1;
    II_miscNativeAccess& engine = *m_pIIPlugin;
    wxString type;
    withCore([&](II_miscCoreAccess& core) { type = wxString::FromUTF8(core.getTypeName()); });
    const int initial = oruChooserInitialCategory(engine, type.empty() ? nullptr : static_cast<const char*>(type.utf8_str()),
                                                  atThisModule);
    chooseModuleDialog dialog(this, 10004, wxGetTranslation("Modules"), wxDefaultPosition, wxSize(-1, 512),
                              wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    dialog.setModuleList(*engine.getModuleCoreCategories(), oruChooserModules(engine), initial);
    dialog.runModal();
    return dialog.m_iChosenModule;
}
