#include "oruPushButton.h"

#include <algorithm>
#include <memory>
#include <vector>

#include <wx/dc.h>

#include "oruBitmapGui.h"
#include "oruDirectories.h"
#include "oruPushButtonRules.h"
#include "oruUiProviders.h"

wxIMPLEMENT_DYNAMIC_CLASS(oruPushButton, oruControl);

namespace {

std::filesystem::file_time_type fileTime(const std::string& path)
{
    std::error_code error;
    const auto t = std::filesystem::last_write_time(path, error);
    return error ? std::filesystem::file_time_type::min() : t;
}

std::unique_ptr<oruBitmap> loadIfPresent(const std::string& path)
{
    if (!wxFileExists(wxString::FromUTF8(path))) return nullptr;
    return oruLoadBitmap(wxString::FromUTF8(path));
}

// The faces buttons made, for every button of the process: an editor has dozens of buttons of
// a few skin types, and each of them would otherwise decode the same two files and run the
// HSL pass over the same pixels. A decoding is told by its files as they were decoded; the
// faces made of it by the decoding (the pointers it is kept by) and the modifiers. Never
// written after they are kept; the oldest use goes first. GUI thread only.
struct KeptDecoding {
    std::string onPath, offPath;
    std::filesystem::file_time_type onTime, offTime;
    std::shared_ptr<const oruBitmap> on, off;
};
struct MadeFaces {
    std::shared_ptr<const oruBitmap> fromOn, fromOff;  // the decoding they were made of
    float hsl[3];
    std::shared_ptr<const oruBitmap> on, off;
};
constexpr size_t kKeptFaces = 64;
std::vector<KeptDecoding>& keptDecodings()
{
    static auto* kept = new std::vector<KeptDecoding>;  // left to the end, as the fonts are
    return *kept;
}
std::vector<MadeFaces>& madeFaces()
{
    static auto* made = new std::vector<MadeFaces>;
    return *made;
}
long long g_faceHslPasses = 0;

// Moves the entry at `it` to the end (the newest use) and answers it.
template <typename T>
T& touch(std::vector<T>& list, typename std::vector<T>::iterator it)
{
    std::rotate(it, it + 1, list.end());
    return list.back();
}

template <typename T>
void keep(std::vector<T>& list, T entry)
{
    if (list.size() >= kKeptFaces) list.erase(list.begin());
    list.push_back(std::move(entry));
}

}  // namespace

oruPushButton::oruPushButton() = default;

oruPushButton::oruPushButton(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
                             const wxValidator& validator, const wxString& name)
    : oruControl(parent, id, pos, size, style, validator, name)
{
}

oruPushButton::~oruPushButton() = default;

bool oruPushButton::decodedStillValid(const std::string& onPath, const std::string& offPath) const
{
    return m_decoded.onPath == onPath && m_decoded.offPath == offPath && m_decoded.onTime == fileTime(onPath) &&
           m_decoded.offTime == fileTime(offPath);
}

long long oruPushButton::faceHslPasses() { return g_faceHslPasses; }

void oruPushButton::decodeFaces(const std::string& onPath, const std::string& offPath)
{
    m_decoded.onPath = onPath;
    m_decoded.offPath = offPath;
    m_decoded.onTime = fileTime(onPath);
    m_decoded.offTime = fileTime(offPath);
    if (m_keepFaces) {
        auto& kept = keptDecodings();
        const auto same = std::find_if(kept.begin(), kept.end(), [this](const KeptDecoding& k) {
            return k.onPath == m_decoded.onPath && k.offPath == m_decoded.offPath && k.onTime == m_decoded.onTime &&
                   k.offTime == m_decoded.offTime;
        });
        if (same != kept.end()) {
            const KeptDecoding& k = touch(kept, same);
            m_decoded.on = k.on;
            m_decoded.off = k.off;
            return;
        }
    }
    decodeFacesFromFiles();
    if (m_keepFaces)
        keep(keptDecodings(), KeptDecoding{onPath, offPath, m_decoded.onTime, m_decoded.offTime, m_decoded.on, m_decoded.off});
}

void oruPushButton::decodeFacesFromFiles()
{
    ++m_faceDecodes;
    const std::string& onPath = m_decoded.onPath;
    const std::string& offPath = m_decoded.offPath;
    std::unique_ptr<oruBitmap> on = loadIfPresent(onPath);
    std::unique_ptr<oruBitmap> off = loadIfPresent(offPath);
    if (on && !on->IsOk()) on.reset();
    if (off && !off->IsOk()) off.reset();
    if (on && off) {
        m_decoded.on = std::move(on);
        m_decoded.off = std::move(off);
        return;
    }
    oruDerivedFaces derived;
    if (!on && off && oruDeriveFacesFromOff(*off, derived)) {
        m_decoded.on = std::move(derived.on);
        m_decoded.off = std::move(derived.off);
        return;
    }
    // Only the on face, or neither: nothing to show but the background.
    auto blank = [] {
        auto b = std::make_unique<oruBitmap>(1, 1);
        b->clear();
        return b;
    };
    m_decoded.on = blank();
    m_decoded.off = blank();
}

