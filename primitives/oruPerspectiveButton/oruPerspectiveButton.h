#pragma once
// oruPerspectiveButton: a push button drawn as a small object seen in perspective. Its faces
// ("perspectivebutton_on_<Type>.png", "perspectivebutton_off_<Type>.png", four times the
// button's size) are shown as quarter-size thumbnails over a frame of a film strip of views
// ("filmstrip_<ShapeID>.png"), chosen and blended by where the button stands in its parent
// (oruPerspectiveRules.h); the pressed face is shifted sideways by the same position before
// its reduction. State, groups, events and the hovering square are the push button's.
//
// The strip comes from the shared bitmap cache at the first composition that finds it; the
// thumbnails are made once, at the first composition that finds the faces, and kept.
// GUI thread only.
#include <boost/shared_ptr.hpp>

#include "oruBitmapGui.h"
#include "oruPushButton.h"

class oruPerspectiveButton : public oruPushButton {
public:
    oruPerspectiveButton();
    oruPerspectiveButton(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                         const wxSize& size = wxDefaultSize, long style = 0,
                         const wxValidator& validator = wxDefaultValidator, const wxString& name = wxControlNameStr);
    ~oruPerspectiveButton() override;

    bool OnLoadBitmaps() override;
    bool OnDoComposeBitmap() override;

    int32_t ShapeID = -1;                    // film strip of views; −1: none
    oruSharedBitmapRef m_strip;              // the strip, from the shared cache
    boost::shared_ptr<oruBitmap> m_onThumb;  // on face at a quarter, made once
    boost::shared_ptr<oruBitmap> m_offThumb; // off face at a quarter, made once

private:
    // The face drawn at (shift, 0) and reduced to a quarter in two halvings; null for faces of
    // width 4 or less.
    static boost::shared_ptr<oruBitmap> makeThumb(const oruBitmap* face, int32_t shift);
    float position() const;  // x / P in the parent

    wxDECLARE_DYNAMIC_CLASS(oruPerspectiveButton);
};

class oruPerspectiveButtonXmlHandler : public oruPushButtonXmlHandler {
public:
    wxObject* DoCreateResource() override;
    bool CanHandle(wxXmlNode* node) override;

private:
    wxDECLARE_DYNAMIC_CLASS(oruPerspectiveButtonXmlHandler);
};
