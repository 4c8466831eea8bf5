// Readback's window on the offscreen platform, against a real client installation in a
// temporary Wine prefix: start-up, the catalogue, day steps, delete, keys and wheel;
// showing a log, the find bar and searching every log, logs from elsewhere, the list's
// order, the date picker's keys, highlighted words, what assistive technology is told,
// the dark display and high pixel ratios.

#include "Controls.h"
#include "CopiedText.h"
#include "DatePicker.h"
#include "DateTyping.h"
#include "EventLoopTurns.h"
#include "FindBar.h"
#include "HighlightWords.h"
#include "HighlightWordsDialog.h"
#include "KmGauge.h"
#include "LogCatalogue.h"
#include "LogLoader.h"
#include "NativePath.h"
#include "Prompt.h"
#include "ScrollOverview.h"
#include "SearchLogsWindow.h"
#include "TextDisplay.h"
#include "TextSearch.h"
#include "ToolbarPictures.h"
#include "ViewerWindow.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QClipboard>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPrintDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <QVector3D>
#include <QWheelEvent>

#include <gtest/gtest.h>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using quvix::DatePicker;
using quvix::TBorderStyle;
using quvix::TForm1;
using quvix::TKmGauge;

namespace fs = std::filesystem;
using quvix::BoxKind;
using quvix::BoxRequest;

namespace {

// The status text the gauge carries after a completed start-up, compared as a whole. The
// command-line tests also use it as a sign that no log was loaded, since a shown log replaces it
// with another text such as "Done".
const QString ReadyText = QStringLiteral("Ready. Hit Enter for tomorrow, ESC for yesterday");
// Paragraphs are parted by bare carriage returns, not line feeds, and the comparison is exact.
// When the client's key was found but its folder was not, the box holds just this text. When no
// key was found, the window appends where it looked, so the registry tests build their expected
// text by adding to this one.
const QString MissingFolderText =
    QStringLiteral("There was an error locating the logs directory.\r\rIn order to view the "
                   "logs, this viewer should be in the Add-ons subfolder of Quvix.");
// The bare question is what appears when no log is shown. With a log shown, the window appends two
// carriage returns, the log's name, a comma and its long date, so a test with a selection has to
// extend this text before it compares.
const QString DeleteQuestion =
    QStringLiteral("Deletion is Forever.\r\rRemove this log from the disk?");

// A box as the window asked for it, with the gauge's state at that moment.
struct SeenBox
{
    // Error, Confirm or Plain, as the window asked for it. The delete tests depend on it to tell
    // the question from the failure report that may follow.
    BoxKind kind;
    QString text;
    // Stays empty when a box comes up while the fixture owns no window. Otherwise it is the step
    // the start-up had reached, for example "Looking for logs".
    QString gaugeText;
    // The gauge's value at the same moment, on its scale up to 100. Once start-up is over the
    // gauge returns to 0, so the step at which a box came up could not be read from the window
    // afterwards.
    float gaugeProgress;
};

// Calls back on every paint of the watched widget.
class PaintRecorder : public QObject
{
public:
    // The callback is taken by value and moved in, so the recorder owns it. Whatever the callback
    // captured by reference has to outlive the recorder.
    explicit PaintRecorder(std::function<void(QObject*)> onPaint) : onPaint_(std::move(onPaint)) {}

protected:
    // A Qt event filter runs before the watched widget handles the event, so the callback sees the
    // state that is about to be painted.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            onPaint_(watched);
        // Returning false passes the event on. With true the widget would not receive its paint
        // event, and the test would be changing the behaviour it is meant to observe.
        return false;
    }

private:
    // It receives the watched object, so one recorder could serve several widgets.
    std::function<void(QObject*)> onPaint_;
};

// A client installation in a temporary Wine prefix, boxes and dialogs scripted, and the
// window under test.
class WindowTest : public ::testing::Test
{
protected:
    // Builds the installation before a window exists, because a window reads the prefix, the
    // client's key and the user's settings while it starts. A fatal failure here makes googletest
    // skip the test body, but TearDown still runs.
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
#ifdef Q_OS_WIN
        // The client's key in the registry's 32-bit view, where the client writes it, and
        // the user's settings (the highlight words) in their registry key: under Wine the
        // test prefix's own, emptied before and after.
        client_ = dir_.path() + QStringLiteral("/Quvix");
        // The trailing slash is kept on purpose: paths are made by appending a day folder's name
        // straight to it.
        logs_ = client_ + QStringLiteral("/Logs/");
        ASSERT_TRUE(QDir().mkpath(logs_));
        clientKey().setValue(QStringLiteral("Default"),
                             QDir::toNativeSeparators(client_ + QStringLiteral("/quvix.exe")));
        userSettings().clear();
#else
        // Whether the variable was set is kept apart from its value, because an unset and an empty
        // variable read alike through qgetenv. TearDown needs the difference to choose between
        // setting it back and removing it.
        hadPrefix_ = qEnvironmentVariableIsSet("WINEPREFIX");
        savedPrefix_ = qgetenv("WINEPREFIX");
        qputenv("WINEPREFIX", QFile::encodeName(dir_.path()));
        client_ = dir_.path() + QStringLiteral("/drive_c/Quvix");
        logs_ = client_ + QStringLiteral("/Logs/");
        ASSERT_TRUE(QDir().mkpath(logs_));
        ASSERT_TRUE(QDir().mkpath(dir_.path() + QStringLiteral("/dosdevices")));
        // Wine maps drive letters through links in the dosdevices folder. The target is relative
        // to that folder, so "../drive_c" resolves to the drive_c beside it wherever the temporary
        // folder was made.
        ASSERT_TRUE(QFile::link(QStringLiteral("../drive_c"),
                                dir_.path() + QStringLiteral("/dosdevices/c:")));
        // There are two layers of escaping. The C++ literal's four backslashes put two into the
        // file, and the registry file's own escaping turns these into one, so the value read is
        // C:\Quvix\quvix.exe.
        register_("@=\"C:\\\\Quvix\\\\quvix.exe\"");
        // The user's settings (the highlight words) in the test's own folder.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           dir_.filePath(QStringLiteral("config")));
#endif
        // The handler stands in for message boxes: it records the request and answers at once, so
        // no test blocks on a modal box. It reads form_ when it is called rather than when it is
        // installed, and so follows the fixture from one window to the next. As it captures the
        // fixture, TearDown must take it out again.
        quvix::setBoxHandler([this](const BoxRequest& box) {
            boxes_.push_back({box.kind, box.text,
                              form_ ? control<TKmGauge>(*form_, "NG")->text() : QString(),
                              form_ ? control<TKmGauge>(*form_, "NG")->progress() : 0.0f});
            // One answer serves boxes of whatever kind. It matters for the delete question, where
            // false means the user declined.
            return answer_;
        });
    }
    // The order counts. The window goes first, while its handlers and folder still exist, so that
    // it lets go of open logs; then the files go, then the handlers, and last the environment or
    // the registry keys that the next test would otherwise inherit.
    void TearDown() override
    {
        // Also runs when a test has already reset the pointer or never made a window, since
        // resetting an empty unique_ptr does nothing.
        form_.reset();
        // Names that are no valid UTF-8 are beyond QTemporaryDir's own clean-up.
        std::error_code ignored;
        // The overload taking an error code does not throw, so a file that cannot be removed
        // leaves the test's own result alone. QTemporaryDir's destructor runs later and then has
        // little or nothing left to do.
        fs::remove_all(quvix::fsPath(dir_.path()), ignored);
        // The box handler captured this fixture, and dialog handlers capture locals of the test
        // that set them. Left installed, they would refer to destroyed objects as soon as the next
        // test raised a box.
        quvix::setBoxHandler(nullptr);
        quvix::setDialogHandler(nullptr);
#ifdef Q_OS_WIN
        // Here the keys belong to the whole prefix rather than to the temporary folder, so
        // deleting the folder would not remove what the test wrote.
        clientKey().clear();
        userSettings().clear();
#else
        // Puts back exactly what SetUp found: the old value if there was one, even an empty one,
        // and otherwise no variable at all.
        if (hadPrefix_)
            qputenv("WINEPREFIX", savedPrefix_);
        else
            qunsetenv("WINEPREFIX");
#endif
    }
#ifdef Q_OS_WIN
    // Registry32Format selects the 32-bit view even in a 64-bit program. The object is returned
    // without a copy, and being a temporary at its callers it is destroyed at the end of their
    // statement, which writes the change out before a window can look for it.
    static QSettings clientKey()
    {
        return QSettings(QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Tesmor Group\\Quvix"),
                         QSettings::Registry32Format);
    }
    // The organisation and application names have to be the ones the window saves under. If they
    // drifted apart, clearing here would miss the saved words, and one test's settings would show
    // up in the next.
    static QSettings userSettings()
    {
        return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Quvix"),
                         QStringLiteral("Readback"));
    }
#endif

    // The client's key with the given default-value line.
    void register_(const QByteArray& valueLine)
    {
        // WriteOnly truncates the file, so a call replaces the whole hive instead of adding to it.
        // A test can therefore call this in a loop, and a window started afterwards sees just the
        // latest value line.
        QFile hive(dir_.path() + QStringLiteral("/system.reg"));
        ASSERT_TRUE(hive.open(QIODevice::WriteOnly));
        // The value line goes in verbatim after the section header and its time stamp. It may hold
        // line breaks and further sections, which the code page test uses to add a second key to
        // the same hive.
        hive.write("WINE REGISTRY Version 2\n\n[Software\\\\Tesmor Group\\\\Quvix] 1700000000\n" +
                   valueLine + "\n");
    }
    // The canonical form of the logs folder the window should find.
    // (As the window shows folders: with the system's separators.)
    QString logsFolder() const
    {
        // Links are resolved because the window reports the resolved path, and a temporary folder
        // may itself lie behind a link. QDir::canonicalPath drops the trailing slash, hence the
        // one added, and it is empty for a folder that does not exist. Tests that delete the Logs
        // folder therefore have to ask the window for its path instead.
        return QDir::toNativeSeparators(QDir(logs_).canonicalPath() + QLatin1Char('/'));
    }
    // The folder's name comes from the program's own dayFolderName, for instance 2004_02_29 for 29
    // February 2004, so the fixture writes where the window looks. The DaySteps test pins that
    // form with literal names.
    fs::path dayFolder(QDate day) const
    {
        return quvix::fsPath(logsFolder() + quvix::dayFolderName(day));
    }
    // Replaces a log of the same name, since the stream truncates; tests that need a growing log
    // open the file themselves in append mode. The default text is one stamped line, which the
    // display shows as " hi" while stamps are off.
    void writeLog(QDate day, const std::string& name, const std::string& text = "[12:00] hi\r\n")
    {
        fs::create_directories(dayFolder(day));
        // Binary mode keeps the carriage returns and control bytes as given. Text mode on Windows
        // would turn each \n into \r\n and so change the line ends under test.
        std::ofstream(dayFolder(day) / name, std::ios::binary) << text;
    }

    // Creates the window, unless one waits to be started.
    TForm1& prepare()
    {
        // A window that was shown counts as used and is replaced, while one still hidden is handed
        // back. So prepare() followed by start() works on the same window, but a second start()
        // destroys the first, and references taken from it must not be used any more.
        if (!form_ || form_->isVisible())
            form_ = std::make_unique<TForm1>();
        return *form_;
    }
    // Shows and activates the window: its first activation runs the start-up.
    TForm1& start(std::vector<fs::path> parameters = {"/Q"})
    {
        // Returns the window a test may have prepared beforehand, so spies, event filters or
        // display lines put on it are in place when the start-up runs.
        TForm1& form = prepare();
        // The parameters must be set before the window is shown, because the first activation
        // reads them and later activations do not start up again.
        form.setParameters(std::move(parameters));
        form.show();
        QApplication::setActiveWindow(&form);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&form));
        // Tag goes from 0 to 1 when the first activation has been handled, even if the start-up
        // broke off on an error, so the wait says nothing about success. The checks here are
        // EXPECT ones, since googletest's ASSERT macros cannot be used in a function that returns
        // a value.
        EXPECT_TRUE(QTest::qWaitFor([&] { return form.Tag() == 1; }));
        return form;
    }

    // Reads the list from the window's control, not from the disk, and sorts it, so tests can
    // compare which logs are listed without depending on their order. A test of the order itself
    // must read the rows directly.
    std::vector<QString> listed() const
    {
        std::vector<QString> names;
        for (int row = 0; row < control<QListWidget>(*form_, "LL")->count(); ++row)
            names.push_back(control<QListWidget>(*form_, "LL")->item(row)->text());
        // Sorting is by plain character codes, so expected lists have to be written that way: '#'
        // (0x23) before '.' (0x2E) before letters, and capitals before small letters.
        std::sort(names.begin(), names.end());
        return names;
    }
    // Acts as a user's choice in the list: making the item current moves the selection, and the
    // window responds by showing that log. Choosing the item that is already current changes
    // nothing in the list, so it cannot be used to show a log again.
    void select(const QString& name)
    {
        const QList<QListWidgetItem*> found =
            control<QListWidget>(*form_, "LL")->findItems(name, Qt::MatchExactly);
        // A failed ASSERT leaves only this helper. The calling test goes on, so its later checks
        // may fail as well when a name is missing or listed twice.
        ASSERT_EQ(found.size(), 1) << name.toStdString();
        control<QListWidget>(*form_, "LL")->setCurrentItem(found.front());
    }
    // Enough display lines to scroll.
    void fillDisplay(int lines = 400)
    {
        // Style 7 is the first six designed styles plus colour 1, which is black text on the
        // display's own background. The lines go straight into the control, so no log is involved
        // and nothing counts as selected.
        for (int i = 0; i < lines; ++i)
            control<quvix::TRichView>(*form_, "RichView1")
                ->addNL(QStringLiteral("line %1").arg(i), 7);
        // Layout is done separately from adding: the scroll range checked below exists only after
        // the lines were formatted.
        control<quvix::TRichView>(*form_, "RichView1")->format();
        // The page and wheel tests move in steps of 10 up to position 40. With a shorter range the
        // steps would be cut off at the end and the expected numbers would not hold.
        ASSERT_GT(control<quvix::TRichView>(*form_, "RichView1")->maxVerticalPosition(), 40);
    }

    // Declared before the window so that it is destroyed after it, whatever path a test takes. It
    // holds the whole installation, and on Linux the settings too.
    QTemporaryDir dir_;
    // The client's program folder, in Qt's form with forward slashes.
    QString client_;
    // The Logs folder in the form it was created, links unresolved. logsFolder() gives the form
    // the window shows.
    QString logs_;
    // Tells TearDown whether WINEPREFIX existed at all, which the saved value alone cannot.
    bool hadPrefix_ = false;
    // Kept as raw bytes, so that a path in any encoding is put back unchanged.
    QByteArray savedPrefix_;
    // The window under test, owned here. It is null until prepare() or start() runs and after a
    // test resets it; tests do that to have the next window read its settings afresh.
    std::unique_ptr<TForm1> form_;
    // The boxes in the order they came up. The list grows over the whole test, across windows too,
    // so a test that raises boxes in several rounds clears it between them.
    std::vector<SeenBox> boxes_;
    // The default confirms, so a test about declining must set it to false before it triggers the
    // question.
    bool answer_ = true;
};

// Looks at the window before it is shown, so what it pins is the designed state: Tag 0, the gauge
// at "Ready", six text styles and every button as drawn. Start-up and the timer change much of
// this later.
TEST_F(WindowTest, ControlsAreThoseOfTheDesign)
{
    TForm1& form = prepare();
    EXPECT_EQ(form.objectName(), QStringLiteral("Form1"));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Quvix Log Viewer"));
    EXPECT_EQ(form.Tag(), 0);

    // The rows with enabled false are the gaps between button groups. They are tool buttons too,
    // so that flag decides below whether a focus policy of Tab and a picture are expected.
    const struct
    {
        const char* name;
        const char* caption;
        bool enabled;
        bool checkable;
    } buttons[] = {
        {"ToolButton1", "Clear", true, false},  {"ToolButton2", "Reload", true, false},
        {"ToolButton3", " ", false, false},     {"Formatted", "Formatted", true, true},
        {"Stamps", "Stamps", true, true},       {"ToolButton4", "", false, false},
        {"ToolButton5", "Delete", true, false}, {"ToolButton6", "Font", true, false},
        {"ToolButton9", "Print", true, false},  {"ToolButton7", "", false, false},
        {"ToolButton8", "Exit", true, false},
    };
    for (const auto& b : buttons) {
        // Looked up with findChild, which gives null for a missing or renamed button, so the
        // assertion can name the row instead of crashing on it.
        const auto* button = form.findChild<QToolButton*>(QLatin1String(b.name));
        ASSERT_NE(button, nullptr) << b.name;
        EXPECT_EQ(button->text(), QString::fromLatin1(b.caption)) << b.name;
        EXPECT_EQ(button->isEnabled(), b.enabled) << b.name;
        EXPECT_EQ(button->isCheckable(), b.checkable) << b.name;
        // Tab reaches the buttons; the gaps take no focus.
        EXPECT_EQ(button->focusPolicy(), b.enabled ? Qt::TabFocus : Qt::NoFocus) << b.name;
        if (b.enabled) {
            // QIcon::actualSize may return less than was asked for but not more. Getting the full
            // 16 by 16 shows that the button has a picture of that size, while an empty icon would
            // give an empty size.
            EXPECT_EQ(button->icon().actualSize(QSize(16, 16)), QSize(16, 16)) << b.name;
        }
    }
    EXPECT_TRUE(control<QToolButton>(form, "Formatted")->isChecked());
    EXPECT_FALSE(control<QToolButton>(form, "Stamps")->isChecked());

    EXPECT_EQ(control<QPushButton>(form, "SpeedButton1")->text(), QStringLiteral("<"));
    EXPECT_EQ(control<QPushButton>(form, "SpeedButton2")->text(), QStringLiteral(">"));
    EXPECT_TRUE(control<QDateEdit>(form, "DTP")->calendarPopup());
    // The window's own locale decides the format, so the expected text is derived from it and the
    // test holds under whatever locale it runs.
    EXPECT_EQ(control<QDateEdit>(form, "DTP")->displayFormat(),
              form.locale().dateFormat(QLocale::LongFormat));
    EXPECT_EQ(control<QListWidget>(form, "LL")->width(), 159);
    EXPECT_FALSE(control<QListWidget>(form, "LL")->isSortingEnabled());
    EXPECT_EQ(control<TKmGauge>(form, "NG")->text(), QStringLiteral("Ready"));
    EXPECT_EQ(control<TKmGauge>(form, "NG")->maxValue(), 100.0f);
    EXPECT_EQ(control<TKmGauge>(form, "NG")->foreColor(), QColor(0, 0, 128));
    EXPECT_EQ(control<TKmGauge>(form, "NG")->borderStyle(), TBorderStyle::bsNone);
    // The label is never shown; it stores the chosen font, from which the generated styles take
    // theirs. That is why its family and pixel size are pinned here although nobody sees it.
    EXPECT_EQ(control<QLabel>(form, "FontTemplate")->font().family(), QStringLiteral("Quvix"));
    EXPECT_EQ(control<QLabel>(form, "FontTemplate")->font().pixelSize(), 12);
    EXPECT_FALSE(control<QLabel>(form, "FontTemplate")->isVisibleTo(&form));
    // Just the designed styles exist so far. The 4096 generated ones are added when the window is
    // shown, which has its own test.
    EXPECT_EQ(control<quvix::TRVStyle>(form, "RVStyle1")->textStyleCount(), 6);
    EXPECT_EQ(control<quvix::TRVStyle>(form, "RVStyle1")->color(), QColor(192, 192, 192));
    EXPECT_EQ(control<QTimer>(form, "Timer1")->interval(), 1000);
    EXPECT_TRUE(control<QTimer>(form, "Timer1")->isActive());

    // The function keys come from these actions and not from the buttons. An empty QKeySequence in
    // the last row states that About has no key.
    const struct
    {
        QAction* action;
        const char* text;
        QKeySequence shortcut;
    } items[] = {
        {control<QAction>(form, "Exit1"), "E&xit", QKeySequence(Qt::Key_F10)},
        {control<QAction>(form, "New1"), "New", QKeySequence(Qt::Key_F2)},
        {control<QAction>(form, "Refresh1"), "Refresh", QKeySequence(Qt::Key_F5)},
        {control<QAction>(form, "Delete1"), "Delete", QKeySequence(Qt::Key_F8)},
        {control<QAction>(form, "About1"), "&About", QKeySequence()},
    };
    for (const auto& item : items) {
        EXPECT_EQ(item.action->text(), QString::fromLatin1(item.text));
        EXPECT_EQ(item.action->shortcut(), item.shortcut) << item.text;
        EXPECT_TRUE(item.action->isEnabled()) << item.text;
    }
    // The menu is hidden but its actions still carry shortcuts. They have to stay enabled, since a
    // disabled action would not react to its key.
    EXPECT_FALSE(control<QMenu>(form, "Hidden1")->menuAction()->isVisible());
    EXPECT_TRUE(control<QMenu>(form, "File1")->menuAction()->isVisible());
    EXPECT_TRUE(control<QMenu>(form, "Help1")->menuAction()->isVisible());
}

TEST_F(WindowTest, StartUpFindsTheLogsAndListsToday)
{
    const QDate today = QDate::currentDate();
    // The names cover what a listing might wrongly drop or include: a leading '#', a leading dot,
    // a subfolder and a log of the day before. The first two must be listed, and the last two must
    // not.
    writeLog(today, "#quvix.log");
    writeLog(today, ".hidden.log");
    writeLog(today, "alice.log");
    fs::create_directories(dayFolder(today) / "sub");
    writeLog(today.addDays(-1), "old.log");

    // Every start-up step reaches the screen: each change of the progress repaints the
    // gauge at once, with the step's text.
    std::vector<std::pair<QString, float>> painted;
    // The gauge is read at each paint, so a step counts just when it reached the screen. If the
    // texts were set without repainting at once, the steps in between would be merged and never
    // recorded.
    PaintRecorder recorder([&](QObject*) {
        painted.emplace_back(control<TKmGauge>(*form_, "NG")->text(),
                             control<TKmGauge>(*form_, "NG")->progress());
    });
    // Installed on the prepared, still hidden window, which start() then reuses. The recorder is a
    // local and dies before the window does; Qt removes a destroyed filter by itself.
    control<TKmGauge>(prepare(), "NG")->installEventFilter(&recorder);
    // The lower-case form is used once here, so the switch is shown to be taken in either case.
    // The other tests pass "/Q".
    TForm1& form = start({"/q"});
    const std::vector<std::pair<QString, float>> steps{{QStringLiteral("Looking for Quvix"), 10.0f},
                                                       {QStringLiteral("Looking for logs"), 50.0f},
                                                       {QStringLiteral("Enumerating ..."), 100.0f},
                                                       {ReadyText, 0.0f}};
    // Looks for the steps as a subsequence: each search goes on from where the last one stopped.
    // Extra repaints in between are accepted but a wrong order is not, and once one step is
    // missing the later ones are reported missing too.
    auto next = painted.begin();
    for (const auto& step : steps) {
        next = std::find(next, painted.end(), step);
        EXPECT_NE(next, painted.end()) << step.first.toStdString();
    }

    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(form.Tag(), 1);
    EXPECT_TRUE(form.isMaximized());
    EXPECT_EQ(form.LogsFolder(), logsFolder());
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Quvix Log Viewer - ") + logsFolder());
    EXPECT_EQ(control<TKmGauge>(form, "NG")->text(), ReadyText);
    EXPECT_EQ(control<TKmGauge>(form, "NG")->progress(), 0.0f);
    EXPECT_EQ(control<QDateEdit>(form, "DTP")->date(), today);
    EXPECT_EQ(form.DayFolder(), logsFolder() + quvix::dayFolderName(today) + QDir::separator());
    EXPECT_EQ(listed(),
              (std::vector<QString>{QStringLiteral("#quvix.log"), QStringLiteral(".hidden.log"),
                                    QStringLiteral("alice.log")}));
    // The day is listed but no log is picked, so nothing is shown until the user chooses one.
    EXPECT_TRUE(control<QListWidget>(form, "LL")->selectedItems().isEmpty());
    EXPECT_TRUE(form.SelectedLogPath().empty());
    EXPECT_FALSE(form.terminationRequested());
    EXPECT_EQ(QApplication::focusWidget(), control<QDateEdit>(form, "DTP"));

    // Later activations only maximise again.
    form.showNormal();
    // Called directly, as a later activation would. Tag is already 1, so the start-up must not run
    // again: the window is maximised from its normal size and no new box appears.
    form.FormActivate(&form);
    EXPECT_TRUE(form.isMaximized());
    EXPECT_TRUE(boxes_.empty());
}

// The key's value as the client may have written it, in a Wine prefix's registry file:
// Linux only (WindowsRegistryTest reads values through the Windows registry).
#ifndef Q_OS_WIN
TEST_F(WindowTest, LogsFolderIsBesideTheRegisteredProgram)
{
    // The expected paths start from the resolved drive_c, because that is how the window reports a
    // folder it reached through the drive link.
    const QString driveC = QDir(dir_.path() + QStringLiteral("/drive_c")).canonicalPath();
    // The row whose value is C:\Quvix without a trailing backslash needs this folder. That value
    // is taken as a program called Quvix lying in C:\, so its logs are expected in C:\Logs.
    ASSERT_TRUE(QDir().mkpath(driveC + QStringLiteral("/Logs")));
    // The rows vary how the value is written: a program's path, a folder with a trailing backslash
    // and a small drive letter, a path with no backslash at the end, the expandable string type
    // str(2), and a Unix path. The last one is used as it stands, so its expected folder is not
    // the resolved form.
    const struct
    {
        QByteArray value;
        QString logsFolder;
    } cases[] = {
        {"@=\"C:\\\\Quvix\\\\quvix.exe\"", logsFolder()},
        {"@=\"c:\\\\Quvix\\\\\"", logsFolder()},
        {"@=\"C:\\\\Quvix\"", driveC + QStringLiteral("/Logs/")},
        {"@=str(2):\"C:\\\\Quvix\\\\quvix.exe\"", logsFolder()},
        {"@=\"" + QFile::encodeName(client_) + "/quvix.exe\"", client_ + QStringLiteral("/Logs/")},
    };
    for (const auto& c : cases) {
        // The hive is rewritten before a window is started, as the key is read during start-up.
        // start() makes a new window each round because the previous one is visible.
        register_(c.value);
        TForm1& form = start();
        EXPECT_EQ(form.LogsFolder(), c.logsFolder) << c.value.constData();
        EXPECT_EQ(form.windowTitle(), QStringLiteral("Quvix Log Viewer - ") + c.logsFolder);
        EXPECT_TRUE(boxes_.empty()) << c.value.constData();
        boxes_.clear();
    }
}

#endif

