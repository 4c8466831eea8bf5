#include "Failure.h"
#include "HttpClient.h"
#include "Install.h"
#include "LockedFolder.h"
#include "LoopbackServer.h"
#include "RightsStep.h"
#include "UpdateList.h"
#include "VirtualStore.h"
#include "ZoneMark.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#ifdef Q_OS_WIN
#include <windows.h>

#include <shellapi.h>
#endif

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

using namespace quvix;

namespace {

// Both the body the server sends for /addon.dll and the download in RightsStepTest. Expected
// digests are computed from it at run time, so changing the text needs no other edit.
const std::string kBody = "new version of the add-on\n";

// Gives 64 lower-case hex digits, since toHex() writes small letters. The upper-case form is
// tested separately with toUpper().
std::string sha256Hex(const std::string& data)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(data), QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

// A program folder in a temporary place and an update host on loopback.
class InstallTest : public ::testing::Test
{
protected:
    // Routes go in before start(), so the first request already finds them. The request count and
    // the status list start empty for each test, because gtest builds a new fixture object every
    // time.
    void SetUp() override
    {
        // A fatal failure here makes gtest skip the test body, so no test runs with an empty
        // folder path.
        ASSERT_TRUE(dir_.isValid());
        // The slash belongs to the value: the tests build paths as folder_ + "addon.dll", and
        // without it the file would land beside the temporary folder under a joined name.
        folder_ = dir_.path() + QLatin1Char('/');
        auto& s = server_.server();
        // Counted before the reply is written: the server's logger runs after it, when
        // the client may already have gone on.
        s.set_pre_routing_handler([this](const httplib::Request&, httplib::Response&) {
            ++requests_;
            // Unhandled lets the normal routing go on. Handled would end the request here with an
            // empty reply, and no route would be reached.
            return httplib::Server::HandlerResponse::Unhandled;
        });
        s.Get("/addon.dll", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(kBody, "application/octet-stream");
        });
        // The paths /halfway, /404, /500 and /loop used further down get no handler in this class,
        // so this call has to come before a test asks for them.
        server_.addFaultRoutes();
        server_.start();
        QObject::connect(&http_, &quvix::HttpClient::status,
                         [this](const QString& text) { statuses_.push_back(text); });
    }

    QString host() const { return QString::fromStdString(server_.hostAndPort()); }

    // Builds the job as the program would for a file inside folder_. The path is given twice, as
    // the target and as the text shown in messages, and again in pieces (program folder,
    // sub-folder, name), which the rights step needs separately.
    InstallJob job(const QString& relative, const QString& remote,
                   const QString& sha256 = QString()) const
    {
        // For "Addons/Spell/addon.dll" the last slash is at 12, giving the sub-folder
        // "Addons/Spell" and the name "addon.dll". For "addon.dll" the result is -1: the
        // sub-folder is empty and mid(0) keeps the whole name.
        const qsizetype cut = relative.lastIndexOf(QLatin1Char('/'));
        return InstallJob{folder_ + relative,
                          folder_ + relative,
                          HostAddress::parse(host()),
                          remote,
                          sha256,
                          folder_,
                          cut < 0 ? QString() : relative.left(cut),
                          relative.mid(cut + 1)};
    }

    // Returns a marker text when the file cannot be opened, so a missing file never compares equal
    // to an empty one, and a failed comparison prints something readable.
    static QByteArray contents(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // Makes the parent folders first, so tests can write deep paths directly. The assertion
    // returns from this helper alone: the test is marked failed, but its body goes on.
    static void write(const QString& path, const QByteArray& data)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The bytes may still sit in QFile's buffer after this line; the destructor flushes and
        // closes, so the file is complete once the helper has returned.
        f.write(data);
    }
    // Every file under the program folder, relative to it.
    std::vector<QString> files() const
    {
        std::vector<QString> found;
        // Hidden files are included because a leftover temporary file may have a name starting
        // with a dot. Without the flag, the checks that nothing was left behind would miss it.
        QDirIterator it(folder_, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            found.push_back(QDir(folder_).relativeFilePath(it.next()));
        // QDirIterator promises no order, so the list is sorted before it is compared with a fixed
        // one.
        std::sort(found.begin(), found.end());
        return found;
    }

    // Declared first and therefore destroyed last: the server and the client are gone before the
    // folder is deleted.
    QTemporaryDir dir_;
    QString folder_;
    LoopbackServer server_;
    // Atomic because the handler raises it on a server thread while the test reads it on its own.
    std::atomic<int> requests_{0};
    quvix::HttpClient http_;
    std::vector<QString> statuses_;
};

// The callback passed to installFile runs when the download is about to be shown. It samples the
// request count at that moment, which fixes the order of message and traffic.
TEST_F(InstallTest, InstallsIntoTheFolderAndSubFoldersCreatingThem)
{
    const QString targets[] = {
        QStringLiteral("addon.dll"), QStringLiteral("Addons/Spell/addon.dll"),
        QStringLiteral("Deep/er/still/addon.dll"),
        QStringLiteral(
            "Addons/\u65e5\u672c/\u03a9\u03bc\u03ad\u03b3\u03b1.dll"), // outside any ANSI code page
    };
    for (const QString& relative : targets) {
        SCOPED_TRACE(relative.toStdString());
        // Starts at -1 so that a callback that never ran fails the check for 0 below, just as one
        // that ran too late does.
        int requestsWhenDownloading = -1;
        const InstallOutcome outcome =
            installFile(http_, job(relative, QStringLiteral("/addon.dll")),
                        [&] { requestsWhenDownloading = requests_.load(); });
        EXPECT_EQ(outcome.end, InstallEnd::Installed);
        EXPECT_EQ(contents(folder_ + relative), QByteArray::fromStdString(kBody));
        EXPECT_FALSE(http_.isConnected());
        // "Downloading ..." shows before any request is made.
        EXPECT_EQ(requestsWhenDownloading, 0);
        // The finished download was counted. Without the reset, the next round's callback would
        // see the old requests and the check for 0 would fail.
        requests_ = 0;
    }
    // The client connected and disconnected as the gauge shows it.
    EXPECT_EQ(statuses_.back(), QStringLiteral("Disconnected."));
    // Such a name is uninstalled as well.
    EXPECT_EQ(uninstallFile(folder_ + targets[3]), QString());
    EXPECT_FALSE(QFile::exists(folder_ + targets[3]));
}

// Runs every failure twice, over an existing file and over none. The first shows that the old
// bytes survive a failed transfer, the second that no partial target appears.
TEST_F(InstallTest, ReplacesAnEarlierVersionOnlyWhenTheTransferSucceeds)
{
    const QString target = folder_ + QStringLiteral("Addons/Spell/addon.dll");
    // The length is given because the text holds a zero byte, at which a plain C string would end.
    // It counts 30 characters, the zero, the 0xff and the literal's own terminator: 33.
    const QByteArray earlier("earlier version, byte for byte\0\xff", 33);

    struct Case
    {
        const char* remote;
        QString sha256;
        QString reason;
    };
    // Sixty-four hex digits have the form of a real digest, so this case ends at the comparison
    // with the received bytes and not at the form of the field.
    const QString wrongDigest(64, QLatin1Char('0'));
    const Case cases[] = {
        {"/halfway", QString(),
         QStringLiteral("The server closed the connection before the transfer was complete.")},
        {"/404", QString(), QStringLiteral("404 Not Found")},
        {"/500", QString(), QStringLiteral("500 Internal Server Error")},
        {"/loop", QString(), QStringLiteral("Too many redirects.")},
        {"/addon.dll", wrongDigest,
         QStringLiteral("The file's SHA-256 digest differs from the list's.")},
    };
    for (bool hadEarlier : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.remote) + (hadEarlier ? " over an earlier version" : ""));
            // Each case starts without the target. Otherwise the rounds with no earlier version
            // would find the file left by the round before.
            QFile::remove(target);
            if (hadEarlier)
                write(target, earlier);
            const InstallOutcome outcome =
                installFile(http_, job(QStringLiteral("Addons/Spell/addon.dll"),
                                       QString::fromLatin1(c.remote), c.sha256));
            EXPECT_EQ(outcome.end, InstallEnd::Failed);
            EXPECT_EQ(outcome.message, c.reason);
            EXPECT_FALSE(http_.isConnected());
            if (hadEarlier) {
                EXPECT_TRUE(contents(target) == earlier);
                // Comparing the whole file list also catches a temporary file left beside the
                // target, which looking at the target alone would not show.
                EXPECT_EQ(files(), std::vector<QString>{QStringLiteral("Addons/Spell/addon.dll")});
            } else {
                EXPECT_FALSE(QFileInfo::exists(target));
                // Only files are listed, so sub-folders made for the failed install do not matter
                // here.
                EXPECT_TRUE(files().empty());
            }
        }
    }
    // And then a good transfer replaces it.
    EXPECT_EQ(installFile(http_, job(QStringLiteral("Addons/Spell/addon.dll"),
                                     QStringLiteral("/addon.dll")))
                  .end,
              InstallEnd::Installed);
    EXPECT_EQ(contents(target), QByteArray::fromStdString(kBody));
    EXPECT_EQ(files(), std::vector<QString>{QStringLiteral("Addons/Spell/addon.dll")});
}

