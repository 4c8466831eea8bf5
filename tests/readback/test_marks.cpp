// The marks kept per log between runs: back for the same log (also once it has grown),
// gone once it is deleted, cut shorter or replaced.

#include "LogMarksStore.h"
#include "NativePath.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quvix;

namespace {

void writeFile(const QString& path, const QByteArray& bytes, QIODevice::OpenMode mode = {})
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | mode));
    file.write(bytes);
}

qsizetype filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files).size();
}

} // namespace

TEST(LogMarksStore, KeptForTheSameLogDroppedForAnother)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("cache/Marks"));
    const QString a = dir.filePath(QStringLiteral("#chan.log"));
    const QString b = dir.filePath(QStringLiteral("bob.log"));
    writeFile(a, "[12:00] one\r\n[12:01] two\r\n[12:02] three\r\n");
    writeFile(b, "[09:00] hi\r\n");
    const LogMarksStore store(folder);
    EXPECT_EQ(store.load(fsPath(a)), std::vector<qint64>{});
    ASSERT_TRUE(store.save(fsPath(a), {2, 0}));
    ASSERT_TRUE(store.save(fsPath(b), {0}));
    EXPECT_EQ(filesIn(folder), 2);

    // Another store on the same folder: a new run.
    const LogMarksStore again(folder);
    EXPECT_EQ(again.load(fsPath(a)), (std::vector<qint64>{0, 2}));
    EXPECT_EQ(again.load(fsPath(b)), std::vector<qint64>{0});

    // The client writes on: the marks stay.
    writeFile(a, "[12:03] four\r\n", QIODevice::Append);
    EXPECT_EQ(again.load(fsPath(a)), (std::vector<qint64>{0, 2}));

    // Replaced by another log of the same size, and cut shorter: gone, file and all.
    writeFile(a, "[13:00] ONE\r\n[13:01] TWO\r\n[13:02] THREE\r\n[13:03] FOUR\r\n");
    EXPECT_EQ(again.load(fsPath(a)), std::vector<qint64>{});
    EXPECT_EQ(filesIn(folder), 1);
    ASSERT_TRUE(again.save(fsPath(a), {1}));
    writeFile(a, "[13:00]");
    EXPECT_EQ(again.load(fsPath(a)), std::vector<qint64>{});

    // Deleted: tidying removes what is kept for it; no marks, no file.
    ASSERT_TRUE(again.save(fsPath(b), {0}));
    ASSERT_TRUE(QFile::remove(b));
    again.tidy();
    EXPECT_EQ(filesIn(folder), 0);
    writeFile(b, "[09:00] hi\r\n");
    EXPECT_EQ(again.load(fsPath(b)), std::vector<qint64>{});
    ASSERT_TRUE(again.save(fsPath(b), {0}));
    ASSERT_TRUE(again.save(fsPath(b), {}));
    EXPECT_EQ(filesIn(folder), 0);

    // A file spoilt by hand is read as no marks, without a fault.
    ASSERT_TRUE(again.save(fsPath(b), {0}));
    const QString kept = QDir(folder).entryList(QDir::Files).front();
    writeFile(QDir(folder).filePath(kept), "QuvixMarks 1\npath=x\nsize=zz\n");
    EXPECT_EQ(again.load(fsPath(b)), std::vector<qint64>{});
}
