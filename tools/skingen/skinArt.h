#pragma once
// The skin generator's model: the manifest (one checked-in text file that names every asset
// family with its size, Type and colours) and the assets made from it, in memory. The images
// are procedural, drawn with the pixel library and the generator's own pixel font; noise,
// where used, comes from a generator seeded from the asset's name, so two runs give the same
// pixels. No display, no GUI library, no system font.
#include <memory>
#include <string>
#include <vector>

#include "oruBitmap.h"

namespace skingen {

// One manifest line: kind name width height [#rrggbb colour] [#rrggbb accent] ["text" ...]
// [key=value ...]. '#' at the start of a line begins a comment.
struct ManifestEntry {
    std::string kind;               // family: "knob", "background", "pushbutton", ...
    std::string name;               // module type, file stem or control Type number
    int width = 0;                  // pixels (the displayed size for controls)
    int height = 0;                 // pixels
    oruColour colour{60, 66, 74};   // main colour
    oruColour accent{224, 160, 64}; // highlight colour
    std::vector<std::string> texts; // quoted texts: labels, ini values
    std::vector<std::pair<std::string, std::string>> options;  // key=value
    int line = 0;                   // line number in the manifest file

    std::string option(const std::string& key, const std::string& fallback = "") const;
    int intOption(const std::string& key, int fallback) const;
};

// Parses the manifest; false with a message naming the line on a malformed entry.
bool parseManifest(const std::string& text, std::vector<ManifestEntry>& entries, std::string& error);
bool readManifest(const std::string& path, std::vector<ManifestEntry>& entries, std::string& error);

enum class Format { Png, Jpeg, Ogb, Ico, Text };

// One generated file, relative to the output folder ("skins/...", "resources/images/...").
struct Asset {
    std::string path;                    // relative path
    Format format = Format::Png;
    const ManifestEntry* entry = nullptr;  // the manifest line that made it
    std::string role;                    // which file of the family: "rotate", "on", "strip", ...
    std::shared_ptr<oruBitmap> pixels;   // images: the pixels written (before any JPEG loss)
    std::string text;                    // text files: their content
    int frames = 0;                      // film strips: number of frames
};

// Every asset of the manifest, in manifest order. Unknown kinds fail with a message.
bool generateAssets(const std::vector<ManifestEntry>& entries, std::vector<Asset>& assets, std::string& error);

// Writes one asset under `root`; false when the file cannot be written.
bool writeAsset(const std::string& root, const Asset& asset);

// Knob angle of frame k of an n-frame film strip: k / (n − 1) × 4.71225 radians.
float stripAngle(int k, int n);

}  // namespace skingen
