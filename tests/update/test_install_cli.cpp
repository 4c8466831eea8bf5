// Update --install and --uninstall, run as users run them, from a program folder of
// their own (Update installs beside its program file).
#include "LoopbackServer.h"
#include "RawServer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

struct ProgramRun
{
    int exitCode;
    QByteArray out;
    QByteArray err;
};

class InstallCommandLine : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        program_ = dir_.path() + QStringLiteral("/prog/");
        ASSERT_TRUE(QDir().mkpath(program_));
        ASSERT_TRUE(QFile::copy(QStringLiteral(UPDATE_PROGRAM), program_ + QStringLiteral("Update")));
        auto& s = server_.server();
        s.Get("/qvupdate.txt", [this](const httplib::Request&, httplib::Response& res) {
            const std::string host = server_.hostAndPort();
            res.set_content("UPDATE\r\n"
                            "Tool|tool.exe||" + host + "|/tool.exe|1 KB|\r\n"
                            "Spell|en_GB.dic|Addons\\Spell|" + host + "|/spell.dic|2 KB|\r\n"
                            "Missing|missing.dll||" + host + "|/404|1 KB|\r\n"
                            "Local|local.dll|||/local.dll|1 KB|\r\n"
                            "Escape|..\\outside.dll||" + host + "|/spell.dic|1 KB|\r\n"
                            "Refused|refused.dll||127.0.0.1:" + std::to_string(refusedPort_)
                                + "|/x|1 KB|\r\n",
                            "text/plain");
        });
        s.Get("/tool.exe", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("MZ tool", "application/octet-stream");
        });
        s.Get("/spell.dic", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("words", "application/octet-stream");
        });
        {
            LoopbackServer gone;
            refusedPort_ = gone.start();
        }
        server_.start();
    }

    ProgramRun run(const QStringList& arguments)
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QUVIX_UPDATE_HOST"),
                           QString::fromStdString(server_.hostAndPort()));
        process.setProcessEnvironment(environment);
        process.start(program_ + QStringLiteral("Update"), arguments);
        EXPECT_TRUE(process.waitForFinished(120000));
        return {process.exitCode(), process.readAllStandardOutput(),
                process.readAllStandardError()};
    }

    QTemporaryDir dir_;
    QString program_;
    LoopbackServer server_;
    int refusedPort_ = 0;
};

TEST_F(InstallCommandLine, InstallsAndUninstallsPrintingThePath)
{
    const QByteArray spell = (program_ + QStringLiteral("Addons/Spell/en_GB.dic")).toLocal8Bit();
    const QString host = QString::fromStdString(server_.hostAndPort());

    ProgramRun r = run({QStringLiteral("--install"), QStringLiteral("Spell")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, spell + '\n');
    QFile file(QString::fromLocal8Bit(spell));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArrayLiteral("words"));
    file.close();

    // An executable is installed without a question and not started.
    r = run({QStringLiteral("--install"), QStringLiteral("Tool"), host,
             QStringLiteral("/qvupdate.txt")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, (program_ + QStringLiteral("tool.exe")).toLocal8Bit() + '\n');

    r = run({QStringLiteral("--uninstall"), QStringLiteral("Spell"), host});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, spell + '\n');
    EXPECT_FALSE(QFile::exists(QString::fromLocal8Bit(spell)));
}

TEST_F(InstallCommandLine, FailuresGoToStandardErrorWithStatusOne)
{
    struct Case
    {
        const char* name;
        QStringList arguments;
        QByteArray err;
    };
    const QString install = QStringLiteral("--install");
    const QString uninstall = QStringLiteral("--uninstall");
    const std::vector<Case> cases = {
        {"unknown product", {install, QStringLiteral("Nope")},
         "There is no product Nope in the update list.\n"},
        {"error reply", {install, QStringLiteral("Missing")}, "Failed.\n404 Not Found\n"},
        {"refused", {install, QStringLiteral("Refused")}, "Connection refused.\n"},
        {"no download", {install, QStringLiteral("Local")}, "Local has no file to download.\n"},
        {"leaves the folder", {install, QStringLiteral("Escape")},
         "Cannot open file for saving (" + program_.toLocal8Bit() + "..\\outside.dll)\n"},
        {"not installed", {uninstall, QStringLiteral("Tool")}, "Tool is not installed.\n"},
        {"no list", {install, QStringLiteral("Tool"), QString::fromStdString(server_.hostAndPort()),
                     QStringLiteral("/none.txt")},
         "404 Not Found\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun r = run(c.arguments);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, QByteArray());
        EXPECT_EQ(r.err, c.err);
    }
    // Nothing was written anywhere.
    EXPECT_EQ(QDir(program_).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral("Update")});
    EXPECT_FALSE(QFile::exists(dir_.path() + QStringLiteral("/outside.dll")));
}

