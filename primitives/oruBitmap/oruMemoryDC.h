#pragma once
// oruMemoryDC: the memory device context through which controls draw with the GUI library
// (text, lines) onto an oruBitmap. Selecting a bitmap copies its RGB into an opaque 24-bit
// bridge bitmap (a 32-bit bitmap with alpha would be blended by the toolkit, not written);
// deselecting copies the RGB back and keeps the oruBitmap's alpha as it was. GUI thread only.
#include <wx/bitmap.h>
#include <wx/dcmemory.h>

class oruBitmap;

class oruMemoryDC : public wxMemoryDC {
public:
    oruMemoryDC();
    ~oruMemoryDC() override;  // deselects (and copies back) what is selected

    // Deselects the bitmap selected before, then selects `bitmap` (null: nothing). False when
    // the bitmap is invalid or empty (nothing is selected then).
    bool selectBitmap(oruBitmap* bitmap);
    // Copies the drawing back into the selected bitmap (RGB only) and deselects it.
    void deselect();
    oruBitmap* selected() const { return m_selected; }

private:
    oruBitmap* m_selected = nullptr;  // not owned
    wxBitmap m_bridge;                // the 24-bit copy the context draws on

    wxDECLARE_DYNAMIC_CLASS_NO_COPY(oruMemoryDC);
};
