// The picture file list, shown by an empty answer to a Set Name dialog.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/files.h"
#include "tests/support.h"

namespace {
using Bytes = std::vector<std::uint8_t>;
using Names = std::vector<std::string>;

const std::string openArtList = "x{Enter}{Enter}{Enter}";
const std::string openBmpList = "x{Right}{Enter}{Enter}{Enter}";

// The list window's interior is columns 28..42, rows 6..14: line n is row 5 + n.
std::string listLine(const HeadlessFrame& f, int line) { return rowText(f, 5 + line).substr(27, 15); }

struct Page {
    Names names;     // as shown, without the leading blank, sorted
    int promptLine;  // 0 when no prompt is shown
};

// Reads the open list window: name lines in 25 until the prompt in 31.
Page readPage(const HeadlessFrame& f) {
    Page page{{}, 0};
    for (int line = 1; line <= 9; ++line) {
        std::string text = listLine(f, line);
        if (text == " Press any key ") {
            EXPECT_EQ(attrAt(f, 29, 5 + line), 31);
            page.promptLine = line;
            for (int rest = line + 1; rest <= 9; ++rest)
                EXPECT_EQ(listLine(f, rest), std::string(15, ' ')) << "line " << rest;
            break;
        }
        EXPECT_EQ(text[0], ' ');
        EXPECT_EQ(text[14], ' ') << "a name reached the last column: " << text;
        EXPECT_EQ(attrAt(f, 29, 5 + line), 25);
        std::size_t end = text.find_last_not_of(' ');
        page.names.push_back(text.substr(1, end));
    }
    std::sort(page.names.begin(), page.names.end());
    return page;
}

void makeFiles(const TempDir& dir, const Names& names, std::size_t size) {
    for (const std::string& n : names) writeFile(dir.file(n), Bytes(size, 0));
}

Names numbered(int count, const char* ext) {
    Names n;
    for (int i = 1; i <= count; ++i) n.push_back("pic" + std::to_string(i) + ext);
    return n;
}
}  // namespace

TEST(FileList, NoMatchingFile) {
    TempDir dir(true);
    writeFile(dir.file("other.bmp"), Bytes(10018, 0));
    ProgramRun run = runKelvot(openArtList);
    ASSERT_FALSE(run.frames.empty());
    const HeadlessFrame& f = run.frames.back();
    EXPECT_EQ(rowText(f, 5).substr(26, 17), "\xC9\xCD Mpics \xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBB");
    Page page = readPage(f);
    EXPECT_TRUE(page.names.empty());
    EXPECT_EQ(page.promptLine, 1);
    EXPECT_EQ(f.cursorX, 41);  // after the prompt on line 1
    EXPECT_EQ(f.cursorY, 5);
    EXPECT_EQ(countEvents(run, "tone 330"), 2) << "the prompt beeps";

    // One key closes it: the Set Name dialog asks again, its text intact.
    ProgramRun closed = runKelvot(openArtList + "k");
    const HeadlessFrame& c = closed.frames.back();
    EXPECT_EQ(charAt(c, 30, 6), 176);
    EXPECT_EQ(attrAt(c, 44, 15), 7) << "the list's shadow is gone";
    EXPECT_EQ(rowText(c, 13).substr(17, 21), " Old Name: noname    ");
    EXPECT_EQ(rowText(c, 14).substr(17, 21), " New Name:           ");
    EXPECT_EQ(attrAt(c, 29, 13), 25);
    EXPECT_EQ(countEvents(closed, "tone 330"), 2);
}

TEST(FileList, EightNamesAPage) {
    struct Case { int files; std::vector<int> pages; } cases[] = {
        {1, {1}}, {8, {8, 0}}, {9, {8, 1}}, {16, {8, 8, 0}}, {17, {8, 8, 1}},
    };
    for (const Case& c : cases) {
        TempDir dir(true);
        const Names files = numbered(c.files, ".art");
        makeFiles(dir, files, 10018);
        Names seen;
        std::string keys = openArtList;
        for (std::size_t p = 0; p < c.pages.size(); ++p) {
            ProgramRun run = runKelvot(keys);
            ASSERT_FALSE(run.frames.empty());
            Page page = readPage(run.frames.back());
            EXPECT_EQ(static_cast<int>(page.names.size()), c.pages[p]) << c.files << " files, page " << p + 1;
            EXPECT_EQ(page.promptLine, c.pages[p] + 1) << c.files << " files, page " << p + 1;
            // Every page's prompt beeps before it waits.
            EXPECT_EQ(countEvents(run, "tone 330"), static_cast<int>(p) + 2);
            seen.insert(seen.end(), page.names.begin(), page.names.end());
            keys += "k";
        }
        std::sort(seen.begin(), seen.end());
        Names expected = files;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(seen, expected) << c.files << " files";
        // The key after the last page closes the list.
        ProgramRun closed = runKelvot(keys);
        EXPECT_EQ(charAt(closed.frames.back(), 30, 6), 176) << c.files << " files";
        EXPECT_EQ(rowText(closed.frames.back(), 14).substr(17, 11), " New Name: ");
    }
}

