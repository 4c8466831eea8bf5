// The window's install and uninstall, against a loopback update host and a temporary
// program folder, with every question answered through the message-box seam.
#include "Controls.h"
#include "KmGauge.h"
#include "LockedFolder.h"
#include "LoopbackServer.h"
#include "Prompt.h"
#include "RawServer.h"
#include "SystemText.h"
#include "TestCertificates.h"
#include "UpdateListModel.h"
#include "UpdateWindow.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCryptographicHash>
#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace quvix;

// Receives what the window hands to the platform to open.
class OpenedUrls : public QObject
{
    Q_OBJECT

public:
    // Expected to stay empty in the Wine test: an entry would mean that a file URL went to a
    // desktop opener.
    std::vector<QUrl> urls;

public slots:
    // QDesktopServices finds this slot by its name, "open", and passes it the URL. It therefore
    // has to stay a slot with one QUrl parameter, in a class that moc has processed.
    void open(const QUrl& url) { urls.push_back(url); }
};

namespace {

using quvix::BoxKind;
using quvix::BoxRequest;

// The Text row installs these same bytes as tool.exe.txt and gets no run question, so the file
// name decides that question, not the content.
const std::string kTool = "MZ tool program";
// list() computes the Checked row's digest from this string, so changing the words keeps the list
// and the served file in agreement.
const std::string kSpell = "dictionary words\r\n";
// The fixture's lists are not signed, and the question says so.
const QString kAsk = QStringLiteral("Would you like to download an install update?\r\rThe update "
                                    "list is not signed: nothing shows that this file is its "
                                    "publisher's.");
// The box handler in SetUp recognises the run question by this exact text. With a different
// wording the question would be answered by installAnswer, which is true by default.
const QString kRun = QStringLiteral("File is an executable. Run now?");
// The system's reason follows this prefix. It differs between systems, so the tests compare the
// whole text only where the reason is known.
const QString kUninstallPrefix =
    QStringLiteral("Unable to uninstall component. Possible cause was that the component is in use "
                   "(e.g. loaded addon). Error was: ");

// Gives each test a shown window whose list is already loaded, with its servers running and no
// boxes recorded. The select, install and uninstall helpers drive the window's own commands;
// gauge(), status(), contents(), files() and texts() then read what came of them.
class InstallWindow : public ::testing::Test
{
protected:
    // The environment and the box handler are set before the window exists, and the servers run
    // before it asks for the list. A failed ASSERT here keeps the test body from running, but
    // TearDown still runs.
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        // The digests of installed files go to a cache folder of the test's own.
        savedCacheHome_ = qgetenv("XDG_CACHE_HOME");
        qputenv("XDG_CACHE_HOME", QFile::encodeName(dir_.filePath(QStringLiteral("cache"))));
        // The window looks for the client's key (is its folder the client's?): on Linux in
        // an empty Wine prefix of the test's own.
        savedWinePrefix_ = qgetenv("WINEPREFIX");
        qputenv("WINEPREFIX", QFile::encodeName(dir_.filePath(QStringLiteral("prefix"))));
        // Ends with a slash, because the tests append relative names to it directly.
        program_ = dir_.path() + QStringLiteral("/prog/");
        ASSERT_TRUE(QDir().mkpath(program_));
        // Takes the place of the real message boxes, so no test waits for a user. Every request is
        // recorded; a Confirm box gets runAnswer or installAnswer, and other kinds are simply
        // acknowledged with true.
        quvix::setBoxHandler([this](const BoxRequest& box) {
            boxes.push_back(box);
            if (box.kind != BoxKind::Confirm)
                return true;
            return box.text == kRun ? runAnswer : installAnswer;
        });

        auto& s = server_.server();
        // Counted before the reply is written (the server's logger runs after it).
        s.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response&) {
            // Counts what this server is asked for apart from the list itself. Requests to mirror_
            // and raw_ are not counted: a redirected download adds one for /redirect and nothing
            // for /moved.
            if (request.path != "/qvupdate.txt")
                ++downloads;
            // Unhandled lets the request go on to its own route; this handler only counts.
            return httplib::Server::HandlerResponse::Unhandled;
        });
        // The list is built when it is asked for, not when the route is set, because it contains
        // port numbers that are known only once the servers have started.
        s.Get("/qvupdate.txt", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(list(), "text/plain");
        });
        s.Get("/tool.exe", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(kTool, "application/octet-stream");
        });
        s.Get("/spell.dic", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(kSpell, "application/octet-stream");
        });
#ifdef STARTED_MARKER
        s.Get("/marker.exe", [](const httplib::Request&, httplib::Response& res) {
            QFile program(QStringLiteral(STARTED_MARKER));
            if (program.open(QIODevice::ReadOnly))
                res.set_content(program.readAll().toStdString(), "application/octet-stream");
            else
                res.status = 404;
        });