// Installs over the same path repeatedly and changes the file's permissions in between. The first
// install has no earlier version to copy from and so shows the default rights.
TEST_F(InstallTest, InstalledFileTakesTheEarlierVersionsPermissions)
{
    const QString target = folder_ + QStringLiteral("tool.exe");
    const auto installed = [&] {
        return installFile(http_, job(QStringLiteral("tool.exe"), QStringLiteral("/addon.dll")))
            .end;
    };
    // A new file is readable by everyone, like any file the user makes.
    ASSERT_EQ(installed(), InstallEnd::Installed);
    // testFlags() asks for all the named bits together and ignores others, so a more generous
    // default would still pass.
    EXPECT_TRUE(QFile::permissions(target).testFlags(QFile::ReadOwner | QFile::WriteOwner |
                                                     QFile::ReadGroup | QFile::ReadOther));
#ifdef _WIN32
    // Windows keeps no mode bits: a file is read-only or not. A read-only one is kept as
    // it is: nothing is sent, the earlier version stays and the install says why.
    ASSERT_TRUE(QFile::setPermissions(target, QFile::ReadOwner | QFile::ReadUser));
    // The result is CannotOpen and not Failed: the read-only target is noticed when it is opened
    // for saving, the same end that an unusable path gives.
    EXPECT_EQ(installed(), InstallEnd::CannotOpen);
    EXPECT_EQ(contents(target), QByteArray::fromStdString(kBody));
    EXPECT_FALSE(QFile::permissions(target).testFlag(QFile::WriteOwner));
    // Makes the file writable again, as Windows does not readily delete a read-only file when the
    // temporary folder is cleaned up.
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
#else
    // This is mode 0750. Qt reports the rights of the current user beside those of the owner, so
    // both sets must be named for the exact comparison below to hold. Others get nothing, which
    // differs from a new file's rights and shows that the earlier version's were taken over.
    const QFile::Permissions runnable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                        QFile::ReadUser | QFile::WriteUser | QFile::ExeUser |
                                        QFile::ReadGroup | QFile::ExeGroup;
    ASSERT_TRUE(QFile::setPermissions(target, runnable));
    ASSERT_EQ(installed(), InstallEnd::Installed);
    EXPECT_EQ(QFile::permissions(target), runnable);
#endif
}

// Hex digits may come in either case, so the digest is tried in small and in capital letters and
// must match the same bytes both times.
TEST_F(InstallTest, ChecksTheDigestWhenTheListGivesOne)
{
    const QString digest = QString::fromStdString(sha256Hex(kBody));
    for (const QString& given : {digest, digest.toUpper()}) {
        // Removed before each round, so the file found afterwards was put there by this round's
        // install.
        QFile::remove(folder_ + QStringLiteral("addon.dll"));
        EXPECT_EQ(installFile(http_,
                              job(QStringLiteral("addon.dll"), QStringLiteral("/addon.dll"), given))
                      .end,
                  InstallEnd::Installed);
        EXPECT_EQ(contents(folder_ + QStringLiteral("addon.dll")),
                  QByteArray::fromStdString(kBody));
    }
}

TEST_F(InstallTest, FollowsARedirectToAnotherHost)
{
    LoopbackServer mirror;
    mirror.server().Get("/moved.dll", [](const httplib::Request&, httplib::Response& res) {
        // A body different from kBody, so the final check shows that the bytes came from the
        // second server and not from the first.
        res.set_content("from the mirror", "application/octet-stream");
    });
    mirror.start();
    server_.server().Get("/redirected.dll", [&](const httplib::Request&, httplib::Response& res) {
        // "localhost" is another host name than the list's 127.0.0.1.
        res.set_redirect("http://localhost:" + std::to_string(mirror.port()) + "/moved.dll", 302);
    });
    EXPECT_EQ(
        installFile(http_, job(QStringLiteral("addon.dll"), QStringLiteral("/redirected.dll"))).end,
        InstallEnd::Installed);
    EXPECT_EQ(contents(folder_ + QStringLiteral("addon.dll")),
              QByteArrayLiteral("from the mirror"));
}