#ifndef Q_OS_WIN
// A client under Program Files that Windows redirects: its key and, for a day, some of its
// logs are in the user's VirtualStore (under Wine the prefix's user.reg and local
// application data). The window lists the day as the client sees it and acts on the file
// the client writes.
TEST_F(WindowTest, DaySplitBetweenTheLogsFolderAndItsVirtualStoreTwin)
{
    // The window reports paths with links resolved, so both trees are built from the resolved
    // drive folder.
    const QString driveC = QDir(dir_.path() + QStringLiteral("/drive_c")).canonicalPath();
    const QString real = driveC + QStringLiteral("/Program Files (x86)/Quvix/Logs/");
    const QString twin =
        driveC +
        QStringLiteral("/users/alice/AppData/Local/VirtualStore/Program Files (x86)/Quvix/Logs/");
    QFile::remove(dir_.path() +
                  QStringLiteral("/system.reg")); // no machine key: only the VirtualStore's
    {
        // The first section tells where the client is installed, and the second where the user's
        // local application data lies. The twin's path is the second folder, then VirtualStore,
        // then the installation path without its drive letter.
        QFile user(dir_.path() + QStringLiteral("/user.reg"));
        ASSERT_TRUE(user.open(QIODevice::WriteOnly));
        user.write(
            "WINE REGISTRY Version 2\n\n"
            "[Software\\\\Classes\\\\VirtualStore\\\\MACHINE\\\\SOFTWARE\\\\WOW6432Node\\\\Tesmor "
            "Group\\\\Quvix]\n"
            "@=\"C:\\\\Program Files (x86)\\\\Quvix\\\\quvix.exe\"\n"
            "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Explorer\\\\Shell Folders]\n"
            "\"Local AppData\"=\"C:\\\\users\\\\alice\\\\AppData\\\\Local\"\n");
    }
    const QDate today = QDate::currentDate();
    const fs::path realDay = quvix::fsPath(real + quvix::dayFolderName(today));
    const fs::path twinDay = quvix::fsPath(twin + quvix::dayFolderName(today));
    // writeLog cannot serve here, because it writes under the fixture's own Logs folder. This one
    // takes a full path, so a file can be put on either side.
    const auto write = [](const fs::path& file, const std::string& text) {
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
    };

    // Only the twin has a Logs folder (the client made it while redirected): no box.
    write(twinDay / "#quvix.log", "[12:00] redirected\r\n");
    // This window is destroyed by the next start(), so the reference must not be used after that
    // call.
    TForm1& first = start();
    EXPECT_TRUE(boxes_.empty());
    // The real folder is reported although it does not exist yet on disk. It remains the client's
    // folder, and the twin just supplies files for it.
    EXPECT_EQ(first.LogsFolder(), real);
    EXPECT_EQ(listed(), (std::vector<QString>{QStringLiteral("#quvix.log")}));

    // The day split: the twin's copy of a log wins over the real folder's.
    write(realDay / "#quvix.log", "[11:00] old\r\n");
    // After these writes the real folder has #quvix.log and alice.log, and the twin has #quvix.log
    // and bob.log. Merged by name that makes three rows and not four.
    write(realDay / "alice.log", "[11:00] real\r\n");
    write(twinDay / "bob.log", "[12:00] twin\r\n");
    TForm1& form = start();
    EXPECT_EQ(listed(),
              (std::vector<QString>{QStringLiteral("#quvix.log"), QStringLiteral("alice.log"),
                                    QStringLiteral("bob.log")}));
    select(QStringLiteral("#quvix.log"));
    // One name stands for two files, so the path behind the row is what matters: the twin's copy,
    // which the client is writing to, is the one shown and deleted.
    EXPECT_EQ(form.SelectedLogPath(), twinDay / "#quvix.log");
    select(QStringLiteral("alice.log"));
    EXPECT_EQ(form.SelectedLogPath(), realDay / "alice.log");

    // A log the client starts in the twin today appears while the window is open.
    write(twinDay / "carol.log", "[12:30] new\r\n");
    // Four rows are #quvix, alice, bob and carol. The wait lets the window notice the new file by
    // itself; nothing in the test refreshes the list.
    EXPECT_TRUE(QTest::qWaitFor([&] { return listed().size() == 4; }));

    // Delete removes the file the client writes; the real folder's older copy is what the
    // client sees then, and is listed.
    select(QStringLiteral("#quvix.log"));
    answer_ = true;
    control<QAction>(form, "Delete1")->trigger();
    EXPECT_FALSE(fs::exists(twinDay / "#quvix.log"));
    EXPECT_TRUE(fs::exists(realDay / "#quvix.log"));
    // The count stays at four after the delete, since the row for #quvix.log now stands for the
    // real folder's copy. Selecting it again proves that the path behind the row changed.
    EXPECT_EQ(listed().size(), 4u);
    select(QStringLiteral("#quvix.log"));
    EXPECT_EQ(form.SelectedLogPath(), realDay / "#quvix.log");
}
#endif

#ifdef Q_OS_WIN
// No client's key at all: on Windows too the box keeps its text and says which keys and
// views were read.
TEST_F(WindowTest, MissingClientKeyNamesTheKeysAndViewsRead)
{
    // SetUp wrote the key, so it has to be emptied for this case before the window starts.
    clientKey().clear();
    start();
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text,
              MissingFolderText +
                  QStringLiteral(
                      "\r\rLooked for the key HKEY_LOCAL_MACHINE\\Software\\Tesmor Group\\Quvix "
                      "in the registry's 32-bit view, then its 64-bit view, and for the user's "
                      "VirtualStore key HKEY_CURRENT_USER\\Software\\Classes\\VirtualStore\\"
                      "MACHINE\\SOFTWARE\\WOW6432Node\\Tesmor Group\\Quvix."));
}
#endif

// The key is valid and just the folder it leads to is gone. So the box holds the plain message,
// without the list of places searched that a missing key adds.
TEST_F(WindowTest, MissingLogsFolderIsReportedAndEndsTheProgram)
{
    ASSERT_TRUE(QDir(logs_).removeRecursively());
    // The spy goes on the prepared window, because the signal is emitted during the start-up.
    // Attached after start(), it would have missed it.
    QSignalSpy terminate(&prepare(), &TForm1::terminateRequested);
    TForm1& form = start();
    EXPECT_EQ(terminate.count(), 1);

    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].kind, BoxKind::Error);
    EXPECT_EQ(boxes_[0].text, MissingFolderText);
    // The gauge shows at which step the box came up. By the time start() returns it is back at the
    // ready text and 0.
    EXPECT_EQ(boxes_[0].gaugeText, QStringLiteral("Looking for logs"));
    EXPECT_EQ(boxes_[0].gaugeProgress, 50.0f);
    // Ending is requested by a signal and a flag and does not close the process, so the test can
    // go on to inspect the window.
    EXPECT_TRUE(form.terminationRequested());
    // The start-up still ends: caption, status and an empty list.
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Quvix Log Viewer - ") + form.LogsFolder());
    EXPECT_EQ(control<TKmGauge>(form, "NG")->text(), ReadyText);
    EXPECT_EQ(control<QListWidget>(form, "LL")->count(), 0);
}

// The key's value as the client may have written it, in a Wine prefix's registry file:
// Linux only (WindowsRegistryTest reads values through the Windows registry).
#ifndef Q_OS_WIN
TEST_F(WindowTest, RegistryWithoutAValueGivesTheRelativeFolder)
{
    // No client found: the box says where it was looked for.
#ifdef Q_OS_WIN
    const QString expected = MissingFolderText;
#else
    // The prefix's path is part of the message, so the expected text is put together from this
    // test's temporary folder. The wording has to match to the character.
    const QString expected =
        MissingFolderText +
        QStringLiteral("\r\rLooked for the key HKEY_LOCAL_MACHINE\\Software\\Tesmor "
                       "Group\\Quvix (its 32-bit view first) and the user's VirtualStore key "
                       "HKEY_CURRENT_USER\\Software\\Classes\\VirtualStore\\MACHINE\\SOFTWARE\\"
                       "WOW6432Node\\Tesmor Group\\Quvix in the Wine prefix ") +
        dir_.path() + QStringLiteral("; the environment variable WINEPREFIX names another prefix.");
#endif
    // The rows are four ways to have no usable default value: a value under another name, an empty
    // string, an empty binary value and no hive at all. The empty byte array marks the last of
    // these, and it is never written as a value line.
    const struct
    {
        QByteArray value;
    } cases[] = {{"\"Other\"=\"x\""}, {"@=\"\""}, {"@=hex:"}, {QByteArray()}};
    for (const auto& c : cases) {
        // This row has to stay last, or at least follow one that wrote a hive: removing the file
        // is asserted, and it would fail if there were none.
        if (c.value.isEmpty())
            ASSERT_TRUE(
                QFile::remove(dir_.path() + QStringLiteral("/system.reg"))); // no hive at all
        else
            register_(c.value);
        TForm1& form = start();
        // With no client found the folder falls back to a relative name, so whether it exists
        // depends on the directory the test runs in. The single box expected next relies on that
        // directory having no Logs folder.
        EXPECT_EQ(form.LogsFolder(), QStringLiteral("Logs/")) << c.value.constData();
        ASSERT_EQ(boxes_.size(), 1u) << c.value.constData(); // no Logs folder here
        EXPECT_EQ(boxes_[0].text, expected);
        // Boxes add up across windows, so without this the next row's count of one would fail.
        boxes_.clear();
    }
}

// A value of a number type raises an error that ends the start-up where it stands. The gauge stays
// at its 50 step and the caption gets no folder, unlike the missing-folder case, which reports its
// box and then finishes.
TEST_F(WindowTest, WrongRegistryTypeStopsTheStartUp)
{
    register_("@=dword:00000001");
    TForm1& form = start();
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].kind, BoxKind::Error);
    EXPECT_EQ(boxes_[0].text, QStringLiteral("Invalid data type for ''"));
    EXPECT_EQ(control<TKmGauge>(form, "NG")->text(), QStringLiteral("Looking for logs"));
    EXPECT_EQ(control<TKmGauge>(form, "NG")->progress(), 50.0f);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Quvix Log Viewer"));
    // Tag is set although the start-up failed. That is what makes the activation below do nothing
    // instead of reading the key and showing the box a second time.
    EXPECT_EQ(form.Tag(), 1);
    EXPECT_FALSE(form.terminationRequested());

    form.FormActivate(&form); // never again
    EXPECT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(control<TKmGauge>(form, "NG")->text(), QStringLiteral("Looking for logs"));
}
#endif

TEST_F(WindowTest, CommandLineLogIsHandedToTheDisplay)
{
    // A log in today's folder, so the list can be checked in all three rows: it must have its one
    // entry whether or not the parameter was shown.
    writeLog(QDate::currentDate(), "listed.log");
    const fs::path log = quvix::fsPath(dir_.path()) / "elsewhere.log";
    std::ofstream(log, std::ios::binary) << "[12:00] from the command line\r\n";
    // A path counts as a log when it is the first parameter and is a file. In the second row the
    // switch comes first, so the path after it is ignored.
    const struct
    {
        std::vector<fs::path> parameters;
        bool shown;
    } cases[] = {
        {{log}, true},
        {{"/Q", log}, false},                  // only the first parameter counts
        {{quvix::fsPath(dir_.path())}, false}, // a folder is no log
    };
    for (const auto& c : cases) {
        // A line put into the display before the start serves as a marker. If it is still the
        // single line afterwards, the parameter was not loaded; a loaded log replaces it.
        control<quvix::TRichView>(prepare(), "RichView1")->addNL(QStringLiteral("before"), 7);
        control<quvix::TRichView>(*form_, "RichView1")->format();
        TForm1& form = start(c.parameters);
        EXPECT_TRUE(boxes_.empty());
        // Both sides are booleans. The ready text has to be there exactly when no log was shown,
        // because showing one ends with a different status.
        EXPECT_EQ(control<TKmGauge>(form, "NG")->text() == ReadyText, !c.shown);
        const bool kept =
            control<quvix::TRichView>(form, "RichView1")->lineCount() == 1 &&
            control<quvix::TRichView>(form, "RichView1")->lineText(0) == QStringLiteral("before");
        EXPECT_EQ(kept, !c.shown);
        EXPECT_EQ(control<QListWidget>(form, "LL")->count(),
                  1); // the day's list is there either way
    }
}

// The dates test the calendar rather than the window: 2004 and 2000 have a 29 February, 1900 does
// not although it divides by four, and two rows cross a year's end, one of them a century's. A
// picker that counted days by hand would fail on one of these.
TEST_F(WindowTest, DaySteps)
{
    TForm1& form = start();
    const struct
    {
        QDate from;
        QPushButton* button;
        QDate to;
        const char* folder;
    } cases[] = {
        {QDate(2004, 3, 1), control<QPushButton>(form, "SpeedButton1"), QDate(2004, 2, 29),
         "2004_02_29"},
        {QDate(2001, 12, 31), control<QPushButton>(form, "SpeedButton2"), QDate(2002, 1, 1),
         "2002_01_01"},
        {QDate(2000, 1, 1), control<QPushButton>(form, "SpeedButton1"), QDate(1999, 12, 31),
         "1999_12_31"},
        {QDate(1900, 3, 1), control<QPushButton>(form, "SpeedButton1"), QDate(1900, 2, 28),
         "1900_02_28"},
        {QDate(2000, 2, 28), control<QPushButton>(form, "SpeedButton2"), QDate(2000, 2, 29),
         "2000_02_29"},
        {QDate(2001, 7, 2), control<QPushButton>(form, "SpeedButton2"), QDate(2001, 7, 3),
         "2001_07_03"},
    };
    // Watches for the picker's change signal, through which a date set by the user rebuilds the
    // list. A day button has to rebuild it by itself without that signal, or the list would be
    // built twice.
    QSignalSpy changes(control<QDateEdit>(form, "DTP"), &QDateEdit::dateChanged);
    for (const auto& c : cases) {
        // Only the day stepped to gets a log, and the day stepped from has to stay empty for the
        // zero count below. A new row must therefore not start from a day that another row steps
        // to.
        writeLog(c.to, "log of the day");
        // The date must differ from the one the previous row ended on; otherwise no signal is
        // emitted and the count of one fails.
        control<QDateEdit>(form, "DTP")->setDate(c.from); // as the user would: one rebuild
        EXPECT_EQ(changes.count(), 1);
        changes.clear();
        EXPECT_EQ(control<QListWidget>(form, "LL")->count(), 0);
        c.button->click();
        EXPECT_EQ(changes.count(), 0) << c.folder; // no second rebuild through the picker
        EXPECT_EQ(control<QDateEdit>(form, "DTP")->date(), c.to);
        // The expected folder is a literal and not computed, so this line is what fixes the names
        // of the day folders: year, month and day with leading zeros, joined by underscores.
        EXPECT_EQ(form.DayFolder(), logsFolder() + QLatin1String(c.folder) + QDir::separator());
        EXPECT_EQ(listed(), std::vector<QString>{QStringLiteral("log of the day")}) << c.folder;
    }
}

TEST_F(WindowTest, EnterAndEscStepTheDay)
{
    TForm1& form = start();
    const QDate today = QDate::currentDate();
    QTest::keyClick(&form, Qt::Key_Return);
    EXPECT_EQ(control<QDateEdit>(form, "DTP")->date(), today.addDays(1));
    // Sent to whichever control has the focus, which after start-up is the picker, so this also
    // shows that the picker lets Esc through. One day forward and two back end on yesterday.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(control<QDateEdit>(form, "DTP")->date(), today.addDays(-1));
    control<QListWidget>(form, "LL")->setFocus();
    // The keypad's Enter is another key code than Return, and both must step forward. From
    // yesterday it leads back to today.
    QTest::keyClick(control<QListWidget>(form, "LL"), Qt::Key_Enter);
    EXPECT_EQ(control<QDateEdit>(form, "DTP")->date(), today);
    control<QPushButton>(form, "SpeedButton1")
        ->setFocus(); // a focused day button takes Enter itself
    // If the window took this key as well, the two steps would cancel out and the date would stay
    // at today. Ending on yesterday shows that just the button acted.
    QTest::keyClick(control<QPushButton>(form, "SpeedButton1"), Qt::Key_Return);
    EXPECT_EQ(control<QDateEdit>(form, "DTP")->date(), today.addDays(-1));
}

// The list belongs to the chosen day, but the display belongs to the log last shown. Stepping a
// day empties the selection and leaves the text alone.
TEST_F(WindowTest, ChangingTheDayKeepsTheDisplay)
{
    const QDate today = QDate::currentDate();
    writeLog(today, "a.log");
    TForm1& form = start();
    select(QStringLiteral("a.log"));
    EXPECT_EQ(form.SelectedLogPath(), dayFolder(today) / "a.log");
    ASSERT_EQ(control<quvix::TRichView>(form, "RichView1")->lineCount(), 1);
    // With stamps off, the bracketed time is removed and the space after it stays, so "[12:00] hi"
    // reads " hi". Many expected texts below begin with a space for this reason.
    EXPECT_EQ(control<quvix::TRichView>(form, "RichView1")->lineText(0), QStringLiteral(" hi"));
    control<QPushButton>(form, "SpeedButton1")->click();
    EXPECT_TRUE(control<QListWidget>(form, "LL")->selectedItems().isEmpty());
    EXPECT_TRUE(form.SelectedLogPath().empty());
    ASSERT_EQ(control<quvix::TRichView>(form, "RichView1")->lineCount(), 1);
    EXPECT_EQ(control<quvix::TRichView>(form, "RichView1")->lineText(0), QStringLiteral(" hi"));
}

TEST_F(WindowTest, ClickingTheSelectedLogShowsItAgain)
{
    writeLog(QDate::currentDate(), "a.log");
    writeLog(QDate::currentDate(), "b.log");
    TForm1& form = start();
    // The marker makes a reload visible: it replaces the text, so if it is still there after an
    // action the log was not shown again. Comparing the log's own text could not tell a reload
    // from doing nothing.
    auto mark = [&] {
        control<quvix::TRichView>(form, "RichView1")->clear();
        control<quvix::TRichView>(form, "RichView1")->addNL(QStringLiteral("marker"), 7);
        control<quvix::TRichView>(form, "RichView1")->format();
    };
    // True while nothing has touched the display since mark(). The line count comes first, so that
    // lineText is not asked about an empty display.
    auto marked = [&] {
        return control<quvix::TRichView>(form, "RichView1")->lineCount() == 1 &&
               control<quvix::TRichView>(form, "RichView1")->lineText(0) ==
                   QStringLiteral("marker");
    };
    // A genuine mouse click on the middle of the row, in the coordinates of the list's viewport.
    // Setting the current item in code would not do here, because a second click on a selected row
    // changes no selection and still has to show the log.
    auto click = [&](const QString& name) {
        QListWidgetItem* item =
            control<QListWidget>(form, "LL")->findItems(name, Qt::MatchExactly).value(0);
        ASSERT_NE(item, nullptr);
        QTest::mouseClick(control<QListWidget>(form, "LL")->viewport(), Qt::LeftButton,
                          Qt::NoModifier,
                          control<QListWidget>(form, "LL")->visualItemRect(item).center());
    };
    const QString first =
        control<QListWidget>(form, "LL")->item(0)->text(); // the file system's order
    const QString second = control<QListWidget>(form, "LL")->item(1)->text();
    mark();
    click(first); // selects and shows
    EXPECT_FALSE(marked());
    // Compared with the row's text read before, so the test holds whatever order the two logs are
    // listed in.
    EXPECT_EQ(quvix::qtPath(form.SelectedLogPath().filename()), first);
    mark();
    click(first); // already selected: shown again
    EXPECT_FALSE(marked());
    mark();
    // Moves from the first row to the second. A change of selection by key must show the log just
    // as a click does.
    QTest::keyClick(control<QListWidget>(form, "LL"),
                    Qt::Key_Down); // the keyboard moves the selection
    EXPECT_FALSE(marked());
    EXPECT_EQ(quvix::qtPath(form.SelectedLogPath().filename()), second);
}

TEST_F(WindowTest, TimerEnablesDeleteAndReloadForAnExistingLog)
{
    const QDate today = QDate::currentDate();
    writeLog(today, "a.log");
    TForm1& form = start();
    EXPECT_TRUE(
        control<QToolButton>(form, "ToolButton5")->isEnabled()); // as designed until the first tick
    // The slot is called directly instead of waiting a second for the tick. Both buttons start
    // enabled by design, and with no log chosen the first tick turns them off.
    form.Timer1Timer(control<QTimer>(form, "Timer1"));
    EXPECT_FALSE(control<QToolButton>(form, "ToolButton5")->isEnabled());
    EXPECT_FALSE(control<QToolButton>(form, "ToolButton2")->isEnabled());
    // The tick changes the two toolbar buttons, not the actions behind the function keys. F5 and
    // F8 therefore go on working while the buttons are grey.
    EXPECT_TRUE(control<QAction>(form, "Delete1")->isEnabled());
    EXPECT_TRUE(control<QAction>(form, "Refresh1")->isEnabled());

    select(QStringLiteral("a.log"));
    form.Timer1Timer(control<QTimer>(form, "Timer1"));
    EXPECT_TRUE(control<QToolButton>(form, "ToolButton5")->isEnabled());
    EXPECT_TRUE(control<QToolButton>(form, "ToolButton2")->isEnabled());

#ifdef Q_OS_WIN
    // Wine keeps a removed file's name while a program holds it open (as Windows did
    // before its POSIX deletes): the display lets go of it first.
    form.NewClick(nullptr);
#endif
    // Being selected is not enough: the tick looks whether the file is still there, so a log
    // removed by another program turns both buttons off again.
    fs::remove(dayFolder(today) / "a.log"); // another program removes it
    form.Timer1Timer(control<QTimer>(form, "Timer1"));
    EXPECT_FALSE(control<QToolButton>(form, "ToolButton5")->isEnabled());
    EXPECT_FALSE(control<QToolButton>(form, "ToolButton2")->isEnabled());
}

// A day as the window writes it (the date picker's format).
QString longDate(const TForm1& form, QDate day)
{
    // Uses the picker's display format with the default locale, which gives the text the window
    // puts into the delete question and the caption. Tests call it instead of spelling out a date,
    // so they hold under any locale.
    return QLocale().toString(day, control<QDateEdit>(form, "DTP")->displayFormat());
}

TEST_F(WindowTest, DeleteFlows)
{
    const QDate today = QDate::currentDate();
    // A row gives the starting state, the user's answer and what must be left: the boxes, the rows
    // of the list and the selection. "already gone" expects both the question and the failure
    // report, and still the row is dropped. "nothing selected" is asked and confirmed, and removes
    // nothing.
    const struct
    {
        const char* what;
        bool select;
        bool goneBefore; // another program deleted it first
        bool answer;
        std::vector<QString> boxes;     // texts, in order
        std::vector<QString> remaining; // in LL afterwards
        bool stillSelected;
    } cases[] = {
        {"declined",
         true,
         false,
         false,
         {DeleteQuestion},
         {QStringLiteral("a.log"), QStringLiteral("b.log")},
         true},
        {"confirmed", true, false, true, {DeleteQuestion}, {QStringLiteral("b.log")}, false},
        {"already gone",
         true,
         true,
         true,
         {DeleteQuestion, QStringLiteral("Deletion failed.")},
         {QStringLiteral("b.log")},
         false},
        {"nothing selected",
         false,
         false,
         true,
         {DeleteQuestion},
         {QStringLiteral("a.log"), QStringLiteral("b.log")},
         false},
    };
    for (const auto& c : cases) {
        // Written anew in every round, since earlier rows delete a.log or leave it.
        writeLog(today, "a.log");
        writeLog(today, "b.log");
        TForm1& form = start();
        if (c.select)
            select(QStringLiteral("a.log"));
        // Done after the selection, so the window still shows the log and offers to delete it.
        // Removed earlier, the log would not have been listed at all.
        if (c.goneBefore)
            fs::remove(dayFolder(today) / "a.log");
        answer_ = c.answer;
        // Cleared just before the action, so the boxes compared are those of this delete.
        boxes_.clear();
        control<QAction>(form, "Delete1")->trigger();

        std::vector<QString> texts;
        for (const SeenBox& box : boxes_)
            texts.push_back(box.text);
        std::vector<QString> expected = c.boxes;
        // In the rows without a selection no log is shown either, so the question stays bare.
        if (c.select) // the log it removes is named
            expected[0] += QStringLiteral("\r\ra.log, ") + longDate(form, today);
        EXPECT_EQ(texts, expected) << c.what;
        ASSERT_FALSE(boxes_.empty());
        EXPECT_EQ(boxes_[0].kind, BoxKind::Confirm);
        if (boxes_.size() > 1) {
            EXPECT_EQ(boxes_[1].kind, BoxKind::Error);
        }
        EXPECT_EQ(listed(), c.remaining) << c.what;
        EXPECT_EQ(!control<QListWidget>(form, "LL")->selectedItems().isEmpty(), c.stillSelected)
            << c.what;
        // The conditional covers the whole of "declined or nothing selected". In those rows the
        // file must still exist unless the test itself removed it. In the others it must be gone,
        // whether the window deleted it or it went before.
        EXPECT_EQ(fs::exists(dayFolder(today) / "a.log"),
                  !c.answer || !c.select ? !c.goneBefore : false)
            << c.what;
    }
}

TEST_F(WindowTest, ShortcutsWorkWhileTheHiddenMenuIsNeverShown)
{
    writeLog(QDate::currentDate(), "a.log");
    TForm1& form = start();
    // Puts the toolbar into the disabled state first, so the function keys below are shown to work
    // independently of the buttons.
    form.Timer1Timer(control<QTimer>(form, "Timer1")); // Delete and Reload disabled on the toolbar
    ASSERT_FALSE(control<QToolButton>(form, "ToolButton5")->isEnabled());

    control<quvix::TRichView>(form, "RichView1")->addNL(QStringLiteral("text"), 7);
    control<quvix::TRichView>(form, "RichView1")->format();
    // With no log selected or shown there is nothing to read again, so the hand-made line must
    // survive. F2 then clears it, which also shows that the line was still there to clear.
    QTest::keyClick(&form, Qt::Key_F5); // Reload with nothing selected: no change
    EXPECT_EQ(control<quvix::TRichView>(form, "RichView1")->lineCount(), 1);
    QTest::keyClick(&form, Qt::Key_F2); // Clear
    EXPECT_EQ(control<quvix::TRichView>(form, "RichView1")->lineCount(), 0);

    answer_ = false;
    QTest::keyClick(&form, Qt::Key_F8);
    ASSERT_EQ(boxes_.size(), 1u);
    // No log is shown at this point, so the question names none.
    EXPECT_EQ(boxes_[0].text, DeleteQuestion);

    EXPECT_FALSE(form.terminationRequested());
    // F10 raises the flag and does not end the process, which is what allows the check that
    // follows.
    QTest::keyClick(&form, Qt::Key_F10);
    EXPECT_TRUE(form.terminationRequested());
}

