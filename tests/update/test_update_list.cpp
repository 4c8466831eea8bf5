/*
 * Checks how the raw bytes of an update list become rows, and how a table model then shows those
 * rows and judges each against the files on disk. The parsing tests work in memory:
 * parseUpdateList turns a body into an outcome and rows, which are compared as plain texts. The
 * model tests parse a small list, move its rows into UpdateListModel and build real files in
 * temporary folders. A row's status reads "Seeking..." from the parser on, and refreshStatuses
 * replaces it, so rows must be appended before that call.
 */
#include "UpdateList.h"
#include "UpdateListModel.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

using namespace quvix;

namespace {

using Fields = std::vector<QString>; // caption, then sub-items 0..6 as the list holds them

// Makes a byte array from a literal that holds NUL bytes, which the plain constructor from a C
// string would cut at the first one. N counts the closing NUL of the literal, hence N - 1: for
// "A\0B" N is 4 and three bytes are kept.
template <size_t N> QByteArray lit(const char (&text)[N])
{
    return QByteArray(text, N - 1);
}

// Flattens a row into the order of Fields. Comparing the vectors also compares their lengths, so a
// change of SubItemCount fails each row until row() below is changed to match.
Fields rowTexts(const UpdateRow& row)
{
    Fields texts{row.caption()};
    for (int i = 0; i < UpdateRow::SubItemCount; ++i)
        texts.push_back(row.subItem(i));
    return texts;
}

// Builds the expected texts from the seven fields in the order a list line has them. The status is
// no part of the line and goes in before the help, so the seventh field ends up as sub-item 6 and
// the status as sub-item 5. The texts are given in UTF-8 whatever encoding the body uses.
Fields row(const char* product, const char* file, const char* folder, const char* server,
           const char* remote, const char* size, const char* help)
{
    return {QString::fromUtf8(product),   QString::fromUtf8(file),   QString::fromUtf8(folder),
            QString::fromUtf8(server),    QString::fromUtf8(remote), QString::fromUtf8(size),
            QStringLiteral("Seeking..."), QString::fromUtf8(help)};
}

// One body with what must come of it. The body is a QByteArray so that it can hold NUL and bytes
// that are not valid UTF-8; rows stays empty where no row is expected.
struct ListCase
{
    const char* name;
    QByteArray body;
    ListOutcome outcome;
    std::vector<Fields> rows;
};

} // namespace