#endif
        server_.addFaultRoutes();
        // The mirror's port is read when the request arrives; mirror_ is not yet started when this
        // route is set.
        s.Get("/redirect", [this](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("http://localhost:" + std::to_string(mirror_.port()) + "/moved", 302);
        });
        s.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
            // Holds the reply until a test sets release. The limit is 3000 waits of 10 ms, about
            // 30 seconds, so the transfer still ends if release is never set.
            for (int i = 0; i < 3000 && !release.load(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            res.set_content("slow file", "application/octet-stream");
        });
        mirror_.server().Get("/moved", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("from the mirror", "application/octet-stream");
        });
        {
            // Started only to obtain a port number. The server is gone at the end of the block, so
            // nothing listens there and a connection to that port is refused.
            LoopbackServer gone;
            refusedPort_ = gone.start();
        }
        server_.start();
        mirror_.start();
        // Replies no HTTP library would send.
        raw_.set("/bad-chunk",
                 "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n0\r\n\r\n");
        // A success status without a body: it must not leave an empty file installed.
        raw_.set("/no-content", "HTTP/1.1 204 No Content\r\n\r\n");
        // Another protocol's greeting where the HTTP status line should be.
        raw_.set("/not-http", "SSH-2.0-OpenSSH_9.2\r\n");
        // A redirect that does not say where to go, so there is nothing to follow.
        raw_.set("/no-location", "HTTP/1.1 302 Found\r\nContent-Length: 0\r\n\r\n");
        // This has to come before requestList(), as list() writes this server's address into four
        // rows.
        ASSERT_NE(raw_.start(), 0);

        // The folder is passed without its final slash; the check below expects the window to have
        // added it, in the platform's own separators.
        window = std::make_unique<TfUpdate>(nullptr, dir_.path() + QStringLiteral("/prog"));
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ASSERT_EQ(window->programFolder(), QDir::toNativeSeparators(program_));
        requestList();
        // Whatever the loading of the list has shown is dropped, so that the tests count boxes
        // from zero.
        boxes.clear();
    }

    // The window goes first, while the handler, the servers and the temporary folder are still
    // there for whatever it does on closing.
    void TearDown() override
    {
        window.reset();
        // The handler holds a pointer to this fixture, which is destroyed after the test, so it
        // must not stay installed.
        quvix::setBoxHandler(nullptr);
        // qgetenv gives a null array for a variable that was not set. Testing for null rather than
        // for empty restores a variable that was set to nothing as just that.
        if (savedCacheHome_.isNull())
            qunsetenv("XDG_CACHE_HOME");
        else
            qputenv("XDG_CACHE_HOME", savedCacheHome_);
        if (savedWinePrefix_.isNull())
            qunsetenv("WINEPREFIX");
        else
            qputenv("WINEPREFIX", savedWinePrefix_);
    }

    // Builds the update list: the line UPDATE, then one row per product with its fields separated
    // by bars: caption, file name, folder, server, path, size, a text and, in two rows, a SHA-256
    // digest. For example the Spell row, with folder Addons\Spell and file en_GB.dic, is installed
    // as Addons/Spell/en_GB.dic under the program folder.
    std::string list() const
    {
        const std::string host = server_.hostAndPort();
        // Hashes the same bytes that the /spell.dic route sends, so Checked passes. Tampered
        // fetches the same file but lists 64 times the letter a: the right length for a SHA-256 in
        // hex, with a value that does not match.
        const std::string spellDigest =
            QCryptographicHash::hash(QByteArray::fromStdString(kSpell), QCryptographicHash::Sha256)
                .toHex()
                .toStdString();
        // Several rows are odd on purpose. Local has no server, Escape names a file above the
        // program folder, NoHost has a port above 65535, and Mixed differs from Tool only in the
        // case of its file name. Tests find rows by caption, so a caption must stay unique.
        return "UPDATE\r\n"
               "Tool|tool.exe||" +
               host +
               "|/tool.exe|1 KB|A tool\r\n"
               "Spell|en_GB.dic|Addons\\Spell|" +
               host +
               "|/spell.dic|2 KB|\r\n"
               "Mixed|Tool.Exe||" +
               host +
               "|/tool.exe|1 KB|\r\n"
               "Text|tool.exe.txt||" +
               host +
               "|/tool.exe|1 KB|\r\n"
               "Local|local.dll|||/local.dll|1 KB|\r\n"
               "Escape|..\\outside.dll||" +
               host +
               "|/spell.dic|1 KB|\r\n"
               "Missing|missing.dll||" +
               host +
               "|/404|1 KB|\r\n"
               "Broken|broken.dll||" +
               host +
               "|/500|1 KB|\r\n"
               "Cut|cut.dll||" +
               host +
               "|/halfway|1 KB|\r\n"
               "Moved|moved.dll||" +
               host +
               "|/redirect|1 KB|\r\n"
               "Refused|refused.dll||127.0.0.1:" +
               std::to_string(refusedPort_) +
               "|/x|1 KB|\r\n"
               "NoHost|Addons\\New\\nohost.dll||update.example:99999|/x|1 KB|\r\n"
               "Checked|checked.dic||" +
               host + "|/spell.dic|1 KB||" + spellDigest +
               "\r\n"
               "Tampered|tampered.dic||" +
               host + "|/spell.dic|1 KB||" + std::string(64, 'a') +
               "\r\n"
               "Slow|slow.dll||" +
               host +
               "|/slow|1 KB|\r\n"
               "BadChunk|badchunk.dll||" +
               raw_.hostAndPort() +
               "|/bad-chunk|1 KB|\r\n"
               "NoContent|nocontent.dll||" +
               raw_.hostAndPort() +
               "|/no-content|1 KB|\r\n"
               "NotHttp|nothttp.dll||" +
               raw_.hostAndPort() +
               "|/not-http|1 KB|\r\n"
               "NoLocation|nolocation.dll||" +
               raw_.hostAndPort() +
               "|/no-location|1 KB|\r\n"
#ifdef STARTED_MARKER
               "Marker|marker.exe||" +
               host + "|/marker.exe|1 KB|\r\n"
#endif
            ;
    }

    // Loads the fixture's list through the window. The rows are in place when this returns, and
    // the callers rely on that.
    void requestList()
    {
        // Emptied first, so that rowOf() cannot find a row left from an earlier list.
        window->rows().clear();
        window->runCommand([&] {
            window->PerformUpgrade(
                HostAddress::parse(QString::fromStdString(server_.hostAndPort())),
                QStringLiteral("/qvupdate.txt"));
        });
    }

    // Finds a row by its caption. An unknown caption is recorded as a failure, but the test goes
    // on, with -1 as the row.
    int rowOf(const char* product)
    {
        for (int r = 0; r < window->rows().rowCount(); ++r) {
            if (window->rows().caption(r) == QLatin1String(product))
                return r;
        }
        ADD_FAILURE() << "no row " << product;
        return -1;
    }
    // ClearAndSelect drops the previous selection, so the command that follows acts on this one
    // row. Rows extends the selection over all columns.
    void select(const char* product)
    {
        control<QTreeView>(*window, "ListView1")
            ->selectionModel()
            ->select(window->rows().index(rowOf(product), 0),
                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    // Reads the status as the window last worked it out, not the disk. A file written by a test
    // shows here only after a refresh, and several tests depend on that difference.
    QString status(const char* product)
    {
        return window->rows().subItem(rowOf(product), UpdateRow::Status);
    }
    // Installs a product the way a double-click does.
    void install(const char* product)
    {
        select(product);
        // Comes back when the questions and the transfer are over, so the caller can check the
        // result on the next line. Events are still processed in the meantime, which the test of a
        // second install uses.
        window->runCommand([&] { window->doInstall(); });
    }
    // Whether anything is deleted depends on the row's listed status, so a test that has put a
    // file in place by hand must refresh before calling this.
    void uninstall(const char* product)
    {
        select(product);
        window->runCommand([&] { window->doUninstall(); });
    }

    // In these tests the gauge ends at "Success." after an install, at "Failed." when the reply
    // could not be used or rights were declined, and at "Ready" when the connection, the host name
    // or the certificate stopped the transfer with an error box.
    QString gauge() const
    {
        return control<TKmGauge>(*window, "SB1")->text();
    }
    // A file that cannot be opened gives "<missing>", so that a comparison tells it apart from an
    // empty file.
    QByteArray contents(const QString& relative) const
    {
        QFile f(program_ + relative);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // Creates the folders on the way and replaces an existing file. The ASSERT leaves only this
    // helper; the calling test continues with the failure recorded.
    void write(const QString& relative, const QByteArray& data)
    {
        QDir().mkpath(QFileInfo(program_ + relative).path());
        QFile f(program_ + relative);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    // Hidden files are included, so a partly written download left behind in the program folder
    // would show. Folders are not listed; tests that care about them ask QFileInfo. The result is
    // sorted because QDirIterator promises no order.
    std::vector<QString> files() const
    {
        std::vector<QString> found;
        QDirIterator it(program_, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            found.push_back(QDir(program_).relativeFilePath(it.next()));
        std::sort(found.begin(), found.end());
        return found;
    }
    std::vector<QString> texts() const
    {
        std::vector<QString> out;
        for (const BoxRequest& b : boxes)
            out.push_back(b.text);
        return out;
    }
    // True only when all four commands are enabled again. A false does not tell which one is
    // disabled, so the test that looks during a transfer checks them one by one.
    bool transferCommandsEnabled() const
    {
        return control<QAction>(*window, "Installupdate1")->isEnabled() &&
               control<QAction>(*window, "Install1")->isEnabled() &&
               control<QAction>(*window, "Mainsite1")->isEnabled() &&
               control<QAction>(*window, "Customsite1")->isEnabled();
    }

    // Declared first and so destroyed last: the folder is removed after the servers and the window
    // have gone.
    QTemporaryDir dir_;
    QByteArray savedCacheHome_;
    QByteArray savedWinePrefix_;
    QString program_;
    LoopbackServer server_;
    LoopbackServer mirror_;
    RawServer raw_;
    int refusedPort_ = 0;
    // Atomic because the server's threads write it while the test reads it. The same goes for
    // release, in the other direction.
    std::atomic<int> downloads{0};
    std::atomic<bool> release{false};
    // By default an install is agreed to and running the file is not, so a test starts a program
    // only if it asks for that.
    bool installAnswer = true;
    bool runAnswer = false;
    std::vector<BoxRequest> boxes;
    std::unique_ptr<TfUpdate> window;
};

// Each row has to start as "Not Installed" and end as "Installed", with its bytes in the expected
// place.
TEST_F(InstallWindow, InstallsWhereTheRowSaysAndAsksToRunOnlyExecutables)
{
    struct Case
    {
        const char* product;
        QString file;
        std::string body;
        bool asksToRun;
    };
    // Mixed shows that the case of the extension does not matter, and Text that only the last
    // extension counts: tool.exe.txt is not an executable.
    const Case cases[] = {
        {"Tool", QStringLiteral("tool.exe"), kTool, true},
        {"Spell", QStringLiteral("Addons/Spell/en_GB.dic"), kSpell, false},
#ifndef Q_OS_WIN // there it is tool.exe, installed above
        {"Mixed", QStringLiteral("Tool.Exe"), kTool, true},
#endif
        {"Text", QStringLiteral("tool.exe.txt"), kTool, false},
        {"Checked", QStringLiteral("checked.dic"), kSpell, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.product);
        boxes.clear();
        EXPECT_EQ(status(c.product), QStringLiteral("Not Installed"));
        install(c.product);
        EXPECT_EQ(contents(c.file), QByteArray::fromStdString(c.body));
        // The order counts too: consent to the download comes first, and the run question follows.
        EXPECT_EQ(texts(),
                  (c.asksToRun ? std::vector<QString>{kAsk, kRun} : std::vector<QString>{kAsk}));
        EXPECT_EQ(gauge(), QStringLiteral("Success."));
        // Without asking for the list again.
        EXPECT_EQ(status(c.product), QStringLiteral("Installed"));
        EXPECT_TRUE(transferCommandsEnabled());
    }
}

// Linux only: Windows starts the program through the shell itself.
#ifndef Q_OS_WIN
TEST_F(InstallWindow, YesToRunStartsTheProgramThroughWineNeverADesktopOpener)
{
    OpenedUrls opened;
    // Local files that are opened through QDesktopServices now arrive in opened instead of at the
    // desktop.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &opened, "open");
    const QByteArray path = qgetenv("PATH");
    const QByteArray prefix = qgetenv("WINEPREFIX");
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    const QString started = bin.filePath(QStringLiteral("started.txt"));
    const QString tool = program_ + QStringLiteral("tool.exe");

    // Without Wine: a box says it is needed, and nothing starts.
    qputenv("PATH", QFile::encodeName(bin.path()));
    runAnswer = true;
    install("Tool");
    // The install question, the run question answered with Yes, and the box about Wine.
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[2].kind, BoxKind::Information);
    EXPECT_EQ(boxes[2].text,
              QStringLiteral("Wine is needed to run %1, and it is not installed.").arg(tool));

    // With Wine: the program runs through it, in the same prefix.
    {
        QFile wine(bin.filePath(QStringLiteral("wine")));
        ASSERT_TRUE(wine.open(QIODevice::WriteOnly));
        // A small script named wine that writes its prefix and its arguments to started.txt. Both
        // reach the test that way: for tool.exe the line is "/the/prefix|", then the program's
        // full path.
        wine.write("#!/bin/sh\necho \"$WINEPREFIX|$*\" > \"" + QFile::encodeName(started) + "\"\n");
        wine.close();
        ASSERT_TRUE(wine.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    // The test's folder comes first, so its script is found before a real Wine on the machine.
    qputenv("PATH", QFile::encodeName(bin.path()) + ":/bin:/usr/bin");
    qputenv("WINEPREFIX", "/the/prefix");
    boxes.clear();
    install("Tool");
    EXPECT_EQ(texts(), (std::vector<QString>{kAsk, kRun}));
    QFile record(started);
    // install() does not wait for the started program, so the record is polled for up to 200 times
    // 25 ms, or 5 seconds. The size is checked as well because the shell creates the file before
    // echo has written to it.
    for (int i = 0; i < 200 && !(record.exists() && record.size() > 0); ++i)
        QTest::qWait(25);
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromLocal8Bit(record.readAll()),
              QStringLiteral("/the/prefix|") + tool + QLatin1Char('\n'));

    // The environment belongs to the whole process and would otherwise carry over into later
    // tests.
    qputenv("PATH", path);
    if (prefix.isNull())
        qunsetenv("WINEPREFIX");
    else
        qputenv("WINEPREFIX", prefix);
    // opened is a local object, so the handler must be removed before it goes out of scope.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    EXPECT_TRUE(opened.urls.empty());
}
#endif

#ifdef STARTED_MARKER
// Windows: Yes to "Run now?" starts the installed program through the shell; No does not.
TEST_F(InstallWindow, YesToRunStartsTheProgramThroughTheShell)
{
    const QString started = program_ + QStringLiteral("started.txt");
    runAnswer = false;
    install("Marker");
    EXPECT_EQ(texts(), (std::vector<QString>{kAsk, kRun}));
    // That nothing starts can only be shown by waiting; a second is allowed for the program to
    // leave its file.
    QTest::qWait(1000);
    EXPECT_FALSE(QFile::exists(started));

    runAnswer = true;
    boxes.clear();
    install("Marker");
    EXPECT_EQ(texts(), (std::vector<QString>{kAsk, kRun}));
    // Returns as soon as the file appears; the 20 seconds are only the upper limit.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(started); }, 20000));
}
#endif

// Running a downloaded program takes a deliberate Yes: in the real box, Enter answers No.
TEST_F(InstallWindow, EnterAtRunNowAnswersNo)
{
    const QByteArray path = qgetenv("PATH");
    QTemporaryDir bin; // nothing to run a program with, should Yes be taken
    ASSERT_TRUE(bin.isValid());
    qputenv("PATH", QFile::encodeName(bin.path()));
    // Without the handler the window shows its real message boxes, whose default button is what
    // this test is about.
    quvix::setBoxHandler(nullptr);
    struct Seen
    {
        QString text;
        QString defaultButton;
    };
    std::vector<Seen> seen;
    // A real box keeps install() from returning, so it has to be answered from within the box's
    // own event loop. The timer keeps firing there and looks for the active box every 10 ms.
    QTimer driver;
    driver.setInterval(10);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // Each box once (the next may take the place in memory of the one before).
        if (!box || !box->isVisible() || box->property("answered").toBool())
            return;
        // Set before the box is answered, as answering closes it. The mark sits on the box itself,
        // not in a list of pointers, so a new box at the same address starts without it.
        box->setProperty("answered", true);
        seen.push_back(
            {box->text(), box->defaultButton() ? box->defaultButton()->text() : QString()});
        // Only the run question gets the Enter key, so its default button decides the answer. The
        // install question is answered by clicking Yes, whatever its default is.
        if (box->text() == kRun)
            QTest::keyClick(box, Qt::Key_Return);
        else if (QAbstractButton* yes = box->button(QMessageBox::Yes))
            yes->click();
        else
            box->accept();
    });
    driver.start();
    install("Tool");
    driver.stop();
    qputenv("PATH", path);

    // Two boxes and no more: had Enter meant Yes on Linux, the box about the missing Wine would
    // have been a third.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].defaultButton, QStringLiteral("&Yes")); // the install question keeps Yes
    EXPECT_EQ(seen[1].text, kRun);
    EXPECT_EQ(seen[1].defaultButton, QStringLiteral("&No"));
    // Declining to run the file leaves it installed.
    EXPECT_EQ(contents(QStringLiteral("tool.exe")), QByteArray::fromStdString(kTool));
}

TEST_F(InstallWindow, NothingHappensWithoutSelectionServerOrConsent)
{
    // Three reasons to do nothing, one after the other: no row selected, a row without a server,
    // and No to the question. Only the last one gets as far as a box.
    control<QTreeView>(*window, "ListView1")->clearSelection();
    window->runCommand([&] { window->doInstall(); });
    install("Local"); // empty remote server: not even the question
    EXPECT_TRUE(boxes.empty());
    installAnswer = false;
    install("Tool");
    EXPECT_EQ(texts(), std::vector<QString>{kAsk});
    EXPECT_EQ(downloads.load(), 0);
    EXPECT_TRUE(files().empty());
}

// Covers an error status, a body cut short, a wrong digest and replies that are not proper HTTP.
// They must all end alike: "Failed." on the gauge, no error box, and the folder as it was.
TEST_F(InstallWindow, FailedTransferShowsFailedAndKeepsTheEarlierVersion)
{
    const char* products[] = {"Missing",  "Broken",    "Cut",     "Tampered",
                              "BadChunk", "NoContent", "NotHttp", "NoLocation"};
    for (const char* product : products) {
        SCOPED_TRACE(product);
        const QString file = window->rows().subItem(rowOf(product), UpdateRow::FileName);
        // Each product is tried on an empty place and over an existing file, since a failed
        // download must neither create a file nor damage the one that is there.
        for (bool earlier : {false, true}) {
            boxes.clear();
            QFile::remove(program_ + file);
            if (earlier)
                write(file, "earlier version");
            // The file was changed behind the window's back, so the status has to be worked out
            // again before it is noted.
            window->RefreshStatus();
            // Compared with itself later rather than with a fixed text, because it varies: over an
            // earlier file, Tampered has a listed digest to be compared with and the other rows
            // have none.
            const QString before = status(product);
            install(product);
            EXPECT_EQ(texts(), std::vector<QString>{kAsk}); // no message box
            EXPECT_EQ(gauge(), QStringLiteral("Failed."));
            EXPECT_EQ(contents(file), earlier ? QByteArrayLiteral("earlier version")
                                              : QByteArrayLiteral("<missing>"));
            // The exact list of files also shows that no partial or temporary file stays in the
            // program folder.
            EXPECT_EQ(files(), earlier ? std::vector<QString>{file} : std::vector<QString>{});
            EXPECT_EQ(status(product), before);
            EXPECT_TRUE(transferCommandsEnabled());
            // Removed so that the next product's check of files() sees its own file alone.
            QFile::remove(program_ + file);
        }
    }
}

TEST_F(InstallWindow, FollowsARedirectToAnotherHost)
{
    install("Moved");
    // This text is served only by the mirror, so it proves that the redirect was followed and that
    // its target was saved.
    EXPECT_EQ(contents(QStringLiteral("moved.dll")), QByteArrayLiteral("from the mirror"));
    EXPECT_EQ(gauge(), QStringLiteral("Success."));
}

TEST_F(InstallWindow, RefusedConnectionEndsInTheErrorBox)
{
    install("Refused");
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].kind, BoxKind::Error);
    EXPECT_EQ(boxes[1].text, QStringLiteral("Connection refused."));
    // Unlike an unusable reply, a connection that never came about resets the gauge, since the box
    // has already given the reason.
    EXPECT_EQ(gauge(), QStringLiteral("Ready"));
    EXPECT_TRUE(files().empty());
    EXPECT_TRUE(transferCommandsEnabled());
    // And the next install works.
    boxes.clear();
    install("Tool");
    EXPECT_EQ(gauge(), QStringLiteral("Success."));
}

