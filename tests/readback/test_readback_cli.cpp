// Readback's command line, run as users run it, with no display at all: --help,
// --version, --export and --search never need one.

#include "ProgramSettings.h"
#include "SystemText.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <filesystem>
#include <fstream>
#include <vector>

namespace {

// Runs the built Readback program as a process of its own and checks its exit code, standard
// output and standard error. The runs share a pattern: logs, settings and a Wine prefix are laid
// out in a temporary folder, the environment points the program there, and the output is compared
// with the expected text. Exit code 0 means success, 1 that nothing matched or the file to export
// could not be read, and 2 wrong use, logs that could not be read or an output that could not be
// written. SearchCommandTest holds the folder of logs for the search tests; the code page tests
// lay out their own.
struct ProgramRun
{
    bool exited; // ended by itself, not by a signal
    // Has a meaning only when exited is true.
    int exitCode;
    QByteArray out;
    QByteArray err;
};

// Runs program with no platform chosen and no X or Wayland server named; with a
// settings folder given, the user's settings are read from there.
ProgramRun runWithoutDisplay(const QString& program, const QStringList& arguments,
                             const QString& configHome = {})
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        environment.remove(QString::fromLatin1(name));
    // Without a folder given the variable stays as the caller's environment has it, so the user's
    // own settings may be read.
    if (!configHome.isEmpty())
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    // An EXPECT, since the ASSERT macros return without a value and cannot stand in a function
    // that returns one. QProcess takes in both channels while it waits, so a long output does not
    // block the program on a full pipe.
    EXPECT_TRUE(process.waitForFinished(120000));
    return {process.exitStatus() == QProcess::NormalExit, process.exitCode(),
            process.readAllStandardOutput(), process.readAllStandardError()};
}

ProgramRun runReadback(const QStringList& arguments, const QString& configHome = {})
{
    // READBACK_PROGRAM is a string literal defined by the build: the path of the program under
    // test.
    return runWithoutDisplay(QStringLiteral(READBACK_PROGRAM), arguments, configHome);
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
    // Help and version are found wherever they stand among the arguments, and win over an export
    // that is asked for as well. No x.log is needed, since the run ends before a file is read.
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
        // Help that was asked for goes to standard output; the usage after a wrong option goes to
        // standard error instead, as the next test checks.
        EXPECT_EQ(run.err.toStdString(), "");
        if (c.help) {
            EXPECT_TRUE(run.out.startsWith("Usage: Readback [/Q | FILE]\n")) << run.out.constData();
            EXPECT_TRUE(run.out.contains(
                "Readback --export=text|html [--plain] [--stamps] [--dark] FILE\n"));
            EXPECT_TRUE(run.out.contains("--version"));
            EXPECT_TRUE(run.out.contains(
                "Readback --search=TEXT [--match-case] [--regex] [--from=YYYY-MM-DD]\n"));
            // The screenshot mode exists, but the usage does not tell users about it.
            EXPECT_FALSE(run.out.contains("screenshot"));
        } else {
            EXPECT_EQ(run.out.toStdString(), version.toStdString());
        }
    }

    // After "--" it is a file name.
    const ProgramRun file = runReadback(
        {QStringLiteral("--export=text"), QStringLiteral("--"), QStringLiteral("--help")});
    // Exit code 1 and not 2: the command line itself was right, only the file could not be read.
    EXPECT_EQ(file.exitCode, 1);
    EXPECT_EQ(file.err.toStdString(),
              "Readback: cannot read --help: " + noSuchFileText().toStdString() + "\n");
}

TEST(ReadbackCommandLine, UnknownOptionPrintsTheUsageWithoutADisplay)
{
    // An option that is valid elsewhere is unknown without the one it belongs to: --stamps needs
    // --export. A known argument in front, such as /Q, does not hide a wrong one behind it.
    const struct
    {
        QStringList arguments;
        const char* unknown;
    } cases[] = {
        {{QStringLiteral("--bogus")}, "--bogus"},
        {{QStringLiteral("/Q"), QStringLiteral("-x")}, "-x"},
        {{QStringLiteral("--stamps"), QStringLiteral("log.txt")}, "--stamps"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const ProgramRun run = runReadback(c.arguments);
        EXPECT_TRUE(run.exited);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.out.toStdString(), "");
        // The option is named first and the usage follows, so the reason stands at the top.
        const QByteArray expected =
            QByteArray("Readback: unknown option ") + c.unknown + "\nUsage: Readback [/Q | FILE]\n";
        EXPECT_TRUE(run.err.startsWith(expected)) << run.err.constData();
        EXPECT_TRUE(run.err.contains("--search=TEXT"));
    }
}