// A log's link, cut by a colour code, is one link in the window's display: a click on
// either colour opens it, through the display's seam.
TEST_F(WindowTest, ClickOnALinkInALogOpensIt)
{
    std::vector<QUrl> opened;
    // The opener belongs to the class and not to one display, so it stays for later tests until it
    // is reset at the end. It captures a local vector and must not outlive this function.
    quvix::TRichView::setLinkOpener([&](const QUrl& url) { opened.push_back(url); });
    const fs::path log = quvix::fsPath(dir_.path()) / "links.log";
    // The address is cut in two by a colour change in the middle of "example". The literal is
    // split after \x03 because a hex escape in C++ takes every hex digit that follows, so \x034
    // would be one character and not a code with its colour.
    std::ofstream(log, std::ios::binary) << "[12:00] <a> see \x03"
                                            "4http://exa\x03"
                                            "12mple.org/x\x03, or not\r\n"
                                            "[12:01] <b> javascript:alert(1)\r\n";
    TForm1& form = start({log});
    quvix::TRichView& view = *control<quvix::TRichView>(form, "RichView1");
    ASSERT_EQ(view.lineCount(), 2);
    // The middle of the first row: the margin above the text plus half a row. The same x positions
    // one row height further down probe the second line.
    const int y = quvix::TRichView::Margin + view.rowHeight() / 2;
    std::vector<int> linked; // the columns of pixels over the link
    for (int x = 0; x < view.viewport()->width(); ++x) {
        if (view.linkAt(QPoint(x, y)).isValid())
            linked.push_back(x);
    }
    ASSERT_FALSE(linked.empty());
    // For neighbouring pixels, last minus first plus one equals their number: 10, 11 and 12 give
    // 3. A gap at the colour change would make the left side larger.
    EXPECT_EQ(linked.back() - linked.front() + 1, int(linked.size())); // one stretch
    // Two pixels in from either end, so the first click falls on the part in the first colour and
    // the other on the part in the second. Both have to open the whole address and not their half.
    for (const int x : {linked.front() + 2, linked.back() - 2}) {
        QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(x, y));
    }
    EXPECT_EQ(opened, (std::vector<QUrl>{QUrl(QStringLiteral("http://example.org/x")),
                                         QUrl(QStringLiteral("http://example.org/x"))}));
    // The second log line holds a javascript: address. No pixel of it may count as a link, so a
    // click there can open nothing.
    for (int x = 0; x < view.viewport()->width(); ++x)
        EXPECT_FALSE(view.linkAt(QPoint(x, y + view.rowHeight())).isValid()) << x;
    // Gives the display its own way of opening links back, before the vector that the lambda
    // writes to goes out of scope.
    quvix::TRichView::setLinkOpener(nullptr);
}

TEST_F(WindowTest, PageKeysAndShiftMoveTheDisplay)
{
    TForm1& form = start();
    form.resize(600, 400);
    fillDisplay();
    quvix::TRichView& view = *control<quvix::TRichView>(form, "RichView1");
    const int bottom = view.maxVerticalPosition();
    // The steps form one sequence, and each starts where the one before it ended: 0, 10, 20, 10,
    // the bottom, and so on. A plain step is 10 units, Shift goes to the end, and at either end a
    // further step stays put.
    const struct
    {
        int key;
        Qt::KeyboardModifiers shift;
        int expected;
    } steps[] = {
        {Qt::Key_PageDown, Qt::NoModifier, 10},
        {Qt::Key_PageDown, Qt::NoModifier, 20},
        {Qt::Key_PageUp, Qt::ControlModifier, 10}, // only Shift counts
        {Qt::Key_PageDown, Qt::ShiftModifier, bottom},
        {Qt::Key_PageDown, Qt::NoModifier, bottom},
        {Qt::Key_PageUp, Qt::NoModifier, bottom - 10},
        {Qt::Key_PageUp, Qt::ShiftModifier | Qt::AltModifier, 0},
        {Qt::Key_PageUp, Qt::NoModifier, 0},
    };
    for (const auto& s : steps) {
        // The key is passed by reference and set to 0 when the window has used it, so a copy is
        // needed to keep the table unchanged.
        int key = s.key;
        form.FormKeyDown(&form, key, s.shift);
        EXPECT_EQ(key, 0);
        EXPECT_EQ(view.verticalPosition(), s.expected);
    }
    // A key the window has no use for has to come back as it was, so that the focused control can
    // act on it, and the display must not move.
    int other = Qt::Key_Down;
    form.FormKeyDown(&form, other, Qt::NoModifier);
    EXPECT_EQ(other, int(Qt::Key_Down));
    EXPECT_EQ(view.verticalPosition(), 0);

    // A key the window receives itself, with no control focused.
    QApplication::focusWidget()->clearFocus();
    // Sent to the window itself, because no control is left to pass it up. From position 0 one
    // page step leads to 10, and the event is marked as accepted.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
    QApplication::sendEvent(&form, &press);
    EXPECT_TRUE(press.isAccepted());
    EXPECT_EQ(view.verticalPosition(), 10);
}

TEST_F(WindowTest, WheelMovesTheDisplayWhicheverControlHasTheFocus)
{
    const QDate today = QDate::currentDate();
    // Enough rows that the list could scroll by itself. Without that range its bar would stay at 0
    // in any case, and the checks that the wheel does not move it would show nothing.
    for (int i = 0; i < 200; ++i)
        writeLog(today, "log" + std::to_string(i));
    TForm1& form = start();
    form.resize(600, 400);
    fillDisplay();
    control<QListWidget>(form, "LL")->setFocus();
    quvix::TRichView& view = *control<quvix::TRichView>(form, "RichView1");
    QScrollBar* listBar = control<QListWidget>(form, "LL")->verticalScrollBar();
    ASSERT_GT(listBar->maximum(), 0);

    // Builds a wheel event with just an angle: 120 is one notch, and negative is towards the user.
    // The pixel delta is left empty, as with an ordinary mouse wheel. It goes to the control under
    // the pointer, which need not be the one with the focus.
    auto wheel = [&](QWidget* target, int delta, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        const QPointF at(5, 5);
        QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                          modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &event);
    };
    wheel(control<QListWidget>(form, "LL")->viewport(), -120); // towards the user
    EXPECT_EQ(view.verticalPosition(), 10);
    EXPECT_EQ(listBar->value(), 0);
    // Two notches towards the user move 20 units, from 10 to 30. Shift and Ctrl change nothing
    // about it, unlike Shift with the page keys.
    wheel(control<QListWidget>(form, "LL")->viewport(), -240,
          Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_EQ(view.verticalPosition(), 30);
    wheel(view.viewport(), 120);
    EXPECT_EQ(view.verticalPosition(), 20);
    // Half a notch moves nothing yet but is remembered, and the second half completes the notch:
    // 20, still 20, then 30. A wheel that reports fine steps would otherwise never scroll the
    // display.
    wheel(control<QDateEdit>(form, "DTP"), -60); // half steps add up
    EXPECT_EQ(view.verticalPosition(), 20);
    wheel(control<QDateEdit>(form, "DTP"), -60);
    EXPECT_EQ(view.verticalPosition(), 30);
    // By default a date field changes its value on the wheel. The window takes the event first, so
    // the day stays while the display moves.
    EXPECT_EQ(control<QDateEdit>(form, "DTP")->date(), today);
    EXPECT_EQ(listBar->value(), 0);

    // With Alt held, Qt hands the wheel over as a sideways one; it scrolls all the same.
    auto sideways = [&](QWidget* target, int delta, Qt::KeyboardModifiers modifiers) {
        const QPointF at(5, 5);
        QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(delta, 0), Qt::NoButton,
                          modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &event);
    };
    // The running position continues from 30: one notch leads to 40, two notches away from the
    // user to 20, and one more towards the user to 30.
    sideways(control<QListWidget>(form, "LL")->viewport(), -120, Qt::AltModifier);
    EXPECT_EQ(view.verticalPosition(), 40);
    sideways(view.viewport(), 240, Qt::AltModifier | Qt::ShiftModifier);
    EXPECT_EQ(view.verticalPosition(), 20);
    sideways(control<QDateEdit>(form, "DTP"), -120, Qt::AltModifier);
    EXPECT_EQ(view.verticalPosition(), 30);
    EXPECT_EQ(control<QDateEdit>(form, "DTP")->date(), today);
    // A wheel that is sideways of itself is no scroll of the display.
    sideways(view.viewport(), -120, Qt::NoModifier);
    EXPECT_EQ(view.verticalPosition(), 30);
    EXPECT_EQ(listBar->value(), 0);
}

// The fields of the picker's format that take digits (day, month, year), by section.
std::vector<int> digitFields(const QDateEdit& picker)
{
    // Returns positions among all fields of the format and not just among the three wanted, so
    // they match the picker's section indexes. For "dddd d MMMM yyyy" the weekday is field 0 and
    // the result is 1, 2, 3; for "yyyy-MM-dd" it is 0, 1, 2.
    std::vector<int> fields;
    const std::vector<quvix::FormatField> all = quvix::formatFields(picker.displayFormat());
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i].field == quvix::DateField::Day || all[i].field == quvix::DateField::Month ||
            all[i].field == quvix::DateField::Year)
            fields.push_back(int(i));
    }
    return fields;
}

TEST_F(WindowTest, TabOrder)
{
    TForm1& form = start();
    QDateEdit* dtp = control<QDateEdit>(form, "DTP");
    // Tab goes through the picker's day, month and year, then on to the next control.
    const std::size_t pickerFields = digitFields(*dtp).size();
    ASSERT_EQ(pickerFields, 3u) << dtp->displayFormat().toStdString();
    // After the list the toolbar's buttons, left to right (the gaps take no focus).
    std::vector<QWidget*> order;
    QWidget* focused = QApplication::focusWidget();
    // Three stops in the picker and twelve controls after it make fifteen presses. The focus is
    // noted before a press, so the widget reached by the last one is not in the vector; it is
    // checked separately and has to be the picker again.
    for (std::size_t i = 0; i < pickerFields + 12; ++i) {
        order.push_back(focused);
        QTest::keyClick(focused, Qt::Key_Tab);
        focused = QApplication::focusWidget();
    }
    EXPECT_EQ(
        order,
        (std::vector<QWidget*>{
            dtp, dtp, dtp, control<QPushButton>(form, "SpeedButton1"),
            control<QPushButton>(form, "SpeedButton2"),
            control<quvix::TRichView>(form, "RichView1"), control<QListWidget>(form, "LL"),
            control<QToolButton>(form, "ToolButton1"), control<QToolButton>(form, "ToolButton2"),
            control<QToolButton>(form, "Formatted"), control<QToolButton>(form, "Stamps"),
            control<QToolButton>(form, "ToolButton5"), control<QToolButton>(form, "ToolButton6"),
            control<QToolButton>(form, "ToolButton9"), control<QToolButton>(form, "ToolButton8")}));
    EXPECT_EQ(focused, dtp);
}

TEST_F(WindowTest, DigitsTypedIntoTheDatePickerChangeTheFocusedField)
{
    writeLog(QDate(2001, 7, 15), "mid.log");
    TForm1& form = start();
    QDateEdit* dtp = control<QDateEdit>(form, "DTP");
    // The editor inside the picker. Its selection shows which field the next digits will replace,
    // which the picker's public interface does not give directly.
    auto* edit = dtp->findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    ASSERT_EQ(QApplication::focusWidget(), dtp);
    // The focus came in on a field that takes digits, selected whole: not the weekday.
    const QDate today = QDate::currentDate();
    EXPECT_FALSE(edit->selectedText().isEmpty());
    EXPECT_NE(edit->selectedText(), dtp->locale().dayName(today.dayOfWeek()));

    dtp->setDate(QDate(2001, 7, 3));
    // Found by kind instead of assumed, because the long format depends on the locale: day and
    // month may come in either order. The value -1 stands for a field that is missing from the
    // format.
    int day = -1;
    int month = -1;
    int year = -1;
    const std::vector<quvix::FormatField> fields = quvix::formatFields(dtp->displayFormat());
    // The indexes found in the format are used as the picker's section numbers below, which is
    // right only while both split the format into the same fields.
    ASSERT_EQ(fields.size(), std::size_t(dtp->sectionCount()));
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].field == quvix::DateField::Day)
            day = int(i);
        else if (fields[i].field == quvix::DateField::Month)
            month = int(i);
        else if (fields[i].field == quvix::DateField::Year)
            year = int(i);
    }
    ASSERT_TRUE(day >= 0 && month >= 0 && year >= 0) << dtp->displayFormat().toStdString();

    // One click into the day (no double-click) selects it, and digits replace it.
    const QString shown = edit->text();
    // Finds the day's digit through the space before it, so that it is not taken from some other
    // number, then puts the cursor in front of it. The cursor's rectangle gives the place in
    // pixels, and three pixels to its right lies on the digit.
    edit->setCursorPosition(int(shown.indexOf(QLatin1String(" 3")) + 1));
    const QPoint dayAt =
        edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().center() + QPoint(3, 0);
    // The cursor goes back to the start before the click, so that the selection found afterwards
    // comes from the click and not from this preparation.
    edit->setCursorPosition(0);
    QTest::mouseClick(edit, Qt::LeftButton, {}, dayAt);
    EXPECT_EQ(dtp->currentSectionIndex(), day);
    EXPECT_EQ(edit->selectedText(), QStringLiteral("3"));
    QTest::keyClicks(dtp, QStringLiteral("15"));
    EXPECT_EQ(dtp->date(), QDate(2001, 7, 15));
    // Typing digits has to step the whole window and not just the picker, so the folder and the
    // list are checked for the new day.
    EXPECT_EQ(form.DayFolder(),
              form.LogsFolder() + QStringLiteral("2001_07_15") + QDir::separator());
    EXPECT_EQ(listed(), std::vector<QString>{QStringLiteral("mid.log")});

    // The arrows lead to the month, which takes digits though it is shown by name.
    const Qt::Key towardsMonth = month > day ? Qt::Key_Right : Qt::Key_Left;
    // Presses the arrow until the month has the focus, but at most 30 times, so a picker that gets
    // stuck makes the assertion below fail instead of hanging the test.
    for (int i = 0; i < 30 && dtp->currentSectionIndex() != month; ++i)
        QTest::keyClick(dtp, towardsMonth);
    ASSERT_EQ(dtp->currentSectionIndex(), month);
    QTest::keyClicks(dtp, QStringLiteral("12"));
    EXPECT_EQ(dtp->date(), QDate(2001, 12, 15));
    // The year changes at its fourth digit.
    dtp->setCurrentSectionIndex(year);
    // Three digits are not a year yet, so the date must not pass through the year 199. The fourth
    // one completes 1999.
    QTest::keyClicks(dtp, QStringLiteral("199"));
    EXPECT_EQ(dtp->date(), QDate(2001, 12, 15));
    QTest::keyClick(dtp, Qt::Key_9);
    EXPECT_EQ(dtp->date(), QDate(1999, 12, 15));
    EXPECT_EQ(edit->selectedText(), QStringLiteral("1999"));

    // The keys the picker had keep their work: Up steps the field, Enter and Esc the day.
    QTest::keyClick(dtp, Qt::Key_Up);
    // The sequence goes on from 15 December 1999: Up adds a year, Return steps to the 16th and Esc
    // returns to the 15th. The focus stays in the picker throughout.
    EXPECT_EQ(dtp->date(), QDate(2000, 12, 15));
    QTest::keyClick(dtp, Qt::Key_Return);
    EXPECT_EQ(dtp->date(), QDate(2000, 12, 16));
    QTest::keyClick(dtp, Qt::Key_Escape);
    EXPECT_EQ(dtp->date(), QDate(2000, 12, 15));
    EXPECT_EQ(QApplication::focusWidget(), dtp);
}

TEST_F(WindowTest, DropDownCalendarHasItsColours)
{
    TForm1& form = start();
    QCalendarWidget* calendar = control<QDateEdit>(form, "DTP")->calendarWidget();
    ASSERT_NE(calendar, nullptr);
    // Fixed, since the locale would otherwise choose the first column and the cells below are
    // addressed by row and column.
    calendar->setFirstDayOfWeek(Qt::Monday);
    calendar->setCurrentPage(2001, 7); // starts on a Sunday: June's last days come first
    // The selected day is painted differently, so it is put in the last row, away from the cells
    // that are examined.
    calendar->setSelectedDate(QDate(2001, 7, 31));
    // The calendar is not shown, so it has no layout of its own yet. The size hint gives it one
    // before it is painted into a picture.
    calendar->resize(calendar->sizeHint());
    const QImage picture = calendar->grab().toImage();
    // These object names belong to Qt's own calendar widget. The assertion after them guards
    // against a Qt that names its parts differently.
    auto* grid = calendar->findChild<QTableView*>(QStringLiteral("qt_calendar_calendarview"));
    auto* title = calendar->findChild<QWidget*>(QStringLiteral("qt_calendar_navigationbar"));
    ASSERT_TRUE(grid && title);

    // The colours found in a cell of the grid (row 0 holds the weekday names).
    const auto coloursIn = [&](int row, int column) {
        // The view gives the cell's rectangle in the coordinates of its viewport, while the
        // picture is of the whole calendar, so the viewport's offset is added.
        const QRect cell = grid->visualRect(grid->model()->index(row, column))
                               .translated(grid->viewport()->mapTo(calendar, QPoint()));
        std::vector<QRgb> colours;
        for (int y = cell.top(); y <= cell.bottom(); ++y)
            for (int x = cell.left(); x <= cell.right(); ++x)
                colours.push_back(picture.pixel(x, y) & 0xFFFFFF);
        return colours;
    };
    // Text is smoothed: a stroke's pixels lie between the background and the text's
    // colour. How far towards text the strongest of them goes (0 none, 1 all the way).
    const QRgb maroon = 0x800000, black = 0x000000, grey = 0x808080, red = 0xFF0000;
    // Projects a pixel onto the line from the background to the text's colour. With maroon
    // (128,0,0) and black, a pixel of (64,0,0) is a step of -64 on a way of -128, so 0.5. Pixels
    // further than 12 from that line belong to another colour and are left out.
    const auto towards = [&](const std::vector<QRgb>& colours, QRgb text) {
        const QVector3D from(qRed(maroon), qGreen(maroon), qBlue(maroon));
        const QVector3D way = QVector3D(qRed(text), qGreen(text), qBlue(text)) - from;
        float most = 0;
        for (const QRgb c : colours) {
            const QVector3D step = QVector3D(qRed(c), qGreen(c), qBlue(c)) - from;
            const float along = QVector3D::dotProduct(step, way) / way.lengthSquared();
            if ((step - along * way).length() < 12) // on the way from maroon to text
                most = std::max(most, along);
        }
        return most;
    };
    // One pixel below the top edge, halfway across, where no button or text of the title bar is
    // expected to cover its background.
    const QPoint titleSpot = title->mapTo(calendar, QPoint(title->width() / 2, 1));
    EXPECT_EQ(picture.pixel(titleSpot) & 0xFFFFFF, 0x000080u);
    struct Cell
    {
        const char* what;
        int row;
        int column;
        QRgb text; // found in the cell
    };
    // With Monday first, July 2001 begins in the last column of row 1. So row 1 starts with 25
    // June, row 2 starts with 2 July and ends with Sunday the 8th. The cells cover names, another
    // month's days, a working day and a Sunday.
    for (const Cell& c : {Cell{"weekday name", 0, 0, black}, Cell{"Sunday's name", 0, 6, black},
                          Cell{"June 25", 1, 0, grey}, Cell{"July 2", 2, 0, black},
                          Cell{"Sunday July 8", 2, 6, black}}) {
        const std::vector<QRgb> colours = coloursIn(c.row, c.column);
        ASSERT_FALSE(colours.empty()) << c.what;
        // The first colour collected is the cell's top left corner, which lies outside the text
        // and so shows the background.
        EXPECT_EQ(colours.front(), maroon) << c.what;
        EXPECT_GT(towards(colours, c.text), 0.6f) << c.what;
        // Black lies the opposite way from red when seen from maroon, so black strokes give no
        // share towards red. Qt's default red for weekends would come close to 1.
        EXPECT_LT(towards(colours, red), 0.2f) << c.what; // no red weekends
    }
}

TEST_F(WindowTest, AboutPrintAndFont)
{
    TForm1& form = start();
    control<QAction>(form, "About1")->trigger();
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].kind, BoxKind::Plain);
    EXPECT_EQ(boxes_[0].text,
              QStringLiteral("Quvix log viewer v1.0 beta\r\r Log viewer engine is build for Quvix "
                             "3.0 or better and can see any of the previous version's "
                             "logs.\r\rPlease note that some old versions might not have "
                             "formatted logs."));
    boxes_.clear();

    // Print: cancelled, nothing; confirmed, the "not implemented" box.
    for (const int result : {int(QDialog::Rejected), int(QDialog::Accepted)}) {
        bool wasPrintDialog = false;
        // The handler stands in for showing a dialog: it gets the dialog that would have opened
        // and returns the result the user would have given. It captures locals by reference, and
        // is replaced by the next handler and finally removed by TearDown.
        quvix::setDialogHandler([&](QDialog& dialog) {
            wasPrintDialog = qobject_cast<QPrintDialog*>(&dialog) != nullptr;
            return result;
        });
        control<QToolButton>(form, "ToolButton9")->click();
        EXPECT_TRUE(wasPrintDialog);
    }
    // One box after two rounds shows that the cancelled round raised none and the accepted one
    // did.
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].kind, BoxKind::Error);
    EXPECT_EQ(boxes_[0].text, QStringLiteral("Uhmm... Printing not implemented yet. Sorry."));

    // Font: a cancelled dialog changes nothing; a confirmed one changes the template.
    if (!QFontDatabase::families().contains(QStringLiteral("DejaVu Sans")))
        GTEST_SKIP()
            << "no DejaVu Sans to choose here (Qt's offscreen platform under Wine lists no fonts)";
    // A copy of the label's font, against which the cancelled round is checked.
    const QFont designed = control<QLabel>(form, "FontTemplate")->font();
    QFont chosen(QStringLiteral("DejaVu Sans"), 14);
    for (const int result : {int(QDialog::Rejected), int(QDialog::Accepted)}) {
        quvix::setDialogHandler([&](QDialog& dialog) {
            auto* fonts = qobject_cast<QFontDialog*>(&dialog);
            EXPECT_NE(fonts, nullptr);
            if (fonts) {
                fonts->setCurrentFont(chosen);
                // Reads the font back from the dialog, since a font dialog may settle on a
                // slightly different one than it was given. The label must match what the dialog
                // finally held.
                chosen = fonts->currentFont();
            }
            return result;
        });
        control<QToolButton>(form, "ToolButton6")->click();
        if (result == QDialog::Rejected) {
            EXPECT_EQ(control<QLabel>(form, "FontTemplate")->font(), designed);
        }
    }
    EXPECT_EQ(control<QLabel>(form, "FontTemplate")->font(), chosen);
    // Still the one box of the printing part, so changing the font reports nothing.
    EXPECT_EQ(boxes_.size(), 1u);
}

// The text as the user sees it in the present modes, one entry for each log line however many rows
// it wraps to. It reads the main display, so it does not tell what the view of matching lines
// holds.
QStringList displayLines(const TForm1& form)
{
    QStringList lines;
    for (qsizetype i = 0; i < control<quvix::TRichView>(form, "RichView1")->lineCount(); ++i)
        lines << control<quvix::TRichView>(form, "RichView1")->lineText(i);
    return lines;
}

TEST_F(WindowTest, UnusualFileNamesAreListedShownReloadedAndDeleted)
{
#ifdef Q_OS_WIN
    // Names outside the ANSI code page: UTF-16 from the listing to the open and delete.
    const QDate today = QDate::currentDate();
    // Written as wide characters, so that the name reaches the file system without passing through
    // the narrow code page, where these letters could be lost.
    const fs::path odd = L"\u65e5\u672c \u03a9\u03bc\u03ad\u03b3\u03b1.log";
    const QString shown = QString::fromStdWString(odd.native());
    fs::create_directories(dayFolder(today));
    std::ofstream(dayFolder(today) / odd, std::ios::binary) << "[12:00] odd one\r\n";
    writeLog(today, "plain.log");
    TForm1& form = start();
    EXPECT_EQ(listed(), (std::vector<QString>{QStringLiteral("plain.log"), shown}));
    select(shown);
    EXPECT_EQ(form.SelectedLogPath(), dayFolder(today) / odd);
    EXPECT_EQ(displayLines(form), QStringList{QStringLiteral(" odd one")});

    // Appended with a second stream while the log is shown, then read again with F5. The file must
    // therefore be open for others to write.
    std::ofstream(dayFolder(today) / odd, std::ios::app | std::ios::binary) << "[12:01] more\r\n";
    QTest::keyClick(&form, Qt::Key_F5);
    EXPECT_EQ(displayLines(form),
              (QStringList{QStringLiteral(" odd one"), QStringLiteral(" more")}));

    // Deleted while shown: the display lets go of it first.
    form.Timer1Timer(control<QTimer>(form, "Timer1"));
    QTest::keyClick(&form, Qt::Key_F8);
    EXPECT_FALSE(fs::exists(dayFolder(today) / odd));
    EXPECT_EQ(listed(), std::vector<QString>{QStringLiteral("plain.log")});
    EXPECT_TRUE(boxes_.size() == 1 && boxes_.front().kind == BoxKind::Confirm);
#else
    const QDate today = QDate::currentDate();
    // The name is bytes and not text. The list has to show something readable and still keep these
    // bytes behind it, because the shown name encoded again would be a different file.
    const std::string odd = "caf\xe9 \x01.log"; // Windows-1252 bytes, no UTF-8
    writeLog(today, odd, "[12:00] odd one\r\n");
    writeLog(today, "caf\xc3\xa9.log");
    TForm1& form = start();
    // The decoded names differ after the é: a space (0x20) sorts before a dot (0x2E), so the odd
    // name comes first. The second log has the same letter in UTF-8, and the two must not be mixed
    // up.
    EXPECT_EQ(listed(), (std::vector<QString>{QStringLiteral("caf\u00e9 \u0001.log"),
                                              QStringLiteral("caf\u00e9.log")}));
    select(QStringLiteral("caf\u00e9 \u0001.log"));
    // Compares the path's bytes, which is what makes opening, reloading and deleting reach the
    // file.
    EXPECT_EQ(form.SelectedLogPath(), dayFolder(today) / odd);
    EXPECT_EQ(displayLines(form), QStringList{QStringLiteral(" odd one")});
    EXPECT_EQ(control<TKmGauge>(form, "NG")->text(), QStringLiteral("Done"));

    // F5 reads it again.
    std::ofstream(dayFolder(today) / odd, std::ios::app | std::ios::binary) << "[12:01] more\r\n";
    QTest::keyClick(&form, Qt::Key_F5);
    EXPECT_EQ(displayLines(form),
              (QStringList{QStringLiteral(" odd one"), QStringLiteral(" more")}));

    form.Timer1Timer(control<QTimer>(form, "Timer1"));
    EXPECT_TRUE(control<QToolButton>(form, "ToolButton5")->isEnabled());
    // F8 has to delete the file behind the row. Had the shown name been used, the bytes on disk
    // would not match and the file would remain.
    QTest::keyClick(&form, Qt::Key_F8);
    EXPECT_FALSE(fs::exists(dayFolder(today) / odd));
    EXPECT_EQ(listed(), std::vector<QString>{QStringLiteral("caf\u00e9.log")});
    EXPECT_TRUE(boxes_.size() == 1 && boxes_.front().kind == BoxKind::Confirm);
#endif
}