// Covers three ways a target can be unusable. In each, the failure must come before the callback,
// before any status text and before any request.
TEST_F(InstallTest, TargetThatCannotBeCreatedFailsBeforeAnyTraffic)
{
    // A plain file takes the name "Addons", so no folder of that name can be made and
    // "Addons/Spell/x.dll" has nowhere to go.
    write(folder_ + QStringLiteral("Addons"), "a file where a folder should be");
    QDir(folder_).mkpath(QStringLiteral("Folder.dll"));

    struct Case
    {
        const char* what;
        // Empty stands for a path that was refused because it leaves the program folder. The shown
        // text is kept apart, since the message must still name what was asked for.
        std::optional<QString> target;
        QString shown;
    };
    const Case cases[] = {
        {"file name that is a folder", folder_ + QStringLiteral("Folder.dll"),
         folder_ + QStringLiteral("Folder.dll")},
        {"sub-folder that is a file", folder_ + QStringLiteral("Addons/Spell/x.dll"),
         folder_ + QStringLiteral("Addons/Spell/x.dll")},
        {"path leaving the program folder", std::nullopt, folder_ + QStringLiteral("..\\evil.dll")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each case so that the check for an empty list speaks of this case alone. The
        // request count needs no reset, as it must stay 0 throughout.
        statuses_.clear();
        bool downloading = false;
        const InstallOutcome outcome = installFile(http_,
                                                   InstallJob{c.target,
                                                              c.shown,
                                                              HostAddress::parse(host()),
                                                              QStringLiteral("/addon.dll"),
                                                              {},
                                                              {},
                                                              {},
                                                              {}},
                                                   [&] { downloading = true; });
        EXPECT_EQ(outcome.end, InstallEnd::CannotOpen);
        EXPECT_EQ(outcome.message,
                  QStringLiteral("Cannot open file for saving (") + c.shown + QLatin1Char(')'));
        EXPECT_FALSE(downloading);
        EXPECT_TRUE(statuses_.empty()); // not even a name lookup
        EXPECT_EQ(requests_.load(), 0);
    }
    // The refused name would have resolved to the parent of the temporary folder, so that is where
    // a stray file is looked for.
    EXPECT_FALSE(QFileInfo::exists(dir_.path() + QStringLiteral("/../evil.dll")));
    EXPECT_TRUE(QFileInfo(folder_ + QStringLiteral("Folder.dll")).isDir());
}

// The file is written before the folder is locked, as the lock would stop the test's own write
// too. The lock ends with the test body, before the fixture deletes the folder.
TEST_F(InstallTest, UnwritableFolderFailsBeforeAnyTraffic)
{
    const QString target = folder_ + QStringLiteral("Locked/addon.dll");
    write(target, "earlier");
    LockedFolder locked(folder_ + QStringLiteral("Locked"));
    // Rights do not stop every user on every file system. The probe decides whether the test can
    // say anything here; if not, it is skipped and not failed.
    if (!locked.works())
        GTEST_SKIP() << "this machine lets the test write into a read-only folder";
    const InstallOutcome outcome =
        installFile(http_, job(QStringLiteral("Locked/addon.dll"), QStringLiteral("/addon.dll")));
    EXPECT_EQ(outcome.end, InstallEnd::CannotOpen);
    EXPECT_EQ(requests_.load(), 0);
    EXPECT_EQ(contents(target), QByteArrayLiteral("earlier"));
}

TEST_F(InstallTest, RefusedConnectionThrowsAndLeavesNothingBehind)
{
    // Starting a server picks a port, and leaving the block destroys the server again. That gives
    // a port number on which nothing should be listening any more.
    int refusedPort = 0;
    {
        LoopbackServer gone;
        refusedPort = gone.start();
    }
    const QString target = folder_ + QStringLiteral("addon.dll");
    write(target, "earlier");
    InstallJob j = job(QStringLiteral("addon.dll"), QStringLiteral("/addon.dll"));
    j.server = HostAddress::parse(QStringLiteral("127.0.0.1:%1").arg(refusedPort));
    // A refused connection arrives as a thrown Failure, unlike an error reply such as 404, which
    // comes back as an InstallOutcome. Callers of installFile have to deal with both.
    try {
        installFile(http_, j);
        // Reached only if installFile returns normally; without this line a missing exception
        // would pass unnoticed.
        ADD_FAILURE() << "no failure";
    } catch (const quvix::Failure& f) {
        EXPECT_EQ(f.message(), QStringLiteral("Connection refused."));
    }
    EXPECT_EQ(contents(target), QByteArrayLiteral("earlier"));
    EXPECT_EQ(files(), std::vector<QString>{QStringLiteral("addon.dll")});
    // The client works for the next install.
    EXPECT_EQ(
        installFile(http_, job(QStringLiteral("addon.dll"), QStringLiteral("/addon.dll"))).end,
        InstallEnd::Installed);
}

// uninstallFile returns an empty string on success and otherwise a fixed sentence followed by the
// system's reason. The three calls meet a file, nothing and a folder under the same path.
TEST_F(InstallTest, UninstallDeletesOrGivesTheSystemsReason)
{
    const QString target = folder_ + QStringLiteral("Addons/Spell/addon.dll");
    write(target, "x");
    EXPECT_EQ(uninstallFile(target), QString());
    EXPECT_FALSE(QFileInfo::exists(target));

    const QString prefix = QStringLiteral(
        "Unable to uninstall component. Possible cause was that the component is in use "
        "(e.g. loaded addon). Error was: ");
#ifdef Q_OS_WIN
    // The system's own text for its own error code (not an errno value read as one).
    const auto systemText = [](DWORD code) {
        // System messages may end in a full stop and a line break. reasonText() cuts those off, so
        // the expected text must go through it as well.
        return reasonText(QString::fromLocal8Bit(std::system_category().message(int(code))));
    };
    const QString gone = systemText(ERROR_FILE_NOT_FOUND);
    const QString folder = systemText(ERROR_ACCESS_DENIED);
#else
    const QString gone = QStringLiteral("No such file or directory");
    const QString folder = QStringLiteral("Is a directory");
#endif
    // Gone already.
    EXPECT_EQ(uninstallFile(target), prefix + gone);
    // A folder is not deleted as if it were the file.
    QDir().mkpath(target);
    EXPECT_EQ(uninstallFile(target), prefix + folder);
    EXPECT_TRUE(QFileInfo(target).isDir());
}

#ifdef Q_OS_WIN
// On Windows a file a program holds open (a loaded DLL, a running program) cannot be
// replaced: the install says so and keeps it.
TEST_F(InstallTest, AFileOpenInAnotherProgramIsKeptWithAClearMessage)
{
    const QString target = folder_ + QStringLiteral("addon.dll");
    write(target, "running version");
    const std::wstring native = QDir::toNativeSeparators(target).toStdWString();
    // The share mode lets others read but neither write nor delete. Replacing the file therefore
    // fails while this handle is open, much as with a loaded DLL.
    const HANDLE held = CreateFileW(native.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const InstallOutcome outcome =
        installFile(http_, job(QStringLiteral("addon.dll"), QStringLiteral("/addon.dll")));
    // Closed before the checks, so a failing one cannot leave the handle open and block the
    // reading or the deletion of the file.
    CloseHandle(held);
    EXPECT_EQ(outcome.end, InstallEnd::Failed);
    EXPECT_EQ(outcome.message, QStringLiteral("Cannot replace %1: the file is open in another "
                                              "program; the installed version is kept.")
                                   .arg(target));
    EXPECT_EQ(contents(target), QByteArrayLiteral("running version"));
    EXPECT_EQ(files(), std::vector<QString>{QStringLiteral("addon.dll")});
}
#endif

// On Unix, deleting a file needs write access to its folder and not to the file itself, so locking
// the folder is enough to make the uninstall fail.
TEST_F(InstallTest, UninstallOfAFileInALockedFolderFails)
{
    const QString target = folder_ + QStringLiteral("Locked/addon.dll");
    write(target, "in use");
    {
        LockedFolder locked(folder_ + QStringLiteral("Locked"));
        if (!locked.works())
            GTEST_SKIP() << "this machine lets the test write into a read-only folder";
        const QString message = uninstallFile(target);
        EXPECT_TRUE(message.startsWith(QStringLiteral("Unable to uninstall component.")));
        // The message ends with the system's reason, which must have lost its closing stop.
        EXPECT_FALSE(message.endsWith(QLatin1Char('.')));
    }
    EXPECT_EQ(contents(target), QByteArrayLiteral("in use"));
}

// Blanks, line breaks and stops are cut from the end in any mixture until another character is
// met: "In use... \n \r\n" becomes "In use". Stops further in are kept, and a text made of nothing
// else becomes empty.
TEST(InstallRules, ReasonTextLosesTrailingBlanksBreaksAndStops)
{
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("Access is denied.\r\n"), QStringLiteral("Access is denied")},
        {QStringLiteral("Permission denied"), QStringLiteral("Permission denied")},
        {QStringLiteral("In use... \n \r\n"), QStringLiteral("In use")},
        {QStringLiteral("e.g. inside. kept"), QStringLiteral("e.g. inside. kept")},
        {QStringLiteral(" .\n"), QString()},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(reasonText(in), out) << in.toStdString();
}

TEST(InstallRules, DigestFieldAndExecutableNames)
{
    // Mixes small and capital letters and ends in plain digits. The lines below then break one
    // condition at a time: 63 digits, 65 digits, and 64 characters of which the last is not a hex
    // digit.
    const QString digest =
        QStringLiteral("0123456789abcdefABCDEF0123456789abcdef0123456789abcdef0123456789");
    ASSERT_EQ(digest.size(), 64);
    EXPECT_TRUE(isSha256Field(digest));
    EXPECT_FALSE(isSha256Field(digest.left(63)));
    EXPECT_FALSE(isSha256Field(QString(digest + QLatin1Char('0'))));
    EXPECT_FALSE(isSha256Field(QString(digest.left(63) + QLatin1Char('g'))));
    EXPECT_FALSE(isSha256Field(QString()));
    EXPECT_FALSE(isSha256Field(QStringLiteral("some later field")));

    // The comparison ignores case and looks at the very end of the name, dot included, so
    // "tool.exe.txt" and "toolexe" are not programs.
    const std::pair<const char*, bool> names[] = {
        {"tool.exe", true},      {"tool.Exe", true}, {"C:/a/TOOL.EXE", true},
        {"tool.exe.txt", false}, {"toolexe", false}, {"tool.ex", false},
    };
    for (const auto& [name, exe] : names)
        EXPECT_EQ(isExecutableName(QString::fromLatin1(name)), exe) << name;
}

// Fields are separated by "|" and the digest is the eighth. The four rows give a digest after an
// empty help text, one followed by a ninth field, one of 63 digits and a row with only seven
// fields.
TEST(InstallRules, AnEighthFieldOfSixtyFourHexDigitsIsTheDigest)
{
    const QByteArray digest(64, 'b');
    const QByteArray body = "UPDATE\r\n"
                            "Checked|c.dll||h|/c|1||" +
                            digest +
                            "\r\n"
                            "Upper|u.dll||h|/u|1|help|" +
                            digest.toUpper() +
                            "|ninth\r\n"
                            "Other|o.dll||h|/o|1|help|" +
                            digest.left(63) +
                            "\r\n"
                            "Old|old.dll||h|/old|1|help\r\n";
    const ParsedUpdateList list = parseUpdateList(body);
    ASSERT_EQ(list.rows.size(), 4u);
    // The digest is handed on as written, in either case; the install treats both forms alike.
    EXPECT_EQ(list.rows[0].sha256(), QString::fromLatin1(digest));
    EXPECT_EQ(list.rows[1].sha256(), QString::fromLatin1(digest.toUpper()));
    // With 63 digits the eighth field is not a digest, so it counts as absent and the row itself
    // still reads normally.
    EXPECT_TRUE(list.rows[2].sha256().isEmpty());
    EXPECT_TRUE(list.rows[3].sha256().isEmpty());
    // The seven fields read as before.
    for (const UpdateRow& row : list.rows) {
        EXPECT_EQ(row.subItem(UpdateRow::RemoteServer), QStringLiteral("h"));
        EXPECT_EQ(row.subItem(UpdateRow::Size), QStringLiteral("1"));
    }
    // An empty seventh field keeps its place, so the digest behind it does not slip into the help
    // text.
    EXPECT_EQ(list.rows[0].subItem(UpdateRow::HelpText), QString());
    EXPECT_EQ(list.rows[1].subItem(UpdateRow::HelpText), QStringLiteral("help"));
}

// A backslash separates folders on every system here, so "a\b/c" makes three levels even where a
// backslash is a legal character in a name. A trailing slash adds no further level.
TEST(InstallRules, ForceFolderCreatesEveryLevelWithEitherSeparator)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ForceFolder(dir.path() + QStringLiteral("/a\\b/c"));
    EXPECT_TRUE(QFileInfo(dir.path() + QStringLiteral("/a/b/c")).isDir());
    ForceFolder(dir.path() + QStringLiteral("/x/y/"));
    EXPECT_TRUE(QFileInfo(dir.path() + QStringLiteral("/x/y")).isDir());
    ForceFolder(QString()); // nothing to do
}

