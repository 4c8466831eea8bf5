/*
 * Runs the update window and its custom site dialog against HTTP servers on the local machine and
 * checks what the user would see. The fixture gives a test a program folder, a key naming the
 * client's program, a server with a list, and a handler that records message boxes in place of
 * showing them. A test sends a request through runCommand or a menu action, lets the event loop
 * carry the transfer, and then reads rows, boxes and the status line. Server handlers run on
 * another thread, so the request counter goes through a mutex.
 */
#include "Controls.h"
#include "CustomSiteDialog.h"
#include "EventLoopTurns.h"
#include "KmGauge.h"
#include "LoopbackServer.h"
#include "Prompt.h"
#include "RawServer.h"
#include "TestPublisher.h"
#include "UpdateListModel.h"
#include "UpdateSettings.h"
#include "UpdateWindow.h"

#include <QAccessible>
#include <QApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

using namespace quvix;

namespace {

using quvix::BoxKind;
using quvix::BoxRequest;

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

// Three rows: a file in the program folder itself, one in a subfolder with a help text, and one
// whose name climbs out of the folder and so must stay Not Installed even when that file exists.
// Tests that expect a row count of 3 rely on this text.
const std::string kList =
    "UPDATE\r\n"
    "Tool|tool.exe||files.test|/tool.exe|10 KB|\r\n"
    "Spell checker|en_GB.dic|Addons\\Spell|files.test|/files/en_GB.dic|120 KB|A dictionary\r\n"
    "Escape|..\\outside.dll||files.test|/o.dll|1 KB|Never installed\r\n";

// The client's key naming its program (a Wine prefix of the test's own on Linux, the
// registry's 32-bit view on Windows); an empty program removes the key.
class ClientKey
{
public:
    // On Linux the variable is pointed at a folder of the test's own, which is made here because
    // the hive file cannot be written into a folder that is missing. Whether the variable was set
    // is kept beside its value, as the destructor has to choose between unsetting and restoring
    // it.
    explicit ClientKey(const QString& prefix)
    {
#ifndef Q_OS_WIN
        saved_ = qgetenv("WINEPREFIX");
        hadPrefix_ = qEnvironmentVariableIsSet("WINEPREFIX");
        prefix_ = prefix;
        QDir().mkpath(prefix_);
        qputenv("WINEPREFIX", QFile::encodeName(prefix_));
#else
        Q_UNUSED(prefix);
#endif
    }
    ~ClientKey()
    {
#ifdef Q_OS_WIN
        key().clear();
#else
        if (hadPrefix_)
            qputenv("WINEPREFIX", saved_);
        else
            qunsetenv("WINEPREFIX");
#endif
    }
    ClientKey(const ClientKey&) = delete;
    ClientKey& operator=(const ClientKey&) = delete;

