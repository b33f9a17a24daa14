// The settings file kelvot.cfg: saved by Options, Save .cfg; read at start-up.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "app/globals.h"
#include "platform/files.h"
#include "tests/support.h"

namespace {
using Bytes = std::vector<std::uint8_t>;

// One 82-byte record; unused bytes are `filler`, so a reader that looks at
// them would show it.
Bytes record(const std::string& dir, const std::string& name, const std::string& ext,
             std::uint8_t filler = 0) {
    Bytes r(82, filler);
    r[0] = static_cast<std::uint8_t>(dir.size());
    std::copy(dir.begin(), dir.end(), r.begin() + 1);
    r[68] = static_cast<std::uint8_t>(name.size());
    std::copy(name.begin(), name.end(), r.begin() + 69);
    r[77] = static_cast<std::uint8_t>(ext.size());
    std::copy(ext.begin(), ext.end(), r.begin() + 78);
    return r;
}

Bytes settingsFile(const Bytes& art, const Bytes& bmp) {
    Bytes f = art;
    f.insert(f.end(), bmp.begin(), bmp.end());
    return f;
}

const std::string saveCfg = "{Right}{Right}{Enter}{Right}{Right}{Enter}";  // from the top bar
std::regex reportOf(int code) {
    char number[4];
    std::snprintf(number, sizeof number, "%03d", code);
    return std::regex(std::string("Runtime error ") + number + " at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n");
}
}  // namespace

TEST(Settings, SavedFileHoldsTwoRecordsAndReloads) {
    TempDir dir(true);
    // Art name, bitmap name, then both directories, then Save .cfg.
    ProgramRun save = runKelvot(
        "x{Enter}{Enter}Pic1{Enter}{Esc}"
        "{Right}{Enter}{Enter}Zz9{Enter}{Esc}"
        "{Right}{Enter}{Enter}/pics/art{Enter}{Right}{Enter}bmps{Enter}{Right}{Enter}");
    ASSERT_FALSE(save.frames.empty());
    const Bytes expected = settingsFile(record("/pics/art/", "Pic1", ".art"), record("bmps/", "Zz9", ".bmp"));
    EXPECT_EQ(readFile(dir.file("kelvot.cfg")), expected);
    // No window and no message: the Options bar waits with Save .cfg selected.
    const HeadlessFrame& f = save.frames.back();
    EXPECT_EQ(rowText(f, 1).substr(32, 12), " Save .cfg  ");
    EXPECT_EQ(attrAt(f, 34, 1), 25);
    for (int y = 2; y <= 25; ++y) ASSERT_EQ(charAt(f, 40, y), 176) << y;
    EXPECT_EQ(countEvents(save, "tone 330"), 1);

    // The next start replaces the defaults with all six strings.
    ProgramRun load = runKelvot("x{Enter}");
    EXPECT_EQ(artDir.str(), "/pics/art/");
    EXPECT_EQ(artName.str(), "Pic1");
    EXPECT_EQ(artExt.str(), ".art");
    EXPECT_EQ(bmpDir.str(), "bmps/");
    EXPECT_EQ(bmpName.str(), "Zz9");
    EXPECT_EQ(bmpExt.str(), ".bmp");
    EXPECT_EQ(rowText(load.frames.back(), 1).substr(0, 10), " Pic1.art ");

    // Saving what was loaded writes the same bytes again, with no file left beside it.
    runKelvot("x" + saveCfg);
    EXPECT_EQ(readFile(dir.file("kelvot.cfg")), expected);
    EXPECT_EQ(std::system(("test $(ls -A '" + dir.path + "' | wc -l) -eq 1").c_str()), 0);
}

