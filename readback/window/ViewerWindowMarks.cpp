// TForm1: marks on lines of the log shown. They are lines of the whole log, kept per log
// between runs (LogMarksStore.h) and drawn as a sign beside each line (MarkedLines.h).

#include "ViewerWindow.h"

#include "Failure.h"
#include "KmGauge.h"
#include "LogLoader.h"
#include "LogMarksStore.h"
#include "MarkedLines.h"
#include "Prompt.h"
#include "TextDisplay.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMenuBar>

namespace quvix {

namespace {

// The menu lists so many marks at most, the first ones.
constexpr int ListedMarks = 40;
// The dots come on top of this, so the text of a long entry is 63 characters before any "&" is
// doubled.
constexpr int ListedChars = 60;

} // namespace

// Uses display_, helpMenu_, loader_ and the menu bar, so those have to exist before this is
// called.
void TForm1::createMarks()
{
    // The marks hold line numbers of the whole log, while the display draws rows. This callback
    // turns one into the other at the time of asking, so a change in which lines are hidden needs
    // no change to the marks.
    marks_ = std::make_unique<MarkedLines>([this](qsizetype row) { return wholeLineOfRow(row); });
    display_->addMarks(marks_.get());

    marksMenu_ = new QMenu(QStringLiteral("&Marks"), this);
    marksMenu_->setObjectName(QStringLiteral("Marks1"));
    menuBar()->insertMenu(helpMenu_->menuAction(), marksMenu_);
    toggleMarkAction_ = marksMenu_->addAction(QStringLiteral("&Toggle mark"));
    toggleMarkAction_->setObjectName(QStringLiteral("ToggleMark1"));
    toggleMarkAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F2));
    nextMarkAction_ = marksMenu_->addAction(QStringLiteral("&Next mark"));
    nextMarkAction_->setObjectName(QStringLiteral("NextMark1"));
    nextMarkAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F2));
    previousMarkAction_ = marksMenu_->addAction(QStringLiteral("&Previous mark"));
    previousMarkAction_->setObjectName(QStringLiteral("PreviousMark1"));
    previousMarkAction_->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F2));
    // The last of the four fixed entries. fillMarksMenu deletes everything from the fifth on, so a
    // new fixed entry has to raise the 4 there too.
    copyMarkedAction_ = marksMenu_->addAction(QStringLiteral("&Copy marked lines"));
    copyMarkedAction_->setObjectName(QStringLiteral("CopyMarked1"));
    // The marks themselves, listed when the menu opens.
    connect(marksMenu_, &QMenu::aboutToShow, this, &TForm1::fillMarksMenu);

    // Wraps a handler so that a failure in it ends as an error box here and does not leave the
    // slot, as Qt does not support exceptions passing through its event loop.
    const auto guarded = [this](void (TForm1::*handler)(QObject*)) {
        return [this, handler] {
            runGuarded([&] { (this->*handler)(this); },
                       [this](const QString& message) { showBox(this, BoxKind::Error, message); });
        };
    };
    connect(toggleMarkAction_, &QAction::triggered, this, guarded(&TForm1::ToggleMark1Click));
    connect(nextMarkAction_, &QAction::triggered, this, guarded(&TForm1::NextMark1Click));
    connect(previousMarkAction_, &QAction::triggered, this, guarded(&TForm1::PreviousMark1Click));
    connect(copyMarkedAction_, &QAction::triggered, this, guarded(&TForm1::CopyMarked1Click));
    connect(loader_, &LogLoader::done, this, &TForm1::loadMarks);
    LogMarksStore().tidy();
}

// Gives -1 when there is no log or the display shows some other text, whose row numbers would mean
// nothing in this log.
qsizetype TForm1::wholeLineOfRow(qsizetype row) const
{
    const auto& visible = loader_->visible();
    if (!visible || !display_->shows(visible.get()))
        return -1;
    return visible->wholeLine(row);
}

// A log read: its marks, as kept.
void TForm1::loadMarks()
{
    const auto& source = loader_->source();
    // Without a source the path is empty, and the marks of the log before are cleared rather than
    // left standing.
    marksLog_ = source ? source->path() : std::filesystem::path();
    marks_->set(marksLog_.empty() ? std::vector<qint64>{} : LogMarksStore().load(marksLog_));
    display_->marksChanged();
}

std::vector<qint64> TForm1::markedLines() const
{
    return marks_->lines();
}

void TForm1::toggleMark(qsizetype row)
{
    const qsizetype line = wholeLineOfRow(row);
    const auto& source = loader_->source();
    if (line < 0 || !source)
        return;
    // The source can already be another log than the one the marks were read for. Without this the
    // toggle would change the old log's marks and be saved under its path.
    if (marksLog_ != source->path())
        loadMarks();
    marks_->toggle(line);
    // When saving fails the mark still stands in this window; the reader is only told that it will
    // not last.
    if (!LogMarksStore().save(marksLog_, marks_->lines()))
        gauge_->setText(QStringLiteral("The marks could not be kept for the next time"));
    display_->marksChanged(row, row);
}