TEST(UpdateList, ParseTable)
{
    // Shared by the cases with and without a final CR LF, which must give the same row. The line
    // has six fields, so the help text is empty.
    const Fields tool = row("Tool", "tool.exe", "", "host", "/tool.exe", "10 KB", "");
    // Some neighbours differ in little: "UPDATE" alone means no updates, while "UPDATE" with CR LF
    // is a list of zero rows. An empty line makes no row, but a line of bars makes one with empty
    // texts. A line that is not valid UTF-8 is read as Windows-1252 as a whole: the lone E9 in "C3
    // A9|E9" turns the first field into two characters, while C3 A9 on the next line is a single
    // one. NUL drops the rest of its own line only, so "B" is still read.
    const std::vector<ListCase> cases = {
        {"empty body", "", ListOutcome::WrongReply, {}},
        {"short body", "UPD", ListOutcome::WrongReply, {}},
        {"lower-case marker",
         "update\r\nTool|tool.exe||host|/tool.exe|10 KB\r\n",
         ListOutcome::WrongReply,
         {}},
        {"marker alone", "UPDATE", ListOutcome::NoUpdates, {}},
        {"marker line only", "UPDATE\r\n", ListOutcome::Rows, {}},
        {"leading text before marker", " UPDATE\r\nx", ListOutcome::WrongReply, {}},
        {"six fields",
         "UPDATE\r\nTool|tool.exe||host|/tool.exe|10 KB\r\n",
         ListOutcome::Rows,
         {tool}},
        {"no final CR LF",
         "UPDATE\r\nTool|tool.exe||host|/tool.exe|10 KB",
         ListOutcome::Rows,
         {tool}},
        {"all seven, in order",
         "UPDATE\r\nSpell|en.dic|Addons\\Spell|h:8080|/f/en.dic|2 MB|A dictionary\r\n",
         ListOutcome::Rows,
         {row("Spell", "en.dic", "Addons\\Spell", "h:8080", "/f/en.dic", "2 MB", "A dictionary")}},
        {"eighth field ignored",
         "UPDATE\r\na|b|c|d|e|f|g|h|i\r\n",
         ListOutcome::Rows,
         {row("a", "b", "c", "d", "e", "f", "g")}},
        {"a digest in the eighth field stays out of the seven",
         "UPDATE\r\na|b|c|d|e|f|g|" + QByteArray(64, 'a') + "|i\r\n",
         ListOutcome::Rows,
         {row("a", "b", "c", "d", "e", "f", "g")}},
        {"too few fields",
         "UPDATE\r\nOnly\r\n",
         ListOutcome::Rows,
         {row("Only", "", "", "", "", "", "")}},
        {"bars only", "UPDATE\r\n||||\r\n", ListOutcome::Rows, {row("", "", "", "", "", "", "")}},
        {"line 0 and empty lines make no row",
         "UPDATE junk|x\r\n\r\nA|a\r\n\r\n\r\nB|b\r\n",
         ListOutcome::Rows,
         {row("A", "a", "", "", "", "", ""), row("B", "b", "", "", "", "", "")}},
        {"lone LF and CR stay in fields",
         "UPDATE\r\nA\nB|x\ry\r\n",
         ListOutcome::Rows,
         {row("A\nB", "x\ry", "", "", "", "", "")}},
        {"NUL ends the line",
         lit("UPDATE\r\nA|a\0|b|c\r\nB\r\n"),
         ListOutcome::Rows,
         {row("A", "a", "", "", "", "", ""), row("B", "", "", "", "", "", "")}},
        {"NUL starts a line",
         lit("UPDATE\r\n\0A|a\r\nB\r\n"),
         ListOutcome::Rows,
         {row("B", "", "", "", "", "", "")}},
        {"UTF-8 line",
         "UPDATE\r\nW\xc3\xb6rterbuch|d.dic\r\n",
         ListOutcome::Rows,
         {row("W\xc3\xb6rterbuch", "d.dic", "", "", "", "", "")}},
        {"Windows-1252 line",
         "UPDATE\r\nW\xf6rter \x80|d.dic\r\n",
         ListOutcome::Rows,
         {row("W\xc3\xb6rter \xe2\x82\xac", "d.dic", "", "", "", "", "")}},
        {"decoding is per line",
         "UPDATE\r\n\xc3\xa9|\xe9\r\n\xc3\xa9\r\n",
         ListOutcome::Rows,
         {row("\xc3\x83\xc2\xa9", "\xc3\xa9", "", "", "", "", ""),
          row("\xc3\xa9", "", "", "", "", "", "")}},
        {"binary bytes",
         "UPDATE\r\n\x01\x02\xff\xfe|\x7f\r\n",
         ListOutcome::Rows,
         {row("\x01\x02\xc3\xbf\xc3\xbe", "\x7f", "", "", "", "", "")}},
    };

    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ParsedUpdateList parsed = parseUpdateList(c.body);
        EXPECT_EQ(parsed.outcome, c.outcome);
        // Must stop the test on a mismatch, since the loop below uses the expected count to index
        // the parsed rows.
        ASSERT_EQ(parsed.rows.size(), c.rows.size());
        for (size_t i = 0; i < c.rows.size(); ++i) {
            EXPECT_EQ(rowTexts(parsed.rows[i]), c.rows[i]) << "row " << i;
            // A digest is kept when the eighth field holds 64 hex digits. The "h" in the eighth
            // field of another case is not one and leaves it empty, as does a line without that
            // field.
            EXPECT_EQ(parsed.rows[i].sha256().size(),
                      c.body.contains(QByteArray(64, 'a')) ? 64 : 0);
        }
    }
}

TEST(UpdateList, OutcomeMessages)
{
    EXPECT_EQ(listOutcomeMessage(ListOutcome::WrongReply),
              QStringLiteral("Update reply wrong. Service unavailable"));
    EXPECT_EQ(listOutcomeMessage(ListOutcome::NoUpdates),
              QStringLiteral("There are no updates available"));
    // A list with rows has nothing to announce, so its message is empty.
    EXPECT_TRUE(listOutcomeMessage(ListOutcome::Rows).isEmpty());
}