bool oruPushButton::OnLoadBitmaps()
{
    if (m_onImage || m_offImage) return false;
    m_facesMade = false;
    const std::string root = oruGetDataRoot().utf8_string();
    const std::string folder = BITMAP_PATH.utf8_string();
    const std::string onPath = oruPushButtonFaceName(root, folder, true, Type);
    const std::string offPath = oruPushButtonFaceName(root, folder, false, Type);
    if (!m_keepFaces || !m_decoded.on || !decodedStillValid(onPath, offPath)) decodeFaces(onPath, offPath);
    m_onImage.reset(m_decoded.on->clone());
    m_offImage.reset(m_decoded.off->clone());
    m_width = m_onImage->GetWidth();
    m_height = m_onImage->GetHeight();
    return true;
}

bool oruPushButton::OnTypeChanged(int32_t)
{
    m_facesMade = false;
    m_onImage.reset();
    m_offImage.reset();
    return true;
}

void oruPushButton::OnApplyHSL()
{
    if (!m_onImage || !m_offImage) return;
    if (!m_makingFaces) m_facesMade = false;  // applied from outside: made again at the next composition
    m_onImage->applyHSL(m_hue, m_saturation, m_lightness, 1.0f);
    m_offImage->applyHSL(m_hue, m_saturation, m_lightness, 1.0f);
}

bool oruPushButton::facesStillStand() const
{
    if (!m_facesMade || !m_keepFaces || !m_onImage || !m_offImage || !m_decoded.on) return false;
    if (m_facesHsl[0] != m_hue || m_facesHsl[1] != m_saturation || m_facesHsl[2] != m_lightness) return false;
    const std::string root = oruGetDataRoot().utf8_string();
    const std::string folder = BITMAP_PATH.utf8_string();
    return decodedStillValid(oruPushButtonFaceName(root, folder, true, Type), oruPushButtonFaceName(root, folder, false, Type));
}

bool oruPushButton::OnDoComposeBitmap()
{
    // The faces start from their files (or the kept decodings), so HSL modifiers never stack;
    // those the last composition made stand while nothing they came from changed.
    if (!facesStillStand()) {
        ++m_faceMakings;
        m_onImage.reset();
        m_offImage.reset();
        OnLoadBitmaps();
        makeFaces();
        m_facesMade = m_onImage && m_offImage;
        m_facesHsl[0] = m_hue;
        m_facesHsl[1] = m_saturation;
        m_facesHsl[2] = m_lightness;
    }
    const oruBitmap* face = m_state ? m_onImage.get() : m_offImage.get();
    if (m_image && face) m_image->drawBitmap(face, 0, 0, m_opacity);
    return true;
}

void oruPushButton::makeFaces()
{
    if (!m_onImage || !m_offImage) return;
    auto& made = madeFaces();
    const auto same = std::find_if(made.begin(), made.end(), [this](const MadeFaces& f) {
        return f.fromOn == m_decoded.on && f.fromOff == m_decoded.off && f.hsl[0] == m_hue && f.hsl[1] == m_saturation &&
               f.hsl[2] == m_lightness;
    });
    if (m_keepFaces && same != made.end()) {
        const MadeFaces& f = touch(made, same);
        m_onImage->copyPixelsFrom(*f.on);
        m_offImage->copyPixelsFrom(*f.off);
        return;
    }
    ++g_faceHslPasses;
    m_makingFaces = true;
    OnApplyHSL();
    m_makingFaces = false;
    if (m_keepFaces)
        keep(made, MadeFaces{m_decoded.on, m_decoded.off, {m_hue, m_saturation, m_lightness},
                             std::make_shared<const oruBitmap>(*m_onImage), std::make_shared<const oruBitmap>(*m_offImage)});
}

void oruPushButton::showState(bool on)
{
    m_state = on;
    if (m_boundState) *m_boundState = on;
    m_dirty = true;
    refreshControl(true);
}

void oruPushButton::OnLDownControl(wxMouseEvent&)
{
    showState(STICKY ? !m_state : true);
    if (wxWindow* parent = GetParent()) {
        wxCommandEvent* clicked = new wxCommandEvent(wxEVT_BUTTON, GetId());
        parent->GetEventHandler()->QueueEvent(clicked);
    }
    updateGroup();
    if (!STICKY) startTimer(m_releaseDelay);
}

void oruPushButton::OnLUpControl(wxMouseEvent&)
{
    if (STICKY) return;
    showState(false);
}

void oruPushButton::OnDoubleClickControl(wxMouseEvent& event)
{
    // The second click of a double click is a press of its own.
    pressAgain(event);
}

