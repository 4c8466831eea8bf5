// Update's command line, run as a separate program against a loopback update host.
#include "LoopbackServer.h"
#include "ProgramSettings.h"
#include "TestPublisher.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <atomic>
#include <string>
#include <utility>
#include <vector>

namespace {

// What a finished run of the program leaves behind. The two streams are kept apart because the
// tests expect rows and help on the standard output and messages on the error output.
struct ProgramRun
{
    int exitCode;
    QByteArray out;
    QByteArray err;
};

// The cache folder of the programs the tests start (the digests of installed files, the
// serials of signed lists seen): the tests' own, never the user's.
const QTemporaryDir& testCache()
{
    // Made on the first call and removed when the test program ends, so the runs of all tests
    // share one cache.
    static const QTemporaryDir folder;
    return folder;
}

// Starts the program, waits until it has ended and returns its exit code and output. An empty
// updateHost means that the variable is absent, not that it is empty. The call blocks the test's
// thread, so a LoopbackServer must answer from another one.
ProgramRun runUpdate(const QStringList& arguments, const QString& updateHost = {},
                     const QProcessEnvironment& extra = {})
{
    QProcess process;
    // The program gets a copy of the tests' own environment, since it may need PATH and the like;
    // the lines below change only that copy.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), testCache().path());
    // A host set in the shell that runs the tests must not leak in, or the runs meant to have none
    // would ask it.
    if (updateHost.isEmpty())
        environment.remove(QStringLiteral("QUVIX_UPDATE_HOST"));
    else
        environment.insert(QStringLiteral("QUVIX_UPDATE_HOST"), updateHost);
    // Comes last, so that a test's own variables win over those set above.
    environment.insert(extra);
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(UPDATE_PROGRAM), arguments);
    // Two minutes at most, so a hanging program fails the test instead of blocking it. QProcess
    // collects the output meanwhile, and it can be read after the end.
    EXPECT_TRUE(process.waitForFinished(120000));
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

} // namespace

TEST(UpdateCommandLine, ListPrintsRowsOrTheWindowsMessage)
{
    LoopbackServer server;
    // The help text holds a tab and a lone LF, and the second row has the byte 0xF6 in its name
    // and lacks the later fields. The output has to cope with all of these.
    server.server().Get("/qvupdate.txt", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(
            "UPDATE\r\n"
            "Spell checker|en_GB.dic|Addons\\Spell|h:81|/f/en.dic|120 KB|A\tdictionary\nfor you\r\n"
            "W\xf6rter|w.dll\r\n",
            "text/plain");
    });
    server.server().Get("/other.txt", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("UPDATE\r\nOther|o.dll\r\n", "text/plain");
    });
    // The marker alone: a valid list without any rows.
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
    // No key applies: the list is taken as it comes, and the user is told.
    const QByteArray notSigned = "The update list is not signed.\n";
    // Each row is printed as eight columns with tabs between them, and missing fields leave their
    // column empty: "Other" has five tabs between its file and its state. For that reason the tab
    // and the LF in the help text come out as spaces. An empty list is a success with a message on
    // the error output, while a reply without the marker is a failure. No handler is registered
    // for /gone.txt, so the server answers 404.
    const std::vector<Case> cases = {
        {"main site from the environment",
         {list},
         host,
         0,
         "Spell checker\ten_GB.dic\tAddons\\Spell\th:81\t/f/en.dic\t120 KB\tNot Installed\tA "
         "dictionary for you\n"
         "W\xc3\xb6rter\tw.dll\t\t\t\t\tNot Installed\t\n",
         notSigned},
        {"host and document",
         {list, host, QStringLiteral("/other.txt")},
         {},
         0,
         "Other\to.dll\t\t\t\t\tNot Installed\t\n",
         notSigned},
        {"no updates",
         {list, host, QStringLiteral("/none.txt")},
         {},
         0,
         "",
         "There are no updates available\n"},
        {"no marker",
         {list, host, QStringLiteral("/wrong.txt")},
         {},
         1,
         "",
         "Update reply wrong. Service unavailable\n"},
        {"error reply", {list, host, QStringLiteral("/gone.txt")}, {}, 1, "", "404 Not Found\n"},
        {"too many arguments",
         {list, host, QStringLiteral("/a"), QStringLiteral("b")},
         {},
         1,
         "",
         "Too many arguments for --list.\n"},
        // A build without a publisher key says that it checks no list.
        {"version",
         {QStringLiteral("--version")},
         {},
         0,
         "Update " QUVIX_VERSION "\nThis build has no publisher key: lists from the main site "
         "are not checked unless ListKey or QUVIX_UPDATE_KEY names one.\n",
         ""},
    };
    // The program is started anew for each case, while the server goes on running.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun run = runUpdate(c.arguments, c.updateHost);
        EXPECT_EQ(run.exitCode, c.exitCode);
        // Compared as std::string because gtest prints these readably when they differ.
        EXPECT_EQ(run.out.toStdString(), c.out.toStdString());
        EXPECT_EQ(run.err.toStdString(), c.err.toStdString());
    }

    const ProgramRun help = runUpdate({QStringLiteral("--help")});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.contains("--list"));
    EXPECT_TRUE(help.out.contains("[HOST[:PORT] [DOCUMENT]]"));
    EXPECT_FALSE(help.out.contains("screenshot"));
