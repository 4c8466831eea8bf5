// TForm1: hiding lines. The rules (LineHiding.h) are the user's, kept in the settings;
// the log shown leaves out what they hide until "Show hidden lines" is on.

#include "ViewerWindow.h"

#include "EventLines.h"
#include "Failure.h"
#include "LogLoader.h"
#include "Prompt.h"
#include "SearchLogsWindow.h"
#include "TextDisplay.h"

#include <QAction>
#include <QBoxLayout>
#include <QContextMenuEvent>
#include <QFrame>
#include <QInputDialog>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QToolButton>

namespace quvix {

namespace {

// A text between slashes is a regular expression: "/^\[bot\]/".
TextQuery hideQuery(const QString& text)
{
    TextQuery query;
    // The length test keeps "/" and "//" as plain text, since a pattern needs at least one
    // character between its slashes. "/ab/" has size 4, so mid(1, 2) gives the pattern "ab"; "/ab"
    // has no closing slash and is looked for as it stands.
    if (text.size() > 2 && text.startsWith(QLatin1Char('/')) && text.endsWith(QLatin1Char('/'))) {
        query.text = text.mid(1, text.size() - 2);
        query.regex = true;
    } else {
        query.text = text;
    }
    return query;
}

// The reverse of hideQuery: the dialog is filled through this and read back through hideQuery, so
// a rule left untouched must come out as the same query. Change the two together.
QString hideText(const TextQuery& query)
{
    return query.regex ? QLatin1Char('/') + query.text + QLatin1Char('/') : query.text;
}

} // namespace

// Builds the menu entries and the status label, then applies the stored rules. applyHiding comes
// last because it reads showHiddenAction_ and, through showHiddenCount, writes to hiddenLabel_;
// both must exist by then.
void TForm1::createHiding()
{
    hideRules_ = loadHideRules();
    viewMenu_->addSeparator();
    hideEventsAction_ =
        viewMenu_->addAction(QStringLiteral("Hide &joins, parts, quits and nick changes"));
    hideEventsAction_->setObjectName(QStringLiteral("HideEvents1"));
    hideEventsAction_->setCheckable(true);
    hideEventsAction_->setChecked(hideRules_.events);
    hideMatchingAction_ = viewMenu_->addAction(QStringLiteral("Hide lines &matching..."));
    hideMatchingAction_->setObjectName(QStringLiteral("HideMatching1"));
    showHiddenAction_ = viewMenu_->addAction(QStringLiteral("&Show hidden lines"));
    showHiddenAction_->setObjectName(QStringLiteral("ShowHidden1"));
    showHiddenAction_->setCheckable(true);
    showHiddenAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_H));

    hiddenLabel_ = new QLabel(statusPanel_);
    hiddenLabel_->setObjectName(QStringLiteral("HiddenLines1"));
    hiddenLabel_->setTextFormat(Qt::PlainText);
    hiddenLabel_->hide();
    statusPanel_->layout()->addWidget(hiddenLabel_);

    // Turns a click handler into a slot run under runGuarded, whose message goes into an error
    // box. The handler pointer is captured by value, as the slot is called long after this
    // parameter is gone.
    const auto guarded = [this](void (TForm1::*handler)(QObject*)) {
        return [this, handler] {
            runGuarded([&] { (this->*handler)(this); },
                       [this](const QString& message) { showBox(this, BoxKind::Error, message); });
        };
    };
    connect(hideEventsAction_, &QAction::triggered, this, guarded(&TForm1::HideEvents1Click));
    connect(hideMatchingAction_, &QAction::triggered, this, guarded(&TForm1::HideMatching1Click));
    connect(showHiddenAction_, &QAction::triggered, this, guarded(&TForm1::ShowHidden1Click));
    // The loader judges lines while the window stays in use, so the count in the label follows its
    // signal as well as the user's own changes.
    connect(loader_, &LogLoader::hiddenChanged, this, &TForm1::showHiddenCount);
    applyHiding();
}

void TForm1::HideEvents1Click(QObject*)
{
    // Qt flips a checkable action before it emits triggered, so this is already the new state.
    hideRules_.events = hideEventsAction_->isChecked();
    saveHideRules(hideRules_);
    applyHiding();
}

