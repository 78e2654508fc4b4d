/*
 * Turns manifest entries into the XRC text and holds the table of control kinds that gives each
 * its class, type and default size. makeXrc goes through the entries in order; at a panel line it
 * writes the panel and then reads ahead to write the control lines directly behind it. When the
 * main loop later reaches those control lines it just checks their kind. panelLayouts groups the
 * same lines for the background painter, and controlRect gives both sides the same rectangle, so a
 * change to the grouping or the rectangle affects picture and windows together.
 */
#include "skinXrc.h"

#include <algorithm>
#include <map>
#include <sstream>

namespace skingen {
namespace {

// Built on first use and never changed, so pointers to its entries stay valid for the rest of the
// run. The last field goes into the XML unescaped and must be well-formed markup. An empty class
// marks a kind that exists only as paint.
const std::map<std::string, ControlKind>& controlKinds()
{
    static const std::map<std::string, ControlKind> kinds = {
        {"knob", {"oruKnob", 1, 48, 48, "<fMin>0</fMin><fMax>1</fMax><fValue>0.5</fValue><midiAware>1</midiAware>"}},
        {"strip", {"oruFilmStripControl", 1, 48, 48, "<fMin>0</fMin><fMax>1</fMax><fValue>0.5</fValue><midiAware>1</midiAware>"}},
        {"strip2", {"oruFilmStripControl2", 2, 32, 32, "<fMin>0</fMin><fMax>1</fMax><fValue>0.5</fValue>"}},
        {"button", {"oruPushButton", 84, 56, 16, "<label></label>"}},
        {"lamp", {"oruPushButton", 8, 16, 16, ""}},
        {"perspective", {"oruPerspectiveButton", 1, 24, 24, ""}},
        {"slider", {"oruSlider", 0, 16, 120, "<fMin>0</fMin><fMax>1</fMax><fValue>0.5</fValue>"}},
        {"hslider", {"oruSlider", 1, 120, 16, "<IsVertical>0</IsVertical><fMin>0</fMin><fMax>1</fMax><fValue>0.5</fValue>"}},
        {"progress", {"oruSimpleProgress", 0, 120, 10, ""}},
        {"dropdown", {"oruDropDown", 0, 200, 18, ""}},
        {"display", {"oruTextDisplay", 0, 120, 18, "<TYPE>0</TYPE><ROWS>1</ROWS>"}},
        {"text", {"oruStaticText", 0, 120, 14, "<SETLABEL>Caption</SETLABEL>"}},
        {"bitmap", {"oruStaticBitmap", 0, 190, 100, "<BitmapFile>skins/tweak_input.png</BitmapFile>"}},
        {"graph", {"oruGraph", 0, 400, 200, ""}},
        // The module panels' own controls (control lines).
        {"ampknob", {"oruKnob", 4, 44, 44, "<midiAware>1</midiAware>"}},
        {"ampstrip", {"oruFilmStripControl", 7, 56, 56, "<midiAware>1</midiAware>"}},
        {"pedalknob", {"oruKnob", 5, 40, 40, "<midiAware>1</midiAware>"}},
        {"rackknob", {"oruKnob", 6, 36, 36, "<midiAware>1</midiAware>"}},
        {"selector", {"oruKnob", 6, 36, 36, "<midiAware>1</midiAware>"}},
        {"eqslider", {"oruSlider", 0, 16, 120, "<midiAware>1</midiAware>"}},
        {"switch", {"oruPushButton", 20, 30, 16, "<STICKY>1</STICKY>"}},
        {"choice", {"oruPushButton", 20, 30, 16, "<STICKY>1</STICKY>"}},
        {"action", {"oruPushButton", 20, 30, 16, "<STICKY>0</STICKY>"}},
        {"smallaction", {"oruPushButton", 21, 16, 16, "<STICKY>0</STICKY>"}},
        {"footswitch", {"oruPushButton", 22, 40, 40, "<STICKY>0</STICKY>"}},
        {"meter", {"oruSimpleProgress", 1, 260, 12, ""}},
        {"grmeter", {"oruSimpleProgress", 2, 200, 10, ""}},
        {"filelist", {"oruDropDown", 0, 330, 18, ""}},
        // The chain header's own controls (control lines): level knobs, meters and lamp, action
        // buttons (momentary) and latching switches, each button with a picture pair of its own.
        {"levelknob", {"oruKnob", 1, 48, 48, "<midiAware>1</midiAware>"}},
        {"levelmeter", {"oruSimpleProgress", 0, 120, 10, ""}},
        {"headerlamp", {"oruSimpleProgress", 3, 16, 16, ""}},
        {"headerbutton", {"oruPushButton", 84, 52, 16, "<STICKY>0</STICKY>"}},
        {"latch", {"oruPushButton", 84, 60, 16, "<STICKY>1</STICKY>"}},
        {"label", {"oruStaticText", 0, 40, 12, ""}},
        {"dial", {"oruStaticBitmap", 0, 200, 100, "<BitmapFile>skins/tuner_dial.png</BitmapFile>"}},
        {"strobe", {"oruStaticBitmap", 0, 260, 70, "<BitmapFile>skins/tuner_strobe.png</BitmapFile>"}},
        // Painted on the background only: a text and a framed group.
        {"caption", {"", 0, 0, 0, ""}},
        {"box", {"", 0, 0, 0, ""}},
    };
    return kinds;
}

// Kinds whose range comes from the control line. "knob", "strip" and the plain sliders carry
// theirs in the table's extra text; listing them here as well would write the range elements
// twice.
bool isValueKind(const std::string& kind)
{
    return kind == "ampknob" || kind == "ampstrip" || kind == "pedalknob" || kind == "rackknob" ||
           kind == "selector" || kind == "eqslider" || kind == "meter" || kind == "grmeter" || kind == "levelknob" ||
           kind == "levelmeter" || kind == "headerlamp";
}

// Keeps a range element from being written empty. The text is not checked to be a number.
std::string number(const std::string& text) { return text.empty() ? "0" : text; }

// One control line as a resource object.
void writeControlLine(std::ostringstream& out, const ManifestEntry& c);

// Works through the input once, so the ampersand of an entity it has just written is not escaped
// again. Apostrophes pass unchanged, which is fine because the attributes written here use double
// quotes.
std::string escape(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '"') out += "&quot;";
        else out += c;
    }
    return out;
}

}  // namespace