    // Replaces the former entry: the registry key is cleared first, and on Linux opening the hive
    // file for writing drops its old text.
    void name(const QString& program)
    {
#ifdef Q_OS_WIN
        QSettings k = key();
        k.clear();
        if (!program.isEmpty())
            k.setValue(QStringLiteral("Default"), program);
        k.sync();
#else
        QFile hive(prefix_ + QStringLiteral("/system.reg"));
        ASSERT_TRUE(hive.open(QIODevice::WriteOnly));
        QByteArray value = program.toUtf8();
        // The hive format escapes backslashes, so C:\Chat\quvix.exe is written with each backslash
        // doubled.
        value.replace("\\", "\\\\");
        hive.write("WINE REGISTRY Version 2\n\n[Software\\\\Tesmor Group\\\\Quvix] 1700000000\n");
        // A line starting with @ gives the section's default value; without a program the section
        // is there but has none.
        if (!program.isEmpty())
            hive.write("@=\"" + value + "\"\n");
#endif
    }

private:
#ifdef Q_OS_WIN
    static QSettings key()
    {
        return QSettings(QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Tesmor Group\\Quvix"),
                         QSettings::Registry32Format);
    }
#else
    QString prefix_;
    QByteArray saved_;
    bool hadPrefix_ = false;
#endif
};

// The window over a program folder of its own that holds the client's program, with
// every box answered and recorded.
class UpdateWindow : public ::testing::Test
{
protected:
    // The order matters. Key and quvix.exe have to be in place before the window is made, or it
    // would start with a warning about its folder, and the box handler has to be set before
    // anything can raise a box, as a real one would stop the test waiting for a click.
    void SetUp() override
    {
        ASSERT_TRUE(folder_.isValid());
        programDir_ = folder_.path() + QStringLiteral("/prog");
        ASSERT_TRUE(QDir().mkpath(programDir_ + QStringLiteral("/Addons/Spell")));
        clientKey_.name(QStringLiteral("C:\\Chat\\quvix.exe"));
        touch(QStringLiteral("quvix.exe"));
        quvix::setBoxHandler([this](const BoxRequest& box) {
            boxes.push_back(box);
            return true;
        });
        // Runs on the server's thread. The lock covers the counter and the headers kept for the
        // checks; the list text is read outside it, so tests change the list between requests and
        // not during one.
        server_.server().Get("/qvupdate.txt",
                             [this](const httplib::Request& request, httplib::Response& response) {
                                 {
                                     const std::lock_guard lock(mutex_);
                                     ++requests;
                                     userAgent = request.get_header_value("User-Agent");
                                     accept = request.get_header_value("Accept");
                                     contentType = request.get_header_value("Content-Type");
                                 }
                                 response.set_content(list, "text/plain");
                             });
        server_.start();
        window = std::make_unique<TfUpdate>(nullptr, programDir_);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    void TearDown() override
    {
        // The window goes first, while the handlers are still set, so a box raised on closing is
        // recorded and does not open for real.
        window.reset();
        quvix::setBoxHandler(nullptr);
        quvix::setDialogHandler(nullptr);
    }

    // Makes an empty file, which is enough for a row without a digest to count as installed. The
    // folder it goes into must exist.
    void touch(const QString& relative)
    {
        QFile file(programDir_ + QLatin1Char('/') + relative);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    QString host() const { return qs(server_.hostAndPort()); }

    // Empties the list and fetches it anew. runCommand turns a Failure into an error box, and the
    // call returns when the transfer has ended, with the event loop running meanwhile; rows and
    // boxes can be checked on the next line.
    void requestList(const QString& document = QStringLiteral("/qvupdate.txt"))
    {
        window->rows().clear();
        window->runCommand([&] { window->PerformUpgrade(HostAddress::parse(host()), document); });
    }

    void select(int row)
    {
        control<QTreeView>(*window, "ListView1")
            ->selectionModel()
            ->select(window->rows().index(row, 0),
                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }

    // Counts requests for /qvupdate.txt on the fixture's server: routes that tests add themselves
    // do not raise it.
    int requestCount()
    {
        const std::lock_guard lock(mutex_);
        return requests;
    }

    QTemporaryDir folder_;
    // Uses folder_ in its initialiser, so it has to stay declared below it.
    ClientKey clientKey_{folder_.filePath(QStringLiteral("prefix"))};
    QString programDir_;
    LoopbackServer server_;
    std::mutex mutex_;
    std::string list = kList;
    int requests = 0;
    std::string userAgent, accept, contentType;
    std::vector<BoxRequest> boxes;
    // Declared last, so it is destroyed before the server and the folder it works on.
    std::unique_ptr<TfUpdate> window;
};

// XDG_CACHE_HOME pointed at a folder of the test's own while the object lives (the
// serials of signed lists seen are kept there).
class CacheHome
{
public:
    explicit CacheHome(const QString& folder) : saved_(qgetenv("XDG_CACHE_HOME"))
    {
        qputenv("XDG_CACHE_HOME", QFile::encodeName(folder));
    }
    ~CacheHome()
    {
        if (saved_.isNull())
            qunsetenv("XDG_CACHE_HOME");
        else
            qputenv("XDG_CACHE_HOME", saved_);
    }
    CacheHome(const CacheHome&) = delete;
    CacheHome& operator=(const CacheHome&) = delete;

private:
    QByteArray saved_;
};

} // namespace

// Pins the window as built, before any request: object names, sizes, columns, menu texts with
// their access keys, and the idle status line. The names matter because the other tests reach the
// controls by them through control<>.
TEST_F(UpdateWindow, FormControlsAndMenus)
{
    TfUpdate& w = *window;
    EXPECT_EQ(w.objectName(), QStringLiteral("fUpdate"));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Update Quvix"));
    EXPECT_EQ(w.centralWidget()->size(), QSize(688, 431));
    for (const char* name : {"Panel3",     "Panel5",
                             "ListView1",  "Panel4",
                             "SB1",        "HTTP",
                             "MainMenu1",  "Pop",
                             "Main1",      "Requestupdatelist1",
                             "Mainsite1",  "Customsite1",
                             "N3",         "Localhost1",
                             "N1",         "Exit1",
                             "Item1",      "Installupdate1",
                             "Uninstall2", "Help2",
                             "Help3",      "About1",
                             "Install1",   "Uninstall1",
                             "N2",         "Help1"})
        EXPECT_NE(w.findChild<QObject*>(QLatin1String(name)), nullptr) << name;
    EXPECT_EQ(control<QFrame>(w, "Panel5")->geometry(), QRect(8, 8, 672, 393));
    EXPECT_EQ(control<QFrame>(w, "Panel4")->height(), 21);
    // Every panel is drawn lowered.
    for (const QFrame* panel :
         {control<QFrame>(w, "Panel3"), control<QFrame>(w, "Panel5"), control<QFrame>(w, "Panel4")})
        EXPECT_EQ(panel->frameShadow(), QFrame::Sunken) << panel->objectName().toStdString();

    // Columns: caption and width; the hidden ones are kept at width 0.
    const QStringList captions = {QStringLiteral("Product"),     QStringLiteral("Filename"),
                                  QStringLiteral("URL"),         QStringLiteral("remote server"),
                                  QStringLiteral("remote file"), QStringLiteral("Size"),
                                  QStringLiteral("Status")};
    // -1 marks the column whose width is not fixed; it is checked on its own after the loop.
    const int widths[] = {-1, 150, 0, 0, 0, 50, 100};
    QHeaderView* header = control<QTreeView>(w, "ListView1")->header();
    ASSERT_EQ(header->count(), 7);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(w.rows().headerData(i, Qt::Horizontal).toString(), captions[i]);
        if (widths[i] >= 0) {
            EXPECT_EQ(header->sectionSize(i), widths[i]) << "column " << i;
        }
    }
    // 300 is the sum of the fixed widths, 150 + 50 + 100, the hidden columns adding 0.
    EXPECT_EQ(header->sectionSize(0), header->width() - 300); // takes what remains
    EXPECT_FALSE(header->sectionsClickable());

    // Menus, in order, with the hidden "Localhost" and "Item" disabled at start.
    const auto texts = [](const QMenu* menu) {
        QStringList shown;
        for (const QAction* action : menu->actions())
            shown << (action->isSeparator() ? QStringLiteral("-") : action->text());
        return shown;
    };
    // Each caption with its access key.
    EXPECT_EQ(texts(control<QMenu>(w, "Main1")),
              (QStringList{QStringLiteral("&Request update list"), QStringLiteral("-"),
                           QStringLiteral("E&xit")}));
    EXPECT_EQ(texts(control<QMenu>(w, "Requestupdatelist1")),
              (QStringList{QStringLiteral("&Main site"), QStringLiteral("&Custom site"),
                           QStringLiteral("-"), QStringLiteral("&Localhost")}));
    EXPECT_FALSE(control<QAction>(w, "Localhost1")->isVisible());
    EXPECT_EQ(texts(control<QMenu>(w, "Item1")),
              (QStringList{QStringLiteral("&Install update"), QStringLiteral("&Uninstall"),
                           QStringLiteral("&Help")}));
    EXPECT_FALSE(control<QMenu>(w, "Item1")->menuAction()->isEnabled());
    EXPECT_EQ(texts(control<QMenu>(w, "Help3")), QStringList{QStringLiteral("&About")});
    EXPECT_EQ(texts(control<QMenu>(w, "Pop")),
              (QStringList{QStringLiteral("&Install"), QStringLiteral("&Uninstall"),
                           QStringLiteral("-"), QStringLiteral("&Help")}));
    QStringList bar;
    for (const QAction* action : w.menuBar()->actions())
        bar << action->text();
    EXPECT_EQ(bar, (QStringList{QStringLiteral("&Main"), QStringLiteral("&Item"),
                                QStringLiteral("&Help")}));

    // The status line.
    EXPECT_EQ(control<TKmGauge>(w, "SB1")->text(), QStringLiteral(" "));
    EXPECT_EQ(control<TKmGauge>(w, "SB1")->foreColor(), QColor(0, 0, 128));
    EXPECT_EQ(control<TKmGauge>(w, "SB1")->backColor(), w.palette().color(QPalette::Button));
    EXPECT_EQ(control<TKmGauge>(w, "SB1")->maxValue(), 100.0f);
    EXPECT_EQ(control<TKmGauge>(w, "SB1")->borderStyle(), TBorderStyle::bsNone);

    // The program folder ends with the separator.
    EXPECT_EQ(w.programFolder(), QDir::toNativeSeparators(programDir_) + QDir::separator());
}

// Update started from a folder without the client's program (an unpacked zip, say)
// says so in its status line, and works on that folder all the same; beside the
// client's program, or with no key at all, it is told apart by the program's file.
TEST_F(UpdateWindow, FolderWithoutTheClientProgramIsSaid)
{
    const QString folder = QDir::toNativeSeparators(programDir_) + QDir::separator();
    EXPECT_TRUE(window->programFolderWarning().isEmpty());

    // SetUp put quvix.exe into the folder. A key that names client.exe therefore finds no such
    // file there, and a key without a name gives the same warning.
    for (const QString& program : {QStringLiteral("C:\\Chat\\client.exe"), QString()}) {
        SCOPED_TRACE(program.toStdString());
        clientKey_.name(program);
        TfUpdate elsewhere(nullptr, programDir_);
        elsewhere.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&elsewhere));
        EXPECT_EQ(elsewhere.programFolderWarning(),
                  QStringLiteral("No Quvix client program in %1: add-ons are installed into this "
                                 "folder, where the client does not look. Run the Update beside "
                                 "the client's program.")
                      .arg(folder));
        // The status line takes the first 255 characters at most; programFolderWarning has the
        // whole text.
        EXPECT_EQ(control<TKmGauge>(elsewhere, "SB1")->text(),
                  elsewhere.programFolderWarning().left(255));
        EXPECT_EQ(elsewhere.programFolder(), folder);
        EXPECT_TRUE(elsewhere.programFolderError().isEmpty());
        EXPECT_TRUE(boxes.empty());
    }
}

