// The text and HTML export against golden files: every log in tests/data/export/input
// is exported in each mode and compared with its page or text in reference/. When a
// change of the output is intended, tests/data/export/rewrite-references.sh writes the
// references anew (this test with QUVIX_REWRITE_REFERENCES=1); review the diff.

#include "LogExport.h"

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace quvix;

namespace {

struct Mode
{
    const char* suffix;
    ExportFormat format;
    bool formatted;
    bool stamps;
    bool dark = false;
};

const Mode Modes[] = {
    {".txt", ExportFormat::Text, true, false},
    {".stamps.txt", ExportFormat::Text, true, true},
    {".plain.txt", ExportFormat::Text, false, false},
    {".html", ExportFormat::Html, true, false},
    {".stamps.html", ExportFormat::Html, true, true},
    {".plain.html", ExportFormat::Html, false, false},
};

const QString GoldenDir = QStringLiteral(EXPORT_GOLDEN_DIR);

QByteArray exported(const QString& log, const Mode& mode, qint64 readSize = 0, qint64 jobSize = 0)
{
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    ExportOptions options{mode.format, mode.formatted, mode.stamps, readSize, jobSize, mode.dark};
    EXPECT_TRUE(exportLog(log.toStdString(), options, out));
    return out.data();
}

// Where two outputs part, with the line around it: easier to read than two whole pages.
std::string firstDifference(const QByteArray& got, const QByteArray& want)
{
    const auto n = std::min(got.size(), want.size());
    qsizetype at = 0;
    while (at < n && got[at] == want[at])
        ++at;
    const auto lineOf = [at](const QByteArray& bytes) {
        const qsizetype start = bytes.lastIndexOf('\n', std::max<qsizetype>(at - 1, 0)) + 1;
        qsizetype end = bytes.indexOf('\n', at);
        if (end < 0)
            end = bytes.size();
        return bytes.mid(start, end - start).toStdString();
    };
    return "first difference at byte " + std::to_string(at) + "\n  got:  " + lineOf(got) +
           "\n  want: " + lineOf(want);
}

} // namespace

TEST(ExportGolden, EveryLogInEveryModeIsItsReference)
{
    const bool rewrite = qEnvironmentVariableIsSet("QUVIX_REWRITE_REFERENCES");
    const QDir inputs(GoldenDir + QStringLiteral("/input"));
    const QStringList logs = inputs.entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name);
    ASSERT_FALSE(logs.isEmpty()) << "no logs in " << inputs.path().toStdString();

    for (const QString& name : logs) {
        const QString log = inputs.filePath(name);
        const QString stem = name.chopped(4);
        for (const Mode& mode : Modes) {
            const QString referencePath =
                GoldenDir + QStringLiteral("/reference/") + stem + QLatin1String(mode.suffix);
            SCOPED_TRACE(referencePath.toStdString());
            const QByteArray got = exported(log, mode);
            QFile reference(referencePath);
            if (rewrite) {
                ASSERT_TRUE(reference.open(QIODevice::WriteOnly | QIODevice::Truncate));
                reference.write(got);
                continue;
            }
            ASSERT_TRUE(reference.open(QIODevice::ReadOnly)) << "missing reference";
            const QByteArray want = reference.readAll();
            EXPECT_TRUE(got == want) << firstDifference(got, want);
            // Cut into reads and jobs of a few bytes, the log comes out the same.
            const QByteArray cut = exported(log, mode, 7, 13);
            EXPECT_TRUE(cut == want) << "in small reads and jobs: " << firstDifference(cut, want);
        }
    }
}

// The dark page (--dark): the log of every code, in the dark display's colours.
TEST(ExportGolden, DarkPageIsItsReference)
{
    const Mode dark{".dark.html", ExportFormat::Html, true, false, true};
    const QString log = GoldenDir + QStringLiteral("/input/codes.log");
    const QString referencePath = GoldenDir + QStringLiteral("/reference/codes.dark.html");
    const QByteArray got = exported(log, dark);
    QFile reference(referencePath);
    if (qEnvironmentVariableIsSet("QUVIX_REWRITE_REFERENCES")) {
        ASSERT_TRUE(reference.open(QIODevice::WriteOnly | QIODevice::Truncate));
        reference.write(got);
        return;
    }
    ASSERT_TRUE(reference.open(QIODevice::ReadOnly)) << "missing " << referencePath.toStdString();
    const QByteArray want = reference.readAll();
    EXPECT_TRUE(got == want) << firstDifference(got, want);
    // Only the style sheet differs from the light page.
    const QByteArray light = exported(log, Modes[3]);
    const auto body = [](const QByteArray& page) { return page.mid(page.indexOf("</style>")); };
    EXPECT_EQ(body(got), body(light));
    EXPECT_TRUE(got.contains("body { background-color: #1e1e1e; color: #d4d4d4;"));
}
