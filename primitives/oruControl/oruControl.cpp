// oruControl: construction, reset, the value setters and the skin setters.
#include "oruControl.h"

#include "oruControlShared.h"
#include "oruCrackers.h"
#include "oruGlyphAtlas.h"
#include "oruLog.h"
#include "oruSafeFormat.h"
#include "oruTipWindow.h"
#include "oruUiProviders.h"

namespace oruControlShared {
std::recursive_mutex& tipLock()
{
    static std::recursive_mutex lock;
    return lock;
}
oruTipWindow* tipWindow = nullptr;
oruControl* midiLearnControl = nullptr;
}  // namespace oruControlShared

namespace {
uint64_t g_repaintsAsked = 0;  // GUI thread
}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(oruControl, wxControl);

// A control paints every pixel of its window and erases nothing: with the paint style the
// toolkit sends no erase event, for which it would make a device context at every paint.
oruControl::oruControl()
{
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    reset();
}

oruControl::oruControl(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
                       const wxValidator& validator, const wxString& name)
    : wxControl(parent, id, pos, size, style | wxBORDER_NONE, validator, name)
{
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    reset();
}

oruControl::~oruControl()
{
    delete m_timer;
    m_timer = nullptr;
    closeTipWindow();
    // A control destroyed while parked for MIDI learn must not be handed out afterwards.
    if (oruControlShared::midiLearnControl == this) oruControlShared::midiLearnControl = nullptr;
    if (HasCapture()) ReleaseMouse();
    setPressed(false);
}

void oruControl::reset()
{
    ORU_FUNCTION_SCOPE();
    oruUiProviders::current();  // installs the Ctrl query of the value model
    oruInstallGlyphAtlas();
    resetValue();
    BITMAP_PATH.clear();
    m_fonts = std::make_unique<oruFontBunch>(wxString());
    m_editCallback = nullptr;
    m_width = m_height = 0;
    m_opacity = 1.0f;
    m_dirty = true;
    m_image.reset();
    m_backgroundCopy.reset();
    m_ownerBackground = nullptr;
    Unit.clear();
    ValuePrintf = "%.02f %s";
    m_horizontalPercent = 50.0f;
    m_useOwnerBackground = false;
    m_backgroundSaturation = 0.0f;
    m_backgroundContrast = 0.5f;
    Type = -1;
    delete m_timer;
    m_timer = nullptr;
    m_lastMotionPos = m_mousePos = wxPoint(0, 0);
    m_pointerInside = false;
    setPressed(false);
    m_positionChanged = true;
    m_composedSize = wxDefaultSize;
    m_composedAt = wxDefaultPosition;
    m_releaseDelay = 500;
    m_captureMouse = true;
    m_hue = m_saturation = m_lightness = 0.0f;
    m_hslPending = false;
    m_bitmapsLoaded = false;
    m_tipFormat.clear();
    m_tipIsText = false;
    m_midiLearnAllowed = false;
    midiAware = false;
    MOVEMENT_WEIGHT = 0.0f;
}

void oruControl::setValue(float x)
{
    const bool visible = setValueOnly(x) && IsEnabled();
    if (!visible) return;
    m_dirty = true;
    ++g_repaintsAsked;
    Refresh(true);
    // Read without the lock, as updateTip takes it.
    if (oruControlShared::tipWindow && oruControlShared::tipWindow->control() == this) updateTip();
}

bool oruControl::resetToDefault()
{
    if (m_default > kDefaultLimit) return false;
    setValue(m_default);
    return true;
}

void oruControl::setValueWithDefault(float value, float def)
{
    setValue(value);
    m_default = def;
}

void oruControl::setValueAndDefault(float x)
{
    setValue(x);
    m_default = x;
}

void oruControl::setRange(float a, float b, bool unbind)
{
    setRangeValue(a, b, unbind);
    if (IsEnabled()) refreshControl(false);
}

void oruControl::bindParameter(float* p)
{
    m_boundParameter = p;
    if (p) setValue(oruCheckNumber(*p));
}

void oruControl::bindFloat(oruControl* control, float* field)
{
    if (!control) return;
    control->m_boundFloat = field;
    if (field) control->setValue(oruCheckFloat(*field));
}

void oruControl::setSkinDir(const wxString& dir)
{
    BITMAP_PATH = wxString::FromUTF8(trimSkinDir(dir.utf8_string()));
    reloadBitmaps();
}

void oruControl::setType(int32_t type)
{
    Type = type;
    OnTypeChanged(type);
    reloadBitmaps();
}

void oruControl::reloadBitmaps()
{
    if (Type < 0 || BITMAP_PATH.empty()) return;
    const bool loaded = OnLoadBitmaps();
    if (m_hslPending) {
        OnApplyHSL();
        m_hslPending = false;
    }
    if (loaded) m_bitmapsLoaded = true;
}

void oruControl::setHSLModifiers(const wxString& text)
{
    parseHSL(text.utf8_string(), m_hue, m_saturation, m_lightness);
    m_hslPending = true;
    OnApplyHSL();
    m_hslPending = false;
}

void oruControl::setToolTip(const wxString& format, bool showNow)
{
    m_tipFormat = format;
    m_tipIsText = false;
    if (showNow) updateTip();
}

void oruControl::setTipText(const wxString& text, bool showNow)
{
    m_tipFormat = text;
    m_tipIsText = true;
    if (showNow) updateTip();
}

wxString oruControl::formatValueText(float value) const
{
    return wxString::FromUTF8(oruFormatValue(ValuePrintf.utf8_string(), value, Unit.utf8_string()));
}

bool oruControl::Enable(bool enable)
{
    m_dirty = true;
    Refresh(true);
    return wxControl::Enable(enable);
}

wxVisualAttributes oruControl::GetDefaultAttributes() const
{
    // The toolkit builds these from its style machinery at every ask, and every paint asks
    // for the font and both colours a few times; every control has the same ones.
    static const wxVisualAttributes attributes = wxControl::GetDefaultAttributes();
    return attributes;
}

wxSize oruControl::DoGetBestSize() const
{
    if (m_width != 0 && m_height != 0) return wxSize(m_width, m_height);
    return GetSize();
}

uint64_t oruControl::repaintsAsked() { return g_repaintsAsked; }

void oruControl::refreshControl(bool now)
{
    m_dirty = true;
    ++g_repaintsAsked;
    Refresh(true);
    // Painted at once only for the user's own gesture; a change the program makes (a panel
    // being set up, a value reflected from the engine) is painted at the event loop's next
    // turn with everything else that changed, not one synchronous paint per control.
    if (now && oruUiProviders::userInputActive()) Update();
}

void oruControl::startTimer(int32_t ms)
{
    delete m_timer;
    m_timer = nullptr;
    if (ms < 0) return;
    m_timer = oruUiProviders::current().makeTimer(this, kOruControlTimerId);
    if (!m_timer || !m_timer->StartOnce(ms)) ORU_LOG(ORU_LOG_ERROR, "Could not start timer");
}

oruControl* oruControl::takeMidiLearnControl()
{
    oruControl* c = oruControlShared::midiLearnControl;
    oruControlShared::midiLearnControl = nullptr;
    return c;
}

void oruControl::setMidiLearnControl(oruControl* control) { oruControlShared::midiLearnControl = control; }