TEST_F(UpdateWindow, MainSiteFillsTheListWithStatuses)
{
    touch(QStringLiteral("tool.exe"));
    QDir().mkpath(programDir_ +
                  QStringLiteral("/Addons/Spell/en_GB.dic")); // a folder does not count
    // This file lies where the Escape row points, one level above the program folder. Its status
    // below stays Not Installed because the name leaves the folder, not because the file is
    // missing.
    touch(QStringLiteral("../outside.dll"));
    std::vector<QString> gauge;
    // Slots run in the order they were connected, and the window's own were connected before
    // these. So the gauge already has the new text when the lambdas copy it.
    QObject::connect(control<quvix::HttpClient>(*window, "HTTP"), &quvix::HttpClient::status,
                     [&] { gauge.push_back(control<TKmGauge>(*window, "SB1")->text()); });
    QObject::connect(control<quvix::HttpClient>(*window, "HTTP"), &quvix::HttpClient::work,
                     [&] { gauge.push_back(control<TKmGauge>(*window, "SB1")->text()); });

    // Main site asks for the host when it is chosen, so the variable has to hold just around the
    // trigger; trigger returns after the transfer.
    qputenv("QUVIX_UPDATE_HOST", server_.hostAndPort().c_str());
    control<QAction>(*window, "Mainsite1")->trigger();
    qunsetenv("QUVIX_UPDATE_HOST");

    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(userAgent, "Mozilla/3.0 (compatible; Indy Library)");
    EXPECT_EQ(accept, "text/html, */*");
    EXPECT_EQ(contentType, "text/html");
    UpdateListModel& rows = window->rows();
    ASSERT_EQ(rows.rowCount(), 3);
    EXPECT_EQ(rows.caption(0), QStringLiteral("Tool"));
    EXPECT_EQ(rows.subItem(1, UpdateRow::SubFolder), QStringLiteral("Addons\\Spell"));
    EXPECT_EQ(rows.subItem(1, UpdateRow::HelpText), QStringLiteral("A dictionary"));
    EXPECT_EQ(rows.subItem(0, UpdateRow::Status), QStringLiteral("Installed"));
    EXPECT_EQ(rows.subItem(1, UpdateRow::Status), QStringLiteral("Not Installed"));
    EXPECT_EQ(rows.subItem(2, UpdateRow::Status), QStringLiteral("Not Installed"));

    const QString size = QString::number(kList.size());
    // The texts of one transfer in order. The list is short enough to arrive in a single read, so
    // there is one progress text and it is at 100%.
    const std::vector<QString> expected = {QStringLiteral("Resolving hostname 127.0.0.1."),
                                           QStringLiteral("Connecting to 127.0.0.1."),
                                           QStringLiteral("Connected."),
                                           QStringLiteral("Read ") + size +
                                               QStringLiteral(" so far (100%)"),
                                           QStringLiteral("Disconnecting."),
                                           QStringLiteral("Disconnected.")};
    EXPECT_EQ(gauge, expected);

    // A second request replaces the rows.
    list = "UPDATE\r\nOther|o.dll\r\n";
    control<QAction>(*window, "Mainsite1")->setEnabled(true);
    qputenv("QUVIX_UPDATE_HOST", server_.hostAndPort().c_str());
    control<QAction>(*window, "Mainsite1")->trigger();
    qunsetenv("QUVIX_UPDATE_HOST");
    ASSERT_EQ(rows.rowCount(), 1);
    EXPECT_EQ(rows.caption(0), QStringLiteral("Other"));
}

// The widths the user gave the columns stay across fetches, and "Size" shows its
// values whole.
TEST_F(UpdateWindow, ColumnWidthsStayAcrossFetchesAndSizesFit)
{
    list = "UPDATE\r\nBig|big.zip||files.test|/big.zip|5859 KB|\r\n"
           "Huge|huge.zip||files.test|/huge.zip|123456 KB|\r\n";
    requestList();
    ASSERT_EQ(window->rows().rowCount(), 2);
    auto* view = control<QTreeView>(*window, "ListView1");
    QHeaderView* header = view->header();
    // Wide enough for the widest value, as the view would lay it out.
    EXPECT_GE(header->sectionSize(5), static_cast<QAbstractItemView*>(view)->sizeHintForColumn(5));

    // 90 and 140 differ from the starting widths of 150 and 100, so a fetch that set the widths
    // again would show.
    header->resizeSection(1, 90);
    header->resizeSection(6, 140);
    // 20 more than the column has after fitting its values, so that a fetch which fits it again
    // would shrink it and fail the check.
    const int sizeWidth = header->sectionSize(5) + 20;
    header->resizeSection(5, sizeWidth);
    for (int fetch = 0; fetch < 2; ++fetch) {
        requestList();
        ASSERT_EQ(window->rows().rowCount(), 2);
        EXPECT_EQ(header->sectionSize(1), 90) << fetch;
        EXPECT_EQ(header->sectionSize(5), sizeWidth) << fetch;
        EXPECT_EQ(header->sectionSize(6), 140) << fetch;
        for (int hidden : {2, 3, 4})
            EXPECT_EQ(header->sectionSize(hidden), 0) << fetch;
    }
}

// Sends one request per kind of bad reply and checks the box, the rows and the status line.
// Replies a proper HTTP server can make come from httplib, the broken ones from RawServer, which
// sends its bytes as given. An ordinary request follows each case, so a fault that leaves the
// window unusable shows up in the case that caused it.
TEST_F(UpdateWindow, BadRepliesAndFaultsEndInTheirMessage)
{
    httplib::Server& srv = server_.server();
    // Sends the query value b back as the list; %0D%0A in a document below arrives here as CR LF.
    srv.Get("/body", [](const httplib::Request& request, httplib::Response& response) {
        response.set_content(request.get_param_value("b"), "text/plain");
    });
    // The body is a valid list, so a client that looked at the body before the status would list a
    // row and fail the case.
    srv.Get("/status", [](const httplib::Request& request, httplib::Response& response) {
        response.status = std::stoi(request.get_param_value("s"));
        response.set_content("UPDATE\r\nNot|this\r\n", "text/plain");
    });
    srv.Get("/loop", [](const httplib::Request&, httplib::Response& response) {
        response.set_redirect("/loop");
    });
    srv.Get("/cut", [](const httplib::Request&, httplib::Response& response) {
        // Promises 100000 bytes, sends the 13 of a marker and one row, and gives up at the second
        // call, where offset is 13. The rows must stay at 0 although what came through is a valid
        // list.
        response.set_content_provider(100000, "text/plain",
                                      [](size_t offset, size_t, httplib::DataSink& sink) {
                                          if (offset > 0)
                                              return false; // closes the connection
                                          sink.write("UPDATE\r\nA|a\r\n", 13);
                                          return true;
                                      });
    });
    // The text holds NUL bytes, so its length is taken from the array, less the closing NUL; a
    // string made from the bare pointer would stop at the first one.
    static const char kBinary[] = "UPDATE\r\n\x01\xff\xfe|\x00\x80|x\r\nB\x00|b\r\n";
    const std::string binary(kBinary, sizeof kBinary - 1);
    srv.Get("/binary", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(binary, "application/octet-stream");
    });

    LoopbackServer refusing; // a port that was just free and now has no listener
    refusing.start();
    const QString refused = qs(refusing.hostAndPort());
    refusing.stop();

    // Replies no HTTP library would send.
    RawServer raw;
    raw.set("/bad-chunk",
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nUPDATE\r\n0\r\n\r\n");
    raw.set("/not-http", "SSH-2.0-OpenSSH_9.2\r\n");
    raw.set("/no-content", "HTTP/1.1 204 No Content\r\n\r\n");
    raw.set("/no-location", "HTTP/1.1 301 Moved Permanently\r\nContent-Length: 0\r\n\r\n");
    // Chunk sizes are hexadecimal: 100000 is 1048576 bytes, or 1 MiB, matching the block of x. A
    // hundred of them come to 100 MiB, so the client has to stop by itself once 64 MiB are passed;
    // with chunks there is no length it could have refused at the start.
    raw.set("/huge", RawServer::Reply("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
                                      RawServer::Reply::Then::Repeat,
                                      "100000\r\n" + std::string(1024 * 1024, 'x') + "\r\n", 100));
    ASSERT_NE(raw.start(), 0);
    const QString r = qs(raw.hostAndPort());

    struct Case
    {
        const char* name;
        QString host;
        QString document;
        // A reply that arrives but is no list, or an empty one, gives a Plain box; a failed
        // transfer gives an Error box.
        BoxKind kind; // of the box shown, when text is set
        QString text; // empty: no box
        int rows;
    };
    const QString h = host();
    const QString wrong = QStringLiteral("Update reply wrong. Service unavailable");
    const QString none = QStringLiteral("There are no updates available");
    // The marker must be in capitals. Alone it is a valid list with nothing in it and has its own
    // text, while an empty body is a wrong reply. Rows with eight fields or with binary bytes are
    // listed like others, so unusual contents do not cost a row.
    const std::vector<Case> cases = {
        {"no marker", h, QStringLiteral("/body?b=hello"), BoxKind::Plain, wrong, 0},
        {"lower-case marker", h, QStringLiteral("/body?b=update%0D%0AA|a"), BoxKind::Plain, wrong,
         0},
        {"marker alone", h, QStringLiteral("/body?b=UPDATE"), BoxKind::Plain, none, 0},
        {"empty body", h, QStringLiteral("/body?b="), BoxKind::Plain, wrong, 0},
        {"eight fields",
         h,
         QStringLiteral("/body?b=UPDATE%0D%0Aa|b|c|d|e|f|g|h"),
         BoxKind::Plain,
         {},
         1},
        {"binary and NUL bytes", h, QStringLiteral("/binary"), BoxKind::Plain, {}, 2},
        {"404", h, QStringLiteral("/missing.txt"), BoxKind::Error, QStringLiteral("404 Not Found"),
         0},
        {"500", h, QStringLiteral("/status?s=500"), BoxKind::Error,
         QStringLiteral("500 Internal Server Error"), 0},
        {"redirect loop", h, QStringLiteral("/loop"), BoxKind::Error,
         QStringLiteral("Too many redirects."), 0},
        {"closed mid-reply", h, QStringLiteral("/cut"), BoxKind::Error,
         QStringLiteral("The server closed the connection before the transfer was complete."), 0},
        {"refused", refused, QStringLiteral("/qvupdate.txt"), BoxKind::Error,
         QStringLiteral("Connection refused."), 0},
        {"unknown host", QStringLiteral("no-such-host.invalid"), QStringLiteral("/qvupdate.txt"),
         BoxKind::Error, QStringLiteral("Host not found: no-such-host.invalid."), 0},
        {"bad chunk size", r, QStringLiteral("/bad-chunk"), BoxKind::Error,
         QStringLiteral("The server's reply is malformed."), 0},
        {"not HTTP", r, QStringLiteral("/not-http"), BoxKind::Error,
         QStringLiteral("The server's reply is not HTTP."), 0},
        {"204", r, QStringLiteral("/no-content"), BoxKind::Error, QStringLiteral("204 No Content"),
         0},
        {"redirect without a location", r, QStringLiteral("/no-location"), BoxKind::Error,
         QStringLiteral("The server redirected the request without saying where to."), 0},
        {"list over 64 MiB", r, QStringLiteral("/huge"), BoxKind::Error,
         QStringLiteral("The update list is larger than 64 MiB."), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        // A text no request would write, so Ready below must come from this case and not from the
        // one before.
        control<TKmGauge>(*window, "SB1")->setText(QStringLiteral("before"));
        window->rows().clear();
        window->runCommand([&] { window->PerformUpgrade(HostAddress::parse(c.host), c.document); });
        EXPECT_EQ(window->rows().rowCount(), c.rows);
        if (c.text.isEmpty()) {
            EXPECT_TRUE(boxes.empty());
        } else {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].kind, c.kind);
            EXPECT_EQ(boxes[0].text, c.text);
            // The status line goes back to Ready after an Error box; for the Plain boxes the test
            // does not fix its text.
            if (c.kind == BoxKind::Error) {
                EXPECT_EQ(control<TKmGauge>(*window, "SB1")->text(), QStringLiteral("Ready"));
            }
        }
        // The commands are disabled during a transfer and have to come back on the failing paths
        // too.
        EXPECT_FALSE(window->transferRunning());
        EXPECT_TRUE(control<QAction>(*window, "Mainsite1")->isEnabled());

        // After any failure the next request works.
        boxes.clear();
        requestList();
        EXPECT_TRUE(boxes.empty());
        EXPECT_EQ(window->rows().rowCount(), 3);
    }
}