// The pointer leads into the static table; the caller does not own it.
const ControlKind* findControlKind(const std::string& name)
{
    const auto it = controlKinds().find(name);
    return it == controlKinds().end() ? nullptr : &it->second;
}

oruRect controlRect(const ManifestEntry& control)
{
    const ControlKind* kind = findControlKind(control.option("kind"));
    const int w = control.intOption("w", kind ? kind->width : 16);
    const int h = control.intOption("h", kind ? kind->height : 16);
    // On a control line the entry's width and height fields hold the position x and y, and the
    // size comes from w= and h= or the kind. An "ampknob" at 100, 60 without them gives {100, 60,
    // 44, 44}. An unknown kind falls back to 16 by 16.
    return {control.width, control.height, w, h};
}

// The layouts point into entries, so that vector must outlive them and must not be resized
// meanwhile.
std::map<std::string, PanelLayout> panelLayouts(const std::vector<ManifestEntry>& entries)
{
    std::map<std::string, PanelLayout> layouts;
    PanelLayout* current = nullptr;
    for (const ManifestEntry& e : entries) {
        if (e.kind == "panel") {
            // The pointer survives later insertions because std::map does not move its elements. A
            // repeated panel name continues the same layout: the later line becomes its panel and
            // the controls add up.
            current = &layouts[e.name];
            current->panel = &e;
        } else if (e.kind == "control" && current) {
            current->controls.push_back(&e);
        } else {
            // Any other line ends the panel, so a control line after it belongs to none. The
            // read-ahead in makeXrc stops by the same rule, and the two must agree or marks would
            // be painted for controls that have no window.
            current = nullptr;
        }
    }
    return layouts;
}

