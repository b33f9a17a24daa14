// Files in whole records: error numbers, the probe's status, replacing saves.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/files.h"
#include "tests/support.h"

namespace {
int failureOf(void (*step)(const std::string& dir), const std::string& dir) {
    ioChecks = false;
    step(dir);
    int status = ioResult();
    ioChecks = true;
    return status;
}
}  // namespace

TEST(Files, ErrorNumbers) {
    TempDir dir;
    writeFile(dir.file("short"), {1, 2, 3});
    struct Case { const char* what; void (*step)(const std::string&); int status; } cases[] = {
        {"missing file", [](const std::string& d) { FileRec f; openFile(f, d + "/none", 1); }, 2},
        {"missing folder", [](const std::string& d) { FileRec f; openFile(f, d + "/no/none", 1); }, 3},
        {"a file as folder", [](const std::string& d) { FileRec f; openFile(f, d + "/short/x", 1); }, 3},
        {"a folder as file", [](const std::string& d) { FileRec f; openFile(f, d, 1); }, 5},
        // Refused at once, never waited on: open alone would block on a FIFO
        // opened for reading, and a read on one opened for both.
        {"a FIFO", [](const std::string& d) {
             ::mkfifo((d + "/fifo").c_str(), 0644);
             FileRec f;
             openFile(f, d + "/fifo", 1);
         }, 5},
        {"a device", [](const std::string&) { FileRec f; openFile(f, "/dev/null", 1); }, 5},
        {"read past the end", [](const std::string& d) {
             FileRec f;
             openFile(f, d + "/short", 1);
             std::uint8_t b[4];
             readRecords(f, b, 4);
             abandonFile(f);
         }, 100},
        {"create in a missing folder", [](const std::string& d) { FileRec f; createReplacing(f, d + "/no/x", 1); }, 3},
    };
    for (const Case& c : cases) EXPECT_EQ(failureOf(c.step, dir.path), c.status) << c.what;
}

TEST(Files, ReplacingKeepsModeAndLeavesNoTemporaryFile) {
    TempDir dir;
    std::string target = dir.file("pic.art");
    writeFile(target, {9, 9});
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    FileRec f;
    createReplacing(f, target, 1);
    const std::uint8_t bytes[3] = {1, 2, 3};
    writeRecords(f, bytes, 3);
    EXPECT_EQ(readFile(target), (std::vector<std::uint8_t>{9, 9})) << "the old file stands until the close";
    closeFile(f);
    EXPECT_EQ(readFile(target), (std::vector<std::uint8_t>{1, 2, 3}));
    struct stat st;
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // Only the target is in the folder: the temporary file was renamed.
    DirSearch* s = findFirst(dir.path + "/", "");
    DirEntry e;
    int entries = 0;
    while (findNext(s, e)) ++entries;
    findClose(s);
    EXPECT_EQ(entries, 1);
}
