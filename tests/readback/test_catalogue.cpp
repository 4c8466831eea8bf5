/*
 * Checks how log files and their folders are named, found, ordered and deleted. The table tests
 * feed inputs to the naming, path and comparison functions. The DayFolderTest cases work on a day
 * folder that SetUp builds anew in a temporary directory, so one test may delete or lock files
 * without harm to the next. Listing is checked at two levels: EnumerateFiles hands over entries in
 * the file system's order, while listDayLogs sorts them and can merge in a second folder for the
 * same day.
 */
#include "LogCatalogue.h"
#include "NativePath.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#ifndef Q_OS_WIN
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;
using namespace quvix;

namespace {

TEST(Catalogue, ZeroPadFillsToTheWidth)
{
    // Zeros go in front of the whole text, sign included: -5 is two characters, so width 3 gives
    // 0-5. The width is only a minimum, and 2001 at width 2 stays uncut.
    const struct
    {
        qint64 number;
        int width;
        const char* text;
    } cases[] = {
        {5, 2, "05"}, {12, 2, "12"},  {2001, 2, "2001"}, {0, 2, "00"},
        {7, 0, "7"},  {5, 4, "0005"}, {123, 3, "123"},   {-5, 3, "0-5"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZeroPad(c.number, c.width), QString::fromLatin1(c.text))
            << c.number << " width " << c.width;
}

TEST(Catalogue, DayFolderNamesHaveTwoDigitMonthAndDay)
{
    // The year is padded to two digits, not four: year 5 gives 05 and year 999 stays 999.
    const struct
    {
        QDate date;
        const char* name;
    } cases[] = {
        {QDate(2001, 7, 3), "2001_07_03"}, {QDate(2004, 2, 29), "2004_02_29"},
        {QDate(2002, 1, 1), "2002_01_01"}, {QDate(1999, 12, 31), "1999_12_31"},
        {QDate(999, 10, 10), "999_10_10"}, {QDate(5, 6, 7), "05_06_07"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dayFolderName(c.date), QString::fromLatin1(c.name));
    EXPECT_EQ(dayFolderOf(QStringLiteral("/x/Logs") + QDir::separator(), QDate(2001, 7, 3)),
              QStringLiteral("/x/Logs") + QDir::separator() + QStringLiteral("2001_07_03") +
                  QDir::separator());
}

TEST(Catalogue, LogsFolderIsBesideTheRegisteredProgram)
{
    // The start of the path decides the style. After a leading slash, backslash and colon are
    // plain characters, so q\x.exe is one file name and Logs ends in a slash. The other paths are
    // cut after the last backslash, slash or colon and end in a backslash, even
    // D:/Chat/client.exe.
    const struct
    {
        const char* installPath;
        const char* logsFolder;
    } cases[] = {
        {"D:\\Chat\\client.exe", "D:\\Chat\\Logs\\"},
        {"D:\\Chat\\", "D:\\Chat\\Logs\\"},
        {"D:\\Chat", "D:\\Logs\\"}, // the last part is taken as a file name
        {"D:client.exe", "D:\\Logs\\"},
        {"D:", "D:\\Logs\\"},
        {"C:\\Program Files\\Quvix\\quvix.exe", "C:\\Program Files\\Quvix\\Logs\\"},
        {"D:/Chat/client.exe", "D:/Chat/Logs\\"},
        {"\\\\server\\share\\quvix.exe", "\\\\server\\share\\Logs\\"},
        {"client.exe", "Logs\\"},
        {"", "Logs\\"},
        {"/opt/quvix/quvix.exe", "/opt/quvix/Logs/"},
        {"/opt/odd:dir/q\\x.exe", "/opt/odd:dir/Logs/"},
        {"/", "/Logs/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(logsFolderFor(QString::fromUtf8(c.installPath)), QString::fromUtf8(c.logsFolder))
            << c.installPath;
}

TEST(Catalogue, LogNamesInTheOrderOfTheList)
{
    // Upper case, compared character by character: "_" after the letters, "#" and digits
    // before them; names alike but for case by their bytes; other code pages as shown.
    const std::vector<fs::path> ordered = {
        "#big.log",  "#help.log", "0.log",    "A.log",       "a.log",   "ab.log",
        "alice.log", "Bob.log",   "cafe.log", "caf\xe9.log", "zed.log", "_x.log",
    };
    // Each pair is tried both ways round and each name against itself, where less must be false,
    // because sorting needs a strict order. Bob.log after alice.log shows the case folding: by
    // bytes, B would come before a.
    for (std::size_t i = 0; i < ordered.size(); ++i) {
        for (std::size_t j = 0; j < ordered.size(); ++j)
            EXPECT_EQ(logNameLess(ordered[i], ordered[j]), i < j)
                << ordered[i] << " " << ordered[j];
    }
}

TEST(Catalogue, TrailingSeparators)
{
    // An empty path stays empty; a separator added to it would turn it into the root.
    EXPECT_EQ(WithTrailingBackslash(QString()), QString());
    EXPECT_EQ(WithTrailingBackslash(QStringLiteral("D:\\Chat")), QStringLiteral("D:\\Chat\\"));
    EXPECT_EQ(WithTrailingBackslash(QStringLiteral("D:\\Chat\\")), QStringLiteral("D:\\Chat\\"));
    // Adds the platform's own separator, where the function above adds a backslash on every
    // platform.
    EXPECT_EQ(withTrailingSeparator(QString()), QString());
    EXPECT_EQ(withTrailingSeparator(QStringLiteral("/a")),
              QStringLiteral("/a") + QDir::separator());
    EXPECT_EQ(withTrailingSeparator(QStringLiteral("/a/")), QStringLiteral("/a/"));
}

// A day folder with ordinary, hidden and empty logs, a sub-folder with a log of its own,
// and (on POSIX) a name that is no valid UTF-8 and a link to a folder.
class DayFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        day_ = fsPath(dir_.path()) / "2001_07_03";
        fs::create_directories(day_ / "sub");
        write(day_ / "#quvix.log", "[12:00] hello\r\n");
        write(day_ / ".hidden.log", "x");
        write(day_ / "empty.log", "");
        write(day_ / "sub" / "inner.log", "inner");
#ifndef Q_OS_WIN
        // The space and the dot end the hex escapes, which would otherwise take in any hex digits
        // that follow. The byte e9 without continuation bytes is what makes the name invalid
        // UTF-8.
        odd_ = std::string("caf\xe9 \x01.log");
        write(day_ / odd_, "odd");
        fs::create_directory_symlink(day_ / "sub", day_ / "link-to-sub");
#endif
    }
    static void write(const fs::path& file, const std::string& text)
    {
        // Binary mode keeps \r\n as written on Windows too. The temporary stream closes at the end
        // of the statement, so the text is in the file before the next step.
        std::ofstream(file, std::ios::binary) << text;
    }
    // Gives the names in the order EnumerateFiles reports them. The 42 is a caller's value that
    // must arrive unchanged with each entry.
    std::vector<std::string> listed(const fs::path& folder)
    {
        std::vector<std::string> names;
        EnumerateFiles(
            folder,
            [&](const fs::directory_entry& entry, int value) {
                EXPECT_EQ(value, 42);
                names.push_back(entry.path().filename().string());
            },
            42);
        return names;
    }

    QTemporaryDir dir_;
    fs::path day_;
    // Stays empty on Windows, where SetUp makes no such file; tests shared by all platforms ask
    // for that before expecting it.
    std::string odd_;
};

TEST_F(DayFolderTest, ListsEveryFileButNoFolders)
{
    std::vector<std::string> names = listed(day_);
    std::vector<std::string> expected{"#quvix.log", ".hidden.log", "empty.log"};
    if (!odd_.empty())
        expected.push_back(odd_);
    // The file system's order is not fixed, so both sides are sorted before comparing.
    std::sort(names.begin(), names.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
}

TEST_F(DayFolderTest, DayLogsComeInTheOrderOfTheList)
{
    write(day_ / "Zed.log", "z");
    write(day_ / "alice.log", "a");
    std::vector<fs::path> names;
    for (const fs::directory_entry& entry : listDayLogs(day_))
        names.push_back(entry.path().filename());
    // Zed.log comes last although its Z lies before the small letters by bytes; # and the dot
    // stand before all letters.
    std::vector<fs::path> expected{"#quvix.log", ".hidden.log", "alice.log", "empty.log",
                                   "Zed.log"};
    if (!odd_.empty())
        expected.insert(expected.begin() + 3, odd_); // CAFÉ after ALICE, before EMPTY
    EXPECT_EQ(names, expected);
    EXPECT_TRUE(listDayLogs(day_ / "missing").empty());
}

#ifndef Q_OS_WIN
TEST_F(DayFolderTest, KeepsTheFileSystemsOrderAndBytes)
{
    std::vector<std::string> inOrder; // as the system's own directory reading gives them
    DIR* handle = ::opendir(day_.c_str());
    ASSERT_NE(handle, nullptr);
    while (const dirent* entry = ::readdir(handle)) {
        const std::string name = entry->d_name;
        struct stat info
        {
        };
        // stat follows links, so link-to-sub counts as a folder and is left out, as EnumerateFiles
        // must do; lstat would keep it.
        if (name != "." && name != ".." && ::stat((day_ / name).c_str(), &info) == 0 &&
            !S_ISDIR(info.st_mode))
            inOrder.push_back(name);
    }
    ::closedir(handle);
    EXPECT_EQ(listed(day_), inOrder);

    // The odd name, as listed, still reaches its file.
    std::ifstream in(day_ / odd_, std::ios::binary);
    std::string content;
    in >> content;
    EXPECT_EQ(content, "odd");
    EXPECT_TRUE(logFileExists(day_ / odd_));
    EXPECT_TRUE(deleteLogFile(day_ / odd_));
    EXPECT_FALSE(logFileExists(day_ / odd_));
}

TEST_F(DayFolderTest, UnreadableFolderListsNothing)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind the superuser";
    // The permissions must be given back before the test ends, or the temporary directory could
    // not be cleaned up. The checks between are EXPECT, which go on after a failure, so the last
    // line is still reached.
    fs::permissions(day_, fs::perms::none);
    EXPECT_TRUE(listed(day_).empty());
    // A folder that is there but cannot be read counts as none.
    EXPECT_FALSE(FolderExists(qtPath(day_)));
    fs::permissions(day_, fs::perms::owner_all);
}
#endif

TEST_F(DayFolderTest, MissingFolderListsNothing)
{
    EXPECT_TRUE(listed(day_ / "nothing").empty());
    EXPECT_TRUE(listed(day_ / "#quvix.log").empty()); // a file is no folder
    EXPECT_TRUE(listed(fs::path()).empty());
}

TEST_F(DayFolderTest, FolderAndFileChecks)
{
    EXPECT_TRUE(FolderExists(qtPath(day_)));
    EXPECT_TRUE(FolderExists(qtPath(day_) + QLatin1Char('/')));
    EXPECT_FALSE(FolderExists(qtPath(day_ / "#quvix.log")));
    EXPECT_FALSE(FolderExists(qtPath(day_ / "nothing")));
    EXPECT_FALSE(FolderExists(QString()));

    EXPECT_TRUE(logFileExists(day_ / "empty.log"));
    EXPECT_FALSE(logFileExists(day_ / "sub"));
    EXPECT_FALSE(logFileExists(day_ / "nothing"));
    EXPECT_FALSE(logFileExists(fs::path()));
}

TEST_F(DayFolderTest, DeletingRemovesFilesOnly)
{
    EXPECT_TRUE(deleteLogFile(day_ / "#quvix.log"));
    EXPECT_FALSE(fs::exists(day_ / "#quvix.log"));
    EXPECT_FALSE(deleteLogFile(day_ / "#quvix.log")); // already gone
    // An empty folder is the telling case: std::filesystem::remove would delete it, so this
    // catches a deletion that does not look at the file type first.
    fs::create_directory(day_ / "empty-folder");
    EXPECT_FALSE(deleteLogFile(day_ / "empty-folder"));
    EXPECT_TRUE(fs::is_directory(day_ / "empty-folder"));
}

} // namespace

namespace {

// A day the client wrote partly while Windows redirected it: its VirtualStore twin holds
// the logs written then, and where both hold a name the client reads the twin's.
TEST(Catalogue, DaySplitBetweenTheFolderAndItsTwinIsListedAsTheClientSeesIt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const fs::path real = quvix::fsPath(dir.path()) / "Logs" / "2026_12_18";
    const fs::path twin = quvix::fsPath(dir.path()) / "VirtualStore" / "Logs" / "2026_12_18";
    fs::create_directories(real);
    fs::create_directories(twin);
    for (const char* name : {"#help.log", "Alice.log", "zed.log"})
        std::ofstream(real / name, std::ios::binary) << "real";
    // alice.log differs from the other folder's Alice.log in case alone, yet counts as the same
    // name: the merged day holds one entry for it, the twin's.
    for (const char* name : {"alice.log", "bob.log"})
        std::ofstream(twin / name, std::ios::binary) << "twin";

    // An empty twin path means there is none. A path to a missing folder, on either side, adds
    // nothing and does not hide the logs of the other.
    const struct
    {
        const char* what;
        fs::path folder;
        fs::path twin;
        // Whole paths, so that a row also shows which of the two folders each entry came from.
        std::vector<fs::path> expected;
    } cases[] = {
        {"both",
         real,
         twin,
         {real / "#help.log", twin / "alice.log", twin / "bob.log", real / "zed.log"}},
        {"no twin", real, {}, {real / "#help.log", real / "Alice.log", real / "zed.log"}},
        {"twin missing",
         real,
         twin.parent_path() / "2026_12_19",
         {real / "#help.log", real / "Alice.log", real / "zed.log"}},
        {"only the twin",
         real.parent_path() / "2026_12_19",
         twin,
         {twin / "alice.log", twin / "bob.log"}},
    };
    for (const auto& c : cases) {
        std::vector<fs::path> listed;
        for (const fs::directory_entry& entry : listDayLogs(c.folder, c.twin))
            listed.push_back(entry.path());
        EXPECT_EQ(listed, c.expected) << c.what;
    }
}

} // namespace