TEST_F(WindowTest, UnusualFileNameOnTheCommandLineIsShown)
{
#ifdef Q_OS_WIN
    const QDate today = QDate::currentDate();
    const fs::path odd = L"\u65e5\u672c.log"; // outside the ANSI code page
    fs::create_directories(dayFolder(today));
    std::ofstream(dayFolder(today) / odd, std::ios::binary) << "[09:00] named\r\n";
    // The name comes in as a path and not through the list, so this covers the way from the
    // parameter to the open call.
    TForm1& form = start({dayFolder(today) / odd});
    EXPECT_EQ(displayLines(form), QStringList{QStringLiteral(" named")});
#else
    const QDate today = QDate::currentDate();
    // A single byte that is not valid UTF-8, passed on unchanged from the command line to the open
    // call.
    const std::string odd = "caf\xe9.log";
    writeLog(today, odd, "[09:00] named\r\n");
    TForm1& form = start({dayFolder(today) / odd});
    EXPECT_EQ(displayLines(form), QStringList{QStringLiteral(" named")});
#endif
}

// --- Showing a log: LLClick, the mode buttons, copy on select, the style table

TEST_F(WindowTest, ClickOnALogShowsItInTheChosenModes)
{
    const QDate today = QDate::currentDate();
    // The first line has a bold pair around the name and a colour code with a background. The
    // literal is split after \x03 so that the digit is not read as part of the escape. The second
    // line has one Windows-1252 byte that must be shown as é.
    writeLog(today, "chan.log",
             "[12:00] <\x02nick\x02> \x03"
             "4,2red\r\n[12:01] caf\xe9\r\n");
    TForm1& form = start();
    select(QStringLiteral("chan.log"));
    EXPECT_EQ(displayLines(form),
              (QStringList{QStringLiteral(" <nick> red"), QStringLiteral(" café")}));
    EXPECT_EQ(control<TKmGauge>(form, "NG")->text(), QStringLiteral("Done"));
    EXPECT_EQ(control<TKmGauge>(form, "NG")->progress(), 0.0f);

    // The buttons are switches, and the log is read again after each click. The sequence visits
    // the four combinations: formatted without stamps at first, then with stamps, then plain with
    // stamps, then plain without.
    control<QToolButton>(form, "Stamps")->click();
    EXPECT_EQ(displayLines(form).first(), QStringLiteral("[12:00] <nick> red"));
    control<QToolButton>(form, "Formatted")->click();
    // In plain mode the control characters are part of the text, so the expected string contains
    // them as bytes.
    EXPECT_EQ(displayLines(form).first(), QStringLiteral("[12:00] <\x02nick\x02> \x03"
                                                         "4,2red"));
    control<QToolButton>(form, "Stamps")->click();
    EXPECT_EQ(displayLines(form).first(), QStringLiteral(" <\x02nick\x02> \x03"
                                                         "4,2red"));

    // The log is gone by the time it is read again: the display is left cleared and
    // nothing is reported.
    fs::remove(dayFolder(today) / "chan.log");
    form.RefreshClick(&form);
    EXPECT_TRUE(displayLines(form).isEmpty());
    // The gauge keeps the text of the step it reached: the old log is cleared before the file is
    // opened, and since that fails no "Done" follows.
    EXPECT_EQ(control<TKmGauge>(form, "NG")->text(), QStringLiteral("Flushing Old Log ..."));
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(WindowTest, LogNamedOnTheCommandLineStaysUntilALogIsChosen)
{
    const QDate today = QDate::currentDate();
    writeLog(today, "other.log", "[1] other\r\n");
    const fs::path named = dayFolder(today) / "named.log";
    // The file lies in today's folder, so it appears in the list as well. It is still not
    // selected, because it was named on the command line and not chosen there.
    std::ofstream(named, std::ios::binary) << "[09:00] from the command line\r\n";
    TForm1& form = start({named});
    EXPECT_EQ(displayLines(form), QStringList{QStringLiteral(" from the command line")});
    // The shown log and the selected one are separate things: here one is set while the list has
    // no selection.
    EXPECT_EQ(form.ShownLogPath(), named);

    // Nothing selected: Reload and the mode buttons act on the log shown.
    control<QToolButton>(form, "Stamps")->click();
    EXPECT_EQ(displayLines(form), QStringList{QStringLiteral("[09:00] from the command line")});
    // Called without a sender. The result must not depend on which control asked for the reload.
    form.RefreshClick(nullptr);
    EXPECT_EQ(displayLines(form), QStringList{QStringLiteral("[09:00] from the command line")});

    select(QStringLiteral("other.log"));
    EXPECT_EQ(displayLines(form), QStringList{QStringLiteral("[1] other")});
    EXPECT_EQ(form.ShownLogPath(), dayFolder(today) / "other.log");
}

TEST_F(WindowTest, SwitchingModesKeepsThePositionOrGoesToTheEnd)
{
    const QDate today = QDate::currentDate();
    // Each line: one row formatted, two in plain mode, where the codes show.
    std::string codes;
    // Eight groups of eleven characters, of which five are visible in formatted mode. So 40
    // characters are shown formatted and 88 plain, which makes a plain line wrap onto a second row
    // in the narrow window.
    for (int k = 0; k < 8; ++k)
        codes += "\x03"
                 "4,2ab\x02"
                 "cd\x02 ";
    std::string text;
    for (int i = 0; i < 300; ++i)
        text += "[12:" + std::to_string(10 + i % 50) + "] " + std::to_string(i) + codes + "\r\n";
    writeLog(today, "long.log", text);
    TForm1& form = start();
    form.resize(600, 400);
    select(QStringLiteral("long.log"));
    quvix::TRichView& view = *control<quvix::TRichView>(form, "RichView1");
    // Position 70 must exist in all modes for the comparison below to mean anything.
    ASSERT_GT(view.maxVerticalPosition(), 100);

    view.scrollTo(70);
    control<QToolButton>(form, "Stamps")->click(); // longer content
    EXPECT_EQ(view.verticalPosition(), 70);
    control<QToolButton>(form, "Formatted")->click(); // plain: longer still
    EXPECT_EQ(view.verticalPosition(), 70);

    view.scrollTo(view.maxVerticalPosition());
    // The end in plain mode, taken before the switch. The assertion after it confirms that the
    // formatted text is shorter; otherwise the view would have no reason to be moved.
    const int longEnd = view.maxVerticalPosition();
    control<QToolButton>(form, "Formatted")
        ->click(); // formatted again: shorter, so the view ends at the end
    ASSERT_LT(view.maxVerticalPosition(), longEnd);
    // The old position lies beyond the shorter text, so the view must stop at the new end instead
    // of showing emptiness below it.
    EXPECT_EQ(view.verticalPosition(), view.maxVerticalPosition());
}

TEST_F(WindowTest, SelectingTextCopiesItWithoutCodesAndRemovesTheHighlight)
{
    const QDate today = QDate::currentDate();
    writeLog(today, "sel.log",
             "\x02"
             "bold\x02 and \x03"
             "4red\r\nnext line\r\n");
    TForm1& form = start();
    select(QStringLiteral("sel.log"));
    QWidget* viewport = control<quvix::TRichView>(form, "RichView1")->viewport();
    const int row = control<quvix::TRichView>(form, "RichView1")->rowHeight();
    // Sends the mouse events one by one to the viewport. The buttons held are given separately,
    // because a move during a drag has the left button down while the release has none.
    const auto mouse = [&](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, viewport->mapToGlobal(at), Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(viewport, &event);
    };
    // A known text in the clipboard beforehand, so that a drag that copied nothing is noticed.
    QApplication::clipboard()->setText(QStringLiteral("old"));
    mouse(QEvent::MouseButtonPress, QPointF(quvix::TRichView::Margin + 1, 5 + row / 2),
          Qt::LeftButton);
    // Ends at the right side of the second row, so the selection covers the first line from its
    // start and the whole of the second.
    mouse(QEvent::MouseMove, QPointF(viewport->width() - 10, 5 + row + row / 2), Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, QPointF(viewport->width() - 10, 5 + row + row / 2),
          Qt::NoButton);
    // The bold and colour codes are gone from the copied text. The copied() helper gives the form
    // in which the clipboard is expected to hold the line break.
    EXPECT_EQ(QApplication::clipboard()->text(), copied("bold and red\nnext line"));
    EXPECT_FALSE(control<quvix::TRichView>(form, "RichView1")->selectionExists());
}

// A log big enough that reading it takes many slices of the event loop.
std::string bigLog()
{
    // Grows to 24 MiB (24 times 2 to the 20th bytes). At a little over 50 bytes a line that is
    // more than 400,000 lines, so even a fast machine does not read them in one slice.
    std::string text;
    for (int i = 0; text.size() < (24u << 20); ++i)
        text += "[12:00] <\x02nick\x02> a line of a big log, number " + std::to_string(i) + "\r\n";
    return text;
}

TEST_F(WindowTest, ClicksDuringALoadCancelItAndTheWindowAnswers)
{
    const QDate today = QDate::currentDate();
    writeLog(today, "big.log", bigLog());
    writeLog(today, "small.log", "[1] small\r\n");
    TForm1& form = start();
    // The gauge's text is used as the sign that a load has finished. It is checked after an action
    // as well, to make sure the load is still under way when the next action comes.
    const auto done = [&] {
        return control<TKmGauge>(form, "NG")->text() == QStringLiteral("Done");
    };

    // Another log chosen while the big one is read: the big one stops, the other shows.
    form.logLoader().setSliceMs(0); // a piece of the file a slice: the big log takes several
    select(QStringLiteral("big.log"));
    EXPECT_EQ(control<TKmGauge>(form, "NG")->text(), QStringLiteral("Reading ..."));
    EXPECT_GT(control<quvix::TRichView>(form, "RichView1")->lineCount(),
              0); // its first lines show already
    // The small log fits into one piece, so it is complete when the selection returns. Events are
    // then run to prove that no slice of the abandoned log adds lines to it.
    select(QStringLiteral("small.log"));
    EXPECT_TRUE(done());
    ASSERT_TRUE(runEventLoopTurns()); // a slice of the big log left due would run now
    EXPECT_EQ(displayLines(form), QStringList{QStringLiteral(" small")});

    // A day changed while the big one is read: the load stops, nothing of it stays.
    select(QStringLiteral("big.log"));
    ASSERT_FALSE(done());
    // Unlike a day step with a finished log, which keeps the display, a step during a load drops
    // the half-read text and sets the gauge back to "Ready".
    control<QPushButton>(form, "SpeedButton1")->click();
    ASSERT_TRUE(runEventLoopTurns());
    EXPECT_EQ(control<quvix::TRichView>(form, "RichView1")->lineCount(), 0);
    EXPECT_EQ(control<TKmGauge>(form, "NG")->text(), QStringLiteral("Ready"));

    // Exit acts at once while a log is read.
    control<QPushButton>(form, "SpeedButton2")->click();
    // The window came back to today one line earlier, so the big log is listed again.
    select(QStringLiteral("big.log"));
    ASSERT_FALSE(done());
    QTest::keyClick(&form, Qt::Key_F10);
    EXPECT_TRUE(form.terminationRequested());

    // A mode switch on a log read in slices keeps the position once it is read again.
    ASSERT_TRUE(QTest::qWaitFor(done, 120'000));
    // The position has to be remembered across a load in slices: when the reload begins the
    // display is too short for 700, so it can be restored only when enough has been read.
    control<quvix::TRichView>(form, "RichView1")->scrollTo(700);
    control<QToolButton>(form, "Stamps")->click();
    EXPECT_FALSE(done());
    ASSERT_TRUE(QTest::qWaitFor(done, 120'000));
    EXPECT_EQ(control<quvix::TRichView>(form, "RichView1")->verticalPosition(), 700);
    EXPECT_GT(control<quvix::TRichView>(form, "RichView1")->lineCount(), 0);
}

TEST_F(WindowTest, PageKeysAndWheelMoveALargeLogAsFarAsASmallOne)
{
    const QDate today = QDate::currentDate();
    writeLog(today, "big.log", bigLog());
    TForm1& form = start();
    form.resize(600, 400);
    select(QStringLiteral("big.log"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return control<TKmGauge>(form, "NG")->text() == QStringLiteral("Done"); }, 120'000));
    quvix::TRichView& view = *control<quvix::TRichView>(form, "RichView1");
    // The middle leaves room in both directions, so no step is cut short by an end.
    view.scrollTo(view.maxVerticalPosition() / 2);

    // Makes a step to be run later. The key is copied in the inner function, because the window
    // writes 0 into the variable it is given, and the step would otherwise work just once.
    const auto key = [&](int k, Qt::KeyboardModifiers shift) {
        return [&form, k, shift] {
            int pressed = k;
            form.FormKeyDown(&form, pressed, shift);
        };
    };
    // The wheel turns over the list, so the event has to find its way to the display from there
    // too.
    const auto wheel = [&](int delta) {
        return [&form, delta] {
            const QPointF at(5, 5);
            QWidget* listViewport = control<QListWidget>(form, "LL")->viewport();
            QWheelEvent event(at, listViewport->mapToGlobal(at), QPoint(), QPoint(0, delta),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(listViewport, &event);
        };
    };
    // A page key and a notch both count as 100 pixels, positive when the text moves up. The steps
    // come in opposite pairs, so the view ends where it began.
    const struct
    {
        const char* name;
        std::function<void()> step;
        int pixels;
    } steps[] = {
        {"Page Down", key(Qt::Key_PageDown, Qt::NoModifier), 100},
        {"wheel towards the user", wheel(-120), 100},
        {"Page Up", key(Qt::Key_PageUp, Qt::NoModifier), -100},
        {"wheel away", wheel(120), -100},
    };
    const int span = 200;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        // What shows at each pixel before; after, the same that many pixels higher.
        std::vector<std::pair<qsizetype, qsizetype>> before;
        for (int y = 0; y < span; ++y)
            before.push_back(view.positionAt(QPoint(0, y)));
        s.step();
        // After moving 100 pixels down, pixel y must show what was at y + 100, so y runs from 0 to
        // 99 and is compared with 100 to 199. For -100, y runs from 100 to 199 and is compared
        // with 0 to 99. Pixels whose counterpart lies outside the record are skipped.
        for (int y = std::max(0, -s.pixels); y + s.pixels < span && y < span; ++y)
            EXPECT_EQ(view.positionAt(QPoint(0, y)), before[std::size_t(y + s.pixels)]) << y;
    }

    key(Qt::Key_PageDown, Qt::ShiftModifier)();
    EXPECT_TRUE(view.atEnd());
    // The lowest pixel above the bottom margin must belong to the last line, so Shift with Page
    // Down leaves neither a rest of the log below nor empty space.
    EXPECT_EQ(
        view.positionAt(QPoint(0, view.viewport()->height() - quvix::TRichView::Margin - 1)).first,
        view.lineCount() - 1);
    key(Qt::Key_PageUp, Qt::ShiftModifier)();
    EXPECT_EQ(view.verticalPosition(), 0);
    EXPECT_EQ(view.firstVisibleLine(), 0);
}

TEST_F(WindowTest, PipeInTheDayFolderIsNotReadAndSaysSo)
{
#ifdef Q_OS_WIN
    GTEST_SKIP() << "no named pipes in folders there";
#else
    const QDate today = QDate::currentDate();
    writeLog(today, "a.log");
    // Opening a pipe for reading waits until someone opens it for writing, and nobody does here. A
    // window that treated it as a file would therefore hang in the selection below.
    ASSERT_EQ(mkfifo((dayFolder(today) / "pipe.log").c_str(), 0600), 0);
    TForm1& form = start();
    EXPECT_EQ(listed(),
              (std::vector<QString>{QStringLiteral("a.log"), QStringLiteral("pipe.log")}));
    // A log is shown first, so that the empty display afterwards is known to have been cleared and
    // not merely never filled.
    select(QStringLiteral("a.log"));
    ASSERT_EQ(control<quvix::TRichView>(form, "RichView1")->lineCount(), 1);
    select(QStringLiteral("pipe.log")); // returns: nothing waits for a writer
    // Says what kind of file it is in the status, without a box, as nothing has failed.
    EXPECT_EQ(control<TKmGauge>(form, "NG")->text(), QStringLiteral("Not a log file (named pipe)"));
    EXPECT_EQ(control<quvix::TRichView>(form, "RichView1")->lineCount(), 0);
    EXPECT_TRUE(boxes_.empty());
#endif
}

TEST_F(WindowTest, ShowEventCreatesTheGeneratedStylesAndStopsWhenAnIndexIsOff)
{
    TForm1& form = start();
    // Six designed styles and one for each value of a 12-bit index, 0 to 4095.
    ASSERT_EQ(control<quvix::TRVStyle>(form, "RVStyle1")->textStyleCount(), 6 + 4096);
    // Filled from the template font at start-up.
    const quvix::TFontInfo& boldRedOnBlue =
        control<quvix::TRVStyle>(form, "RVStyle1")->textStyle(6 + 0x1C4);
    EXPECT_EQ(boldRedOnBlue.fontName, control<QLabel>(form, "FontTemplate")->font().family());
    EXPECT_EQ(boldRedOnBlue.color, QColor(255, 0, 0));
    EXPECT_EQ(boldRedOnBlue.backColor, QColor(0, 0, 255));
    EXPECT_TRUE(boldRedOnBlue.bold);
    EXPECT_EQ(control<QDateEdit>(form, "DTP")->date(), QDate::currentDate());
    // Dropped explicitly, as the styles are counted again from the beginning on a window that has
    // not been shown yet.
    form_.reset();

    TForm1& broken = prepare();
    control<quvix::TRVStyle>(broken, "RVStyle1")
        ->AddTextStyle(); // a seventh designed style shifts every index
    start();
    ASSERT_FALSE(boxes_.empty());
    EXPECT_EQ(boxes_.front().kind, BoxKind::Error);
    EXPECT_EQ(
        boxes_.front().text,
        QStringLiteral(
            "AddTextStyle added the wrong style index (Add-ons\\Readback\\Readback1, line 435)"));
    // Seven styles were there and one was added before the mismatch was noticed: the first
    // generated style should have got index 6 and got 7. The remaining ones must not follow.
    EXPECT_EQ(control<quvix::TRVStyle>(broken, "RVStyle1")->textStyleCount(),
              8);                                                               // no further style
    EXPECT_NE(control<QDateEdit>(broken, "DTP")->date(), QDate::currentDate()); // and no date set
}

} // namespace

TEST_F(WindowTest, FindBarOpensWithCtrlFAndItsKeysStepThroughTheMatches)
{
    const QDate today = QDate::currentDate();
    std::string log;
    for (int i = 0; i < 300; ++i)
        log += "[12:00] line " + std::to_string(i) +
               (i % 100 == 50 ? " says he\x03"
                                "4llo"
                              : "") +
               "\r\n";
    log += "[12:01] HELLO at the end\r\n";
    writeLog(today, "chan.log", log);
    TForm1& form = start();
    select(QStringLiteral("chan.log"));
    ASSERT_EQ(control<quvix::TRichView>(form, "RichView1")->lineCount(), 301);
    EXPECT_FALSE(control<quvix::FindBar>(form, "FindBar1")->isVisible());

    QTest::keyClick(&form, Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(control<quvix::FindBar>(form, "FindBar1")->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), control<QLineEdit>(form, "FindText"));
    QTest::keyClicks(control<QLineEdit>(form, "FindText"), QStringLiteral("hello"));
    // Counting runs in slices of the event loop, so the number in the label is final only when
    // counting() turns false.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.textSearch().counting(); }));
    const auto count = [&] { return control<QLabel>(form, "FindCount")->text(); };
    EXPECT_EQ(count(), QStringLiteral("1 of 4")); // across a colour code, letter case aside
    EXPECT_EQ(form.textSearch().currentMatch()->first, 50);

    // Enter and Shift+Enter in the bar, F3 and Shift+F3 anywhere; the day stays.
    QTest::keyClick(control<QLineEdit>(form, "FindText"), Qt::Key_Return);
    EXPECT_EQ(count(), QStringLiteral("2 of 4"));
    EXPECT_EQ(form.textSearch().currentMatch()->first, 150);
    QTest::keyClick(control<QLineEdit>(form, "FindText"), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(count(), QStringLiteral("1 of 4"));
    // F3 also works while the search field has the focus, where Enter was used before. Two presses
    // lead from the first match to the third.
    QTest::keyClick(control<QLineEdit>(form, "FindText"), Qt::Key_F3);
    QTest::keyClick(control<QLineEdit>(form, "FindText"), Qt::Key_F3);
    EXPECT_EQ(count(), QStringLiteral("3 of 4"));
    // From the list, to show that F3 belongs to the window and not to the bar.
    control<QListWidget>(form, "LL")->setFocus();
    QTest::keyClick(control<QListWidget>(form, "LL"), Qt::Key_F3);
    EXPECT_EQ(count(), QStringLiteral("4 of 4"));
    EXPECT_EQ(form.textSearch().currentMatch()->first, 300);
    const int atEnd = control<quvix::TRichView>(form, "RichView1")->verticalPosition();
    EXPECT_GT(atEnd, 0); // the current match is brought into view
    QTest::keyClick(control<QListWidget>(form, "LL"), Qt::Key_F3); // past the last: the first
    EXPECT_EQ(count(), QStringLiteral("1 of 4"));
    // Going round past the last match has to move the view back up as well, not just the number.
    EXPECT_LT(control<quvix::TRichView>(form, "RichView1")->verticalPosition(), atEnd);
    QTest::keyClick(control<QListWidget>(form, "LL"), Qt::Key_F3,
                    Qt::ShiftModifier); // before the first: the last
    EXPECT_EQ(count(), QStringLiteral("4 of 4"));
    EXPECT_EQ(control<QDateEdit>(form, "DTP")->date(), today);

    // The options. (A new count's current match is the first in or after the view: the
    // view goes to the top, whatever the window's size shows at the end.)
    control<quvix::TRichView>(form, "RichView1")->scrollTo(0);
    control<QCheckBox>(form, "MatchCase")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.textSearch().counting(); }));
    // With letter case respected the capitals at the end no longer count, which leaves three.
    EXPECT_EQ(count(), QStringLiteral("1 of 3"));
    control<QLineEdit>(form, "FindText")->setText(QStringLiteral("line [0-9]+0 says"));
    EXPECT_EQ(count(), QStringLiteral("0 of 0"));
    control<QCheckBox>(form, "RegularExpression")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.textSearch().counting(); }));
    EXPECT_EQ(count(), QStringLiteral("1 of 3"));
    // An expression that cannot be read gives a message in place of a count and raises no box.
    control<QLineEdit>(form, "FindText")->setText(QStringLiteral("line ("));
    EXPECT_EQ(count(), QStringLiteral("Not a regular expression"));
    control<QLineEdit>(form, "FindText")->setText(QStringLiteral("line"));

    // Esc in the bar closes it and leaves the day; Esc elsewhere steps the day back.
    QTest::keyClick(control<QLineEdit>(form, "FindText"), Qt::Key_Escape);
    EXPECT_FALSE(control<quvix::FindBar>(form, "FindBar1")->isVisible());
    EXPECT_FALSE(form.textSearch().active());
    EXPECT_EQ(control<QDateEdit>(form, "DTP")->date(), today);
    // The bar is closed now, so the focus lies on another control and the key has its usual
    // meaning.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(control<QDateEdit>(form, "DTP")->date(), today.addDays(-1));

    // F3 with the bar closed opens it again, on the text it had.
    QTest::keyClick(&form, Qt::Key_F3);
    EXPECT_TRUE(control<quvix::FindBar>(form, "FindBar1")->isVisible());
    EXPECT_TRUE(form.textSearch().active());
}

TEST_F(WindowTest, LogsCreatedTodayAppearInTheListWhichKeepsItsSelection)
{
    const QDate today = QDate::currentDate();
    writeLog(today, "a.log");
    TForm1& form = start();
    select(QStringLiteral("a.log"));
    writeLog(today, "b.log");
    // Nothing in the test refreshes the list. It must notice the new file by itself within five
    // seconds, without losing the selected row or loading the log again.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return control<QListWidget>(form, "LL")->count() == 2; }, 5000));
    EXPECT_EQ(listed(), (std::vector<QString>{QStringLiteral("a.log"), QStringLiteral("b.log")}));
    EXPECT_EQ(form.SelectedLogPath(), dayFolder(today) / "a.log");
    EXPECT_EQ(control<quvix::TRichView>(form, "RichView1")->lineText(0), QStringLiteral(" hi"));

    // Gone again: dropped from the list; the display keeps what it shows. (Wine keeps a
    // removed file's name while a program holds it open, as Windows did before its POSIX
    // deletes.)
#ifndef Q_OS_WIN
    fs::remove(dayFolder(today) / "a.log");
    // The removed log was the selected one, so the selection ends with it, but the text already on
    // the screen stays.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return control<QListWidget>(form, "LL")->count() == 1; }, 5000));
    EXPECT_TRUE(form.SelectedLogPath().empty());
    EXPECT_EQ(control<quvix::TRichView>(form, "RichView1")->lineText(0), QStringLiteral(" hi"));
#endif

    // Another day's list stays as it was listed.
    control<QPushButton>(form, "SpeedButton1")->click();
    writeLog(today.addDays(-1), "old.log");
    // Longer than one period of the window's timer, which is 1000 ms, so that a refresh of the
    // wrong day would have had time to show up. An event that must not happen cannot be waited for
    // in another way.
    QTest::qWait(1500);
    EXPECT_EQ(control<QListWidget>(form, "LL")->count(), 0);
}

TEST_F(WindowTest, TodaysFolderMadeWhileTheWindowIsOpenIsListed)
{
    // Today's folder does not exist when the window starts, so there is nothing to watch at that
    // point. The window has to notice the folder being made as well as the log in it.
    TForm1& form = start();
    EXPECT_EQ(control<QListWidget>(form, "LL")->count(), 0);
    writeLog(QDate::currentDate(), "first.log");
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return control<QListWidget>(form, "LL")->count() == 1; }, 5000));
    EXPECT_EQ(control<QListWidget>(form, "LL")->item(0)->text(), QStringLiteral("first.log"));
}

