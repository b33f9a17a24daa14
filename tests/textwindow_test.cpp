// Pop-up windows: the covered rectangle, frame, shadow, title, and the exact
// restore of everything beneath, stacked windows included.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/console.h"
#include "platform/headless.h"
#include "textui/window.h"

namespace {
std::uint8_t ch(int x, int y) { return screenChar(textScreen, x, y); }
std::uint8_t at(int x, int y) { return screenAttr(textScreen, x, y); }

// A screen where every cell differs, so a wrong restore shows.
void paintPattern() {
    for (int i = 0; i < 2000; ++i) {
        textScreen[i * 2] = static_cast<std::uint8_t>('A' + i % 26);
        textScreen[i * 2 + 1] = static_cast<std::uint8_t>(i % 127 + 1);
    }
}

int countCells(const TextWindow& w) {
    int n = 0;
    for (SavedCell* c = w.cells; c; c = c->next) ++n;
    return n;
}
}  // namespace

TEST(TextWindow, LoadingWindowCellByCell) {
    consoleReset();
    paintPattern();
    std::vector<std::uint8_t> before(textScreen, textScreen + textScreenBytes);
    TextWindow w{};
    openWindow(10, 12, 20, 12, 31, " Loading ", w);
    EXPECT_EQ(w.left, 9);
    EXPECT_EQ(w.top, 11);
    EXPECT_EQ(w.spanX, 13);
    EXPECT_EQ(w.spanY, 3);
    EXPECT_EQ(countCells(w), 56);
    EXPECT_EQ(ch(9, 11), 201);
    EXPECT_EQ(ch(21, 11), 187);
    EXPECT_EQ(ch(9, 13), 200);
    EXPECT_EQ(ch(21, 13), 188);
    EXPECT_EQ(ch(9, 12), 186);
    EXPECT_EQ(ch(21, 12), 186);
    EXPECT_EQ(at(9, 12), 31);
    for (int x = 10; x <= 20; ++x) {
        EXPECT_EQ(ch(x, 13), 205) << x;
        EXPECT_EQ(at(x, 13), 31) << x;
    }
    for (int x = 10; x <= 22; ++x) EXPECT_EQ(at(x, 14), 8) << x;
    for (int y = 12; y <= 14; ++y) EXPECT_EQ(at(22, y), 8) << y;
    // Shadow keeps the characters; the two outer corners keep everything.
    EXPECT_EQ(ch(15, 14), before[(13 * 80 + 14) * 2]);
    EXPECT_EQ(ch(9, 14), before[(13 * 80 + 8) * 2]);
    EXPECT_EQ(at(9, 14), before[(13 * 80 + 8) * 2 + 1]);
    EXPECT_EQ(at(22, 11), before[(10 * 80 + 21) * 2 + 1]);
    // The title " Loading " fills columns 11..19 of row 11.
    EXPECT_EQ(ch(10, 11), 205);
    for (int x = 11; x <= 19; ++x) EXPECT_EQ(ch(x, 11), static_cast<std::uint8_t>(" Loading "[x - 11])) << x;
    EXPECT_EQ(ch(20, 11), 205);
    for (int x = 10; x <= 20; ++x) {
        EXPECT_EQ(ch(x, 12), ' ');
        EXPECT_EQ(at(x, 12), 31);
    }
    EXPECT_EQ(cursorScreenX(), 9);
    EXPECT_EQ(cursorScreenY(), 11);
    EXPECT_EQ(textAttr, 31);
    closeWindow(w);
    EXPECT_EQ(0, std::memcmp(before.data(), textScreen, textScreenBytes));
}

