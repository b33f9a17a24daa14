// The Set Name dialogs (Mpic and Bmp menus) and the directory dialogs
// (Options menu), driven through the whole program.
#include <gtest/gtest.h>

#include <string>

#include "app/globals.h"
#include "platform/files.h"
#include "tests/support.h"

namespace {
// Keys from the title screen to the open Set Name dialog of each kind.
const std::string openArtName = "x{Enter}{Enter}";
const std::string openBmpName = "x{Right}{Enter}{Enter}";
// ... and to the directory dialogs of the Options menu.
const std::string openArtDir = "x{Right}{Right}{Enter}{Enter}";
const std::string openBmpDir = "x{Right}{Right}{Enter}{Right}{Enter}";

// The name dialog's interior is columns 18..38, rows 12..15.
std::string nameLine(const HeadlessFrame& f, int line) { return rowText(f, 11 + line).substr(17, 21); }
// The directory dialog's interior is columns 4..76, rows 4..8.
std::string dirLine(const HeadlessFrame& f, int line) { return rowText(f, 3 + line).substr(3, 73); }

std::string padded(const std::string& s, std::size_t width) { return s + std::string(width - s.size(), ' '); }

std::string startDirectory() { return currentDirectory() + "/"; }
}  // namespace

TEST(Names, DialogLayout) {
    TempDir dir(true);
    struct Case { std::string keys; const char* title; } cases[] = {
        {openArtName, " Art Name "}, {openBmpName, " Bmp Name "}};
    for (const Case& c : cases) {
        ProgramRun run = runKelvot(c.keys + "ab");
        ASSERT_FALSE(run.frames.empty());
        const HeadlessFrame& f = run.frames.back();
        EXPECT_EQ(rowText(f, 11).substr(18, 10), c.title);
        EXPECT_EQ(charAt(f, 17, 11), 201);
        EXPECT_EQ(charAt(f, 39, 16), 188);
        EXPECT_EQ(nameLine(f, 1), std::string(21, ' '));
        EXPECT_EQ(nameLine(f, 2), padded(" Old Name: noname", 21));
        EXPECT_EQ(nameLine(f, 3), padded(" New Name: ab", 21)) << "typed keys are echoed after the prompt";
        EXPECT_EQ(attrAt(f, 18, 13), 31);
        for (int x = 29; x <= 34; ++x) EXPECT_EQ(attrAt(f, x, 13), 25) << "the old name is highlighted";
        EXPECT_EQ(attrAt(f, 18, 14), 31);
        EXPECT_EQ(attrAt(f, 29, 14), 31);
        EXPECT_EQ(f.cursorX, 30);  // after "ab", column 31
        EXPECT_EQ(f.cursorY, 13);
        EXPECT_EQ(countEvents(run, "tone 330"), 1) << "a typed line is read without a beep";
    }
}

TEST(Names, TypedNameIsFilteredAndShownAtOnce) {
    TempDir dir(true);
    struct Case { const char* typed; const char* kept; } cases[] = {
        {"ab cd", "ab"},             // a blank after the second letter
        {"12345678901", "12345678"}, // eleven digits
        {"MyPic.ArT", "MyPic"},      // with its extension, in mixed case
        {"Zz9-old", "Zz9"},
        {"ABCDEFGHIJ.bmp", "ABCDEFGH"},
    };
    for (bool art : {true, false}) {
        for (const Case& c : cases) {
            ProgramRun run = runKelvot((art ? openArtName : openBmpName) + c.typed + "{Enter}");
            ASSERT_FALSE(run.frames.empty());
            const std::string label = std::string(" ") + c.kept + (art ? ".art " : ".bmp ");
            EXPECT_EQ((art ? artName : bmpName).str(), c.kept) << c.typed;
            EXPECT_EQ((art ? bmpName : artName).str(), "noname") << "the other kind keeps its name";
            // Back on the submenu bar, whose first item shows the new name at once.
            const HeadlessFrame& f = run.frames.back();
            EXPECT_EQ(rowText(f, 1).substr(0, label.size()), label) << c.typed;
            EXPECT_EQ(attrAt(f, 2, 1), 25);
            EXPECT_EQ(charAt(f, 20, 13), 176) << "the dialog is closed";
            EXPECT_EQ(lastFrameWith(run, art ? " Mpics " : " Bmps "), nullptr) << "no list for a typed name";
        }
    }
}

