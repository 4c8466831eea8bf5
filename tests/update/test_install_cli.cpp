// Update --install and --uninstall, run as users run them, from a program folder of
// their own (Update installs beside its program file).
#include "LoopbackServer.h"
#include "ProgramSettings.h"
#include "RawServer.h"
#include "TestCertificates.h"
#include "TinyProxy.h"

#include "Elevated.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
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
        ASSERT_TRUE(
            QFile::copy(QStringLiteral(UPDATE_PROGRAM), program_ + QStringLiteral("Update")));
        auto& s = server_.server();
        s.Get("/qvupdate.txt", [this](const httplib::Request&, httplib::Response& res) {
            const std::string host = server_.hostAndPort();
            res.set_content("UPDATE\r\n"
                            "Tool|tool.exe||" +
                                host +
                                "|/tool.exe|1 KB|\r\n"
                                "Spell|en_GB.dic|Addons\\Spell|" +
                                host +
                                "|/spell.dic|2 KB|\r\n"
                                "Missing|missing.dll||" +
                                host +
                                "|/404|1 KB|\r\n"
                                "Local|local.dll|||/local.dll|1 KB|\r\n"
                                "Escape|..\\outside.dll||" +
                                host +
                                "|/spell.dic|1 KB|\r\n"
                                "Refused|refused.dll||127.0.0.1:" +
                                std::to_string(refusedPort_) +
                                "|/x|1 KB|\r\n"
                                "NoHost|Addons\\New\\nohost.dll||update.example:99999|/x|1 KB|\r\n",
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

    ProgramRun run(const QStringList& arguments, const QProcessEnvironment& extra = {})
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QUVIX_UPDATE_HOST"),
                           QString::fromStdString(server_.hostAndPort()));
        // The digests of installed files are kept in a cache folder of the test's own.
        environment.insert(QStringLiteral("XDG_CACHE_HOME"),
                           dir_.filePath(QStringLiteral("cache")));
        environment.insert(extra);
        process.setProcessEnvironment(environment);
        process.start(program_ + QStringLiteral("Update"), arguments);
        EXPECT_TRUE(process.waitForFinished(120000));
        return {process.exitCode(), process.readAllStandardOutput(),
                process.readAllStandardError()};
    }

    // A path as the program prints it: with the system's separators.
    static QByteArray shown(const QString& path)
    {
        return QDir::toNativeSeparators(path).toLocal8Bit();
    }

    QTemporaryDir dir_;
    QString program_;
    LoopbackServer server_;
    int refusedPort_ = 0;
};

