#pragma once
// A small control for the base's tests: it counts its hooks, "loads" its bitmaps without a
// skin and composes a fixed pattern over its background.
#include <wx/frame.h>

#include "oruControl.h"

struct oruGestureCounter : oruControlCallback {
    int begins = 0, ends = 0, motions = 0;
    void OnBeginEdit() override { ++begins; }
    void OnEndEdit() override { ++ends; }
    void OnMotion() override { ++motions; }
};

class oruTestControl : public oruControl {
public:
    oruTestControl(wxWindow* parent, const wxPoint& pos, const wxSize& size)
        : oruControl(parent, wxID_ANY, pos, size)
    {
        setSkinDir("test");
        setType(0);
    }
    int downs = 0, ups = 0, motions = 0, rightClicks = 0, composes = 0;
    void OnLDownControl(wxMouseEvent&) override { ++downs; }
    void OnLUpControl(wxMouseEvent&) override { ++ups; }
    void OnMotionControl(wxMouseEvent&) override { ++motions; }
    void OnRightClickControl(wxMouseEvent&) override { ++rightClicks; }
    bool OnLoadBitmaps() override { return true; }
    bool OnDoComposeBitmap() override
    {
        ++composes;
        // A diagonal split: a colour per half so a shifted or mirrored copy shows.
        for (int y = 0; y < m_image->GetHeight(); ++y)
            for (int x = 0; x < m_image->GetWidth(); ++x)
                if (x > y) m_image->setPixel(x, y, uint8_t(40 + x), 200, uint8_t(255 - y), 255);
        return true;
    }
};
