#pragma once
// The skin's resource file OstranaTarn.xrc, made from the manifest's "panel", "control" and
// "menu" lines: one wxPanel per panel line holding its controls, one wxMenu per menu line
// ("<id>:<label>" texts, "-" a separator, an id ending in "!" a checkable item).
//
// A panel's controls are either texts of its line ("<id>:<kind>", laid out in rows) or
// "control" lines that follow it, each placing one control:
//   control <id> <x> <y> ["LABEL"] ["tip"] kind=<kind> [min= max= value= whole=yes log=
//           group=<n> w=<width> h=<height> at=above|below|left|right|none]
// The label is painted on the panel's background (skinPanels.h) beside the control; the tip is
// the control's value tip (a format, "%.1f" for the value).
#include <map>
#include <string>
#include <vector>

#include "skinArt.h"

namespace skingen {

// How one control kind appears in the resource file: its class, its Type, its size and the
// properties it carries.
struct ControlKind {
    const char* xrcClass;
    int type;
    int width;
    int height;
    const char* extra;  // further property lines
};
// The kind of that name; null when there is none.
const ControlKind* findControlKind(const std::string& name);

// A panel line with the control lines that follow it.
struct PanelLayout {
    const ManifestEntry* panel = nullptr;
    std::vector<const ManifestEntry*> controls;
};
// Every panel line's layout, by panel name.
std::map<std::string, PanelLayout> panelLayouts(const std::vector<ManifestEntry>& entries);
// A control line's rectangle: its position and its kind's size (or w= and h=).
oruRect controlRect(const ManifestEntry& control);

bool isPanelKind(const std::string& kind);
bool makeXrc(const std::vector<ManifestEntry>& entries, std::string& xrc, std::string& error);

}  // namespace skingen
