/*
 * Pairs topology ids with display names in list order, so a position is not an id: id 7 sits at
 * position 3.
 */
#include "oruTonestackTable.h"

namespace {
// Sizes the array and is also the count callers get. More rows than this fail to compile; fewer
// would leave trailing rows with id 0 and an empty name.
constexpr int kRows = 22;
}

const oruTonestackRow oruTonestackTable[kRows] = {
    {9, "No tonestack"},
    {0, "British"},
    {1, "Tweed guitar"},
    {7, "Tweed bass"},
    {8, "Fox"},
    {5, "Flathill \"Orange\""},
    {6, "Flathill \"Red\""},
    {4, "BluesMaker '62"},
    {2, "Sher'ff"},
    {3, "Driver"},
    {10, "ACM 900"},
    {11, "Tavrel Harrow"},
    {12, "Tavrel Lantern"},
    {13, "Tavrel Harrow+ (Lead)"},
    {14, "Tavrel Harrow+ (Rythm)"},
    {15, "Tavrel Quillon (Ultra)"},
    {16, "Tavrel Quillon (Crunch)"},
    {17, "Tavrel Quillon (Clean)"},
    {18, "Tavrel Corvane (Clean)"},
    {19, "Tavrel Corvane (Lead)"},
    {20, "Tavrel Brimstar (Crunch & Lead)"},
    {22, "Tavrel Brimstar (Clean)"},
};

int oruGetTonestackCount() { return kRows; }

int oruTonestackPositionOfId(int32_t id)
{
    for (int i = 0; i < oruGetTonestackCount(); ++i)
        if (oruTonestackTable[i].id == id) return i;
    return -1;
}
