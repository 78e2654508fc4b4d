#pragma once
// The start-up systems check of the standalone program: it logs how this machine's floating
// point handles finiteness and values sliding into the denormal range, and times a short
// float-to-integer loop. Any thread (the results do not depend on the thread's flush modes).

// Multiplies 1.0f by 0.09f up to 100 times, logging each value; the round (from 0) at which the
// value's exponent field became zero, or -1 when it never did.
int oruSystemsCheckFloatRun();
// The same in double with 0.09 rounded to float, up to 500 rounds; ends at the first value below
// 2^-1021 (exponent field 0 or 1). The round, or -1.
int oruSystemsCheckDoubleRun();
// The float-to-integer round trip over a table of 1024 values, 10240 times; the summed error in
// `errorSum` (0 on a sound machine) and the milliseconds taken.
long oruSystemsCheckTiming(float& errorSum);
