// The module conformance suite on the test-only module types, as every module issue
// instantiates it for its own types.
#include "oruModuleConformance.h"
#include "oruTestModules.h"

ORU_MODULE_CONFORMANCE(TestGain, "test_gain", test_gain_register, 0.0);
ORU_MODULE_CONFORMANCE(TestPass, "test_pass", test_pass_register, 0.0);