// Every way a server can fail an install, through the list or the file: the command
// fails with its message and status 1, the earlier version stays byte for byte and
// nothing else is left in the program folder.
TEST(InstallFaults, NoFailurePassesAsSuccess)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString program = dir.path() + QStringLiteral("/prog/");
    ASSERT_TRUE(QDir().mkpath(program));
    ASSERT_TRUE(QFile::copy(QStringLiteral(UPDATE_PROGRAM), program + QStringLiteral("Update")));
    const QByteArray earlier("earlier version\0\xff\r\n", 19);
    {
        QFile file(program + QStringLiteral("addon.dll"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(earlier);
    }

    RawServer server;
    ASSERT_NE(server.start(), 0);
    const std::string list = "UPDATE\r\nAddon|addon.dll||" + server.hostAndPort() + "|/addon.dll|1 KB|\r\n";
    const std::string goodList =
        "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(list.size()) + "\r\n\r\n" + list;
    const auto chunked = [](const std::string& sizeLine) {
        return "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + sizeLine + "\r\nabc\r\n0\r\n\r\n";
    };
    std::string hugeHeaders = "HTTP/1.1 200 OK\r\n";
    for (int i = 0; hugeHeaders.size() <= 1100 * 1024; ++i)
        hugeHeaders += "X-Filler-" + std::to_string(i) + ": " + std::string(1000, 'a') + "\r\n";
    hugeHeaders += "Content-Length: 2\r\n\r\nok";
    const std::string mebibyte(1024 * 1024, 'x');
    using Reply = RawServer::Reply;
    using Then = Reply::Then;

    enum class Where { List, File };
    struct Case
    {
        const char* name;
        Where where;
        Reply reply;
        QByteArray message;
    };
    const QByteArray malformed = "The server's reply is malformed.";
    const QByteArray stalled = "The server sent nothing for 1 second.";
    const QByteArray tooLarge = "The update list is larger than 64 MiB.";
    const std::vector<Case> cases = {
        {"chunk size zz", Where::File, {chunked("zz")}, malformed},
        {"chunk size -5", Where::File, {chunked("-5")}, malformed},
        {"chunk size ffffffffffffffff", Where::File, {chunked("ffffffffffffffff")}, malformed},
        {"204", Where::File, {"HTTP/1.1 204 No Content\r\n\r\n"}, "204 No Content"},
        {"304", Where::File, {"HTTP/1.1 304 Not Modified\r\n\r\n"}, "304 Not Modified"},
        {"404", Where::File, {"HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\ngone"}, "404 Not Found"},
        {"500", Where::File, {"HTTP/1.1 500 Internal Server Error\r\nContent-Length: 4\r\n\r\noops"},
         "500 Internal Server Error"},
        {"redirect without a location", Where::File, {"HTTP/1.1 302 Found\r\nContent-Length: 0\r\n\r\n"},
         "The server redirected the request without saying where to."},
        {"not HTTP", Where::File, {"SSH-2.0-OpenSSH_9.2\r\n"}, "The server's reply is not HTTP."},
        {"header block over 1 MiB", Where::File, {hugeHeaders},
         "The server's reply headers are too large."},
        {"body shorter than its length", Where::File,
         {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly a part"},
         "The server closed the connection before the transfer was complete."},
        {"closed without a reply", Where::File, {""}, "The server sent no reply."},
        {"accepts and never answers", Where::File, {"", Then::Hold}, stalled},
        {"status line, then nothing", Where::File, {"HTTP/1.1 200 OK\r\n", Then::Hold}, stalled},
        {"half the body, then nothing", Where::File,
         {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nhalf", Then::Hold}, stalled},
        {"list over 64 MiB", Where::List,
         {"HTTP/1.1 200 OK\r\nContent-Length: 73400320\r\n\r\n", Then::Repeat, mebibyte, 70}, tooLarge},
        {"endless list", Where::List,
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", Then::Repeat,
          "100000\r\n" + mebibyte + "\r\n", 256},
         tooLarge},
        {"list with a bad chunk size", Where::List, {chunked("zz")}, malformed},
        {"list not HTTP", Where::List, {"SSH-2.0-OpenSSH_9.2\r\n"}, "The server's reply is not HTTP."},
        {"list 204", Where::List, {"HTTP/1.1 204 No Content\r\n\r\n"}, "204 No Content"},
        {"list never answered", Where::List, {"", Then::Hold}, stalled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.set("/qvupdate.txt", c.where == Where::List ? c.reply : Reply{goodList});
        server.set("/addon.dll", c.where == Where::File ? c.reply : Reply{"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nnew"});
        QProcess process;
        process.start(program + QStringLiteral("Update"),
                      {QStringLiteral("--install"), QStringLiteral("Addon"),
                       QString::fromStdString(server.hostAndPort()), QStringLiteral("--timeout"),
                       QStringLiteral("1")});
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(process.waitForFinished(60000));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 1);
        EXPECT_EQ(process.readAllStandardOutput(), QByteArray());
        EXPECT_EQ(process.readAllStandardError().toStdString(),
                  std::string(c.where == Where::File ? "Failed.\n" : "") + c.message.toStdString() + '\n');
        QFile file(program + QStringLiteral("addon.dll"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(file.readAll() == earlier);
        EXPECT_EQ(QDir(program).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                                          QDir::Name | QDir::IgnoreCase),
                  (QStringList{QStringLiteral("addon.dll"), QStringLiteral("Update")}));
    }

    // The same server, well-behaved, installs.
    server.set("/qvupdate.txt", goodList);
    server.set("/addon.dll", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nnew\r\n0\r\n\r\n");
    QProcess process;
    process.start(program + QStringLiteral("Update"),
                  {QStringLiteral("--install"), QStringLiteral("Addon"),
                   QString::fromStdString(server.hostAndPort())});
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    QFile file(program + QStringLiteral("addon.dll"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArrayLiteral("new"));
}

} // namespace