TEST_F(InstallTest, AnyLegalNameInstallsThroughAShortTemporaryFileBesideIt)
{
    // 250 bytes: a temporary name made longer from it would pass the 255-byte limit.
    const QString name = QString(246, QLatin1Char('n')) + QStringLiteral(".dll");
    const QString addons = folder_ + QStringLiteral("Addons");
    int looked = 0;
    QStringList whileArriving;
    QStringList openInFolder; // the files the process has open in the target's folder
    // A connection to a lambda without a receiver object is direct, so this runs inside
    // installFile while data is arriving. That is the one moment at which the temporary file can
    // be seen.
    QObject::connect(&http_, &quvix::HttpClient::work, [&] {
        ++looked;
        // Each call overwrites the previous look, so the checks below see the state at the last
        // piece of data and not a sum of all of them.
        whileArriving = QDir(addons).entryList(QDir::Files | QDir::Hidden | QDir::System);
#ifdef Q_OS_LINUX
        openInFolder.clear();
        // The links under /proc/self/fd hold resolved paths. If the temporary folder were reached
        // through a symbolic link, the unresolved path would never match as a prefix.
        const QString inFolder = QDir(addons).canonicalPath() + QLatin1Char('/');
        // An open file without a name shows up as a link whose target does not exist. Qt lists
        // such broken links only when QDir::System is given.
        for (const QFileInfo& fd :
             QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::AllEntries | QDir::System)) {
            if (const QString target = fd.symLinkTarget(); target.startsWith(inFolder))
                openInFolder << target.mid(inFolder.size());
        }
#endif
    });
    EXPECT_EQ(
        installFile(http_, job(QStringLiteral("Addons/") + name, QStringLiteral("/addon.dll"))).end,
        InstallEnd::Installed);
    EXPECT_EQ(contents(folder_ + QStringLiteral("Addons/") + name),
              QByteArray::fromStdString(kBody));
    // If the signal never came, both lists would be empty and the Linux check for no visible file
    // would pass without having looked.
    ASSERT_GT(looked, 0) << "no data arrived to look during";
