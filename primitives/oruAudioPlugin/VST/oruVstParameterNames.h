#pragma once
// What a host shows of the automatable parameters: short names it can tell apart in its 8-byte
// name field, and a value text with a unit for every parameter, whichever module owns it (or
// none). Plain functions of the catalogue record; any thread, they allocate only the names.
#include <cstddef>
#include <string>
#include <vector>

#include "orucStockParameter.h"

inline constexpr size_t kVstShortNameChars = 7;  // a host's 8-byte name field, terminator included

// One short name per entry of `preferred` (the catalogue's short name, else its long name), each
// at most `maxChars` characters and unique within the list. A name that fits stays as it is; a
// longer one loses its spaces if that makes it fit, else its tail. A name already taken by an
// earlier entry ends in a number instead (2, 3, ...). An empty name stays empty.
std::vector<std::string> oruVstShortNames(const std::vector<std::string>& preferred, size_t maxChars);

// The unit shown beside the value: "dB" for the level and boost ranges (symmetric around 0 dB),
// "%" for 0 to 100, "ms" for the reverb's 0 to 3000; empty for switches and 0 to 10 scales.
const char* oruVstParameterUnit(const orucStockParameter& record);

// The value text for `normalised` (the host's 0..1): "On"/"Off" for a switch, a whole number for
// an integer, a number of at most 7 characters otherwise. Writes at most `capacity` bytes,
// terminated; no allocation.
void oruVstParameterDisplay(const orucStockParameter& record, float normalised, char* text, size_t capacity);
