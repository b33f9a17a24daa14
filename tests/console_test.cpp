// The console model: wrapping and scrolling inside the window, attributes.
#include <gtest/gtest.h>

#include "platform/console.h"
#include "platform/headless.h"

TEST(Console, WritesWrapAndScrollInsideTheWindow) {
    consoleReset();
    setWindow(10, 5, 14, 6);  // 5 columns, 2 rows
    textAttr = 0x1F;
    writeText("abcdefgh");  // wraps after "abcde"
    EXPECT_EQ(screenRowText(textScreen, 5).substr(9, 5), "abcde");
    EXPECT_EQ(screenRowText(textScreen, 6).substr(9, 5), "fgh  ");
    EXPECT_EQ(cursorColumn(), 4);
    newLine();  // below the last row: scroll up, new row blank in textAttr
    EXPECT_EQ(screenRowText(textScreen, 5).substr(9, 5), "fgh  ");
    EXPECT_EQ(screenRowText(textScreen, 6).substr(9, 5), "     ");
    EXPECT_EQ(screenAttr(textScreen, 12, 6), 0x1F);
    EXPECT_EQ(cursorRow(), 2);
    EXPECT_EQ(cursorColumn(), 1);
    // Outside the window nothing changed.
    EXPECT_EQ(screenChar(textScreen, 9, 5), ' ');
    EXPECT_EQ(screenAttr(textScreen, 15, 5), 7);
}

TEST(Console, WindowAndCursorRules) {
    consoleReset();
    setWindow(0, 1, 10, 10);  // off-screen: ignored
    EXPECT_EQ(windowMin, 0);
    setWindow(5, 5, 4, 10);   // empty: ignored
    EXPECT_EQ(windowMin, 0);
    setWindow(3, 4, 10, 8);
    EXPECT_EQ(cursorColumn(), 1);
    EXPECT_EQ(cursorScreenX(), 2);
    moveCursor(9, 1);         // outside the window: ignored
    EXPECT_EQ(cursorColumn(), 1);
    moveCursor(8, 5);
    EXPECT_EQ(cursorScreenX(), 9);
    EXPECT_EQ(cursorScreenY(), 7);
}

TEST(Console, ForegroundAndBackground) {
    consoleReset();
    textAttr = 0x00;
    setBackground(1);
    setForeground(15);
    EXPECT_EQ(textAttr, 0x1F);
    setForeground(20);  // above 15: blink plus the low nibble
    EXPECT_EQ(textAttr, 0x94);
    setBackground(12);  // only three bits of background
    EXPECT_EQ(textAttr, 0xC4);
}

TEST(Console, ReadLineEditsAndEchoes) {
    struct Case { const char* keys; const char* line; const char* echo; } cases[] = {
        {"abc{Enter}", "abc", "abc  "},
        {"abc{BS}d{Enter}", "abd", "abd  "},
        {"ab{Esc}xy{Enter}", "xy", "xy   "},
        {"{BS}a{Left}{F1}{Tab}b{Enter}", "ab", "ab   "},  // control and extended keys do nothing
        {"abcdefg{BS}{BS}{Enter}", "abcde", "abcde"},     // back across the wrapped row
    };
    for (const Case& c : cases) {
        useHeadlessFrontend();
        ASSERT_TRUE(headlessSetScript(c.keys));
        consoleStart();
        setWindow(10, 5, 14, 7);  // 5 columns
        EXPECT_EQ(readLine(), c.line) << c.keys;
        EXPECT_EQ(screenRowText(textScreen, 5).substr(9, 5), c.echo) << c.keys;
        EXPECT_EQ(cursorColumn(), 1) << c.keys;  // Enter ends with a new line
    }
    useHeadlessFrontend();
    std::string many(130, 'k');
    ASSERT_TRUE(headlessSetScript(many + "{Enter}"));
    consoleStart();
    EXPECT_EQ(readLine().size(), 126u);
}