namespace {

// Every control paints its whole window. A control made from the resource file takes the
// resource's style, and without one the toolkit's default border: GTK then draws an entry's
// frame around the control at each of its paints, on the picture's edge, and the control's
// client area (where its picture goes) sits inset by that border.
const char* const kControlStyle = "      <style>wxNO_BORDER</style>\n";

void writeControlLine(std::ostringstream& out, const ManifestEntry& c)
{
    const std::string kindName = c.option("kind");
    if (!findControlKind(kindName)) return;  // reported when makeXrc reaches the line
    const ControlKind& k = *findControlKind(kindName);
    // Captions and boxes stop here; markControl paints them on the background.
    if (!*k.xrcClass) return;  // painted, not a window
    const oruRect r = controlRect(c);
    const std::string label = c.texts.empty() ? std::string() : c.texts[0];
    out << "    <object class=\"" << k.xrcClass << "\" name=\"" << escape(c.name) << "\">\n"
        << "      <pos>" << r.x << "," << r.y << "</pos>\n"
        << "      <size>" << r.width << "," << r.height << "</size>\n"
        << kControlStyle;
    // The text colour of controls that draw a text: the label, the film strip's name, the list.
    const std::string fg = c.option("fg", kindName == "label"      ? "#e2e8ee"
                                          : kindName == "ampstrip" ? "#2a2014"
                                          : kindName == "filelist" ? "#e0e8d0"
                                          : kindName == "dropdown" ? "#f2eee4"
                                                                   : "");
    // Kinds without a default colour above get this element only when the line sets fg=.
    if (!fg.empty()) out << "      <fg>" << fg << "</fg>\n";
    // The names in the header's lists stand on a dark field of their own.
    if (kindName == "dropdown") out << "      <bg>" << c.option("bg", "#101316") << "</bg>\n";
    // A label carries its text in the resource and needs no picture, so it gets neither a type nor
    // a bitmap path. For other kinds type= on the line overrides the table.
    if (kindName == "label") {
        out << "      <SETLABEL>" << escape(label) << "</SETLABEL>\n";
    } else {
        out << "      <Type>" << c.intOption("type", k.type) << "</Type>\n"
            << "      <BITMAP_PATH>resources/images</BITMAP_PATH>\n";
    }
    // Missing values fall back in steps: min to 0, max to 1, value to min. With min=-12 max=12 and
    // no value the control starts at -12.
    if (isValueKind(kindName))
        out << "      <fLog>" << c.option("log", "-1") << "</fLog><fMin>" << number(c.option("min")) << "</fMin><fMax>"
            << number(c.option("max", "1")) << "</fMax><fValue>" << number(c.option("value", c.option("min")))
            << "</fValue>\n";
    if (kindName == "eqslider") out << "      <IsVertical>1</IsVertical>\n";
    if (c.option("whole") == "yes") out << "      <INTEGER_LOCKED>1</INTEGER_LOCKED>\n";
    if (!c.option("group").empty()) out << "      <Group>" << c.intOption("group", 0) << "</Group>\n";
    if (kindName == "ampstrip") out << "      <LabelSize>12</LabelSize>\n";
    // The second text is the tip; without one the label serves, so a knob with just a name shows
    // that name.
    const std::string tip = c.texts.size() > 1 ? c.texts[1] : label;
    if (!tip.empty() && kindName != "label") out << "      <oruToolTip>" << escape(tip) << "</oruToolTip>\n";
    if (*k.extra) out << "      " << k.extra << "\n";
    out << "    </object>\n";
}

}  // namespace

// The kinds that makeXrc handles; a new branch there needs its kind here as well.
bool isPanelKind(const std::string& kind) { return kind == "panel" || kind == "menu" || kind == "control"; }

