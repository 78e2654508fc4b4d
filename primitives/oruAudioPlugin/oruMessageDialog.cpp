// The editor's skinned message box: the face composed once (background, icon, text drawn at
// twice the size and reduced 2:1, bevel) and one or two text buttons; and the editor's
// oruMessage that formats, logs and shows it.
#include <cstdarg>
#include <cstdio>

#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/tokenzr.h>

#include "oruBitmapGui.h"
#include "oruDirectories.h"
#include "oruFontBunch.h"
#include "oruGenericGUI.h"
#include "oruLog.h"
#include "oruMemoryDC.h"
#include "oruStaticText.h"

namespace {

// This is the size on the canvas, which is twice the face, so the letters appear 14 pixels high in
// the box.
constexpr int kFontSize = 28;      // canvas font, pixels
constexpr int kTextTop = 40;       // first line's y on the canvas
constexpr int kButtonWidth = 80;
constexpr int kButtonHeight = 22;
constexpr size_t kTextBuffer = 1024;
constexpr size_t kTextLimit = 1022;  // characters kept of a longer text

// The callers test the result for null: without an icon its width counts as 0, and without a
// background the canvas is filled white.
std::unique_ptr<oruBitmap> loadSkin(const wxString& name)
{
    return oruLoadBitmap(oruGetDataRoot() + "/skins/" + name, wxBITMAP_TYPE_ANY);
}

// Draws the text's lines onto the canvas selected in `dc`: line k at y 40 + 28 k; empty
// lines take their row.
void drawLines(wxDC& dc, const wxString& text, int x)
{
    if (!text.Contains("\n")) {
        dc.DrawText(text, x, kTextTop);
        return;
    }
    // For "a", an empty line and "b" the rows are 0, 1 and 2: a lands at y 40, the empty line
    // draws nothing but still counts, and b lands at 40 + 28 * 2 = 96. A feed at the very end
    // gives one last empty line, which ends the loop.
    int row = 0;
    size_t start = 0;
    while (true) {
        const size_t feed = text.find('\n', start);
        const wxString line = text.substr(start, feed == wxString::npos ? wxString::npos : feed - start);
        if (!line.IsEmpty()) dc.DrawText(line, x, kTextTop + kFontSize * row);
        if (feed == wxString::npos) break;
        start = feed + 1;
        ++row;
    }
}

}  // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(oruMessageDialog, wxDialog)
    EVT_PAINT(oruMessageDialog::OnPaint)
    EVT_LEFT_DOWN(oruMessageDialog::OnLeftDown)
    EVT_BUTTON(XRCID("IDS_WXOK"), oruMessageDialog::OnOk)
    EVT_BUTTON(XRCID("IDS_WXCANCEL"), oruMessageDialog::OnCancel)
    EVT_BUTTON(XRCID("IDS_WXYES"), oruMessageDialog::OnYes)
    EVT_BUTTON(XRCID("IDS_WXNO"), oruMessageDialog::OnNo)
    EVT_INIT_DIALOG(oruMessageDialog::OnInitDialog)
    EVT_CHAR_HOOK(oruMessageDialog::OnCharHook)
    EVT_CLOSE(oruMessageDialog::OnClose)
wxEND_EVENT_TABLE()
// clang-format on

wxString oruMessageDialog::iconName(long style)
{
    // Later tests win, so a style with both the question and the hand flag shows mb_error. The
    // information flag has no picture of its own and keeps mb_exclamation.
    wxString name = "mb_exclamation";
    if (style & wxICON_QUESTION) name = "mb_question";
    if (style & wxICON_HAND) name = "mb_error";
    return name;
}

