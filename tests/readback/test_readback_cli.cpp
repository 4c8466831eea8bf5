// Readback's command line, run as users run it, with no display at all: --help,
// --version and --export never need one.

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

namespace {

struct ProgramRun
{
    bool exited; // ended by itself, not by a signal
    int exitCode;
    QByteArray out;
    QByteArray err;
};

// Runs program with no platform chosen and no X or Wayland server named.
ProgramRun runWithoutDisplay(const QString& program, const QStringList& arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        environment.remove(QString::fromLatin1(name));
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(120000));
    return {process.exitStatus() == QProcess::NormalExit, process.exitCode(),
            process.readAllStandardOutput(), process.readAllStandardError()};
}

ProgramRun runReadback(const QStringList& arguments)
{
    return runWithoutDisplay(QStringLiteral(READBACK_PROGRAM), arguments);
}

} // namespace

TEST(ReadbackCommandLine, HelpAndVersionNeedNoDisplay)
{
    const QString version = QStringLiteral("Readback " QUVIX_VERSION "\n");
    struct Case
    {
        QStringList arguments;
        bool help; // else the version
    };
    const std::vector<Case> cases = {
        {{QStringLiteral("--help")}, true},
        {{QStringLiteral("-h")}, true},
        {{QStringLiteral("/Q"), QStringLiteral("-?")}, true},
        {{QStringLiteral("--export=html"), QStringLiteral("--help"), QStringLiteral("x.log")},
         true},
        {{QStringLiteral("--version")}, false},
        {{QStringLiteral("-v"), QStringLiteral("--help")}, false}, // the first one counts
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const ProgramRun run = runReadback(c.arguments);
        EXPECT_TRUE(run.exited);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.err.toStdString(), "");
        if (c.help) {
            EXPECT_TRUE(run.out.startsWith("Usage: Readback [/Q | FILE]\n")) << run.out.constData();
            EXPECT_TRUE(
                run.out.contains("Readback --export=text|html [--plain] [--stamps] FILE\n"));
            EXPECT_TRUE(run.out.contains("--version"));
            EXPECT_FALSE(run.out.contains("screenshot"));
        } else {
            EXPECT_EQ(run.out.toStdString(), version.toStdString());
        }
    }

    // After "--" it is a file name.
    const ProgramRun file = runReadback(
        {QStringLiteral("--export=text"), QStringLiteral("--"), QStringLiteral("--help")});
    EXPECT_EQ(file.exitCode, 1);
    EXPECT_EQ(file.err.toStdString(), "Readback: cannot read --help: No such file or directory\n");
}

#ifndef Q_OS_WIN
TEST(ReadbackCommandLine, ExportTakesTheFileNameAsTheSystemGivesIt)
{
    // A name that is no valid UTF-8, handed over by the shell as a user's shell would.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::filesystem::path folder(dir.path().toStdString());
    std::ofstream(folder / "caf\xe9.log", std::ios::binary) << "[12:00] \x02hi\x02 there\r\n";
    const auto exportThroughShell = [&](const char* options) {
        return runWithoutDisplay(
            QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"),
             QStringLiteral("cd \"$1\" && exec \"$2\" %1 caf?.log").arg(QLatin1String(options)),
             QStringLiteral("sh"), dir.path(), QStringLiteral(READBACK_PROGRAM)});
    };
    const ProgramRun text = exportThroughShell("--export=text --stamps");
    EXPECT_EQ(text.exitCode, 0) << text.err.constData();
    EXPECT_EQ(text.out.toStdString(), "[12:00] hi there\n");
    const ProgramRun html = exportThroughShell("--export=html");
    EXPECT_EQ(html.exitCode, 0) << html.err.constData();
    EXPECT_TRUE(html.out.contains("<title>caf\xc3\xa9.log</title>")) << html.out.constData();
    EXPECT_TRUE(html.out.contains("<span class=\"f1 k0 b\">hi</span>")) << html.out.constData();
    std::filesystem::remove_all(folder);
}
#endif
