// Update's command line, run as a separate program against a loopback update host.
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

ProgramRun runUpdate(const QStringList& arguments, const QString& updateHost = {},
                     const QProcessEnvironment& extra = {})
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (updateHost.isEmpty())
        environment.remove(QStringLiteral("QUVIX_UPDATE_HOST"));
    else
        environment.insert(QStringLiteral("QUVIX_UPDATE_HOST"), updateHost);
    environment.insert(extra);
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(UPDATE_PROGRAM), arguments);
    EXPECT_TRUE(process.waitForFinished(120000));
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

} // namespace

TEST(UpdateCommandLine, ListPrintsRowsOrTheWindowsMessage)
{
    LoopbackServer server;
    server.server().Get("/qvupdate.txt", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("UPDATE\r\n"
                             "Spell checker|en_GB.dic|Addons\\Spell|h:81|/f/en.dic|120 KB|A\tdictionary\nfor you\r\n"
                             "W\xf6rter|w.dll\r\n",
                             "text/plain");
    });
    server.server().Get("/other.txt", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("UPDATE\r\nOther|o.dll\r\n", "text/plain");
    });
    server.server().Get("/none.txt", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("UPDATE", "text/plain");
    });
    server.server().Get("/wrong.txt", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("<html>", "text/html");
    });
    server.start();
    const QString host = QString::fromStdString(server.hostAndPort());

    struct Case
    {
        const char* name;
        QStringList arguments;
        QString updateHost;
        int exitCode;
        QByteArray out;
        QByteArray err;
    };
    const QString list = QStringLiteral("--list");
    const std::vector<Case> cases = {
        {"main site from the environment", {list}, host, 0,
         "Spell checker\ten_GB.dic\tAddons\\Spell\th:81\t/f/en.dic\t120 KB\tNot Installed\tA dictionary for you\n"
         "W\xc3\xb6rter\tw.dll\t\t\t\t\tNot Installed\t\n",
         ""},
        {"host and document", {list, host, QStringLiteral("/other.txt")}, {}, 0,
         "Other\to.dll\t\t\t\t\tNot Installed\t\n", ""},
        {"no updates", {list, host, QStringLiteral("/none.txt")}, {}, 0, "",
         "There are no updates available\n"},
        {"no marker", {list, host, QStringLiteral("/wrong.txt")}, {}, 1, "",
         "Update reply wrong. Service unavailable\n"},
        {"error reply", {list, host, QStringLiteral("/gone.txt")}, {}, 1, "", "404 Not Found\n"},
        {"too many arguments", {list, host, QStringLiteral("/a"), QStringLiteral("b")}, {}, 1, "",
         "Too many arguments for --list.\n"},
        {"version", {QStringLiteral("--version")}, {}, 0, "Update " QUVIX_VERSION "\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun run = runUpdate(c.arguments, c.updateHost);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.out.toStdString(), c.out.toStdString());
        EXPECT_EQ(run.err.toStdString(), c.err.toStdString());
    }

    const ProgramRun help = runUpdate({QStringLiteral("--help")});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.contains("--list"));
    EXPECT_TRUE(help.out.contains("[HOST[:PORT] [DOCUMENT]]"));
    EXPECT_FALSE(help.out.contains("screenshot"));
}

TEST(UpdateCommandLine, RefusedConnectionFailsWithItsMessage)
{
    LoopbackServer gone;
    gone.start();
    const QString host = QString::fromStdString(gone.hostAndPort());
    gone.stop();
    const ProgramRun run = runUpdate({QStringLiteral("--list"), host});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.out.isEmpty());
    EXPECT_EQ(run.err.toStdString(), "Connection refused.\n");
}

TEST(UpdateCommandLine, HelpAndWrongUse)
{
    // --help-all needs no display.
    QProcessEnvironment noDisplay;
    noDisplay.insert(QStringLiteral("DISPLAY"), QString());
    noDisplay.insert(QStringLiteral("WAYLAND_DISPLAY"), QString());
    noDisplay.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    const ProgramRun all = runUpdate({QStringLiteral("--help-all")}, {}, noDisplay);
    EXPECT_EQ(all.exitCode, 0) << all.err.toStdString();
    EXPECT_TRUE(all.out.contains("--list"));
    EXPECT_TRUE(all.out.contains("--timeout <SECONDS>"));
    EXPECT_TRUE(all.out.contains("-platform")); // the toolkit's own options too

    // Two commands at once: the usage, status 2, nothing done.
    for (const QStringList& arguments :
         {QStringList{QStringLiteral("--list"), QStringLiteral("--install"), QStringLiteral("X")},
          QStringList{QStringLiteral("--install"), QStringLiteral("X"), QStringLiteral("--uninstall"),
                      QStringLiteral("X")}}) {
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        const ProgramRun run = runUpdate(arguments, QStringLiteral("127.0.0.1:9"));
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_TRUE(run.err.startsWith("Usage: ")) << run.err.toStdString();
    }

    const ProgramRun badTimeout =
        runUpdate({QStringLiteral("--list"), QStringLiteral("--timeout"), QStringLiteral("soon")});
    EXPECT_EQ(badTimeout.exitCode, 1);
    EXPECT_EQ(badTimeout.err.toStdString(), "--timeout takes a whole number of seconds, not soon.\n");
}

TEST(UpdateCommandLine, MainHostFromTheSettingsFileUnlessTheEnvironmentSaysOtherwise)
{
    LoopbackServer fromSettings;
    fromSettings.server().Get("/qvupdate.txt", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("UPDATE\r\nSettings|s.dll\r\n", "text/plain");
    });
    fromSettings.start();
    LoopbackServer fromEnvironment;
    fromEnvironment.server().Get("/qvupdate.txt", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("UPDATE\r\nEnvironment|e.dll\r\n", "text/plain");
    });
    fromEnvironment.start();

    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    ASSERT_TRUE(QDir(config.path()).mkpath(QStringLiteral("Quvix")));
    QFile settings(config.filePath(QStringLiteral("Quvix/Update.conf")));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write("MainUpdateHost=" + QByteArray::fromStdString(fromSettings.hostAndPort()) + "\n");
    settings.close();
    QProcessEnvironment home;
    home.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());

    const ProgramRun viaSettings = runUpdate({QStringLiteral("--list")}, {}, home);
    EXPECT_EQ(viaSettings.exitCode, 0) << viaSettings.err.toStdString();
    EXPECT_TRUE(viaSettings.out.startsWith("Settings\t")) << viaSettings.out.toStdString();

    const ProgramRun viaEnvironment =
        runUpdate({QStringLiteral("--list")}, QString::fromStdString(fromEnvironment.hostAndPort()), home);
    EXPECT_EQ(viaEnvironment.exitCode, 0) << viaEnvironment.err.toStdString();
    EXPECT_TRUE(viaEnvironment.out.startsWith("Environment\t")) << viaEnvironment.out.toStdString();

    // The help says where the file is.
    const ProgramRun help = runUpdate({QStringLiteral("--help")}, {}, home);
    EXPECT_TRUE(help.out.contains(config.filePath(QStringLiteral("Quvix/Update.conf")).toUtf8()))
        << help.out.toStdString();
}