TEST_F(InstallCommandLine, InstallsAndUninstallsPrintingThePath)
{
    const QByteArray spell = shown(program_ + QStringLiteral("Addons/Spell/en_GB.dic"));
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
    EXPECT_EQ(r.out, shown(program_ + QStringLiteral("tool.exe")) + '\n');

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
        {"unknown product",
         {install, QStringLiteral("Nope")},
         "There is no product Nope in the update list.\n"},
        {"error reply", {install, QStringLiteral("Missing")}, "Failed.\n404 Not Found\n"},
        {"refused", {install, QStringLiteral("Refused")}, "Connection refused.\n"},
        {"no download", {install, QStringLiteral("Local")}, "Local has no file to download.\n"},
        {"no host",
         {install, QStringLiteral("NoHost")},
         "Invalid port in host name update.example:99999.\n"},
        {"no host to ask",
         {install, QStringLiteral("Tool"), QStringLiteral("update.example:0")},
         "Invalid port in host name update.example:0.\n"},
        {"leaves the folder",
         {install, QStringLiteral("Escape")},
         "Cannot open file for saving (" + shown(program_) + "..\\outside.dll)\n"},
        {"not installed", {uninstall, QStringLiteral("Tool")}, "Tool is not installed.\n"},
        {"no list",
         {install, QStringLiteral("Tool"), QString::fromStdString(server_.hostAndPort()),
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
    const std::string list =
        "UPDATE\r\nAddon|addon.dll||" + server.hostAndPort() + "|/addon.dll|1 KB|\r\n";
    const std::string goodList =
        "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(list.size()) + "\r\n\r\n" + list;
    const auto chunked = [](const std::string& sizeLine) {
        return "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + sizeLine +
               "\r\nabc\r\n0\r\n\r\n";
    };
    std::string hugeHeaders = "HTTP/1.1 200 OK\r\n";
    for (int i = 0; hugeHeaders.size() <= 1100 * 1024; ++i)
        hugeHeaders += "X-Filler-" + std::to_string(i) + ": " + std::string(1000, 'a') + "\r\n";
    hugeHeaders += "Content-Length: 2\r\n\r\nok";
    const std::string mebibyte(1024 * 1024, 'x');
    using Reply = RawServer::Reply;
    using Then = Reply::Then;

    enum class Where
    {
        List,
        File
    };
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
        {"404",
         Where::File,
         {"HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\ngone"},
         "404 Not Found"},
        {"500",
         Where::File,
         {"HTTP/1.1 500 Internal Server Error\r\nContent-Length: 4\r\n\r\noops"},
         "500 Internal Server Error"},
        {"redirect without a location",
         Where::File,
         {"HTTP/1.1 302 Found\r\nContent-Length: 0\r\n\r\n"},
         "The server redirected the request without saying where to."},
        {"not HTTP", Where::File, {"SSH-2.0-OpenSSH_9.2\r\n"}, "The server's reply is not HTTP."},
        {"header block over 1 MiB",
         Where::File,
         {hugeHeaders},
         "The server's reply headers are too large."},
        {"body shorter than its length",
         Where::File,
         {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly a part"},
         "The server closed the connection before the transfer was complete."},
        {"closed without a reply", Where::File, {""}, "The server sent no reply."},
        {"accepts and never answers", Where::File, {"", Then::Hold}, stalled},
        {"status line, then nothing", Where::File, {"HTTP/1.1 200 OK\r\n", Then::Hold}, stalled},
        {"half the body, then nothing",
         Where::File,
         {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nhalf", Then::Hold},
         stalled},
        {"list over 64 MiB",
         Where::List,
         {"HTTP/1.1 200 OK\r\nContent-Length: 73400320\r\n\r\n", Then::Repeat, mebibyte, 70},
         tooLarge},
        {"endless list",
         Where::List,
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", Then::Repeat,
          "100000\r\n" + mebibyte + "\r\n", 256},
         tooLarge},
        {"list with a bad chunk size", Where::List, {chunked("zz")}, malformed},
        {"list not HTTP",
         Where::List,
         {"SSH-2.0-OpenSSH_9.2\r\n"},
         "The server's reply is not HTTP."},
        {"list 204", Where::List, {"HTTP/1.1 204 No Content\r\n\r\n"}, "204 No Content"},
        {"list never answered", Where::List, {"", Then::Hold}, stalled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.set("/qvupdate.txt", c.where == Where::List ? c.reply : Reply{goodList});
        server.set("/addon.dll", c.where == Where::File
                                     ? c.reply
                                     : Reply{"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nnew"});
        // Only a server that holds back waits out the short stall time: on a busy machine
        // a second can pass between two reads of a server that answers.
        const bool holds = c.reply.then == Then::Hold;
        QProcess process;
        process.start(program + QStringLiteral("Update"),
                      {QStringLiteral("--install"), QStringLiteral("Addon"),
                       QString::fromStdString(server.hostAndPort()), QStringLiteral("--timeout"),
                       holds ? QStringLiteral("1") : QStringLiteral("30")});
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(process.waitForFinished(60000));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 1);
        EXPECT_EQ(process.readAllStandardOutput(), QByteArray());
        EXPECT_EQ(process.readAllStandardError().toStdString(),
                  std::string(c.where == Where::File ? "Failed.\n" : "") + c.message.toStdString() +
                      '\n');
        QFile file(program + QStringLiteral("addon.dll"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(file.readAll() == earlier);
        EXPECT_EQ(QDir(program).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                                          QDir::Name | QDir::IgnoreCase),
                  (QStringList{QStringLiteral("addon.dll"), QStringLiteral("Update")}));
    }

    // The same server, well-behaved, installs.
    server.set("/qvupdate.txt", goodList);
    server.set("/addon.dll",
               "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nnew\r\n0\r\n\r\n");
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

QByteArray sha256Hex(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// One outdated, one current and one entry without a digest: --list tells them apart,
// --upgrade installs only the outdated one.
TEST_F(InstallCommandLine, UpgradeInstallsWhatIsOutOfDate)
{
    writeFile(program_ + QStringLiteral("current.dll"), "current");
    writeFile(program_ + QStringLiteral("old.dll"), "old version");
    writeFile(program_ + QStringLiteral("Addons/plain.dll"), "plain, whatever version");
    writeFile(program_ + QStringLiteral("broken.dll"), "broken, earlier");
    const std::string host = server_.hostAndPort();
    const std::string current = sha256Hex("current").toStdString();
    const std::string fresh = sha256Hex("new version").toStdString();
    server_.server().Get("/digests.txt", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content("UPDATE\r\n"
                        "Current|current.dll||" +
                            host + "|/current.dll|1 KB||" + current +
                            "\r\n"
                            "Outdated|old.dll||" +
                            host + "|/new.dll|1 KB||" + fresh +
                            "\r\n"
                            "Plain|plain.dll|Addons|" +
                            host +
                            "|/plain.dll|1 KB||\r\n"
                            "Absent|absent.dll||" +
                            host + "|/new.dll|1 KB||" + fresh + "\r\n",
                        "text/plain");
    });
    server_.server().Get("/broken.txt", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content("UPDATE\r\n"
                        "Broken|broken.dll||" +
                            host + "|/404|1 KB||" + fresh +
                            "\r\n"
                            "Outdated|old.dll||" +
                            host + "|/new.dll|1 KB||" + fresh + "\r\n",
                        "text/plain");
    });
    std::atomic<int> downloads{0};
    server_.server().Get("/new.dll", [&](const httplib::Request&, httplib::Response& res) {
        ++downloads;
        res.set_content("new version", "application/octet-stream");
    });
    const QString h = QString::fromStdString(host);
    const QString list = QStringLiteral("--list");
    const QString upgrade = QStringLiteral("--upgrade");
    const QString digests = QStringLiteral("/digests.txt");
    const auto statuses = [&] {
        const ProgramRun r = run({list, h, digests});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        QStringList found;
        for (const QByteArray& line : r.out.split('\n')) {
            if (!line.isEmpty())
                found << QString::fromUtf8(line.split('\t').value(0) + ' ' +
                                           line.split('\t').value(6));
        }
        return found;
    };
    EXPECT_EQ(statuses(), (QStringList{QStringLiteral("Current Installed"),
                                       QStringLiteral("Outdated Update available"),
                                       QStringLiteral("Plain Installed"),
                                       QStringLiteral("Absent Not Installed")}));

    ProgramRun r = run({upgrade, h, digests});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, shown(program_ + QStringLiteral("old.dll")) + '\n');
    EXPECT_EQ(r.err, QByteArray());
    EXPECT_EQ(downloads, 1);
    EXPECT_EQ(readAll(program_ + QStringLiteral("old.dll")), QByteArrayLiteral("new version"));
    EXPECT_EQ(readAll(program_ + QStringLiteral("current.dll")), QByteArrayLiteral("current"));
    EXPECT_EQ(readAll(program_ + QStringLiteral("Addons/plain.dll")),
              QByteArrayLiteral("plain, whatever version"));
    EXPECT_FALSE(QFile::exists(program_ + QStringLiteral("absent.dll")));
    EXPECT_EQ(statuses()[1], QStringLiteral("Outdated Installed"));

    // Nothing left to do: said on standard error, status 0.
    r = run({upgrade, h, digests});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, QByteArray());
    EXPECT_EQ(r.err, QByteArrayLiteral("Every installed file is up to date.\n"));
    EXPECT_EQ(downloads, 1);

    // One fails: the others are still done, status 1, the failed one's earlier version kept.
    writeFile(program_ + QStringLiteral("old.dll"), "old version");
    r = run({upgrade, h, QStringLiteral("/broken.txt")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, shown(program_ + QStringLiteral("old.dll")) + '\n');
    EXPECT_EQ(r.err, QByteArrayLiteral("Broken: Failed.\n404 Not Found\n"));
    EXPECT_EQ(readAll(program_ + QStringLiteral("broken.dll")),
              QByteArrayLiteral("broken, earlier"));
    EXPECT_EQ(readAll(program_ + QStringLiteral("old.dll")), QByteArrayLiteral("new version"));

    // A list that is no list fails as --install does; --upgrade takes no product.
    r = run({upgrade, h, QStringLiteral("/none.txt")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, QByteArrayLiteral("404 Not Found\n"));
    r = run({upgrade, h, digests, QStringLiteral("extra")});
    EXPECT_EQ(r.exitCode, 1);

    // A file with an update available is installed: --uninstall deletes it.
    writeFile(program_ + QStringLiteral("old.dll"), "old version");
    r = run({QStringLiteral("--uninstall"), QStringLiteral("Outdated"), h, digests});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_FALSE(QFile::exists(program_ + QStringLiteral("old.dll")));
}

// ProgramFolder in the settings file names the folder Update works on, wherever its
// program lies.
TEST_F(InstallCommandLine, TheProgramFolderSettingNamesTheFolder)
{
    const QString elsewhere = dir_.filePath(QStringLiteral("elsewhere"));
    writeFile(elsewhere + QStringLiteral("/tool.exe"), "an earlier tool");
    ProgramSettings settings(QStringLiteral("Update"));
    ASSERT_TRUE(settings.write("ProgramFolder=" + elsewhere.toUtf8() + "\n"));
    const QProcessEnvironment home = settings.environment();

    ProgramRun r = run({QStringLiteral("--list")}, home);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith("Tool\ttool.exe\t\t")) << r.out.toStdString();
    EXPECT_TRUE(r.out.split('\n').value(0).endsWith("\tInstalled\t")) << r.out.toStdString();

    r = run({QStringLiteral("--install"), QStringLiteral("Spell")}, home);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QString spell = elsewhere + QStringLiteral("/Addons/Spell/en_GB.dic");
    EXPECT_EQ(r.out, shown(spell) + '\n');
    EXPECT_EQ(readAll(spell), QByteArrayLiteral("words"));
    // Nothing went beside the program.
    EXPECT_EQ(QDir(program_).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral("Update")});

    ASSERT_TRUE(settings.write("ProgramFolder=Quvix\n"));
    r = run({QStringLiteral("--install"), QStringLiteral("Spell")}, home);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err.toStdString(), "ProgramFolder in " + settings.where().toStdString() +
                                       " must name a whole path, not Quvix.\n");
}