#ifdef Q_OS_LINUX
    // Here the temporary file has no name at all until it replaces the target: the one
    // file open in the folder is unnamed ("#inode (deleted)").
    EXPECT_EQ(whileArriving, QStringList());
    ASSERT_EQ(openInFolder.size(), 1) << openInFolder.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(openInFolder[0].startsWith(QLatin1Char('#'))) << openInFolder[0].toStdString();
    EXPECT_FALSE(openInFolder[0].contains(name));
#else
    // Elsewhere it is ".qvu-" and six characters.
    ASSERT_EQ(whileArriving.size(), 1);
    EXPECT_TRUE(whileArriving[0].startsWith(QStringLiteral(".qvu-")))
        << whileArriving[0].toStdString();
    // Five characters of ".qvu-" and six more make 11, whatever the length of the target's own
    // name.
    EXPECT_EQ(whileArriving[0].size(), 11);
#endif
    EXPECT_EQ(files(), std::vector<QString>{QStringLiteral("Addons/") + name});
}

} // namespace

// Administrator rights, only when needed. Neither this machine nor Wine shows a standard
// user's denial or the system's prompt (Wine runs everything as administrator), so the
// decision, the rights step's own checks and the install's road through them are tested
// here, and the README names what was not seen.
namespace {

// Rights are asked for in one combination only: on Windows, the user may not write, the process is
// not elevated yet, and asking is allowed. The four flags stand in the order in which decideRights
// takes them.
TEST(Rights, AskedForOnlyOnWindowsWhenTheUserMayNotWrite)
{
    const struct
    {
        bool windows, userMayWrite, elevated, mayAsk;
        RightsDecision expected;
    } cases[] = {
        {false, false, false, true, RightsDecision::AsUser}, // elsewhere nothing changes
        {true, true, false, true, RightsDecision::AsUser},
        {true, false, true, true, RightsDecision::AsUser}, // rights would not help
        {true, false, false, true, RightsDecision::AskForRights},
        {true, false, false, false, RightsDecision::FailNoAsking}, // --no-elevate
        {true, true, false, false, RightsDecision::AsUser},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decideRights(c.windows, c.userMayWrite, c.elevated, c.mayAsk), c.expected)
            << c.windows << c.userMayWrite << c.elevated << c.mayAsk;
}

// The step that runs with rights checks everything anew and changes nothing unless all
// holds: a program folder with an older add-on, and a download the user checked.
class RightsStepTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        // The program folder lies one level below the temporary folder, so the download and any
        // file that escaped through ".." stay outside it but still where the tests can look.
        program_ = dir_.path() + QStringLiteral("/Quvix");
        ASSERT_TRUE(QDir().mkpath(program_ + QStringLiteral("/Addons")));
        write(program_ + QStringLiteral("/Addons/addon.dll"), "older");
        source_ = dir_.path() + QStringLiteral("/download");
        write(source_, QByteArray::fromStdString(kBody));
    }
    // Unlike the helper in InstallTest this makes no parent folders; they must exist before the
    // call.
    static void write(const QString& path, const QByteArray& data)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    static QByteArray contents(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // Everything in the program folder, with its bytes.
    std::vector<std::pair<QString, QByteArray>> programFiles() const
    {
        // Names are paired with contents, so comparing two snapshots shows a changed file as well
        // as an added or missing one.
        std::vector<std::pair<QString, QByteArray>> found;
        QDirIterator it(program_, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            found.emplace_back(QDir(program_).relativeFilePath(path), contents(path));
        }
        std::sort(found.begin(), found.end());
        return found;
    }

    QTemporaryDir dir_;
    QString program_;
    QString source_;
};