// Returns the double-size canvas and reports the face's size through the pointers. With an icon 48
// wide and a text measuring 401 x 56, the face is 48 + 200 + 80 = 328 by 28 + 70 = 98 and the
// canvas 656 by 196. The integer halving comes before the doubling in both directions, which keeps
// the canvas at exactly twice the face, as the 2:1 reduction needs.
std::unique_ptr<oruBitmap> oruMessageDialog::composeCanvas(long style, const wxString& text, int* iconWidth,
                                                          int* width, int* height)
{
    std::unique_ptr<oruBitmap> icon = loadSkin(iconName(style) + ".png");
    std::unique_ptr<oruBitmap> background = loadSkin("mb_background.jpg");
    *iconWidth = icon ? icon->GetWidth() : 0;

    oruFontBunch fonts{wxString()};
    const wxFont& font = fonts.getFont(kFontSize, false);
    wxCoord textWidth = 0, textHeight = 0;
    {
        // A memory context needs a bitmap selected before it can measure; one pixel is enough,
        // since nothing is drawn here.
        wxBitmap one(1, 1);
        wxMemoryDC measure(one);
        measure.SetFont(font);
        measure.GetMultiLineTextExtent(text, &textWidth, &textHeight);
    }
    *width = *iconWidth + textWidth / 2 + 80;
    *height = textHeight / 2 + 70;

    auto canvas = std::make_unique<oruBitmap>(2 * *width, 2 * (textHeight / 2) + 140);
    // The background is centred across and aligned to the bottom edge. A picture 1000 wide on a
    // canvas of 656 starts at x = 328 - 500 = -172, so both its sides fall outside equally.
    if (background && background->IsOk())
        canvas->drawBitmap(background.get(), canvas->GetWidth() / 2 - background->GetWidth() / 2,
                           canvas->GetHeight() - background->GetHeight(), 1.0f);
    else
        canvas->fillRows(oruColour(255, 255, 255), 0, 0, canvas->GetWidth(), canvas->GetHeight(), 1.0f);
    {
        oruMemoryDC dc;
        if (dc.selectBitmap(canvas.get())) {
            dc.SetTextForeground(*wxBLACK);
            dc.SetBackgroundMode(wxPENSTYLE_TRANSPARENT);
            dc.SetFont(font);
            // The offset is in canvas pixels: with an icon 48 wide the text starts at 176, which
            // is 88 on the face. The icon drawn at x 20 ends at 68 there, leaving a gap of 20.
            drawLines(dc, text, 2 * *iconWidth + 80);
            dc.deselect();
        }
    }
    // The icon goes onto the face after the reduction; the canvas keeps only its width.
    return canvas;
}

// The window is created in two steps, because its size comes from the composed face. The editor
// passed as gui must not be null: its position and size are read here and it becomes the parent.
oruMessageDialog::oruMessageDialog(oruGenericGUI* gui, long style, const wxString& text)
    : wxDialog(), m_iStyle(style), m_text(text), m_pFaceBitmap(&m_pFace)
{
    m_modal.set(this, gui);
    int iconWidth = 0, width = 0, height = 0;
    std::unique_ptr<oruBitmap> canvas = composeCanvas(style, text, &iconWidth, &width, &height);
    m_pFace.reset(new oruBitmap(width, height));
    m_pFace->shrinkHalfFrom(canvas.get());
    // Three nested frames, each one pixel further in and half as strong as the one before, make an
    // edge that fades inwards. They are put on after the reduction, so their widths are not
    // halved.
    m_pFace->shadeEdges(oruRect{0, 0, width, height}, -128);
    m_pFace->shadeEdges(oruRect{1, 1, width - 2, height - 2}, -64);
    m_pFace->shadeEdges(oruRect{2, 2, width - 4, height - 4}, -32);
    if (std::unique_ptr<oruBitmap> icon = loadSkin(iconName(style) + ".png"))
        m_pFace->drawBitmap(icon.get(), 20, 20, 1.0f);

    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    const wxPoint at = gui->GetPosition() + wxPoint(gui->GetSize().GetWidth() / 2 - width / 2,
                                                    gui->GetSize().GetHeight() / 2 - height / 2);
    Create(gui, wxID_ANY, wxEmptyString, at, wxSize(width, height), 0, "dialog");
    // The buttons are child windows, so the dialog has to exist before they are made.
    createButtons(width, height);
    CentreOnParent(wxBOTH);
    Refresh(true);
    Update();
}

oruMessageDialog::~oruMessageDialog() = default;

