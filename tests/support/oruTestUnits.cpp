#include "oruTestUnits.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace oruTestUnits {

namespace {
struct Unit {
    std::string name;
    std::vector<std::string> sources;
};

std::vector<Unit>& units()
{
    static std::vector<Unit> table;
    return table;
}

// __FILE__ is the path the compiler was given: absolute, or relative to the build folder when
// the compiler cache rewrites it. A unit's source matches when it is the path's tail.
bool sameFile(const std::string& path, const std::string& source)
{
    if (path.size() < source.size()) return false;
    if (path.compare(path.size() - source.size(), source.size(), source) != 0) return false;
    return path.size() == source.size() || path[path.size() - source.size() - 1] == '/';
}

const Unit* unitOf(const char* file)
{
    const std::string path = file ? file : "";
    for (const Unit& unit : units())
        for (const std::string& source : unit.sources)
            if (sameFile(path, source)) return &unit;
    return nullptr;
}
}  // namespace

bool declare(const char* unit, std::initializer_list<const char*> sources)
{
    Unit entry{unit, {}};
    for (const char* source : sources) entry.sources.emplace_back(source);
    units().push_back(std::move(entry));
    return true;
}

int select(int argc, char** argv)
{
    const char* wanted = nullptr;
    static const char kFlag[] = "--ostrana_unit=";
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], kFlag, sizeof kFlag - 1) == 0) wanted = argv[i] + sizeof kFlag - 1;
    // Without a selection, or in a program of one test's own (no table), every test runs.
    if (!wanted || units().empty()) return 0;

    const Unit* selected = nullptr;
    for (const Unit& unit : units())
        if (unit.name == wanted) selected = &unit;
    if (!selected) {
        std::fprintf(stderr, "test program: no unit \"%s\" in this program\n", wanted);
        return 2;
    }

    std::string mine;
    std::string others;
    std::string orphans;
    int count = 0;
    const ::testing::UnitTest& all = *::testing::UnitTest::GetInstance();
    for (int s = 0; s < all.total_test_suite_count(); ++s) {
        const ::testing::TestSuite& suite = *all.GetTestSuite(s);
        for (int t = 0; t < suite.total_test_count(); ++t) {
            const ::testing::TestInfo& info = *suite.GetTestInfo(t);
            const std::string name = std::string(info.test_suite_name()) + "." + info.name();
            const Unit* owner = unitOf(info.file());
            std::string& list = owner == selected ? mine : owner ? others : orphans;
            if (!list.empty()) list += ':';
            list += owner ? name : name + " (" + (info.file() ? info.file() : "?") + ")";
            count += owner == selected;
        }
    }
    if (!orphans.empty()) {
        // A test defined outside the units' own files (a header, a support library) would run in
        // no unit at all: the program refuses to run rather than skip it silently.
        std::fprintf(stderr,
                     "test program: tests that belong to no unit (define them in a unit's own source, or "
                     "pass the unit's __FILE__ to the registration): %s\n",
                     orphans.c_str());
        return 2;
    }
    if (count == 0) {
        std::fprintf(stderr, "test program: unit \"%s\" has no tests\n", wanted);
        return 2;
    }

    // The filter as given, narrowed: with a positive pattern of its own, the other units' tests
    // join its negative part; otherwise the unit's tests are the positive part.
    const std::string given = GTEST_FLAG_GET(filter);
    const std::string::size_type dash = given.find('-');
    std::string positive = dash == std::string::npos ? given : given.substr(0, dash);
    std::string negative = dash == std::string::npos ? "" : given.substr(dash + 1);
    if (positive.empty() || positive == "*") {
        positive = mine;
    } else if (!others.empty()) {
        negative += negative.empty() ? others : ":" + others;
    }
    GTEST_FLAG_SET(filter, negative.empty() ? positive : positive + "-" + negative);
    return 0;
}

}  // namespace oruTestUnits