TEST(UpdateList, LargeListKeepsEveryRowInOrder)
{
    QByteArray body = "UPDATE\r\n";
    const int count = 20000;
    // The number goes into both product and file name, so a lost, doubled or swapped row shows up
    // as a wrong name at a known index: row 14321 must hold f14321.dll.
    for (int i = 0; i < count; ++i)
        body.append("P")
            .append(QByteArray::number(i))
            .append("|f")
            .append(QByteArray::number(i))
            .append(".dll||h|/f|1 KB|help\r\n");
    const ParsedUpdateList parsed = parseUpdateList(body);
    // Has to hold before front(), back() and the fixed index are used.
    ASSERT_EQ(parsed.rows.size(), static_cast<size_t>(count));
    EXPECT_EQ(parsed.rows.front().caption(), QStringLiteral("P0"));
    EXPECT_EQ(parsed.rows[14321].subItem(UpdateRow::FileName), QStringLiteral("f14321.dll"));
    EXPECT_EQ(parsed.rows.back().subItem(UpdateRow::HelpText), QStringLiteral("help"));
}

TEST(UpdateListModel, ColumnsRowsAndStatuses)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The program folder is a sub-folder, so that a file can lie just outside it.
    const QString programFolder = folder.path() + QStringLiteral("/prog") + QDir::separator();
    ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("prog/Addons/Spell")));
    // A folder with the name of a listed file: it exists, yet must not count as installed.
    ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("prog/folder.dll")));
    // The files are left empty, because no row in this test carries a digest and their presence
    // alone decides the status.
    for (const char* name : {"prog/tool.exe", "prog/Addons/Spell/en.dic", "outside.txt"}) {
        QFile file(folder.path() + QLatin1Char('/') + QString::fromUtf8(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QFile::link(folder.path() + QStringLiteral("/prog/tool.exe"),
                            folder.path() + QStringLiteral("/prog/link.exe")));
    // The target gone.exe is never created, so this link leads nowhere.
    ASSERT_TRUE(QFile::link(folder.path() + QStringLiteral("/prog/gone.exe"),
                            folder.path() + QStringLiteral("/prog/dangling.exe")));

    UpdateListModel model;
    // Seven columns for eight texts: the help text has no column and is read through subItem()
    // instead, as checked below.
    const QStringList headers = {QStringLiteral("Product"),     QStringLiteral("Filename"),
                                 QStringLiteral("URL"),         QStringLiteral("remote server"),
                                 QStringLiteral("remote file"), QStringLiteral("Size"),
                                 QStringLiteral("Status")};
    ASSERT_EQ(model.columnCount(), headers.size());
    for (int i = 0; i < headers.size(); ++i)
        EXPECT_EQ(model.headerData(i, Qt::Horizontal).toString(), headers[i]);

    // Folders are written with backslashes, which must work as separators on each platform. In the
    // last row the literal stands for Addons\\Spell\, whose doubled and trailing separators still
    // have to lead to the same en.dic as the third row.
    ParsedUpdateList parsed =
        parseUpdateList("UPDATE\r\n"
                        "Tool|tool.exe||h|/tool.exe|10 KB|Tool help\r\n"
                        "Missing|missing.dll||h|/m.dll|1 KB\r\n"
                        "Spell|en.dic|Addons\\Spell|h|/en.dic|2 MB\r\n"
                        "Folder|folder.dll||h|/f.dll|1 KB\r\n"
                        "Escape|..\\outside.txt||h|/o|1 KB\r\n"
                        "Link|link.exe||h|/l|1 KB\r\n"
                        "Dangling|dangling.exe||h|/d|1 KB\r\n"
                        "Other case|TOOL.EXE||h|/t|1 KB\r\n"
                        "No folder|x.dic|Addons\\Missing|h|/x|1 KB\r\n"
                        "Folder is a file|x|tool.exe|h|/x|1 KB\r\n"
                        "Doubled separator|en.dic|Addons\\\\Spell\\|h|/x|1 KB\r\n");
    model.appendRows(std::move(parsed.rows));
    ASSERT_EQ(model.rowCount(), 11);
    // Column 6 is the status, still as the parser set it because nothing has looked at the disk
    // yet.
    EXPECT_EQ(model.data(model.index(0, 6)).toString(), QStringLiteral("Seeking..."));
    EXPECT_EQ(model.data(model.index(0, 0)).toString(), QStringLiteral("Tool"));
    EXPECT_EQ(model.data(model.index(0, 5)).toString(), QStringLiteral("10 KB"));
    EXPECT_EQ(model.subItem(0, UpdateRow::HelpText), QStringLiteral("Tool help"));

    // The folder passed in ends with a separator. The file outside.txt does exist one level up,
    // but a path that leaves the program folder must be reported as not installed.
    model.refreshStatuses(programFolder);
    const QString yes = QStringLiteral("Installed");
    const QString no = QStringLiteral("Not Installed");
    // tool.exe, missing.dll, en.dic, folder.dll, ..\outside.txt, link.exe, dangling.exe,
    // TOOL.EXE (names differ in case here), Addons\Missing, tool.exe\x, Addons\\Spell\en.dic
#ifdef Q_OS_WIN
    // There QFile::link makes shortcut files, which exist as files, and names ignore case.
    const QStringList statuses = {yes, no, yes, no, no, yes, yes, yes, no, no, yes};
#else
    // Here links are followed: link.exe reaches tool.exe and counts, dangling.exe does not. Only
    // rows 6 and 7, the dangling link and the other case, differ from the Windows list.
    const QStringList statuses = {yes, no, yes, no, no, yes, no, no, no, no, yes};
#endif
    for (int i = 0; i < statuses.size(); ++i)
        EXPECT_EQ(model.data(model.index(i, 6)).toString(), statuses[i]) << "row " << i;

    model.clear();
    EXPECT_EQ(model.rowCount(), 0);
}

#ifdef Q_OS_WIN
// A file the client sees through its VirtualStore copy (a 32-bit client under Program
// Files writes there while not elevated) counts as the client sees it: installed, and
// with the copy's digest.
TEST(UpdateListModel, TheClientsVirtualStoreCopyCountsAsTheClientSeesIt)
{
    const QString drive = qEnvironmentVariable("SystemDrive", QStringLiteral("C:"));
    QTemporaryDir program(drive + QStringLiteral("/Program Files/quvix-test-XXXXXX"));
    // An ordinary user often lacks this right, so the test is skipped rather than failed.
    if (!program.isValid())
        GTEST_SKIP() << "this user may not write under Program Files";
    QTemporaryDir appData;
    ASSERT_TRUE(appData.isValid());
    const QByteArray saved = qgetenv("LOCALAPPDATA");
    // Points the lookup of the VirtualStore at a temporary folder, so that the user's real one is
    // not touched.
    qputenv("LOCALAPPDATA", QDir::toNativeSeparators(appData.path()).toUtf8());
    const QString folder = QDir::toNativeSeparators(program.path()) + QDir::separator();
    // The copy's path repeats the original without its drive. With "C:" the size is 2, and mid(3)
    // also drops the backslash, leaving "Program Files\..." with its final separator, so file
    // names can be appended directly.
    const QString twinFolder = QDir::toNativeSeparators(appData.path()) +
                               QStringLiteral("\\VirtualStore\\") + folder.mid(drive.size() + 1);
    const auto write = [](const QString& path, const QByteArray& data) {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
    };
    const QByteArray wanted = QByteArrayLiteral("current");
    // Hex text of the SHA-256, 64 characters, the form in which the list carries it.
    const QByteArray digest = QCryptographicHash::hash(wanted, QCryptographicHash::Sha256).toHex();
    // real.dll is current in the program folder but stale in the copy, copy.dll exists only as a
    // copy, and none.dll is in neither place.
    write(folder + QStringLiteral("real.dll"), wanted);
    write(twinFolder + QStringLiteral("real.dll"), "stale copy");
    write(twinFolder + QStringLiteral("copy.dll"), wanted);
    UpdateListModel model;
    // The two bars before each digest leave the help text, field seven, empty and put the digest
    // in field eight.
    model.appendRows(parseUpdateList(QByteArrayLiteral("UPDATE\r\nReal|real.dll||h|/r|1 KB||") +
                                     digest + "\r\nCopy|copy.dll||h|/c|1 KB||" + digest +
                                     "\r\nNone|none.dll||h|/n|1 KB|\r\n")
                         .rows);
    model.refreshStatuses(folder);
    EXPECT_EQ(model.subItem(0, UpdateRow::Status),
              QStringLiteral("Update available")); // the copy is stale
    EXPECT_EQ(model.subItem(1, UpdateRow::Status), QStringLiteral("Installed"));
    EXPECT_EQ(model.subItem(2, UpdateRow::Status), QStringLiteral("Not Installed"));
    // The environment belongs to the whole process, so tests that run later would otherwise see
    // the temporary folder.
    qputenv("LOCALAPPDATA", saved);
}
#endif