TEST_F(WindowTest, SearchOfEveryLogShowsItsResultOnItsDayLogAndLine)
{
    const QDate today = QDate::currentDate();
    // Forty days back, so that the search crosses at least one month's end and has many days
    // without logs in between.
    const QDate earlier = today.addDays(-40);
    writeLog(earlier, "b.log", "[09:00] nothing\r\n[09:01] a needle in b\r\n");
    writeLog(earlier, "a.log", "[09:00] needle first\r\n");
    std::string big;
    for (int i = 0; i < 2000; ++i)
        big += "[10:00] hay " + std::to_string(i) +
               (i == 1500 ? " and a NEE\x02"
                            "DLE"
                          : "") +
               "\r\n";
    writeLog(today.addDays(-3), "big.log", big);
    writeLog(today, "today.log", "[11:00] no match here\r\n");
    TForm1& form = start();

    QTest::keyClick(&form, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    quvix::SearchLogsWindow* window = form.searchLogsWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    // The range is filled in from the logs on disk and not from the day chosen in the viewer, so a
    // search covers them all without setting a date.
    EXPECT_EQ(control<DatePicker>(*window, "SearchFrom")->date(),
              earlier); // the first day with logs
    EXPECT_EQ(control<DatePicker>(*window, "SearchTo")->date(), today);
    // The window has to be active for the key presses below to reach it as they would from a user.
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    control<QLineEdit>(*window, "SearchText")->setText(QStringLiteral("needle"));
    QTest::keyClick(control<QLineEdit>(*window, "SearchText"), Qt::Key_Return);
    EXPECT_EQ(control<QDateEdit>(form, "DTP")->date(), today); // Enter there is the search window's
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->searching(); }, 20000));
    const quvix::SearchResults& results = window->results();
    // The three results come from two logs of the earlier day and one later log. The fourth log
    // has no match but still counts as searched in the closing text.
    ASSERT_EQ(results.rowCount(), 3)
        << control<TKmGauge>(*window, "SearchGauge")->text().toStdString();
    const auto cell = [&](int row, int column) {
        return results.data(results.index(row, column)).toString();
    };
    // Results come ordered by day and then by log name: a.log is before b.log although b.log was
    // written first. The line column counts from 1, so the second line of b.log reads 2.
    EXPECT_EQ(cell(0, quvix::SearchResults::LogColumn), QStringLiteral("a.log"));
    EXPECT_EQ(cell(1, quvix::SearchResults::LogColumn), QStringLiteral("b.log"));
    EXPECT_EQ(cell(1, quvix::SearchResults::LineColumn), QStringLiteral("2"));
    EXPECT_EQ(cell(1, quvix::SearchResults::DayColumn), earlier.toString(Qt::ISODate));
    EXPECT_EQ(cell(2, quvix::SearchResults::TextColumn), QStringLiteral(" hay 1500 and a NEEDLE"));
    EXPECT_EQ(control<TKmGauge>(*window, "SearchGauge")->text(),
              QStringLiteral("3 matches in 4 logs"));

    // Activated: the viewer steps to the day, selects the log, shows it, and brings the
    // match into view as the current one.
    emit control<QTreeView>(*window, "Results")->activated(results.index(2, 0));
    // The picker moved without a click, so activating a result goes through the same steps as
    // choosing the day and the log by hand.
    EXPECT_EQ(control<QDateEdit>(form, "DTP")->date(), today.addDays(-3));
    EXPECT_EQ(form.SelectedLogPath(), dayFolder(today.addDays(-3)) / "big.log");
    // current() is the number of the current match, counted from 1. The search in the find bar has
    // to be set up and counted again for the newly shown log, so it is waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.textSearch().current() == 1; }, 5000));
    EXPECT_TRUE(control<quvix::FindBar>(form, "FindBar1")->isVisible());
    EXPECT_EQ(form.textSearch().currentMatch()->first, 1500);
    const quvix::TRichView& display = *control<quvix::TRichView>(form, "RichView1");
    const qsizetype top = display.firstVisibleLine();
    EXPECT_LE(top, 1500);
    EXPECT_GT(top + display.viewport()->height() / display.rowHeight(), 1500);
    EXPECT_EQ(display.caret().first, 1500); // where a screen reader reads on

    emit control<QTreeView>(*window, "Results")->activated(results.index(1, 0));
    EXPECT_EQ(control<QDateEdit>(form, "DTP")->date(), earlier);
    EXPECT_EQ(form.SelectedLogPath(), dayFolder(earlier) / "b.log");
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.textSearch().current() == 1; }, 5000));
    // Second line of the log, counted from 0 here, while the results window showed it as 2.
    EXPECT_EQ(form.textSearch().currentMatch()->first, 1);

    // A search can be stopped, and says so.
    control<QLineEdit>(*window, "SearchText")->setText(QStringLiteral("hay"));
    // Stopped without letting events run in between, so the search cannot have finished by itself
    // and the status must report it as stopped.
    window->startSearch();
    window->stopSearch();
    EXPECT_FALSE(window->searching());
    const QString stopped = control<TKmGauge>(*window, "SearchGauge")->text();
    EXPECT_TRUE(stopped.startsWith(QStringLiteral("Stopped: "))) << stopped.toStdString();
}

// --- A log from elsewhere: the command line, File > Open..., a drop

TEST_F(WindowTest, LogOpenedFromElsewhereActsLikeAListedOne)
{
    // The three ways by which a log outside the day's list can reach the window. What follows is
    // the same for all, so that they cannot come to differ.
    enum class Way
    {
        CommandLine,
        Open,
        Drop
    };
    const struct
    {
        Way way;
        std::string name;
    } cases[] = {
        {Way::CommandLine, "named.log"},
        {Way::Open, "opened.log"},
        {Way::Drop, "dropped.log"},
#ifndef Q_OS_WIN
        {Way::Drop, "caf\xe9.log"}, // a name in another code page, by its bytes
#endif
    };
    const QDate today = QDate::currentDate();
    writeLog(today, "listed.log", "[1] listed\r\n");
    // A folder beside the client's Logs folder, so the files cannot be listed for any day.
    const fs::path elsewhere = quvix::fsPath(dir_.path()) / "elsewhere";
    fs::create_directories(elsewhere);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path log = elsewhere / c.name;
        std::ofstream(log, std::ios::binary) << "[12:00] <\x02nick\x02> hi\r\n";
        boxes_.clear();
        // On the command line the log is loaded during the start-up. For the other ways the window
        // starts without one, and the log comes in later.
        TForm1& form = start(c.way == Way::CommandLine ? std::vector<fs::path>{log}
                                                       : std::vector<fs::path>{"/Q"});
        if (c.way != Way::CommandLine) {
            // A listed log is selected first, so that the checks below show the new one replacing
            // it and the list giving up its selection.
            select(QStringLiteral("listed.log"));
            ASSERT_EQ(displayLines(form), QStringList{QStringLiteral(" listed")});
        }
        if (c.way == Way::Open) {
            // Counts the dialogs, because a shortcut bound twice or not at all would otherwise go
            // unnoticed.
            int dialogs = 0;
            quvix::setDialogHandler([&](QDialog& dialog) {
                ++dialogs;
                auto* files = qobject_cast<QFileDialog*>(&dialog);
                EXPECT_NE(files, nullptr);
                if (!files)
                    return int(QDialog::Rejected);
                EXPECT_EQ(files->objectName(), QStringLiteral("OpenDialog1"));
                EXPECT_EQ(files->fileMode(), QFileDialog::ExistingFile);
                // Chooses the file as a user would in the dialog; returning Accepted then lets the
                // window read the choice from it.
                files->selectFile(quvix::qtPath(log));
                return int(QDialog::Accepted);
            });
            QTest::keyClick(&form, Qt::Key_O, Qt::ControlModifier);
            EXPECT_EQ(dialogs, 1);
        } else if (c.way == Way::Drop) {
            QMimeData data;
#ifdef Q_OS_WIN
            data.setUrls({QUrl::fromLocalFile(quvix::qtPath(log))});
#else
            // The name's bytes, as a file manager percent-encodes them.
            const QByteArray path = QByteArray::fromStdString(log.string()).toPercentEncoding("/");
            data.setUrls({QUrl::fromEncoded(QByteArray("file://") + path)});
#endif
            // Qt delivers a drop after an accepted drag, so the acceptance is checked on its own.
            // The second event then carries the same data.
            QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton,
                                  Qt::NoModifier);
            QApplication::sendEvent(&form, &enter);
            EXPECT_TRUE(enter.isAccepted());
            QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&form, &drop);
        }

        // Shown, not in the list, and the list shows no selection.
        EXPECT_EQ(displayLines(form), QStringList{QStringLiteral(" <nick> hi")});
        EXPECT_EQ(form.ShownLogPath(), log);
        EXPECT_EQ(listed(), std::vector<QString>{QStringLiteral("listed.log")});
        EXPECT_TRUE(control<QListWidget>(form, "LL")->selectedItems().isEmpty());

        // The mode buttons.
        control<QToolButton>(form, "Stamps")->click();
        EXPECT_EQ(displayLines(form), QStringList{QStringLiteral("[12:00] <nick> hi")});
        control<QToolButton>(form, "Formatted")->click();
        EXPECT_EQ(displayLines(form), QStringList{QStringLiteral("[12:00] <\x02nick\x02> hi")});
        control<QToolButton>(form, "Formatted")->click();
        control<QToolButton>(form, "Stamps")->click();
        EXPECT_EQ(displayLines(form), QStringList{QStringLiteral(" <nick> hi")});

        // Reload and Delete are offered for it.
        control<QToolButton>(form, "ToolButton2")->setEnabled(false);
        control<QToolButton>(form, "ToolButton5")->setEnabled(false);
        form.Timer1Timer(control<QTimer>(form, "Timer1"));
        EXPECT_TRUE(control<QToolButton>(form, "ToolButton2")->isEnabled());
        EXPECT_TRUE(control<QToolButton>(form, "ToolButton5")->isEnabled());

        // It is followed as the client writes it.
        std::ofstream(log, std::ios::app | std::ios::binary) << "[12:01] more\r\n";
        // The line appears without a reload, so a log from elsewhere is watched for growth just
        // like a listed one.
        EXPECT_TRUE(QTest::qWaitFor([&] { return displayLines(form).size() == 2; }, 5000));
        EXPECT_EQ(displayLines(form),
                  (QStringList{QStringLiteral(" <nick> hi"), QStringLiteral(" more")}));

        // Reload reads it again.
        std::ofstream(log, std::ios::binary | std::ios::trunc) << "[13:00] new\r\n";
        control<QToolButton>(form, "ToolButton2")->click();
        EXPECT_EQ(displayLines(form), QStringList{QStringLiteral(" new")});

        // Delete removes it, and only it.
        answer_ = true;
        control<QToolButton>(form, "ToolButton5")->click();
        ASSERT_EQ(boxes_.size(), 1u);
        EXPECT_EQ(boxes_[0].kind, BoxKind::Confirm);
        // The listed log has to survive: the delete acts on the log shown and not on a row that
        // happened to be selected earlier.
        EXPECT_FALSE(fs::exists(log));
        EXPECT_TRUE(fs::exists(dayFolder(today) / "listed.log"));
        EXPECT_EQ(listed(), std::vector<QString>{QStringLiteral("listed.log")});
        // The handler refers to variables of this round, so it is taken out before they go.
        quvix::setDialogHandler(nullptr);
    }
}

TEST_F(WindowTest, OpenCancelledOrADroppedFolderChangesNothing)
{
    const QDate today = QDate::currentDate();
    writeLog(today, "listed.log", "[1] listed\r\n");
    TForm1& form = start();
    select(QStringLiteral("listed.log"));
    // The dialog is answered with Cancel, and nothing may change: neither the text nor the
    // selection.
    quvix::setDialogHandler([](QDialog&) { return int(QDialog::Rejected); });
    control<QAction>(form, "Open1")->trigger();

    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(dir_.path())});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &enter);
    // A folder is refused when it is dragged in. The drop is then sent all the same, as the window
    // must also ignore it if it arrives.
    EXPECT_FALSE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &drop);

    EXPECT_EQ(displayLines(form), QStringList{QStringLiteral(" listed")});
    EXPECT_EQ(form.SelectedLogPath(), dayFolder(today) / "listed.log");
    EXPECT_EQ(form.ShownLogPath(), dayFolder(today) / "listed.log");
    EXPECT_EQ(control<QAction>(form, "Open1")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
    EXPECT_EQ(control<QAction>(form, "Open1")->text(), QStringLiteral("&Open..."));
}

// --- The order of the list

TEST_F(WindowTest, DaysLogsAreListedByNameLetterCaseAside)
{
    // The names mix capitals, signs and a common beginning ("alice" and "ab"), and are written in
    // no useful order, so the order of creation cannot pass for the right one.
    const QDate today = QDate::currentDate();
    for (const char* name :
         {"zed.log", "#help.log", "_x.log", "alice.log", "#big.log", "Bob.log", "ab.log"})
        writeLog(today, name);
    TForm1& form = start();
    // Reads the rows as they stand. The fixture's listed() sorts, which would hide the very thing
    // checked here.
    const auto rows = [&] {
        std::vector<QString> names;
        for (int row = 0; row < control<QListWidget>(form, "LL")->count(); ++row)
            names.push_back(control<QListWidget>(form, "LL")->item(row)->text());
        return names;
    };
    const auto Names = [](std::initializer_list<const char*> names) {
        std::vector<QString> texts;
        for (const char* name : names)
            texts.push_back(QString::fromLatin1(name));
        return texts;
    };
    // "Bob" falls between "alice" and "zed", so letter case is ignored. "_x" comes last, which
    // fits a comparison of upper-case forms: '_' (0x5F) follows 'Z' (0x5A) but precedes 'a'
    // (0x61).
    EXPECT_EQ(rows(), Names({"#big.log", "#help.log", "ab.log", "alice.log", "Bob.log", "zed.log",
                             "_x.log"}));

    // Today's list keeps the order as logs come and go, and keeps its selection.
    select(QStringLiteral("alice.log"));
    writeLog(today, "Carol.log");
    writeLog(today, "0.log");
    fs::remove(dayFolder(today) / "ab.log");
    // Seven logs, two more and one fewer make eight. The new ones must be put in their places and
    // not appended.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return control<QListWidget>(form, "LL")->count() == 8; }, 5000));
    EXPECT_EQ(rows(), Names({"#big.log", "#help.log", "0.log", "alice.log", "Bob.log", "Carol.log",
                             "zed.log", "_x.log"}));
    EXPECT_EQ(form.SelectedLogPath(), dayFolder(today) / "alice.log");

#ifndef Q_OS_WIN // names there ignore letter case: no a.log beside A.log
    // Names alike but for their case come by their bytes.
    const QDate yesterday = today.addDays(-1);
    for (const char* name : {"b.log", "a.log", "A.log"})
        writeLog(yesterday, name);
    // Stepping to yesterday lists the other set. 'A' is 0x41 and 'a' is 0x61, so A.log precedes
    // a.log, while b.log comes after both because case is looked at only between names that are
    // otherwise alike.
    control<QPushButton>(form, "SpeedButton1")->click();
    EXPECT_EQ(rows(), Names({"A.log", "a.log", "b.log"}));
#endif
}

// --- The date picker's keys

TEST_F(WindowTest, ArrowsAndTabMoveBetweenTheDatePickersFields)
{
    TForm1& form = start();
    QDateEdit* dtp = control<QDateEdit>(form, "DTP");
    auto* edit = dtp->findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    // The fields lie in different places in these formats: after a weekday, with the month before
    // the day, with the year first, and as the locale has it. The keys must work by position in
    // all of them.
    const QString formats[] = {QStringLiteral("dddd d MMMM yyyy"),
                               QStringLiteral("dddd, MMMM d, yyyy"), QStringLiteral("yyyy-MM-dd"),
                               form.locale().dateFormat(QLocale::LongFormat)};
    for (const QString& format : formats) {
        SCOPED_TRACE(format.toStdString());
        dtp->setDisplayFormat(format);
        dtp->setDate(QDate(2001, 7, 3));
        const std::vector<int> fields = digitFields(*dtp);
        ASSERT_EQ(fields.size(), 3u);
        // What a field shows (the editor names a weekday and a day alike).
        const std::vector<quvix::FormatField> all = quvix::formatFields(format);
        // Cuts the field's own part out of the format and writes the date with it, which gives the
        // text that should be selected: "MMMM" gives July and "d" gives 3.
        const auto field = [&](int section) {
            const quvix::FormatField& f = all[std::size_t(section)];
            return dtp->locale().toString(dtp->date(), format.mid(f.start, f.length));
        };
        // Checks the section and the selected text together. A section could be current without
        // being selected, and typed digits would then be inserted instead of replacing it.
        const auto at = [&](int section) {
            return dtp->currentSectionIndex() == section && edit->selectedText() == field(section);
        };
        // The picker is entered backwards from the button after it, so it starts at its last
        // field. Four presses of Left are more than the two needed, which also shows that the
        // first field holds the focus.
        control<QPushButton>(form, "SpeedButton1")->setFocus();
        QTest::keyClick(control<QPushButton>(form, "SpeedButton1"), Qt::Key_Backtab);
        ASSERT_EQ(QApplication::focusWidget(), dtp);
        for (int i = 0; i < 4; ++i)
            QTest::keyClick(dtp, Qt::Key_Left);
        EXPECT_TRUE(at(fields[0])); // the first field keeps the focus

        // Right and Left step a field, never past the ends.
        QTest::keyClick(dtp, Qt::Key_Right);
        EXPECT_TRUE(at(fields[1]));
        QTest::keyClick(dtp, Qt::Key_Right);
        EXPECT_TRUE(at(fields[2]));
        QTest::keyClick(dtp, Qt::Key_Right);
        // The same field as before the press: Right stops at the last field and does not go round.
        EXPECT_TRUE(at(fields[2]));
        QTest::keyClick(dtp, Qt::Key_Left);
        EXPECT_TRUE(at(fields[1]));
        QTest::keyClick(dtp, Qt::Key_Left);
        EXPECT_TRUE(at(fields[0]));
        EXPECT_EQ(dtp->date(), QDate(2001, 7, 3));

        // Tab and Shift+Tab too, leaving the picker at its ends.
        QTest::keyClick(dtp, Qt::Key_Tab);
        EXPECT_TRUE(at(fields[1]));
        QTest::keyClick(dtp, Qt::Key_Tab);
        EXPECT_TRUE(at(fields[2]));
        // The third Tab has no field left to go to and leaves the picker for the button after it.
        // Coming back with Shift+Tab must land on the last field and not on the first.
        QTest::keyClick(dtp, Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), control<QPushButton>(form, "SpeedButton1"));
        QTest::keyClick(control<QPushButton>(form, "SpeedButton1"), Qt::Key_Backtab);
        EXPECT_EQ(QApplication::focusWidget(), dtp);
        EXPECT_TRUE(at(fields[2]));
        QTest::keyClick(dtp, Qt::Key_Backtab);
        QTest::keyClick(dtp, Qt::Key_Backtab);
        EXPECT_TRUE(at(fields[0]));
        QTest::keyClick(dtp, Qt::Key_Backtab);
        EXPECT_NE(QApplication::focusWidget(), dtp);
    }

    // Digits, an arrow, digits: the arrow ends the number typed and the next goes to the
    // next field.
    dtp->setDisplayFormat(QStringLiteral("dddd d MMMM yyyy"));
    // 3 July 2001 with the weekday in front: the sections are weekday 0, day 1, month 2 and year
    // 3.
    dtp->setDate(QDate(2001, 7, 3));
    dtp->setFocus();
    for (int i = 0; i < 4; ++i)
        QTest::keyClick(dtp, Qt::Key_Left);
    ASSERT_EQ(dtp->currentSectionIndex(), 1); // the day
    // Typed into the day, "21" stands at once. Right then ends the number, so "10" starts a new
    // one in the month instead of going on in the day, and the result is 21 October 2001.
    QTest::keyClicks(dtp, QStringLiteral("21"));
    QTest::keyClick(dtp, Qt::Key_Right);
    QTest::keyClicks(dtp, QStringLiteral("10"));
    EXPECT_EQ(dtp->date(), QDate(2001, 10, 21));
    EXPECT_EQ(form.DayFolder(),
              form.LogsFolder() + QStringLiteral("2001_10_21") + QDir::separator());
}

// --- Highlighted words

TEST_F(WindowTest, HighlightWordsAreSetInTheSettingsMenuMarkedAndSteppedWithF4)
{
    const QDate today = QDate::currentDate();
    std::string log;
    for (int i = 0; i < 300; ++i) {
        std::string line = "[12:00] line " + std::to_string(i);
        if (i == 20)
            line += " <\x02Nick\x02> hi"; // the code goes; the shown text is " <Nick> hi"
        else if (i == 120)
            line += " a nickname";
        else if (i == 150)
            line += " @\x03"
                    "4nick\x03, look";
        else if (i == 280)
            line += " Release day";
        log += line + "\r\n";
    }
    writeLog(today, "chan.log", log);
    TForm1& form = start();
    quvix::TRichView& display = *control<quvix::TRichView>(form, "RichView1");
    select(QStringLiteral("chan.log"));
    ASSERT_EQ(display.lineCount(), 300);

    // The menu; no words yet: nothing marked, F4 says why.
    EXPECT_EQ(control<QMenu>(form, "Settings1")->title(), QStringLiteral("&Settings"));
    EXPECT_EQ(control<QAction>(form, "HighlightWords1")->text(),
              QStringLiteral("&Highlight words..."));
    // No words are set in this test's own settings, so nothing is being searched for and the marks
    // are absent.
    EXPECT_FALSE(form.highlightSearch().active());
    EXPECT_EQ(display.lineMarkOf(20), quvix::LineMark::None);
    QTest::keyClick(&form, Qt::Key_F4);
    EXPECT_EQ(control<TKmGauge>(form, "NG")->text(),
              QStringLiteral("No words to highlight: Settings > Highlight words..."));

    // Set in the dialog: kept in the settings, marked at once.
    const auto edit = [&](const QString& text, int result) {
        // Puts a text into the dialog's field and leaves it with the result given, so that one
        // helper serves both OK and Cancel. The handler captures the helper's parameters and is
        // therefore removed right after the action.
        quvix::setDialogHandler([&](QDialog& dialog) {
            auto* words = qobject_cast<quvix::HighlightWordsDialog*>(&dialog);
            EXPECT_NE(words, nullptr);
            if (words)
                control<QLineEdit>(*words, "HighlightWordsText")->setText(text);
            return result;
        });
        control<QAction>(form, "HighlightWords1")->trigger();
        quvix::setDialogHandler(nullptr);
    };
    edit(QStringLiteral("nick, release day"), QDialog::Accepted);
    // The comma divides the entries and the spaces around them are dropped, while the space inside
    // "release day" is kept as part of a phrase.
    EXPECT_EQ(quvix::loadHighlightWords(),
              (QStringList{QStringLiteral("nick"), QStringLiteral("release day")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.highlightSearch().counting(); }));
    EXPECT_EQ(form.highlightSearch().foundLines(), 3);
    for (const qsizetype line : {20, 150, 280})
        EXPECT_EQ(display.lineMarkOf(line), quvix::LineMark::Marked) << line;
    for (const qsizetype line : {0, 21, 120})
        EXPECT_EQ(display.lineMarkOf(line), quvix::LineMark::None) << line;

    // F4 and Shift+F4 anywhere, past the last to the first; the current one in view.
    const auto current = [&] {
        // The line of the current highlight, or -1 before one has been chosen. Lines count from 0,
        // so -1 cannot be mistaken for a line.
        const auto match = form.highlightSearch().currentMatch();
        return match ? match->first : -1;
    };
    // Takes one row for a line, which holds for the short lines of this log.
    const auto inView = [&] {
        const qsizetype top = display.firstVisibleLine();
        return top <= current() &&
               current() < top + display.viewport()->height() / display.rowHeight();
    };
    control<QListWidget>(form, "LL")->setFocus();
    QTest::keyClick(control<QListWidget>(form, "LL"), Qt::Key_F4);
    EXPECT_EQ(current(), 20);
    // The current line has its own mark, different from that of the other highlighted lines, and
    // the status counts it from 1.
    EXPECT_EQ(display.lineMarkOf(20), quvix::LineMark::Current);
    EXPECT_EQ(control<TKmGauge>(form, "NG")->text(), QStringLiteral("Highlighted line 1 of 3"));
    QTest::keyClick(control<QListWidget>(form, "LL"), Qt::Key_F4);
    EXPECT_EQ(current(), 150);
    EXPECT_TRUE(inView());
    QTest::keyClick(control<QListWidget>(form, "LL"), Qt::Key_F4);
    EXPECT_EQ(current(), 280);
    EXPECT_TRUE(inView());
    QTest::keyClick(control<QListWidget>(form, "LL"), Qt::Key_F4);
    EXPECT_EQ(current(), 20);
    EXPECT_TRUE(inView());
    EXPECT_EQ(control<TKmGauge>(form, "NG")->text(), QStringLiteral("Highlighted line 1 of 3"));
    QTest::keyClick(control<QListWidget>(form, "LL"), Qt::Key_F4, Qt::ShiftModifier);
    EXPECT_EQ(current(), 280);
    EXPECT_EQ(control<TKmGauge>(form, "NG")->text(), QStringLiteral("Highlighted line 3 of 3"));
    QTest::keyClick(&form, Qt::Key_F4, Qt::ShiftModifier);
    EXPECT_EQ(current(), 150);
    EXPECT_EQ(control<QDateEdit>(form, "DTP")->date(), today); // F4 is no day step

    // The marks follow the mode: plain text keeps the codes, so "\x03" "4nick" is no word.
    control<QToolButton>(form, "Formatted")->click();
    // The log is read again for the new mode, so both the loading and the new count have to finish
    // before the marks are compared.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return control<TKmGauge>(form, "NG")->text() == QStringLiteral("Done"); }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.highlightSearch().counting(); }));
    EXPECT_EQ(display.lineMarkOf(150), quvix::LineMark::None);
    EXPECT_EQ(display.lineMarkOf(280), quvix::LineMark::Marked);
    control<QToolButton>(form, "Formatted")->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return control<TKmGauge>(form, "NG")->text() == QStringLiteral("Done"); }));

    // A cancelled dialog changes nothing; an empty list ends the marks.
    edit(QStringLiteral("other"), QDialog::Rejected);
    // Still the two entries accepted earlier, so the text typed into the cancelled dialog was not
    // saved.
    EXPECT_EQ(quvix::loadHighlightWords().size(), 2);
    edit(QStringLiteral("nowhere"), QDialog::Accepted);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.highlightSearch().counting(); }));
    QTest::keyClick(&form, Qt::Key_F4);
    // This is a different message from the one for an empty list: words are set, but the log has
    // none of them.
    EXPECT_EQ(control<TKmGauge>(form, "NG")->text(), QStringLiteral("No highlighted lines"));
    // Just a comma and blanks, which leaves no entry once they are trimmed. Saving that has to
    // switch the highlighting off altogether.
    edit(QStringLiteral(" , "), QDialog::Accepted);
    EXPECT_EQ(quvix::loadHighlightWords(), QStringList{});
    EXPECT_FALSE(form.highlightSearch().active());
    EXPECT_EQ(display.lineMarkOf(20), quvix::LineMark::None);

    // A window opened later reads the setting.
    quvix::saveHighlightWords({QStringLiteral("NICK")});
    // The old window must go first, so that what the next one shows comes from the settings and
    // not from a window still open.
    form_.reset();
    TForm1& again = start();
    EXPECT_TRUE(again.highlightSearch().active());
    select(QStringLiteral("chan.log"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !again.highlightSearch().counting(); }));
    EXPECT_EQ(again.highlightSearch().foundLines(), 2);
    QTest::keyClick(&again, Qt::Key_F4);
    EXPECT_EQ(again.highlightSearch().currentMatch()->first, 20);
}

