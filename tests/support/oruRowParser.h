#pragma once
// Reads one trace row back into its cells.
#include <optional>
#include <string>

struct oruParsedRow {
    std::string rowColour, timeClass, time, labelClass, label;
    int width = 0;
    std::string threadColour;
    int slot = 0;
    std::string messageColour, file;
    int line = 0, depth = 0;
    std::string threadId, tail, message;
};

// `placeholder` is what ends the tooltip: "THIS_OF_PBLOG" in a raw row, "PBLog this: 0x" and
// eight hex digits in the session log.
std::optional<oruParsedRow> oruParseRow(const std::string& row,
                                        const std::string& placeholder = "THIS_OF_PBLOG");
