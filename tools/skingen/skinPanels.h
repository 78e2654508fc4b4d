#pragma once
// The module panels' faces: a panel's background picture painted from its manifest line and
// the control lines of its XRC panel, so that every control's name stands at its place and the
// panel looks like what it models. The background line names its panel and its look:
//   background <type> 750 <h> #colour #accent "TITLE" look=amp|cab|pedal|rack
//              panel=<XRC panel> [group=yes|none] [omit=<id>,<id>]  (none: no button-group recess)
//   amp    an amplifier head: tolex, piping, grille cloth with the name, a brushed control plate
//   cab    a speaker cabinet: tolex, a grille with the speaker at the left, a control plate
//   pedal  a stomp box: a painted enclosure with rounded corners and screws on a dark floor
//   rack   a rack unit: a brushed front with rack ears and their slots
// Each control gets its label ("LABEL" of its line; at=above by default, below, left, right or
// none) and a mark of its kind: the knobs a ring of scale dots, the selector its positions,
// the sliders and meters their scales (scale=<v>,<v>...), the displays and lists a bezel, the
// switches a mounting plate. Lines of kind "caption" paint a text, kind "box" a framed group.
//
// Also the tuner's display pictures: the needle meter's face and the strobe window.
#include <map>
#include <string>

#include "skinDraw.h"
#include "skinXrc.h"

namespace skingen {

// The face of a background line with a look; null for a line without one.
Bitmap paintPanelFace(const ManifestEntry& background, const std::map<std::string, PanelLayout>& layouts);
// The tuner's needle meter face (a cream dial with its cent numbers) and strobe window.
Bitmap tunerDialFace(const ManifestEntry& e);
Bitmap tunerStrobeFace(const ManifestEntry& e);

}  // namespace skingen
