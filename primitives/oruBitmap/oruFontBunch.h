#pragma once
// oruFontBunch: the fonts of one face by pixel height 1..127 and weight (normal or bold), each
// made on first use and kept until the face changes or the bunch goes. A face the system
// does not have falls back to the system's default GUI font (its face, family, style and
// weight are then recorded). Fonts are always made with the default family, the bunch's face
// and anti-aliasing; normal weight is light. Every bunch of the process shares what a face name
// comes to and the fonts made of it (a control has a bunch of its own: an editor's controls
// would otherwise each make the same fonts again).
//
// Sizes above 127 are read as 127; sizes of 0 or less have no font (getFont answers
// wxNullFont), so no size indexes outside the table.
// GUI thread only. A font reference stays valid until setFaceName with another face or the
// bunch's end, so callers fetch the font each time they draw.
#include <memory>

#include <wx/font.h>
#include <wx/string.h>

class oruFontBunch {
public:
    static constexpr int kSizes = 128;  // slots 0..127; slot 0 is never made

    // Empty face name: the system default GUI font.
    explicit oruFontBunch(const wxString& faceName = wxString());
    virtual ~oruFontBunch();
    oruFontBunch(const oruFontBunch&) = delete;
    oruFontBunch& operator=(const oruFontBunch&) = delete;

    // Drops every font made so far and takes the face (or the default GUI font's when the
    // system lacks it). The face already held (same letter case) changes nothing.
    void setFaceName(const wxString& faceName);
    // The font of pixel height `size` (see above) in bold or normal weight.
    const wxFont& getFont(int size, bool bold);

    const wxString& faceName() const { return m_faceName; }
    wxFontFamily family() const { return m_family; }
    wxFontStyle style() const { return m_style; }
    wxFontWeight weight() const { return m_weight; }

private:
    std::unique_ptr<wxFont> m_fonts[kSizes][2];         // [pixel size][bold]; null until asked for
    wxFontFamily m_family = wxFONTFAMILY_DEFAULT;        // after a fallback: the default GUI font's
    wxFontStyle m_style = wxFONTSTYLE_NORMAL;
    wxFontWeight m_weight = wxFONTWEIGHT_LIGHT;
    wxString m_faceName;                                 // the face every font is made with
};