// Each refused case must leave the program folder exactly as it was. The accepted ones come last,
// because they change the folder that the snapshot describes.
TEST_F(RightsStepTest, PutsACheckedCopyInPlaceAndRefusesAnythingElse)
{
    const QString digest = QString::fromStdString(sha256Hex(kBody));
    const auto before = programFiles();
    struct Case
    {
        const char* what;
        // In order: program folder, sub-folder, file name, source file and digest. The step is
        // told the digest the user saw, so it can tell whether the source is still the same file.
        QStringList arguments;           // after the mode
        // May be empty, which means that nothing happens in between. Otherwise it changes or
        // removes the source after the digest was fixed.
        std::function<void()> meanwhile; // between the user's check and the step
        RightsStepEnd expected;
    };
    const QString outside = dir_.path() + QStringLiteral("/elsewhere");
    // In the first case "Addons\..\.." climbs from the program folder to its parent, so an
    // unchecked step would create x.dll there; that path is looked at after the loop. The relative
    // folder "Quvix" is refused because it would depend on the current directory.
    const Case cases[] = {
        {"outside the folder: ..",
         {program_, QStringLiteral("Addons\\..\\.."), QStringLiteral("x.dll"), source_, digest},
         {},
         RightsStepEnd::OutsideFolder},
        {"outside the folder: a drive or absolute name",
         {program_, QString(), QStringLiteral("C:\\x.dll"), source_, digest},
         {},
         RightsStepEnd::OutsideFolder},
        {"outside the folder: no program folder given whole",
         {QStringLiteral("Quvix"), QString(), QStringLiteral("x.dll"), source_, digest},
         {},
         RightsStepEnd::OutsideFolder},
        {"outside the folder: the folder is not there",
         {outside, QString(), QStringLiteral("x.dll"), source_, digest},
         {},
         RightsStepEnd::OutsideFolder},
        {"digest mismatch",
         {program_, QStringLiteral("Addons"), QStringLiteral("addon.dll"), source_,
          QString::fromStdString(sha256Hex("another file"))},
         {},
         RightsStepEnd::DigestMismatch},
        {"file swapped after the check",
         {program_, QStringLiteral("Addons"), QStringLiteral("addon.dll"), source_, digest},
         [this] { write(source_, "swapped in by another program"); },
         RightsStepEnd::DigestMismatch},
        {"missing file",
         {program_, QStringLiteral("Addons"), QStringLiteral("addon.dll"), source_, digest},
         [this] { QFile::remove(source_); },
         RightsStepEnd::MissingFile},
        {"not a digest",
         {program_, QStringLiteral("Addons"), QStringLiteral("addon.dll"), source_,
          QStringLiteral("abc")},
         {},
         RightsStepEnd::WrongUse},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An earlier case may have swapped or deleted the source, so it is put back before each
        // one.
        write(source_, QByteArray::fromStdString(kBody));
        // Calling an empty std::function throws, so cases without an action are passed over.
        if (c.meanwhile)
            c.meanwhile();
        EXPECT_EQ(runRightsStep(QStringList{QStringLiteral("--rights-put")} + c.arguments),
                  int(c.expected));
        EXPECT_EQ(programFiles(), before);
    }
    EXPECT_FALSE(QFileInfo::exists(dir_.path() + QStringLiteral("/x.dll")));
    // Too few arguments and an unknown mode both end as wrong use.
    EXPECT_EQ(runRightsStep({QStringLiteral("--rights-put"), program_}),
              int(RightsStepEnd::WrongUse));
    EXPECT_EQ(runRightsStep({QStringLiteral("--something-else")}), int(RightsStepEnd::WrongUse));

    // All holds: the file is replaced, a new sub-folder made, and nothing else is left.
    write(source_, QByteArray::fromStdString(kBody));
    EXPECT_EQ(putCheckedFile(program_, QStringLiteral("Addons"), QStringLiteral("addon.dll"),
                             source_, digest),
              RightsStepEnd::Done);
    EXPECT_EQ(putCheckedFile(program_, QStringLiteral("Addons\\Spell"), QStringLiteral("new.dll"),
                             source_, digest),
              RightsStepEnd::Done);
    // In the order programFiles() sorts by: capital letters come before small ones, so
    // "Addons/Spell" stands before "Addons/addon.dll".
    const std::vector<std::pair<QString, QByteArray>> after{
        {QStringLiteral("Addons/Spell/new.dll"), QByteArray::fromStdString(kBody)},
        {QStringLiteral("Addons/addon.dll"), QByteArray::fromStdString(kBody)}};
    EXPECT_EQ(programFiles(), after);
    EXPECT_EQ(contents(source_),
              QByteArray::fromStdString(kBody)); // the user's download is the user's
}

// The cases share one folder and run in order. The refused ones must not touch addon.dll, since
// the last case still has to find and remove it.
TEST_F(RightsStepTest, RemovesOneFileInsideTheFolderOnly)
{
    // Lies directly above the program folder, exactly where ".." with this name leads, so a
    // missing check would delete it.
    write(dir_.path() + QStringLiteral("/outside.dll"), "not the program's");
    const struct
    {
        const char* what;
        QString subFolder;
        QString name;
        RightsStepEnd expected;
    } cases[] = {
        {"outside the folder", QStringLiteral(".."), QStringLiteral("outside.dll"),
         RightsStepEnd::OutsideFolder},
        {"missing file", QStringLiteral("Addons"), QStringLiteral("gone.dll"),
         RightsStepEnd::MissingFile},
        {"a folder is no file", QString(), QStringLiteral("Addons"), RightsStepEnd::MissingFile},
        {"the file", QStringLiteral("Addons"), QStringLiteral("addon.dll"), RightsStepEnd::Done},
    };
    for (const auto& c : cases)
        EXPECT_EQ(runRightsStep({QStringLiteral("--rights-remove"), program_, c.subFolder, c.name}),
                  int(c.expected))
            << c.what;
    EXPECT_TRUE(programFiles().empty());
    // Removing the last file leaves its folder in place, even though it is now empty.
    EXPECT_TRUE(QFileInfo(program_ + QStringLiteral("/Addons")).isDir());
    EXPECT_EQ(contents(dir_.path() + QStringLiteral("/outside.dll")),
              QByteArrayLiteral("not the program's"));
}

#ifndef Q_OS_WIN
// A folder inside the program folder that leads elsewhere is no way out.
TEST_F(RightsStepTest, ALinkOutOfTheFolderIsRefused)
{
    // The path "Linked\x.dll" contains no ".." and looks like any inner path; it leaves the folder
    // only once the link is followed. A check of the text alone would let it through.
    ASSERT_TRUE(QDir().mkpath(dir_.path() + QStringLiteral("/elsewhere")));
    ASSERT_TRUE(QFile::link(dir_.path() + QStringLiteral("/elsewhere"),
                            program_ + QStringLiteral("/Linked")));
    EXPECT_EQ(putCheckedFile(program_, QStringLiteral("Linked"), QStringLiteral("x.dll"), source_,
                             QString::fromStdString(sha256Hex(kBody))),
              RightsStepEnd::OutsideFolder);
    // "Deeper" does not exist yet. The refusal must come before sub-folders are made, or the new
    // one would appear behind the link, which the last check would show.
    EXPECT_EQ(putCheckedFile(program_, QStringLiteral("Linked\\Deeper"), QStringLiteral("x.dll"),
                             source_, QString::fromStdString(sha256Hex(kBody))),
              RightsStepEnd::OutsideFolder);
    EXPECT_TRUE(QDir(dir_.path() + QStringLiteral("/elsewhere")).isEmpty());
}
#endif

} // namespace