// A row whose server names no host: the reason in the error box after the question,
// and nothing made (not even the row's folder).
TEST_F(InstallWindow, AServerThatIsNoHostSaysWhyAndMakesNothing)
{
    install("NoHost");
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].kind, BoxKind::Error);
    EXPECT_EQ(boxes[1].text, QStringLiteral("Invalid port in host name update.example:99999."));
    EXPECT_EQ(gauge(), QStringLiteral("Ready"));
    EXPECT_TRUE(files().empty());
    // The host is therefore checked before the row's folder, Addons\New, is created. files() would
    // not show an empty folder, hence this separate check.
    EXPECT_FALSE(QFileInfo::exists(program_ + QStringLiteral("Addons")));
    EXPECT_TRUE(transferCommandsEnabled());
}

TEST_F(InstallWindow, TargetThatCannotBeCreatedSaysSoBeforeAnyTraffic)
{
    QDir(program_).mkpath(QStringLiteral("tool.exe")); // a folder where the file goes
    struct Case
    {
        const char* product;
        QString shown;
    };
    // Two targets that cannot be opened: one is taken by a folder, the other lies outside the
    // program folder. The box shows the second path as the list wrote it, with its "..".
    const Case cases[] = {
        {"Tool", QDir::toNativeSeparators(program_) + QStringLiteral("tool.exe")},
        {"Escape", QDir::toNativeSeparators(program_) + QStringLiteral("..\\outside.dll")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.product);
        boxes.clear();
        install(c.product);
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_EQ(boxes[1].kind, BoxKind::Error);
        EXPECT_EQ(boxes[1].text,
                  QStringLiteral("Cannot open file for saving (") + c.shown + QLatin1Char(')'));
        EXPECT_EQ(status(c.product), QStringLiteral("Not Installed"));
    }
    // The target is tried before the download, so nothing was fetched only to be thrown away.
    EXPECT_EQ(downloads.load(), 0);
    EXPECT_FALSE(QFileInfo::exists(dir_.path() + QStringLiteral("/outside.dll")));
    EXPECT_TRUE(QFileInfo(program_ + QStringLiteral("tool.exe")).isDir());
}

