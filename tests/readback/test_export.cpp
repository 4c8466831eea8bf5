#include "ExportCommand.h"
#include "HtmlPage.h"
#include "LogExport.h"
#include "LogFile.h"
#include "LogFileSource.h"

#include <QBuffer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace quvix;

namespace {

class ExportTest : public ::testing::Test
{
protected:
    std::string write(const QByteArray& bytes)
    {
        const QString path = dir.filePath(QStringLiteral("chan.log"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return path.toStdString();
    }
    static QByteArray exported(const std::string& path, ExportFormat format, bool formatted,
                               bool stamps)
    {
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        EXPECT_TRUE(exportLog(path, {format, formatted, stamps}, out));
        return out.data();
    }
    void TearDown() override
    {
        // Names that are no valid UTF-8 are beyond QTemporaryDir's own clean-up.
        std::error_code ignored;
        std::filesystem::remove_all(dir.path().toStdString(), ignored);
    }
    QTemporaryDir dir;
};

const QByteArray Log = "[12:00] <\x02nick\x02> \x03"
                       "4,2red\x0f and plain\r\n"
                       "\r\n"
                       "[12:01] caf\xe9 \x1fu\r\n"
                       "[12:02] caf\xc3\xa9\x1a"
                       "never shown\r\n";

} // namespace

TEST_F(ExportTest, TextIsWhatTheDisplayShows)
{
    const std::string path = write(Log);
    struct Case
    {
        bool formatted;
        bool stamps;
        QByteArray text;
    };
    const std::vector<Case> cases = {
        {true, false, " <nick> red and plain\n\n caf\xc3\xa9 u\n caf\xc3\xa9\n"},
        {true, true,
         "[12:00] <nick> red and plain\n\n[12:01] caf\xc3\xa9 u\n[12:02] caf\xc3\xa9\n"},
        {false, false,
         " <\x02nick\x02> \x03"
         "4,2red\x0f and plain\n\n caf\xc3\xa9 \x1fu\n caf\xc3\xa9\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(exported(path, ExportFormat::Text, c.formatted, c.stamps), c.text);

    // A file whose lines end in a line feed alone is one log line of several display
    // lines: only its first stamp goes, and the attributes run on.
    const std::string lf = write("[1] \x02"
                                 "a\n[2] b\n");
    EXPECT_EQ(exported(lf, ExportFormat::Text, true, false), " a\n[2] b\n\n");
}

// Whether a log line reads as UTF-8 is decided on the text it shows, line feeds and all,
// and the display, the text and the page agree on it; a character is never cut in two.
TEST_F(ExportTest, ExportsAndTheDisplayReadACharacterAlike)
{
    struct Case
    {
        const char* name;
        QByteArray log;
        QStringList lines; // as the display shows them
        QByteArray spans;  // the page's spans of the first line
    };
    const std::vector<Case> cases = {
        // The line feed cuts the two bytes of "\xc3\xa9" apart: no UTF-8, so Windows-1252.
        {"a line feed inside a character",
         "a\xc3\n\xa9"
         "b\r\n",
         {QStringLiteral("a\u00c3"), QStringLiteral("\u00a9b")},
         "<span class=\"f1 k0\">a\xc3\x83</span>"},
        // A code between the bytes of a character: it is still one character, shown
        // whole in the run it begins in.
        {"a code inside a character",
         "x\xe9\x80\x02\x9fy\r\n",
         {QStringLiteral("x\u901fy")},
         "<span class=\"f1 k0\">x\xe9\x80\x9f</span><span class=\"f1 k0 b\">y</span>"},
        {"a run that is only the end of a character",
         "\xe9\x02\x80\x02\x9f\x16z\r\n",
         {QStringLiteral("\u901fz")},
         "<span class=\"f1 k0\">\xe9\x80\x9f</span><span class=\"f0 k1\">z</span>"},
    };
    for (const Case& c : cases) {
        const std::string path = write(c.log);
        LogFile file;
        ASSERT_EQ(file.open(path), LogFile::Open::Opened);
        LogFileSource display(std::move(file), LogModes{});
        display.indexMore(-1);
        QStringList shown;
        QByteArray text;
        for (qsizetype i = 0; i < display.lineCount(); ++i) {
            shown << display.lineText(i);
            text += display.lineText(i).toUtf8() + '\n';
        }
        EXPECT_EQ(shown, c.lines) << c.name;
        EXPECT_EQ(exported(path, ExportFormat::Text, true, false), text) << c.name;
        const QByteArray html = exported(path, ExportFormat::Html, true, false);
        EXPECT_TRUE(html.isValidUtf8()) << c.name;
        EXPECT_TRUE(html.contains(QByteArray("<div>" + c.spans + "</div>"))) << c.name << "\n"
                                                                             << html.constData();
    }
}

TEST_F(ExportTest, HtmlGivesOneDivPerLineAndOneStyledSpanPerRun)
{
    const QByteArray html = exported(write(Log), ExportFormat::Html, true, false);
    EXPECT_TRUE(html.startsWith("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n"
                                "<title>chan.log</title>\n"));
    EXPECT_TRUE(html.endsWith("</body>\n</html>\n"));
    const QByteArray black = "f1 k0";
    const QByteArray body = "<div><span class=\"" + black +
                            "\"> &lt;</span>"
                            "<span class=\"" +
                            black +
                            " b\">nick</span>"
                            "<span class=\"" +
                            black +
                            "\">&gt; </span>"
                            "<span class=\"f4 k2\">red</span>"
                            "<span class=\"" +
                            black +
                            "\"> and plain</span></div>\n"
                            "<div></div>\n"
                            "<div><span class=\"" +
                            black +
                            "\"> caf\xc3\xa9 </span>"
                            "<span class=\"" +
                            black +
                            " u\">u</span></div>\n"
                            "<div><span class=\"" +
                            black +
                            "\"> caf\xc3\xa9</span></div>\n"
                            "</body>\n";
    EXPECT_TRUE(html.contains(QByteArray("<body>\n" + body))) << html.constData();
    // The classes in the page's style sheet, in the palette's colours.
    for (const char* rule : {".f1 { color: #000000; }", ".k0 { background-color: #c0c0c0; }",
                             ".f4 { color: #ff0000; }", ".k2 { background-color: #000080; }",
                             ".b { font-weight: bold; }", ".u { text-decoration: underline; }"})
        EXPECT_TRUE(html.contains(rule)) << rule;

    // Plain mode: one span per line, code bytes shown as their pictures.
    const QByteArray plain = exported(write("a\x02<b>\r\n"), ExportFormat::Html, false, false);
    EXPECT_TRUE(plain.contains(
        QByteArray("<div><span class=\"" + black + "\">a\xe2\x90\x82&lt;b&gt;</span></div>\n")))
        << plain.constData();
}

// Links are anchors around the spans they cover, their addresses escaped; only http,
// https and ftp are ever written as links; the text export stays as it was.
TEST_F(ExportTest, HtmlWritesLinksAsEscapedAnchors)
{
    const QByteArray black = "f1 k0";
    const QByteArray rel = "\" rel=\"noopener noreferrer nofollow\">";
    struct Case
    {
        const char* name;
        QByteArray line;
        QByteArray div;
    };
    const Case cases[] = {
        {"a link inside a run", "[1] see http://a.org/x?a='2'&b=1%. ok\r\n",
         "<div><span class=\"" + black +
             "\"> see </span><a href=\"http://a.org/x?a='2'&amp;b=1%25" + rel + "<span class=\"" +
             black +
             "\">http://a.org/x?a='2'&amp;b=1%</span></a>"
             "<span class=\"" +
             black + "\">. ok</span></div>"},
        {"a link cut by a colour code is one anchor over two spans",
         "[1] \x03"
         "4www.exa\x03"
         "12mple.org\x03 end\r\n",
         "<div><span class=\"" + black + "\"> </span><a href=\"http://www.example.org" + rel +
             "<span class=\"f4 k0\">www.exa</span><span class=\"f12 k0\">mple.org</span></a>"
             "<span class=\"" +
             black + "\"> end</span></div>"},
        {"other schemes stay text", "[1] javascript:alert(1) file:///etc/passwd\r\n",
         "<div><span class=\"" + black + "\"> javascript:alert(1) file:///etc/passwd</span></div>"},
        {"Windows-1252 address", "[1] (http://a.fr/caf\xe9)\r\n",
         "<div><span class=\"" + black + "\"> (</span><a href=\"http://a.fr/caf%C3%A9" + rel +
             "<span class=\"" + black +
             "\">http://a.fr/caf\xc3\xa9</span></a>"
             "<span class=\"" +
             black + "\">)</span></div>"},
    };
    for (const Case& c : cases) {
        const QByteArray html = exported(write(c.line), ExportFormat::Html, true, false);
        EXPECT_TRUE(html.contains(QByteArray(c.div + "\n"))) << c.name << "\n" << html.constData();
        const QByteArray text = exported(write(c.line), ExportFormat::Text, true, false);
        EXPECT_FALSE(text.contains("<a")) << c.name;
    }
}

TEST_F(ExportTest, SpanClassesFollowThePaletteAndFlags)
{
    const std::vector<std::pair<int, QString>> cases = {
        {7, QStringLiteral("f1 k0")},
        {6, QStringLiteral("f0 k0")},
        {6 + 0xF7C, QStringLiteral("f12 k7 b i u s")},
        {6 + 0x81D, QStringLiteral("f13 k1 s")},
        {3, QStringLiteral("f1 k0")}, // a style of no attribute word draws as the first line's
    };
    for (const auto& [style, classes] : cases)
        EXPECT_EQ(spanClasses(style).toStdString(), classes.toStdString()) << style;
    const QString css = htmlStyleSheet();
    for (const char* rule : {".f0 { color: #c0c0c0; }", ".f12 { color: #0000ff; }",
                             ".k7 { background-color: #ff8000; }", ".f13 { color: #ff00ff; }",
                             ".u.s { text-decoration: underline line-through; }"})
        EXPECT_TRUE(css.contains(QLatin1String(rule))) << rule;
}

TEST_F(ExportTest, LongLinesAreStreamedInPiecesThatJoinAgain)
{
    // A line of several units' length, with codes everywhere and a few blanks, and a
    // log whose lines end in a line feed alone (one log line of many display lines).
    QByteArray longLine;
    QByteArray text; // what it shows
    for (int i = 0; longLine.size() < 700'000; ++i) {
        const QByteArray blank = i % 97 == 0 ? QByteArray(" ") : QByteArray();
        longLine += blank + "w\x03" + QByteArray::number(i % 16) + "x\x02";
        text += blank + "wx";
    }
    EXPECT_EQ(exported(write(longLine + "\r\nend\r\n"), ExportFormat::Text, true, false),
              text + "\nend\n"); // the pieces join without a break
    const QByteArray plainShown = exported(write(longLine), ExportFormat::Text, false, true);
    EXPECT_EQ(plainShown, longLine + "\n");
    const QByteArray html = exported(write(longLine), ExportFormat::Html, true, true);
    EXPECT_EQ(html.count("<div>"), 1);

    QByteArray feeds;
    for (int i = 0; i < 40'000; ++i)
        feeds += "\x02line " + QByteArray::number(i) + "\n";
    const QByteArray lines = exported(write(feeds), ExportFormat::Text, true, false);
    EXPECT_EQ(lines.count('\n'), 40'001);
    EXPECT_TRUE(lines.startsWith("line 0\nline 1\n"));
    EXPECT_TRUE(lines.endsWith("line 39999\n\n"));
}

TEST_F(ExportTest, ALogCutIntoManyReadsAndJobsExportsAsReadAtOnce)
{
    // Long lines cut into pieces, Windows-1252 lines and units among UTF-8 ones, a log
    // line of many display lines and a line that runs into the log's end: cut into small
    // reads and jobs, rendered by several threads, the page is the same as from one read.
    QByteArray bytes;
    for (int n = 0; n < 3; ++n) {
        for (int i = 0; i < 300; ++i)
            bytes += "[12:" + QByteArray::number(10 + i % 50) + "] <\x02nick\x02> caf" +
                     (i % 7 == 3 ? "\xe9" : "\xc3\xa9") + " \x03" + QByteArray::number(i % 16) +
                     "," + QByteArray::number(i % 5) + "word & <tag>\x0f end\r\n";
        QByteArray longLine = "[13:00] ";
        for (int i = 0; longLine.size() < 600'000; ++i)
            longLine += (i % 97 == 0 ? " " : "") + QByteArray("w\x03") +
                        QByteArray::number(i % 16) + (i % 1001 == n ? "x\x92" : "x\xe2\x80\x99") +
                        "\x02";
        bytes += longLine + "\r\n";
        for (int i = 0; i < 200; ++i)
            bytes += "\x1f"
                     "feed " +
                     QByteArray::number(i) + "\n";
        bytes += "\r\n";
        // A log line of display lines longer than a read, then a Windows-1252 line: the
        // scanner has looked past the bytes it keeps when the next read comes.
        for (const char* line : {"a", "b", "c"})
            bytes += QByteArray(1500 + n, *line) + "caf\xc3\xa9" + (*line == 'c' ? "\r\n" : "\n");
        bytes += "caf\xe9 after the long lines\r\n";
    }
    bytes += "last\x03"
             "4 line";
    const std::string path = write(bytes);

    const auto exportCut = [&path](ExportOptions options) {
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        EXPECT_TRUE(exportLog(path, options, out));
        return out.data();
    };
    struct Cut
    {
        qint64 readSize;
        qint64 jobSize;
    };
    const std::vector<Cut> cuts = {{4096, 700}, {50'000, 3000}, {333'333, 100'000}};
    for (const ExportFormat format : {ExportFormat::Text, ExportFormat::Html}) {
        for (const bool formatted : {true, false}) {
            ExportOptions options{format, formatted, true};
            options.readSize = bytes.size() + 1; // the whole log at once
            const QByteArray whole = exportCut(options);
            ASSERT_GT(whole.size(), bytes.size() / 2);
            for (const Cut& cut : cuts) {
                SCOPED_TRACE(::testing::Message() << int(format) << formatted << " " << cut.readSize
                                                  << "/" << cut.jobSize);
                options.readSize = cut.readSize;
                options.jobSize = cut.jobSize;
                EXPECT_EQ(exportCut(options), whole);
            }
        }
    }
    const QByteArray text = exported(path, ExportFormat::Text, true, false);
    EXPECT_EQ(text.count('\n'), 3 * (300 + 1 + 200 + 1 + 3 + 1) + 1);
    EXPECT_TRUE(text.contains("x\xe2\x80\x99w")); // Windows-1252 0x92 and UTF-8 alike
    EXPECT_TRUE(text.contains("caf\xc3\xa9 "));

    // Reads that end right at the end of a line, and of the log.
    ASSERT_EQ(write("one\r\ntwo\r\n"), path);
    for (const qint64 readSize : {5, 10}) {
        ExportOptions options{ExportFormat::Text, true, false};
        options.readSize = readSize;
        EXPECT_EQ(exportCut(options), "one\ntwo\n") << readSize;
    }
}

TEST_F(ExportTest, WriteFailureIsReportedAndAClosedPipeEndsQuietly)
{
#ifdef Q_OS_WIN
    GTEST_SKIP() << "no /dev/full there";
#else
    QByteArray bytes;
    while (bytes.size() < (4 << 20))
        bytes += "[12:00] <\x02nick\x02> some words of a line\r\n";
    const std::string path = write(bytes);

    // In process: the output device refuses the bytes.
    QFile full(QStringLiteral("/dev/full"));
    ASSERT_TRUE(full.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    QBuffer err;
    err.open(QIODevice::WriteOnly);
    EXPECT_EQ(runExportCommand({"--export=text", path}, full, err), 1);
    EXPECT_TRUE(err.data().startsWith("Readback: cannot write the output: "))
        << err.data().constData();

    // The program: a full device as its standard output.
    QProcess program;
    program.setStandardOutputFile(QStringLiteral("/dev/full"));
    program.start(QStringLiteral(READBACK_PROGRAM),
                  {QStringLiteral("--export=html"), QString::fromStdString(path)});
    ASSERT_TRUE(program.waitForFinished(60'000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 1);
    EXPECT_TRUE(program.readAllStandardError().startsWith("Readback: cannot write the output: "));

    // A reader that goes away: the program ends without a word.
    QProcess early;
    early.start(QStringLiteral(READBACK_PROGRAM),
                {QStringLiteral("--export=text"), QString::fromStdString(path)});
    ASSERT_TRUE(early.waitForReadyRead(60'000));
    early.closeReadChannel(QProcess::StandardOutput);
    ASSERT_TRUE(early.waitForFinished(60'000));
    EXPECT_TRUE(early.readAllStandardError().isEmpty());
#endif
}

TEST_F(ExportTest, CommandLineUseAndMistakes)
{
    const std::string path = write("\x02"
                                   "hi\r\n");
    struct Case
    {
        std::vector<std::string> args;
        int status;
        QByteArray out;
    };
    const std::vector<Case> cases = {
        {{"--export=text", path}, 0, "hi\n"},
        {{"--plain", "--export=text", path},
         0,
         "\x02"
         "hi\n"},
        {{"--export=text", "--stamps", "--", path}, 0, "hi\n"},
        {{"--export=text", "--dark", path}, 0, "hi\n"}, // text has no colours
        {{"--export=text"}, 2, ""},
        {{"--export=pdf", path}, 2, ""},
        {{"--export=text", path, path}, 2, ""},
        {{"--export=text", "--frob", path}, 2, ""},
        {{"--export=text", path + ".missing"}, 1, ""},
    };
    for (const Case& c : cases) {
        QBuffer out;
        QBuffer err;
        out.open(QIODevice::WriteOnly);
        err.open(QIODevice::WriteOnly);
        EXPECT_TRUE(isExportCommand(c.args));
        EXPECT_EQ(runExportCommand(c.args, out, err), c.status) << c.args.front();
        EXPECT_EQ(out.data(), c.out);
        if (c.status == 2) {
            EXPECT_TRUE(err.data().startsWith("Usage: Readback --export=html|text"));
        }
        if (c.status == 1) {
            EXPECT_TRUE(err.data().startsWith("Readback: cannot read ")) << err.data().constData();
        }
    }
    EXPECT_FALSE(isExportCommand({"/Q"}));
    EXPECT_FALSE(isExportCommand({path}));

    // --dark: the page on the dark display's background.
    for (const bool dark : {false, true}) {
        QBuffer out;
        QBuffer err;
        out.open(QIODevice::WriteOnly);
        err.open(QIODevice::WriteOnly);
        std::vector<std::string> args{"--export=html", path};
        if (dark)
            args.insert(args.begin() + 1, "--dark");
        EXPECT_EQ(runExportCommand(args, out, err), 0);
        EXPECT_EQ(out.data().contains("body { background-color: #1e1e1e;"), dark);
        EXPECT_EQ(out.data().contains("body { background-color: #c0c0c0;"), !dark);
    }
}

#ifndef Q_OS_WIN
TEST_F(ExportTest, FileNameIsTakenAsItsBytes)
{
    // Windows-1252 bytes, no UTF-8: the name reaches the file as it is and titles the
    // page by the log text rule.
    const std::string odd =
        (std::filesystem::path(dir.path().toStdString()) / "caf\xe9.log").native();
    std::ofstream(odd, std::ios::binary) << "[12:00] \x02hi\r\n";
    EXPECT_EQ(exported(odd, ExportFormat::Text, true, false), " hi\n");
    const QByteArray html = exported(odd, ExportFormat::Html, true, false);
    EXPECT_TRUE(html.contains("<title>caf\xc3\xa9.log</title>")) << html.constData();

    QBuffer out;
    QBuffer err;
    out.open(QIODevice::WriteOnly);
    err.open(QIODevice::WriteOnly);
    EXPECT_EQ(runExportCommand({"--export=text", "--stamps", odd}, out, err), 0)
        << err.data().constData();
    EXPECT_EQ(out.data(), "[12:00] hi\n");
}
#endif

TEST_F(ExportTest, BadInputExportsWithoutHarm)
{
    // Binary bytes, only codes, a code at every end of line.
    QByteArray binary;
    for (int i = 0; i < 70'000; ++i)
        binary += char((i * 7919) % 256);
    QByteArray codes;
    for (int i = 0; i < 1000; ++i)
        codes += "\x02\x03\x0f\x16\x1f\x13\t\x03"
                 "12,\x03";
    QByteArray endings;
    for (const char* tail : {"\x03",
                             "\x03"
                             "1",
                             "\x03"
                             "12",
                             "\x03"
                             "12,",
                             "\x03"
                             "12,3",
                             "\x03,", "\x02"})
        endings += QByteArray("text") + tail + "\r\n";
    for (const QByteArray& bytes : {binary, codes, endings}) {
        const std::string path = write(bytes);
        for (const ExportFormat format : {ExportFormat::Text, ExportFormat::Html})
            for (const bool formatted : {true, false})
                EXPECT_FALSE(exported(path, format, formatted, false).isEmpty());
    }
    EXPECT_EQ(exported(write(endings), ExportFormat::Text, true, false),
              QByteArray("text\n").repeated(7));
    // Only codes, the last one cut by the end of the line: one empty line, or the bytes
    // themselves when the codes are kept.
    EXPECT_EQ(exported(write(codes), ExportFormat::Text, true, false), QByteArray("\n"));
    EXPECT_EQ(exported(write(codes), ExportFormat::Text, false, false), codes + '\n');
}