TEST(Settings, ExtensionsFromTheFileAreUsedInLabelsPathsAndLists) {
    TempDir dir(true);
    const std::string here = currentDirectory() + "/";
    writeFile(dir.file("kelvot.cfg"),
              settingsFile(record(here, "pic", ".mpc"), record(here + "b/", "z", ".pcx")));
    writeFile(dir.file("pic.mpc"), Bytes(10018, 1));
    writeFile(dir.file("other.mpc"), Bytes(10018, 1));
    writeFile(dir.file("other.art"), Bytes(10018, 1));
    ASSERT_EQ(::mkdir(dir.file("b").c_str(), 0777), 0);
    writeFile(dir.file("b/z.pcx"), Bytes(65078, 0));
    writeFile(dir.file("b/z.bmp"), Bytes(65078, 0));

    // Menu labels.
    ProgramRun mpic = runKelvot("x{Enter}");
    EXPECT_EQ(rowText(mpic.frames.back(), 1).substr(0, 9), " pic.mpc ");
    ProgramRun bmp = runKelvot("x{Right}{Enter}");
    EXPECT_EQ(rowText(bmp.frames.back(), 1).substr(0, 7), " z.pcx ");

    // Paths: Load reads directory + name + extension.
    runKelvot("x{Enter}{Right}{Enter}");
    EXPECT_TRUE(artLoaded);
    EXPECT_EQ(artPath.str(), here + "pic.mpc");
    runKelvot("x{Right}{Enter}{Right}{Enter}");
    EXPECT_TRUE(bmpLoaded);
    EXPECT_EQ(bmpPath.str(), here + "b/z.pcx");

    // Lists: only the files with the extension from the file.
    ProgramRun list = runKelvot("x{Enter}{Enter}{Enter}");
    const HeadlessFrame& l = list.frames.back();
    std::vector<std::string> lines = {rowText(l, 6).substr(27, 15), rowText(l, 7).substr(27, 15)};
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{" other.mpc     ", " pic.mpc       "}));
    EXPECT_EQ(rowText(l, 8).substr(27, 15), " Press any key ");
    ProgramRun bmpList = runKelvot("x{Right}{Enter}{Enter}{Enter}");
    EXPECT_EQ(rowText(bmpList.frames.back(), 6).substr(27, 15), " z.pcx         ");
    EXPECT_EQ(rowText(bmpList.frames.back(), 7).substr(27, 15), " Press any key ");
}

TEST(Settings, LengthBytesBeyondTheFieldTakeTheWholeField) {
    TempDir dir(true);
    Bytes art = record("", "", "", 0);
    for (int i = 1; i <= 67; ++i) art[i] = static_cast<std::uint8_t>(i == 10 ? 0 : 0x80 + i);
    art[0] = 200;  // more than 67
    for (int i = 69; i <= 76; ++i) art[i] = static_cast<std::uint8_t>('a' + i - 69);
    art[68] = 9;   // more than 8
    art[77] = 255; // more than 4
    art[78] = '.'; art[79] = 0xFF; art[80] = 'x'; art[81] = 0;
    Bytes file = settingsFile(art, record("d/", "", ".p", 0xEE));
    file.resize(200, 0x55);  // bytes after the second record are ignored
    writeFile(dir.file("kelvot.cfg"), file);

    ProgramRun run = runKelvot("x{Esc}y");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(artDir.str(), std::string(reinterpret_cast<const char*>(&art[1]), 67));
    EXPECT_EQ(artName.str(), "abcdefgh");
    EXPECT_EQ(artExt.str(), std::string(".\xFFx\0", 4));
    EXPECT_EQ(bmpDir.str(), "d/");
    EXPECT_EQ(bmpName.str(), "");
    EXPECT_EQ(bmpExt.str(), ".p");
}

TEST(Settings, ShortFileEndsWithError100BeforeTheTitleScreen) {
    for (std::size_t size : {0, 100, 163}) {
        TempDir dir;
        writeFile(dir.file("kelvot.cfg"), Bytes(size, 0));
        const std::string dump = dir.file("dump");
        ProcessResult r = runKelvotProcess("x{Esc}y", dir.path, {"KELVOT_DUMP=" + dump});
        EXPECT_EQ(r.status, 100) << size;
        EXPECT_TRUE(std::regex_match(r.out, reportOf(100))) << size << ": " << r.out;
        // Not one screen was shown: the program ended before the title screen.
        EXPECT_NE(std::system(("ls '" + dump + "' 2>/dev/null | grep -q txt").c_str()), 0) << size;
    }
    // A complete file starts normally.
    TempDir dir;
    writeFile(dir.file("kelvot.cfg"), settingsFile(record("a/", "n", ".art"), record("b/", "m", ".bmp")));
    EXPECT_EQ(runKelvotProcess("x{Esc}y", dir.path, {"KELVOT_DUMP=" + dir.file("dump")}).status, 0);
    EXPECT_EQ(std::system(("ls '" + dir.file("dump") + "' | grep -q txt").c_str()), 0) << "frames are dumped";
}

TEST(Settings, ASettingsFileThatIsNotARegularFileCountsAsAbsent) {
    ::alarm(60);  // a FIFO read would wait for ever; the guard fails the test instead
    for (bool fifo : {true, false}) {
        TempDir dir(true);
        if (fifo)
            ASSERT_EQ(::mkfifo(dir.file("kelvot.cfg").c_str(), 0644), 0);
        else
            ASSERT_EQ(::mkdir(dir.file("kelvot.cfg").c_str(), 0755), 0);
        ProgramRun run = runKelvot("x{Esc}y");
        EXPECT_EQ(run.status, 0) << (fifo ? "FIFO" : "folder");
        EXPECT_FALSE(run.frames.empty()) << "the title screen came";
        EXPECT_EQ(artName.str(), "noname");
        EXPECT_EQ(artDir.str(), currentDirectory() + "/");
    }
    ::alarm(0);
}