TEST_F(InstallWindow, UnwritableFolderSaysSoBeforeAnyTraffic)
{
    // Written first so that the folder exists and can be locked, and so that there is something to
    // lose.
    write(QStringLiteral("Addons/Spell/en_GB.dic"), "earlier");
    LockedFolder locked(program_ + QStringLiteral("Addons/Spell"));
    // Some accounts, such as root on Linux, are not held back by a folder's permissions, and the
    // test would then prove nothing.
    if (!locked.works())
        GTEST_SKIP() << "this machine lets the test write into a read-only folder";
    install("Spell");
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_TRUE(boxes[1].text.startsWith(QStringLiteral("Cannot open file for saving (")));
    EXPECT_EQ(downloads.load(), 0);
    EXPECT_EQ(contents(QStringLiteral("Addons/Spell/en_GB.dic")), QByteArrayLiteral("earlier"));
}

// A folder the user may not write to (a standard user's Program Files on Windows; here a
// locked folder and a route that says so): the window says so in its own box first, then
// the system's prompt is asked for that one step; declining it changes nothing.
TEST_F(InstallWindow, AFolderThatNeedsRightsIsSaidFirstThenAskedForAndADeclineChangesNothing)
{
    write(QStringLiteral("Addons/Spell/en_GB.dic"), "earlier");
    // Asked for again so that the Spell row takes in the file just written. The uninstall further
    // down needs the row to be listed as installed.
    requestList();
    std::vector<std::pair<BoxKind, QString>> seen; // boxes and prompts, in order
    // Replaces the fixture's handler. Boxes and prompts go into one list, as the point is their
    // order: the window's explanation has to come before the system's prompt.
    quvix::setBoxHandler([&](const BoxRequest& box) {
        seen.emplace_back(box.kind, box.text);
        return true;
    });
    // Describes a Windows user without administrator rights, whatever system the test runs on, so
    // the same route is taken everywhere.
    RightsRoute rights;
    rights.windows = true;
    rights.elevated = false;
    rights.userMayWrite = [](const QString&) { return false; };
    // Plays the system's prompt: it notes the first argument, which names the step asked for, and
    // reports that the user declined.
    rights.runStep = [&](const QStringList& arguments) {
        seen.emplace_back(BoxKind::Plain, QStringLiteral("prompt ") + arguments.value(0));
        return ElevatedRun{ElevatedRun::End::Declined, -1, {}};
    };
    window->setRights(rights);
    LockedFolder locked(program_ + QStringLiteral("Addons/Spell"));
    if (!locked.works())
        GTEST_SKIP() << "this machine lets the test write into a read-only folder";
    // Drops the final separator, because the window's text names the folder without it. It is the
    // program folder that is named, not the locked Addons/Spell below it.
    const QString folder = QDir::toNativeSeparators(program_).chopped(1);

    install("Spell");
    const std::vector<std::pair<BoxKind, QString>> installing{
        {BoxKind::Confirm, kAsk},
        {BoxKind::Information,
         QStringLiteral("Installing into %1 needs administrator rights. Windows will ask for "
                        "them now, for this one file only.")
             .arg(folder)},
        {BoxKind::Plain, QStringLiteral("prompt --rights-put")},
        {BoxKind::Error,
         QStringLiteral(
             "Installing into %1 needs administrator rights; Windows did not grant them.")
             .arg(folder)},
    };
    EXPECT_EQ(seen, installing);
    EXPECT_EQ(gauge(), QStringLiteral("Failed."));
    EXPECT_EQ(downloads.load(), 1); // downloaded and checked as the user before asking
    EXPECT_EQ(contents(QStringLiteral("Addons/Spell/en_GB.dic")), QByteArrayLiteral("earlier"));
    // The downloaded copy, too, must not be left in the program folder after the decline.
    EXPECT_EQ(files(), std::vector<QString>{QStringLiteral("Addons/Spell/en_GB.dic")});

    seen.clear();
    ASSERT_EQ(status("Spell"), QStringLiteral("Installed"));
    uninstall("Spell");
    // There is no Confirm at the start, unlike the install: uninstalling asks no question of its
    // own.
    const std::vector<std::pair<BoxKind, QString>> uninstalling{
        {BoxKind::Information,
         QStringLiteral("Uninstalling from %1 needs administrator rights. Windows will ask for "
                        "them now, for this one file only.")
             .arg(folder)},
        {BoxKind::Plain, QStringLiteral("prompt --rights-remove")},
        {BoxKind::Error,
         QStringLiteral(
             "Uninstalling from %1 needs administrator rights; Windows did not grant them.")
             .arg(folder)},
    };
    EXPECT_EQ(seen, uninstalling);
    EXPECT_EQ(contents(QStringLiteral("Addons/Spell/en_GB.dic")), QByteArrayLiteral("earlier"));
    EXPECT_EQ(status("Spell"), QStringLiteral("Installed"));
}

