// Update --install and --uninstall, run as users run them, from a program folder of
// their own (Update installs beside its program file).
#include "LoopbackServer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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

} // namespace