#ifndef Q_OS_WIN
// The developer's own settings never reach a test: a ProgramFolder planted where a
// user's settings lie is ignored by the install tests, which start Update as a user
// would, with no settings of their own. (Under Wine the settings are the runner's
// prefix's.)
TEST_F(InstallCommandLine, TheUsersOwnSettingsNeverReachATest)
{
    const QString user = dir_.filePath(QStringLiteral("user"));
    const QString client = dir_.filePath(QStringLiteral("client"));
    ASSERT_TRUE(QDir().mkpath(client));
    writeFile(user + QStringLiteral("/.config/Quvix/Update.conf"),
              "[General]\nProgramFolder=" + client.toUtf8() + "\n");
    QProcess tests;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), user);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), user + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), user + QStringLiteral("/.cache"));
    tests.setProcessEnvironment(environment);
    tests.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=InstallCommandLine."
                                "InstallsAndUninstallsPrintingThePath")});
    ASSERT_TRUE(tests.waitForFinished(300000));
    const QByteArray out = tests.readAllStandardOutput();
    EXPECT_EQ(tests.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
    EXPECT_EQ(QDir(client).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList());
    EXPECT_EQ(QDir(user).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral(".config")});
}
#endif

// https: the list and the files from TLS hosts whose certificates are made here. A
// certificate for another name or from an authority nobody trusts fails closed: the
// message says why, nothing is written and the earlier file stays byte for byte.
TEST(InstallFaults, TlsFailuresWriteNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString program = dir.path() + QStringLiteral("/prog/");
    ASSERT_TRUE(QDir().mkpath(program));
    ASSERT_TRUE(QFile::copy(QStringLiteral(UPDATE_PROGRAM), program + QStringLiteral("Update")));
    const QByteArray earlier("earlier version\0\xff\r\n", 19);
    writeFile(program + QStringLiteral("addon.dll"), earlier);

    const auto file = [&](const char* name) {
        return dir.filePath(QLatin1String(name)).toStdString();
    };
    TestCertificates authority;
    TestCertificates stranger("Somebody Else's Authority");
    ASSERT_TRUE(authority.writeAuthority(file("authority.pem")));
    ASSERT_TRUE(authority.issue({"IP:127.0.0.1"}, file("good.pem"), file("good.key")));
    ASSERT_TRUE(authority.issue({"DNS:elsewhere.test"}, file("name.pem"), file("name.key")));
    ASSERT_TRUE(stranger.issue({"IP:127.0.0.1"}, file("stranger.pem"), file("stranger.key")));

    LoopbackServer plain;
    std::atomic<int> plainFiles{0};
    plain.server().Get("/addon.dll", [&](const httplib::Request&, httplib::Response& res) {
        ++plainFiles;
        res.set_content("plain", "application/octet-stream");
    });
    plain.start();
    // Three TLS hosts: good, wrong name, untrusted; each serves the list and the file.
    std::vector<std::unique_ptr<LoopbackServer>> hosts;
    for (const char* stem : {"good", "name", "stranger"}) {
        auto tls = std::make_unique<httplib::SSLServer>(
            file((std::string(stem) + ".pem").c_str()).c_str(),
            file((std::string(stem) + ".key").c_str()).c_str());
        ASSERT_TRUE(tls->is_valid());
        hosts.push_back(std::make_unique<LoopbackServer>(std::move(tls)));
    }
    const auto https = [&](size_t i) {
        return "https://127.0.0.1:" + std::to_string(hosts[i]->port());
    };
    for (auto& host : hosts)
        host->start();
    for (size_t i = 0; i < hosts.size(); ++i) {
        httplib::Server& s = hosts[i]->server();
        // /qvupdate.txt offers the file from this host, /list-N.txt from host N.
        s.Get("/qvupdate.txt", [&, i](const httplib::Request&, httplib::Response& res) {
            res.set_content("UPDATE\r\nAddon|addon.dll||" + https(i) + "|/addon.dll|1 KB|\r\n",
                            "text/plain");
        });
        for (size_t j = 0; j < hosts.size(); ++j) {
            s.Get("/list-" + std::to_string(j) + ".txt", [&, j](const httplib::Request&,
                                                                httplib::Response& res) {
                res.set_content("UPDATE\r\nAddon|addon.dll||" + https(j) + "|/addon.dll|1 KB|\r\n",
                                "text/plain");
            });
        }
        s.Get("/down.txt", [&](const httplib::Request&, httplib::Response& res) {
            res.set_content("UPDATE\r\nAddon|addon.dll||" + https(0) + "|/down|1 KB|\r\n",
                            "text/plain");
        });
        s.Get("/down", [&](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("http://" + plain.hostAndPort() + "/addon.dll", 302);
        });
        s.Get("/addon.dll", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("secure version", "application/octet-stream");
        });
    }

    struct Case
    {
        const char* name;
        std::string host;
        const char* document;
        std::string err; // its start
    };
    const std::string refused = "The certificate of 127.0.0.1 was refused: ";
    const std::vector<Case> cases = {
        {"list host with another name's certificate", https(1), "/qvupdate.txt",
         refused + "SSL: no alternative certificate subject name matches target host name "
                   "'127.0.0.1'.\n"},
        {"list host certified by a stranger", https(2), "/qvupdate.txt",
         refused + "SSL certificate problem: unable to get local issuer certificate.\n"},
        {"file host with another name's certificate", https(0), "/list-1.txt",
         refused + "SSL: no alternative"},
        {"file host certified by a stranger", https(0), "/list-2.txt",
         refused + "SSL certificate problem"},
        {"file redirected to plain http", https(0), "/down.txt",
         "Failed.\nThe server redirected a secure request to http://" + plain.hostAndPort() +
             "/addon.dll, which is not secure.\n"},
    };
    const auto install = [&](const std::string& host, const char* document) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("SSL_CERT_FILE"),
                           QString::fromStdString(file("authority.pem")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), dir.filePath(QStringLiteral("cache")));
        process.setProcessEnvironment(environment);
        process.start(program + QStringLiteral("Update"),
                      {QStringLiteral("--install"), QStringLiteral("Addon"),
                       QString::fromStdString(host), QLatin1String(document),
                       QStringLiteral("--timeout"), QStringLiteral("10")});
        EXPECT_TRUE(process.waitForFinished(60000));
        return ProgramRun{process.exitCode(), process.readAllStandardOutput(),
                          process.readAllStandardError()};
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun r = install(c.host, c.document);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, QByteArray());
        EXPECT_TRUE(r.err.startsWith(QByteArray::fromStdString(c.err))) << r.err.toStdString();
        EXPECT_TRUE(readAll(program + QStringLiteral("addon.dll")) == earlier);
        EXPECT_EQ(QDir(program).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                                          QDir::Name | QDir::IgnoreCase),
                  (QStringList{QStringLiteral("addon.dll"), QStringLiteral("Update")}));
    }
    EXPECT_EQ(plainFiles, 0);

    // The good host installs.
    const ProgramRun r = install(https(0), "/qvupdate.txt");
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(readAll(program + QStringLiteral("addon.dll")), QByteArrayLiteral("secure version"));
}

} // namespace

