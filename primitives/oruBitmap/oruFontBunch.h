#pragma once
// A lazily filled table of fonts of one face: point sizes 0 to 127, normal and bold weight.
// A font is made on first use and kept until the table goes. GUI thread only.
#include <memory>

#include <wx/font.h>
#include <wx/string.h>

class oruFontBunch {
public:
    static constexpr int kSizes = 128;

    // Empty face name: the GUI library's default face.
    explicit oruFontBunch(const wxString& faceName = wxString());
    ~oruFontBunch();
    oruFontBunch(const oruFontBunch&) = delete;
    oruFontBunch& operator=(const oruFontBunch&) = delete;

    // The font of `pointSize` (clamped to 0..127) in bold or normal weight.
    const wxFont& getFont(int pointSize, bool bold);

private:
    wxString m_faceName;
    std::unique_ptr<wxFont> m_fonts[2][kSizes];  // [bold][point size]
};
