/*
 * Paints a window tree depth first into one bitmap, from a solid base colour up through
 * backgrounds and control images, and writes such a bitmap to disk through wxImage.
 */
#include "oruPanelPicture.h"

#include <wx/image.h>
#include <wx/window.h>

#include "oruBitmapGui.h"
#include "oruControl.h"

namespace {

void drawWindow(oruBitmap& picture, wxWindow* window, wxPoint offset, const oruBackgroundOf& backgroundOf)
{
    if (const oruBitmap* background = backgroundOf ? backgroundOf(window) : nullptr)
        picture.drawBitmap(background, offset.x, offset.y, 1.0f);
    // A control still marked dirty is left out, so its place shows whatever was drawn beneath it.
    if (auto* control = dynamic_cast<oruControl*>(window); control && control->m_image && !control->m_dirty)
        picture.drawBitmap(control->m_image.get(), offset.x, offset.y, 1.0f);
    for (wxWindow* child : window->GetChildren()) {
        if (!child->IsShown() || child->IsTopLevel()) continue;
        // Positions are relative to the parent, so offsets add up: a child at (10, 5) in a window
        // drawn at (20, 30) lands at (30, 35).
        drawWindow(picture, child, offset + child->GetPosition(), backgroundOf);
    }
}

}  // namespace

std::unique_ptr<oruBitmap> oruComposeWindowPicture(wxWindow* window, const oruBackgroundOf& backgroundOf)
{
    const wxSize size = window->GetClientSize();
    // At least 1 by 1, even when the client area is empty.
    auto picture = std::make_unique<oruBitmap>(std::max(size.x, 1), std::max(size.y, 1));
    const wxColour colour = window->GetBackgroundColour();
    picture->fillColour(oruColour(colour.Red(), colour.Green(), colour.Blue()), true);
    drawWindow(*picture, window, wxPoint(0, 0), backgroundOf);
    picture->setAlpha(1.0f);
    return picture;
}

bool oruSavePicture(const oruBitmap& picture, const wxString& path)
{
    wxImage image;
    oruBitmapToImage(picture, image);
    image.ClearAlpha();
    image.SetOption(wxIMAGE_OPTION_QUALITY, 99);
    return image.SaveFile(path);
}