TEST(Settings, ShortFileChangesNoStringBeforeTheError) {
    TempDir dir(true);
    // A complete first record, then the file ends inside the second.
    Bytes file = record("/first/", "first", ".fst");
    file.resize(100, 0);
    writeFile(dir.file("kelvot.cfg"), file);
    testing::internal::CaptureStdout();
    ProgramRun run = runKelvot("x{Esc}y");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(run.status, 100);
    EXPECT_TRUE(std::regex_match(out, reportOf(100))) << out;
    EXPECT_TRUE(run.frames.empty()) << "no title screen";
    EXPECT_EQ(artDir.str(), currentDirectory() + "/");
    EXPECT_EQ(artName.str(), "noname");
    EXPECT_EQ(artExt.str(), ".art");
}

namespace {
// A small tmpfs, so a save can meet a read-only or a full disk. Needs the
// right to mount; the tests skip without it.
struct SmallDisk {
    std::string path;
    bool mounted = false;
    explicit SmallDisk(const std::string& where) : path(where) {
        ::mkdir(path.c_str(), 0777);
        mounted = std::system(("mount -t tmpfs -o size=64k tmpfs '" + path + "' 2>/dev/null").c_str()) == 0;
    }
    ~SmallDisk() {
        if (mounted) (void)!std::system(("umount -l '" + path + "'").c_str());
    }
};

// Runs the program in process with `dir` as its current directory.
ProgramRun runInside(const std::string& dir, const std::string& script) {
    char cwd[4096];
    const std::string previous = ::getcwd(cwd, sizeof cwd) ? cwd : "/";
    if (::chdir(dir.c_str()) != 0) return ProgramRun{};
    ProgramRun run = runKelvot(script);
    (void)!::chdir(previous.c_str());
    return run;
}

int entriesIn(const std::string& dir) {
    return std::system(("exit $(ls -A '" + dir + "' | wc -l)").c_str()) >> 8;
}
}  // namespace

TEST(Settings, FailedSaveShowsTheErrorKeepsTheOldFileAndGoesOn) {
    TempDir dir;
    SmallDisk disk(dir.file("disk"));
    if (!disk.mounted) GTEST_SKIP() << "cannot mount a tmpfs here";
    const Bytes old = settingsFile(record("/old/", "keep", ".art"), record("/old/", "keep", ".bmp"));
    writeFile(disk.path + "/kelvot.cfg", old);
    // A new art name, Save .cfg, a key for the error window, then Save .cfg
    // again: the program is still there and asks again.
    const std::string script = "x{Enter}{Enter}new{Enter}{Esc}" + saveCfg + "k{Enter}k";
    const std::string message = " Cfg not saved! Press any key...";
    auto expectShown = [&](const ProgramRun& run, const std::string& folder, const char* what) {
        EXPECT_EQ(run.status, 255) << what << ": the script ran out at the menu";
        const HeadlessFrame* f = lastFrameWith(run, message);
        ASSERT_NE(f, nullptr) << what;
        EXPECT_EQ(rowText(*f, 11).substr(2, 7), " ERROR ") << what;
        EXPECT_EQ(attrAt(*f, 2, 12), 78) << what;
        EXPECT_EQ(rowText(*f, 14).substr(1, folder.size() + 12), " " + folder + "/kelvot.cfg") << what;
        EXPECT_EQ(attrAt(*f, 2, 14), 79) << what;
        EXPECT_EQ(countEvents(run, "tone 330"), 3) << what << ": title screen and two error windows";
        EXPECT_FALSE(frameHas(run.frames.back(), message)) << what;
    };

    // A full disk: the write is short.
    {
        FILE* fill = std::fopen((disk.path + "/filler").c_str(), "wb");
        ASSERT_NE(fill, nullptr);
        std::vector<char> block(4096, 'f');
        while (std::fwrite(block.data(), 1, block.size(), fill) == block.size() && std::fflush(fill) == 0) {
        }
        std::fclose(fill);
    }
    expectShown(runInside(disk.path, script), disk.path, "full disk");
    EXPECT_EQ(readFile(disk.path + "/kelvot.cfg"), old);
    EXPECT_EQ(entriesIn(disk.path), 2) << "the half-written file is gone";

    // A read-only disk: the file cannot be created.
    ASSERT_EQ(std::system(("mount -o remount,ro '" + disk.path + "'").c_str()), 0);
    expectShown(runInside(disk.path, script), disk.path, "read-only disk");
    EXPECT_EQ(readFile(disk.path + "/kelvot.cfg"), old);

    // A folder named kelvot.cfg stays a folder.
    TempDir other;
    ASSERT_EQ(::mkdir(other.file("kelvot.cfg").c_str(), 0755), 0);
    expectShown(runInside(other.path, script), other.path, "a folder in the way");
    struct stat st;
    ASSERT_EQ(::stat(other.file("kelvot.cfg").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(entriesIn(other.path), 1);
}