TEST(TextWindow, WholeScreenWindowAndEdgeRules) {
    consoleReset();
    TextWindow w{};
    openWindow(1, 1, 80, 25, 31, "X", w);
    EXPECT_EQ(countCells(w), 2000);
    EXPECT_EQ(ch(1, 1), 201);
    EXPECT_EQ(ch(79, 1), 187);
    EXPECT_EQ(ch(1, 24), 200);
    EXPECT_EQ(ch(79, 24), 188);
    EXPECT_EQ(at(80, 25), 8);
    EXPECT_EQ(at(80, 2), 8);
    EXPECT_EQ(windowMin, 0x0101);  // text area columns 2..78, rows 2..23
    EXPECT_EQ(windowMax, (22 << 8) | 77);
    closeWindow(w);
    // The console window is the whole screen again, so a clear clears it all.
    textAttr = 0x1E;
    clearWindow();
    EXPECT_EQ(at(1, 1), 0x1E);
    EXPECT_EQ(at(80, 25), 0x1E);

    struct Case { int x1, x2, left, right; } cases[] = {{1, 40, 1, 42}, {2, 40, 1, 42}, {5, 78, 4, 80}, {5, 79, 4, 80}, {5, 77, 4, 79}};
    for (const Case& c : cases) {
        TextWindow e{};
        openWindow(static_cast<std::uint8_t>(c.x1), 5, static_cast<std::uint8_t>(c.x2), 6, 31, "", e);
        EXPECT_EQ(e.left, c.left) << c.x1;
        EXPECT_EQ(e.left + e.spanX, c.right) << c.x2;
        closeWindow(e);
    }
}

TEST(TextWindow, TitlesAreCut) {
    struct Case { const char* title; int x1, x2; const char* shown; } cases[] = {
        {" A very long title ", 10, 40, " A very lo"},  // first 10 characters
        {" Loading ", 10, 13, " L"},                    // R-L-4 = 2
        {" Loading ", 10, 11, ""},                      // R-L = 4: no title
    };
    for (const Case& c : cases) {
        consoleReset();
        TextWindow w{};
        openWindow(static_cast<std::uint8_t>(c.x1), 5, static_cast<std::uint8_t>(c.x2), 5, 31, c.title, w);
        std::string row = screenRowText(textScreen, 4);
        std::string expected = std::string(1, '\xC9') + std::string(1, '\xCD') + c.shown;
        EXPECT_EQ(row.substr(c.x1 - 2, expected.size()), expected) << c.title;
        EXPECT_LE(w.title.length, 10);
        closeWindow(w);
    }
}

TEST(TextWindow, BlinkBitOnlyInTheFrame) {
    consoleReset();
    TextWindow w{};
    openWindow(10, 5, 30, 6, 0x9F, " T ", w);
    EXPECT_EQ(at(9, 5), 0x9F);
    EXPECT_EQ(at(11, 4), 0x1F);  // the title
    EXPECT_EQ(at(12, 5), 0x1F);  // the text area
    EXPECT_EQ(textAttr, 0x1F);
    closeWindow(w);
}

TEST(TextWindow, StackedWindowsRestoreExactly) {
    consoleReset();
    paintPattern();
    std::vector<std::uint8_t> base(textScreen, textScreen + textScreenBytes);
    TextWindow dialog{}, list{};
    openWindow(18, 12, 38, 15, 31, " Art Name ", dialog);
    newLine();
    writeText(" Old Name: ");
    textAttr = 25;
    writeText("noname");
    std::vector<std::uint8_t> withDialog(textScreen, textScreen + textScreenBytes);
    int cx = cursorScreenX(), cy = cursorScreenY();
    std::uint16_t wmin = windowMin, wmax = windowMax;
    openWindow(28, 6, 42, 14, 31, " Mpics ", list);
    writeText(" something");
    closeWindow(list);
    EXPECT_EQ(0, std::memcmp(withDialog.data(), textScreen, textScreenBytes));
    EXPECT_EQ(cursorScreenX(), cx);
    EXPECT_EQ(cursorScreenY(), cy);
    EXPECT_EQ(windowMin, wmin);
    EXPECT_EQ(windowMax, wmax);
    EXPECT_EQ(textAttr, 25);
    closeWindow(dialog);
    EXPECT_EQ(0, std::memcmp(base.data(), textScreen, textScreenBytes));
    EXPECT_EQ(windowMin, 0);
    EXPECT_EQ(textAttr, 7);
}

TEST(TextWindow, FillScreenLeavesConsoleState) {
    consoleReset();
    setWindow(5, 5, 20, 10);
    moveCursor(3, 2);
    textAttr = 0x4E;
    fillScreen(176, 7);
    EXPECT_EQ(ch(1, 1), 176);
    EXPECT_EQ(at(80, 25), 7);
    EXPECT_EQ(cursorColumn(), 3);
    EXPECT_EQ(cursorRow(), 2);
    EXPECT_EQ(textAttr, 0x4E);
    EXPECT_EQ(windowMin, (4 << 8) | 4);
}