TEST_F(InstallWindow, UninstallDeletesOnlyInstalledRowsAndRefreshes)
{
    install("Spell");
    ASSERT_EQ(status("Spell"), QStringLiteral("Installed"));
    boxes.clear();
    uninstall("Spell");
    EXPECT_TRUE(boxes.empty()); // nothing is asked
    EXPECT_FALSE(QFileInfo::exists(program_ + QStringLiteral("Addons/Spell/en_GB.dic")));
    EXPECT_EQ(status("Spell"), QStringLiteral("Not Installed"));

    // The file appears after the last refresh: the row still says "Not Installed".
    write(QStringLiteral("tool.exe"), "appeared");
    // The command goes by the listed status, not by the disk. Since the row says "Not Installed",
    // the file stays, and the status checked below shows that no refresh took place either.
    uninstall("Tool");
    EXPECT_EQ(contents(QStringLiteral("tool.exe")), QByteArrayLiteral("appeared"));
    EXPECT_EQ(status("Tool"), QStringLiteral("Not Installed"));
    // A row leaving the program folder is never touched.
    write(QStringLiteral("../outside.dll"), "outside");
    uninstall("Escape");
    EXPECT_EQ(contents(QStringLiteral("../outside.dll")), QByteArrayLiteral("outside"));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(InstallWindow, UndeletableFileShowsTheReasonAndRefreshes)
{
    install("Spell");
    boxes.clear();
    // Gone and replaced by a folder since the last refresh: still listed as installed.
    QFile::remove(program_ + QStringLiteral("Addons/Spell/en_GB.dic"));
    // A folder at the file's path makes the removal fail in a way that can be repeated, as
    // uninstalling does not remove a folder.
    QDir(program_).mkpath(QStringLiteral("Addons/Spell/en_GB.dic"));
    ASSERT_EQ(status("Spell"), QStringLiteral("Installed"));
    uninstall("Spell");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, BoxKind::Error);
    EXPECT_EQ(boxes[0].text, kUninstallPrefix + removingAFolderText());
    // The refresh happens even though the removal failed; a folder in the file's place does not
    // count as installed.
    EXPECT_EQ(status("Spell"), QStringLiteral("Not Installed")); // refreshed
    EXPECT_TRUE(QFileInfo(program_ + QStringLiteral("Addons/Spell/en_GB.dic")).isDir());

    // Clears the path so that the second half can install the file properly and try a different
    // obstacle: a locked folder.
    QDir(program_).rmdir(QStringLiteral("Addons/Spell/en_GB.dic"));
    install("Spell");
    boxes.clear();
    {
        // The lock lasts only for the uninstall and ends with the block.
        LockedFolder locked(program_ + QStringLiteral("Addons/Spell"));
        if (!locked.works())
            GTEST_SKIP() << "this machine lets the test write into a read-only folder";
        uninstall("Spell");
    }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.startsWith(kUninstallPrefix));
    // The system's reason is shown without a full stop at its end.
    EXPECT_FALSE(boxes[0].text.endsWith(QLatin1Char('.')));
    EXPECT_EQ(contents(QStringLiteral("Addons/Spell/en_GB.dic")),
              QByteArray::fromStdString(kSpell));
    // The refresh after this failure finds the file still there, so the row remains installed.
    EXPECT_EQ(status("Spell"), QStringLiteral("Installed"));
}

