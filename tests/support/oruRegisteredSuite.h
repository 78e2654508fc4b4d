#pragma once
// A suite of cases written once as member functions of a fixture, compiled once for each
// precision in a library, and registered at start-up for every subject a test program names
// (a module type, say). The program only names its subject; it does not compile the cases
// again, which a typed suite instantiated in every program did.
//
// The fixture has a `Subject` type and a member `m_subject` the runner sets before SetUp.
// Names follow GoogleTest's typed suites: "<prefix>/<suite>/<k>.<case>", k = 0 for
// (float, 0) and 1 for (double, 1).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "oruPrecision.h"

template <typename Fixture>
struct oruSuiteCase {
    const char* name;
    void (Fixture::*run)();
    int line;
};

template <typename Fixture>
class oruSuiteRunner final : public Fixture {
public:
    oruSuiteRunner(const typename Fixture::Subject& subject, void (Fixture::*run)()) : m_run(run)
    {
        this->m_subject = subject;
    }
    void TestBody() override { (this->*m_run)(); }

private:
    void (Fixture::*m_run)();
};

// Registers every case of `cases` as "<prefix>/<suite>/<index>.<case>".
template <typename Fixture>
void oruRegisterSuite(const std::string& prefix, const char* suite, int index, const char* typeParam,
                      const typename Fixture::Subject& subject, const std::vector<oruSuiteCase<Fixture>>& cases,
                      const char* file)
{
    const std::string suiteName = prefix + "/" + suite + "/" + std::to_string(index);
    for (const oruSuiteCase<Fixture>& c : cases) {
        auto run = c.run;
        ::testing::RegisterTest(suiteName.c_str(), c.name, typeParam, nullptr, file, c.line,
                                [subject, run]() -> Fixture* { return new oruSuiteRunner<Fixture>(subject, run); });
    }
}

// Registers the fixture's cases (its static `cases()`) in both precisions: index 0 for
// (float, 0), 1 for (double, 1).
template <template <typename> class Fixture>
void oruRegisterInBothPrecisions(const char* prefix, const char* suite,
                                 const typename Fixture<oruPrecision<float, 0>>::Subject& subject, const char* file)
{
    using Single = Fixture<oruPrecision<float, 0>>;
    using Twice = Fixture<oruPrecision<double, 1>>;
    oruRegisterSuite<Single>(prefix, suite, 0, "oruPrecision<float, 0>", subject, Single::cases(), file);
    oruRegisterSuite<Twice>(prefix, suite, 1, "oruPrecision<double, 1>", subject, Twice::cases(), file);
}