// A log too large to be laid out whole: F4 waits for the count where it is behind and
// goes through the whole log, and Shift+F4 from the first goes to the last.
TEST_F(WindowTest, F4StepsThroughTheHighlightedLinesOfALargeLog)
{
    const QDate today = QDate::currentDate();
    std::string log;
    std::vector<qsizetype> marked;
    for (int i = 0; log.size() < (10u << 20); ++i) {
        log += "[12:00] <bob> a line of a large log, number " + std::to_string(i);
        if (i % 25'000 == 24'999) {
            log += ", ping alice";
            marked.push_back(i);
        }
        log += "\r\n";
    }
    writeLog(today, "big.log", log);
    // Saved before the window starts, so the count begins as soon as the log is shown.
    quvix::saveHighlightWords({QStringLiteral("alice")});
    TForm1& form = start();
    form.resize(600, 400);
    select(QStringLiteral("big.log"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return control<TKmGauge>(form, "NG")->text() == QStringLiteral("Done"); }, 120'000));
    quvix::TRichView& view = *control<quvix::TRichView>(form, "RichView1");
    ASSERT_EQ(view.formattedRowCount(), view.lineCount()); // not laid out whole
    // At least three stops, so that there is a first one, a last one and one between them to step
    // through.
    ASSERT_GE(marked.size(), 3u);

    const auto current = [&] {
        const auto match = form.highlightSearch().currentMatch();
        return match ? match->first : -1;
    };
    for (const qsizetype line : marked) {
        // The line before the press is kept because F4 may have to wait for the count: the step
        // can come some time later. Waiting for a change makes the test independent of how far the
        // count has got.
        const qsizetype before = current();
        QTest::keyClick(&form, Qt::Key_F4);
        ASSERT_TRUE(QTest::qWaitFor([&] { return current() != before; }, 30'000)) << line;
        EXPECT_EQ(current(), line);
        const qsizetype top = view.firstVisibleLine();
        EXPECT_LE(top, line);
        EXPECT_GT(top + view.viewport()->height() / view.rowHeight(), line);
        EXPECT_EQ(view.lineMarkOf(line), quvix::LineMark::Current);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.highlightSearch().counting(); }, 30'000));
    // Both places in the text take the same number, since one argument replaces every %1. After
    // the last step the current line is also the total.
    EXPECT_EQ(control<TKmGauge>(form, "NG")->text(),
              QStringLiteral("Highlighted line %1 of %1").arg(marked.size()));
    QTest::keyClick(&form, Qt::Key_F4); // past the last: the first
    EXPECT_EQ(current(), marked.front());
    QTest::keyClick(&form, Qt::Key_F4, Qt::ShiftModifier); // before the first: the last
    EXPECT_EQ(current(), marked.back());
    // The neighbour of a marked line stays unmarked, so the marks are not merely painted around
    // the current place.
    EXPECT_TRUE(view.lineMarkOf(marked.back() - 1) == quvix::LineMark::None);
}

TEST_F(WindowTest, SearchOfEveryLogFindsAnyHighlightedWord)
{
    const QDate today = QDate::currentDate();
    // Just the first line counts for "alice": the name stands there as a word with a colon after
    // it, while "alicexyz" contains it inside a longer one.
    writeLog(today.addDays(-2), "a.log",
             "[09:00] <bob> Alice: hi\r\n[09:01] alicexyz\r\n[09:02] nothing\r\n");
    writeLog(today, "b.log", "[10:00] ping nick\r\n[10:01] no word here\r\n");
    TForm1& form = start();
    form.openSearchLogs();
    quvix::SearchLogsWindow* window = form.searchLogsWindow();
    ASSERT_NE(window, nullptr);

    // No words set: it says so.
    control<QCheckBox>(*window, "SearchHighlighted")->setChecked(true);
    // The field and the expression option have no meaning while the saved words are searched for,
    // so they are turned off.
    EXPECT_FALSE(control<QLineEdit>(*window, "SearchText")->isEnabled());
    EXPECT_FALSE(control<QCheckBox>(*window, "SearchRegex")->isEnabled());
    window->startSearch();
    // With no words the search does not start at all, and the gauge tells where to set them.
    EXPECT_FALSE(window->searching());
    EXPECT_EQ(control<TKmGauge>(*window, "SearchGauge")->text(),
              QStringLiteral("No words to highlight: Settings > Highlight words..."));

    // Saved while the window is open, so the next search has to read the settings when it starts
    // and not keep what it saw when it opened.
    quvix::saveHighlightWords({QStringLiteral("alice"), QStringLiteral("NICK")});
    // This word is in a.log. If the text were searched for after all, that line would turn up
    // among the results.
    control<QLineEdit>(*window, "SearchText")
        ->setText(QStringLiteral("nothing")); // not searched for
    window->startSearch();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->searching(); }, 20000));
    const quvix::SearchResults& results = window->results();
    ASSERT_EQ(results.rowCount(), 2)
        << control<TKmGauge>(*window, "SearchGauge")->text().toStdString();
    const auto cell = [&](int row, int column) {
        return results.data(results.index(row, column)).toString();
    };
    EXPECT_EQ(cell(0, quvix::SearchResults::LogColumn), QStringLiteral("a.log"));
    EXPECT_EQ(cell(0, quvix::SearchResults::LineColumn), QStringLiteral("1"));
    EXPECT_EQ(cell(1, quvix::SearchResults::LogColumn), QStringLiteral("b.log"));
    // The query remembers that it was for words. That decides what activating a result does: it
    // steps the highlights and leaves the find bar alone.
    EXPECT_TRUE(window->lastQuery().words);

    // Activated: the line becomes the current highlighted one; the find bar stays shut.
    emit control<QTreeView>(*window, "Results")->activated(results.index(0, 0));
    EXPECT_EQ(form.SelectedLogPath(), dayFolder(today.addDays(-2)) / "a.log");
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return form.highlightSearch().currentMatch().has_value(); }, 5000));
    EXPECT_EQ(form.highlightSearch().currentMatch()->first, 0);
    EXPECT_FALSE(control<quvix::FindBar>(form, "FindBar1")->isVisible());

    // Unchecked: the text again.
    control<QCheckBox>(*window, "SearchHighlighted")->setChecked(false);
    EXPECT_TRUE(control<QLineEdit>(*window, "SearchText")->isEnabled());
    window->startSearch();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->searching(); }, 20000));
    // The same model object is filled again, so the reference taken before still serves. "nothing"
    // stands in one line.
    EXPECT_EQ(results.rowCount(), 1);
    EXPECT_FALSE(window->lastQuery().words);
}

// The overview beside the scroll bar: ticks for the find bar's matches and for the
// highlighted lines, filled in as the count runs; a click on one goes there.
TEST_F(WindowTest, OverviewBesideTheScrollBarShowsMatchesAndHighlightsAndAClickGoesThere)
{
    // One highlighted line at 1200 and one match at 2500 in a log of 3000 lines, far enough apart
    // that their ticks fall on different pixels.
    const QDate today = QDate::currentDate();
    std::string log;
    for (int i = 0; i < 3000; ++i)
        log += "[12:00] line " + std::to_string(i) +
               (i == 2500   ? " a needle"
                : i == 1200 ? " hi nick"
                            : "") +
               "\r\n";
    writeLog(today, "chan.log", log);
    // The word is set beforehand, so the highlights are counted with the first showing of the log.
    quvix::saveHighlightWords({QStringLiteral("nick")});
    TForm1& form = start();
    quvix::TRichView& display = *control<quvix::TRichView>(form, "RichView1");
    select(QStringLiteral("chan.log"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.highlightSearch().counting(); }));
    quvix::ScrollOverview& overview = *control<quvix::ScrollOverview>(form, "Overview1");
    ASSERT_TRUE(overview.isVisible());
    // Between the text and the scroll bar.
    EXPECT_LE(overview.geometry().right(),
              display.verticalScrollBar()->mapTo(&display, QPoint(0, 0)).x());
    EXPECT_GE(overview.geometry().left(), display.viewport()->geometry().right());
    EXPECT_EQ(overview.tickCount(), 1);
    // The overview has two lanes: 0 for matches of the find bar and 1 for highlighted lines.
    // rowOfLine turns a line into a pixel row, and lineAt turns it back into the line whose tick
    // is there, so going both ways must end on the same line.
    EXPECT_EQ(overview.lineAt(1, overview.rowOfLine(1200)), 1200);

    QTest::keyClick(&form, Qt::Key_F, Qt::ControlModifier);
    QTest::keyClicks(control<QLineEdit>(form, "FindText"), QStringLiteral("needle"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.textSearch().counting(); }));
    EXPECT_EQ(overview.tickCount(), 2);
    const int needleRow = overview.rowOfLine(2500);
    EXPECT_EQ(overview.lineAt(0, needleRow), 2500);
    // Later lines lie further down.
    EXPECT_GT(needleRow, overview.rowOfLine(1200));

    // A click on the highlight's tick: that line, current and in view.
    display.scrollTo(0);
    QTest::mouseClick(&overview, Qt::LeftButton, {},
                      QPoint(overview.width() - 2, overview.rowOfLine(1200)));
    ASSERT_TRUE(form.highlightSearch().currentMatch().has_value());
    EXPECT_EQ(form.highlightSearch().currentMatch()->first, 1200);
    const auto inView = [&](qsizetype line) {
        const qsizetype top = display.firstVisibleLine();
        return top <= line && line < top + display.viewport()->height() / display.rowHeight();
    };
    EXPECT_TRUE(inView(1200));
    // And on the match's tick: the match is current ("1 of 1"), in view.
    QTest::mouseClick(&overview, Qt::LeftButton, {}, QPoint(1, needleRow));
    EXPECT_EQ(control<QLabel>(form, "FindCount")->text(), QStringLiteral("1 of 1"));
    EXPECT_TRUE(inView(2500));

    // The find bar closed: its ticks go.
    QTest::keyClick(control<QLineEdit>(form, "FindText"), Qt::Key_Escape);
    // The highlight's tick remains, as it does not depend on the find bar.
    EXPECT_EQ(overview.tickCount(), 1);
}

namespace {

// What FilterView1 shows: each line as "number: text".
QStringList matchingLines(const TForm1& form)
{
    quvix::TRichView& filtered = *control<quvix::TRichView>(form, "FilterView1");
    QStringList out;
    // Lines can be taken in before they are laid out. The two counts being equal shows that the
    // view is up to date, so the rows read below are all there are.
    EXPECT_EQ(filtered.linesTakenIn(), filtered.lineCount());
    for (qsizetype row = 0; row < filtered.lineCount(); ++row)
        out << QStringLiteral("%1:%2").arg(filtered.lineNumberOf(row)).arg(filtered.lineText(row));
    return out;
}

// A point on the first row of a line of a display in view.
QPoint pointOnLine(quvix::TRichView& view, qsizetype line)
{
    // Goes through the visible lines with the height at which each begins, and returns a point
    // half a row further down and 40 pixels in. A line out of view makes the test fail and gives a
    // null point, which callers use to check visibility.
    for (const auto& [shown, y] : view.lineTopsInView())
        if (shown == line)
            return {40, y + view.rowHeight() / 2};
    ADD_FAILURE() << "line " << line << " is not in view";
    return {};
}

// Lines 0 to 299, every hundredth from the 50th holding "hello" split by a colour code,
// and a last one with "HELLO".
std::string helloLog()
{
    // 301 lines, with matches at 50, 150, 250 and 300 counted from 0, so 51, 151, 251 and 301 in
    // the numbers beside the lines.
    std::string log;
    for (int i = 0; i < 300; ++i)
        log += "[12:00] line " + std::to_string(i) +
               (i % 100 == 50 ? " says he\x03"
                                "4llo"
                              : "") +
               "\r\n";
    return log + "[12:01] HELLO at the end\r\n";
}

} // namespace

TEST_F(WindowTest, OnlyMatchingLinesShowWithTheirNumbersAndFollowTheQuery)
{
    writeLog(QDate::currentDate(), "chan.log", helloLog());
    TForm1& form = start();
    quvix::TRichView& display = *control<quvix::TRichView>(form, "RichView1");
    quvix::TRichView& filtered = *control<quvix::TRichView>(form, "FilterView1");
    select(QStringLiteral("chan.log"));
    ASSERT_EQ(display.lineCount(), 301);
    const auto done = [&] {
        return QTest::qWaitFor([&] { return !form.textSearch().counting(); });
    };
    const auto count = [&] { return control<QLabel>(form, "FindCount")->text(); };
    // The expected lines in the form matchingLines() gives. The colour code inside the word does
    // not appear, and the stamps are off.
    const QStringList hellos{
        QStringLiteral("51: line 50 says hello"), QStringLiteral("151: line 150 says hello"),
        QStringLiteral("251: line 250 says hello"), QStringLiteral("301: HELLO at the end")};

    // By the button in the find bar.
    QTest::keyClick(&form, Qt::Key_F, Qt::ControlModifier);
    QTest::keyClicks(control<QLineEdit>(form, "FindText"), QStringLiteral("hello"));
    ASSERT_TRUE(done());
    // The whole log is scrolled to a third first and the place noted, since switching back must
    // return to it. From the top, a lost position would not be noticed.
    display.scrollTo(display.maxVerticalPosition() / 3);
    const int place = display.verticalPosition();
    control<QCheckBox>(form, "OnlyMatching")->click();
    EXPECT_TRUE(form.onlyMatching());
    EXPECT_TRUE(filtered.isVisible());
    EXPECT_FALSE(display.isVisible());
    EXPECT_EQ(form.shownDisplay(), &filtered);
    EXPECT_EQ(matchingLines(form), hellos);
    // The label adds the number of lines to the number of matches. The two can differ, as a line
    // may hold several.
    EXPECT_EQ(count(), QStringLiteral("1 of 4, 4 lines"));
    auto* numbers = filtered.findChild<QWidget*>(QStringLiteral("LineNumbers"));
    ASSERT_NE(numbers, nullptr);
    EXPECT_TRUE(numbers->isVisible());
    // The column of numbers must be wide enough for the largest one shown, which is 301.
    EXPECT_GE(numbers->width(), numbers->fontMetrics().horizontalAdvance(QStringLiteral("301")));
    EXPECT_EQ(filtered.lineTopsInView().size(), 4u);

    // Off again: the whole log where it was.
    control<QCheckBox>(form, "OnlyMatching")->click();
    EXPECT_FALSE(form.onlyMatching());
    EXPECT_TRUE(display.isVisible());
    EXPECT_FALSE(filtered.isVisible());
    EXPECT_EQ(display.verticalPosition(), place);
    EXPECT_EQ(count(), QStringLiteral("1 of 4"));

    // Ctrl+Shift+L, the bar closed: the bar opens with the lines shown; again, off.
    QTest::keyClick(control<QLineEdit>(form, "FindText"), Qt::Key_Escape);
    ASSERT_FALSE(control<quvix::FindBar>(form, "FindBar1")->isVisible());
    QTest::keyClick(&form, Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
    // The shortcut opens the bar as well, because the lines shown depend on its query and its box.
    // The earlier text is still there, so the same four lines appear without typing.
    EXPECT_TRUE(control<quvix::FindBar>(form, "FindBar1")->isVisible());
    EXPECT_TRUE(control<QCheckBox>(form, "OnlyMatching")->isChecked());
    ASSERT_TRUE(done());
    EXPECT_EQ(matchingLines(form), hellos);
    QTest::keyClick(&form, Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(control<QCheckBox>(form, "OnlyMatching")->isChecked());
    EXPECT_TRUE(display.isVisible());
    QTest::keyClick(&form, Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(filtered.isVisible());

    // Another query: the lines start over.
    control<QLineEdit>(form, "FindText")->setText(QStringLiteral("line 29"));
    ASSERT_TRUE(done());
    QStringList nines{QStringLiteral("30: line 29")};
    for (int i = 290; i < 300; ++i)
        nines << QStringLiteral("%1: line %2").arg(i + 1).arg(i);
    EXPECT_EQ(matchingLines(form), nines);
    // Only the end of the label is compared: which match is current depends on where the view
    // stood.
    EXPECT_TRUE(count().endsWith(QStringLiteral(" of 11, 11 lines"))) << count().toStdString();
    control<QCheckBox>(form, "MatchCase")->click();
    control<QLineEdit>(form, "FindText")->setText(QStringLiteral("HELLO"));
    ASSERT_TRUE(done());
    // With letter case respected and capitals asked for, just the last line is left.
    EXPECT_EQ(matchingLines(form), QStringList{hellos.back()});

    // A regular expression that is none: its message, and no lines.
    control<QCheckBox>(form, "RegularExpression")->click();
    control<QLineEdit>(form, "FindText")->setText(QStringLiteral("line ("));
    EXPECT_EQ(count(), QStringLiteral("Not a regular expression"));
    // The filtered view stays, with no line in it. An unreadable expression is a query without
    // results, unlike an empty field, which is no query and brings the whole log back.
    EXPECT_TRUE(filtered.isVisible());
    EXPECT_EQ(filtered.lineCount(), 0);
    filtered.repaint(); // nothing to paint, no fault

    // Nothing to find: the whole log, the box still ticked.
    control<QLineEdit>(form, "FindText")->clear();
    // The wish to see matching lines is kept apart from what is shown. The box stays ticked while
    // there is nothing to look for, and the filter returns with the next query without another
    // click.
    EXPECT_TRUE(form.onlyMatching());
    EXPECT_TRUE(display.isVisible());
    EXPECT_FALSE(filtered.isVisible());
    EXPECT_EQ(form.shownDisplay(), &display);
    control<QCheckBox>(form, "RegularExpression")->click();
    control<QCheckBox>(form, "MatchCase")->click();
    control<QLineEdit>(form, "FindText")->setText(QStringLiteral("hello"));
    ASSERT_TRUE(done());
    EXPECT_TRUE(filtered.isVisible());
    EXPECT_EQ(matchingLines(form), hellos);

    // Copying shown lines copies their text, without the numbers; Ctrl+C copies again.
    QApplication::clipboard()->clear();
    // Rows and columns, the columns counted in bytes of UTF-8, hence the size taken from the
    // converted text. The range covers the second and third lines shown.
    filtered.selectRange(1, 0, 2, filtered.lineText(2).toUtf8().size());
    filtered.copySelection();
    const QString lines = copied(" line 150 says hello\n line 250 says hello");
    EXPECT_EQ(QApplication::clipboard()->text(), lines);
    // Emptied between the two copies, so that Ctrl+C must have filled the clipboard itself.
    QApplication::clipboard()->clear();
    filtered.setFocus();
    QTest::keyClick(&filtered, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), lines);
}

TEST_F(WindowTest, AMatchingLineLeadsBackToTheWholeLogWithItsMatchCurrent)
{
    writeLog(QDate::currentDate(), "chan.log", helloLog());
    TForm1& form = start();
    quvix::TRichView& filtered = *control<quvix::TRichView>(form, "FilterView1");
    select(QStringLiteral("chan.log"));
    const auto count = [&] { return control<QLabel>(form, "FindCount")->text(); };
    // Opens the bar with the filter on and the field ready for typing, so the count starts with
    // the first letter and the filter is built from it.
    QTest::keyClick(&form, Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClicks(control<QLineEdit>(form, "FindText"), QStringLiteral("hello"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.textSearch().counting(); }));
    ASSERT_EQ(filtered.lineCount(), 4);

    // A double-click on the third.
    QTest::mouseDClick(filtered.viewport(), Qt::LeftButton, {}, pointOnLine(filtered, 2));
    // Waited for, since the way back may be taken after the double-click's own events have been
    // handled.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.onlyMatching(); }));
    EXPECT_TRUE(control<quvix::TRichView>(form, "RichView1")->isVisible());
    EXPECT_FALSE(control<QCheckBox>(form, "OnlyMatching")->isChecked());
    EXPECT_EQ(form.textSearch().currentMatch()->first, 250);
    EXPECT_EQ(count(), QStringLiteral("3 of 4"));
    EXPECT_FALSE(
        pointOnLine(*control<quvix::TRichView>(form, "RichView1"), 250).isNull()); // in view

    // Enter on the one clicked.
    control<QCheckBox>(form, "OnlyMatching")->click();
    ASSERT_TRUE(filtered.isVisible());
    // A single click just puts the caret on the second line and gives the view the focus. Enter
    // then takes that line and not the current match.
    QTest::mouseClick(filtered.viewport(), Qt::LeftButton, {}, pointOnLine(filtered, 1));
    EXPECT_EQ(QApplication::focusWidget(), &filtered);
    QTest::keyClick(&filtered, Qt::Key_Return);
    EXPECT_FALSE(form.onlyMatching());
    EXPECT_EQ(form.textSearch().currentMatch()->first, 150);
    EXPECT_EQ(count(), QStringLiteral("2 of 4"));
    // Enter steps the day elsewhere in the window, so the filtered view has to keep this one for
    // itself.
    EXPECT_EQ(control<QDateEdit>(form, "DTP")->date(), QDate::currentDate()); // no day step

    // Enter with none clicked: the current match's line.
    QTest::keyClick(&form, Qt::Key_F3);
    QTest::keyClick(&form, Qt::Key_F3);
    EXPECT_EQ(count(), QStringLiteral("4 of 4"));
    QTest::keyClick(&form, Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
    filtered.setFocus();
    QTest::keyClick(&filtered, Qt::Key_Enter);
    EXPECT_FALSE(form.onlyMatching());
    EXPECT_EQ(form.textSearch().currentMatch()->first, 300);
    EXPECT_EQ(count(), QStringLiteral("4 of 4"));
}

// The caret follows what finding shows, so a screen reader reads the line found: the
// find bar's match, F3, the matching lines and the way back from one of them.
TEST_F(WindowTest, TheCaretGoesToTheLineAFindShows)
{
    writeLog(QDate::currentDate(), "chan.log", helloLog());
    TForm1& form = start();
    quvix::TRichView& display = *control<quvix::TRichView>(form, "RichView1");
    quvix::TRichView& filtered = *control<quvix::TRichView>(form, "FilterView1");
    select(QStringLiteral("chan.log"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.readingLog(); }));
    // Asks through the accessibility interface as a screen reader would: the line around the
    // caret's position. It therefore checks both the caret and the text handed out for it.
    const auto lineAtCaret = [](quvix::TRichView& view) {
        QAccessibleTextInterface* text =
            QAccessible::queryAccessibleInterface(&view)->textInterface();
        int start = 0;
        int end = 0;
        return text->textAtOffset(text->cursorPosition(), QAccessible::LineBoundary, &start, &end);
    };
    EXPECT_EQ(lineAtCaret(display), QStringLiteral(" line 0\n"));

    QTest::keyClick(&form, Qt::Key_F, Qt::ControlModifier);
    QTest::keyClicks(control<QLineEdit>(form, "FindText"), QStringLiteral("hello"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.textSearch().counting(); }));
    ASSERT_EQ(form.textSearch().currentMatch()->first, 50);
    EXPECT_EQ(display.caret(), (std::pair<qsizetype, qsizetype>(50, 14)));
    // The text as shown: the colour code taken out (and the time stamp, Stamps being up).
    EXPECT_EQ(lineAtCaret(display), QStringLiteral(" line 50 says hello\n"));
    QTest::keyClick(&form, Qt::Key_F3);
    EXPECT_EQ(display.caret().first, 150);
    QTest::keyClick(&form, Qt::Key_F3, Qt::ShiftModifier);
    EXPECT_EQ(display.caret().first, 50);
    QTest::keyClick(&form, Qt::Key_F3);

    // Only the matching lines: the caret on the current one's row there; moved with the
    // keys, Enter goes back to the whole log on the line it is on.
    QTest::keyClick(&form, Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(filtered.isVisible());
    // Row 1 of the filtered view, while the same line is 150 in the log. The two views have
    // separate carets, and the row has to be translated on the way in and on the way out.
    EXPECT_EQ(filtered.caret().first, 1);
    EXPECT_EQ(lineAtCaret(filtered), QStringLiteral(" line 150 says hello\n"));
    filtered.setFocus();
    QTest::keyClick(&filtered, Qt::Key_Down);
    EXPECT_EQ(lineAtCaret(filtered), QStringLiteral(" line 250 says hello\n"));
    QTest::keyClick(&filtered, Qt::Key_Return);
    EXPECT_FALSE(form.onlyMatching());
    EXPECT_EQ(form.textSearch().currentMatch()->first, 250);
    EXPECT_EQ(display.caret().first, 250);
    EXPECT_EQ(lineAtCaret(display), QStringLiteral(" line 250 says hello\n"));
}

TEST_F(WindowTest, MatchingLinesOfAGrowingLogAppearAtTheEnd)
{
    const QDate today = QDate::currentDate();
    // Two complete lines, of which the first matches. The lines added later are numbers 3 and up.
    writeLog(today, "chan.log", "[12:00] a needle\r\n[12:00] hay\r\n");
    TForm1& form = start();
    quvix::TRichView& filtered = *control<quvix::TRichView>(form, "FilterView1");
    select(QStringLiteral("chan.log"));
    QTest::keyClick(&form, Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClicks(control<QLineEdit>(form, "FindText"), QStringLiteral("needle"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.textSearch().counting(); }));
    EXPECT_EQ(matchingLines(form), QStringList{QStringLiteral("1: a needle")});

    // The client writes on: a whole line, then a line in two parts.
    const fs::path log = dayFolder(today) / "chan.log";
    std::ofstream(log, std::ios::app | std::ios::binary)
        << "[12:01] hay\r\n[12:01] more needles\r\n[12:02] half a ne";
    ASSERT_TRUE(QTest::qWaitFor([&] { return filtered.lineCount() == 2; }, 5000));
    EXPECT_EQ(matchingLines(form),
              (QStringList{QStringLiteral("1: a needle"), QStringLiteral("4: more needles")}));
    std::ofstream(log, std::ios::app | std::ios::binary) << "edle\r\n";
    ASSERT_TRUE(QTest::qWaitFor([&] { return filtered.lineCount() == 3; }, 5000));
    EXPECT_EQ(matchingLines(form),
              (QStringList{QStringLiteral("1: a needle"), QStringLiteral("4: more needles"),
                           QStringLiteral("5: half a needle")}));
    EXPECT_EQ(control<QLabel>(form, "FindCount")->text(), QStringLiteral("1 of 3, 3 lines"));

    // A matching line that goes on: shown again as it is now.
    std::ofstream(log, std::ios::app | std::ios::binary) << "[12:03] needle in a par";
    ASSERT_TRUE(QTest::qWaitFor([&] { return filtered.lineCount() == 4; }, 5000));
    EXPECT_EQ(matchingLines(form).back(), QStringLiteral("6: needle in a par"));
    // Where its rows begin before it grows, to compare the number of rows afterwards.
    const QList<qsizetype> rowsBefore = filtered.rowStartsOfLine(3);
    // 300 letters without a space and the end of the line. The row already shown must be replaced
    // and not followed by a second one, so its number stays 6.
    std::ofstream(log, std::ios::app | std::ios::binary) << std::string(300, 't') + " line\r\n";
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return filtered.lineText(3).endsWith(QStringLiteral(" line")); }, 5000));
    EXPECT_EQ(matchingLines(form).back(), QStringLiteral("6: needle in a par") +
                                              QString(300, QLatin1Char('t')) +
                                              QStringLiteral(" line"));
    EXPECT_GT(filtered.rowStartsOfLine(3).size(),
              rowsBefore.size()); // laid out again: it wraps now
}

