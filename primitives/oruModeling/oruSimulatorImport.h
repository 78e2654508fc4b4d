#pragma once
// Import of a circuit simulator's frequency-response text export: every block of consecutive
// data lines becomes one curve of (frequency in Hz, level in dB) points, named after the file
// and, in a stepped run, after the step information line that precedes the block.
//
// The expected form is the decibel-and-degree export: a title line, then per frequency a line
// "frequency<TAB>(level dB,phase°)". A line is a data line when its leading decimal number is
// not 0; its level is the leading number of the text after the first "(" (or of the whole line
// without one), cut before the first "d". Line ends may be LF, CR LF or CR; the file is read as
// bytes (the degree sign may be Latin-1 B0 or UTF-8 C2 B0: the phase is not read).
//
// Curves grow with their blocks. A file that would bring the points held by the caller beyond
// kOruSimulatorPointCap adds nothing and says so; so do UTF-16 files, which this reader cannot
// split into lines. Data lines that carry no "dB" (a Cartesian or plain-number export, whose
// "levels" are not decibels) are imported as read and reported.
//
// GUI thread (the presenter's); pure functions but for the file reader.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Most points that the curves of one presenter may hold together.
inline constexpr std::size_t kOruSimulatorPointCap = 1000000;
// Largest file the reader takes whole into memory (well above a capped export).
inline constexpr std::size_t kOruSimulatorFileCap = 256u * 1024u * 1024u;

// One imported curve; point i is (frequencies[i], levels[i]), in file order.
struct oruSimulatorCurve {
    std::vector<double> frequencies;  // Hz
    std::vector<double> levels;       // dB
    std::string name;                 // as offered in the probe 2 list
    int count() const { return static_cast<int>(frequencies.size()); }
};

struct oruSimulatorImport {
    std::vector<oruSimulatorCurve> curves;  // in file order
    std::vector<std::string> messages;      // for the log and the user; empty when all went well
    bool refused = false;                   // the file added nothing because of a fault
    int linesWithoutDb = 0;                 // data lines with no "dB" in them
};

// The file name of `path` without folder and extension ("a/stage1.txt" -> "stage1").
std::string oruSimulatorBaseName(const std::string& path);

// Parses the bytes of one export. `pointsHeld` is the number of points the caller's curves
// already hold (for the cap); `fileLabel` names the file in messages.
oruSimulatorImport oruParseSimulatorText(std::string_view bytes, const std::string& baseName,
                                         std::size_t pointsHeld = 0, const std::string& fileLabel = std::string());

// Reads the file at `path` whole and parses it. A file that cannot be read, or is larger than
// kOruSimulatorFileCap, is refused with a message.
oruSimulatorImport oruImportSimulatorFile(const std::string& path, std::size_t pointsHeld = 0);
