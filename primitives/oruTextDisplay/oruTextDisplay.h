#pragma once
// oruTextDisplay: a passive skinned panel showing up to eight lines of text (11-pixel font,
// black, from (5, 5) eleven pixels apart) over a background picture, with a highlight picture
// laid on top: "textdisplay_background_<TYPE>.png" and "textdisplay_highlight_<TYPE>.png" in
// the skin folder (BITMAP_PATH, "resources/images" when empty). Not an oruControl: no value,
// no input. Line 0 starts as "Welcome...".
//
// Without a background picture the text is drawn on the window's background colour at the
// window's size. ROWS is limited to 0..8; a line outside 0..7 is ignored. The composed
// picture is rebuilt after a resize or a text change. GUI thread only.
#include <array>
#include <memory>

#include <boost/shared_ptr.hpp>
#include <wx/control.h>
#include <wx/xrc/xmlres.h>

#include "oruBitmap.h"
#include "oruFontBunch.h"

class oruTextDisplay : public wxControl {
public:
    static constexpr int kLines = 8;

    oruTextDisplay();
    oruTextDisplay(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                   const wxSize& size = wxDefaultSize, long style = 0, const wxValidator& validator = wxDefaultValidator,
                   const wxString& name = wxControlNameStr);
    ~oruTextDisplay() override;

    void setType(int type);                          // loads the pictures of that set
    void setText(const wxString& text, int line);    // line 0..7
    void setRowCount(int rows);                      // limited to 0..8

    std::unique_ptr<oruFontBunch> m_fonts;
    std::unique_ptr<oruBitmap> m_composedImage;      // the finished picture; null: rebuild at paint
    std::unique_ptr<oruBitmap> m_backgroundImage;    // the set's background; null until found
    std::unique_ptr<oruBitmap> m_highlightImage;     // the set's overlay; null until found
    std::array<wxString, kLines> m_lines;            // line 0: "Welcome..."
    boost::shared_ptr<oruBitmap>* m_ownerBackground = nullptr;  // owner's background; kept, not drawn from
    wxString m_bitmapPath;                           // skin folder; empty: "resources/images"
    int m_type = -1;                                 // picture set
    int m_rowCount = 1;                              // lines drawn, 0..8

    void compose();  // builds m_composedImage

protected:
    wxSize DoGetBestSize() const override;

private:
    void OnPaint(wxPaintEvent& event);
    void OnEraseBackground(wxEraseEvent&) {}
    void OnSize(wxSizeEvent& event);

    wxDECLARE_DYNAMIC_CLASS(oruTextDisplay);
    wxDECLARE_EVENT_TABLE();
};

class oruTextDisplayXmlHandler : public wxXmlResourceHandler {
public:
    wxObject* DoCreateResource() override;
    bool CanHandle(wxXmlNode* node) override;

private:
    wxDECLARE_DYNAMIC_CLASS(oruTextDisplayXmlHandler);
};
