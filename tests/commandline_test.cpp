// kelvot's command line: only --version and --help are answered; anything
// else is refused before the program starts.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support.h"

namespace {
ProcessResult runWithArguments(const std::vector<std::string>& args, const TempDir& dir) {
    const std::string outPath = dir.file("out"), errPath = dir.file("err");
    pid_t pid = ::fork();
    if (pid == 0) {
        int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, 1);
        ::dup2(err, 2);
        // Were the program started, it would show its title screen here.
        ::setenv("KELVOT_FRONTEND", "headless", 1);
        ::setenv("KELVOT_KEYS", "x{Esc}y", 1);
        std::vector<char*> argv{const_cast<char*>(KELVOT_BINARY)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (::chdir(dir.path.c_str()) == 0) ::execv(KELVOT_BINARY, argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ProcessResult result;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    auto text = [](const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); };
    result.out = text(readFile(outPath));
    result.err = text(readFile(errPath));
    return result;
}
}  // namespace

TEST(CommandLine, VersionAndHelpAnswerWithoutStarting) {
    TempDir dir;
    ProcessResult version = runWithArguments({"--version"}, dir);
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("kelvot ") + KELVOT_VERSION + "\n");
    EXPECT_EQ(version.err, "");

    ProcessResult help = runWithArguments({"--help"}, dir);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: kelvot [--version | --help]\n", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("--version"), std::string::npos);
    EXPECT_EQ(help.err, "");
}

TEST(CommandLine, AnyOtherArgumentIsRefusedWithStatus2) {
    struct Case {
        std::vector<std::string> args;
        const char* named;  // the argument the message quotes
    };
    const Case cases[] = {
        {{"-v"}, "'-v'"},
        {{"--Version"}, "'--Version'"},
        {{"picture.bmp"}, "'picture.bmp'"},
        {{""}, "''"},
        {{"--version", "extra"}, "'extra'"},
        {{"--help", "--help"}, "'--help'"},
        {{"extra", "--version"}, "'extra'"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.named);
        ProcessResult r = runWithArguments(c.args, dir);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(std::string("unexpected argument ") + c.named), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("Usage: kelvot"), std::string::npos) << r.err;
    }
}