// Shows that a list below the 64 MiB limit is taken whole. A row is a little over 10000 bytes,
// nearly all of it help text, so 50 million bytes give just under 5000 rows.
TEST_F(UpdateWindow, FiftyMegabyteList)
{
    const std::string help(10000, 'h');
    list = "UPDATE\r\n";
    list.reserve(52 * 1000 * 1000);
    int count = 0;
    while (list.size() < 50u * 1000 * 1000) {
        list += "P" + std::to_string(count++) + "|f.dll||h|/f|1 KB|" + help + "\r\n";
    }
    requestList();
    EXPECT_TRUE(boxes.empty());
    ASSERT_EQ(window->rows().rowCount(), count);
    EXPECT_EQ(window->rows().caption(count - 1), QStringLiteral("P") + QString::number(count - 1));
}

// The server holds its reply back until the window has handled an event. If the transfer blocked
// the window's thread, the timer would not fire, release would stay false and the test would hang
// instead of passing.
TEST_F(UpdateWindow, SlowServerKeepsTheWindowAnswering)
{
    std::mutex gate;
    std::condition_variable opened;
    bool release = false;
    server_.server().Get("/slow", [&](const httplib::Request&, httplib::Response& response) {
        // wait gives the lock up while it sleeps and checks release again on waking, so an early
        // wake-up does no harm, nor does a release that came before the handler got here.
        std::unique_lock lock(gate);
        opened.wait(lock, [&] { return release; });
        response.set_content("UPDATE\r\nSlow|s.dll\r\n", "text/plain");
    });
    bool answered = false;
    bool commandsDisabled = false;
    QTimer::singleShot(0, window.get(), [&] {
        // Runs while the request below still waits for its reply.
        answered = true;
        commandsDisabled = !control<QAction>(*window, "Mainsite1")->isEnabled() &&
                           !control<QAction>(*window, "Customsite1")->isEnabled() &&
                           !control<QAction>(*window, "Localhost1")->isEnabled() &&
                           !control<QAction>(*window, "Install1")->isEnabled();
        window->doMainSite(); // refused while busy: must not empty the list or start anything
        // release is changed under the same lock the handler waits with, or the wake-up could fall
        // between its check and its sleep and be lost.
        const std::lock_guard lock(gate);
        release = true;
        opened.notify_all();
    });
    // The main site is this server: had Main site not been refused, it would have asked
    // for its list.
    qputenv("QUVIX_UPDATE_HOST", server_.hostAndPort().c_str());
    requestList(QStringLiteral("/slow"));
    qunsetenv("QUVIX_UPDATE_HOST");
    EXPECT_TRUE(answered);
    EXPECT_TRUE(commandsDisabled);
    EXPECT_TRUE(boxes.empty());
    ASSERT_EQ(window->rows().rowCount(), 1);
    EXPECT_EQ(window->rows().caption(0), QStringLiteral("Slow"));
    EXPECT_TRUE(control<QAction>(*window, "Mainsite1")->isEnabled());
    // /slow does not raise the counter; a count above 0 would mean that Main site had fetched its
    // own list.
    EXPECT_EQ(requestCount(), 0);
}

TEST_F(UpdateWindow, AboutAndHelpBoxes)
{
    control<QAction>(*window, "About1")->trigger();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, BoxKind::Information);
    EXPECT_EQ(boxes[0].title, QStringLiteral("Information"));
    EXPECT_EQ(
        boxes[0].text,
        QStringLiteral("Quvix 4.5+ update tool\r\rHit Main, then choose update from the main "
                       "site. Once the list is retrieved, you can double-click it to install"));

    requestList();
    boxes.clear();
    control<QAction>(*window, "Help2")->trigger(); // no row selected: nothing
    EXPECT_TRUE(boxes.empty());
    select(0); // its help field is empty
    control<QAction>(*window, "Help2")->trigger();
    select(1);
    control<QAction>(*window, "Help1")->trigger();
    // The row without a help text still opens a box, with nothing in it, so two boxes are
    // expected.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].kind, BoxKind::Information);
    EXPECT_EQ(boxes[0].text, QString());
    EXPECT_EQ(boxes[1].text, QStringLiteral("A dictionary"));
}