// Through a real proxy (tinyproxy): the list and the files over http and https, chosen
// by --proxy, the Proxy setting or the system's variables; no_proxy and Proxy=none
// bypass it. A proxy that asks for credentials or is down fails with its own message
// and the installed file stays. The proxy's password is never printed.
TEST_F(InstallCommandLine, ListsAndInstallsThroughAProxy)
{
    SKIP_WITHOUT_TINYPROXY();
    TinyProxy proxy("user", "hunter2");
    ASSERT_TRUE(proxy.ready());
    const QString withCredentials = QStringLiteral("http://user:hunter2@") + proxy.address();
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    const auto settings = [&](const QByteArray& text) {
        writeFile(config.filePath(QStringLiteral("Quvix/Update.conf")), text);
    };
    QProcessEnvironment home;
    home.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    std::vector<ProgramRun> runs;
    const auto runWith = [&](const QStringList& arguments, const QProcessEnvironment& env) {
        runs.push_back(run(arguments, env));
        return runs.back();
    };

    // --proxy, over http.
    ProgramRun r =
        runWith({QStringLiteral("--list"), QStringLiteral("--proxy"), withCredentials}, home);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith("Tool\ttool.exe\t")) << r.out.toStdString();
    EXPECT_EQ(proxy.requests(), 1);

    // The Proxy setting: the list and the file.
    settings("Proxy=" + withCredentials.toUtf8() + "\n");
    r = runWith({QStringLiteral("--install"), QStringLiteral("Tool")}, home);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(readAll(program_ + QStringLiteral("tool.exe")), QByteArrayLiteral("MZ tool"));
    EXPECT_EQ(proxy.requests(), 3);

    // --proxy none wins over the setting; Proxy=none and no_proxy win over the variables.
    r = runWith({QStringLiteral("--list"), QStringLiteral("--proxy"), QStringLiteral("none")},
                home);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    QProcessEnvironment system = home;
    system.insert(QStringLiteral("http_proxy"), withCredentials);
    settings("Proxy=none\n");
    EXPECT_EQ(runWith({QStringLiteral("--list")}, system).exitCode, 0);
    settings("Proxy=system\n");
    QProcessEnvironment exempt = system;
    exempt.insert(QStringLiteral("no_proxy"), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(runWith({QStringLiteral("--list")}, exempt).exitCode, 0);
    EXPECT_EQ(proxy.requests(), 3);
    EXPECT_EQ(runWith({QStringLiteral("--list")}, system).exitCode, 0);
    EXPECT_EQ(proxy.requests(), 4);

    // No credentials: the proxy's refusal, and the installed tool stays as it was. The
    // list comes directly; the file from "localhost" goes through the proxy.
    writeFile(program_ + QStringLiteral("tool.exe"), "installed tool");
    LoopbackServer remote;
    const std::string list = "UPDATE\r\nFar|tool.exe||localhost:" + std::to_string(server_.port()) +
                             "|/tool.exe|1 KB|\r\n";
    remote.server().Get("/qvupdate.txt", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(list, "text/plain");
    });
    remote.start();
    QProcessEnvironment refusing = home;
    refusing.insert(QStringLiteral("http_proxy"), QStringLiteral("http://") + proxy.address());
    refusing.insert(QStringLiteral("no_proxy"), QStringLiteral("127.0.0.1"));
    r = runWith({QStringLiteral("--install"), QStringLiteral("Far"),
                 QString::fromStdString(remote.hostAndPort())},
                refusing);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "The proxy " + proxy.address().toUtf8() +
                         " refused the request: 407 Proxy Authentication Required.\n");
    EXPECT_EQ(readAll(program_ + QStringLiteral("tool.exe")), QByteArrayLiteral("installed tool"));

    // A proxy that is down.
    const QString down = QStringLiteral("127.0.0.1:%1").arg(TinyProxy::freePort());
    r = runWith({QStringLiteral("--install"), QStringLiteral("Tool"), QStringLiteral("--proxy"),
                 QStringLiteral("http://user:hunter2@") + down},
                home);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "The proxy " + down.toUtf8() + " refused the connection.\n");
    EXPECT_EQ(readAll(program_ + QStringLiteral("tool.exe")), QByteArrayLiteral("installed tool"));

    // A setting that is no proxy address is refused without being quoted.
    settings("Proxy=ftp://user:hunter2@somewhere\n");
    r = runWith({QStringLiteral("--list")}, home);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err.toStdString(),
              "Proxy in " + config.filePath(QStringLiteral("Quvix/Update.conf")).toStdString() +
                  " is not a proxy setting: give system, none or "
                  "http://[user:password@]host:port.\n");

    for (const ProgramRun& each : runs) {
        EXPECT_FALSE(each.out.contains("hunter2")) << each.out.toStdString();
        EXPECT_FALSE(each.err.contains("hunter2")) << each.err.toStdString();
    }
}