void TForm1::ToggleMark1Click(QObject*)
{
    toggleMark(display_->caret().first);
}

void TForm1::goToMark(qint64 line)
{
    const auto& visible = loader_->visible();
    if (!visible || !display_->shows(visible.get()))
        return;
    const qsizetype row = visible->rowAtOrAfter(line);
    if (row >= display_->lineCount())
        return;
    display_->setCaret(row, 0);
    display_->setFocus();
}

// The next mark after the caret's line, past the last the first; marks on hidden lines
// are passed over.
void TForm1::NextMark1Click(QObject*)
{
    const auto& visible = loader_->visible();
    if (!visible || marks_->empty())
        return;
    // This is -1 when the caret's row has no line in the log; the search then begins at the first
    // mark.
    const qint64 here = wholeLineOfRow(display_->caret().first);
    const std::set<qint64>& all = marks_->all();
    // Kept marks can lie past the end of the log as it is now. isHidden is false for such a line,
    // so the count has to be tested as well.
    const auto shown = [&](qint64 line) {
        return line < visible->whole().lineCount() && !visible->isHidden(line);
    };
    // With marks on 5, 20 and 90 and the caret on 20, this loop tries 90 and the next one 5, then
    // 20 itself.
    for (auto it = all.upper_bound(here); it != all.end(); ++it) {
        if (shown(*it))
            return goToMark(*it);
    }
    for (auto it = all.begin(); it != all.end() && *it <= here; ++it) {
        if (shown(*it))
            return goToMark(*it);
    }
}

void TForm1::PreviousMark1Click(QObject*)
{
    const auto& visible = loader_->visible();
    if (!visible || marks_->empty())
        return;
    const qint64 here = wholeLineOfRow(display_->caret().first);
    const std::set<qint64>& all = marks_->all();
    const auto shown = [&](qint64 line) {
        return line < visible->whole().lineCount() && !visible->isHidden(line);
    };
    // A reverse iterator points at the element before its base, so this starts at the last mark
    // below the caret's line. With marks on 5, 20 and 90 and the caret on 20 the order is 5, 90,
    // 20.
    for (auto it = std::make_reverse_iterator(all.lower_bound(here)); it != all.rend(); ++it) {
        if (shown(*it))
            return goToMark(*it);
    }
    for (auto it = all.rbegin(); it != all.rend() && *it >= here; ++it) {
        if (shown(*it))
            return goToMark(*it);
    }
}

// The marked lines' text, in order, a line each: hidden ones too.
void TForm1::CopyMarked1Click(QObject*)
{
    const auto& source = loader_->source();
    if (!source || marks_->empty())
        return;
    QStringList lines;
    for (const qint64 line : marks_->all()) {
        if (line < source->lineCount())
            lines.append(source->lineText(qsizetype(line)));
    }
    QApplication::clipboard()->setText(lines.join(QLatin1Char('\n')));
}

void TForm1::fillMarksMenu()
{
    // A copy of the list, so removing entries from the menu does not shift the indexes of the
    // loop.
    const QList<QAction*> actions = marksMenu_->actions();
    for (qsizetype i = 4; i < actions.size(); ++i) {
        marksMenu_->removeAction(actions[i]);
        // removeAction only takes an entry out of the menu; without the delete, old ones would
        // pile up with each opening.
        delete actions[i];
    }
    const auto& source = loader_->source();
    if (!source || marks_->empty())
        return;
    marksMenu_->addSeparator();
    int listed = 0;
    for (const qint64 line : marks_->all()) {
        if (line >= source->lineCount())
            continue;
        // True at the 41st mark within the log, so exactly 40 are listed without this closing
        // entry. Its number counts all the marks, those past the end too.
        if (listed++ == ListedMarks) {
            marksMenu_->addAction(QStringLiteral("... %1 marks in all").arg(marks_->all().size()))
                ->setEnabled(false);
            break;
        }
        QString text = source->lineText(qsizetype(line)).trimmed();
        if (text.size() > ListedChars)
            text = text.left(ListedChars) + QStringLiteral("...");
        // "&" would make an access key of the next letter.
        text.replace(QLatin1Char('&'), QStringLiteral("&&"));
        // The text is put in last, so a "%1" within the log's line is left as it is. Lines are
        // counted from 1 for the reader.
        QAction* go = marksMenu_->addAction(QStringLiteral("%1: %2").arg(line + 1).arg(text));
        connect(go, &QAction::triggered, this, [this, line] { goToMark(line); });
    }
}

} // namespace quvix
