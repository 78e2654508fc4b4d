#pragma once
// The session-logging switch: decides once per process whether Session.htm is written.
// Library oruSessionLogging (it reads options.ini through the options store).

// Runs on the GUI thread while the first engine is built. Does nothing once a session log
// exists. Logging goes on when the option "log" or "log once" is set ("log once" is then
// written back as false), or when Shift is held and the user answers Yes to the question;
// otherwise logging is switched off process-wide. On: Session.htm in the data root becomes
// the active log target (the previous target is deleted), the trace masks "messages",
// "focus", "activation", "oruMacTLW" and "oruMacTlwHook" are added and wx's verbose mode
// goes on.
void startSessionLogging();