#ifdef Q_OS_WIN
    // The settings are the registry key Qt uses, named as Windows' own tools name it.
    EXPECT_TRUE(help.out.contains("(HKEY_CURRENT_USER\\Software\\Quvix\\Update)"))
        << help.out.toStdString();
#endif
}

TEST(UpdateCommandLine, ListLinesAreReadInTheSystemsCodePage)
{
    // A list written on a Russian system: products and help texts in Windows-1251.
    LoopbackServer server;
    // The first row is in Windows-1251. The second holds the bytes C3 A9, which are valid UTF-8
    // for é but would be two other characters in that code page. Both must come out right, so the
    // encoding is chosen for each line and not once for the list.
    server.server().Get("/qvupdate.txt", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("UPDATE\r\n\xd1\xeb\xee\xe2\xe0\xf0\xfc|ru.dic||h|/ru.dic|1 KB|"
                             "\xd0\xf3\xf1\xf1\xea\xe8\xe9 \xf1\xeb\xee\xe2\xe0\xf0\xfc\r\n"
                             "UTF-8 \xc3\xa9|u.dll\r\n",
                             "text/plain");
    });
    server.start();
    QTemporaryDir prefix;
    ASSERT_TRUE(prefix.isValid());
    // Stays empty on Windows; elsewhere it carries the Wine prefix to the program.
    QProcessEnvironment system;
#ifdef _WIN32
    // The test can't change the code page of a running Windows, so it only goes on where 1251 is
    // already set.
    if (GetACP() != 1251)
        GTEST_SKIP() << "the system's code page is " << GetACP()
                     << ", not 1251 (under Wine the prefix's locale's)";
#else
    // Outside Windows the code page comes from the registry file of the Wine prefix. A temporary
    // prefix keeps the result independent of one the user may have.
    system.insert(QStringLiteral("WINEPREFIX"), prefix.path());
    QFile hive(prefix.filePath(QStringLiteral("system.reg")));
    ASSERT_TRUE(hive.open(QIODevice::WriteOnly));
    // Just enough of a registry file to hold the key with the ACP value. The four backslashes in
    // the source become two in the file, which is how this format writes one.
    hive.write("WINE REGISTRY Version "
               "2\n\n[System\\\\CurrentControlSet\\\\Control\\\\Nls\\\\CodePage] 1700000000\n"
               "\"ACP\"=\"1251\"\n\"OEMCP\"=\"866\"\n");
    // The program reads the file by itself, so the text must have left the buffer before the
    // start.
    hive.close();
#endif
    const ProgramRun run =
        runUpdate({QStringLiteral("--list")}, QString::fromStdString(server.hostAndPort()), system);
    EXPECT_EQ(run.exitCode, 0) << run.err.constData();
    EXPECT_EQ(
        run.out.toStdString(),
        "\u0421\u043b\u043e\u0432\u0430\u0440\u044c\tru.dic\t\th\t/ru.dic\t1 KB\tNot Installed\t"
        "\u0420\u0443\u0441\u0441\u043a\u0438\u0439 \u0441\u043b\u043e\u0432\u0430\u0440\u044c\n"
        "UTF-8 \u00e9\tu.dll\t\t\t\t\tNot Installed\t\n");
}