TEST(InstallThroughAProxy, HttpsGoesThroughATunnel)
{
    SKIP_WITHOUT_TINYPROXY();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString program = dir.path() + QStringLiteral("/prog/");
    ASSERT_TRUE(QDir().mkpath(program));
    ASSERT_TRUE(QFile::copy(QStringLiteral(UPDATE_PROGRAM), program + QStringLiteral("Update")));
    const auto file = [&](const char* name) {
        return dir.filePath(QLatin1String(name)).toStdString();
    };
    TestCertificates authority;
    ASSERT_TRUE(authority.writeAuthority(file("authority.pem")));
    ASSERT_TRUE(authority.issue({"IP:127.0.0.1"}, file("good.pem"), file("good.key")));
    LoopbackServer tls(
        std::make_unique<httplib::SSLServer>(file("good.pem").c_str(), file("good.key").c_str()));
    const int port = tls.start();
    const std::string host = "https://127.0.0.1:" + std::to_string(port);
    tls.server().Get("/qvupdate.txt", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content("UPDATE\r\nAddon|addon.dll||" + host + "|/addon.dll|1 KB|\r\n",
                        "text/plain");
    });
    tls.server().Get("/addon.dll", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("secure version", "application/octet-stream");
    });
    TinyProxy proxy;
    ASSERT_TRUE(proxy.ready());

    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("SSL_CERT_FILE"),
                       QString::fromStdString(file("authority.pem")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), dir.filePath(QStringLiteral("cache")));
    environment.insert(QStringLiteral("https_proxy"), QStringLiteral("http://") + proxy.address());
    process.setProcessEnvironment(environment);
    process.start(
        program + QStringLiteral("Update"),
        {QStringLiteral("--install"), QStringLiteral("Addon"), QString::fromStdString(host)});
    ASSERT_TRUE(process.waitForFinished(120000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    EXPECT_EQ(readAll(program + QStringLiteral("addon.dll")), QByteArrayLiteral("secure version"));
    EXPECT_EQ(proxy.requests(), 2);
    EXPECT_TRUE(proxy.log().contains("CONNECT 127.0.0.1:"));
}

// A publisher fills in its list with --publish and signs it; what it wrote verifies
// with openssl and with Update's own check, and installs.
TEST_F(InstallCommandLine, APublishedListVerifiesAndInstalls)
{
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty())
        GTEST_SKIP() << "no openssl command here";
    const QString site = dir_.filePath(QStringLiteral("site"));
    writeFile(site + QStringLiteral("/files/tool.exe"), "MZ published tool");
    writeFile(site + QStringLiteral("/files/Addons/Spell/en_GB.dic"), QByteArray(3000, 'w'));
    LoopbackServer publisher;
    const int port = publisher.start();
    const QByteArray host = "127.0.0.1:" + QByteArray::number(port);
    const QByteArray list = "UPDATE\r\n"
                            "Tool|tool.exe||" +
                            host +
                            "|/files/tool.exe|? KB|A tool\r\n"
                            "Spell|en_GB.dic|Addons\\Spell|" +
                            host + "|/files/Addons/Spell/en_GB.dic|? KB|Words\r\n";
    const QString listPath = site + QStringLiteral("/qvupdate.txt");
    writeFile(listPath, list);
    const auto shell = [&](const QString& command) {
        QProcess process;
        process.setWorkingDirectory(site);
        process.start(QStringLiteral("sh"), {QStringLiteral("-ec"), command});
        EXPECT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitCode(), 0)
            << command.toStdString() << ": " << process.readAllStandardError().toStdString();
        return process.readAllStandardOutput();
    };
    shell(QStringLiteral("openssl genpkey -algorithm ed25519 -out publisher.pem"));

    // A missing file: reported, and neither the list nor a signature is written.
    writeFile(listPath, list + "Gone|gone.dll||" + host + "|/files/gone.dll|1 KB|\r\n");
    ProgramRun r = run({QStringLiteral("--publish"), listPath, site, QStringLiteral("--sign"),
                        site + QStringLiteral("/publisher.pem")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "Line 4 (Gone): /files/gone.dll is not in " + site.toUtf8() +
                         ".\nNothing was written.\n");
    EXPECT_EQ(readAll(listPath), list + "Gone|gone.dll||" + host + "|/files/gone.dll|1 KB|\r\n");
    EXPECT_FALSE(QFile::exists(listPath + QStringLiteral(".sig")));

    writeFile(listPath, list);
    r = run({QStringLiteral("--publish"), listPath, site, QStringLiteral("--sign"),
             site + QStringLiteral("/publisher.pem"), QStringLiteral("--serial"),
             QString::number(QDateTime::currentSecsSinceEpoch() * 1000)});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QByteArray written = readAll(listPath);
    const QByteArray toolLine =
        "|/files/tool.exe|1 KB|A tool|" +
        QCryptographicHash::hash("MZ published tool", QCryptographicHash::Sha256).toHex() + "\r\n";
    EXPECT_TRUE(written.contains(toolLine)) << written.toStdString();
    EXPECT_TRUE(written.contains("|3 KB|Words|")) << written.toStdString();

    // The README's openssl commands verify it, and print the same key as --print-key.
    shell(QStringLiteral("openssl pkey -in publisher.pem -pubout -out publisher.pub.pem && "
                         "head -n 3 qvupdate.txt.sig | cat - qvupdate.txt > signed.bin && "
                         "sed -n 's/^signature: //p' qvupdate.txt.sig | head -n 1 "
                         "| openssl base64 -d -A -out signature.bin && "
                         "openssl pkeyutl -verify -pubin -inkey publisher.pub.pem -rawin "
                         "-in signed.bin -sigfile signature.bin"));
    const QByteArray key =
        shell(QStringLiteral("openssl pkey -in publisher.pem -pubout -outform DER "
                             "| tail -c 32 | openssl base64 -A"))
            .trimmed();
    r = run({QStringLiteral("--print-key"), site + QStringLiteral("/publisher.pem")});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, key + '\n');

    // Update's own check takes it, and it installs.
    publisher.server().set_mount_point("/", site.toStdString());
    QProcessEnvironment signedBy;
    signedBy.insert(QStringLiteral("QUVIX_UPDATE_KEY"), QString::fromLatin1(key));
    r = run({QStringLiteral("--install"), QStringLiteral("Spell"), QString::fromLatin1(host)},
            signedBy);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(readAll(program_ + QStringLiteral("Addons/Spell/en_GB.dic")), QByteArray(3000, 'w'));
    r = run({QStringLiteral("--list"), QString::fromLatin1(host)}, signedBy);
    EXPECT_TRUE(r.out.contains("\tInstalled\tWords\n")) << r.out.toStdString();

    // Moving to a new key: signed by both, for a week, with a serial of the publisher's
    // choosing; a user who has only the new key takes it.
    shell(QStringLiteral("openssl genpkey -algorithm ed25519 -out new.pem"));
    const QByteArray newKey = shell(QStringLiteral("openssl pkey -in new.pem -pubout -outform DER "
                                                   "| tail -c 32 | openssl base64 -A"))
                                  .trimmed();
    const QString serial = QString::number(QDateTime::currentSecsSinceEpoch() * 1000 + 7);
    r = run({QStringLiteral("--publish"), listPath, site, QStringLiteral("--sign"),
             site + QStringLiteral("/publisher.pem"), QStringLiteral("--sign"),
             site + QStringLiteral("/new.pem"), QStringLiteral("--valid-days"), QStringLiteral("7"),
             QStringLiteral("--serial"), serial});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QByteArray document = readAll(listPath + QStringLiteral(".sig"));
    EXPECT_EQ(document.count("\nsignature: "), 2) << document.toStdString();
    EXPECT_TRUE(document.contains(QByteArray("\nserial: " + serial.toLatin1() + "\n")))
        << document.toStdString();
    EXPECT_TRUE(r.out.contains(".sig: signed by key ")) << r.out.toStdString();
    const QByteArray signedFor =
        ", serial " + serial.toLatin1() + ", valid until " +
        QDateTime::currentDateTimeUtc().addDays(7).date().toString(Qt::ISODate).toLatin1();
    EXPECT_TRUE(r.out.contains(signedFor)) << r.out.toStdString();
    QProcessEnvironment newOnly;
    newOnly.insert(QStringLiteral("QUVIX_UPDATE_KEY"), QString::fromLatin1(newKey));
    r = run({QStringLiteral("--list"), QString::fromLatin1(host)}, newOnly);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QByteArray(", serial " + serial.toLatin1() + ", ")))
        << r.err.toStdString();

    // A key of another kind is refused with its own message; nothing is written.
    shell(QStringLiteral(
        "openssl genpkey -algorithm rsa -pkeyopt rsa_keygen_bits:1024 -out rsa.pem"));
    const QByteArray before = readAll(listPath);
    r = run({QStringLiteral("--publish"), listPath, site, QStringLiteral("--sign"),
             site + QStringLiteral("/rsa.pem")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, site.toUtf8() + "/rsa.pem is not an Ed25519 key: lists are signed with one "
                                     "made by openssl genpkey -algorithm ed25519.\n");
    EXPECT_EQ(readAll(listPath), before);
}

