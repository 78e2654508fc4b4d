#pragma once
// A picture of a window composed from the program's own bitmaps rather than read back from
// the screen (reading a window's pixels by blit is unreliable on GTK 3, where a window keeps no
// pixels of its own): each window's background as `backgroundOf` names it, then each skinned
// control's composed picture, at their places, children over parents, hidden windows left out.
// Used for the documentation's panel pictures and for the background of a panel drag.
// GUI thread.
#include <functional>
#include <memory>

#include <wx/string.h>

#include "oruBitmap.h"

class wxWindow;

// The background bitmap a window shows (null: none, the window's background colour is used
// for the outermost window only).
using oruBackgroundOf = std::function<const oruBitmap*(wxWindow*)>;

// The window's client area as a picture, opaque.
std::unique_ptr<oruBitmap> oruComposeWindowPicture(wxWindow* window, const oruBackgroundOf& backgroundOf);

// Saves the picture in the format the extension names; JPEG with quality 99. False (the GUI
// library logs why) when it was not written.
bool oruSavePicture(const oruBitmap& picture, const wxString& path);