TEST(UpdateCommandLine, RefusedConnectionFailsWithItsMessage)
{
    LoopbackServer gone;
    // Starting and stopping a server yields a port that was free a moment ago and that nobody
    // listens on now. The address is read before the stop, while the server still has it.
    gone.start();
    const QString host = QString::fromStdString(gone.hostAndPort());
    gone.stop();
    const ProgramRun run = runUpdate({QStringLiteral("--list"), host});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.out.isEmpty());
    EXPECT_EQ(run.err.toStdString(), "Connection refused.\n");
}

TEST(UpdateCommandLine, AHostThatIsNoneIsRefusedWithItsReason)
{
    // Both fail while the host name is read, before any connection: 99999 is above the highest
    // port, 65535, and the second is a whole URL instead of a host with an optional port. The
    // message repeats the argument as it was given.
    for (const auto& [given, reason] : std::vector<std::pair<QString, std::string>>{
             {QStringLiteral("update.example:99999"),
              "Invalid port in host name update.example:99999.\n"},
             {QStringLiteral("https://update.example/x"),
              "Invalid host name https://update.example/x.\n"}}) {
        SCOPED_TRACE(given.toStdString());
        const ProgramRun run = runUpdate({QStringLiteral("--list"), given});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_EQ(run.err.toStdString(), reason);
    }
}

TEST(UpdateCommandLine, HelpAndWrongUse)
{
    // --help-all needs no display.
    QProcessEnvironment noDisplay;
    // With both displays blank, the xcb platform can't start. The run succeeds only if the help is
    // printed without opening a display.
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
          QStringList{QStringLiteral("--install"), QStringLiteral("X"),
                      QStringLiteral("--uninstall"), QStringLiteral("X")}}) {
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        // The host is a loopback address, so even a command that ran by mistake would ask nothing
        // of an outside server.
        const ProgramRun run = runUpdate(arguments, QStringLiteral("127.0.0.1:9"));
        // Status 2 is for commands that don't go together; a bad value for an option, as with
        // --timeout below, gives 1.
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_TRUE(run.err.startsWith("Usage: ")) << run.err.toStdString();
    }

    const ProgramRun badTimeout =
        runUpdate({QStringLiteral("--list"), QStringLiteral("--timeout"), QStringLiteral("soon")});
    EXPECT_EQ(badTimeout.exitCode, 1);
    EXPECT_EQ(badTimeout.err.toStdString(),
              "--timeout takes a whole number of seconds, not soon.\n");
}

TEST(UpdateCommandLine, MainHostFromTheSettingsFileUnlessTheEnvironmentSaysOtherwise)
{
    // Each of the two servers offers the same document with a different row, so the name in the
    // output tells which host was asked.
    LoopbackServer fromSettings;
    fromSettings.server().Get(
        "/qvupdate.txt", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("UPDATE\r\nSettings|s.dll\r\n", "text/plain");
        });
    fromSettings.start();
    LoopbackServer fromEnvironment;
    fromEnvironment.server().Get(
        "/qvupdate.txt", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("UPDATE\r\nEnvironment|e.dll\r\n", "text/plain");
        });
    fromEnvironment.start();

    ProgramSettings settings(QStringLiteral("Update"));
    // The port is chosen when the server starts, so the setting can only be written after that.
    ASSERT_TRUE(settings.write(
        "MainUpdateHost=" + QByteArray::fromStdString(fromSettings.hostAndPort()) + "\n"));
    // Passed as extra variables, these make the program read the settings file written here and
    // not the user's.
    const QProcessEnvironment home = settings.environment();

    // The host argument is empty, so runUpdate removes QUVIX_UPDATE_HOST and only the settings
    // file can name the server.
    const ProgramRun viaSettings = runUpdate({QStringLiteral("--list")}, {}, home);
    EXPECT_EQ(viaSettings.exitCode, 0) << viaSettings.err.toStdString();
    EXPECT_TRUE(viaSettings.out.startsWith("Settings\t")) << viaSettings.out.toStdString();

    // The settings file still names the other server, so this also shows which of the two wins.
    const ProgramRun viaEnvironment = runUpdate(
        {QStringLiteral("--list")}, QString::fromStdString(fromEnvironment.hostAndPort()), home);
    EXPECT_EQ(viaEnvironment.exitCode, 0) << viaEnvironment.err.toStdString();
    EXPECT_TRUE(viaEnvironment.out.startsWith("Environment\t")) << viaEnvironment.out.toStdString();

    // The help says where the file is.
    const ProgramRun help = runUpdate({QStringLiteral("--help")}, {}, home);
    EXPECT_TRUE(help.out.contains(settings.where().toUtf8())) << help.out.toStdString();
}