TEST_F(InstallWindow, SecondInstallDuringATransferIsRefused)
{
    // While the slow file is on its way, every road to a second install is tried.
    bool checked = false;
    // Queued before install("Slow") starts, so it runs from the event loop that turns while the
    // slow reply is awaited. The server holds that reply until release is set below, which keeps
    // the transfer in progress for all the attempts.
    QTimer::singleShot(0, window.get(), [&] {
        EXPECT_FALSE(control<QAction>(*window, "Installupdate1")->isEnabled());
        EXPECT_FALSE(control<QAction>(*window, "Install1")->isEnabled());
        EXPECT_FALSE(control<QAction>(*window, "Mainsite1")->isEnabled());
        EXPECT_FALSE(control<QAction>(*window, "Customsite1")->isEnabled());
        // Another row is selected, so a second install that got through would leave tool.exe
        // behind.
        select("Tool");
        // Triggering a disabled action does nothing. The Enter key, the double-click and the
        // direct call further down do not depend on the actions, so the window has to refuse those
        // by itself.
        control<QAction>(*window, "Installupdate1")->trigger();
        control<QAction>(*window, "Install1")->trigger();
        QTest::keyClick(control<QTreeView>(*window, "ListView1"), Qt::Key_Return);
        const QRect cell = control<QTreeView>(*window, "ListView1")
                               ->visualRect(window->rows().index(rowOf("Tool"), 0));
        // Sent to the viewport because an item view receives its mouse events there, and
        // visualRect() gives viewport coordinates.
        QTest::mouseDClick(control<QTreeView>(*window, "ListView1")->viewport(), Qt::LeftButton, {},
                           cell.center());
        window->runCommand([&] { window->doInstall(); });
        checked = true;
        // Last, so that the slow transfer is still running during every attempt above.
        release = true;
    });
    install("Slow");
    // Guards against a silent pass: without it, the checks above could have been left out
    // unnoticed.
    EXPECT_TRUE(checked);
    EXPECT_EQ(texts(), std::vector<QString>{kAsk}); // only the slow one's question
    EXPECT_EQ(contents(QStringLiteral("slow.dll")), QByteArrayLiteral("slow file"));
    EXPECT_FALSE(QFileInfo::exists(program_ + QStringLiteral("tool.exe")));
    EXPECT_TRUE(transferCommandsEnabled());
}

