// The program's road from the title screen through the menus to the end.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <regex>

#include "platform/console.h"
#include "tests/support.h"

TEST(Flow, TitleScreenThenMenusThenFarewell) {
    TempDir dir(true);
    ProgramRun run = runKelvot("x{Esc}y");
    EXPECT_EQ(run.status, 0);
    const HeadlessFrame* title = lastFrameWith(run, " Press any key...");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(rowText(*title, 1), std::string(80, ' '));
    EXPECT_NE(rowText(*title, 2).find("kelvot 1.0"), std::string::npos);
    EXPECT_EQ(rowText(*title, 7).substr(0, 17), " Press any key...");
    EXPECT_EQ(attrAt(*title, 40, 20), 25);
    for (int row = 1; row <= 7; ++row)
        EXPECT_EQ(rowText(*title, row).back(), ' ') << "line " << row << " may wrap";

    // Esc on the top bar: the farewell window at once, one key, exit 0.
    const HeadlessFrame* bye = lastFrameWith(run, " Good Bye ");
    ASSERT_NE(bye, nullptr);
    EXPECT_EQ(charAt(*bye, 7, 19), 201);
    EXPECT_EQ(attrAt(*bye, 7, 19), 31);
    EXPECT_EQ(attrAt(*bye, 9, 20), 25);
    EXPECT_EQ(charAt(*bye, 72, 20), ' ') << "the thanks line must not fill the row";
    // Only the title screen beeped: menus and the farewell wait silently.
    EXPECT_EQ(countEvents(run, "tone 330"), 1);
    // The end clears the screen in white on black, cursor home.
    EXPECT_EQ(screenChar(textScreen, 40, 12), ' ');
    EXPECT_EQ(screenAttr(textScreen, 40, 12), 15);
    EXPECT_EQ(cursorScreenX(), 0);
    EXPECT_EQ(cursorScreenY(), 0);
}

TEST(Flow, QuitItemEndsLikeEsc) {
    TempDir dir(true);
    ProgramRun run = runKelvot("x{End}{Enter}z");
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(lastFrameWith(run, " Good Bye "), nullptr);
}

TEST(Flow, AboutWindowsReturnToTheSameItem) {
    TempDir dir(true);
    ProgramRun program = runKelvot("x{End}{Left}{Enter}{Enter}");
    const HeadlessFrame& p = program.frames.back();
    EXPECT_EQ(rowText(p, 5).substr(6, 49), "\xC9\xCD Program " + std::string(36, '\xCD') + "\xBB\xB0");
    EXPECT_EQ(rowText(p, 9).substr(7, 46), " This program lets you convert your favourite ");
    EXPECT_EQ(rowText(p, 12).substr(7, 46), "   MPIC from The Advanced Art Studio (tm) ).  ");
    EXPECT_EQ(rowText(p, 20).substr(7, 46), "                Press any key...              ");
    EXPECT_EQ(attrAt(p, 20, 20), 31);
    for (int row = 6; row <= 21; ++row) EXPECT_EQ(charAt(p, 53, row), ' ') << "wrapped line " << row;
    EXPECT_EQ(p.cursorX, 7 + 32);
    EXPECT_EQ(p.cursorY, 19);

    // A key closes it: the About bar again with Program still selected.
    ProgramRun closed = runKelvot("x{End}{Left}{Enter}{Enter}k");
    const HeadlessFrame& c = closed.frames.back();
    EXPECT_EQ(rowText(c, 1).substr(0, 27), " Program  Greetings  Quit \xB0");
    EXPECT_EQ(attrAt(c, 2, 1), 25);
    EXPECT_EQ(charAt(c, 8, 5), 176) << "the window left nothing behind";
    EXPECT_EQ(countEvents(closed, "tone 330"), 2);

    // Greetings opens a window titled " Hello! ".
    ProgramRun hello = runKelvot("x{End}{Left}{Enter}{Right}{Enter}");
    const HeadlessFrame& h = hello.frames.back();
    EXPECT_EQ(rowText(h, 5).substr(18, 10), " Hello! \xCD\xCD");
    EXPECT_EQ(rowText(h, 7).substr(17, 46), "     Greetings fly to following persons:      ");
    EXPECT_EQ(rowText(h, 20).substr(17, 30), "              Press any key...");
    for (int row = 6; row <= 21; ++row) EXPECT_EQ(charAt(h, 63, row), ' ') << "wrapped line " << row;

    // Quit from the About bar, then Enter re-opens it on its first item.
    ProgramRun reopen = runKelvot("x{End}{Left}{Enter}{Right}{Enter}k{End}{Enter}{Enter}");
    EXPECT_EQ(attrAt(reopen.frames.back(), 2, 1), 25);
    EXPECT_EQ(rowText(reopen.frames.back(), 1).substr(0, 9), " Program ");
}

TEST(Flow, BreakKeyEndsWith255) {
    TempDir dir(true);
    ProgramRun run = runKelvot("x{Right}{Break}");
    EXPECT_EQ(run.status, 255);
    // "^C" and a new line were written at the cursor (column 80 of row 1).
    EXPECT_EQ(screenChar(textScreen, 80, 1), '^');
    EXPECT_EQ(screenChar(textScreen, 1, 2), 'C');
}

TEST(Flow, RuntimeErrorReportInASubprocess) {
    TempDir dir;
    // A settings file that cannot be read in full ends the start-up with error 100.
    writeFile(dir.file("kelvot.cfg"), std::vector<std::uint8_t>(100, 0));
    ProcessResult r = runKelvotProcess("x{Esc}y", dir.path);
    EXPECT_EQ(r.status, 100);
    EXPECT_TRUE(std::regex_match(r.out, std::regex("Runtime error 100 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n")))
        << r.out;
}

TEST(Flow, ExitStatusStandsWhenNobodyReadsStandardOutput) {
    // As in "kelvot | head -c0": the report cannot be written, the status is still the error's.
    struct Case { const char* name; std::size_t cfgBytes; const char* env; int status; } cases[] = {
        {"short settings file", 100, nullptr, 100},
        {"heap exhausted", 0, "KELVOT_HEAP_LIMIT=20000", 203},
    };
    for (const Case& c : cases) {
        TempDir dir;
        if (c.cfgBytes) writeFile(dir.file("kelvot.cfg"), std::vector<std::uint8_t>(c.cfgBytes, 0));
        int out[2];
        ASSERT_EQ(::pipe(out), 0);
        ::close(out[0]);
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (::chdir(dir.path.c_str()) != 0) ::_exit(127);
            ::dup2(out[1], 1);
            ::signal(SIGPIPE, SIG_DFL);
            ::setenv("KELVOT_FRONTEND", "headless", 1);
            ::setenv("KELVOT_KEYS", "x{Esc}y", 1);
            if (c.env) ::putenv(const_cast<char*>(c.env));
            ::execl(KELVOT_BINARY, KELVOT_BINARY, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status)) << c.name << ": killed by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), c.status) << c.name;
    }
}

TEST(Flow, HeapExhaustedIsError203) {
    TempDir dir;
    ProcessResult r = runKelvotProcess("x{Esc}y", dir.path, {"KELVOT_HEAP_LIMIT=20000"});
    EXPECT_EQ(r.status, 203);
    EXPECT_TRUE(std::regex_match(r.out, std::regex("Runtime error 203 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n")))
        << r.out;
}