TEST(Names, LeadingBlankOrDotEmptiesTheNameAndAsksAgain) {
    TempDir dir(true);
    for (const char* typed : {" pic", ".art", "-x", "{Space}"}) {
        ProgramRun run = runKelvot(openArtName + typed + "{Enter}");
        ASSERT_FALSE(run.frames.empty());
        const HeadlessFrame& f = run.frames.back();
        EXPECT_EQ(artName.str(), "") << typed;
        EXPECT_EQ(menuItem(mpicMenu, 1)->label.str(), " .art ") << typed;
        // Still the same dialog, asking again with the empty old name.
        EXPECT_EQ(rowText(f, 11).substr(18, 10), " Art Name ");
        EXPECT_EQ(nameLine(f, 2), padded(" Old Name: ", 21)) << typed;
        EXPECT_EQ(nameLine(f, 3), padded(" New Name: ", 21)) << typed;
        EXPECT_EQ(lastFrameWith(run, " Mpics "), nullptr) << "a non-empty line shows no list";
        EXPECT_EQ(countEvents(run, "tone 330"), 1);
    }
    // A proper name then ends the dialog.
    ProgramRun run = runKelvot(openArtName + ".art{Enter}Ok7{Enter}");
    EXPECT_EQ(artName.str(), "Ok7");
    EXPECT_EQ(rowText(run.frames.back(), 1).substr(0, 9), " Ok7.art ");
}

TEST(Names, EmptyAnswerShowsTheListThenAsksAgain) {
    TempDir dir(true);
    struct Case { std::string keys; const char* dialogTitle; const char* listTitle; const char* label; } cases[] = {
        {openArtName, " Art Name ", " Mpics ", " noname.art "},
        {openBmpName, " Bmp Name ", " Bmps ", " noname.bmp "}};
    for (const Case& c : cases) {
        ProgramRun list = runKelvot(c.keys + "{Enter}");
        ASSERT_FALSE(list.frames.empty());
        const HeadlessFrame& l = list.frames.back();
        EXPECT_EQ(rowText(l, 5).substr(28, std::string(c.listTitle).size()), c.listTitle);
        // Over the dialog, which stays open beneath (the list covers its columns 27..44).
        EXPECT_EQ(rowText(l, 13).substr(17, 9), " Old Name");
        EXPECT_EQ(rowText(l, 11).substr(18, 8), std::string(c.dialogTitle).substr(0, 8));

        ProgramRun again = runKelvot(c.keys + "{Enter}k");
        const HeadlessFrame& a = again.frames.back();
        EXPECT_EQ(charAt(a, 30, 6), 176) << "the list is closed";
        EXPECT_EQ(nameLine(a, 2), padded(" Old Name: noname", 21));
        EXPECT_EQ(nameLine(a, 3), padded(" New Name: ", 21));
        EXPECT_EQ(countEvents(again, "tone 330"), 2);
        EXPECT_EQ(artName.str(), "noname");
        EXPECT_EQ(bmpName.str(), "noname");

        // Then a name closes the dialog; an empty answer never changed it.
        ProgramRun named = runKelvot(c.keys + "{Enter}k{Enter}kfoo{Enter}");
        const std::string label = std::string(" foo") + (c.label + 7);
        EXPECT_EQ(rowText(named.frames.back(), 1).substr(0, label.size()), label);
    }
}

TEST(Names, AnyKeyAtTheListsPromptLeavesTheNewNameAsTyped) {
    TempDir dir(true);
    // An extended key's second byte must not reach the name typed next.
    for (const char* key : {"k", "{Up}", "{Left}", "{Home}", "{F1}", "{Del}"}) {
        ProgramRun run = runKelvot(openArtName + "{Enter}" + key + "foo{Enter}");
        ASSERT_FALSE(run.frames.empty()) << key;
        EXPECT_EQ(rowText(run.frames.back(), 1).substr(0, 9), " foo.art ") << key;
        EXPECT_EQ(artName.str(), "foo") << key;
    }
}