#ifndef Q_OS_WIN
TEST(ReadbackCommandLine, ExportTakesTheFileNameAsTheSystemGivesIt)
{
    // A name that is no valid UTF-8, handed over by the shell as a user's shell would.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::filesystem::path folder(dir.path().toStdString());
    std::ofstream(folder / "caf\xe9.log", std::ios::binary) << "[12:00] \x02hi\x02 there\r\n";
    // The arguments of a QProcess are QStrings, which cannot be relied on to carry a lone \xe9
    // byte. So the shell finds the name itself through caf?.log and passes on its bytes. The
    // options stand unquoted so that the shell splits them into words; "sh" fills $0, which makes
    // the folder $1 and the program $2. With exec the exit code is the program's own.
    const auto exportThroughShell = [&](const char* options) {
        return runWithoutDisplay(
            QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"),
             QStringLiteral("cd \"$1\" && exec \"$2\" %1 caf?.log").arg(QLatin1String(options)),
             QStringLiteral("sh"), dir.path(), QStringLiteral(READBACK_PROGRAM)});
    };
    const ProgramRun text = exportThroughShell("--export=text --stamps");
    EXPECT_EQ(text.exitCode, 0) << text.err.constData();
    // The stamp stays because of --stamps, the \x02 codes go, and the line ends in a line feed
    // alone.
    EXPECT_EQ(text.out.toStdString(), "[12:00] hi there\n");
    const ProgramRun html = exportThroughShell("--export=html");
    EXPECT_EQ(html.exitCode, 0) << html.err.constData();
    // The page is UTF-8, so the single byte \xe9 of the name has to come out as the two bytes
    // \xc3\xa9.
    EXPECT_TRUE(html.out.contains("<title>caf\xc3\xa9.log</title>")) << html.out.constData();
    EXPECT_TRUE(html.out.contains("<span class=\"f1 k0 b\">hi</span>")) << html.out.constData();
    std::filesystem::remove_all(folder);
}
#else
TEST(ReadbackCommandLine, ExportTakesANameOutsideTheAnsiCodePage)
{
    // Cyrillic and CJK: no Windows ANSI code page holds both, so only the wide command
    // line and wide file calls reach the file.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString name =
        QString::fromUtf16(u"\u0436\u0443\u0440\u043d\u0430\u043b-\u65e5\u8a8c.log");
    // Built from wide strings, since a path made from narrow ones would go through the ANSI code
    // page and lose the name.
    const std::filesystem::path file =
        std::filesystem::path(dir.path().toStdWString()) / name.toStdWString();
    std::ofstream(file, std::ios::binary) << "[12:00] \x02hi\x02 there\r\n";
    const ProgramRun text =
        runReadback({QStringLiteral("--export=text"), QStringLiteral("--stamps"),
                     dir.path() + QLatin1Char('/') + name});
    EXPECT_EQ(text.exitCode, 0) << text.err.constData();
    EXPECT_EQ(text.out.toStdString(), "[12:00] hi there\n");
    const ProgramRun html =
        runReadback({QStringLiteral("--export=html"), dir.path() + QLatin1Char('/') + name});
    EXPECT_EQ(html.exitCode, 0) << html.err.constData();
    // The title shows the name as UTF-8, so both scripts have to come through unharmed.
    EXPECT_TRUE(html.out.contains(QByteArray("<title>" + name.toUtf8() + "</title>")))
        << html.out.constData();
}
#endif

namespace {

// A logs folder of a few days, written as bytes.
class SearchCommandTest : public ::testing::Test
{
protected:
    // A failed ASSERT in here keeps the test's body from running, so no test writes into a folder
    // that is not there.
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        // Logs and the settings folder "config" lie side by side in the temporary folder, so a
        // search of the logs does not meet the settings.
        logs_ = std::filesystem::path(dir_.path().toStdString()) / "Logs";
        std::filesystem::create_directories(logs_);
    }
    void TearDown() override
    {
        // Names that are no valid UTF-8 are beyond QTemporaryDir's own clean-up.
        std::error_code ignored;
        // With an error code given this does not throw, so a file that cannot be removed does not
        // break the test.
        std::filesystem::remove_all(dir_.path().toStdString(), ignored);
    }
    void write(const std::string& day, const std::string& name, const std::string& bytes)
    {
        // Does nothing when the day is already there, so a test can add one log after another to a
        // day.
        std::filesystem::create_directories(logs_ / day);
        // Binary, since a text stream on Windows would turn each \n into \r\n and change the line
        // ends under test.
        std::ofstream(logs_ / day / name, std::ios::binary) << bytes;
    }
    // The arguments are taken by value because the logs folder is added to them. A test that names
    // its own folder passes withLogs as false, so that --logs is not given twice.
    ProgramRun search(QStringList arguments, bool withLogs = true)
    {
        if (withLogs)
            arguments << QStringLiteral("--logs=") + QString::fromStdString(logs_.string());
        // The settings folder is named even when nothing has been written to it, so that on
        // systems where settings are files the tester's own settings play no part.
        return runReadback(arguments, dir_.filePath(QStringLiteral("config")));
    }
    // The user's settings, in the test's own settings folder.
    void writeSettings(const std::string& text)
    {
#ifdef Q_OS_WIN // the settings are a registry key there
        ASSERT_TRUE(settings_.write(QByteArray::fromStdString(text)));
#else
        // The same "config" folder that search() hands to the program; the settings file lies in
        // it under Quvix.
        const std::filesystem::path folder =
            std::filesystem::path(dir_.path().toStdString()) / "config" / "Quvix";
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "Readback.conf", std::ios::binary) << text;
#endif
    }
    QTemporaryDir dir_;
    std::filesystem::path logs_;
    // Used only where the settings are in the registry; elsewhere writeSettings() writes the file
    // itself.
    ProgramSettings settings_{QStringLiteral("Readback")};
};

} // namespace

