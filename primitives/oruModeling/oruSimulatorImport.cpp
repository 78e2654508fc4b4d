/*
 * Splits the text of an export into lines and groups them into curves with two pieces of state:
 * whether a block is open, and the name the next block will take. The file reader checks that the
 * file opens and fits the cap, takes its bytes whole and hands them to the parser, which never
 * touches the disk itself. A refusal comes back as a message with no curves, while lines without
 * "dB" only add a warning beside the curves.
 */
#include "oruSimulatorImport.h"

#include <cstdio>
#include <fstream>

#include "oruDecimalText.h"

namespace {

const std::string_view kStepPrefix = "Step Information: ";
const std::string_view kRunMark = "(Run: ";

// Plain comparisons, so a byte above 0x7F, such as a degree sign, is no space whatever the locale
// or the signedness of char.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
    return s;
}

bool looksUtf16(std::string_view bytes)
{
    if (bytes.size() >= 2) {
        // Where char is signed, 0xFF would read as -1 and never match the mark, hence the casts.
        const auto b0 = static_cast<unsigned char>(bytes[0]), b1 = static_cast<unsigned char>(bytes[1]);
        if ((b0 == 0xFF && b1 == 0xFE) || (b0 == 0xFE && b1 == 0xFF)) return true;
    }
    // Without a byte order mark: text of 8-bit characters holds no NUL, UTF-16 text of ASCII
    // holds one in every other byte.
    const std::size_t probe = bytes.size() < 512 ? bytes.size() : 512;
    std::size_t nuls = 0;
    for (std::size_t i = 0; i < probe; ++i) nuls += bytes[i] == '\0';
    // A quarter of the probed bytes must be NUL; ASCII as UTF-16 gives about half, 256 of 512.
    // Below four bytes the answer is no.
    return probe >= 4 && nuls * 4 >= probe;
}

std::string named(const std::string& fileLabel, const std::string& baseName)
{
    return fileLabel.empty() ? baseName : fileLabel;
}

}  // namespace

std::string oruSimulatorBaseName(const std::string& path)
{
    std::size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    // Only the last dot counts, so "a.b.txt" gives "a.b"; a leading dot is kept, so ".txt" does
    // not become an empty name.
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name;
}

oruSimulatorImport oruParseSimulatorText(std::string_view bytes, const std::string& baseName,
                                         std::size_t pointsHeld, const std::string& fileLabel)
{
    oruSimulatorImport out;
    if (looksUtf16(bytes)) {
        out.refused = true;
        out.messages.push_back(named(fileLabel, baseName) +
                               ": the file is UTF-16 text, which the import cannot read; export it "
                               "as 8-bit text (ANSI or UTF-8). Nothing was imported.");
        return out;
    }
    std::string currentName = baseName;
    bool open = false;
    // Starts at what the caller holds, so the cap spans all its imports and not just this file.
    std::size_t points = pointsHeld;
    std::size_t pos = 0;
    const std::size_t size = bytes.size();
    while (pos < size) {
        std::size_t end = pos;
        while (end < size && bytes[end] != '\n' && bytes[end] != '\r') ++end;
        const std::string_view line = bytes.substr(pos, end - pos);
        pos = end;
        // CR LF is taken as one line end; otherwise its LF would count as an empty line between
        // two data lines.
        if (pos < size) pos += (bytes[pos] == '\r' && pos + 1 < size && bytes[pos + 1] == '\n') ? 2 : 1;

        const double frequency = oruLeadingDecimal(line);
        if (frequency != 0.0) {
            // Tested before the point is added: the millionth is still accepted, the next one
            // refuses the file. Curves already built from it are dropped, so an import is all or
            // nothing.
            if (points >= kOruSimulatorPointCap) {
                out.curves.clear();
                out.refused = true;
                char text[160];
                std::snprintf(text, sizeof text,
                              ": more than %zu points in all; the file was refused and nothing was imported.",
                              kOruSimulatorPointCap);
                out.messages.push_back(named(fileLabel, baseName) + text);
                return out;
            }
            if (!open) {
                // A curve is made only at the first data line of a block, so no curve is ever
                // empty.
                out.curves.push_back(oruSimulatorCurve{{}, {}, currentName});
                open = true;
            }
            // For "1000<TAB>(-3.5dB,12°)" the level text runs from after "(" to the "d", giving
            // -3.5. A "d" that is missing or stands before the "(" leaves the rest of the line as
            // level text.
            std::size_t levelStart = line.find('(');
            levelStart = levelStart == std::string_view::npos ? 0 : levelStart + 1;
            std::size_t levelEnd = line.find('d');
            if (levelEnd == std::string_view::npos || levelEnd < levelStart) levelEnd = line.size();
            const double level = oruLeadingDecimal(line.substr(levelStart, levelEnd - levelStart));
            if (line.find("dB") == std::string_view::npos) ++out.linesWithoutDb;
            oruSimulatorCurve& curve = out.curves.back();
            curve.frequencies.push_back(frequency);
            curve.levels.push_back(level);
            ++points;
            continue;
        }
        // Whatever is not a data line ends the block, even a blank line. Two blocks with no step
        // line between them become two curves of the same name.
        open = false;
        if (line.substr(0, kStepPrefix.size()) == kStepPrefix) {
            const std::size_t run = line.find(kRunMark, kStepPrefix.size());
            // With base name "amp", "Step Information: R=10K (Run: 1/3)" names the following
            // curves "amp (R=10K)". Without the run mark the previous name stays in force.
            if (run != std::string_view::npos) {
                const std::string_view step = trimmed(line.substr(kStepPrefix.size(), run - kStepPrefix.size()));
                currentName = baseName + " (" + std::string(step) + ")";
            }
        }
    }
    if (out.linesWithoutDb > 0) {
        out.messages.push_back(named(fileLabel, baseName) + ": " + std::to_string(out.linesWithoutDb) +
                               " data lines hold no level in dB (a Cartesian or plain-number export?); "
                               "their levels were read as plain numbers. Export the curve in dB and degrees.");
    }
    return out;
}

oruSimulatorImport oruImportSimulatorFile(const std::string& path, std::size_t pointsHeld)
{
    const std::string base = oruSimulatorBaseName(path);
    std::ifstream file(path, std::ios::binary);
    oruSimulatorImport failed;
    failed.refused = true;
    if (!file) {
        failed.messages.push_back(path + ": the file cannot be opened. Nothing was imported.");
        return failed;
    }
    file.seekg(0, std::ios::end);
    const std::streamoff length = file.tellg();
    // tellg answers -1 on failure; that and an oversized length both return before the buffer is
    // allocated.
    if (length < 0 || static_cast<unsigned long long>(length) > kOruSimulatorFileCap) {
        failed.messages.push_back(path + ": the file is too large or cannot be read. Nothing was imported.");
        return failed;
    }
    std::string bytes(static_cast<std::size_t>(length), '\0');
    file.seekg(0, std::ios::beg);
    // An empty file skips the read and parses to no curves, without a refusal. A short read fails
    // here, so no padding NULs reach the parser.
    if (length > 0 && !file.read(bytes.data(), length)) {
        failed.messages.push_back(path + ": the file cannot be read. Nothing was imported.");
        return failed;
    }
    return oruParseSimulatorText(bytes, base, pointsHeld, path);
}
