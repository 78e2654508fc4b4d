#pragma once
// A frame and a test skin for the film-strip controls' tests: strips whose frame i is red i,
// backgrounds of one colour, painting and pixel reads.
#include <gtest/gtest.h>

#include <string>

#include <wx/frame.h>
#include <wx/panel.h>

#include "oruControl.h"
#include "oruGuiTest.h"
#include "oruMessageScript.h"
#include "oruTestSkin.h"

class FilmStripFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ORU_REQUIRE_DISPLAY();
        frame = new wxFrame(nullptr, wxID_ANY, "film strip test", wxPoint(100, 100), wxSize(400, 300));
        panel = new wxPanel(frame, wxID_ANY);
        panel->SetBackgroundColour(*wxBLACK);
        frame->Show();
        oruGuiTest::waitUntil([&] { return frame->IsShownOnScreen(); });
    }
    void TearDown() override
    {
        if (frame) frame->Destroy();
        oruGuiTest::pump(20);
    }
    // An opaque strip `width` wide of `frames` frames `frameHeight` high; frame i is red i.
    oruBitmap strip(int width, int frameHeight, int frames) const
    {
        oruBitmap b(width, frameHeight * frames);
        for (int y = 0; y < b.GetHeight(); ++y)
            for (int x = 0; x < width; ++x) b.setPixel(x, y, uint8_t(y / frameHeight), 0, 0, 255);
        return b;
    }
    static void paint(oruControl* control)
    {
        control->refreshControl(true);
        oruGuiTest::pump(60);
    }
    static wxColour pixel(const oruBitmap& b, int x, int y)
    {
        uint8_t r, g, bl, a;
        b.getPixel(x, y, r, g, bl, a);
        return wxColour(r, g, bl);
    }

    wxFrame* frame = nullptr;
    wxPanel* panel = nullptr;
    oruTestSkin skin;
    oruMessageScript messages;
    oruGuiTest::ProviderGuard guard;
};
