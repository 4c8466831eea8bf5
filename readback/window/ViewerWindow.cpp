// TForm1: the window's events, its commands and showing a log. Its controls are made in
// ViewerWindowControls.cpp, the day's list of logs is kept in ViewerWindowCatalogue.cpp,
// and finding in the log is in ViewerWindowFinding.cpp.

#include "ViewerWindow.h"

#include "DarkBackgroundSetting.h"
#include "Failure.h"
#include "KmGauge.h"
#include "LogCatalogue.h"
#include "LogLoader.h"
#include "LogsFolder.h"
#include "MarkedLines.h"
#include "NativePath.h"
#include "Prompt.h"
#include "SearchLogsWindow.h"
#include "TextDisplay.h"
#include "TextStyles.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDateEdit>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFontDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>
#include <QSignalBlocker>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QWheelEvent>
#include <QWindow>

namespace quvix {

namespace {

// A wheel step as Qt counts it.
constexpr int WheelStep = 120;
// Page Up / Page Down move the display by this many scroll units.
constexpr int PageStep = 10;

// The first local file of a drag, as the file system names it; empty when none.
std::filesystem::path droppedFile(const QMimeData* data)
{
    if (!data || !data->hasUrls())
        return {};
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile())
            continue;
#ifdef Q_OS_WIN
        return fsPath(url.toLocalFile());
#else
        // The name's bytes as the dragging program gave them, UTF-8 or not.
        return std::filesystem::path(
            QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString());
#endif
    }
    return {};
}

} // namespace

TForm1::TForm1(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Quvix Log Viewer"));
    setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    createControls();
    setAcceptDrops(true);

    // Client area 647 x 444 below the menu bar, centred on the screen.
    resize(647, 444 + menuBar()->sizeHint().height());
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }

    qApp->installEventFilter(this);
    pollTimer_->start();
}

TForm1::~TForm1()
{
    qApp->removeEventFilter(this);
    if (marks_)
        display_->removeMarks(marks_.get());
}

void TForm1::setParameters(std::vector<std::filesystem::path> parameters)
{
    parameters_ = std::move(parameters);
}

std::filesystem::path TForm1::firstParameter() const
{
    return parameters_.empty() ? std::filesystem::path() : parameters_.front();
}

bool TForm1::event(QEvent* event)
{
    const bool result = QMainWindow::event(event);
    if (event->type() == QEvent::WindowActivate) {
        // Some platforms activate a window before it is on screen; the start-up then
        // waits for it, so that its steps can be seen.
        if (windowHandle() && !windowHandle()->isExposed())
            activationPending_ = true;
        else
            activated();
    }
    return result;
}

void TForm1::activated()
{
    activationPending_ = false;
    runGuarded([this] { FormActivate(this); },
               [this](const QString& message) { showBox(this, BoxKind::Error, message); });
}

void TForm1::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!shown_) {
        shown_ = true;
        runGuarded([this] { FormShow(this); },
                   [this](const QString& message) { showBox(this, BoxKind::Error, message); });
    }
}

void TForm1::FormShow(QObject*)
{
    // The generated styles; a style at the wrong index stops the handler here.
    createGeneratedStyles(*textStyles_);
    // Today, without raising the picker's change event.
    const QSignalBlocker quiet(datePicker_);
    datePicker_->setDate(QDate::currentDate());
}

void TForm1::FormActivate(QObject*)
{
    setWindowState((windowState() & Qt::WindowActive) | Qt::WindowMaximized);
    const bool quick = qtPath(firstParameter()).toUpper() == QLatin1String("/Q");
    const unsigned long stepDelay = quick ? 1 : 500;
    if (tag_ == 1)
        return;
    repaint();
    tag_ = 1;

    gauge_->setText(QStringLiteral("Looking for Quvix"));
    gauge_->setProgress(10);
    QThread::msleep(stepDelay);
    gauge_->setText(QStringLiteral("Looking for logs"));
    gauge_->setProgress(50);
    QThread::msleep(stepDelay);

    const QString programPath = registeredProgramPath();
    logsFolder_ = logsFolderOfProgram(programPath);
    logsTwin_ = logsFolderTwin(logsFolder_);
    // A client that made its Logs folder while redirected has it in the twin only.
    // A log named on the command line (how the desktop opens one) is shown all the same.
    clientMissing_ = !FolderExists(logsFolder_) && !FolderExists(logsTwin_);
    if (clientMissing_ && logFileExists(firstParameter())) {
        connect(loader_, &LogLoader::done, this, [this] {
            gauge_->setText(
                QStringLiteral("Done. Quvix was not found, so no day's logs are listed."));
            gauge_->refresh();
        });
    } else if (clientMissing_) {
        QString text = QStringLiteral("There was an error locating the logs directory.\r\r"
                                      "In order to view the logs, this viewer should be in the "
                                      "Add-ons subfolder of Quvix.");
        // No client at all: under Wine, most likely another prefix holds it.
        const QString where = programPath.isEmpty() ? whereTheClientWasLookedFor() : QString();
        if (!where.isEmpty())
            text += QStringLiteral("\r\r") + where;
        showBox(this, BoxKind::Error, text);
        requestTermination();
    }

    gauge_->setText(QStringLiteral("Enumerating ..."));
    gauge_->setProgress(100);
    QThread::msleep(stepDelay);
    BuildTextStyles();
    caption_ = QStringLiteral("Quvix Log Viewer - ") + logsFolder_;
    showCaption();
    gauge_->setText(QStringLiteral("Ready. Hit Enter for tomorrow, ESC for yesterday"));
    gauge_->setProgress(0);
    DTPChange(nullptr);
    if (logFileExists(firstParameter()))
        LLClick(nullptr);
}

