#pragma once
// The skin's resource file OstranaTarn.xrc, made from the manifest's "panel" and "menu" lines:
// one wxPanel per panel line holding its controls ("<id>:<kind>" texts, laid out in rows), one
// wxMenu per menu line ("<id>:<label>" texts, "-" a separator, an id ending in "!" a checkable
// item).
#include <string>
#include <vector>

#include "skinArt.h"

namespace skingen {

bool isPanelKind(const std::string& kind);
bool makeXrc(const std::vector<ManifestEntry>& entries, std::string& xrc, std::string& error);

}  // namespace skingen
