#pragma once
// Test programs that hold the tests of several source files ("units"). Each unit stays a CTest
// test of its own: the program runs with --ostrana_unit=<name> and runs only the tests whose
// TEST macros are in that unit's source files (its --gtest_filter, if any, still applies).
// The build generates the table of a program's units (cmake/Ostrana.cmake, ostrana_test).
#include <initializer_list>

namespace oruTestUnits {

// Names a unit of this program and the source files (relative to the source tree) that are its.
bool declare(const char* unit, std::initializer_list<const char*> sources);

// Called after ::testing::InitGoogleTest: with --ostrana_unit=<name> among the arguments, narrows
// the filter to that unit's tests (a program without a table of units runs all its tests). Returns 0, or a non-zero exit code after saying what is wrong
// (an unknown unit, a unit without tests, tests that belong to no unit of the program).
int select(int argc, char** argv);

}  // namespace oruTestUnits
