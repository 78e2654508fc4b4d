// The trace row parser, compiled once: <regex> costs every file that includes it seconds.
#include "oruRowParser.h"

#include <regex>

// Matches the whole row against one fixed HTML layout and copies its capture groups out by number;
// a row with any text before or after that layout gives nullopt.
std::optional<oruParsedRow> oruParseRow(const std::string& row, const std::string& placeholder)
{
    static const std::string head =
        "<table border=\"0\" cellpadding=\"4\" cellspacing=\"0\" width = \"100%\" bordercolor=\"#ffffff\" "
        "bgcolor = \"#([0-9a-f]{6})\"><tr>\n"
        "<td width=\"160\" ( class=\"small_white\")?>([^<]*)</td>"
        "<td width=\"70\" ( class=\"small_white\")?>([^<]*)</td>"
        "<td width=\"(-?[0-9]+)\" bgcolor=\"#([ 0-9a-f]{6,8})\">(-?[0-9]+)</td>"
        "<td bgcolor=\"#([ 0-9a-f]{6,8})\"><a title=\"([^\"]*) \\(Line (-?[0-9]+)\\) \\{(-?[0-9]+)\\} "
        "Thrd: 0x([0-9a-f]{8}) (";
    // The placeholder is inserted as regex text inside group 14, so a capturing group within it
    // would shift the message away from group 15. The message class spans newlines, which a dot
    // would not.
    const std::regex pattern(head + placeholder + ")\">([\\s\\S]*)</a></td>\n</tr></table>\n\n");
    std::smatch m;
    if (!std::regex_match(row, m, pattern))
        return std::nullopt;
    oruParsedRow r;
    r.rowColour = m[1];
    r.timeClass = m[2];
    r.time = m[3];
    r.labelClass = m[4];
    r.label = m[5];
    // The pattern admits only digits with an optional minus, but a number beyond int's range makes
    // stoi throw.
    r.width = std::stoi(m[6]);
    r.threadColour = m[7];
    r.slot = std::stoi(m[8]);
    r.messageColour = m[9];
    r.file = m[10];
    r.line = std::stoi(m[11]);
    r.depth = std::stoi(m[12]);
    r.threadId = m[13];
    r.tail = m[14];
    r.message = m[15];
    return r;
}