TEST_F(SearchCommandTest, PrintsEachMatchingLineByDayLogAndLine)
{
    // The literal is split after \x02 and \x03 because the "b" and "4" that follow are hex digits
    // and would become part of the escape. The last line holds a lone \xe9, while another log
    // below has its é as UTF-8; the output must be UTF-8 for both.
    write("2001_07_03", "b.log",
          "[12:00] <\x02"
          "bob\x02> he\x03"
          "4,2llo world\r\n[12:01] nothing\r\n[12:02] HELLO caf\xe9\r\n");
#ifdef Q_OS_WIN
    // Names there are UTF-16 and ignore letter case: no B.log beside b.log.
    const std::string bLine;
    const std::string cafe = "caf\xc3\xa9.log";
    std::filesystem::create_directories(logs_ / "2001_07_03");
    std::ofstream(logs_ / "2001_07_03" / L"caf\u00e9.log", std::ios::binary)
        << "hello caf\xc3\xa9\r\n";
#else
    const std::string bLine = "2001_07_03/B.log:1:hello from B\n";
    const std::string cafe = "caf\xe9.log";
    write("2001_07_03", "B.log", "hello from B\r\n");
    write("2001_07_03", cafe, "hello caf\xc3\xa9\r\n");
#endif
    // The line feed does not start a new line of the log: both parts are printed on their own,
    // each with the number 1.
    write("2001_07_03", "_x.log", "[1] hello\nhello on a further display line\r\n");
    // Days have to be ordered as dates. Ordered as text, "999" would come after "2001" and "2002".
    write("999_01_01", "old.log", "an old hello\r\n");
    // The log ends at \x1a: the "hello" before it is found, while a search for "after the end"
    // below finds nothing.
    write("2002_01_01", "a.log", "[00:00] no match\r\n[00:01] hello\x1a hello after the end\r\n");
    // A day's folder needs two digits for month and day, so this one is passed over, as is
    // "notes".
    write("2001_7_5", "skipped.log", "hello, but no day's folder\r\n");
    write("notes", "skipped.log", "hello\r\n");

    const ProgramRun all = search({QStringLiteral("--search=hello")});
    EXPECT_EQ(all.exitCode, 0) << all.err.constData();
    EXPECT_EQ(all.err.toStdString(), "");
    // Days come first in date order, then logs by the bytes of their names: B.log, _x.log, b.log,
    // caf. In the text the codes are gone and the stamps are kept.
    EXPECT_EQ(all.out.toStdString(), "999_01_01/old.log:1:an old hello\n" + bLine +
                                         "2001_07_03/_x.log:1:[1] hello\n"
                                         "2001_07_03/_x.log:1:hello on a further display line\n"
                                         "2001_07_03/b.log:1:[12:00] <bob> hello world\n"
                                         "2001_07_03/b.log:3:[12:02] HELLO caf\xc3\xa9\n"
                                         "2001_07_03/" +
                                         cafe +
                                         ":1:hello caf\xc3\xa9\n"
                                         "2002_01_01/a.log:2:[00:01] hello\n");

    struct Case
    {
        QStringList arguments;
        int exitCode;
        std::string out;
    };
    // The time stamp is part of the text searched: "12:0" finds all three lines of b.log by their
    // stamps alone. Both ends of a date range belong to it, so the same day for --from and --to
    // searches that one day. The year 1000 lies between the days 999_01_01 and 2001_07_03, so that
    // range holds no log and the run ends with 1.
    const std::vector<Case> cases = {
        {{QStringLiteral("--search=HELLO"), QStringLiteral("--match-case")},
         0,
         "2001_07_03/b.log:3:[12:02] HELLO caf\xc3\xa9\n"},
        {{QStringLiteral("--search=h[a-z]+o w"), QStringLiteral("--regex")},
         0,
         "2001_07_03/b.log:1:[12:00] <bob> hello world\n"},
        {{QStringLiteral("--search=caf\u00e9")},
         0,
         "2001_07_03/b.log:3:[12:02] HELLO caf\xc3\xa9\n2001_07_03/" + cafe +
             ":1:hello caf\xc3\xa9\n"},
        {{QStringLiteral("--search=12:0"), QStringLiteral("--from=2001-07-03"),
          QStringLiteral("--to=2001-07-03")},
         0,
         "2001_07_03/b.log:1:[12:00] <bob> hello world\n2001_07_03/b.log:2:[12:01] nothing\n"
         "2001_07_03/b.log:3:[12:02] HELLO caf\xc3\xa9\n"},
        {{QStringLiteral("--search=hello"), QStringLiteral("--from=2001-07-04")},
         0,
         "2002_01_01/a.log:2:[00:01] hello\n"},
        {{QStringLiteral("--search=after the end")}, 1, ""},
        {{QStringLiteral("--search=hello"), QStringLiteral("--to=1000-01-01"),
          QStringLiteral("--from=1000-01-01")},
         1,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const ProgramRun run = search(c.arguments);
        // Finding nothing is 1, not an error, so a script can tell it from wrong use, which gives
        // 2.
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err.constData();
        EXPECT_EQ(run.out.toStdString(), c.out);
    }
}

TEST_F(SearchCommandTest, DaysOfManyLogsComeOutInOrder)
{
    // Logs of very different sizes, many to a day, so that the search's threads finish
    // them out of order; the output keeps day, log and line order all the same.
    std::string expected;
    for (const char* day : {"2003_01_01", "2003_01_02"}) {
        // Every fifth log has 20000 lines and the others 2: five long logs in each day, the first
        // of them at its very start, so that short ones are likely to be done before it.
        for (int n = 0; n < 21; ++n) {
            // Counting from 100 keeps the numbers at three digits, so the order of the names,
            // log100 to log120, is the order in which they are written here.
            const std::string name = "log" + std::to_string(100 + n) + ".log";
            const int lines = n % 5 == 0 ? 20000 : 2;
            std::string bytes;
            for (int i = 1; i <= lines; ++i) {
                // Only the first and the last line match, so each of the 42 logs gives two lines
                // whatever its size. The last one also shows that a long log is read to its end
                // and its lines counted rightly.
                const bool match = i == 1 || i == lines;
                bytes += match ? "[00:00] needle " + std::to_string(i) + "\r\n" : "[00:00] hay\r\n";
                // The expected text grows in the order of the loops, day, log, line, which is the
                // order the output has to keep.
                if (match)
                    expected += std::string(day) + "/" + name + ":" + std::to_string(i) +
                                ":[00:00] needle " + std::to_string(i) + "\n";
            }
            write(day, name, bytes);
        }
    }
    const ProgramRun run = search({QStringLiteral("--search=needle")});
    EXPECT_EQ(run.exitCode, 0) << run.err.constData();
    EXPECT_EQ(run.out.toStdString(), expected);
}

TEST_F(SearchCommandTest, AnOutputThatRefusesTheLinesExitsWithTwo)
{
#ifdef Q_OS_WIN
    // The test needs a device that refuses every write, which Windows does not have.
    GTEST_SKIP() << "no /dev/full there";
#else
    write("2003_01_01", "a.log", "[00:00] needle\r\n");
    QProcess program;
    // Opening /dev/full succeeds, but each write to it fails as on a full disk. Since the output
    // has to go there, the program is started directly and not through search().
    program.setStandardOutputFile(QStringLiteral("/dev/full"));
    program.start(QStringLiteral(READBACK_PROGRAM),
                  {QStringLiteral("--search=needle"),
                   QStringLiteral("--logs=") + QString::fromStdString(logs_.string())});
    ASSERT_TRUE(program.waitForFinished(60'000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    // A match was found, but the caller did not get it. An exit code of 0 would pass off a lost
    // output as a complete one.
    EXPECT_EQ(program.exitCode(), 2);
    EXPECT_TRUE(program.readAllStandardError().startsWith("Readback: cannot write the output: "));
#endif
}

TEST_F(SearchCommandTest, WrongUseAndUnreadableFoldersExitWithTwo)
{
    write("2001_07_03", "a.log", "hello\r\n");
    struct Case
    {
        QStringList arguments;
        bool withLogs;
        const char* message;
    };
    // The first three are wrong command lines and get the usage: an empty text, an unknown option,
    // a file name too many. The others have the right form but a bad value, and get a message
    // about it: a month 13, an open bracket in the expression, a folder that does not exist.
    const std::vector<Case> cases = {
        {{QStringLiteral("--search=")}, true, "Usage: Readback --search=TEXT"},
        {{QStringLiteral("--search=a"), QStringLiteral("--bogus")},
         true,
         "Usage: Readback --search=TEXT"},
        {{QStringLiteral("--search=a"), QStringLiteral("file.log")},
         true,
         "Usage: Readback --search=TEXT"},
        {{QStringLiteral("--search=a"), QStringLiteral("--from=2001-13-01")}, true, "not a date"},
        {{QStringLiteral("--search=(a"), QStringLiteral("--regex")},
         true,
         "not a regular expression"},
        {{QStringLiteral("--search=a"), QStringLiteral("--logs=/nonexistent/Logs")},
         false,
         "Readback: cannot read the logs folder /nonexistent/Logs: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const ProgramRun run = search(c.arguments, c.withLogs);
        EXPECT_EQ(run.exitCode, 2);
        // Messages go to standard error only, so a caller that reads the lines found never takes
        // one for a result.
        EXPECT_EQ(run.out.toStdString(), "");
        EXPECT_TRUE(run.err.contains(c.message)) << run.err.constData();
    }

#ifndef Q_OS_WIN // a symbolic link there needs a right users seldom have
    // A log that cannot be read is named; the others are still searched.
    std::filesystem::create_directory(logs_ / "2001_07_03" / "folder.log");
    // The target "gone" is never made, so opening the link fails with "No such file or directory",
    // even for a user who may read everything.
    std::filesystem::create_symlink(logs_ / "2001_07_03" / "gone",
                                    logs_ / "2001_07_03" / "dangling.log");
    const ProgramRun partly = search({QStringLiteral("--search=hello")});
    // One log that cannot be read makes the whole run 2, although a line was found and printed.
    EXPECT_EQ(partly.exitCode, 2);
    EXPECT_EQ(partly.out.toStdString(), "2001_07_03/a.log:1:hello\n");
    // Only the broken link is named: folder.log ends like a log but is a folder, and is passed
    // over without a message.
    EXPECT_EQ(partly.err.toStdString(),
              "Readback: cannot read 2001_07_03/dangling.log: No such file or directory\n");
#endif
}

TEST_F(SearchCommandTest, HighlightedFindsAnyHighlightWordAsAWholeWord)
{
    // "nickname" must not match, since nick is only a part of it, while the colon after Nick and
    // the @ and comma around alice do count as the ends of a word.
    write(
        "2001_07_03", "a.log",
        "[12:00] <bob> Nick: hi\r\n[12:01] my nickname\r\n[12:02] @alice, yes\r\n[12:03] none\r\n");
    write("2001_07_04", "b.log",
          "[09:00] <\x02"
          "NICK\x02> back\r\n");
    // --search stands without a text here, which is allowed only together with --highlighted.
    const QStringList highlighted = {QStringLiteral("--search"), QStringLiteral("--highlighted")};

    // The settings folder is still empty, so the run has no words to look for. That is wrong use,
    // not a search without a match.
    const ProgramRun none = search(highlighted); // no words set
    EXPECT_EQ(none.exitCode, 2);
    EXPECT_TRUE(none.err.contains("no highlight words are set")) << none.err.constData();

    // Two words, separated by a comma. They are written in small letters but have to find Nick and
    // NICK as well.
    writeSettings("[General]\nHighlightWords=nick, alice\n");
    const ProgramRun run = search(highlighted);
    EXPECT_EQ(run.exitCode, 0) << run.err.constData();
    EXPECT_EQ(run.out.toStdString(), "2001_07_03/a.log:1:[12:00] <bob> Nick: hi\n"
                                     "2001_07_03/a.log:3:[12:02] @alice, yes\n"
                                     "2001_07_04/b.log:1:[09:00] <NICK> back\n");
    // A date range still applies when the words come from the settings.
    const ProgramRun oneDay =
        search(highlighted + QStringList{QStringLiteral("--from=2001-07-04")});
    EXPECT_EQ(oneDay.out.toStdString(), "2001_07_04/b.log:1:[09:00] <NICK> back\n");

    // The words replace the text and its options.
    for (const QStringList& wrong :
         {QStringList{QStringLiteral("--search=x"), QStringLiteral("--highlighted")},
          highlighted + QStringList{QStringLiteral("--regex")},
          QStringList{QStringLiteral("--search")}}) {
        SCOPED_TRACE(wrong.join(QLatin1Char(' ')).toStdString());
        const ProgramRun bad = search(wrong);
        // Three wrong uses: a text together with --highlighted, an option for the text together
        // with it, and --search with neither a text nor --highlighted.
        EXPECT_EQ(bad.exitCode, 2);
        EXPECT_TRUE(bad.err.contains("--highlighted")) << bad.err.constData(); // the usage
    }
}

// --hide-events and --hide=TEXT leave the same lines out of the export and the search; the
// lines kept keep their numbers in the whole log. A hidden line goes whole: a line feed
// inside it and the units of a very long one.
TEST_F(SearchCommandTest, HidingLeavesTheSameLinesOutOfExportAndSearch)
{
    // One line of the log with more than 600 KB of text, the fifth. The word that hides it stands
    // only at its start, so the rest of the line has to go because of a match far in front of it.
    const std::string longSpam = "[09:04] <bob> spam " + std::string(600 * 1024, 'x');
    write("2001_07_03", "c.log",
          "[09:00] \x03"
          "03*** Now talking in #quvix\r\n"
          "[09:01] \x03"
          "03*** dave has joined #quvix\x0f\r\n"
          "[09:02] <dave> hi all\r\n"
          "[09:03] *** Quits: carol (~c@host) (bye)\r\n" +
              longSpam +
              "\r\n"
              "[09:05] <eve> SPAM first\nand a second display line\r\n"
              "[09:06] *** alice sets mode: +o dave\r\n"
              "[09:07] *** dave is now known as david\r\n"
              "[09:08] <david> bye\r\n");
    const std::string file = (logs_ / "2001_07_03" / "c.log").string();
    const QStringList hide = {QStringLiteral("--hide-events"), QStringLiteral("--hide=spam")};

    // Each stamp holds a "0", so this search finds every line that is not hidden. The numbers
    // left, 1, 3, 7 and 9, show that hidden lines are still counted.
    const ProgramRun found = search(QStringList{
                                        QStringLiteral("--search=0"),
                                    } +
                                    hide);
    EXPECT_EQ(found.exitCode, 0) << found.err.constData();
    EXPECT_EQ(found.out.toStdString(), "2001_07_03/c.log:1:[09:00] *** Now talking in #quvix\n"
                                       "2001_07_03/c.log:3:[09:02] <dave> hi all\n"
                                       "2001_07_03/c.log:7:[09:06] *** alice sets mode: +o dave\n"
                                       "2001_07_03/c.log:9:[09:08] <david> bye\n");
    // The same options on the same log must leave the same four lines as the search above.
    const ProgramRun exported =
        runReadback(QStringList{QStringLiteral("--export=text"), QStringLiteral("--stamps")} +
                    hide + QStringList{QString::fromStdString(file)});
    EXPECT_EQ(exported.exitCode, 0) << exported.err.constData();
    EXPECT_EQ(exported.out.toStdString(), "[09:00] *** Now talking in #quvix\n"
                                          "[09:02] <dave> hi all\n"
                                          "[09:06] *** alice sets mode: +o dave\n"
                                          "[09:08] <david> bye\n");
    const ProgramRun page = runReadback(QStringList{QStringLiteral("--export=html")} + hide +
                                        QStringList{QString::fromStdString(file)});
    EXPECT_EQ(page.exitCode, 0) << page.err.constData();
    // Each line kept is one div of the page, so nothing may be left of a hidden line, not even an
    // empty one.
    EXPECT_EQ(page.out.count("<div"), 4) << page.out.right(2000).constData();
    EXPECT_FALSE(page.out.contains("xxxx"));
    EXPECT_FALSE(page.out.contains("second display line"));

    // Without hiding, every line is there.
    const ProgramRun whole =
        runReadback({QStringLiteral("--export=text"), QString::fromStdString(file)});
    // Nine lines of the log, and one more because the line feed inside eve's line gives a display
    // line of its own. The long line is still written as one.
    EXPECT_EQ(whole.out.count('\n'), 10);
    const ProgramRun all = search({QStringLiteral("--search=dave")});
    EXPECT_EQ(all.out.count('\n'), 4) << all.out.constData();
}

TEST_F(SearchCommandTest, FindsTheLogsFolderAsTheWindowDoes)
{
#ifdef Q_OS_WIN
    // The client's key, in the registry's 32-bit view where the client writes it, names
    // the program beside the logs folder.
    const QString key = QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Tesmor Group\\Quvix");
    // "Default" stands for the key's unnamed value. The temporary QSettings object writes it out
    // when it is destroyed at the end of the statement, before the program starts.
    QSettings(key, QSettings::Registry32Format)
        .setValue(QStringLiteral("Default"),
                  QDir::toNativeSeparators(dir_.filePath(QStringLiteral("quvix.exe"))));
    write("2001_07_03", "a.log", "found through the registry\r\n");
    QProcess process;
    // Started without --logs, since finding the folder is what is tested here; search() would add
    // it.
    process.start(QStringLiteral(READBACK_PROGRAM), {QStringLiteral("--search=registry")});
    // The result is kept and checked only after the key has been cleared: a failed ASSERT leaves
    // the test at once, and the key would stay in the registry.
    const bool finished = process.waitForFinished(120000);
    QSettings(key, QSettings::Registry32Format).clear();
    ASSERT_TRUE(finished);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();
    EXPECT_EQ(process.readAllStandardOutput().toStdString(),
              "2001_07_03/a.log:1:found through the registry\n");
#else
    // The client's key in a Wine prefix names the program beside the logs folder.
    const std::filesystem::path prefix = std::filesystem::path(dir_.path().toStdString());
    std::filesystem::create_directories(prefix / "dosdevices");
    // Drive C: is the prefix itself, as the link's target counts from dosdevices. So C:\quvix.exe
    // lies in the temporary folder, right beside the fixture's Logs.
    std::filesystem::create_directory_symlink("../", prefix / "dosdevices" / "c:");
    // "@" is the unnamed value of the key. The file doubles each backslash, and the C++ literal
    // doubles it again. No quvix.exe is made, since only the folder it would lie in is needed.
    std::ofstream(prefix / "system.reg")
        << "WINE REGISTRY Version 2\n\n[Software\\\\Tesmor Group\\\\Quvix] 1700000000\n"
           "@=\"C:\\\\quvix.exe\"\n";
    write("2001_07_03", "a.log", "found through the registry\r\n");
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("WINEPREFIX"), dir_.path());
    process.setProcessEnvironment(environment);
    // No --logs here: the way from the prefix to the logs is under test, so search(), which would
    // name the folder, is not used.
    process.start(QStringLiteral(READBACK_PROGRAM), {QStringLiteral("--search=registry")});
    ASSERT_TRUE(process.waitForFinished(120000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();
    EXPECT_EQ(process.readAllStandardOutput().toStdString(),
              "2001_07_03/a.log:1:found through the registry\n");
#endif
}

#ifdef Q_OS_WIN
// cmd's start runs a window program through the shell. Under Wine start is a program of
// its own that hands the started program no standard output (and Wine run from a
// terminal has no console to attach to: the lines then reach nowhere, and the search
// ends with 2, not with success). With /b start passes its own output on, and the lines
// arrive where the caller reads them.
TEST_F(SearchCommandTest, StartWaitWithBWritesTheLinesWhereTheCallerReadsThem)
{
    write("2001_07_03", "a.log", "[12:00] some errors here\r\n");
    // Backslashes, since cmd can take a forward slash for the start of a switch.
    const QString program = QDir::toNativeSeparators(QStringLiteral(READBACK_PROGRAM));
    const QString logs = QDir::toNativeSeparators(QString::fromStdWString(logs_.wstring()));
    QProcess process;
    // The arguments are handed over as one ready string below, because cmd has its own rules for
    // quotes and the quoting QProcess does for a list would not fit them.
    process.setProgram(QStringLiteral("cmd.exe"));
    // start takes a first quoted argument as the window's title.
    process.setNativeArguments(
        QStringLiteral("/c start \"\" /wait /b \"%1\" --search=errors \"--logs=%2\"")
            .arg(program, logs));
    process.start();
    ASSERT_TRUE(process.waitForFinished(120000));
    // With /wait the exit code of the search comes back through start and cmd.
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    EXPECT_EQ(process.readAllStandardOutput(),
              QByteArrayLiteral("2001_07_03/a.log:1:[12:00] some errors here\n"));
}
#endif

#ifndef _WIN32
// A client under Program Files that Windows redirected: its key only in the user's
// VirtualStore, its logs split between the Logs folder and the folder's twin there. The
// search reads the day as the client sees it: the twin's copy of a log in place of the
// real one, and a day only the twin holds.
TEST_F(SearchCommandTest, SearchesTheLogsWhereWindowsRedirectedThem)
{
    const std::filesystem::path prefix = std::filesystem::path(dir_.path().toStdString());
    // Both folders end in the same path, "Program Files (x86)/Quvix/Logs"; the twin has it below
    // the user's VirtualStore.
    const std::filesystem::path real =
        prefix / "drive_c" / "Program Files (x86)" / "Quvix" / "Logs";
    const std::filesystem::path twin = prefix / "drive_c" / "users" / "alice" / "AppData" /
                                       "Local" / "VirtualStore" / "Program Files (x86)" / "Quvix" /
                                       "Logs";
    std::filesystem::create_directories(prefix / "dosdevices");
    std::filesystem::create_directory_symlink("../drive_c", prefix / "dosdevices" / "c:");
    // Only user.reg is written, so the client can be found only through its redirected key. The
    // second key says where the user's local data lies, which leads to the VirtualStore folder and
    // so to the twin.
    std::ofstream(prefix / "user.reg")
        << "WINE REGISTRY Version 2\n\n"
           "[Software\\\\Classes\\\\VirtualStore\\\\MACHINE\\\\SOFTWARE\\\\WOW6432Node\\\\Tesmor "
           "Group\\\\Quvix]\n"
           "@=\"C:\\\\Program Files (x86)\\\\Quvix\\\\quvix.exe\"\n"
           "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Explorer\\\\Shell Folders]\n"
           "\"Local AppData\"=\"C:\\\\users\\\\alice\\\\AppData\\\\Local\"\n";
    // Makes the day's folder when it is missing, so each log can be put in either tree with one
    // call.
    const auto put = [](const std::filesystem::path& file, const std::string& text) {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
    };
    // a.log is in both trees and the twin's text must win, so "old errors" may not appear. b.log
    // is only in the real folder and c.log only in the twin, and both must be found.
    put(real / "2001_07_03" / "a.log", "old errors\r\n");
    put(real / "2001_07_03" / "b.log", "real errors\r\n");
    put(twin / "2001_07_03" / "a.log", "redirected errors\r\n");
    put(twin / "2001_07_04" / "c.log", "errors of a redirected day\r\n");
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("WINEPREFIX"), dir_.path());
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(READBACK_PROGRAM), {QStringLiteral("--search=errors")});
    ASSERT_TRUE(process.waitForFinished(120000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();
    // The two trees come out as one list in day and log order, with nothing in a line to tell
    // which tree it came from.
    EXPECT_EQ(process.readAllStandardOutput().toStdString(),
              "2001_07_03/a.log:1:redirected errors\n"
              "2001_07_03/b.log:1:real errors\n"
              "2001_07_04/c.log:1:errors of a redirected day\n");
}

// The hidden --screenshot mode (the demo's and the benchmarks' way to see a started
// window) waits until a log named on the command line has been read.
TEST(ReadbackScreenshot, WaitsUntilTheNamedLogIsRead)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::filesystem::path prefix = std::filesystem::path(dir.path().toStdString());
    std::filesystem::create_directories(prefix / "dosdevices");
    std::filesystem::create_directories(prefix / "Logs");
    // Drive C: is the prefix itself, so the key below leads to the Logs folder made here, and the
    // window starts with an empty but valid folder.
    std::filesystem::create_directory_symlink("../", prefix / "dosdevices" / "c:");
    std::ofstream(prefix / "system.reg")
        << "WINE REGISTRY Version 2\n\n[Software\\\\Tesmor Group\\\\Quvix] 1700000000\n"
           "@=\"C:\\\\quvix.exe\"\n";
    // Large enough that reading it outlasts the start-up's settling ticks.
    const std::filesystem::path log = prefix / "big.log";
    {
        // The stream lives in a block of its own, so that the log is written out and closed before
        // the program opens it.
        std::ofstream out(log, std::ios::binary);
        // The literal is split because the "a" that follows is a hex digit: "\x02a" would be an
        // asterisk. A line has 62 bytes, so a million of them make a log of about 62 MB.
        const std::string line = "[12:00] <alice> \x02"
                                 "a line of a long log, read after the start\x02\r\n";
        for (int i = 0; i < 1'000'000; ++i)
            out << line;
    }
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Unlike the other runs this one opens a window. Qt's offscreen platform draws it without a
    // display.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("WINEPREFIX"), dir.path());
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(READBACK_PROGRAM),
                  {QStringLiteral("--screenshot=") + dir.filePath(QStringLiteral("shot.png")),
                   QString::fromStdString(log.string())});
    ASSERT_TRUE(process.waitForFinished(180000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();
    const QByteArray out = process.readAllStandardOutput();
    // The line feeds on both sides make this a whole line of the output, so a status that merely
    // contains "Done" does not pass.
    EXPECT_TRUE(out.contains("\nStatus: Done\n")) << out.constData();
    EXPECT_TRUE(out.contains("\nLog read: ")) << out.constData();
}
#endif

namespace {

// A log written in each code page, and what the viewer shows of it (formatted, the time
// stamp cut): a code inside a character of two bytes leaves the character whole.
struct CodePageLog
{
    int codePage;
    // Raw bytes in the log's own code page, with formatting codes among them.
    std::string bytes;
    // As UTF-8, with a line feed at the end. The space in front is the one that followed the
    // stamp.
    std::string shown;
    const char* found; // a word of it, for --search
};

const std::vector<CodePageLog>& codePageLogs()
{
    // Some words to find are written in another letter case than the text, so the search has to
    // ignore case beyond ASCII too. In the 932 log the code \x02 stands between the two bytes \x93
    // and \xfa, which still have to give one character. There the pair \x83\x5c also ends in the
    // byte of an ASCII backslash, which must not be read on its own. Built at the first call and
    // kept, so the reference returned stays valid.
    static const std::vector<CodePageLog> logs = {
        {1250, "[12:00] Za\xbf\xf3\x02\xb3\xe6 g\xea\x9cl\xb9\r\n",
         " Za\u017c\u00f3\u0142\u0107 g\u0119\u015bl\u0105\n", "\u017b\u00d3\u0141\u0106"},
        {1251,
         "[12:00] \xcf\xf0\xe8\xe2\xe5\xf2, \x03"
         "4\xec\xe8\xf0\r\n",
         " \u041f\u0440\u0438\u0432\u0435\u0442, \u043c\u0438\u0440\n",
         "\u043f\u0440\u0438\u0432\u0435\u0442"},
        {1253, "[12:00] \xca\xe1\xeb\xe7\xec\xdd\xf1\xe1\r\n",
         " \u039a\u03b1\u03bb\u03b7\u03bc\u03ad\u03c1\u03b1\n",
         "\u03ba\u03b1\u03bb\u03b7\u03bc\u03ad\u03c1\u03b1"},
        {932, "[12:00] \x93\x02\xfa\x96\x7b\x8c\xea \x83\x5c\r\n", " \u65e5\u672c\u8a9e \u30bd\n",
         "\u672c\u8a9e"},
        {936, "[12:00] \xd6\x1f\xd0\xce\xc4\r\n", " \u4e2d\u6587\n", "\u4e2d\u6587"},
    };
    return logs;
}

// Readback with its own settings folder and Wine prefix (the system's code page there),
// no display.
ProgramRun runInSystem(const QStringList& arguments, const QString& root)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The locale variables go too, so that the tester's own locale cannot decide how a log is
    // read.
    for (const char* name :
         {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "LC_ALL", "LC_CTYPE", "LANG"})
        environment.remove(QString::fromLatin1(name));
    // Neither folder has to exist: a test that wants settings or a registry makes the files under
    // root itself.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
#ifndef _WIN32 // under Wine the prefix is the one the test runs in
    environment.insert(QStringLiteral("WINEPREFIX"), root + QStringLiteral("/prefix"));
#endif
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(READBACK_PROGRAM), arguments);
    EXPECT_TRUE(process.waitForFinished(120000));
    return {process.exitStatus() == QProcess::NormalExit, process.exitCode(),
            process.readAllStandardOutput(), process.readAllStandardError()};
}

} // namespace

TEST(ReadbackCommandLine, ExportAndSearchReadEachLogInItsCodePage)
{
    for (const CodePageLog& log : codePageLogs()) {
        SCOPED_TRACE(log.codePage);
        // A new folder for each log, so that the registry and settings written for one code page
        // are not there for the next.
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const std::filesystem::path root(dir.path().toStdString());
        std::filesystem::create_directories(root / "logs" / "2001_07_03");
        // Left empty at first: the first runs name the code page by option, with no registry to
        // help.
        std::filesystem::create_directories(root / "prefix");
        std::ofstream(root / "logs" / "2001_07_03" / "a.log", std::ios::binary) << log.bytes;
        const QString file = dir.path() + QStringLiteral("/logs/2001_07_03/a.log");
        const QString logs = QStringLiteral("--logs=") + dir.path() + QStringLiteral("/logs");
        const QString encoding = QStringLiteral("--encoding=cp%1").arg(log.codePage);
        const QString word = QStringLiteral("--search=") + QString::fromUtf8(log.found);
        // The search keeps the stamp that the export cuts, so the line is the shown text with
        // "[12:00]" in front. The space and the line feed come from the shown text.
        const std::string line = "2001_07_03/a.log:1:[12:00]" + log.shown;

        // The user's choice, whatever the system's code page.
        ProgramRun run = runInSystem({QStringLiteral("--export=text"), encoding, file}, dir.path());
        EXPECT_EQ(run.exitCode, 0) << run.err.constData();
        EXPECT_EQ(run.out.toStdString(), log.shown);
        run = runInSystem({QStringLiteral("--export=html"), encoding, file}, dir.path());
        const QString page = QString::fromUtf8(run.out);
        const qsizetype body = page.indexOf(QStringLiteral("<body>"));
        // Takes what stands between the two body tags; 6 is the length of "<body>". With the tags
        // removed the page must give the same text as the plain export, after the line feed that
        // follows <body>.
        QString text = page.mid(body + 6, page.indexOf(QStringLiteral("</body>")) - body - 6);
        text.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
        EXPECT_EQ(text.toStdString(), "\n" + log.shown) << run.out.constData();
        run = runInSystem({word, encoding, logs}, dir.path());
        EXPECT_EQ(run.exitCode, 0) << run.err.constData();
        EXPECT_EQ(run.out.toStdString(), line);

        // Read as Windows-1252, the text is not there.
        run = runInSystem({word, QStringLiteral("--encoding=cp1252"), logs}, dir.path());
        // The same bytes give other letters there, so the word is not found: 1, and not an error.
        EXPECT_EQ(run.exitCode, 1) << run.out.constData();

        // The system's code page: the Wine prefix's, or on Windows the system's own.
#ifdef _WIN32
        // The test's system has one code page (under Wine the one of the prefix's
        // locale): automatic reads by it, as that code page named does.
        const QString system = QStringLiteral("--encoding=cp%1").arg(GetACP());
        EXPECT_EQ(runInSystem({QStringLiteral("--export=text"), file}, dir.path()).out,
                  runInSystem({QStringLiteral("--export=text"), system, file}, dir.path()).out);
        // Without an option only a log in the system's own code page can be read rightly, so the
        // checks below are passed over for the others.
        if (int(GetACP()) != log.codePage)
            continue;
#else
        // ACP is the value that has to count. OEMCP is 437 for every log, which is the code page
        // of none of them, so reading the wrong value would show.
        std::ofstream(root / "prefix" / "system.reg")
            << "WINE REGISTRY Version "
               "2\n\n[System\\\\CurrentControlSet\\\\Control\\\\Nls\\\\CodePage] 1700000000\n"
               "\"ACP\"=\""
            << log.codePage << "\"\n\"OEMCP\"=\"437\"\n";
#endif
        run = runInSystem({QStringLiteral("--export=text"), file}, dir.path());
        EXPECT_EQ(run.out.toStdString(), log.shown);
        run = runInSystem({word, logs}, dir.path());
        EXPECT_EQ(run.out.toStdString(), line);

        // The setting, where the option does not say.
        std::filesystem::create_directories(root / "config" / "Quvix");
#ifndef _WIN32
        // Without the registry file only the setting can name the code page, so the next run
        // cannot pass because of the system's.
        std::filesystem::remove(root / "prefix" / "system.reg");
        std::ofstream(root / "config" / "Quvix" / "Readback.conf")
            << "[General]\nEncoding=cp" << log.codePage << "\n";
        run = runInSystem({QStringLiteral("--export=text"), file}, dir.path());
        EXPECT_EQ(run.out.toStdString(), log.shown);
        // The setting now names a wrong code page, and the option has to win over it. The order
        // is: the option, then the setting, then the system.
        std::ofstream(root / "config" / "Quvix" / "Readback.conf")
            << "[General]\nEncoding=cp1252\n";
        run = runInSystem({QStringLiteral("--export=text"), encoding, file}, dir.path());
        EXPECT_EQ(run.out.toStdString(), log.shown);
#endif
    }
}

TEST(ReadbackCommandLine, AnUnknownEncodingIsWrongUseAndListsTheNames)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const QStringList& arguments :
         {QStringList{QStringLiteral("--export=text"), QStringLiteral("--encoding=koi8-r"),
                      QStringLiteral("x.log")},
          QStringList{QStringLiteral("--search=x"), QStringLiteral("--encoding=koi8-r"),
                      QStringLiteral("--logs=.")}}) {
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        const ProgramRun run = runInSystem(arguments, dir.path());
        // No x.log exists, and an export that cannot read its file ends with 1. The 2 shows that
        // the encoding is checked before the file is opened.
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.out.toStdString(), "");
        EXPECT_TRUE(run.err.startsWith(
            "Readback: unknown encoding \"koi8-r\"; one of: auto, utf-8, cp874, cp1250, "
            "cp1251, cp1252, cp1253, cp1254, cp1255, cp1256, cp1257, cp1258, cp932, "
            "cp936, cp949, cp950\n"))
            << run.err.constData();
    }
}

