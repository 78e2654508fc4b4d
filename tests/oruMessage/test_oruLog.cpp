/*
 * Tests the log from the call down to the HTML table row it delivers. An oruLogCapture collects
 * the rows, and oruParseRow splits them into fields so that the cases can check label, colours,
 * indentation, thread and message one by one; a single case compares a whole row literally.
 * Alternating colours, scope depth and thread slots carry over from one row to the next, so the
 * order of the log calls inside a case matters. Further cases cover names cut from function
 * signatures, and several threads logging at the same time.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "oruLog.h"
#include "oruLogCapture.h"
#include "oruRowParser.h"
#include "oruThread.h"

namespace {

// ASSERT cannot be used in a function that returns a value. A bad row is therefore reported here
// and replaced by default fields, and the caller goes on with its own checks.
oruParsedRow parse(const std::string& row)
{
    auto parsed = oruParseRow(row);
    EXPECT_TRUE(parsed.has_value()) << row;
    return parsed.value_or(oruParsedRow{});
}

// Eight lower-case digits with leading zeros, as the rows print thread ids: 0x1a gives "0000001a".
std::string hex8(uint32_t v)
{
    char b[16];
    snprintf(b, sizeof(b), "%08x", v);
    return b;
}

}  // namespace

TEST(oruLog, ScopeTraceWithLoggingOffIsHarmless)
{
    // No capture is set up, so the scope has no target to write to; it still has to be entered and
    // left without trouble.
    ORU_SCOPE("test scope");
    EXPECT_FALSE(oruLogIsActive());
}

// A level word and how its row should look; white stands for the small_white class on the time and
// label cells.
struct LevelCase {
    oruLogLevel level;
    const char* label;
    const char* rowColour;
    bool white;
};

TEST(oruLog, EachLevelWordGivesItsLabelColourAndClass)
{
    // The small numbers 1 to 7 are the levels of wx itself and get labels of their own. Words that
    // are not known, here 0 and 0x10000003, still produce a row, labelled "Eh?".
    const LevelCase cases[] = {
        {ORU_LOG_VERBOSE, "verbose", "ffffff", false},  {ORU_LOG_INFO, "Info", "fafffa", false},
        {ORU_LOG_STATUS, "Status", "eeeeff", false},    {ORU_LOG_WARNING, "Warning", "ffeeee", false},
        {ORU_LOG_ERROR, "Error", "ffaaaa", false},      {ORU_LOG_BUG, "BUG", "aa1111", true},
        {ORU_LOG_TEXTDUMP, "Text dump", "0055aa", true}, {ORU_LOG_IMPLEMENT, "IMPLEMENT!", "aa1111", true},
        {1, "wxError", "aa7777", true},   {2, "wxWarning", "aa7777", true}, {3, "wxMessage", "aa7777", true},
        {4, "wxStatus", "aa7777", true},  {5, "wxInfo", "aa7777", true},    {6, "wxDebug", "555555", true},
        {7, "wxTrace", "aa7777", true},   {0x10000003, "Eh?", "ffffff", false}, {0, "Eh?", "ffffff", false},
    };
    oruLogCapture capture;
    for (const LevelCase& c : cases) {
        // Emptied for each level, so that exactly one row can be expected below.
        capture.clear();
        oruLog("x.cpp", 1, c.level, "level %s", c.label);
        const auto rows = capture.rows();
        ASSERT_EQ(rows.size(), 1u) << c.label;
        EXPECT_EQ(rows[0].level, c.level);
        const oruParsedRow r = parse(rows[0].text);
        EXPECT_EQ(r.label, c.label);
        EXPECT_EQ(r.rowColour, c.rowColour) << c.label;
        const std::string cls = c.white ? " class=\"small_white\"" : "";
        EXPECT_EQ(r.timeClass, cls) << c.label;
        EXPECT_EQ(r.labelClass, cls) << c.label;
        EXPECT_EQ(r.message, std::string("level ") + c.label);
    }
}

TEST(oruLog, RowHasTheExactLayout)
{
    oruLogCapture capture;
    oruLog("C:\\src\\dir\\module.cpp", 42, ORU_LOG_WARNING, "value %d of %s", 7, "x");
    const auto rows = capture.rows();
    ASSERT_EQ(rows.size(), 1u);
    const std::string& row = rows[0].text;

    // Everything but the time cell is fixed; build the expected text by hand.
    const std::string id = hex8(oruGetCurrentThreadId());
    // The time is cut out of the row and put into the expected text, since it cannot be known
    // beforehand. It has 24 characters, the ctime form without its line end, and its shape is
    // checked separately at the end.
    const size_t timeStart = row.find("<td width=\"160\" >") + strlen("<td width=\"160\" >");
    const std::string time = row.substr(timeStart, 24);
    const std::string expected =
        "<table border=\"0\" cellpadding=\"4\" cellspacing=\"0\" width = \"100%\" bordercolor=\"#ffffff\" "
        "bgcolor = \"#ffeeee\"><tr>\n<td width=\"160\" >" + time +
        "</td><td width=\"70\" >Warning</td><td width=\"1\" bgcolor=\"#ffffffff\">0</td>"
        "<td bgcolor=\"#ffffff\"><a title=\"module.cpp (Line 42) {0} Thrd: 0x" + id +
        " THIS_OF_PBLOG\">value 7 of x</a></td>\n</tr></table>\n\n";
    EXPECT_EQ(row, expected);
    // Wed Jan  2 02:03:55 1980
    EXPECT_TRUE(std::regex_match(time, std::regex("(Sun|Mon|Tue|Wed|Thu|Fri|Sat) "
                                                  "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
                                                  "[ 123][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] [0-9]{4}")))
        << time;
}

TEST(oruLog, ShortFileNameForBothSeparatorsAndNull)
{
    oruLogCapture capture;
    oruLog("/a/b/c/unix.cpp", 1, ORU_LOG_INFO, "u");
    oruLog("D:\\a\\b\\win.h", 2, ORU_LOG_INFO, "w");
    oruLog("mixed/dir\\last.cc", 3, ORU_LOG_INFO, "m");
    oruLog("plain.cpp", 4, ORU_LOG_INFO, "p");
    oruLog(nullptr, 5, ORU_LOG_INFO, "n");
    const auto rows = capture.rows();
    ASSERT_EQ(rows.size(), 5u);
    // The line numbers passed above run from 1 to 5, so entry i belongs to line i + 1. A null file
    // name gives an empty name, not a lost row.
    const char* names[] = {"unix.cpp", "win.h", "last.cc", "plain.cpp", ""};
    for (int i = 0; i < 5; ++i) {
        const oruParsedRow r = parse(rows[i].text);
        EXPECT_EQ(r.file, names[i]);
        EXPECT_EQ(r.line, i + 1);
    }
}

TEST(oruLog, MessageCellAlternatesAndNosoundStillTurnsIt)
{
    oruLogCapture capture;
    ORU_LOG(ORU_LOG_INFO, "one");
    ORU_LOG(ORU_LOG_INFO, "two");
    // Turns go light, dark, light, dark. This call uses the third without writing a row, which is
    // why "three" comes out dark like "two".
    ORU_LOG(ORU_LOG_NOSOUND, "silent");
    ORU_LOG(ORU_LOG_INFO, "three");
    const auto rows = capture.rows();
    ASSERT_EQ(rows.size(), 3u);  // no row for Nosound
    EXPECT_EQ(parse(rows[0].text).messageColour, "ffffff");
    EXPECT_EQ(parse(rows[1].text).messageColour, "eeeeee");
    // Nosound took the light colour's turn.
    EXPECT_EQ(parse(rows[2].text).messageColour, "eeeeee");
    EXPECT_EQ(parse(rows[2].text).message, "three");
}

TEST(oruLog, TextDumpIsAlwaysLightAndTheNextRowDark)
{
    oruLogCapture capture;
    ORU_LOG(ORU_LOG_INFO, "light");
    ORU_LOG(ORU_LOG_TEXTDUMP, "dump");  // would be dark by alternation
    ORU_LOG(ORU_LOG_INFO, "after");
    const auto rows = capture.rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(parse(rows[1].text).messageColour, "ffffff");
    // Had the dump merely used up a turn, this row would be light again. The dump is shown light
    // and also makes the next turn dark.
    EXPECT_EQ(parse(rows[2].text).messageColour, "eeeeee");
}

TEST(oruLog, ShiftHeldGivesYellowCells)
{
    oruLogCapture capture;
    // Stands in for the keyboard. With shift held only the blue part of the colour changes: ffffff
    // becomes ffff88 and eeeeee becomes eeee88, while the alternation and the light text dump stay
    // as they are.
    oruLogSetShiftQuery([] { return true; });
    ORU_LOG(ORU_LOG_INFO, "a");
    ORU_LOG(ORU_LOG_INFO, "b");
    ORU_LOG(ORU_LOG_TEXTDUMP, "c");
    // Taken out before the first ASSERT, which could leave the case early and keep the query in
    // place for later cases.
    oruLogSetShiftQuery(nullptr);
    const auto rows = capture.rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(parse(rows[0].text).messageColour, "ffff88");
    EXPECT_EQ(parse(rows[1].text).messageColour, "eeee88");
    EXPECT_EQ(parse(rows[2].text).messageColour, "ffff88");
}

TEST(oruLog, LoggingOffFormatsNothingAndDeliversNothing)
{
    oruLogCapture capture;
    ORU_LOG(ORU_LOG_INFO, "kept");
    // Copied into a string, because a later row would overwrite the buffer behind the pointer and
    // the comparison would then hold in any case.
    const std::string before = oruLogGetRowBuffer();
    oruLogSetEnabled(false);
    EXPECT_FALSE(oruLogIsActive());
    ORU_LOG(ORU_LOG_ERROR, "dropped %d", 1);
    {
        ORU_SCOPE("off scope");
    }
    EXPECT_EQ(std::string(oruLogGetRowBuffer()), before);
    // The dropped call must not have formatted anything, so the buffer still has the text of the
    // row before it.
    EXPECT_EQ(std::string(oruLogGetMessageBuffer()), "kept");
    EXPECT_EQ(capture.rows().size(), 1u);
}

TEST(oruLog, ActiveNeedsBothTheSwitchAndATarget)
{
    oruLogCapture capture;
    EXPECT_TRUE(oruLogIsActive());
    wxLog* mine = oruLogSetActiveTarget(nullptr);
    // Without this, wx would create a default target as soon as one is asked for, and logging
    // would count as active again.
    wxLog::DontCreateOnDemand();
    EXPECT_FALSE(oruLogIsActive());
    ORU_LOG(ORU_LOG_ERROR, "nowhere");
    wxLog::DoCreateOnDemand();
    // The capture's own target goes back in, so that the capture finds the log as it left it.
    oruLogSetActiveTarget(mine);
    EXPECT_TRUE(capture.rows().empty());
}

TEST(oruLog, LevelsAboveTheThresholdAreWrittenButNotDelivered)
{
    oruLogCapture capture;
    wxLog::SetLogLevel(10000);  // wx's default: lets its own levels through, none of ours
    ORU_LOG(ORU_LOG_ERROR, "program level");
    oruLog("f.cpp", 1, 3, "wx level");
    // Lets all levels through again after the case has lowered the threshold.
    wxLog::SetLogLevel(ULONG_MAX);
    const auto rows = capture.rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(parse(rows[0].text).label, "wxMessage");
    EXPECT_EQ(parse(rows[0].text).message, "wx level");
}

TEST(oruLog, LongMessagesAreCutAt4095Characters)
{
    oruLogCapture capture;
    const std::string longText(5000, 'a');
    ORU_LOG(ORU_LOG_INFO, "%s", longText.c_str());
    // 5000 characters go in and 4095 remain, which with the terminating zero makes 4096.
    EXPECT_EQ(strlen(oruLogGetMessageBuffer()), 4095u);
    ASSERT_EQ(capture.rows().size(), 1u);
    EXPECT_LE(capture.rows()[0].text.size(), 4607u);  // bounded by the row buffer
}

TEST(oruLog, FailedFormatBecomesAnErrorRow)
{
    oruLogCapture capture;
    // A wide character the C locale cannot convert makes vsnprintf fail.
    const wchar_t bad[] = {0x20ac, 0};
    // The call asks for Info, but the row that replaces the failed message is expected as an
    // Error.
    oruLog("f.cpp", 9, ORU_LOG_INFO, "%ls", bad);
    const auto rows = capture.rows();
    ASSERT_EQ(rows.size(), 1u);
    const oruParsedRow r = parse(rows[0].text);
    EXPECT_EQ(r.label, "Error");
    EXPECT_EQ(r.message, "This is not a log message -- You see this message because 'wxVsnprintf' failed.");
}

TEST(oruLog, ScopeRowsAreIndentedPerNestingLevel)
{
    oruLogCapture capture;
    ORU_LOG(ORU_LOG_INFO, "outside");
    {
        // Built directly instead of through the macro, so that the case can choose the line number
        // and, for the inner scope, pass no name at all.
        ScopeTrace outer("a.cpp", 10, "orucX<float, 0>::op");
        ORU_LOG(ORU_LOG_INFO, "inside");
        {
            ScopeTrace inner("a.cpp", 20, nullptr);
        }
    }
    ORU_LOG(ORU_LOG_INFO, "after");
    const auto rows = capture.rows();
    // Three plain rows, and one entering and one leaving row for each of the two scopes.
    ASSERT_EQ(rows.size(), 7u);
    struct Expect {
        int width, depth;
        const char* label;
        const char* message;
    } expect[] = {
        {1, 0, "Info", "outside"},
        {21, 1, "verbose", "-> Entering scope \"orucX<float, 0>::op\""},
        {21, 1, "Info", "inside"},
        {41, 2, "verbose", "-> Entering scope"},
        {41, 2, "verbose", "<- Leaving scope"},
        {21, 1, "verbose", "<- Leaving scope \"orucX<float, 0>::op\""},
        {1, 0, "Info", "after"},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        const oruParsedRow r = parse(rows[i].text);
        EXPECT_EQ(r.width, expect[i].width) << i;
        EXPECT_EQ(r.depth, expect[i].depth) << i;
        EXPECT_EQ(r.label, expect[i].label) << i;
        EXPECT_EQ(r.message, expect[i].message) << i;
    }
    EXPECT_EQ(parse(rows[1].text).line, 10);
    // The leaving row repeats the line where the scope was opened.
    EXPECT_EQ(parse(rows[5].text).line, 10);
}

// Functions of every kind that report the scope name ORU_FUNCTION_SCOPE gives them.
namespace oruScopeFixture {

// A constructor or destructor cannot return its name, so it leaves it here. The pointer is read
// after the function has ended, so the text must outlive the call.
const char* g_lastName = nullptr;

namespace inner {
// Its members differ in the form of their signatures: constructor, destructor, template and
// pointer return types, a lambda and a nested class.
class Worker {
public:
    Worker() { ORU_FUNCTION_SCOPE_NAME(name); g_lastName = name.text; }
    ~Worker() { ORU_FUNCTION_SCOPE_NAME(name); g_lastName = name.text; }
    std::vector<std::string> listItems(int count, const char* prefix) const;
    static const char* const* tableOf(int& index);
    // The lambda is called at once. The name it reports must be that of the function around it,
    // not of its own call operator.
    const char* fromLambda() const
    {
        return [] {
            ORU_FUNCTION_SCOPE_NAME(name);
            return name.text;
        }();
    }
    // A nested class is named without the class around it, so its member is expected as
    // "Part::name".
    class Part {
    public:
        const char* name() const { ORU_FUNCTION_SCOPE_NAME(n); return n.text; }
    };
};

std::vector<std::string> Worker::listItems(int count, const char* prefix) const
{
    ORU_FUNCTION_SCOPE_NAME(name);
    g_lastName = name.text;
    return std::vector<std::string>(static_cast<size_t>(count), prefix);
}

const char* const* Worker::tableOf(int& index)
{
    ORU_FUNCTION_SCOPE_NAME(name);
    // Static because the caller uses the returned pointer after the call; the entry is filled from
    // name on the first call.
    static const char* const table[] = {name.text};
    index = 0;
    return table;
}
}  // namespace inner

}  // namespace oruScopeFixture

namespace {
class LocalWorker {
public:
    void traced() { ORU_FUNCTION_SCOPE(); ORU_LOG(ORU_LOG_INFO, "working"); }
};

// Has no class, a pointer return type and unnamed parameters; only the bare function name may
// remain.
const char* freeFunction(const void*, long)
{
    ORU_FUNCTION_SCOPE_NAME(name);
    return name.text;
}
}  // namespace

bool* freeFunctionReturningAPointer()
{
    ORU_FUNCTION_SCOPE_NAME(name);
    oruScopeFixture::g_lastName = name.text;
    return nullptr;
}

TEST(oruLog, FunctionScopeNamesTheClassThatDoesTheWorkAndTheMember)
{
    using oruScopeFixture::g_lastName;
    using oruScopeFixture::inner::Worker;
    std::vector<std::string> names;
    {
        // The inner block ends the worker's life before the destructor's name is picked up below
        // it.
        Worker worker;
        names.push_back(g_lastName);
        worker.listItems(1, "x");
        names.push_back(g_lastName);
        names.push_back(worker.fromLambda());
        // The part before the bracket is evaluated first in C++17, so tableOf has set index to 0
        // by the time it is used; the -1 is never an index.
        int index = -1;
        names.push_back(Worker::tableOf(index)[index]);
        names.push_back(Worker::Part().name());
    }
    names.push_back(g_lastName);
    names.push_back(freeFunction(nullptr, 0));
    freeFunctionReturningAPointer();
    names.push_back(g_lastName);
    const std::vector<std::string> expected = {
        "Worker::Worker", "Worker::listItems", "Worker::fromLambda", "Worker::tableOf",
        "Part::name",     "Worker::~Worker",   "freeFunction",       "freeFunctionReturningAPointer",
    };
    EXPECT_EQ(names, expected);
}

TEST(oruLog, FunctionScopeNameIsCutFromEitherCompilersSignature)
{
    // The name starts after the return type and any namespaces and ends before the parameter list.
    // Blanks and colons inside template brackets must not count, nor may the parenthesis of
    // "(anonymous namespace)" be taken for the parameters. For a lambda the enclosing function is
    // named.
    struct Case {
        const char* signature;
        const char* name;
    } cases[] = {
        {"void oruControl::OnLDown(wxMouseEvent&)", "oruControl::OnLDown"},
        {"oruTipWindow::~oruTipWindow()", "oruTipWindow::~oruTipWindow"},
        {"std::vector<std::__cxx11::basic_string<char> > ns::A::g() const", "A::g"},
        {"std::map<int, std::pair<int, int> > A::g(std::map<int, int>)", "A::g"},
        {"oruPresetManager* createPresetManager(int32_t)", "createPresetManager"},
        {"oruPresetManager *createPresetManager(int32_t)", "createPresetManager"},
        {"const int& A::ref()", "A::ref"},
        {"void {anonymous}::D::k()", "D::k"},
        {"void (anonymous namespace)::D::k()", "D::k"},
        {"void {anonymous}::anonFree()", "anonFree"},
        {"void (anonymous namespace)::anonFree()", "anonFree"},
        {"A::f(int) const::<lambda()>", "A::f"},
        {"auto A::f(int)::(anonymous class)::operator()() const", "A::f"},
        {"static int A::h()", "A::h"},
        {"int main()", "main"},
    };
    for (const Case& c : cases) {
        const oruScopeNaming::Span span = oruScopeNaming::span(c.signature);
        // The span is a pair of offsets into the signature with end not included: "int main()"
        // gives 4 and 8.
        EXPECT_EQ(std::string(c.signature + span.begin, span.end - span.begin), c.name) << c.signature;
    }
}

TEST(oruLog, FunctionScopeRowsCarryTheMadeName)
{
    oruLogCapture capture;
    LocalWorker().traced();
    const auto rows = capture.rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(parse(rows[0].text).message, "-> Entering scope \"LocalWorker::traced\"");
    EXPECT_EQ(parse(rows[1].text).message, "working");
    EXPECT_EQ(parse(rows[2].text).message, "<- Leaving scope \"LocalWorker::traced\"");
}

TEST(oruLog, DepthIsCountedEvenWithLoggingOff)
{
    oruLogResetForTesting();
    ASSERT_FALSE(oruLogIsActive());
    // There is no target, so no row is written, but the depth still has to rise. Otherwise
    // switching logging on inside a scope would leave the count wrong when that scope ends.
    ORU_SCOPE("quiet");
    const int slot = oruLogGetThreadSlot();
    ASSERT_GE(slot, 0);
    EXPECT_EQ(oruLogGetThreadEntry(slot).depth, 1);
}

TEST(oruLog, ThreadsGetTheirOwnSlotColourAndDepth)
{
    oruLogCapture capture;
    // The main thread logs first and so takes slot 0, which leaves slot 1 for the worker.
    ORU_LOG(ORU_LOG_INFO, "main");
    std::string second;
    uint32_t secondId = 0;
    std::thread([&] {
        secondId = oruGetCurrentThreadId();
        ORU_SCOPE("worker");
    }).join();
    ORU_LOG(ORU_LOG_INFO, "main again");
    const auto rows = capture.rows();
    // One row from before the thread, its entering and leaving rows, and one from after it. The
    // join fixes this order and makes secondId ready to read.
    ASSERT_EQ(rows.size(), 4u);
    const oruParsedRow main = parse(rows[0].text);
    EXPECT_EQ(main.slot, 0);
    EXPECT_EQ(main.threadColour, "ffffffff");
    const oruParsedRow worker = parse(rows[1].text);
    EXPECT_EQ(worker.slot, 1);
    EXPECT_EQ(worker.threadId, hex8(secondId));
    EXPECT_EQ(worker.width, 21);
    // The main thread's depth was untouched by the worker's scope.
    EXPECT_EQ(parse(rows[3].text).width, 1);
    // Pale colour: each component 150..249.
    const uint32_t colour = std::stoul(worker.threadColour, nullptr, 16);
    // Takes the red, green and blue parts in turn.
    for (int shift : {16, 8, 0}) {
        const uint32_t c = (colour >> shift) & 0xff;
        EXPECT_GE(c, 150u);
        EXPECT_LE(c, 249u);
    }
    // The same slot gets the same colour in another run.
    oruLogResetForTesting();
    // The main thread has to claim slot 0 again first, or the new thread would get that one and
    // not slot 1.
    oruLogGetThreadSlot();
    std::thread([] { oruLogGetThreadSlot(); }).join();
    EXPECT_EQ(oruLogGetThreadColour(1), colour);
}

TEST(oruLog, NinthThreadHasNoSlotAndChangesNoDepth)
{
    oruLogCapture capture;
    // The threads run one after another, yet each gets a slot of its own: a thread that has ended
    // does not give its slot back.
    for (int i = 0; i < ORU_LOG_THREADS; ++i)
        std::thread([] { ORU_LOG(ORU_LOG_INFO, "taker"); }).join();
    uint32_t ninthId = 0;
    std::thread([&] {
        ninthId = oruGetCurrentThreadId();
        ORU_SCOPE("ninth");
        ORU_LOG(ORU_LOG_INFO, "ninth inside");
    }).join();
    const auto rows = capture.rows();
    // The extra three are the entering, inside and leaving rows of the thread that found no slot.
    ASSERT_EQ(rows.size(), ORU_LOG_THREADS + 3u);
    std::set<int> slots;
    for (int i = 0; i < ORU_LOG_THREADS; ++i)
        slots.insert(parse(rows[i].text).slot);
    EXPECT_EQ(slots.size(), size_t(ORU_LOG_THREADS));
    for (size_t i = ORU_LOG_THREADS; i < rows.size(); ++i) {
        const oruParsedRow r = parse(rows[i].text);
        EXPECT_EQ(r.slot, -1);
        // Without a slot there is no place to count the depth, so these rows stay unindented even
        // inside a scope. They share one colour, and only the thread id tells whose they are.
        EXPECT_EQ(r.width, 1);
        EXPECT_EQ(r.depth, 0);
        EXPECT_EQ(r.threadColour, "deffde");
        EXPECT_EQ(r.threadId, hex8(ninthId));
    }
}

TEST(oruLog, ConcurrentThreadsNeverInterleaveRows)
{
    oruLogCapture capture;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i) {
                ORU_SCOPE("loop");
                ORU_LOG(ORU_LOG_INFO, "thread %d row %d", t, i);
            }
        });
    for (auto& th : threads)
        th.join();
    const auto rows = capture.rows();
    // Four threads with 200 rounds each, and three rows a round: entering, message and leaving,
    // 2400 in all.
    ASSERT_EQ(rows.size(), 4u * 200u * 3u);
    for (const auto& row : rows) {
        const oruParsedRow r = parse(row.text);
        // Rows of different threads may come in any order, but each has to parse as a whole. A
        // depth other than 1 would mean that threads were counting in each other's entries.
        EXPECT_EQ(r.depth, 1);
    }
}