// The install's road when the folder needs rights: downloaded and checked as the user,
// said first, then one step asked for. Here the step runs in this process as the
// elevated program would, or the prompt is declined.
TEST_F(InstallTest, FolderThatNeedsRightsIsDownloadedAsTheUserThenOneStepIsAskedFor)
{
    write(folder_ + QStringLiteral("Addons/addon.dll"), "older");
    const auto before = files();
    std::vector<QString> said;
    std::vector<QStringList> steps;
    QByteArray handed; // the download the step was given, as it was then
    // Holds the decision's inputs and the two actions, announcing and running the step, as
    // replaceable members. Setting them here lets the Windows road be tested on other systems too.
    RightsRoute rights;
    rights.windows = true;
    rights.elevated = false;
    // What a standard user meets under Program Files: the folder takes no file of theirs.
    rights.userMayWrite = [](const QString&) { return false; };
    rights.announce = [&](const QString& text) { said.push_back(text); };
    // Captured by reference, so each part below sets the prompt's answer before calling install().
    ElevatedRun answer;
    rights.runStep = [&](const QStringList& arguments) {
        steps.push_back(arguments);
        // The source is the fifth argument, after the mode, program folder, sub-folder and name.
        // It is read now because the download is deleted again once the install ends.
        handed = contents(arguments.value(4));
        // When the answer says the program ran, the real step runs here and its result replaces
        // the -1. Other answers are passed back as they are, without running it.
        if (answer.end == ElevatedRun::End::Finished)
            answer.exitCode = runRightsStep(arguments);
        return answer;
    };
    // The download cannot go beside the target: here a read-only target, as the user
    // sees a file under Program Files.
    const auto install = [&](const QString& sha256 = {}) {
        const QString shown =
            QDir::toNativeSeparators(folder_ + QStringLiteral("Addons/addon.dll"));
        InstallJob j{folder_ + QStringLiteral("Addons/addon.dll"),
                     shown,
                     HostAddress::parse(host()),
                     QStringLiteral("/addon.dll"),
                     sha256,
                     folder_,
                     QStringLiteral("Addons"),
                     QStringLiteral("addon.dll")};
        // Locked afresh for each call and released when the lambda returns, so the checks that
        // follow see an ordinary folder.
        LockedFolder locked(folder_ + QStringLiteral("Addons"));
        // GTEST_SKIP returns without a value and so cannot stand in a lambda that returns one. The
        // empty result tells the test body to skip.
        if (!locked.works())
            return std::optional<InstallOutcome>();
        return std::optional<InstallOutcome>(installFile(http_, j, {}, &rights));
    };
    const QString folderShown = shownFolder(folder_);

    // Declined prompt: the clear message, nothing changed.
    answer = {ElevatedRun::End::Declined, -1, {}};
    std::optional<InstallOutcome> outcome = install();
    if (!outcome)
        GTEST_SKIP() << "this machine lets the test write into a read-only folder";
    EXPECT_EQ(outcome->end, InstallEnd::RightsRefused);
    EXPECT_EQ(
        outcome->message,
        QStringLiteral("Installing into %1 needs administrator rights; Windows did not grant them.")
            .arg(folderShown));
    EXPECT_EQ(said,
              std::vector<QString>{
                  QStringLiteral("Installing into %1 needs administrator rights. Windows will ask "
                                 "for them now, for this one file only.")
                      .arg(folderShown)});
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].mid(0, 4),
              (QStringList{QStringLiteral("--rights-put"), folder_, QStringLiteral("Addons"),
                           QStringLiteral("addon.dll")}));
    EXPECT_EQ(handed, QByteArray::fromStdString(kBody)); // downloaded before asking
    // The elevated step copies from outside the program folder, since the user could not have
    // written the download inside it.
    EXPECT_FALSE(steps[0][4].startsWith(folder_));       // into a folder of the user's own
    EXPECT_EQ(steps[0][5], QString::fromStdString(sha256Hex(kBody)));
    EXPECT_EQ(steps[0][6], QStringLiteral("http://%1/addon.dll").arg(host()));
    EXPECT_EQ(files(), before);
    EXPECT_FALSE(QFileInfo::exists(steps[0][4])); // the user's download is gone again

    // A list digest that does not match: refused as the user, no prompt.
    said.clear();
    // Emptied so that the checks after the next install show that it neither announced anything
    // nor ran a step.
    steps.clear();
    outcome = install(QString::fromStdString(sha256Hex("another file")));
    EXPECT_EQ(outcome->end, InstallEnd::Failed);
    EXPECT_TRUE(said.empty());
    EXPECT_TRUE(steps.empty());

    // Without asking (--no-elevate): said so, no prompt.
    rights.mayAsk = false;
    outcome = install();
    EXPECT_EQ(outcome->end, InstallEnd::RightsRefused);
    EXPECT_EQ(
        outcome->message,
        QStringLiteral(
            "Installing into %1 needs administrator rights, which --no-elevate does not ask for.")
            .arg(folderShown));
    EXPECT_TRUE(steps.empty());
    EXPECT_EQ(files(), before);
    // Set back, since otherwise the last part would end at the same refusal and never reach the
    // step.
    rights.mayAsk = true;

    // Granted, but the step refuses (the folder is still locked to it here): its reason.
    answer = {ElevatedRun::End::Finished, -1, {}};
    outcome = install();
    EXPECT_EQ(outcome->end, InstallEnd::RightsRefused);
    EXPECT_EQ(
        outcome->message,
        QStringLiteral(
            "Installing into %1 failed: Windows refused the change even with administrator rights.")
            .arg(folderShown));
    EXPECT_EQ(files(), before);
}