TEST_F(InstallWindow, AnOutdatedFileHasAnUpdateUntilItIsInstalled)
{
    // "Checked" gives the dictionary's digest; an older dictionary is in its place.
    write(QStringLiteral("checked.dic"), "older words");
    // The file's digest is compared with the listed one here. A row without a digest could only
    // say whether the file exists.
    window->RefreshStatus();
    EXPECT_EQ(status("Checked"), QStringLiteral("Update available"));
    // The text must also reach the list view, which reads it through the model's data(), in column
    // 6.
    EXPECT_EQ(window->rows().data(window->rows().index(rowOf("Checked"), 6)).toString(),
              QStringLiteral("Update available"));

    // Its file is installed: Uninstall is offered in the menu and the popup.
    select("Checked");
    window->runCommand([&] { window->doItemClick(); });
    EXPECT_TRUE(control<QAction>(*window, "Uninstall2")->isEnabled());
    // Disabled by hand first, so that finding it enabled afterwards shows that doPopPopup() did
    // it.
    control<QAction>(*window, "Uninstall1")->setEnabled(false);
    bool popup = false;
    window->runCommand([&] { popup = window->doPopPopup(); });
    EXPECT_TRUE(popup);
    EXPECT_TRUE(control<QAction>(*window, "Uninstall1")->isEnabled());

    // Installing brings the list's version; the install's own digest is kept, so the
    // refresh reads nothing.
    const int read = window->rows().digests().filesRead();
    install("Checked");
    EXPECT_EQ(gauge(), QStringLiteral("Success."));
    EXPECT_EQ(contents(QStringLiteral("checked.dic")), QByteArray::fromStdString(kSpell));
    EXPECT_EQ(status("Checked"), QStringLiteral("Installed"));
    // The count has not moved, so the status "Installed" came from the digest worked out during
    // the install and not from reading the file again.
    EXPECT_EQ(window->rows().digests().filesRead(), read);
#ifndef Q_OS_WIN // on Windows the user's local application data holds them instead
    EXPECT_TRUE(QFile::exists(dir_.filePath(QStringLiteral("cache/Quvix/Update/file-digests"))));
#endif

    // An outdated file is uninstalled like any installed one.
    write(QStringLiteral("checked.dic"), "older words");
    // The digest kept from the install no longer fits the changed file. The refresh has to notice
    // this, or the row would still say "Installed".
    window->RefreshStatus();
    ASSERT_EQ(status("Checked"), QStringLiteral("Update available"));
    uninstall("Checked");
    EXPECT_FALSE(QFile::exists(program_ + QStringLiteral("checked.dic")));
    EXPECT_EQ(status("Checked"), QStringLiteral("Not Installed"));
}

