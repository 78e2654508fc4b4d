#pragma once
// The number check of every float parameter that enters a control or a module: a denormal
// becomes 0 ("Number was denormal"), an infinite or NaN value becomes 0.5 ("Number was not
// finite"); both are logged at the BUG level. Zero and normal numbers pass unchanged.
// Any thread; logs only when it repairs a value (the log itself may then block briefly).

// The checked value.
float oruCheckNumber(float value);