TEST_F(WindowTest, MatchingLinesOfALargeLogShowWhileTheCountGoesOn)
{
    // Over 8 MiB: laid out only near the view, and counted over many slices.
    std::string log;
    // Ends as the number of lines written. The last line of each thousand has the needle, so there
    // are lines / 1000 matches, at 999, 1999 and so on, with the numbers 1000, 2000 and so on
    // beside them.
    int lines = 0;
    for (; log.size() < (std::size_t(12) << 20); ++lines)
        log += "[12:00] <nick> line " + std::to_string(lines) +
               (lines % 1000 == 999 ? " a needle" : " some hay") +
               " and words enough to make it long\r\n";
    writeLog(QDate::currentDate(), "big.log", log);
    TForm1& form = start();
    quvix::TRichView& filtered = *control<quvix::TRichView>(form, "FilterView1");
    select(QStringLiteral("big.log"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.readingLog(); }, 60000));
    QTest::keyClick(&form, Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
    // With no time allowed a slice ends after one chunk, so the count is certain to be unfinished
    // when the text has been set. The checks right after it depend on that.
    form.textSearch().setSliceMs(0); // a chunk of lines a slice, however fast the machine
    // Set in one step rather than typed, so there is a single query and not one for each letter.
    control<QLineEdit>(form, "FindText")->setText(QStringLiteral("needle"));
    // The first lines found show before the count is done.
    EXPECT_TRUE(form.textSearch().counting());
    EXPECT_GT(filtered.linesTakenIn(), 0);
    EXPECT_EQ(filtered.lineNumberOf(0), 1000);
    // The label ends in dots while the numbers may still grow.
    const QString counting = control<QLabel>(form, "FindCount")->text();
    EXPECT_TRUE(counting.endsWith(QStringLiteral(" ..."))) << counting.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.textSearch().counting(); }, 60000));
    ASSERT_EQ(filtered.linesTakenIn(), lines / 1000);
    filtered.scrollTo(filtered.maxVerticalPosition());
    const qsizetype last = lines / 1000 - 1;
    // For the last match the number beside the line is a full thousand, (last + 1) * 1000, while
    // its index from 0 is last * 1000 + 999. With three matches, last is 2: number 3000 and index
    // 2999.
    EXPECT_EQ(filtered.lineNumberOf(last), (last + 1) * 1000);
    EXPECT_FALSE(pointOnLine(filtered, last).isNull());
    EXPECT_EQ(filtered.lineText(last),
              QStringLiteral(" <nick> line %1 a needle and words enough to make it long")
                  .arg(last * 1000 + 999));
    // Leads from a row of the filtered view to a line deep in a log that is laid out just near the
    // view.
    QTest::mouseDClick(filtered.viewport(), Qt::LeftButton, {}, pointOnLine(filtered, last));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.onlyMatching(); }));
    EXPECT_EQ(form.textSearch().currentMatch()->first, last * 1000 + 999);
    EXPECT_EQ(control<QLabel>(form, "FindCount")->text(),
              QStringLiteral("%1 of %1").arg(lines / 1000));
}

// --- Every user: what assistive technology is told, and the keyboard

namespace {

// The accessible tree under an interface, depth first.
void collectAccessible(QAccessibleInterface* node, std::vector<QAccessibleInterface*>& out,
                       int depth = 0)
{
    // A missing node ends the branch, and the depth limit bounds the walk should a faulty tree
    // lead back into itself.
    if (!node || depth > 40)
        return;
    out.push_back(node);
    for (int i = 0; i < node->childCount(); ++i)
        collectAccessible(node->child(i), out, depth + 1);
}

// Returns a readable text instead of failing when an object has no interface, so the comparison in
// the caller shows what was wrong.
QString accessibleName(QObject* object)
{
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(object);
    return node ? node->text(QAccessible::Name) : QStringLiteral("(not accessible)");
}

} // namespace

// Hidden lines leave the display, find, only matching lines and the follow alike; the
// numbers beside the lines stay the whole log's; the status line counts them, one switch
// shows them again, and the rules are kept for the next window.
TEST_F(WindowTest, HiddenLinesLeaveTheDisplayFindFilterAndFollow)
{
    const QDate today = QDate::currentDate();
    // Numbers 2 and 4 are a join and a change of name, the events to be hidden. The mode change in
    // 5 is also a line with three stars but has to stay, and the first event begins with a colour
    // code that must not get in the way.
    writeLog(today, "chan.log",
             "[12:00] <alice> hello\r\n"
             "[12:01] \x03"
             "03*** dave has joined #quvix\r\n"
             "[12:02] <dave> hello all\r\n"
             "[12:03] *** dave is now known as david\r\n"
             "[12:04] *** alice sets mode: +o david\r\n"
             "[12:05] <eve> hello, buy spam\r\n");
    TForm1& form = start();
    quvix::TRichView& display = *control<quvix::TRichView>(form, "RichView1");
    select(QStringLiteral("chan.log"));
    ASSERT_EQ(display.lineCount(), 6);
    // Number and text of each row of the main display. The numbers must keep counting the whole
    // log, so gaps in them show where lines are hidden.
    const auto shown = [&] {
        QStringList out;
        for (qsizetype row = 0; row < display.lineCount(); ++row)
            out << QStringLiteral("%1:%2")
                       .arg(display.lineNumberOf(row))
                       .arg(display.lineText(row));
        return out;
    };
    // An invisible label counts as empty, so that a leftover text in it does not look like a
    // status.
    const auto status = [&] {
        auto* label = control<QLabel>(form, "HiddenLines1");
        return label->isVisible() ? label->text() : QString();
    };
    EXPECT_EQ(status(), QString());

    control<QAction>(form, "HideEvents1")->trigger();
    // Four of six lines are left: the chat lines and the mode change.
    EXPECT_EQ(shown(), (QStringList{QStringLiteral("1: <alice> hello"),
                                    QStringLiteral("3: <dave> hello all"),
                                    QStringLiteral("5: *** alice sets mode: +o david"),
                                    QStringLiteral("6: <eve> hello, buy spam")}));
    EXPECT_EQ(status(), QStringLiteral("2 lines hidden (Ctrl+Shift+H shows them)"));

    // "Hide this nick", and a text: find and only matching lines see what shows.
    form.hideNick(QStringLiteral("EVE"));
    QTest::keyClick(&form, Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClicks(control<QLineEdit>(form, "FindText"), QStringLiteral("hello"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.textSearch().counting(); }));
    EXPECT_EQ(form.textSearch().count(), 2);
    EXPECT_EQ(matchingLines(form), (QStringList{QStringLiteral("1: <alice> hello"),
                                                QStringLiteral("3: <dave> hello all")}));
    quvix::setDialogHandler([](QDialog& dialog) {
        // The cast to a reference throws if another kind of dialog comes up, which ends the test
        // there instead of passing over it.
        auto& input = dynamic_cast<QInputDialog&>(dialog);
        EXPECT_EQ(input.textValue(), QString());
        input.setTextValue(QStringLiteral("  ALL \n\n/^<alice> h/\n/(broken/\n"));
        return int(QDialog::Accepted);
    });
    control<QAction>(form, "HideMatching1")->trigger();
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_.back().text,
              QStringLiteral("Not a regular expression, so it hides nothing: /(broken/"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.textSearch().counting(); }));
    EXPECT_EQ(form.textSearch().count(), 0);
    EXPECT_EQ(status(), QStringLiteral("5 lines hidden (Ctrl+Shift+H shows them)"));
    QTest::keyClick(&form, Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(shown(), QStringList{QStringLiteral("5: *** alice sets mode: +o david")});

    // The log grows: new lines are judged as they come.
    std::ofstream(dayFolder(today) / "chan.log", std::ios::app | std::ios::binary)
        << "[12:06] *** carol has joined #quvix\r\n[12:07] <carol> hello\r\n"
           "[12:08] *** carol has quit IRC (bye)\r\n";
    // Of the three new lines the join and the quit are hidden and the chat line is not, so two
    // rows show and seven of nine lines are hidden.
    ASSERT_TRUE(QTest::qWaitFor([&] { return display.lineCount() == 2; }, 5000));
    EXPECT_EQ(shown(), (QStringList{QStringLiteral("5: *** alice sets mode: +o david"),
                                    QStringLiteral("8: <carol> hello")}));
    EXPECT_EQ(status(), QStringLiteral("7 lines hidden (Ctrl+Shift+H shows them)"));

    // One switch shows everything again, and hides it again.
    QTest::keyClick(&form, Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier);
    // The switch suspends the rules without deleting them: all nine lines return, and the second
    // press hides the same seven.
    EXPECT_EQ(display.lineCount(), 9);
    EXPECT_EQ(status(), QStringLiteral("Hidden lines shown"));
    QTest::keyClick(&form, Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(display.lineCount(), 2);

    // The rules are the user's: a new window hides the same lines.
    form_.reset();
    TForm1& again = start();
    EXPECT_TRUE(control<QAction>(again, "HideEvents1")->isChecked());
    // The nick is stored as it was typed, in capitals, and matched without regard to case.
    EXPECT_EQ(again.hideRules().nicks, QStringList{QStringLiteral("EVE")});
    select(QStringLiteral("chan.log"));
    quvix::TRichView& view = *control<quvix::TRichView>(again, "RichView1");
    EXPECT_EQ(view.lineCount(), 2);
    EXPECT_EQ(view.lineNumberOf(1), 8);
}

// Marks: Ctrl+F2 on the caret's line, a sign beside it, Ctrl+Shift+F2 and Shift+F2 to the
// next and the previous, the Marks menu's copy; kept for a new window on the same log,
// dropped when the log is replaced.
TEST_F(WindowTest, MarksAreToggledSteppedCopiedAndKeptPerLog)
{
#ifndef Q_OS_WIN
    // The cache folder the marks are kept in: the test's own.
    const QByteArray savedCache = qgetenv("XDG_CACHE_HOME");
    // Whether the variable was set is kept apart, as an empty value and a missing one read the
    // same.
    const bool hadCache = qEnvironmentVariableIsSet("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", QFile::encodeName(dir_.filePath(QStringLiteral("cache"))));
    // Runs when the function is left, including through a failed assertion, so later tests get the
    // user's cache folder setting back.
    const auto restore = qScopeGuard([&] {
        if (hadCache)
            qputenv("XDG_CACHE_HOME", savedCache);
        else
            qunsetenv("XDG_CACHE_HOME");
    });
#endif
    const QDate today = QDate::currentDate();
    writeLog(today, "chan.log",
             "[12:00] one\r\n[12:01] two\r\n[12:02] *** dave has joined #quvix\r\n[12:03] "
             "four\r\n");
    TForm1& form = start();
    quvix::TRichView& display = *control<quvix::TRichView>(form, "RichView1");
    select(QStringLiteral("chan.log"));
    ASSERT_EQ(display.lineCount(), 4);
    EXPECT_EQ(form.markedLines(), std::vector<qint64>{});

    display.setCaret(1, 0);
    QTest::keyClick(&form, Qt::Key_F2, Qt::ControlModifier);
    display.setCaret(3, 0);
    control<QAction>(form, "ToggleMark1")->trigger();
    display.setCaret(2, 0);
    QTest::keyClick(&form, Qt::Key_F2, Qt::ControlModifier);
    // Marked in the order 1, 3, 2 and reported in ascending order. The numbers are lines of the
    // whole log counted from 0.
    EXPECT_EQ(form.markedLines(), (std::vector<qint64>{1, 2, 3}));
    QTest::keyClick(&form, Qt::Key_F2, Qt::ControlModifier); // again: the mark goes
    EXPECT_EQ(form.markedLines(), (std::vector<qint64>{1, 3}));

    // The sign in the left margin of a marked line, none beside another.
    const QImage shot = display.viewport()->grab().toImage();
    // Searches the left margin beside a line for the exact colour of the sign. The picture is
    // taken once before, so the four checks look at the same painting.
    const auto signBeside = [&](qsizetype line) {
        for (const auto& [l, top] : display.lineTopsInView()) {
            if (l != line)
                continue;
            for (int y = top; y < top + display.rowHeight(); ++y)
                for (int x = 0; x < quvix::TRichView::Margin; ++x)
                    if (shot.pixelColor(x, y) == QColor(20, 90, 210))
                        return true;
        }
        return false;
    };
    EXPECT_TRUE(signBeside(1));
    EXPECT_TRUE(signBeside(3));
    EXPECT_FALSE(signBeside(0));
    EXPECT_FALSE(signBeside(2));

    // From mark to mark, round past the ends.
    display.setCaret(0, 0);
    // The combination is stored once, since stepping forward is used in several places below.
    const QKeyCombination next(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_F2);
    for (qsizetype expected : {1, 3, 1}) {
        QTest::keyClick(&form, next.key(), next.keyboardModifiers());
        EXPECT_EQ(display.caret().first, expected);
    }
    for (qsizetype expected : {3, 1}) {
        QTest::keyClick(&form, Qt::Key_F2, Qt::ShiftModifier);
        EXPECT_EQ(display.caret().first, expected);
    }
    QApplication::clipboard()->clear();
    control<QAction>(form, "CopyMarked1")->trigger();
    // Marked lines are copied as they are shown, without stamps, in the order of the log and with
    // a line break between them.
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral(" two\n four"));

    // Hidden, a marked line is passed over; its mark stays.
    control<QAction>(form, "HideEvents1")->trigger();
    display.setCaret(0, 0);
    QTest::keyClick(&form, Qt::Key_F2, Qt::ControlModifier);
    // The first line is marked as well while the join is hidden. The hidden line must not shift
    // the numbers: the marks still name lines of the whole log.
    EXPECT_EQ(form.markedLines(), (std::vector<qint64>{0, 1, 3}));
    display.setCaret(1, 0);
    QTest::keyClick(&form, next.key(), next.keyboardModifiers());
    EXPECT_EQ(display.caret().first, 2); // row 2 is line 4 now
    control<QAction>(form, "HideEvents1")->trigger();

    // A new window on the same log: the marks are back.
    form_.reset();
    TForm1& again = start();
    select(QStringLiteral("chan.log"));
    // Read back from the cache folder for this log, the one added while lines were hidden
    // included.
    EXPECT_EQ(again.markedLines(), (std::vector<qint64>{0, 1, 3}));

    // The log replaced while shown: its marks go, and stay gone.
    writeLog(today, "chan.log", "[13:00] another log\r\n");
    // A replaced file is another log under the old name, so marks by line number would point at
    // lines that have nothing to do with them. The next window confirms that they were removed
    // from the store too.
    ASSERT_TRUE(QTest::qWaitFor([&] { return again.markedLines().empty(); }, 5000));
    form_.reset();
    TForm1& third = start();
    select(QStringLiteral("chan.log"));
    EXPECT_EQ(third.markedLines(), std::vector<qint64>{});
}

TEST_F(WindowTest, ControlsAreNamedForAssistiveTechnology)
{
    TForm1& form = start();
    // Opened so that the bar's controls are visible, as the walk below leaves out what cannot be
    // seen.
    form.openFindBar();
    // Pairs the name of an object with what is told to assistive technology. Several differ from
    // the caption: the day buttons show just "<" and ">", and the date field and the list have no
    // caption at all.
    const struct
    {
        const char* control;
        const char* name;
    } named[] = {
        {"ToolButton1", "Clear"},
        {"ToolButton2", "Reload"},
        {"Formatted", "Formatted"},
        {"Stamps", "Stamps"},
        {"ToolButton5", "Delete"},
        {"ToolButton6", "Font"},
        {"ToolButton9", "Print"},
        {"ToolButton8", "Exit"},
        {"SpeedButton1", "Previous day"},
        {"SpeedButton2", "Next day"},
        {"DTP", "Day"},
        {"LL", "Logs of the day"},
        {"Overview1", "Overview of matches and highlighted lines"},
        {"FindText", "Find"},
        {"FindPrevious", "Previous"},
        {"FindNext", "Next"},
        {"MatchCase", "Match case"},
        {"FindClose", "Close"},
        {"FindCount", "Matches"},
    };
    for (const auto& n : named)
        EXPECT_EQ(accessibleName(control<QObject>(form, n.control)), QString::fromLatin1(n.name))
            << n.control;
    // Every toolbar button says what it does when pointed at.
    for (const char* button : {"ToolButton1", "ToolButton2", "Formatted", "Stamps", "ToolButton5",
                               "ToolButton6", "ToolButton9", "ToolButton8"})
        EXPECT_FALSE(control<QToolButton>(form, button)->toolTip().isEmpty()) << button;

    // Walking the whole window as a screen reader does: every control the user can reach
    // has a name, the gaps are separators, and the hidden font template is not there.
    std::vector<QAccessibleInterface*> tree;
    collectAccessible(QAccessible::queryAccessibleInterface(&form), tree);
    // A tree with few nodes would let the loop below pass without having looked at much.
    ASSERT_GT(tree.size(), 20u);
    for (QAccessibleInterface* node : tree) {
        QObject* object = node->object();
        // Some nodes, such as the rows of a list, need not have an object behind them, so the name
        // is read with care.
        const QString objectName = object ? object->objectName() : QString();
        EXPECT_NE(objectName, QStringLiteral("FontTemplate"));
        EXPECT_NE(node->text(QAccessible::Name), QStringLiteral("FontTemplate"));
        // The displays' text and name are their own interface's.
        if (objectName == QStringLiteral("RichView1") ||
            objectName == QStringLiteral("FilterView1"))
            continue;
        if (node->state().focusable && !node->state().invisible) {
            EXPECT_FALSE(node->text(QAccessible::Name).trimmed().isEmpty())
                << objectName.toStdString() << " role " << int(node->role());
        }
    }
    for (const char* gap : {"ToolButton3", "ToolButton4", "ToolButton7"})
        EXPECT_EQ(QAccessible::queryAccessibleInterface(control<QObject>(form, gap))->role(),
                  QAccessible::Separator)
            << gap;

    // The count is read with what it counts.
    QTest::keyClicks(control<QLineEdit>(form, "FindText"), QStringLiteral("hi"));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !control<QLabel>(form, "FindCount")->text().isEmpty(); }));
    // The name is made of the label's purpose and its present text. Read alone, "1 of 4" would not
    // tell what is being counted.
    EXPECT_EQ(accessibleName(control<QObject>(form, "FindCount")),
              QStringLiteral("Matches: ") + control<QLabel>(form, "FindCount")->text());
}

TEST_F(WindowTest, EveryMenuHasAccessKeys)
{
    TForm1& form = start();
    // An access key: the letter after the one "&", unique among its neighbours.
    const auto key = [](const QString& text) {
        // Gives the small form of the letter after the first "&", or a null character when there
        // is none or nothing follows it. The small form is needed because access keys do not
        // depend on letter case.
        const qsizetype at = text.indexOf(QLatin1Char('&'));
        return at >= 0 && at + 1 < text.size() ? text.at(at + 1).toLower() : QChar();
    };
    QString titles;
    for (QAction* menuAction : form.menuBar()->actions()) {
        // The hidden menu is passed over: its items are reached by function keys and have no
        // access keys.
        if (!menuAction->isVisible())
            continue;
        const QChar title = key(menuAction->text());
        EXPECT_FALSE(title.isNull()) << menuAction->text().toStdString();
        EXPECT_FALSE(titles.contains(title)) << menuAction->text().toStdString();
        titles += title;
        // Letters have to differ within one menu, so the collection starts afresh for each. The
        // same letter may serve in two menus.
        QString items;
        for (QAction* item : menuAction->menu()->actions()) {
            if (item->isSeparator() || !item->isVisible())
                continue;
            const QChar letter = key(item->text());
            EXPECT_FALSE(letter.isNull()) << item->text().toStdString();
            EXPECT_FALSE(items.contains(letter)) << item->text().toStdString();
            items += letter;
        }
    }
    // Alt and the letter opens the menu.
    QMenu* file = control<QMenu>(form, "File1");
    QTest::keyClick(&form, Qt::Key_F, Qt::AltModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return file->isVisible(); }));
    // An open menu would catch the input of whatever follows, the closing of the window included.
    file->close();
}

// Esc steps the list back a day while the display keeps its log: Delete names the log it
// removes, the one shown, and the caption always says which that is.
TEST_F(WindowTest, DeleteNamesTheShownLogAndItsDayWhateverDayIsListed)
{
    const QDate today = QDate::currentDate();
    const QDate yesterday = today.addDays(-1);
    writeLog(today, "today.log", "[12:00] today\r\n");
    writeLog(yesterday, "yesterday.log", "[12:00] yesterday\r\n");
    TForm1& form = start();
    select(QStringLiteral("today.log"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.readingLog(); }));
    // The name the window is expected to use, with the day the log belongs to and not the day that
    // is listed.
    const QString named = QStringLiteral("today.log, ") + longDate(form, today);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Quvix Log Viewer - ") + form.LogsFolder() +
                                      QStringLiteral(" - ") + named);

    QTest::keyClick(&form, Qt::Key_Escape);
    // The list has gone to yesterday while the display still shows today's log. From here on, the
    // two refer to different files, which is the state the delete has to handle.
    ASSERT_EQ(listed(), std::vector<QString>{QStringLiteral("yesterday.log")});
    EXPECT_EQ(displayLines(form), QStringList{QStringLiteral(" today")});
    EXPECT_TRUE(form.windowTitle().endsWith(named)) << form.windowTitle().toStdString();

    answer_ = false;
    QTest::keyClick(&form, Qt::Key_F8);
    ASSERT_EQ(boxes_.size(), 1u);
    // The question names the shown log. A name taken from the list would be that of a different
    // file, or none.
    EXPECT_EQ(boxes_[0].text, DeleteQuestion + QStringLiteral("\r\r") + named);
    EXPECT_TRUE(fs::exists(dayFolder(today) / "today.log"));

    answer_ = true;
    QTest::keyClick(&form, Qt::Key_F8);
    EXPECT_FALSE(fs::exists(dayFolder(today) / "today.log"));
    // Yesterday's log, the one listed, must not be touched.
    EXPECT_TRUE(fs::exists(dayFolder(yesterday) / "yesterday.log"));

    // A log from elsewhere is named by its whole path; Clear drops the name.
    const fs::path other = quvix::fsPath(dir_.path()) / "other.log";
    std::ofstream(other, std::ios::binary) << "[12:00] other\r\n";
    form.openLog(other);
    // The path stands in place of the name and date, as a log outside the day folders has no day.
    // After F2 nothing is shown, and the caption ends with the folder again.
    EXPECT_TRUE(form.windowTitle().endsWith(QStringLiteral(" - ") + quvix::pathText(other)));
    QTest::keyClick(&form, Qt::Key_F2);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Quvix Log Viewer - ") + form.LogsFolder());
}

TEST_F(WindowTest, OnlyMatchingLinesTakeTheChosenFont)
{
    if (!QFontDatabase::families().contains(QStringLiteral("DejaVu Sans")))
        GTEST_SKIP() << "no DejaVu Sans to choose here";
    writeLog(QDate::currentDate(), "chan.log", helloLog());
    TForm1& form = start();
    select(QStringLiteral("chan.log"));
    quvix::TRichView& display = *control<quvix::TRichView>(form, "RichView1");
    quvix::TRichView& filtered = *control<quvix::TRichView>(form, "FilterView1");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.readingLog(); }));
    QTest::keyClick(&form, Qt::Key_F, Qt::ControlModifier);
    QTest::keyClicks(control<QLineEdit>(form, "FindText"), QStringLiteral("hello"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.textSearch().counting(); }));
    control<QCheckBox>(form, "OnlyMatching")->click();
    ASSERT_TRUE(filtered.isVisible());
    // The height of a row in the filtered view with the old font, to see that the new one changes
    // it.
    const int before = filtered.rowHeight();

    quvix::setDialogHandler([](QDialog& dialog) {
        if (auto* fonts = qobject_cast<QFontDialog*>(&dialog))
            fonts->setCurrentFont(QFont(QStringLiteral("DejaVu Sans"), 30));
        return int(QDialog::Accepted);
    });
    control<QToolButton>(form, "ToolButton6")->click();
    // A new font means new styles, so the log is read again and the matches are counted again.
    // Both have to finish before the heights are compared.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.readingLog(); }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.textSearch().counting(); }));
    EXPECT_GT(display.rowHeight(), before);
    // The two views share the styles, so a view that was not laid out again would be left with
    // rows of the old height.
    EXPECT_EQ(filtered.rowHeight(), display.rowHeight());
    EXPECT_EQ(matchingLines(form).size(), 4);
}

// No browser to start (none on the path, none named): a box says so, with the address.
TEST_F(WindowTest, ALinkNoBrowserCanOpenIsSaidWithItsAddress)
{
    // Saved before they are changed, and put back as soon as the click is done, because a changed
    // PATH would affect whatever the process starts later.
    const QByteArray path = qgetenv("PATH");
    const QByteArray browser = qgetenv("BROWSER");
    const QByteArray defaultBrowser = qgetenv("DEFAULT_BROWSER");
    // An empty folder as the whole search path, so no program that opens addresses can be found.
    // Together with the two variables unset, every way of starting a browser fails.
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    qputenv("PATH", QFile::encodeName(bin.path()));
    qunsetenv("BROWSER");
    qunsetenv("DEFAULT_BROWSER");
    const fs::path log = quvix::fsPath(dir_.path()) / "link.log";
    std::ofstream(log, std::ios::binary) << "[12:00] <a> see http://example.org/x now\r\n";
    TForm1& form = start({log});
    quvix::TRichView& view = *control<quvix::TRichView>(form, "RichView1");
    ASSERT_EQ(view.lineCount(), 1);
    const int y = quvix::TRichView::Margin + view.rowHeight() / 2;
    int x = 0;
    // Walks along the first row to the first pixel over the link. If there is none the loop ends
    // at the edge, and the assertion below fails instead of a click going somewhere else.
    while (x < view.viewport()->width() && !view.linkAt(QPoint(x, y)).isValid())
        ++x;
    ASSERT_LT(x, view.viewport()->width());
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(x + 2, y));
    qputenv("PATH", path);
    if (!browser.isNull())
        qputenv("BROWSER", browser);
    if (!defaultBrowser.isNull())
        qputenv("DEFAULT_BROWSER", defaultBrowser);

    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].kind, BoxKind::Error);
    EXPECT_EQ(boxes_[0].text, QStringLiteral("No browser could be started to open this address:\r\r"
                                             "http://example.org/x"));
}

