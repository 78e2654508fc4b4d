/*
 * The selected oruBitmap must outlive its selection, since deselect, also run by the destructor,
 * writes the drawing back through the kept pointer.
 */
#include "oruMemoryDC.h"

#include <wx/image.h>

#include "oruBitmap.h"
#include "oruBitmapGui.h"

wxIMPLEMENT_DYNAMIC_CLASS(oruMemoryDC, wxMemoryDC);

oruMemoryDC::oruMemoryDC() = default;

oruMemoryDC::~oruMemoryDC() { deselect(); }

bool oruMemoryDC::selectBitmap(oruBitmap* bitmap)
{
    // Comes before the checks: reselecting the same bitmap must first save its drawing, which the
    // new bridge then copies.
    deselect();
    if (!bitmap || !bitmap->IsOk() || bitmap->GetWidth() <= 0 || bitmap->GetHeight() <= 0) return false;
    m_bridge = oruBitmapToOpaqueWxBitmap(*bitmap);
    if (!m_bridge.IsOk()) return false;
    SelectObject(m_bridge);
    m_selected = bitmap;
    return true;
}

void oruMemoryDC::deselect()
{
    // Makes a repeated call, such as the destructor's, do nothing.
    if (!m_selected) return;
    SelectObject(wxNullBitmap);
    oruCopyRgbFromWxBitmap(*m_selected, m_bridge);
    m_bridge = wxNullBitmap;
    m_selected = nullptr;
}