// Follows one selection through the places that depend on it: the status line after a click, the
// Item menu's own state, and the Uninstall entries, which are brought up to date when a menu
// opens.
TEST_F(UpdateWindow, SelectionDrivesClickTextMenusAndPopup)
{
    touch(QStringLiteral("tool.exe"));
    requestList();
    TfUpdate& w = *window;

    // Right-click with nothing selected: no popup.
    emit control<QTreeView>(w, "ListView1")->customContextMenuRequested(QPoint(5, 5));
    EXPECT_FALSE(control<QMenu>(w, "Pop")->isVisible());
    EXPECT_FALSE(control<QMenu>(w, "Item1")->menuAction()->isEnabled());

    // A click on a row selects it and shows where its file comes from.
    const QRect second = control<QTreeView>(w, "ListView1")->visualRect(w.rows().index(1, 0));
    // Item views receive the mouse on their viewport, and visualRect gives viewport coordinates,
    // so the click must go there and not to the view itself.
    QTest::mouseClick(control<QTreeView>(w, "ListView1")->viewport(), Qt::LeftButton, {},
                      second.center());
    EXPECT_EQ(w.selectedRow(), 1);
    EXPECT_EQ(control<TKmGauge>(w, "SB1")->text(),
              QStringLiteral("\"/files/en_GB.dic\" from \"files.test\""));
    EXPECT_TRUE(control<QMenu>(w, "Item1")->menuAction()->isEnabled());

    // "Uninstall" follows the status: "Not Installed" row, then "Installed" row.
    struct Step
    {
        int row;
        bool uninstall;
    };
    // tool.exe exists, so row 0 is the one that can be uninstalled; rows 1 and 2 have no file in
    // the program folder.
    for (const Step step : {Step{1, false}, Step{0, true}, Step{2, false}}) {
        SCOPED_TRACE(step.row);
        select(step.row);
        // Puts the action into the wrong state first, so that the check passes only if opening the
        // menu has set it right.
        control<QAction>(w, "Uninstall2")->setEnabled(!step.uninstall);
        control<QMenu>(w, "Item1")->popup(QPoint(0, 0));
        EXPECT_EQ(control<QAction>(w, "Uninstall2")->isEnabled(), step.uninstall);
        EXPECT_TRUE(control<QAction>(w, "Installupdate1")->isEnabled());
        EXPECT_TRUE(control<QAction>(w, "Help2")->isEnabled());
        control<QMenu>(w, "Item1")->hide();

        control<QAction>(w, "Uninstall1")->setEnabled(!step.uninstall);
        emit control<QTreeView>(w, "ListView1")->customContextMenuRequested(QPoint(5, 5));
        EXPECT_TRUE(control<QMenu>(w, "Pop")->isVisible());
        EXPECT_EQ(control<QAction>(w, "Uninstall1")->isEnabled(), step.uninstall);
        control<QMenu>(w, "Pop")->hide();
    }

    // A new request empties the list: "Item" follows.
    w.rows().clear();
    EXPECT_FALSE(control<QMenu>(w, "Item1")->menuAction()->isEnabled());
}

// 400 characters are more than the 255 a folder warning gets in the status line, so a message cut
// to that length would show in the box. The exception must not leave runCommand: it ends in a box,
// and the status line returns to Ready.
TEST_F(UpdateWindow, AppExceptionShowsTheWholeMessageThenReady)
{
    const QString longText(400, QLatin1Char('x'));
    window->runCommand([&] { throw quvix::Failure(longText); });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, BoxKind::Error);
    EXPECT_EQ(boxes[0].title, QStringLiteral("Error"));
    EXPECT_EQ(boxes[0].text, longText);
    EXPECT_EQ(control<TKmGauge>(*window, "SB1")->text(), QStringLiteral("Ready"));
}

TEST_F(UpdateWindow, CustomSiteOkCancelAndCloseBox)
{
    requestList(); // three rows that must survive a cancelled dialog
    const int before = requestCount();

    enum class Answer
    {
        Ok,
        Cancel,
        Escape,
        CloseBox
    };
    struct Case
    {
        Answer answer;
        int rowsAfter;
        int newRequests;
    };
    // Ok comes last because it is the one answer that fetches: the cancelled ones before it have
    // to find the three rows and add no request. Counts are taken against before, the number after
    // the first fetch.
    for (const Case c : {Case{Answer::Cancel, 3, 0}, Case{Answer::Escape, 3, 0},
                         Case{Answer::CloseBox, 3, 0}, Case{Answer::Ok, 3, 1}}) {
        QString seenTitle, seenHost, seenDocument;
        // Stands in for the dialog's own event loop: it gets the dialog, acts on it and returns
        // its result, so nothing waits for a user. It refers to variables of this turn of the loop
        // and is replaced in the next.
        quvix::setDialogHandler([&](QDialog& dialog) {
            seenTitle = dialog.windowTitle();
            auto* edit1 = dialog.findChild<QLineEdit*>(QStringLiteral("Edit1"));
            auto* edit2 = dialog.findChild<QLineEdit*>(QStringLiteral("Edit2"));
            seenHost = edit1->text();
            seenDocument = edit2->text();
            // Filled in for every answer, so a cancelled dialog holds a host that would work and
            // only the answer can keep the request from being made.
            edit1->setText(host());
            edit2->setText(QStringLiteral("/qvupdate.txt"));
            switch (c.answer) {
            case Answer::Ok:
                dialog.findChild<QPushButton*>(QStringLiteral("Button1"))->click();
                break;
            case Answer::Cancel:
                dialog.findChild<QPushButton*>(QStringLiteral("Button2"))->click();
                break;
            case Answer::Escape:
                dialog.show();
                QTest::keyClick(&dialog, Qt::Key_Escape);
                break;
            case Answer::CloseBox:
                dialog.show();
                dialog.close();
                break;
            }
            return dialog.result();
        });
        control<QAction>(*window, "Customsite1")->trigger();
        EXPECT_EQ(seenTitle, QStringLiteral("Details"));
        EXPECT_EQ(seenHost, QStringLiteral("Update host"));
        EXPECT_EQ(seenDocument, QStringLiteral("Update document"));
        EXPECT_EQ(window->rows().rowCount(), c.rowsAfter);
        EXPECT_EQ(requestCount() - before, c.newRequests);
    }
    EXPECT_TRUE(boxes.empty());
}

// A host that names none is refused with its reason before the list is emptied, from
// the main site's setting as from the custom site dialog; nothing is asked.
TEST_F(UpdateWindow, AHostThatIsNoneKeepsTheList)
{
    // Three rows to lose: the host is parsed before the list is emptied, so they must be there
    // after both refusals.
    requestList();
    const int before = requestCount();
    const QString bad = QStringLiteral("update.example:99999");
    const QString reason = QStringLiteral("Invalid port in host name update.example:99999.");

    qputenv("QUVIX_UPDATE_HOST", bad.toUtf8());
    control<QAction>(*window, "Mainsite1")->trigger();
    qunsetenv("QUVIX_UPDATE_HOST");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, BoxKind::Error);
    EXPECT_EQ(boxes[0].text, reason);
    EXPECT_EQ(window->rows().rowCount(), 3);

    boxes.clear();
    quvix::setDialogHandler([&](QDialog& dialog) {
        dialog.findChild<QLineEdit*>(QStringLiteral("Edit1"))->setText(bad);
        dialog.findChild<QLineEdit*>(QStringLiteral("Edit2"))
            ->setText(QStringLiteral("/qvupdate.txt"));
        dialog.findChild<QPushButton*>(QStringLiteral("Button1"))->click();
        return dialog.result();
    });
    control<QAction>(*window, "Customsite1")->trigger();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, reason);
    EXPECT_EQ(window->rows().rowCount(), 3);
    EXPECT_EQ(requestCount(), before);
}

