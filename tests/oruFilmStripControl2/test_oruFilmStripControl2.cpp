// The film-strip control with two labels: frames as large as the background, the label
// offsets and the class chosen by the resource's class name.
#include <gtest/gtest.h>

#include <wx/xrc/xmlres.h>

#include "oruFilmStripControl2.h"
#include "oruFilmStripTestKit.h"

namespace {

// Loads strips through make() as a user of the control would, then checks the frame size, the two
// independent labels and the creation from a resource. The label test counts bright pixels row by
// row, which shows where a text landed without depending on the font's shapes. make() sets the
// directory before the type, since setting the type loads the pictures.
class FilmStrip2Test : public FilmStripFixture {
protected:
    oruFilmStripControl2* make(int type, float value = 0.5f)
    {
        auto* c = new oruFilmStripControl2(panel, wxID_ANY, wxPoint(10, 10), wxSize(10, 10));
        c->setRange(0.0f, 1.0f);
        c->setValue(value);
        c->setSkinDir("skin");
        c->setType(type);
        return c;
    }
};

TEST_F(FilmStrip2Test, FramesTakeTheBackgroundsSizeOrTheStripsWidth)
{
    // The strip is 75 × 40 = 3000 rows high. With a 60 × 40 background it divides into 75 frames
    // of 40 rows; without one, below, the width serves as the height and the same strip gives 3000
    // / 60 = 50.
    skin.write("filmstrip_1.png", strip(60, 40, 75));
    // Alpha 0 makes the background invisible: only its size matters here.
    skin.solid("filmstrip_1_b.png", 60, 40, 0, 0, 0, 0);
    oruFilmStripControl2* c = make(1, 1.0f);
    EXPECT_EQ(c->m_width, 60);
    EXPECT_EQ(c->m_height, 40);
    EXPECT_EQ(c->m_images.frameCount, 75);
    paint(c);
    ASSERT_TRUE(c->m_image);
    // Row 39 is the frame's last, so a wrong frame height would show a different frame's number
    // here.
    EXPECT_EQ(pixel(*c->m_image, 30, 39).Red(), 74);

    skin.write("filmstrip_2.png", strip(60, 40, 75));
    oruFilmStripControl2* bare = make(2);
    EXPECT_EQ(bare->m_height, 60);
    EXPECT_EQ(bare->m_images.frameCount, 50);
}

TEST_F(FilmStrip2Test, OnlyTheLabelsWithTextAreDrawnAtTheirOffsets)
{
    // No background, so the frames are 40 × 40. Nothing is drawn into them, which leaves the
    // labels as the only bright pixels.
    oruBitmap s(40, 80);  // two transparent frames
    skin.write("filmstrip_3.png", s);
    oruFilmStripControl2* c = make(3);
    c->SetForegroundColour(*wxWHITE);
    c->bottomlabeloffsety = -3;
    c->setBottomLabel("Mid");
    paint(c);
    EXPECT_FALSE(c->m_topLabelBitmap);
    ASSERT_TRUE(c->m_bottomLabelBitmap);
    // Reads m_image at the time of the call, so the same helper serves after every paint.
    auto litRows = [&](int from, int to) {
        int lit = 0;
        for (int y = from; y < to; ++y)
            for (int x = 0; x < 40; ++x) lit += pixel(*c->m_image, x, y).Red() > 60;
        return lit;
    };
    // A 10-row label would cover rows 30 to 39; the offset of -3 moves it to 27 to 36.
    EXPECT_GT(litRows(27, 37), 10);
    EXPECT_EQ(litRows(37, 40), 0);  // lifted three rows
    EXPECT_EQ(litRows(0, 27), 0);

    c->toplabeloffsety = 2;
    c->setTopLabel("Hi");
    // Emptying the text has to drop the bitmap made by the earlier paint.
    c->setBottomLabel("");
    paint(c);
    ASSERT_TRUE(c->m_topLabelBitmap);
    EXPECT_FALSE(c->m_bottomLabelBitmap);
    // The top label starts at row 2 and covers rows 2 to 11. A positive offset moves either label
    // down.
    EXPECT_EQ(litRows(0, 2), 0);
    EXPECT_GT(litRows(2, 12), 5);

    c->toplabeloffsety = 1000;  // outside the image: nothing drawn, nothing read past it
    c->bottomlabeloffsety = -1000;
    c->setBottomLabel("Lo");
    paint(c);
    EXPECT_EQ(litRows(0, 40), 0);
}

TEST_F(FilmStrip2Test, ClassNamesChooseTheClassAndItsProperties)
{
    oruTestSkin::addHandlerOnce<oruFilmStripControlXmlHandler>();
    oruTestSkin::addHandlerOnce<oruFilmStripControl2XmlHandler>();
    skin.write("filmstrip_4.png", strip(20, 20, 3));
    // Both objects use the same type and strip, so only the class name can make the difference.
    // The Label entry belongs to the other class and must not disturb the load.
    wxPanel* loaded = skin.loadPanel(
        frame, "<object class=\"oruFilmStripControl2\" name=\"two\"><BITMAP_PATH>skin</BITMAP_PATH><Type>4</Type>"
               "<TopLabel>A</TopLabel><BottomLabel>B</BottomLabel><LabelSize>7</LabelSize>"
               "<toplabeloffsety>2</toplabeloffsety><bottomlabeloffsety>-3</bottomlabeloffsety>"
               "<Label>ignored</Label></object>"
               "<object class=\"oruFilmStripControl\" name=\"one\"><BITMAP_PATH>skin</BITMAP_PATH><Type>4</Type>"
               "</object>");
    ASSERT_TRUE(loaded);
    auto* two = dynamic_cast<oruFilmStripControl2*>(loaded->FindWindow(XRCID("two")));
    ASSERT_TRUE(two);
    EXPECT_EQ(two->TopLabel, "A");
    EXPECT_EQ(two->BottomLabel, "B");
    EXPECT_EQ(two->LabelSize, 7);
    EXPECT_EQ(two->toplabeloffsety, 2);
    EXPECT_EQ(two->bottomlabeloffsety, -3);
    EXPECT_EQ(two->m_images.frameCount, 3);
    auto* one = loaded->FindWindow(XRCID("one"));
    EXPECT_TRUE(dynamic_cast<oruFilmStripControl*>(one));
    // The cast that fails is the telling one: it proves that the first class name did not create
    // the two-label control.
    EXPECT_FALSE(dynamic_cast<oruFilmStripControl2*>(one));
}

}  // namespace