#ifdef _WIN32
// On a console the text shows as its characters, whatever the console's code page: the
// program writes characters (a console would read UTF-8 bytes in its own code page).
TEST(ReadbackCommandLine, AConsoleShowsTheExportsCharactersWhateverItsCodePage)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("cafe.log"));
    // The euro sign does not exist in code page 437, which is set below, so it can reach the
    // screen only when it is written as a character.
    std::ofstream(std::filesystem::path(file.toStdWString()), std::ios::binary)
        << "[12:00] caf\xc3\xa9 na\xc3\xafve \xe2\x82\xac\r\n";
    // A process can have only one console, and AllocConsole fails while it is still attached to
    // another.
    FreeConsole();
    if (!AllocConsole())
        GTEST_SKIP() << "no console can be made here";
    // Runs however the test is left, also by a skip or a failed ASSERT, so later tests do not
    // inherit this console.
    const auto freeConsole = qScopeGuard([] { FreeConsole(); });
    SetConsoleOutputCP(437);
    // CONOUT$ is the console's own screen, even where the test's standard output goes to a file or
    // a pipe. Reading the screen back needs GENERIC_READ.
    const HANDLE screen =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(screen, INVALID_HANDLE_VALUE);
    // Declared after the guard for the console, so it runs before it: the handle is closed while
    // the console still exists.
    const auto closeScreen = qScopeGuard([&] { CloseHandle(screen); });
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(screen, &info))
        GTEST_SKIP() << "this console has no screen to read back (Wine without a display)";

    // The program started as from a console: no standard handles of its own, so it
    // writes to the console it was started from.
    QProcess process;
    // No pipes are made for the program, so its output can be checked only on the screen.
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments* arguments) {
        // With this flag a console program would be kept off the console made above.
        arguments->flags &= ~DWORD(CREATE_NO_WINDOW);
        arguments->inheritHandles = false;
        // Without this flag the three handles of the start-up information are not used; they are
        // cleared as well, and none are inherited. What the program then writes can arrive only
        // through the console.
        arguments->startupInfo->dwFlags &= ~DWORD(STARTF_USESTDHANDLES);
        arguments->startupInfo->hStdInput = nullptr;
        arguments->startupInfo->hStdOutput = nullptr;
        arguments->startupInfo->hStdError = nullptr;
    });
    process.start(QStringLiteral(READBACK_PROGRAM), {QStringLiteral("--export=text"), file});
    ASSERT_TRUE(process.waitForFinished(120000));
    EXPECT_EQ(process.exitCode(), 0);

    ASSERT_TRUE(GetConsoleScreenBufferInfo(screen, &info));
    // Room for four rows of the screen: 320 cells at a width of 80. The console is new, so the
    // program's text starts at the top left, where reading starts too.
    std::wstring shown(std::size_t(info.dwSize.X) * 4, L' ');
    DWORD got = 0;
    ASSERT_TRUE(
        ReadConsoleOutputCharacterW(screen, shown.data(), DWORD(shown.size()), COORD{0, 0}, &got));
    // Cut to the number of characters that were really read.
    shown.resize(got);
    // Takes off the space left in front by the cut stamp and the blanks that fill up the rows, so
    // that the comparison can start at the first letter.
    const QString text = QString::fromStdWString(shown).simplified();
    EXPECT_TRUE(text.startsWith(QStringLiteral("caf\u00e9 na\u00efve \u20ac")))
        << text.toStdString();
}
#endif
