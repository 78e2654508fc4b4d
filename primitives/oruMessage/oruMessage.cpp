#include "oruMessage.h"

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>

#include "oruLog.h"

namespace {

std::mutex& messageLock()
{
    static std::mutex* lock = new std::mutex;
    return *lock;
}

oruMessageRunner* g_runner = nullptr;  // guarded by messageLock
wxWindow* g_allergicWindow = nullptr;  // guarded by messageLock
int g_openCount = 0;                   // guarded by messageLock

const int kTextBytes = 1024;

// guarded by messageLock; built on first use so boxes asked for during static
// initialisation still get their caption
wxString& caption()
{
    static wxString* text = new wxString("No Title");
    return *text;
}

int mapResult(int result)
{
    switch (result) {
    case wxID_OK: return wxOK;
    case wxID_CANCEL: return wxCANCEL;
    case wxID_YES: return wxYES;
    case wxID_NO: return wxNO;
    default: return 0;
    }
}

void logAnswer(int answer)
{
    switch (answer) {
    case wxYES: ORU_LOG(ORU_LOG_STATUS, "(User clicks YES)"); break;
    case wxOK: ORU_LOG(ORU_LOG_STATUS, "(User clicks OK)"); break;
    case wxNO: ORU_LOG(ORU_LOG_STATUS, "(User clicks NO)"); break;
    case wxCANCEL: ORU_LOG(ORU_LOG_STATUS, "(User clicks CANCEL)"); break;
    default: ORU_LOG(ORU_LOG_ERROR, "(Return zero. Not possible)"); break;
    }
}

// GUI thread: removes the allergic window, shows the box and logs the answer.
int showOnGuiThread(oruMessageRunner& runner, const wxString& text, long style)
{
    wxString caption;
    {
        std::lock_guard<std::mutex> guard(messageLock());
        ++g_openCount;
        caption = ::caption();
        if (g_allergicWindow) {
            if (runner.destroyIfTopLevel(g_allergicWindow))
                ORU_LOG(ORU_LOG_STATUS, "Found allergic window. Destroying it...");
            else
                ORU_LOG(ORU_LOG_STATUS, "Allergic window not found. Already removed?");
            g_allergicWindow = nullptr;
        }
    }
    const int result = runner.showModal(text, caption, style);
    {
        std::lock_guard<std::mutex> guard(messageLock());
        --g_openCount;
    }
    int answer = mapResult(result);
    // Escape or the window's close on a box without a Cancel button: the answer that declines
    // (No on Yes/No, OK on OK alone), never a Cancel the caller did not offer and may read as
    // "not No".
    if (answer == wxCANCEL && !(style & wxCANCEL))
        answer = oruMessageDecliningAnswer(style);
    logAnswer(answer);
    return answer;
}

}  // namespace

oruMessageRunner* oruMessageSetRunner(oruMessageRunner* runner)
{
    std::lock_guard<std::mutex> guard(messageLock());
    oruMessageRunner* previous = g_runner;
    g_runner = runner;
    return previous;
}

oruMessageRunner* oruMessageGetRunner()
{
    std::lock_guard<std::mutex> guard(messageLock());
    return g_runner;
}

long oruMessageEffectiveStyle(long style)
{
    if (!(style & (wxICON_HAND | wxICON_QUESTION | wxICON_EXCLAMATION)))
        style |= wxICON_INFORMATION;
    return style;
}

int oruMessageDecliningAnswer(long style)
{
    if (style & wxCANCEL)
        return wxCANCEL;
    if (style & (wxYES | wxNO))
        return wxNO;
    return wxOK;
}

namespace {

// Formats a box text (at most 1023 characters) and logs it; false when the format fails.
bool formatBoxText(wxString& message, const char* format, va_list args)
{
    std::unique_ptr<char[]> text(new char[kTextBytes]());
    const int written = vsnprintf(text.get(), kTextBytes, format ? format : "", args);
    if (written < 0) {
        ORU_LOG(ORU_LOG_ERROR, "Exception! Format specifier was: %s", format ? format : "");
        return false;
    }
    ORU_LOG(ORU_LOG_STATUS, "\"%s\"", text.get());
    // Texts reach the dialog as UTF-8; an invalid sequence falls back to Latin-1.
    message = wxString::FromUTF8(text.get());
    if (message.empty() && text[0])
        message = wxString(text.get(), wxConvISO8859_1);
    return true;
}

// Without a runner no box can be shown: the text goes to stderr and the log says so.
int reportWithoutRunner(const wxString& message, long style)
{
    const int answer = oruMessageDecliningAnswer(style);
    fprintf(stderr, "%s\n", static_cast<const char*>(message.utf8_str()));
    ORU_LOG(ORU_LOG_WARNING, "No message box can be shown here; the answer is %d", answer);
    return answer;
}

// Any thread: shows the box later on the GUI thread with an OK button only.
void postToGuiThread(oruMessageRunner& runner, const wxString& message, long style)
{
    const long laterStyle = (style & ~(wxYES | wxNO | wxCANCEL | wxOK)) | wxOK;
    runner.callOnGuiThread([message, laterStyle]() {
        if (oruMessageRunner* guiRunner = oruMessageGetRunner())
            showOnGuiThread(*guiRunner, message, laterStyle);
    });
}

// Formats, logs and delivers a box: shown now on the GUI thread unless `alwaysPost`, else
// posted there; returns the answer the caller gets.
int deliver(long style, bool alwaysPost, const char* format, va_list args)
{
    wxString message;
    if (!formatBoxText(message, format, args))
        return ORU_MESSAGE_FORMAT_FAILED;
    style = oruMessageEffectiveStyle(style);

    oruMessageRunner* runner = oruMessageGetRunner();
    if (!runner)
        return reportWithoutRunner(message, style);
    if (alwaysPost || !runner->isGuiThread()) {
        const int answer = oruMessageDecliningAnswer(style);
        if (!alwaysPost)
            ORU_LOG(ORU_LOG_WARNING,
                    "Message asked for outside the GUI thread; shown later, the caller's answer is %d",
                    answer);
        postToGuiThread(*runner, message, style);
        return answer;
    }
    return showOnGuiThread(*runner, message, style);
}

}  // namespace

int oruMessage(long style, const char* format, ...)
{
    ORU_FUNCTION_SCOPE();
    va_list args;
    va_start(args, format);
    const int answer = deliver(style, false, format, args);
    va_end(args);
    return answer;
}

void oruNotice(long style, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    deliver(style, true, format, args);
    va_end(args);
}

bool oruMessageIsOpen()
{
    std::lock_guard<std::mutex> guard(messageLock());
    return g_openCount > 0;
}

void oruMessageSetAllergicWindow(wxWindow* window)
{
    std::lock_guard<std::mutex> guard(messageLock());
    g_allergicWindow = window;
}

void oruMessageSetCaption(const wxString& caption)
{
    std::lock_guard<std::mutex> guard(messageLock());
    ::caption() = caption;
}

wxString oruMessageGetCaption()
{
    std::lock_guard<std::mutex> guard(messageLock());
    return ::caption();
}