// How the desktop opens a log, on a machine without the client: the log shows, the
// day's list is empty, and the status line says why.
TEST_F(WindowTest, CommandLineLogIsShownWithoutTheClient)
{
    // The key still leads to the client's folder, but there are no logs there. Without a log on
    // the command line this would be reported and end the program.
    ASSERT_TRUE(QDir(logs_).removeRecursively());
    const fs::path log = quvix::fsPath(dir_.path()) / "saved.log";
    std::ofstream(log, std::ios::binary) << "[12:00] kept elsewhere\r\n";
    QSignalSpy terminate(&prepare(), &TForm1::terminateRequested);
    TForm1& form = start({log});
    EXPECT_TRUE(boxes_.empty());
    // With a log to show, neither the box nor the request to end may appear, since the user got
    // what was asked for.
    EXPECT_EQ(terminate.count(), 0);
    EXPECT_FALSE(form.terminationRequested());
    EXPECT_TRUE(QTest::qWaitFor([&] {
        // The status joins the usual "Done" with the reason why the list is empty, so the missing
        // client is still mentioned.
        return control<TKmGauge>(form, "NG")->text() ==
               QStringLiteral("Done. Quvix was not found, so no day's logs are listed.");
    }));
    EXPECT_EQ(displayLines(form), QStringList{QStringLiteral(" kept elsewhere")});
    EXPECT_EQ(control<QListWidget>(form, "LL")->count(), 0);
    EXPECT_EQ(form.ShownLogPath(), log);
}

TEST_F(WindowTest, SearchLogsWindowOpensOverTheViewer)
{
    TForm1& form = start();
    // Off the screen's centre, with room around it for the search window.
    form.setWindowState(Qt::WindowNoState);
    // Smaller than the screen and off its centre, so that a window centred on the screen would not
    // by chance be centred on the viewer too.
    const QRect placed(100, 130, 640, 440);
    form.setGeometry(placed);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.geometry() == placed; }));
    form.openSearchLogs();
    quvix::SearchLogsWindow* window = form.searchLogsWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // The difference between the two centres, frames included. Up to 4 pixels, across and down
    // together, are allowed for rounding.
    const QPoint apart = window->frameGeometry().center() - form.frameGeometry().center();
    EXPECT_LE(apart.manhattanLength(), 4) << apart.x() << "," << apart.y();
}

// Go to (Ctrl+G): a line number or a time of day, and why when there is none.
TEST_F(WindowTest, GoToALineOrATimeOfDay)
{
    std::string log = "Session Start\r\n";
    // A line for each minute from 09:00 to 18:59. Minute i is at index i + 1, after the line
    // "Session Start". From i = 330 on it is i + 2, because a line without a stamp follows 14:29.
    for (int i = 0; i < 600; ++i) {
        const int minute = 9 * 60 + i; // 09:00 to 18:59
        // Writes the hour and minute with two digits: minute / 600 is 0 before ten o'clock, which
        // is when the hour needs its leading zero. For i = 0 it gives "09:00".
        log += "[" + std::string(minute / 600 ? "" : "0") + std::to_string(minute / 60) + ":" +
               (minute % 60 < 10 ? "0" : "") + std::to_string(minute % 60) + "] <alice> line " +
               std::to_string(i) + "\r\n";
        if (i == 329)
            log += "a line without a stamp\r\n";
    }
    writeLog(QDate::currentDate(), "chan.log", log);
    TForm1& form = start();
    select(QStringLiteral("chan.log"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.readingLog(); }));
    quvix::TRichView& display = *control<quvix::TRichView>(form, "RichView1");
    // The 600 stamped lines, the first line and the one without a stamp.
    ASSERT_EQ(display.lineCount(), 602);
    QString typed;
    int dialogs = 0;
    // Installed once for all rows. It reads the text to type at the time the dialog opens, so a
    // row just has to set the variable before pressing the key.
    quvix::setDialogHandler([&](QDialog& dialog) {
        ++dialogs;
        EXPECT_EQ(dialog.objectName(), QStringLiteral("GoToDialog1"));
        auto* text = dialog.findChild<QLineEdit*>(QStringLiteral("GoToText"));
        EXPECT_NE(text, nullptr);
        if (!text)
            return int(QDialog::Rejected);
        text->setText(typed);
        return int(QDialog::Accepted);
    });
    // 14:30 is minute 870, so i = 330 and the index is 332. 14:29:30 has no line of its own and
    // leads to the next stamped one, the same line. Line numbers are counted from 1, so "1" is
    // index 0. The last three rows each give a message.
    const struct
    {
        const char* typed;
        qsizetype line; // where the caret goes (-1: it stays)
        QString box;
    } cases[] = {
        {"14:30", 1 + 330 + 1, {}}, // after the line without a stamp
        {"14:29:30", 1 + 330 + 1, {}},
        {"14:29", 1 + 329, {}},
        {"00:00", 1, {}},
        {"1", 0, {}},
        {"602", 601, {}},
        {"300", 299, {}},
        {"603", -1, QStringLiteral("The log has 602 lines: there is no line 603.")},
        {"19:00", -1, QStringLiteral("No line of the log is stamped 19:00 or later.")},
        {"half past two", -1,
         QStringLiteral("Type a line number, or a time of day such as 14:30 or 14:30:05.")},
    };
    for (const auto& c : cases) {
        typed = QString::fromLatin1(c.typed);
        // A fixed starting place that no row leads to, so a caret that stayed and one that moved
        // can be told apart.
        display.setCaret(100, 0);
        boxes_.clear();
        QTest::keyClick(&form, Qt::Key_G, Qt::ControlModifier);
        if (c.box.isEmpty()) {
            EXPECT_TRUE(boxes_.empty()) << c.typed;
        } else {
            ASSERT_EQ(boxes_.size(), 1u) << c.typed;
            EXPECT_EQ(boxes_[0].text, c.box) << c.typed;
        }
        EXPECT_EQ(display.caret().first, c.line >= 0 ? c.line : 100) << c.typed;
        if (c.line >= 0) {
            bool inView = false;
            for (const auto& [shown, y] : display.lineTopsInView())
                inView = inView || shown == c.line;
            EXPECT_TRUE(inView) << c.typed;
        }
    }
    // One dialog for each row, also for those that end in a message.
    EXPECT_EQ(dialogs, int(std::size(cases)));
    // In the View menu, with its key.
    QAction* goTo = control<QAction>(form, "GoTo1");
    EXPECT_EQ(goTo->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_G));
    EXPECT_TRUE(control<QMenu>(form, "View1")->actions().contains(goTo));

    // Nothing shown: nothing to go to.
    QTest::keyClick(&form, Qt::Key_F2);
    boxes_.clear();
    QTest::keyClick(&form, Qt::Key_G, Qt::ControlModifier);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, QStringLiteral("No log is shown."));
    EXPECT_EQ(dialogs, int(std::size(cases)));
}

// A log of lines without stamps says so.
TEST_F(WindowTest, GoToATimeInALogWithoutStamps)
{
    // A time cannot be found in this log, but the reason differs from a time that is too late, so
    // the message has to differ as well.
    writeLog(QDate::currentDate(), "plain.log", "no stamp\r\nnor here\r\n");
    TForm1& form = start();
    select(QStringLiteral("plain.log"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.readingLog(); }));
    quvix::setDialogHandler([](QDialog& dialog) {
        if (auto* text = dialog.findChild<QLineEdit*>(QStringLiteral("GoToText")))
            text->setText(QStringLiteral("12:00"));
        return int(QDialog::Accepted);
    });
    control<QAction>(form, "GoTo1")->trigger();
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, QStringLiteral("No line of the log has a time stamp."));
}

// With lines hidden, Go to takes the whole log's line numbers and times: a line shown
// gets the caret, a hidden one the next line shown.
TEST_F(WindowTest, GoToWithLinesHiddenTakesTheWholeLogsLines)
{
    writeLog(QDate::currentDate(), "chan.log",
             "[12:00] <alice> hello\r\n"
             "[12:01] *** dave has joined #quvix\r\n"
             "[12:02] *** erin has joined #quvix\r\n"
             "[12:03] <dave> hello all\r\n"
             "[12:04] <erin> hi\r\n");
    TForm1& form = start();
    select(QStringLiteral("chan.log"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.readingLog(); }));
    quvix::TRichView& display = *control<quvix::TRichView>(form, "RichView1");
    control<QAction>(form, "HideEvents1")->trigger();
    ASSERT_EQ(display.lineCount(), 3);
    QString typed;
    quvix::setDialogHandler([&](QDialog& dialog) {
        dialog.findChild<QLineEdit*>(QStringLiteral("GoToText"))->setText(typed);
        return int(QDialog::Accepted);
    });
    const struct
    {
        const char* typed;
        int shownLine; // the whole log's line number at the caret
    } cases[] = {{"5", 5}, {"4", 4}, {"2", 4}, {"12:01", 4}, {"12:04", 5}, {"1", 1}};
    for (const auto& c : cases) {
        typed = QString::fromLatin1(c.typed);
        boxes_.clear();
        QTest::keyClick(&form, Qt::Key_G, Qt::ControlModifier);
        EXPECT_TRUE(boxes_.empty()) << c.typed;
        // The caret gives a row of the display, which is turned into the number of the line in the
        // log before comparing.
        EXPECT_EQ(display.lineNumberOf(display.caret().first), c.shownLine) << c.typed;
    }
    typed = QStringLiteral("6");
    boxes_.clear();
    QTest::keyClick(&form, Qt::Key_G, Qt::ControlModifier);
    ASSERT_EQ(boxes_.size(), 1u);
    // The message speaks of five lines, those of the log, and not of the three that are shown.
    EXPECT_EQ(boxes_[0].text, QStringLiteral("The log has 5 lines: there is no line 6."));
}

TEST_F(WindowTest, EscClosesTheSearchLogsWindow)
{
    TForm1& form = start();
    form.openSearchLogs();
    quvix::SearchLogsWindow* window = form.searchLogsWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QApplication::setActiveWindow(window);
    // Named fields, reached by Tab in the order they are read.
    EXPECT_EQ(accessibleName(control<QObject>(*window, "SearchText")), QStringLiteral("Find:"));
    EXPECT_EQ(accessibleName(control<QObject>(*window, "SearchFrom")), QStringLiteral("From:"));
    EXPECT_EQ(accessibleName(control<QObject>(*window, "SearchTo")), QStringLiteral("To:"));
    QWidget* text = control<QWidget>(*window, "SearchText");
    // Follows Qt's focus chain and skips what Tab does not stop at, such as labels, to find the
    // field that comes next for the user.
    QWidget* next = text->nextInFocusChain();
    while (!(next->focusPolicy() & Qt::TabFocus))
        next = next->nextInFocusChain();
    EXPECT_EQ(next, control<QWidget>(*window, "SearchMatchCase"));
    QTest::keyClick(text, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }));
}

// --- The dark display

namespace {

// Relative luminance and contrast ratio as the web's accessibility guidelines define them.
double luminance(const QColor& colour)
{
    // Undoes the gamma curve of one channel, with its linear part near black, giving a share of
    // light from 0 to 1. The weighted sum is 0 for black and 1 for white.
    const auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.red()) + 0.7152 * channel(colour.green()) +
           0.0722 * channel(colour.blue());
}

double contrast(const QColor& a, const QColor& b)
{
    // The lighter colour goes on top, so the order of the arguments does not matter. White on
    // black gives 1.05 / 0.05 = 21, and two equal colours give 1.
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A translucent colour laid over an opaque one.
QColor over(const QColor& top, const QColor& bottom)
{
    // Mixes each channel by the upper colour's alpha. With alpha 0.5, 200 over 100 gives 150. The
    // result is opaque, as luminance looks at the three channels and not at alpha.
    const double a = top.alphaF();
    const auto mix = [a](int t, int b) { return int(std::lround(b + (t - b) * a)); };
    return QColor(mix(top.red(), bottom.red()), mix(top.green(), bottom.green()),
                  mix(top.blue(), bottom.blue()));
}

} // namespace

TEST_F(WindowTest, DarkBackgroundKeepsEveryColourReadableAndIsKept)
{
    writeLog(QDate::currentDate(), "chan.log", "[12:00] plain text\r\n");
    TForm1& form = start();
    quvix::TRVStyle& styles = *control<quvix::TRVStyle>(form, "RVStyle1");
    QAction* dark = control<QAction>(form, "DarkBackground1");
    EXPECT_EQ(control<QMenu>(form, "View1")->title(), QStringLiteral("&View"));
    EXPECT_EQ(dark->text(), QStringLiteral("&Dark background"));
    // The default is the display as designed: black on silver.
    EXPECT_FALSE(dark->isChecked());
    EXPECT_EQ(styles.color(), QColor(192, 192, 192));
    // Six designed styles plus colour 1, black.
    EXPECT_EQ(styles.textStyle(7).color, QColor(Qt::black));
    select(QStringLiteral("chan.log"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return control<TKmGauge>(form, "NG")->text() == QStringLiteral("Done"); }));

    dark->trigger();
    ASSERT_TRUE(dark->isChecked());
    const QColor background = styles.color();
    EXPECT_LT(luminance(background), 0.05);
    // Held by reference, so it is read after the switch; the colours compared below are those of
    // the dark look.
    const quvix::MarkLook& marks = styles.marks();
    // A highlighted line is painted with a translucent tint, so what the text really stands on is
    // the tint mixed with the background.
    const QColor tinted = over(marks.lineTint, background);
    // Every colour of text without a background of its own reads at 4.5:1 at least, on
    // the background and on a highlighted line's tint; background 0 is the display's.
    for (int colour = 0; colour < 16; ++colour) {
        // The first sixteen generated styles are the sixteen colours on background 0 with no other
        // attribute.
        const quvix::TFontInfo& style = styles.textStyle(6 + colour);
        EXPECT_EQ(style.backColor, background) << colour;
        EXPECT_GE(contrast(style.color, background), 4.5) << colour;
        EXPECT_GE(contrast(style.color, tinted), 4.5) << colour;
    }
    EXPECT_EQ(styles.textStyle(6 + 0).color, QColor(Qt::white)); // white kept
    // Black would vanish on the dark background, so it is replaced by a light colour, while white
    // can stay as it is.
    EXPECT_GT(luminance(styles.textStyle(6 + 1).color), 0.5);    // black lifted
    // Reversed text (colour 0 on background 1) stays light on dark.
    EXPECT_GE(contrast(styles.textStyle(6 + 0x10).color, styles.textStyle(6 + 0x10).backColor),
              4.5);
    // What a search found, and the selection, read as well.
    for (const QColor& mark : {marks.mark, marks.currentMark})
        EXPECT_GE(contrast(marks.markText, mark), 4.5) << mark.name().toStdString();
    // An invalid colour would mean that the selection is left to the platform's palette, and the
    // contrast computed from it would say nothing.
    ASSERT_TRUE(marks.selection.isValid());
    EXPECT_GE(contrast(marks.selectionText, marks.selection), 4.5);

    // The log is shown on it, in its lifted colours.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return control<TKmGauge>(form, "NG")->text() == QStringLiteral("Done"); }));
    quvix::TRichView& display = *control<quvix::TRichView>(form, "RichView1");
    const QImage shown = display.viewport()->grab().toImage();
    // A pixel in the bottom right corner, where a log of one short line has no text, has to show
    // the background.
    EXPECT_EQ(shown.pixelColor(shown.width() - 2, shown.height() - 2), background);
    // Looks for at least one light pixel in the left half of the first row, which is enough to
    // show that the letters are not painted dark on dark. The loops stop once it is found.
    bool light = false; // the letters of the first line
    for (int y = 0; y < display.rowHeight() && !light; ++y)
        for (int x = 0; x < shown.width() / 2 && !light; ++x)
            light = shown.pixelColor(x, y).lightness() > 128;
    EXPECT_TRUE(light);

    // Kept in the settings: the next start is dark too, until turned off.
    form_.reset();
    TForm1& again = start();
    EXPECT_TRUE(control<QAction>(again, "DarkBackground1")->isChecked());
    // Compared with the colour the first window had, so the setting must bring back the same look
    // and not merely another dark one.
    EXPECT_EQ(control<quvix::TRVStyle>(again, "RVStyle1")->color(), background);
    control<QAction>(again, "DarkBackground1")->trigger();
    EXPECT_EQ(control<quvix::TRVStyle>(again, "RVStyle1")->color(), QColor(192, 192, 192));
    EXPECT_EQ(control<quvix::TRVStyle>(again, "RVStyle1")->textStyle(7).color, QColor(Qt::black));
}

// --- High pixel ratios

// Each toolbar picture is drawn for the ratio it is shown at, in proportion, and the icon
// hands a scaled screen a picture drawn at its size, not one scaled up.
TEST(ToolbarPictures, DrawnAtThePixelRatio)
{
    // The smallest rectangle around the pixels that are more than half opaque, which is where the
    // drawing lies within the picture. Joining a rectangle to an empty one gives that rectangle,
    // so no special start is needed.
    const auto opaqueBox = [](const QImage& image) {
        QRect box;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) > 128)
                    box |= QRect(x, y, 1, 1);
        return box;
    };
    for (int index = 0; index < quvix::ToolbarPictureCount; ++index) {
        SCOPED_TRACE(index);
        // The drawing at ratio 1 is the measure for the others. An empty one would let every
        // comparison below pass with nothing drawn.
        const QRect atOne = opaqueBox(quvix::toolbarPicture(index, true, 1.0));
        ASSERT_FALSE(atOne.isEmpty());
        for (const qreal ratio : {1.25, 1.5, 2.0}) {
            const QImage picture = quvix::toolbarPicture(index, true, ratio);
            // 16 logical pixels give 20, 24 and 32 at the three ratios.
            EXPECT_EQ(picture.width(), int(std::lround(16 * ratio))) << ratio;
            EXPECT_EQ(picture.height(), picture.width()) << ratio;
            EXPECT_DOUBLE_EQ(picture.devicePixelRatio(), picture.width() / 16.0) << ratio;
            const QRect box = opaqueBox(picture);
            // The drawing has to grow with the ratio, give or take two pixels for smoothed edges.
            // A picture enlarged just in its canvas would keep the old size.
            EXPECT_NEAR(box.width(), atOne.width() * ratio, 2.0) << ratio;
            EXPECT_NEAR(box.height(), atOne.height() * ratio, 2.0) << ratio;
        }
    }
    // Asks as a widget on a screen with ratio 2 would. The pixmap must have 32 real pixels and
    // know that they stand for 16.
    const QPixmap shown = quvix::toolbarIcon(4).pixmap(QSize(16, 16), 2.0);
    EXPECT_EQ(shown.size(), QSize(32, 32));
    EXPECT_DOUBLE_EQ(shown.devicePixelRatio(), 2.0);
    // The same picture (but for rounding in the premultiplied form a pixmap keeps).
    const QImage got = shown.toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage drawn =
        quvix::toolbarPicture(4, false, 2.0).convertToFormat(QImage::Format_ARGB32);
    int far = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const QRgb a = got.pixel(x, y);
            const QRgb b = drawn.pixel(x, y);
            // Adds one for a pixel that differs too much. Colour is compared just where alpha is
            // above 32: a pixmap stores colour multiplied by alpha, so at alpha 8 one step of
            // rounding is about 255 / 8 = 32 in colour and would be counted as a difference.
            far += std::abs(qAlpha(a) - qAlpha(b)) > 2 ||
                   (qAlpha(b) > 32 &&
                    (std::abs(qRed(a) - qRed(b)) > 8 || std::abs(qGreen(a) - qGreen(b)) > 8 ||
                     std::abs(qBlue(a) - qBlue(b)) > 8));
        }
    EXPECT_EQ(far, 0);
}

// With the find bar open the window stays within the screen: its options go to a second
// row rather than widening the window (seen at 200 %: 1,902 pixels on a 1,400 pixel
// screen, that is 951 logical pixels on 700).
TEST_F(WindowTest, TheFindBarNeverWidensTheWindowPastTheScreen)
{
    TForm1& form = start();
    const int screenWidth = form.screen()->availableGeometry().width();
    // The maximised window's width before the bar opens. The bar may not make the window wider
    // than this or than the screen, whichever is larger.
    const int before = form.width();
    form.openFindBar();
    // Lets the layout react to the bar; the sizes read before that would be the old ones.
    QApplication::processEvents();
    EXPECT_LE(form.minimumSizeHint().width(), 700);
    EXPECT_LE(form.width(), std::max(before, screenWidth));
    // Narrow: more rows, every control still whole.
    form.showNormal();
    form.resize(700, 500);
    // A window cannot be made narrower than its content allows, so reaching 700 already shows that
    // the bar leaves room for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.width() == 700; }));
    QApplication::processEvents();
    for (const char* name :
         {"FindText", "MatchCase", "RegularExpression", "OnlyMatching", "FindCount", "FindClose"}) {
        QWidget* w = control<QWidget>(form, name);
        // No control may be squeezed below the size it needs, and in the next check its right
        // edge, in the window's coordinates, has to lie inside the window.
        EXPECT_GE(w->width(), w->minimumSizeHint().width()) << name;
        EXPECT_LE(w->mapTo(&form, QPoint(w->width(), 0)).x(), form.width()) << name;
    }
}

TEST_F(WindowTest, LogsShowAndAreFoundInTheirCodePageOrTheOneChosen)
{
    // Each row gives a code page, the bytes of a log, the text to be shown and a text to find.
    // Control codes are put inside words and even between the two bytes of one character. The
    // texts to find differ in letter case where the script has it, so folding has to work beyond
    // plain ASCII letters.
    const struct
    {
        int codePage;
        std::string bytes;
        QString shown;
        QString found;
    } cases[] = {
        {1250, "[12:00] Za\xbf\xf3\x02\xb3\xe6 g\xea\x9cl\xb9\r\n",
         QStringLiteral(" Za\u017c\u00f3\u0142\u0107 g\u0119\u015bl\u0105"),
         QStringLiteral("\u017b\u00d3\u0141\u0106")},
        {1251,
         "[12:00] \xcf\xf0\xe8\xe2\xe5\xf2, \x03"
         "4\xec\xe8\xf0\r\n",
         QStringLiteral(" \u041f\u0440\u0438\u0432\u0435\u0442, \u043c\u0438\u0440"),
         QStringLiteral("\u043f\u0440\u0438\u0432\u0435\u0442")},
        {1253, "[12:00] \xca\xe1\xeb\xe7\xec\xdd\xf1\xe1\r\n",
         QStringLiteral(" \u039a\u03b1\u03bb\u03b7\u03bc\u03ad\u03c1\u03b1"),
         QStringLiteral("\u03ba\u03b1\u03bb\u03b7\u03bc\u03ad\u03c1\u03b1")},
        // A code inside a character of two bytes leaves it whole.
        {932, "[12:00] \x93\x02\xfa\x96\x7b\x8c\xea \x83\x5c\r\n",
         QStringLiteral(" \u65e5\u672c\u8a9e \u30bd"), QStringLiteral("\u672c\u8a9e")},
        {936, "[12:00] \xd6\x1f\xd0\xce\xc4\r\n", QStringLiteral(" \u4e2d\u6587"),
         QStringLiteral("\u4e2d\u6587")},
    };
    const QDate today = QDate::currentDate();
    // These helpers go through form_ and not through a reference, because the window is replaced
    // several times in every round.
    const auto count = [&] { return control<QLabel>(*form_, "FindCount")->text(); };
    // Opens the bar on the current window, sets the text at once and waits for the count to end,
    // so the returned label is final.
    const auto find = [&](const QString& text) {
        QTest::keyClick(form_.get(), Qt::Key_F, Qt::ControlModifier);
        control<QLineEdit>(*form_, "FindText")->setText(text);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !form_->textSearch().counting(); }));
        return count();
    };
    // Each encoding has an action whose name ends in its code, and "auto" stands for the system's
    // own. Triggering it reads the shown log again, so the display can be compared right after.
    const auto choose = [&](const char* name) {
        QAction* action =
            form_->findChild<QAction*>(QStringLiteral("Encoding_") + QLatin1String(name));
        ASSERT_NE(action, nullptr) << name;
        action->trigger();
        EXPECT_TRUE(action->isChecked());
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.codePage);
        const std::string name = "cp" + std::to_string(c.codePage) + ".log";
        writeLog(today, name, c.bytes);
#ifndef Q_OS_WIN
        // The system's code page, as the client's Wine prefix says.
        register_("@=\"C:\\\\Quvix\\\\quvix.exe\"\n\n["
                  "System\\\\CurrentControlSet\\\\Control\\\\Nls\\\\CodePage] 1700000000\n"
                  "\"ACP\"=\"" +
                  QByteArray::number(c.codePage) + "\"");
        // The window has to be made after the hive was written, since the code page is read from
        // it.
        form_.reset();
        start();
        select(QString::fromStdString(name));
        EXPECT_EQ(displayLines(*form_), QStringList{c.shown});
        EXPECT_EQ(find(c.found), QStringLiteral("1 of 1"));
        // The same bytes in another code page give other letters. The display changes and the
        // search, still open, runs again and finds nothing, which shows that it works on the
        // decoded text.
        choose("cp1252"); // the user's choice over the system's
        EXPECT_NE(displayLines(*form_), QStringList{c.shown});
        EXPECT_EQ(count(), QStringLiteral("0 of 0"));
        choose("auto");
#else
        form_.reset();
        start();
        select(QString::fromStdString(name));
        choose(("cp" + std::to_string(c.codePage)).c_str());
#endif
        EXPECT_EQ(displayLines(*form_), QStringList{c.shown});
        EXPECT_EQ(find(c.found), QStringLiteral("1 of 1"));
        choose(("cp" + std::to_string(c.codePage)).c_str());
        // Read through a separate settings object, so the value must have been written out and not
        // just kept in the window.
        EXPECT_EQ(QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Quvix"),
                            QStringLiteral("Readback"))
                      .value(QStringLiteral("Encoding"))
                      .toString(),
                  QStringLiteral("cp%1").arg(c.codePage));
        // Kept for the next start.
        form_.reset();
        start();
        select(QString::fromStdString(name));
        EXPECT_EQ(displayLines(*form_), QStringList{c.shown});
        // The caret steps back over the last character whole, two bytes or one.
        QWidget* display = control<QWidget>(*form_, "RichView1");
        QTest::keyClick(display, Qt::Key_End, Qt::ControlModifier);
        // One step back from the very end must land before the whole last character. In the rows
        // with two-byte characters a caret that moved by bytes would stop in the middle of one.
        QTest::keyClick(display, Qt::Key_Left);
        QAccessibleTextInterface* caretText =
            QAccessible::queryAccessibleInterface(display)->textInterface();
        ASSERT_NE(caretText, nullptr);
        const int at = caretText->cursorPosition();
        // Reads the one character after the caret, which must be the last one of the shown text.
        EXPECT_EQ(caretText->text(at, at + 1), c.shown.right(1));
        // The choice is kept in the settings, so it is set back before the next round starts a
        // window that should follow the system's code page.
        choose("auto");
    }
}