TEST(UpdateCommandLine, WithAPublisherKeyOnlySignedListsCount)
{
    TestPublisher publisher;
    // Its signatures are correct in themselves, but its key is never given to the program.
    TestPublisher stranger;
    ASSERT_TRUE(publisher.valid() && stranger.valid());
    const std::string list = "UPDATE\r\nSigned|s.dll\r\n";
    std::string changed = list;
    // "UPDATE" and its line end fill indices 0 to 7 and 'S' is at 8, so index 9 is the 'i'. The
    // list stays well-formed, and only the signature can reveal the change.
    changed[9] = 'Z'; // "Signed" -> "SZgned"
    // Serials from the clock: a later run of the tests sees higher ones.
    const auto serial = static_cast<unsigned long long>(QDateTime::currentMSecsSinceEpoch());
    const QDateTime until = QDateTime::currentDateTimeUtc().addDays(30);
    // T and Z are quoted so that they are written as letters and not read as format codes. The Z
    // promises UTC, which is why until is made from the UTC time.
    const std::string expires =
        until.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'")).toStdString();
    // Used for /qvupdate.txt and again, unchanged, for /changed.txt, where it no longer fits the
    // list.
    const std::string signature = TestPublisher::document(list, serial, expires, {&publisher});
    // The documents, and the signature beside each (none for /unsigned.txt).
    const std::vector<std::pair<std::string, std::string>> documents = {
        {"/qvupdate.txt", list},
        {"/qvupdate.txt.sig", signature},
        {"/unsigned.txt", list},
        {"/stranger.txt", list},
        {"/stranger.txt.sig", TestPublisher::document(list, serial, expires, {&stranger})},
        {"/changed.txt", changed},
        {"/changed.txt.sig", signature},
        {"/huge.txt", list},
        {"/huge.txt.sig", std::string(100000, 'A')},
        {"/none.txt", "UPDATE"},
        {"/none.txt.sig", TestPublisher::document("UPDATE", serial, expires, {&publisher})},
    };
    LoopbackServer server;
    // Atomic, because the handlers count on the server's threads while the test reads the number
    // here.
    std::atomic<int> requests{0};
    for (const auto& [path, body] : documents) {
        // body is copied into each handler, since the handler is called long after this round of
        // the loop. The counter is shared by reference, and only paths registered here are
        // counted.
        server.server().Get(
            path, [&requests, body = body](const httplib::Request&, httplib::Response& response) {
                ++requests;
                response.set_content(body, "text/plain");
            });
    }
    server.start();
    const QString host = QString::fromStdString(server.hostAndPort());
    QProcessEnvironment withKey;
    withKey.insert(QStringLiteral("QUVIX_UPDATE_KEY"),
                   QString::fromStdString(publisher.publicKeyBase64()));
    // The same message for a missing, foreign, mismatched or oversized signature, so the cases
    // differ in their name and document alone.
    const QByteArray notSigned = "The update list is not signed by its publisher.\n";

    struct Case
    {
        const char* name;
        const char* document;
        int exitCode;
        QByteArray out;
        QByteArray err;
    };
    // The message about the key goes to the error output, which leaves the rows clean for other
    // programs. A refused list prints no rows at all and exits with 1. /none.txt shows that an
    // empty list counts as a success when it is properly signed.
    const std::vector<Case> cases = {
        {"signed", "/qvupdate.txt", 0, "Signed\ts.dll\t\t\t\t\tNot Installed\t\n",
         QByteArray::fromStdString("The update list is signed by key " + publisher.fingerprint() +
                                   ", serial " + std::to_string(serial) + ", valid until " +
                                   until.date().toString(Qt::ISODate).toStdString() + ".\n")},
        {"no signature", "/unsigned.txt", 1, "", notSigned},
        {"signed with another key", "/stranger.txt", 1, "", notSigned},
        {"list changed by one byte", "/changed.txt", 1, "", notSigned},
        {"signature document too large", "/huge.txt", 1, "", notSigned},
        {"signed list without updates", "/none.txt", 0, "", "There are no updates available\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The host is given as an argument and the key through the environment; both reach the
        // same run.
        const ProgramRun run =
            runUpdate({QStringLiteral("--list"), host, QLatin1String(c.document)}, {}, withKey);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.out.toStdString(), c.out.toStdString());
        EXPECT_EQ(run.err.toStdString(), c.err.toStdString());
    }

    // Without a key nothing changes: an unsigned list is listed, no signature asked for.
    const int before = requests;
    const ProgramRun plain =
        runUpdate({QStringLiteral("--list"), host, QStringLiteral("/unsigned.txt")});
    EXPECT_EQ(plain.exitCode, 0) << plain.err.toStdString();
    EXPECT_EQ(plain.out.toStdString(), "Signed\ts.dll\t\t\t\t\tNot Installed\t\n");
    EXPECT_EQ(requests, before + 1);

    // A key setting that is no key says so, and nothing is asked of the host.
    QProcessEnvironment badKey;
    // Eight base64 characters hold at most six bytes, far from the 32 of an Ed25519 key. The
    // message has to name the variable, so that the user knows which setting to mend.
    badKey.insert(QStringLiteral("QUVIX_UPDATE_KEY"), QStringLiteral("c2hvcnQ="));
    const ProgramRun bad = runUpdate({QStringLiteral("--list"), host}, {}, badKey);
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_EQ(bad.err.toStdString(), "QUVIX_UPDATE_KEY is not a publisher key: it must be the "
                                     "base64 of a 32-byte Ed25519 public key.\n");
    // The count hasn't moved since the run without a key: the setting is checked before the list
    // is asked for.
    EXPECT_EQ(requests, before + 1);

    // The key in the settings file works the same; the environment wins over it.
    ProgramSettings settings(QStringLiteral("Update"));
    // Fetched once and used for all the runs below; only the contents of the settings file change
    // between them.
    QProcessEnvironment home = settings.environment();
    ASSERT_TRUE(
        settings.write(QByteArray::fromStdString("ListKey=" + publisher.publicKeyBase64() + "\n")));
    EXPECT_EQ(runUpdate({QStringLiteral("--list"), host}, {}, home).exitCode, 0);
    // Refusing the stranger's list proves that the key from the file is in use. Success alone, as
    // in the run before, would also be seen with no key at all.
    const ProgramRun fromFile =
        runUpdate({QStringLiteral("--list"), host, QStringLiteral("/stranger.txt")}, {}, home);
    EXPECT_EQ(fromFile.exitCode, 1);
    EXPECT_EQ(fromFile.err, notSigned);
    // Replaces the good key. This time the message names ListKey and the place of the file instead
    // of the variable.
    ASSERT_TRUE(settings.write("ListKey=not a key\n"));
    const ProgramRun badFile = runUpdate({QStringLiteral("--list"), host}, {}, home);
    EXPECT_EQ(badFile.exitCode, 1);
    EXPECT_EQ(
        badFile.err.toStdString(),
        "ListKey in " + settings.where().toStdString() +
            " is not a publisher key: it must be the base64 of a 32-byte Ed25519 public key.\n");
    // The file still holds "not a key", so success here means that the environment's key is used
    // and the bad setting doesn't get in the way.
    home.insert(QStringLiteral("QUVIX_UPDATE_KEY"),
                QString::fromStdString(publisher.publicKeyBase64()));
    EXPECT_EQ(runUpdate({QStringLiteral("--list"), host}, {}, home).exitCode, 0);
}