TEST(Names, DirectoryRule) {
    TempDir dir(true);
    const std::string start = startDirectory();
    const std::string a66(66, 'a');
    const std::string d67 = "/" + std::string(65, 'd') + "/";
    struct Case { std::string typed; std::string stored; } cases[] = {
        {"/data/pics", "/data/pics/"},
        {"/data/pics/", "/data/pics/"},
        {"pics", "pics/"},
        {"", start},             // an empty answer keeps the old directory
        {a66, a66 + "/"},        // exactly 67 with the separator
        {d67, d67},
    };
    for (bool art : {true, false}) {
        for (const Case& c : cases) {
            // Type the directory, then open the same dialog again to see it shown.
            ProgramRun run = runKelvot((art ? openArtDir : openBmpDir) + c.typed + "{Enter}{Enter}");
            ASSERT_FALSE(run.frames.empty());
            EXPECT_EQ((art ? artDir : bmpDir).str(), c.stored) << c.typed;
            EXPECT_EQ((art ? bmpDir : artDir).str(), start) << "the other directory stays";
            const HeadlessFrame& f = run.frames.back();
            EXPECT_EQ(rowText(f, 3).substr(4, 9), art ? " Art Dir " : " Bmp Dir ");
            EXPECT_EQ(dirLine(f, 1), padded(" Old Dir Path: ", 73));
            EXPECT_EQ(dirLine(f, 2), padded(" " + c.stored, 73)) << c.typed;
            for (int x = 4; x <= 5 + static_cast<int>(c.stored.size()) - 1; ++x)
                ASSERT_EQ(attrAt(f, x, 5), 25) << x;
            EXPECT_EQ(dirLine(f, 3), std::string(73, ' '));
            EXPECT_EQ(dirLine(f, 4), padded(" New Dir Path: ", 73));
            EXPECT_EQ(attrAt(f, 4, 7), 31);
            EXPECT_EQ(dirLine(f, 5), std::string(73, ' '));
            EXPECT_EQ(f.cursorX, 4);  // after the blank on line 5
            EXPECT_EQ(f.cursorY, 7);
        }
    }
    // Closing the dialog restores the Options bar with its item still selected.
    ProgramRun closed = runKelvot(openBmpDir + "x{Enter}");
    const HeadlessFrame& f = closed.frames.back();
    EXPECT_EQ(rowText(f, 1).substr(0, 33), " .art Directory  .bmp Directory  ");
    EXPECT_EQ(attrAt(f, 18, 1), 25);
    EXPECT_EQ(charAt(f, 10, 5), 176);
    EXPECT_EQ(countEvents(closed, "tone 330"), 1);
}

TEST(Names, DirectoryTooLongIsRefusedAndTheOldOneKept) {
    TempDir dir(true);
    const std::string start = startDirectory();
    const std::string message = " Dir too long, at most 67 characters. Press any key...";
    // 67 typed characters would need a 68th for the separator; cutting them
    // would name another folder.
    for (const std::string& typed : {std::string(66, 'b') + "c", std::string(80, 'e'), "/" + std::string(67, 'f') + "/"}) {
        for (bool art : {true, false}) {
            // Type it, a key for the message, then open the same dialog again.
            ProgramRun run = runKelvot((art ? openArtDir : openBmpDir) + typed + "{Enter}k{Enter}");
            EXPECT_EQ((art ? artDir : bmpDir).str(), start) << typed;
            const HeadlessFrame* f = lastFrameWith(run, message);
            ASSERT_NE(f, nullptr) << typed;
            EXPECT_EQ(rowText(*f, 12).substr(7, message.size()), message);
            EXPECT_EQ(attrAt(*f, 8, 12), 78);
            EXPECT_EQ(rowText(*f, 11).substr(8, 7), " Error ");
            EXPECT_EQ(countEvents(run, "tone 330"), 2) << "title screen and the message";
            const HeadlessFrame& again = run.frames.back();
            EXPECT_FALSE(frameHas(again, message));
            EXPECT_EQ(dirLine(again, 2), padded(" " + start, 73)) << "the dialog shows the old directory";
        }
    }
}