// At most one affirmative and one negative button come out of the style. Yes replaces Ok and No
// replaces Cancel when both flags are set, so Yes, No and Cancel together give a box with Yes and
// No. The affirmative button is stored first, and escapeButton() relies on that order.
void oruMessageDialog::createButtons(int width, int height)
{
    wxString affirmative, negative;
    int affirmativeId = 0, negativeId = 0;
    if (m_iStyle & wxOK) affirmative = "Ok", affirmativeId = XRCID("IDS_WXOK");
    if (m_iStyle & wxYES) affirmative = "Yes", affirmativeId = XRCID("IDS_WXYES");
    if (m_iStyle & wxCANCEL) negative = "Cancel", negativeId = XRCID("IDS_WXCANCEL");
    if (m_iStyle & wxNO) negative = "No", negativeId = XRCID("IDS_WXNO");
    const int count = (affirmative.IsEmpty() ? 0 : 1) + (negative.IsEmpty() ? 0 : 1);
    auto make = [this, height](const wxString& caption, int id, int x) {
        // The dialog owns the button as its child window; m_buttons merely refers to it. Its top
        // at height - 32 and its height of 22 leave 10 pixels below it.
        oruStaticText* button = new oruStaticText(this, id, wxPoint(x, height - 32), wxSize(kButtonWidth, kButtonHeight),
                                                  wxBORDER_NONE, wxDefaultValidator, "control");
        button->SetAdditionalID_int(id);
        button->setLabel(caption);
        button->m_ownerBackground = m_pFaceBitmap;
        button->m_hoveringSquare = true;
        button->setHSLModifiers("0 0 0.1");
        button->m_textOffsetX = 0;
        button->m_textMarginY = 4;
        button->SetForegroundColour(wxColour(255, 255, 255));
        button->showFocusFrame();
        m_buttons.push_back(button);
    };
    // A single button 80 wide starts 40 left of the middle and is thereby centred. Two buttons
    // cover -90 to -10 and +10 to +90 around the middle, 20 pixels apart.
    if (count == 1) {
        if (!affirmative.IsEmpty()) make(affirmative, affirmativeId, width / 2 - 40);
        else make(negative, negativeId, width / 2 - 40);
    } else if (count == 2) {
        make(affirmative, affirmativeId, width / 2 - 90);
        make(negative, negativeId, width / 2 + 10);
        // The index moves to the second button just when there are two, so it cannot point past
        // the end of m_buttons.
        if (m_iStyle & (wxNO_DEFAULT | wxCANCEL_DEFAULT)) m_defaultIndex = 1;
    }
}

oruStaticText* oruMessageDialog::defaultButton() const
{
    return m_buttons.empty() ? nullptr : m_buttons[m_defaultIndex];
}

// The last button is the negative one when there are two. In a box with one button it is that one,
// so Escape in a plain Ok box answers Ok.
oruStaticText* oruMessageDialog::escapeButton() const { return m_buttons.empty() ? nullptr : m_buttons.back(); }

void oruMessageDialog::answer(int code)
{
    // The press that answered holds the pointer: the box goes now, its buttons with it.
    if (wxWindow* holder = wxWindow::GetCapture()) holder->ReleaseMouse();
    // The code given here is what ShowModal() returns to oruMessage.
    if (IsModal()) EndModal(code);
}

void oruMessageDialog::press(oruStaticText* button)
{
    // Queued rather than handled at once, so the key or close handler that called this has
    // returned before the box ends. The id sent is the button's m_additionalId, which the event
    // table matches to an answer. Null is accepted, for a box without buttons.
    if (button) GetEventHandler()->QueueEvent(new wxCommandEvent(wxEVT_BUTTON, button->m_additionalId));
}

void oruMessageDialog::focusButton(oruStaticText* button)
{
    if (!button) return;
    // The other buttons are repainted too, so that the frame does not stay on the one losing the
    // focus.
    for (oruStaticText* other : m_buttons)
        if (other != button) other->Refresh(false);
    button->SetFocus();
    button->Refresh(false);
}

void oruMessageDialog::OnInitDialog(wxInitDialogEvent& event)
{
    // The default button takes the focus as the box opens, so the keys answer at once.
    focusButton(defaultButton());
    event.Skip();
}