// One text a line; a text between slashes is a regular expression.
void TForm1::HideMatching1Click(QObject*)
{
    QStringList texts;
    for (const TextQuery& query : hideRules_.texts)
        texts.append(hideText(query));
    QInputDialog dialog(this);
    dialog.setObjectName(QStringLiteral("HideMatchingDialog"));
    dialog.setWindowTitle(QStringLiteral("Hide lines matching"));
    dialog.setLabelText(QStringLiteral("Lines holding any of these texts are hidden, one text a "
                                       "line (/text/: a regular expression):"));
    dialog.setOption(QInputDialog::UsePlainTextEditForTextInput);
    dialog.setTextValue(texts.join(QLatin1Char('\n')));
    if (execModal(dialog) != QDialog::Accepted)
        return;
    std::vector<TextQuery> queries;
    QStringList broken;
    for (const QString& line : dialog.textValue().split(QLatin1Char('\n'))) {
        const QString text = line.trimmed();
        if (text.isEmpty())
            continue;
        const TextQuery query = hideQuery(text);
        if (!TextMatcher(query).isValid())
            broken.append(text);
        // A broken pattern is kept and saved too, so the dialog offers it again to be corrected.
        queries.push_back(query);
    }
    // The list is replaced as a whole: a text deleted in the dialog stops hiding, and an empty
    // dialog clears them all. The nicks and the events rule stay as they were.
    hideRules_.texts = std::move(queries);
    saveHideRules(hideRules_);
    applyHiding();
    if (!broken.isEmpty())
        showBox(this, BoxKind::Error,
                QStringLiteral("Not a regular expression, so it hides nothing: %1")
                    .arg(broken.join(QStringLiteral(", "))));
}

void TForm1::ShowHidden1Click(QObject*)
{
    // The action's check mark is itself the state, read by applyHiding; the rules don't change, so
    // nothing is saved.
    applyHiding();
}

// Adds a nick to the rules unless it is there already in whatever case: with "Bob" listed, "bob"
// changes nothing and the log isn't judged again.
void TForm1::hideNick(const QString& nick)
{
    if (nick.isEmpty() || hideRules_.nicks.contains(nick, Qt::CaseInsensitive))
        return;
    hideRules_.nicks.append(nick);
    saveHideRules(hideRules_);
    applyHiding();
}

// The log shown is judged again; while "Show hidden lines" is on, nothing is hidden.
void TForm1::applyHiding()
{
    const bool on = !hideRules_.empty() && !showHiddenAction_->isChecked();
    // Null stands for no hiding, both when there are no rules and when hidden lines are to be
    // shown.
    loader_->setHiding(on ? std::make_shared<const LineHiding>(hideRules_) : nullptr);
    // The search window exists once it has been opened; openSearchLogs hands it the hiding in
    // force each time it shows it.
    if (searchLogs_)
        searchLogs_->setHiding(loader_->hiding());
    // Beside each line its number in the whole log, so the gaps show.
    if (on)
        display_->setLineNumbers([this](qsizetype row) {
            const auto& visible = loader_->visible();
            return qint64(visible ? visible->wholeLine(row) : row) + 1;
        });
    else
        display_->setLineNumbers(nullptr);
    showHiddenCount();
}

qsizetype TForm1::hiddenLineCount() const
{
    const auto& visible = loader_->visible();
    return visible ? visible->hiddenLines() : 0;
}

// "12 lines hidden" (with "..." while the log is still looked through), or, with "Show
// hidden lines" on, what it shows.
void TForm1::showHiddenCount()
{
    QString text;
    if (!hideRules_.empty() && showHiddenAction_->isChecked()) {
        text = QStringLiteral("Hidden lines shown");
    } else if (loader_->visible() && loader_->visible()->hiding()) {
        // The count is written in the window's locale, so 1234 may read "1,234 lines hidden"; 1
        // has its own wording.
        const qsizetype hidden = hiddenLineCount();
        text = (hidden == 1 ? QStringLiteral("1 line hidden")
                            : QStringLiteral("%1 lines hidden").arg(locale().toString(hidden))) +
               (loader_->judging() ? QStringLiteral(" ...") : QString()) +
               QStringLiteral(" (Ctrl+Shift+H shows them)");
    }
    if (hiddenLabel_->text() != text)
        hiddenLabel_->setText(text);
    hiddenLabel_->setVisible(!text.isEmpty());
}

// Returns true when the line menu was shown, false to leave the event to the display.
bool TForm1::displayContextMenu(QContextMenuEvent* event)
{
    if (display_->linkAt(event->pos()).isValid())
        return false; // the display's own menu: "Copy link address"
    const qsizetype row = display_->positionAt(event->pos()).first;
    // A click may fall on no line, as in an empty log.
    if (row < 0 || row >= display_->lineCount())
        return false;
    const QByteArray line = display_->lineText(row).toUtf8();
    const QString nick =
        QString::fromUtf8(speakerOfCore(lineCore(line, stampsButton_->isChecked())));
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("lineMenu"));
    // A line without a speaker still gets the entry, greyed out, so the menu keeps its shape.
    QAction* hide =
        menu.addAction(nick.isEmpty() ? QStringLiteral("Hide this nick")
                                      : QStringLiteral("Hide this nick (%1)").arg(nick));
    hide->setObjectName(QStringLiteral("HideNick1"));
    hide->setEnabled(!nick.isEmpty());
    connect(hide, &QAction::triggered, this, [this, nick] { hideNick(nick); });
    QAction* mark = menu.addAction(QStringLiteral("Toggle mark"));
    mark->setObjectName(QStringLiteral("ToggleMarkHere1"));
    connect(mark, &QAction::triggered, this, [this, row] { toggleMark(row); });
    menu.exec(event->globalPos());
    return true;
}

} // namespace quvix