// A publisher signs its list as the README shows, with the openssl command line.
TEST(UpdateCommandLine, AListSignedWithTheOpensslCommandLineIsTaken)
{
    // An empty result means that the command isn't on the PATH. The test is then skipped, since
    // its point is to use the real tool.
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty())
        GTEST_SKIP() << "no openssl command here";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray list = "UPDATE\r\nSigned|s.dll\r\n";
    {
        // The inner block closes the file at its end, so the shell commands below see the whole
        // list.
        QFile file(dir.filePath(QStringLiteral("qvupdate.txt")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(list);
    }
    // The README's commands, as a publisher runs them.
    const auto shell = [&](const char* command) {
        QProcess process;
        process.setWorkingDirectory(dir.path());
        // -e ends a script at its first failing command, so the exit code checked below covers
        // every step and not only the last. All commands run in the temporary folder, so the file
        // names can be bare.
        process.start(QStringLiteral("sh"), {QStringLiteral("-ec"), QLatin1String(command)});
        EXPECT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitCode(), 0)
            << command << ": " << process.readAllStandardError().toStdString();
        return process.readAllStandardOutput();
    };
    shell("openssl genpkey -algorithm ed25519 -out publisher.pem");
    // The DER form of an Ed25519 public key is 44 bytes long, a fixed header and then the raw key,
    // so its last 32 bytes are what QUVIX_UPDATE_KEY expects. -A keeps the base64 on one line.
    const QByteArray key =
        shell(
            "openssl pkey -in publisher.pem -pubout -outform DER | tail -c 32 | openssl base64 -A")
            .trimmed();
    // The order matters: first the heading, serial and expiry are written, then those lines and
    // the list are joined in signed.bin, and only after signing is the signature line added. So
    // the signature covers the serial and the expiry as well as the list, but not itself. -rawin
    // is needed because Ed25519 signs the message and not a digest made beforehand.
    shell("expires=$(date -u -d '+30 days' +%Y-%m-%dT%H:%M:%SZ)\n"
          "printf 'Quvix list signature 2\\nserial: %s\\nexpires: %s\\n' \"$(date +%s)\" "
          "\"$expires\" "
          "> qvupdate.txt.sig\n"
          "cat qvupdate.txt.sig qvupdate.txt > signed.bin\n"
          "printf 'signature: %s\\n' \"$(openssl pkeyutl -sign -rawin -inkey publisher.pem -in "
          "signed.bin | openssl base64 -A)\" >> qvupdate.txt.sig");
    QFile sigFile(dir.filePath(QStringLiteral("qvupdate.txt.sig")));
    ASSERT_TRUE(sigFile.open(QIODevice::ReadOnly));
    // Not const, because the handler below holds it by reference and the second half of the test
    // puts another signature in its place without a new server.
    std::string signature = sigFile.readAll().toStdString();

    LoopbackServer server;
    server.server().Get("/qvupdate.txt", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(list.toStdString(), "text/plain");
    });
    server.server().Get("/qvupdate.txt.sig",
                        [&](const httplib::Request&, httplib::Response& response) {
                            response.set_content(signature, "text/plain");
                        });
    server.start();
    QProcessEnvironment withKey;
    withKey.insert(QStringLiteral("QUVIX_UPDATE_KEY"), QString::fromLatin1(key));
    const ProgramRun run = runUpdate(
        {QStringLiteral("--list"), QString::fromStdString(server.hostAndPort())}, {}, withKey);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.startsWith("Signed\t")) << run.out.toStdString();
    // The fingerprint differs on every run because the key is fresh, so only the fixed beginning
    // is compared.
    EXPECT_TRUE(run.err.startsWith("The update list is signed by key ")) << run.err.toStdString();

    // A signature made the old way (of the list alone, without a serial and an expiry) is
    // told apart and refused.
    shell("openssl pkeyutl -sign -rawin -inkey publisher.pem -in qvupdate.txt | openssl base64 "
          "> qvupdate.txt.sig");
    QFile oldSig(dir.filePath(QStringLiteral("qvupdate.txt.sig")));
    ASSERT_TRUE(oldSig.open(QIODevice::ReadOnly));
    // The first run has ended, so no request is reading the string while it changes; the next run
    // gets the new text.
    signature = oldSig.readAll().toStdString();
    const ProgramRun old = runUpdate(
        {QStringLiteral("--list"), QString::fromStdString(server.hostAndPort())}, {}, withKey);
    EXPECT_EQ(old.exitCode, 1);
    // The key is the right one here, so the message speaks of the old form and tells the publisher
    // what to do, instead of calling the list unsigned.
    EXPECT_EQ(old.err.toStdString(), "The update list is signed the old way, without a serial and "
                                     "an expiry: its publisher must sign it again.\n");
}
