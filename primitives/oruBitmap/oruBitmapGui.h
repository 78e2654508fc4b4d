#pragma once
// The bridge between oruBitmap and the GUI library's image types: loading a picture file of
// any type the registered image handlers read, and handing a bitmap to a device context.
// GUI thread only (the GUI library's image classes are not thread-safe for drawing).
#include <memory>

#include <wx/bitmap.h>
#include <wx/string.h>

#include "oruBitmap.h"

// The picture at `path` as an opaque 32-bit bitmap (a picture's own alpha is kept); null when
// the file is missing or no handler reads it.
std::unique_ptr<oruBitmap> oruLoadBitmap(const wxString& path);

// The same pixels as the GUI library's bitmap, alpha kept; an invalid bitmap gives wxNullBitmap.
wxBitmap oruBitmapToWxBitmap(const oruBitmap& bitmap);

// Registers the JPEG, PNG and ICO image handlers unless present (BMP is built in). GUI thread.
void oruAddImageHandlers();