TEST_F(InstallWindow, ACertificateNobodyTrustsEndsInTheErrorBoxAndWritesNothing)
{
    // Certificates and keys are kept in the test's temporary folder and disappear with it.
    const auto file = [&](const char* name) {
        return dir_.filePath(QLatin1String(name)).toStdString();
    };
    TestCertificates authority;
    TestCertificates stranger("Somebody Else's Authority");
    ASSERT_TRUE(authority.writeAuthority(file("authority.pem")));
    ASSERT_TRUE(stranger.issue({"IP:127.0.0.1"}, file("stranger.pem"), file("stranger.key")));
    LoopbackServer tls(std::make_unique<httplib::SSLServer>(file("stranger.pem").c_str(),
                                                            file("stranger.key").c_str()));
    std::atomic<int> served{0};
    tls.server().Get("/spell.dic", [&](const httplib::Request&, httplib::Response& res) {
        ++served;
        res.set_content("unchecked words", "application/octet-stream");
    });
    tls.start();
    // A second server, without TLS, gives out a list of its own, because the fixture's list has no
    // row pointing to the TLS server.
    LoopbackServer lists;
    lists.server().Get("/secure.txt", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content("UPDATE\r\nSecure|secure.dic||https://127.0.0.1:" +
                            std::to_string(tls.port()) + "|/spell.dic|1 KB|\r\n",
                        "text/plain");
    });
    lists.start();
    const QByteArray saved = qgetenv("SSL_CERT_FILE");
    // OpenSSL takes its trusted authorities from this variable. It names the first authority,
    // while the server's certificate comes from the other one.
    qputenv("SSL_CERT_FILE", file("authority.pem").c_str());

    // An earlier file is put in place so that the test can show it survives the refusal.
    write(QStringLiteral("secure.dic"), "earlier words");
    window->rows().clear();
    window->runCommand([&] {
        window->PerformUpgrade(HostAddress::parse(QString::fromStdString(lists.hostAndPort())),
                               QStringLiteral("/secure.txt"));
    });
    boxes.clear();
    install("Secure");
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].kind, BoxKind::Error);
    EXPECT_EQ(boxes[1].text,
              QStringLiteral("The certificate of 127.0.0.1 was refused: SSL certificate "
                             "problem: unable to get local issuer certificate."));
    EXPECT_EQ(gauge(), QStringLiteral("Ready"));
    // The connection ended at the certificate, before a request for the file was answered.
    EXPECT_EQ(served.load(), 0);
    EXPECT_EQ(contents(QStringLiteral("secure.dic")), QByteArrayLiteral("earlier words"));
    EXPECT_EQ(files(), std::vector<QString>{QStringLiteral("secure.dic")});
    if (saved.isNull())
        qunsetenv("SSL_CERT_FILE");
    else
        qputenv("SSL_CERT_FILE", saved);
}

} // namespace

#include "test_install_window.moc"
