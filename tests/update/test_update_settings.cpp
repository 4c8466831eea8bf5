/*
 * Checks small helpers of the updater against fixed answers: the progress line with its
 * percentage, a folder name with its trailing separator, and the update host and document. The
 * tests share no objects, but the host test changes an environment variable of the whole process
 * and puts it back before it ends.
 */
#include "NativePath.h"
#include "ProgramFolder.h"
#include "TransferProgress.h"
#include "UpdateSettings.h"

#include <QDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace quvix;

TEST(UpdateSupport, ProgressTextTable)
{
    struct Case
    {
        bool reading;
        std::int64_t count;
        std::int64_t expected;
        const char* text;
        float percent;
    };
    // 1 of 8 is 12.5% and shown as 12, while 3 of 8 is 37.5% and shown as 38; the percent field
    // keeps the exact fraction in both.
    const std::vector<Case> cases = {
        {true, 1, 3, "Read 1 so far (33%)", 100.0f / 3.0f},
        {true, 1, 8, "Read 1 so far (12%)", 12.5f}, // halves go to the even side
        {true, 3, 8, "Read 3 so far (38%)", 37.5f},
        {true, 5, 8, "Read 5 so far (62%)", 62.5f},
        {true, 2048, 4096, "Read 2048 so far (50%)", 50.0f},
        {false, 10, 10, "Wrote 10 so far (100%)", 100.0f},
        {true, 0, 10, "Read 0 so far (0%)", 0.0f},
        {true, 3000000000LL, 4000000000LL, "Read 3000000000 so far (75%)", 75.0f},
        {true, 123, 0, "Read 123 so far", 0.0f}, // size not announced
        {true, 123, -1, "Read 123 so far", 0.0f},
        {false, 7, 0, "Wrote 7 so far", 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const ProgressReport report = progressText(c.reading, c.count, c.expected);
        EXPECT_EQ(report.text, QString::fromUtf8(c.text));
        EXPECT_FLOAT_EQ(report.percent, c.percent);
    }
}

TEST(UpdateSupport, FolderWithSeparator)
{
    const QString sep = QDir::separator();
    EXPECT_EQ(withTrailingSeparator(QStringLiteral("/opt/quvix")),
              QStringLiteral("/opt/quvix") + sep);
    EXPECT_EQ(withTrailingSeparator(QStringLiteral("/opt/quvix/")), QStringLiteral("/opt/quvix/"));
    // A path that already ends in a separator comes back unchanged, the root included, so no
    // doubled slash appears.
    EXPECT_EQ(withTrailingSeparator(QStringLiteral("/")), QStringLiteral("/"));
    EXPECT_EQ(withTrailingSeparator(QStringLiteral("C:\\")), QStringLiteral("C:\\"));
}

TEST(UpdateSupport, MainUpdateHostFollowsTheEnvironment)
{
    const QByteArray saved = qgetenv("QUVIX_UPDATE_HOST");
    qunsetenv("QUVIX_UPDATE_HOST");
    const QString builtIn = mainUpdateHost();
    EXPECT_TRUE(builtIn.endsWith(QStringLiteral(".example"))) << builtIn.toStdString();
    qputenv("QUVIX_UPDATE_HOST", "127.0.0.1:8080");
    EXPECT_EQ(mainUpdateHost(), QStringLiteral("127.0.0.1:8080"));
    // A variable set to nothing has to give the built-in host, the same as one that is not set.
    qputenv("QUVIX_UPDATE_HOST", "");
    EXPECT_EQ(mainUpdateHost(), builtIn);
    if (saved.isNull())
        qunsetenv("QUVIX_UPDATE_HOST");
    else
        qputenv("QUVIX_UPDATE_HOST", saved);
    EXPECT_EQ(defaultUpdateDocument(), QStringLiteral("/qvupdate.txt"));
}