namespace {

// --no-elevate changes nothing where the user may write (here, as on Linux); taken only
// with a command. The rights step's hidden mode is Windows' own: Update started by
// itself with rights (not seen here: the prompt) does that one step and answers with its
// status; elsewhere it is an option like any unknown one.
TEST_F(InstallCommandLine, NoElevateAndTheRightsStepsHiddenMode)
{
    ProgramRun r =
        run({QStringLiteral("--install"), QStringLiteral("Spell"), QStringLiteral("--no-elevate")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, shown(program_ + QStringLiteral("Addons/Spell/en_GB.dic")) + '\n');
    r = run({QStringLiteral("--no-elevate")});
    EXPECT_EQ(r.exitCode, 1);

    const QString source = dir_.path() + QStringLiteral("/download");
    {
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("words");
    }
    const QString digest = QString::fromLatin1(
        QCryptographicHash::hash(QByteArrayLiteral("words"), QCryptographicHash::Sha256).toHex());
    const QString folder = QDir::toNativeSeparators(program_);
    const struct
    {
        const char* what;
        QStringList arguments;
        int windowsStatus;
    } cases[] = {
        {"outside the folder",
         {QStringLiteral("--rights-put"), folder, QStringLiteral(".."), QStringLiteral("x.dll"),
          source, digest},
         3},
        {"digest mismatch",
         {QStringLiteral("--rights-put"), folder, QString(), QStringLiteral("x.dll"), source,
          QString(64, QLatin1Char('0'))},
         5},
        {"put",
         {QStringLiteral("--rights-put"), folder, QStringLiteral("Addons"), QStringLiteral("x.dll"),
          source, digest, QStringLiteral("http://updates.example/x.dll")},
         0},
        {"remove",
         {QStringLiteral("--rights-remove"), folder, QStringLiteral("Addons"),
          QStringLiteral("x.dll")},
         0},
        {"remove again",
         {QStringLiteral("--rights-remove"), folder, QStringLiteral("Addons"),
          QStringLiteral("x.dll")},
         4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        r = run(c.arguments);
#ifdef Q_OS_WIN
        EXPECT_EQ(r.exitCode, c.windowsStatus);
        EXPECT_EQ(r.out, QByteArray());
        EXPECT_EQ(r.err, QByteArray());
        if (std::string(c.what) == "put") {
            EXPECT_TRUE(QFileInfo(program_ + QStringLiteral("Addons/x.dll")).isFile());
        }
#else
        Q_UNUSED(c.windowsStatus);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.startsWith("Unknown option")) << r.err.toStdString();
#endif
    }
    EXPECT_FALSE(QFileInfo::exists(program_ + QStringLiteral("Addons/x.dll")));
    EXPECT_FALSE(QFileInfo::exists(dir_.path() + QStringLiteral("/x.dll")));
}

} // namespace

#ifdef Q_OS_WIN
namespace {

// The whole road of the rights step: Update.exe started through the shell's "runas" verb,
// hidden, its answer read from its status. Only where no prompt can appear (this process
// already has rights, as every program under Wine): the prompt itself is not seen here.
TEST_F(InstallCommandLine, TheRightsStepRunsThroughTheShellsRunasVerb)
{
    if (!quvix::runningElevated())
        GTEST_SKIP() << "the system's prompt would appear";
    const QString source = dir_.path() + QStringLiteral("/download");
    {
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("words");
    }
    const QString digest = QString::fromLatin1(
        QCryptographicHash::hash(QByteArrayLiteral("words"), QCryptographicHash::Sha256).toHex());
    const QString folder = QDir::toNativeSeparators(program_);
    const QString update = program_ + QStringLiteral("Update");
    // Blanks in the names, and the folder's trailing backslash, reach the step whole.
    quvix::ElevatedRun run = quvix::runElevated(
        update, {QStringLiteral("--rights-put"), folder, QStringLiteral("Add ons"),
                 QStringLiteral("new one.dll"), QDir::toNativeSeparators(source), digest});
    EXPECT_EQ(run.end, quvix::ElevatedRun::End::Finished) << run.reason.toStdString();
    EXPECT_EQ(run.exitCode, 0);
    QFile placed(program_ + QStringLiteral("Add ons/new one.dll"));
    ASSERT_TRUE(placed.open(QIODevice::ReadOnly));
    EXPECT_EQ(placed.readAll(), QByteArrayLiteral("words"));
    placed.close();
    run = quvix::runElevated(update,
                             {QStringLiteral("--rights-put"), folder, QStringLiteral(".."),
                              QStringLiteral("new.dll"), QDir::toNativeSeparators(source), digest});
    EXPECT_EQ(run.exitCode, 3);
}

} // namespace
#endif