TEST(UpdateDetails, TextsAndGeometry)
{
    TDetails details;
    EXPECT_EQ(details.objectName(), QStringLiteral("Details"));
    EXPECT_EQ(control<QLineEdit>(details, "Edit1")->geometry(), QRect(8, 8, 409, 21));
    EXPECT_EQ(control<QLineEdit>(details, "Edit2")->geometry(), QRect(8, 32, 409, 21));
    // The design's places, the note (and the buttons under it) grown only by what the
    // font in use needs beyond the designed two lines (under Wine's fonts it does).
    const int extra = std::max(0, control<QLabel>(details, "Label1")->heightForWidth(409) - 27);
    EXPECT_EQ(control<QLabel>(details, "Label1")->geometry(), QRect(8, 56, 409, 27 + extra));
    EXPECT_EQ(details.size(), QSize(432, 122 + extra));
    EXPECT_TRUE(control<QLabel>(details, "Label1")->wordWrap());
    EXPECT_EQ(
        control<QLabel>(details, "Label1")->text(),
        QStringLiteral("Please not that updates from a custom site are endorsed by that site, "
                       "not by Tesmor Group."));
    EXPECT_EQ(control<QPushButton>(details, "Button1")->text(), QStringLiteral("Ok"));
    EXPECT_EQ(control<QPushButton>(details, "Button1")->geometry(), QRect(8, 88 + extra, 200, 25));
    EXPECT_TRUE(control<QPushButton>(details, "Button1")->isDefault());
    EXPECT_EQ(control<QPushButton>(details, "Button2")->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(control<QPushButton>(details, "Button2")->geometry(),
              QRect(222, 88 + extra, 200, 25));
}

// The note shows whole whatever the font: a larger one (as at 144 dots per inch, or a
// substitute wider than the designed font) makes room for it, the buttons below it.
TEST(UpdateDetails, TheNoteFitsAnyFont)
{
    // The font is set after the dialog is built, so the layout has to follow a change of font and
    // not be worked out once in the constructor.
    for (const int pixels : {11, 17, 24}) {
        TDetails details;
        QFont font = details.font();
        font.setPixelSize(pixels);
        details.setFont(font);
        const QLabel* note = control<QLabel>(details, "Label1");
        // heightForWidth gives what the wrapped text needs at the note's present width; less than
        // that would cut its last line.
        EXPECT_GE(note->height(), note->heightForWidth(note->width())) << pixels;
        for (const char* button : {"Button1", "Button2"}) {
            const QRect place = control<QPushButton>(details, button)->geometry();
            EXPECT_GT(place.top(), note->geometry().bottom()) << pixels;
            EXPECT_LE(place.bottom(), details.height()) << pixels;
        }
    }
}

TEST(UpdateDetails, NamedAndInTabOrder)
{
    TDetails details;
    const auto name = [](QObject* object) {
        return QAccessible::queryAccessibleInterface(object)->text(QAccessible::Name);
    };
    EXPECT_EQ(name(control<QObject>(details, "Edit1")), QStringLiteral("Update host"));
    EXPECT_EQ(name(control<QObject>(details, "Edit2")), QStringLiteral("Update document"));
    EXPECT_EQ(name(control<QObject>(details, "Button1")), QStringLiteral("Ok"));
    // Tab's order: the next widget of the chain that Tab stops at.
    QWidget* at = control<QWidget>(details, "Edit1");
    for (const char* next : {"Edit2", "Button1", "Button2"}) {
        // Moves at least one step and then past widgets Tab does not stop at, such as the label,
        // as the focus chain holds those too.
        do
            at = at->nextInFocusChain();
        while (!(at->focusPolicy() & Qt::TabFocus));
        EXPECT_EQ(at, control<QWidget>(details, next)) << next;
    }
}

TEST_F(UpdateWindow, MenusFromTheKeyboardAndNamedControls)
{
    TfUpdate& w = *window;
    // Keys and menu marks need the active window, and activation may take a few turns of the event
    // loop, hence the wait.
    QApplication::setActiveWindow(&w);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(control<QObject>(w, "ListView1"))
                  ->text(QAccessible::Name),
              QStringLiteral("Offered files"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(control<QObject>(w, "Panel4"))
                  ->text(QAccessible::Name),
              QStringLiteral("Status"));

    // Alt on its own marks the first menu; the arrow opens it.
    QMenuBar* bar = w.menuBar();
    QTest::keyClick(&w, Qt::Key_Alt);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return bar->activeAction() == control<QMenu>(w, "Main1")->menuAction(); }));
    QTest::keyClick(&w, Qt::Key_Escape);
    QTest::keyClick(&w, Qt::Key_Escape);
    // Alt with a menu's letter opens it; so does F10, the first one.
    QTest::keyClick(&w, Qt::Key_H, Qt::AltModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return control<QMenu>(w, "Help3")->isVisible(); }));
    control<QMenu>(w, "Help3")->close();
    // The menu has to be gone before F10 is pressed, or the key would go to the open menu.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !control<QMenu>(w, "Help3")->isVisible(); }));
    QTest::keyClick(&w, Qt::Key_F10);
    ASSERT_TRUE(QTest::qWaitFor([&] { return control<QMenu>(w, "Main1")->isVisible(); }));
    control<QMenu>(w, "Main1")->close();
}

// Calls the window's handlers directly, with no transfer behind them. HTTPWork is told the count
// alone, so the percentage rests on the size HTTPWorkBegin was given just before; the two belong
// together in this order.
TEST_F(UpdateWindow, ProgressTextInTheGauge)
{
    using Mode = quvix::HttpClient::WorkMode;
    struct Case
    {
        qint64 expected;
        Mode mode;
        qint64 count;
        const char* text;
        float progress;
    };
    // 1 of 8 is 12.5% and shown as 12, 3 of 8 is 37.5% and shown as 38, while the gauge keeps the
    // exact fraction. A size of 0 or -1 is unknown: no percentage in the text and progress 0.
    const std::vector<Case> cases = {
        {3, Mode::Read, 1, "Read 1 so far (33%)", 100.0f / 3},
        {8, Mode::Read, 1, "Read 1 so far (12%)", 12.5f},
        {8, Mode::Read, 3, "Read 3 so far (38%)", 37.5f},
        {4096, Mode::Write, 2048, "Wrote 2048 so far (50%)", 50.0f},
        {0, Mode::Read, 77, "Read 77 so far", 0.0f},
        {-1, Mode::Read, 78, "Read 78 so far", 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        window->HTTPWorkBegin(c.mode, c.expected);
        window->HTTPWork(c.mode, c.count);
        EXPECT_EQ(control<TKmGauge>(*window, "SB1")->text(), QString::fromUtf8(c.text));
        EXPECT_FLOAT_EQ(control<TKmGauge>(*window, "SB1")->progress(), c.progress);
    }
    window->HTTPStatus(QStringLiteral("Connecting to files.test."));
    EXPECT_EQ(control<TKmGauge>(*window, "SB1")->text(),
              QStringLiteral("Connecting to files.test."));
}

TEST_F(UpdateWindow, ExitEndsTheProgramWithoutTouchingTheNetwork)
{
    // The main site is this server, so a request at the end would be seen.
    qputenv("QUVIX_UPDATE_HOST", server_.hostAndPort().c_str());
    // Exit has to come while the application loop runs, as a quit before exec has no effect; the
    // timer fires once the loop is turning.
    QTimer::singleShot(0, window.get(), [&] { control<QAction>(*window, "Exit1")->trigger(); });
    EXPECT_EQ(QApplication::exec(), 0);
    QApplication::processEvents();
    qunsetenv("QUVIX_UPDATE_HOST");
    EXPECT_EQ(requestCount(), 0);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(UpdateWindow, BoxesShowTheirTextAsPlainText)
{
    // A help text from the server that looks like markup is shown as it is.
    list = "UPDATE\r\nMarkup|m.dll||h|/m|1 KB|<h1>x</h1> <b>bold</b> &amp;\r\n";
    requestList();
    select(0);
    // Takes the fixture's handler away, so the window opens a real QMessageBox whose text format
    // can be read.
    quvix::setBoxHandler(nullptr);
    QString title, text;
    Qt::TextFormat format = Qt::AutoText, labelFormat = Qt::AutoText;
    // The box blocks trigger in its own event loop until it is closed, so the timer is set
    // beforehand: inside that loop it finds the box, copies what it shows and accepts it. The
    // checks follow once trigger has returned.
    QTimer::singleShot(0, window.get(), [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        text = box->text();
        format = box->textFormat();
        // Qt's inner label is looked up by its object name. If it is not found, labelFormat stays
        // AutoText and the check at the end fails.
        if (const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
            labelFormat = label->textFormat();
        box->accept();
    });
    control<QAction>(*window, "Help2")->trigger();
    EXPECT_EQ(title, QStringLiteral("Information"));
    EXPECT_EQ(text, QStringLiteral("<h1>x</h1> <b>bold</b> &amp;"));
    EXPECT_EQ(format, Qt::PlainText);
    EXPECT_EQ(labelFormat, Qt::PlainText);
}

TEST(UpdateDetails, TypingReplacesTheFieldsTexts)
{
    TDetails details;
    details.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&details));
    ASSERT_EQ(QApplication::focusWidget(), control<QLineEdit>(details, "Edit1"));
    // The preset text is selected, so the first key typed replaces it; without the selection the
    // host would become the preset with the new text added.
    EXPECT_EQ(control<QLineEdit>(details, "Edit1")->selectedText(), QStringLiteral("Update host"));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("files.test"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), control<QLineEdit>(details, "Edit2"));
    EXPECT_EQ(control<QLineEdit>(details, "Edit2")->selectedText(),
              QStringLiteral("Update document"));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("/list.txt"));
    EXPECT_EQ(control<QLineEdit>(details, "Edit1")->text(), QStringLiteral("files.test"));
    EXPECT_EQ(control<QLineEdit>(details, "Edit2")->text(), QStringLiteral("/list.txt"));
}