namespace {

// The text is an ini section with CR LF line ends. Zone 3 is the Internet zone, and HostUrl
// carries the address the file came from. In the second case the line break is dropped, so what
// follows it stays part of the address.
TEST(ZoneMark, NamesTheInternetZoneAndWhereTheFileCameFrom)
{
    EXPECT_EQ(
        zoneIdentifierText(QStringLiteral("http://updates.example.org/files/a.dll")),
        QByteArrayLiteral(
            "[ZoneTransfer]\r\nZoneId=3\r\nHostUrl=http://updates.example.org/files/a.dll\r\n"));
    // A line break in the address would end the entry early.
    EXPECT_EQ(zoneIdentifierText(QStringLiteral("http://h/a\r\nZoneId=0")),
              QByteArrayLiteral("[ZoneTransfer]\r\nZoneId=3\r\nHostUrl=http://h/aZoneId=0\r\n"));
}

} // namespace

#ifdef Q_OS_WIN
// What Update downloads carries Windows' mark of its origin, as a browser's download does.
TEST_F(InstallTest, DownloadedFileCarriesTheMarkOfItsOrigin)
{
    // A trial file that shows whether this file system can hold the mark at all. If not, the test
    // is skipped, since an install could not leave one either.
    const QString scratch = folder_ + QStringLiteral("scratch");
    write(scratch, "x");
    if (!markAsDownloaded(scratch, QStringLiteral("http://h/x")))
        GTEST_SKIP() << "this file system keeps no alternate data streams (Wine keeps none)";
    ASSERT_EQ(
        installFile(http_, job(QStringLiteral("addon.dll"), QStringLiteral("/addon.dll"))).end,
        InstallEnd::Installed);
    // A colon after the file name opens one of its alternate streams, so the ordinary read helper
    // also reads the mark. Without a mark it would return "<missing>".
    EXPECT_EQ(contents(folder_ + QStringLiteral("addon.dll:Zone.Identifier")),
              zoneIdentifierText(QStringLiteral("http://%1/addon.dll").arg(host())));
}

// The client's VirtualStore copy of an add-on is what the client loads: an install
// replaces the file and lets the stale copy go, an uninstall removes both.
TEST_F(InstallTest, TheClientsVirtualStoreCopyGoesWithAnInstallOrUninstall)
{
    const QString drive = qEnvironmentVariable("SystemDrive", QStringLiteral("C:"));
    QTemporaryDir program(drive + QStringLiteral("/Program Files/quvix-test-XXXXXX"));
    if (!program.isValid())
        GTEST_SKIP() << "this user may not write under Program Files";
    const QByteArray savedAppData = qgetenv("LOCALAPPDATA");
    // Set before the twin's path is asked for, so that the copy should lie in the test's own
    // folder and not among the user's real files. The old value is put back at the end.
    qputenv("LOCALAPPDATA",
            QDir::toNativeSeparators(dir_.path() + QStringLiteral("/Local")).toUtf8());
    // Native separators and a closing backslash, so that file names can be appended directly.
    const QString folder = QDir::toNativeSeparators(program.path()) + QLatin1Char('\\');
    const QString target = folder + QStringLiteral("addon.dll");
    const QString twin = virtualStoreTwin(target);
    ASSERT_FALSE(twin.isEmpty());
    write(twin, "stale copy");
    // Written out by hand because job() builds its paths below folder_, and this target lies under
    // Program Files.
    InstallJob j{target, target, HostAddress::parse(host()), QStringLiteral("/addon.dll"), {},
                 folder, {},     QStringLiteral("addon.dll")};
    EXPECT_EQ(installFile(http_, j).end, InstallEnd::Installed);
    EXPECT_EQ(contents(target), QByteArray::fromStdString(kBody));
    EXPECT_FALSE(QFileInfo::exists(twin));

    write(twin, "stale copy");
    EXPECT_EQ(uninstallEntry(folder, QString(), QStringLiteral("addon.dll")), QString());
    EXPECT_FALSE(QFileInfo::exists(twin));
    EXPECT_FALSE(QFileInfo::exists(target));
    // Only the copy: the client sees a file, and uninstalling removes it.
    write(twin, "only the copy");
    EXPECT_EQ(uninstallEntry(folder, QString(), QStringLiteral("addon.dll")), QString());
    EXPECT_FALSE(QFileInfo::exists(twin));
    qputenv("LOCALAPPDATA", savedAppData);
}
#endif

namespace {

// The rights step's arguments reach it whole: paths with blanks, a folder's trailing
// backslash, quotes, an empty sub-folder.
TEST(Rights, ArgumentsReachTheStepWhole)
{
    // Only an empty argument or one with a blank, a tab or a quote is quoted here. Before a
    // closing quote a backslash is doubled, or it would escape that quote: the path with blanks
    // ends in two, the one without keeps its single one. In a\"b c the backslash is doubled and
    // one more escapes the quote, which makes three.
    const struct
    {
        QString argument;
        QString written;
    } cases[] = {
        {QStringLiteral("--rights-put"), QStringLiteral("--rights-put")},
        {QString(), QStringLiteral("\"\"")},
        {QStringLiteral("C:\\Program Files (x86)\\Quvix\\"),
         QStringLiteral("\"C:\\Program Files (x86)\\Quvix\\\\\"")},
        {QStringLiteral("C:\\Quvix\\"), QStringLiteral("C:\\Quvix\\")},
        {QStringLiteral("say \"hi\""), QStringLiteral("\"say \\\"hi\\\"\"")},
        {QStringLiteral("a\\\"b c"), QStringLiteral("\"a\\\\\\\"b c\"")},
        {QStringLiteral("tab\there"), QStringLiteral("\"tab\there\"")},
    };
    QStringList arguments;
    QStringList written;
    for (const auto& c : cases) {
        EXPECT_EQ(windowsCommandLine({c.argument}), c.written) << c.argument.toStdString();
        arguments << c.argument;
        written << c.written;
    }
    // The arguments are joined by single blanks, and each is written the same way as when it
    // stands alone.
    EXPECT_EQ(windowsCommandLine(arguments), written.join(QLatin1Char(' ')));
#ifdef Q_OS_WIN
    // Read back by the system's own rules.
    int count = 0;
    // A program name is put in front because the system reads the first word by other rules,
    // without backslash escapes. The loop below therefore starts at 1.
    const QString text = QStringLiteral("Update.exe ") + windowsCommandLine(arguments);
    const std::wstring line = text.toStdWString();
    wchar_t** parsed = CommandLineToArgvW(line.c_str(), &count);
    ASSERT_NE(parsed, nullptr);
    QStringList back;
    for (int i = 1; i < count; ++i)
        back << QString::fromWCharArray(parsed[i]);
    // The system returns the array and its strings as one block, so a single LocalFree releases
    // both once the strings have been copied.
    LocalFree(parsed);
    EXPECT_EQ(back, arguments);
#endif
}

} // namespace
