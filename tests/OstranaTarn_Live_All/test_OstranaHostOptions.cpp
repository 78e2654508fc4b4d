// The real OstranaHost's command line without a display: --help and --version answer and end
// with 0; an option it does not know ends it with 2, "unknown option" and the usage on stderr,
// before the GUI (which would need the display) or the state folder are touched.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

namespace {

const std::string kHost = OSTRANA_HOST_EXE;

std::string readText(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct HostRun {
    int exitCode = -1;
    std::string out, err;
};

// Runs the program with `arguments` (shell words), no display, and its installation folder
// pointed at `installDir`.
HostRun runHost(const std::string& arguments, const std::filesystem::path& installDir, const std::filesystem::path& work)
{
    const std::filesystem::path out = work / "stdout.txt", err = work / "stderr.txt";
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY OSTRANA_INSTALL_DIR='" + installDir.string() + "' '" +
                                kHost + "' " + arguments + " >'" + out.string() + "' 2>'" + err.string() + "' </dev/null";
    const int status = std::system(command.c_str());
    HostRun run;
    if (status != -1 && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    run.out = readText(out);
    run.err = readText(err);
    return run;
}

struct OptionCase {
    const char* arguments;
    int exitCode;
    const char* onStdout;  // a text stdout holds (empty: stdout stays empty)
    const char* onStderr;  // a text stderr holds (empty: stderr stays empty)
};

const OptionCase kCases[] = {
    {"--help", 0, "Usage: OstranaHost", ""},
    {"-h", 0, "Usage: OstranaHost", ""},
    {"--version", 0, "OstranaHost " OSTRANA_VERSION "\n", ""},
    {"--bogus", 2, "", "OstranaHost: unknown option: --bogus\nUsage: OstranaHost"},
    {"-v", 2, "", "OstranaHost: unknown option: -v\nUsage: OstranaHost"},
    {"somefile.bank", 2, "", "OstranaHost: unknown option: somefile.bank\nUsage: OstranaHost"},
    // The first argument decides.
    {"--bogus --help", 2, "", "unknown option: --bogus\n"},
    {"--version --bogus", 0, "OstranaHost " OSTRANA_VERSION "\n", ""},
};

}  // namespace

TEST(OstranaHostOptions, AnswersWithoutADisplayAndRefusesWhatItDoesNotKnow)
{
    std::string pattern = "/tmp/ostrana_optionsXXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path work = pattern, install = work / "install";
    std::filesystem::create_directories(install);
    for (const OptionCase& c : kCases) {
        SCOPED_TRACE(c.arguments);
        const HostRun run = runHost(c.arguments, install, work);
        EXPECT_EQ(run.exitCode, c.exitCode) << "stdout: " << run.out << "\nstderr: " << run.err;
        if (*c.onStdout) {
            EXPECT_NE(run.out.find(c.onStdout), std::string::npos) << run.out;
        } else {
            EXPECT_EQ(run.out, "");
        }
        if (*c.onStderr) {
            EXPECT_NE(run.err.find(c.onStderr), std::string::npos) << run.err;
        } else {
            EXPECT_EQ(run.err, "");
        }
        // The usage on stderr is the whole of it, with the options it names.
        if (c.exitCode == 2) {
            EXPECT_NE(run.err.find("--version   print the version and exit"), std::string::npos);
        }
        // Nothing started: the installation folder got no state, no log.
        EXPECT_TRUE(std::filesystem::is_empty(install)) << "the program wrote into its installation folder";
    }
    std::filesystem::remove_all(work);
}