// The request waits for a reply that does not come, and Exit must still end the program: the
// transfer is given up, exec returns, and no box reports the abandoned request.
TEST_F(UpdateWindow, ExitEndsATransferThatGetsNoAnswer)
{
    RawServer silent;
    silent.set("/qvupdate.txt", RawServer::Reply("", RawServer::Reply::Then::Hold));
    ASSERT_NE(silent.start(), 0);
    // Exit is chosen once the request is on its way and the server keeps silent.
    QObject::connect(control<quvix::HttpClient>(*window, "HTTP"), &quvix::HttpClient::status,
                     window.get(), [&](const QString& text) {
                         // 200 milliseconds after the connection stands, the request should be out
                         // and the window waiting for its reply.
                         if (text == QStringLiteral("Connected."))
                             QTimer::singleShot(200, window.get(), [&] {
                                 control<QAction>(*window, "Exit1")->trigger();
                             });
                     });
    QTimer::singleShot(0, window.get(), [&] {
        window->runCommand([&] {
            window->PerformUpgrade(HostAddress::parse(qs(silent.hostAndPort())),
                                   QStringLiteral("/qvupdate.txt"));
        });
    });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(window->isVisible());
    // One connection: the request was made, and not tried again after Exit.
    EXPECT_EQ(silent.accepted(), 1);
}

TEST_F(UpdateWindow, WithAPublisherKeyAListItDidNotSignListsNothing)
{
    TestPublisher publisher;
    ASSERT_TRUE(publisher.valid());
    const std::string signedList = "UPDATE\r\nSigned|s.dll\r\n";
    // Has its own route, so the fixture's counter does not move; the signature is served beside it
    // under the same name with .sig.
    server_.server().Get("/signed.txt", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(signedList, "text/plain");
    });
    // The quotes make T and Z plain letters, and the time is UTC already, which is the form the
    // signature document asks for.
    const std::string expires = QDateTime::currentDateTimeUtc()
                                    .addDays(30)
                                    .toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"))
                                    .toStdString();
    // Milliseconds since 1970, so a later run has a higher serial and is not refused for one
    // recorded by an earlier run.
    const auto serial = static_cast<unsigned long long>(QDateTime::currentMSecsSinceEpoch());
    server_.server().Get(
        "/signed.txt.sig", [&](const httplib::Request&, httplib::Response& response) {
            response.set_content(TestPublisher::document(signedList, serial, expires, {&publisher}),
                                 "text/plain");
        });
    const CacheHome cache(folder_.filePath(QStringLiteral("cache")));
    const QByteArray saved = qgetenv("QUVIX_UPDATE_KEY");
    qputenv("QUVIX_UPDATE_KEY", publisher.publicKeyBase64().c_str());

    requestList(QStringLiteral("/signed.txt"));
    EXPECT_TRUE(boxes.empty());
    ASSERT_EQ(window->rows().rowCount(), 1);
    EXPECT_EQ(window->rows().caption(0), QStringLiteral("Signed"));

    // The fixture's list has no signature: the error box, and the list stays empty.
    requestList();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, BoxKind::Error);
    EXPECT_EQ(boxes[0].text, QStringLiteral("The update list is not signed by its publisher."));
    EXPECT_EQ(window->rows().rowCount(), 0);
    EXPECT_EQ(control<TKmGauge>(*window, "SB1")->text(), QStringLiteral("Ready"));

    // A key setting that is no key: its own message, and nothing is asked of the host.
    boxes.clear();
    const int before = requestCount();
    qputenv("QUVIX_UPDATE_KEY", "not a key");
    requestList();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(
        boxes[0].text.startsWith(QStringLiteral("QUVIX_UPDATE_KEY is not a publisher key")));
    EXPECT_EQ(requestCount(), before);
    if (saved.isNull())
        qunsetenv("QUVIX_UPDATE_KEY");
    else
        qputenv("QUVIX_UPDATE_KEY", saved);
}

TEST_F(UpdateWindow, WithoutAProgramFolderTheWindowSaysSoAndListsNothing)
{
    // A settings file of the test's own whose ProgramFolder names no whole path.
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    // Applies to QSettings objects made from here on, for the whole process; the end of the test
    // sets the usual folder again.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config.path());
    {
        QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Quvix"),
                           QStringLiteral("Update"));
        // Quvix is a bare name and no absolute path; taken as a path it would depend on the folder
        // the program is started in.
        settings.setValue(QStringLiteral("ProgramFolder"), QStringLiteral("Quvix"));
        settings.sync();
    }
#ifdef Q_OS_WIN // the settings are a registry key there (under Wine the test prefix's)
    const QString where = QStringLiteral("HKEY_CURRENT_USER\\Software\\Quvix\\Update");
#else
    const QString where = config.filePath(QStringLiteral("Quvix/Update.conf"));
#endif
    const QString expected =
        QStringLiteral("ProgramFolder in %1 must name a whole path, not Quvix.").arg(where);
    boxes.clear();
    // Gets programDir_ as well, yet the setting goes first: a bad setting is reported and not
    // passed over in favour of the folder given.
    TfUpdate lost(nullptr, programDir_);
    lost.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&lost));
    // The box comes from the event loop after the window is shown, so it is waited for, up to 10
    // seconds; the further turns give a second box the chance to show up before the count is
    // checked.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.empty(); }, 10'000));
    ASSERT_TRUE(runEventLoopTurns());
    ASSERT_EQ(boxes.size(), 1u); // said when the window comes up
    EXPECT_EQ(boxes[0].kind, BoxKind::Error);
    EXPECT_EQ(boxes[0].text, expected);
    EXPECT_TRUE(lost.programFolder().isEmpty());

    // Every list request says it again and asks nothing of the host.
    const int before = requestCount();
    qputenv("QUVIX_UPDATE_HOST", server_.hostAndPort().c_str());
    control<QAction>(lost, "Mainsite1")->trigger();
    qunsetenv("QUVIX_UPDATE_HOST");
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text, expected);
    EXPECT_EQ(lost.rows().rowCount(), 0);
    EXPECT_EQ(requestCount(), before);

    // Named in the settings, it is found at the next command without a restart.
    {
        QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Quvix"),
                           QStringLiteral("Update"));
        settings.setValue(QStringLiteral("ProgramFolder"), programDir_);
        settings.sync();
    }
    qputenv("QUVIX_UPDATE_HOST", server_.hostAndPort().c_str());
    control<QAction>(lost, "Mainsite1")->trigger();
    qunsetenv("QUVIX_UPDATE_HOST");
    // Still two: this request raised no box, so the window has read the setting again.
    EXPECT_EQ(boxes.size(), 2u);
    EXPECT_EQ(lost.rows().rowCount(), 3);
    EXPECT_EQ(lost.programFolder(), QDir::toNativeSeparators(programDir_) + QDir::separator());
    {
        QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Quvix"),
                           QStringLiteral("Update"));
        settings.clear();
        settings.sync();
    }
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
}