// Returning without Skip() swallows the key. The key is matched before the modifiers are looked
// at, so Shift+Tab moves the focus just as Tab does, which is right for two buttons.
void oruMessageDialog::OnCharHook(wxKeyEvent& event)
{
    oruStaticText* focused = nullptr;
    for (oruStaticText* button : m_buttons)
        if (button == wxWindow::FindFocus()) focused = button;
    const int modifiers = event.GetModifiers();
    switch (event.GetKeyCode()) {
        case WXK_RETURN:
        case WXK_NUMPAD_ENTER: press(focused ? focused : defaultButton()); return;
        case WXK_SPACE:
        case WXK_NUMPAD_SPACE:
            // Unlike Enter, Space has no fallback to the default button: without a focused button
            // it does nothing.
            if (focused) press(focused);
            return;
        case WXK_ESCAPE: press(escapeButton()); return;
        case WXK_TAB:
        case WXK_LEFT:
        case WXK_RIGHT:
        case WXK_NUMPAD_LEFT:
        case WXK_NUMPAD_RIGHT:
            // With the first button focused the second gets the focus; with the second or none
            // focused, the first does.
            if (m_buttons.size() == 2) focusButton(focused == m_buttons[0] ? m_buttons[1] : m_buttons[0]);
            else focusButton(defaultButton());
            return;
        default:
            // Keys with a modifier, such as Alt+F4, go on to the normal handling.
            if (modifiers == wxMOD_NONE) return;  // the box takes no other key
            event.Skip();
    }
}

void oruMessageDialog::OnClose(wxCloseEvent& event)
{
    // Closed by the window manager (or the system): the answer that declines, never a hang.
    if (IsModal() && !m_buttons.empty()) {
        // The close event is not skipped here, so the box stays until the queued press is handled
        // and ends the modal loop with a real answer.
        press(escapeButton());
        return;
    }
    event.Skip();
}

void oruMessageDialog::OnPaint(wxPaintEvent&)
{
    // The paint context is made even when there is no face to draw, as a paint handler must do to
    // validate the window.
    wxPaintDC dc(this);
    if (m_pFace && m_pFace->IsOk()) dc.DrawBitmap(oruBitmapToWxBitmap(*m_pFace), 0, 0, false);
}

void oruLogMessageResult(int result)
{
    // The answers use the values of the style flags wxYES, wxOK, wxNO and wxCANCEL (2, 4, 8, 16),
    // not the wxID_ ones.
    switch (result) {
        case 0: ORU_LOG(ORU_LOG_ERROR, "(Return zero. Not possible)"); break;
        case 2: ORU_LOG(ORU_LOG_STATUS, "(User clicks YES)"); break;
        case 4: ORU_LOG(ORU_LOG_STATUS, "(User clicks OK)"); break;
        case 8: ORU_LOG(ORU_LOG_STATUS, "(User clicks NO)"); break;
        case 16: ORU_LOG(ORU_LOG_STATUS, "(User clicks CANCEL)"); break;
        default: break;
    }
}

int oruGenericGUI::oruMessage(long style, const char* format, ...)
{
    ORU_FUNCTION_SCOPE();
    char buffer[kTextBuffer] = {};
    va_list args;
    va_start(args, format);
    // At most 1022 bytes and the terminator are written. The return value is the length the whole
    // text would have had, so 3000 means a cut text, not a failure; just a negative value is one,
    // and then no box is shown and the caller gets 10.
    const int length = std::vsnprintf(buffer, kTextLimit + 1, format, args);
    va_end(args);
    if (length < 0) {
        ORU_LOG(ORU_LOG_ERROR, "Exception! Format specifier was: %s", format ? format : "(null)");
        return 10;
    }
    buffer[kTextLimit] = '\0';
    if (!(style & (wxICON_EXCLAMATION | wxICON_HAND | wxICON_QUESTION))) style |= wxICON_INFORMATION;
    // The text is passed as an argument, not as the format, so a percent sign in it is logged as
    // it stands.
    ORU_LOG(ORU_LOG_STATUS, "\"%s\"", buffer);
    int result = 0;
    {
        // The inner block destroys the dialog before the answer is logged and returned.
        oruMessageDialog dialog(this, style, wxString::FromUTF8(buffer));
        result = dialog.ShowModal();
    }
    oruLogMessageResult(result);
    return result;
}