void oruPushButton::updateGroup()
{
    wxWindow* parent = GetParent();
    if (Group <= 0 || !m_state || !parent) return;
    std::vector<oruPushButton*> buttons;
    std::vector<oruGroupMember> members;
    size_t self = 0;
    const wxWindowList children = parent->GetChildren();  // a copy: repaints may not change it, but be safe
    for (wxWindow* child : children) {
        if (!child) break;
        // dynamic_cast, not wxDynamicCast: the macro casts down before it checks the type.
        auto* button = dynamic_cast<oruPushButton*>(child);
        if (button == this) self = members.size();
        buttons.push_back(button);
        members.push_back(button ? oruGroupMember{true, button->Group, button->m_state} : oruGroupMember{});
    }
    for (size_t i : oruGroupSwitchOff(members, self)) {
        oruPushButton* sibling = buttons[i];
        sibling->showState(false);
        sibling->updateGroup();
    }
}

void oruPushButton::setState(bool on, bool notify)
{
    if (!STICKY) on = notify = false;
    if (on == m_state) return;
    if (notify) {
        // A click's road: focus, edit gesture, toggle, event, group rule.
        wxMouseEvent down(wxEVT_LEFT_DOWN), up(wxEVT_LEFT_UP);
        GetEventHandler()->ProcessEvent(down);
        GetEventHandler()->ProcessEvent(up);
        return;
    }
    showState(on);
    updateGroup();
}

void oruPushButton::setValuePointer(bool* p)
{
    m_boundState = p;
    if (!p) return;
    const bool wanted = STICKY ? *p : false;
    if (wanted == m_state) return;
    showState(wanted);
    updateGroup();
}

void oruPushButton::OnNotifyParent()
{
    wxWindow* parent = GetParent();
    if (!parent) return;
    wxCommandEvent clicked(wxEVT_BUTTON, GetId());
    parent->GetEventHandler()->ProcessEvent(clicked);
}

// ---- Hovering square.

void oruPushButton::OnMotionControl(wxMouseEvent&)
{
    if (HOVERING_SQUARE) Refresh(true);
}

void oruPushButton::OnLeaveControl(wxMouseEvent&)
{
    if (HOVERING_SQUARE) Refresh(true);
}

void oruPushButton::OnLostFocusControl(wxFocusEvent&)
{
    if (!HOVERING_SQUARE) return;
    m_suppressSquare = true;
    Refresh(true);
}

void oruPaintHoveringFrame(oruControl& control, wxDC& dc, bool enabled, bool& suppress, int frameWidth)
{
    const bool suppressed = suppress;
    suppress = false;
    if (!enabled || suppressed || !control.IsEnabled() || !control.m_image) return;
    // Where the last enter, motion or leave event left the pointer: asking the display server
    // (pointer, then coordinates) would cost round trips in every repaint of the control.
    if (!control.m_pointerInside) return;
    const wxPoint at = control.m_mousePos;
    if (at.x < 0 || at.y < 0 || at.x >= control.m_width || at.y >= control.m_height) return;
    // wxINVERT does not invert on every toolkit (GTK 3 draws a colour), so the frame is
    // inverted in a copy of the composed pixels and that copy is shown.
    oruBitmap framed(*control.m_image);
    oruInvertDottedFrame(framed, frameWidth, control.m_height);
    dc.DrawBitmap(oruBitmapToOpaqueWxBitmap(framed), 0, 0, false);
}

void oruPushButton::OnPaintControl(wxDC& dc)
{
    oruPaintHoveringFrame(*this, dc, HOVERING_SQUARE, m_suppressSquare, m_width);
}

// ---- Resource handler.

wxIMPLEMENT_DYNAMIC_CLASS(oruPushButtonXmlHandler, oruControlXmlHandler);

bool oruPushButtonXmlHandler::CanHandle(wxXmlNode* node) { return IsOfClass(node, "oruPushButton"); }

void oruPushButtonXmlHandler::readPushButtonProperties(oruPushButton* button)
{
    readControlProperties(button, {"BITMAP_PATH", "Type", "HSL_MODIFIERS"});
    if (HasParam("Group")) button->Group = int32_t(GetLong("Group", 0));
    readControlProperties(button, {"oruToolTip"});
    if (HasParam("STICKY")) button->STICKY = GetBool("STICKY", false);
    if (HasParam("HOVERING_SQUARE")) button->HOVERING_SQUARE = GetBool("HOVERING_SQUARE", false);
    if (HasParam("midiAware")) button->midiAware = GetBool("midiAware", false);
}

wxObject* oruPushButtonXmlHandler::DoCreateResource()
{
    XRC_MAKE_INSTANCE(button, oruPushButton);
    createControlWindow(button);
    readPushButtonProperties(button);
    SetupWindow(button);
    button->adaptToNotebookBackground();
    return button;
}