// The digests of installed files are read off the window's thread when a list arrives:
// their rows read "Seeking..." until then, the others have their status at once. A
// digest read once is not read again.
TEST_F(UpdateWindow, DigestsOfInstalledFilesAreReadOffTheWindowsThread)
{
    const QByteArray savedCache = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", QFile::encodeName(folder_.filePath(QStringLiteral("cache"))));
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(programDir_ + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    // Uses Qt's own SHA-256, so the digests in the list do not come from the code that checks
    // them.
    const auto sha = [](const QByteArray& bytes) {
        return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
    };
    // 32 MiB take long enough to read that the rows are still waiting when requestList returns; a
    // small file could be done by then.
    const QByteArray big(32 * 1024 * 1024, 'b');
    write(QStringLiteral("big.dat"), big);
    write(QStringLiteral("old.dat"), "older");
    touch(QStringLiteral("plain.dll"));
    // One row for each way to a status: a matching digest, another digest, no digest, and no file.
    // The last two need no reading.
    list = "UPDATE\r\n"
           "Big|big.dat||h|/b|32768 KB||" +
           sha(big) +
           "\r\n"
           "Old|old.dat||h|/o|1 KB||" +
           sha("newer") +
           "\r\n"
           "Plain|plain.dll||h|/p|1 KB|\r\n"
           "Absent|absent.dll||h|/a|1 KB||" +
           sha("x") + "\r\n";
    UpdateListModel& rows = window->rows();
    const auto statuses = [&] {
        std::vector<QString> shown;
        for (int r = 0; r < rows.rowCount(); ++r)
            shown.push_back(rows.data(rows.index(r, 6)).toString());
        return shown;
    };
    const QString seeking = QStringLiteral("Seeking...");
    const QString installed = QStringLiteral("Installed");
    const QString available = QStringLiteral("Update available");
    const QString absent = QStringLiteral("Not Installed");

    requestList();
    EXPECT_EQ(statuses(), (std::vector<QString>{seeking, seeking, installed, absent}));
    EXPECT_TRUE(rows.statusesPending());
    // statusesPending was just true, and no event is handled between the two lines, so the signal
    // is still to come and the spy cannot miss it.
    QSignalSpy known(&rows, &UpdateListModel::statusesKnown);
    ASSERT_TRUE(known.wait(60000));
    EXPECT_EQ(statuses(), (std::vector<QString>{installed, available, installed, absent}));
    EXPECT_EQ(rows.digests().filesRead(), 2);

    // Known digests are not read again: every status is there at once.
    requestList();
    EXPECT_FALSE(rows.statusesPending());
    EXPECT_EQ(statuses(), (std::vector<QString>{installed, available, installed, absent}));
    // The signal also comes when nothing had to be read, once per list, so a listener needs no
    // second way to learn that the statuses are there.
    EXPECT_EQ(known.size(), 2);

    // A list asked for again, or the window closed, while digests are read drops them.
    write(QStringLiteral("big.dat"), big + "changed");
    // big.dat is now seven bytes longer, so its stored digest no longer holds and a read starts
    // again.
    requestList();
    EXPECT_TRUE(rows.statusesPending());
    rows.clear();
    EXPECT_FALSE(rows.statusesPending());
    requestList();
    EXPECT_TRUE(rows.statusesPending());
    // The window goes while a digest is being read; the reading must not touch the rows once they
    // are gone.
    window.reset();

    if (savedCache.isNull())
        qunsetenv("XDG_CACHE_HOME");
    else
        qputenv("XDG_CACHE_HOME", savedCache);
}

// The window as the command line: the main site's lists checked against the key built
// in, the status line saying what was found, each refusal in its own box with nothing
// listed, and the install question saying when a list is not signed.
TEST_F(UpdateWindow, TheMainSitesListIsCheckedAndTheStatusLineSaysHow)
{
    TestPublisher publisher;
    TestPublisher stranger;
    ASSERT_TRUE(publisher.valid() && stranger.valid());
    const CacheHome cache(folder_.filePath(QStringLiteral("cache")));
    const QByteArray savedHost = qgetenv("QUVIX_UPDATE_HOST");
    const QByteArray savedKey = qgetenv("QUVIX_UPDATE_KEY");
    qputenv("QUVIX_UPDATE_HOST", host().toUtf8());
    qunsetenv("QUVIX_UPDATE_KEY");
    setBuiltInListKeyText(QString::fromStdString(publisher.publicKeyBase64()));
    // Takes the key away when the function is left, also by way of a failed ASSERT, which returns
    // early; otherwise later tests would demand signed lists.
    struct BuiltInKeyAgain
    {
        ~BuiltInKeyAgain() { setBuiltInListKeyText(QString()); } // the test build has none
    } builtInKeyAgain;
    std::mutex signatureMutex;
    std::string signature; // of /qvupdate.txt; none while empty
    server_.server().Get("/qvupdate.txt.sig",
                         [&](const httplib::Request&, httplib::Response& response) {
                             const std::lock_guard lock(signatureMutex);
                             if (signature.empty())
                                 response.status = 404;
                             else
                                 response.set_content(signature, "text/plain");
                         });
    const QDateTime until = QDateTime::currentDateTimeUtc().addDays(30);
    const std::string expires =
        until.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'")).toStdString();
    const auto serial = static_cast<unsigned long long>(QDateTime::currentMSecsSinceEpoch());
    std::vector<BoxRequest> asked;
    // Replaces the fixture's handler, which says yes. With no as the answer doInstall stops at its
    // question, and the test sees the wording without a download.
    quvix::setBoxHandler([&](const BoxRequest& box) {
        asked.push_back(box);
        return false; // "No" to every question
    });
    const QString ask = QStringLiteral("Would you like to download an install update?");
    const QString unsignedNote = QStringLiteral("\r\rThe update list is not signed: nothing shows "
                                                "that this file is its publisher's.");

    struct Row
    {
        const char* name;
        std::string signature;
        QString refusal; // empty: listed
        QString status;  // the status line when listed
    };
    // The order matters: the signed row records the serial, and the replayed one, lower by 1, is
    // refused against it. The expired row has the same serial again, which is allowed, so its date
    // is the reason it is refused.
    const std::vector<Row> rows = {
        {"signed",
         TestPublisher::document(list, serial, expires, {&publisher}),
         {},
         QStringLiteral("The update list is signed by key %1, serial %2, valid until %3.")
             .arg(QString::fromStdString(publisher.fingerprint()))
             .arg(serial)
             .arg(until.date().toString(Qt::ISODate))},
        {"unsigned", "", QStringLiteral("The update list is not signed by its publisher."), {}},
        {"signed by another key",
         TestPublisher::document(list, serial, expires, {&stranger}),
         QStringLiteral("The update list is not signed by its publisher."),
         {}},
        {"an older serial replayed",
         TestPublisher::document(list, serial - 1, expires, {&publisher}),
         QStringLiteral("The update list is older than one already seen (serial %1 < %2).")
             .arg(serial - 1)
             .arg(serial),
         {}},
        {"expired",
         TestPublisher::document(list, serial, "2020-01-31T00:00:00Z", {&publisher}),
         QStringLiteral("The update list expired on 2020-01-31."),
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        {
            // The server's thread may read the text as soon as the request is made, so it is set
            // first, in a block that frees the lock before the request; holding it longer would
            // block the server's handler.
            const std::lock_guard lock(signatureMutex);
            signature = row.signature;
        }
        asked.clear();
        window->runCommand([&] { window->doMainSite(); });
        if (row.refusal.isEmpty()) {
            EXPECT_TRUE(asked.empty());
            EXPECT_EQ(window->rows().rowCount(), 3);
            EXPECT_EQ(control<TKmGauge>(*window, "SB1")->text(), row.status);
            select(0);
            window->runCommand([&] { window->doInstall(); });
            ASSERT_EQ(asked.size(), 1u);
            EXPECT_EQ(asked[0].text, ask); // a signed list needs no word of warning
        } else {
            ASSERT_EQ(asked.size(), 1u);
            EXPECT_EQ(asked[0].kind, BoxKind::Error);
            EXPECT_EQ(asked[0].text, row.refusal);
            EXPECT_EQ(window->rows().rowCount(), 0);
            EXPECT_EQ(control<TKmGauge>(*window, "SB1")->text(), QStringLiteral("Ready"));
        }
    }

    // A build without a key: the list is taken as it comes, and the window says so, in
    // the status line and in the install question.
    setBuiltInListKeyText(QString());
    asked.clear();
    window->runCommand([&] { window->doMainSite(); });
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(window->rows().rowCount(), 3);
    EXPECT_EQ(control<TKmGauge>(*window, "SB1")->text(),
              QStringLiteral("The update list is not signed."));
    select(0);
    window->runCommand([&] { window->doInstall(); });
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, ask + unsignedNote);

    if (savedHost.isNull())
        qunsetenv("QUVIX_UPDATE_HOST");
    else
        qputenv("QUVIX_UPDATE_HOST", savedHost);
    // The test unset this variable at its start, so it needs writing back only where it had a
    // value.
    if (!savedKey.isNull())
        qputenv("QUVIX_UPDATE_KEY", savedKey);
}
