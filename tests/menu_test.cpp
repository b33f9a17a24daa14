// Menu bars driven through the whole program: layout of row 1 and the keys.
#include <gtest/gtest.h>

#include "tests/support.h"

namespace {
// The top bar's labels and their first columns.
const int topStarts[] = {1, 7, 12, 21, 28, 34};

int selectedTopItem(const HeadlessFrame& f) {
    int found = 0;
    for (int item = 0; item < 5; ++item) {
        bool lit = true;
        for (int x = topStarts[item]; x < topStarts[item + 1]; ++x) lit = lit && attrAt(f, x, 1) == 25;
        if (lit) {
            EXPECT_EQ(found, 0) << "two items lit";
            found = item + 1;
        }
    }
    return found;
}
}  // namespace

TEST(Menu, TopBarFillsRowOne) {
    ProgramRun run = runKelvot("x");
    ASSERT_FALSE(run.frames.empty());
    const HeadlessFrame& f = run.frames.back();
    EXPECT_EQ(rowText(f, 1), " Mpic  Bmp  Options  About  Quit " + std::string(47, '\xB0'));
    for (int x = 1; x <= 6; ++x) EXPECT_EQ(attrAt(f, x, 1), 25) << x;
    for (int x = 7; x <= 80; ++x) EXPECT_EQ(attrAt(f, x, 1), 112) << x;
    EXPECT_EQ(f.cursorX, 79);
    EXPECT_EQ(f.cursorY, 0);
    // The start-up background: light shade in light grey on black.
    EXPECT_EQ(charAt(f, 40, 12), 176);
    EXPECT_EQ(attrAt(f, 40, 12), 7);
    EXPECT_EQ(run.status, 255);  // the script ran out: ends as on the break key
}

TEST(Menu, KeysMoveTheSelection) {
    struct Case { const char* keys; int selected; } cases[] = {
        {"{Left}", 1}, {"{Up}", 1}, {"{ShiftTab}", 1},
        {"{Right}{Right}{Right}{Right}{Right}{Right}", 5}, {"{Down}{Down}{Down}{Down}{Down}", 5},
        {"{Tab}{Tab}{Tab}{Tab}{Tab}{Tab}", 5}, {"{End}", 5}, {"{End}{Home}", 1}, {"{PgDn}", 5},
        {"{PgDn}{PgUp}", 1}, {"{Tab}{Tab}{ShiftTab}", 2}, {"{Right}{Right}{Left}", 2},
        // Upper-case letters share the key codes; lower case does nothing.
        {"P", 2}, {"p", 1}, {"MM", 3}, {"MMH", 2}, {"MMK", 2}, {"O", 5}, {"Q", 5}, {"OG", 1},
        {"OI", 1}, {"mmqo", 1}, {"{Ctrl-I}{Ctrl-I}", 3}, {"{Ctrl-I}{Ctrl-I}{Ctrl-O}", 2},
        // Keys typed ahead while the program was busy are discarded: only the first counts.
        {"[{Right}{Right}{Right}]", 2}, {"{Right}[{Right}{Right}{Right}{Right}]", 3},
    };
    for (const Case& c : cases) {
        ProgramRun run = runKelvot(std::string("x") + c.keys);
        ASSERT_FALSE(run.frames.empty()) << c.keys;
        EXPECT_EQ(selectedTopItem(run.frames.back()), c.selected) << c.keys;
    }
}

TEST(Menu, SubmenuBarsAndReopening) {
    // Bmp submenu, move to View, Esc back to the top bar: Bmp still selected.
    ProgramRun back = runKelvot("x{Right}{Enter}{Right}{Right}{Esc}");
    EXPECT_EQ(selectedTopItem(back.frames.back()), 2);
    // Enter re-opens it on its first item, which shows the picture's name.
    ProgramRun again = runKelvot("x{Right}{Enter}{Right}{Right}{Esc}{Enter}");
    const HeadlessFrame& f = again.frames.back();
    EXPECT_EQ(rowText(f, 1).substr(0, 48), " noname.bmp  Load  View  Convert  Quit " + std::string(9, '\xB0'));
    for (int x = 1; x <= 12; ++x) EXPECT_EQ(attrAt(f, x, 1), 25);
    EXPECT_EQ(attrAt(f, 13, 1), 112);

    ProgramRun mpic = runKelvot("x{Enter}");
    EXPECT_EQ(rowText(mpic.frames.back(), 1).substr(0, 12), " noname.art ");
    ProgramRun options = runKelvot("x{Right}{Right}{Enter}{End}");
    EXPECT_EQ(rowText(options.frames.back(), 1).substr(0, 48),
              " .art Directory  .bmp Directory  Save .cfg  Quit");
    EXPECT_EQ(attrAt(options.frames.back(), 45, 1), 25);
}

TEST(Menu, MenuWaitsDoNotBeep) {
    // Only the title screen's pause beeps; the menu moves are silent.
    ProgramRun run = runKelvot("x{Right}{Right}{Left}");
    EXPECT_EQ(countEvents(run, "tone 330"), 1);
}