void TForm1::FormKeyDown(QObject*, int& key, Qt::KeyboardModifiers shift)
{
    const bool toEnd = shift.testFlag(Qt::ShiftModifier);
    if (key == Qt::Key_PageUp) {
        scrollDisplayBy(-PageStep);
        if (toEnd)
            shownDisplay()->scrollTo(0);
        key = 0;
    } else if (key == Qt::Key_PageDown) {
        scrollDisplayBy(PageStep);
        if (toEnd)
            shownDisplay()->scrollTo(shownDisplay()->maxVerticalPosition());
        key = 0;
    }
}

void TForm1::FormMouseWheelDown(QObject*, Qt::KeyboardModifiers, QPoint, bool& handled)
{
    int key = Qt::Key_PageDown;
    FormKeyDown(this, key, Qt::NoModifier);
    handled = true;
}

void TForm1::FormMouseWheelUp(QObject*, Qt::KeyboardModifiers, QPoint, bool& handled)
{
    int key = Qt::Key_PageUp;
    FormKeyDown(this, key, Qt::NoModifier);
    handled = true;
}

void TForm1::scrollDisplayBy(int units)
{
    shownDisplay()->scrollBy(units);
}

void TForm1::keyPressEvent(QKeyEvent* event)
{
    int key = event->key();
    FormKeyDown(this, key, event->modifiers());
    if (key == 0)
        event->accept();
    else
        QMainWindow::keyPressEvent(event);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Wheel && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == this) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        // Qt hands a wheel turned with Alt held over as a sideways one.
        const QPoint angle = wheel->angleDelta();
        const bool altTurned = angle.y() == 0 && wheel->modifiers().testFlag(Qt::AltModifier);
        const int delta = altTurned ? angle.x() : angle.y();
        if (delta == 0)
            return false;
        // Fine-grained wheels send parts of a step; whole steps move the display.
        wheelRemainder_ += delta;
        bool handled = false;
        for (; wheelRemainder_ >= WheelStep; wheelRemainder_ -= WheelStep)
            FormMouseWheelUp(this, wheel->modifiers(), wheel->position().toPoint(), handled);
        for (; wheelRemainder_ <= -WheelStep; wheelRemainder_ += WheelStep)
            FormMouseWheelDown(this, wheel->modifiers(), wheel->position().toPoint(), handled);
        event->accept();
        return true;
    }
    if (event->type() == QEvent::Expose && activationPending_ && watched == windowHandle() &&
        windowHandle()->isExposed())
        QMetaObject::invokeMethod(this, &TForm1::activated, Qt::QueuedConnection);
    if (event->type() == QEvent::ContextMenu && watched == display_->viewport() &&
        displayContextMenu(static_cast<QContextMenuEvent*>(event)))
        return true;
    if (event->type() == QEvent::MouseButtonPress && watched == logList_->viewport())
        selectionChangesAtPress_ = selectionChanges_;
    if (watched == filterDisplay_->viewport() && (event->type() == QEvent::MouseButtonPress ||
                                                  event->type() == QEvent::MouseButtonDblClick)) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            const qsizetype row = filterDisplay_->positionAt(mouse->position().toPoint()).first;
            filterRow_ = row;
            if (event->type() == QEvent::MouseButtonDblClick) {
                QMetaObject::invokeMethod(
                    this, [this, row] { showMatchingLine(row); }, Qt::QueuedConnection);
                return true;
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TForm1::Choosefont1Click(QObject*)
{
    QFontDialog dialog(fontTemplate_->font(), this);
    dialog.setObjectName(QStringLiteral("FontDialog1"));
    if (execModal(dialog) != QDialog::Accepted)
        return;
    fontTemplate_->setFont(dialog.currentFont());
    BuildTextStyles();
    RefreshClick(this);
    filterDisplay_->format(); // the matching lines take the font too
}

void TForm1::ToolButton9Click(QObject*)
{
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    dialog.setObjectName(QStringLiteral("PrintDialog1"));
    dialog.setOption(QAbstractPrintDialog::PrintToFile, false);
    if (execModal(dialog) == QDialog::Accepted)
        showBox(this, BoxKind::Error,
                QStringLiteral("Uhmm... Printing not implemented yet. Sorry."));
}

void TForm1::About1Click(QObject*)
{
    showBox(this, BoxKind::Plain,
            QStringLiteral("Quvix log viewer v1.0 beta\r\r Log viewer engine is build for "
                           "Quvix 3.0 or better and can see any of the previous version's "
                           "logs.\r\rPlease note that some old versions might not have "
                           "formatted logs."));
}

void TForm1::Exit1Click(QObject*)
{
    requestTermination();
}

void TForm1::Open1Click(QObject*)
{
    QFileDialog dialog(this, QStringLiteral("Open"));
    dialog.setObjectName(QStringLiteral("OpenDialog1"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // It opens where the logs are: the day listed, or the logs folder.
    const QString folder = FolderExists(dayFolder_) ? dayFolder_ : logsFolder_;
    if (FolderExists(folder))
        dialog.setDirectory(folder);
    if (execModal(dialog) != QDialog::Accepted)
        return;
    const QStringList files = dialog.selectedFiles();
    if (!files.isEmpty())
        openLog(fsPath(files.front()));
}

void TForm1::dragEnterEvent(QDragEnterEvent* event)
{
    if (logFileExists(droppedFile(event->mimeData())))
        event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event)
{
    const std::filesystem::path file = droppedFile(event->mimeData());
    if (!logFileExists(file))
        return;
    event->acceptProposedAction();
    runGuarded([&] { openLog(file); },
               [this](const QString& message) { showBox(this, BoxKind::Error, message); });
}

void TForm1::requestTermination()
{
    terminationRequested_ = true;
    emit terminateRequested();
}

bool TForm1::readingLog() const
{
    return loader_->busy();
}

// Showing a log.

// The log is read in slices while the window goes on answering; another click, a day
// change or Clear cancels it.
void TForm1::LLClick(QObject* Sender)
{
    if (!Sender) {
        if (!firstParameter().empty())
            openLog(firstParameter());
        return;
    }
    const std::filesystem::path log = SelectedLogPath();
    if (!log.empty())
        showLogFile(log);
}

void TForm1::openLog(const std::filesystem::path& file)
{
    // Not one of the list's: the list shows none selected.
    logList_->setCurrentItem(nullptr);
    logList_->clearSelection();
    showLogFile(file);
}

void TForm1::showLogFile(const std::filesystem::path& file)
{
    shownLog_ = file;
    highlightStepped_ = false;
    showCaption();
    loader_->start(file, {formattedButton_->isChecked(), stampsButton_->isChecked()});
}

// The day listed may be another than the shown log's (Esc steps the list, not the
// display): the caption always says which log is shown.
void TForm1::showCaption()
{
    if (shownLog_.empty())
        setWindowTitle(caption_);
    else
        setWindowTitle(caption_ + QStringLiteral(" - ") +
                       logNameAndDay(shownLog_, datePicker_->displayFormat()));
}

void TForm1::linkNotOpened(const QUrl& link)
{
    showBox(this, BoxKind::Error,
            QStringLiteral("No browser could be started to open this address:\r\r") +
                link.toString());
}

void TForm1::FormattedClick(QObject*)
{
    const int position = display_->verticalPosition();
    RefreshClick(this);
    loader_->scrollWhenDone(position);
    if (searchLogs_)
        searchLogs_->setModes({formattedButton_->isChecked(), stampsButton_->isChecked()});
}

void TForm1::RichView1Select(QObject*)
{
    if (!display_->selectionExists())
        return;
    display_->copySelection();
    display_->deselect();
}

void TForm1::BuildTextStyles()
{
    buildTextStyles(*textStyles_, fontTemplate_->font(), darkAction_->isChecked());
}

void TForm1::DarkBackground1Click(QObject*)
{
    saveDarkBackground(darkAction_->isChecked());
    // The styles change in place; the log shown again takes them, where it was.
    BuildTextStyles();
    display_->viewport()->update();
    filterDisplay_->viewport()->update();
    FormattedClick(this);
}

} // namespace quvix
