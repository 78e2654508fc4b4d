#pragma once
// Include in exactly one source file of a test program that starts wx inside the plug-in. wx and
// GTK, once started in a process, are never torn down again (the plug-in stays mapped), so what
// they allocated at start is still held at exit; LeakSanitizer is told to look past those
// libraries only. A leak of our own still fails the test.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libwx_\n"
           "leak:libgtk-3\n"
           "leak:libgdk-3\n"
           "leak:libglib-2.0\n"
           "leak:libgobject-2.0\n"
           "leak:libgio-2.0\n"
           "leak:libdbus-1\n"
           "leak:libfontconfig\n"
           "leak:libatk\n"
           "leak:libatk-bridge\n"
           "leak:libatspi\n"
           "leak:libpango\n"
           "leak:libcairo\n"
           "leak:libX11\n";
}
