// The safe value format: accepted formats print as printf would, fixed texts show as they are,
// anything else falls back.
#include <gtest/gtest.h>

#include "oruSafeFormat.h"

namespace {

struct Case {
    const char* format;
    double value;
    const char* unit;
    const char* expected;
};

TEST(oruSafeFormat, FormatsAcceptedTextsAndRefusesTheRest)
{
    const Case cases[] = {
        {"%.02f %s", 1.5, "dB", "1.50 dB"},
        {"%s: %.1f", 2.25, "Gain", "Gain: 2.2"},      // unit before the number
        {"%5.1f%%", 12.34, "", " 12.3%"},               // a literal percent
        {"%g", 0.5, "", "0.5"},
        {"%lf Hz", 3.0, "", "3.000000 Hz"},
        {"Drive %+.0e", 1500.0, "", "Drive +2e+03"},
        {"%d", 7.0, "", "7.00"},                        // integer conversion: not a format
        {"%n%.2f", 7.0, "", "7.00"},                    // %n
        {"%.2f %.2f", 7.0, "", "7.00"},                 // two numbers
        {"%s %s %f", 7.0, "u", "7.00"},                 // two strings
        {"%*f", 7.0, "", "7.00"},                       // width from the arguments
        {"%.100f", 7.0, "", "7.00"},                    // precision of three digits
        {"%123f", 7.0, "", "7.00"},
        {"%Lf", 7.0, "", "7.00"},                       // long double
        {"%ls %f", 7.0, "", "7.00"},                    // wide string
        {"Class B", 7.0, "", "Class B"},                // no conversion: the text itself
        {"100%% wet", 7.0, "", "100% wet"},
        {"50%", 7.0, "", "7.00"},                       // stray percent at the end
        {"", 7.0, "", "7.00"},                          // nothing: the number
        {"%s", 7.0, "dB", "7.00"},                      // a unit alone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(oruFormatValue(c.format, c.value, c.unit), c.expected);
    }
}

TEST(oruSafeFormat, AcceptanceMatchesTheRule)
{
    EXPECT_TRUE(oruIsValueFormat("%.02f %s"));
    EXPECT_TRUE(oruIsValueFormat("%%%f%%"));
    EXPECT_FALSE(oruIsValueFormat("%s"));
    EXPECT_FALSE(oruIsValueFormat(std::string("%f\0%n", 5)));
}

}  // namespace