TEST(FileList, OnlyTheExactSizeAndExtension) {
    TempDir dir(true);
    makeFiles(dir, {"good.art", ".hidden.art", "UPPER.ART", "Mixed.Art"}, 10018);
    makeFiles(dir, {"short.art"}, 10017);
    makeFiles(dir, {"long.art"}, 10019);
    makeFiles(dir, {"good.bmp", "good.art.bak", "goodart"}, 10018);
    ASSERT_EQ(::mkdir(dir.file("folder.art").c_str(), 0777), 0);
    ProgramRun run = runKelvot(openArtList);
    Page page = readPage(run.frames.back());
    EXPECT_EQ(page.names, (Names{".hidden.art", "Mixed.Art", "UPPER.ART", "good.art"}));
    EXPECT_EQ(page.promptLine, 5);
}

TEST(FileList, BitmapsAndTheirSize) {
    TempDir dir(true);
    makeFiles(dir, {"a.bmp", "B.BMP"}, 65078);
    makeFiles(dir, {"c.bmp"}, 65077);
    makeFiles(dir, {"d.art"}, 65078);
    makeFiles(dir, {"e.bmp"}, 10018);
    ProgramRun run = runKelvot(openBmpList);
    const HeadlessFrame& f = run.frames.back();
    EXPECT_EQ(rowText(f, 5).substr(28, 6), " Bmps ");
    Page page = readPage(f);
    EXPECT_EQ(page.names, (Names{"B.BMP", "a.bmp"}));
    EXPECT_EQ(page.promptLine, 3);
}

TEST(FileList, LongNamesAreShortenedSoNoLineWraps) {
    TempDir dir(true);
    makeFiles(dir, {"averyveryverylongname.art", "exactly13.art", "fourteen14.art"}, 10018);
    ProgramRun run = runKelvot(openArtList);
    const HeadlessFrame& f = run.frames.back();
    Page page = readPage(f);
    EXPECT_EQ(page.names, (Names{"averyveryvery", "exactly13.art", "fourteen14.ar"}));
    EXPECT_EQ(page.promptLine, 4) << "each name took one line";
}

TEST(FileList, MissingDirectoryListsNothing) {
    TempDir dir(true);
    makeFiles(dir, {"here.art"}, 10018);
    // Options, .art Directory: a folder that does not exist; then the art list.
    ProgramRun run = runKelvot("x{Right}{Right}{Enter}{Enter}/no/such/folder{Enter}{Esc}{Left}{Left}" +
                               openArtList.substr(1));
    Page page = readPage(run.frames.back());
    EXPECT_TRUE(page.names.empty());
    EXPECT_EQ(page.promptLine, 1);
}

TEST(FileList, ListsTheTypedDirectory) {
    TempDir dir(true);
    ASSERT_EQ(::mkdir(dir.file("pics").c_str(), 0777), 0);
    makeFiles(dir, {"pics/in.art"}, 10018);
    makeFiles(dir, {"out.art"}, 10018);
    ProgramRun run = runKelvot("x{Right}{Right}{Enter}{Enter}pics{Enter}{Esc}{Left}{Left}" +
                               openArtList.substr(1));
    EXPECT_EQ(readPage(run.frames.back()).names, (Names{"in.art"}));
}

// A directory read from the settings file is taken as it is, so one without a
// trailing "/" is the front of every path: "pics/pre" + name + ".art". The
// list shows the files that such paths can name.
TEST(FileList, DirectoryWithoutSeparatorIsANamePrefix) {
    TempDir dir(true);
    ASSERT_EQ(::mkdir(dir.file("pics").c_str(), 0777), 0);
    makeFiles(dir, {"pics/preA.art", "pics/preB.art", "pics/other.art", "pics/pre.art", "preC.art"}, 10018);
    Bytes cfg(164, 0);
    const std::string d = "pics/pre";
    cfg[0] = static_cast<std::uint8_t>(d.size());
    std::copy(d.begin(), d.end(), cfg.begin() + 1);
    cfg[77] = 4;
    std::copy_n(".art", 4, cfg.begin() + 78);
    cfg[82 + 77] = 4;
    std::copy_n(".bmp", 4, cfg.begin() + 82 + 78);
    writeFile(dir.file("kelvot.cfg"), cfg);
    ProgramRun run = runKelvot(openArtList);
    EXPECT_EQ(readPage(run.frames.back()).names, (Names{"pre.art", "preA.art", "preB.art"}));
}