// Returns false at the first bad line with its number in error. The text is collected in a local
// stream, so xrc stays untouched on failure.
bool makeXrc(const std::vector<ManifestEntry>& entries, std::string& xrc, std::string& error)
{
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!-- Generated by tools/skingen from skin/skin.manifest. -->\n"
           "<resource xmlns=\"http://www.wxwidgets.org/wxxrc\" version=\"2.5.3.0\">\n";
    for (const ManifestEntry& e : entries) {
        if (e.kind == "menu") {
            out << "  <object class=\"wxMenu\" name=\"" << escape(e.name) << "\">\n";
            for (const std::string& item : e.texts) {
                // Split at the first colon, so a label may contain more of them. Without a colon
                // substr takes the whole item and the id doubles as the label.
                const size_t colon = item.find(':');
                std::string id = item.substr(0, colon);
                const std::string label = colon == std::string::npos ? id : item.substr(colon + 1);
                // An id ending in '!' marks an item that shows a check mark.
                const bool checkable = id.size() > 1 && id.back() == '!';
                // "ID_X!:Show" becomes id ID_X with the label "Show" and a check mark. The size
                // test above keeps a lone "!" from becoming an empty id.
                if (checkable) id.pop_back();
                if (id == "-")
                    out << "    <object class=\"separator\"/>\n";
                else
                    out << "    <object class=\"wxMenuItem\" name=\"" << escape(id) << "\"><label>" << escape(label)
                        << "</label>" << (checkable ? "<checkable>1</checkable>" : "") << "</object>\n";
            }
            out << "  </object>\n";
            continue;
        }
        if (e.kind == "control") {
            // Written with their panel, below; checked here, before the resource is used.
            if (!findControlKind(e.option("kind"))) {
                error = "line " + std::to_string(e.line) + ": unknown control kind " + e.option("kind");
                return false;
            }
            // A control line with no panel before it passes this check but is not written
            // anywhere.
            continue;
        }
        if (e.kind != "panel") continue;
        out << "  <object class=\"wxPanel\" name=\"" << escape(e.name) << "\">\n"
            << "    <size>" << e.width << "," << e.height << "</size>\n"
            << "    <style>wxTAB_TRAVERSAL|wxNO_BORDER</style>\n";
        // Controls flow left to right in rows, below the title (and below the button group at
        // y 58 on panels that have one).
        int x = 20, y = e.option("group") == "yes" ? 116 : 30, rowHeight = 0;
        for (const std::string& control : e.texts) {
            // These texts have the form id:kind, and here the colon is required.
            const size_t colon = control.find(':');
            if (colon == std::string::npos) {
                error = "line " + std::to_string(e.line) + ": control without kind: " + control;
                return false;
            }
            const std::string id = control.substr(0, colon), kindName = control.substr(colon + 1);
            const auto kind = controlKinds().find(kindName);
            if (kind == controlKinds().end()) {
                error = "line " + std::to_string(e.line) + ": unknown control kind " + kindName;
                return false;
            }
            const ControlKind& k = kind->second;
            // Starts a new row when the control would come within 12 pixels of the right edge. On
            // a panel 750 wide, 48 pixel knobs advance by 60 from x 20: the twelfth sits at 680,
            // and the thirteenth at 740 would end at 788, past 738, so it wraps.
            if (x + k.width > e.width - 12) {
                x = 20;
                y += rowHeight + 8;
                rowHeight = 0;
            }
            // The tooltip written below is the id without its first four characters, or the whole
            // id when it has four or fewer.
            out << "    <object class=\"" << k.xrcClass << "\" name=\"" << escape(id) << "\">\n"
                << "      <pos>" << x << "," << y << "</pos>\n"
                << "      <size>" << k.width << "," << k.height << "</size>\n"
                << kControlStyle
                << "      <Type>" << k.type << "</Type>\n"
                << "      <BITMAP_PATH>resources/images</BITMAP_PATH>\n"
                << "      <tooltip>" << escape(id.size() > 4 ? id.substr(4) : id) << "</tooltip>\n";
            if (*k.extra) out << "      " << k.extra << "\n";
            out << "    </object>\n";
            x += k.width + 12;
            // The tallest control so far sets how far the next row moves down, so mixed heights do
            // not overlap.
            rowHeight = std::max(rowHeight, k.height);
        }
        // The control lines that follow the panel line, each at its place.
        for (size_t next = size_t(&e - entries.data()) + 1; next < entries.size() && entries[next].kind == "control";
             ++next)
            writeControlLine(out, entries[next]);
        out << "  </object>\n";
    }
    out << "</resource>\n";
    // Reached only when each line has passed its checks, so the caller gets a complete document.
    xrc = out.str();
    return true;
}

}  // namespace skingen
