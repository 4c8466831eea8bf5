/*
 * Gathers a text query from its controls and passes the user's requests on as signals; it does no
 * searching. Edits to the text or the two query options all run through changed(), which compares
 * with shown_ and announces a query only when it differs. Layout is separate: each resize runs
 * arrange(), which spreads the controls over as many rows as the width needs. Both arrange() and
 * minimumSizeHint() rely on controls() for the order and on every control having been created.
 */
#include "FindBar.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QResizeEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace quvix {

namespace {

// Shift is let through because Shift+Enter means the previous match, and the keypad flag because
// the keypad's Enter carries it. With Ctrl, Alt or Meta held the key is not the bar's.
bool isBarKey(const QKeyEvent* key)
{
    const Qt::KeyboardModifiers others =
        key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
    return others == Qt::NoModifier &&
           (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter ||
            key->key() == Qt::Key_Escape);
}

} // namespace

FindBar::FindBar(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("FindBar"));
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(4, 2, 4, 2);
    rows->setSpacing(2);
    // The controls are made on this row, and arranged on rows when the bar has a width.
    auto* row = new QHBoxLayout;
    row->setSpacing(Spacing);
    rows->addLayout(row);
    rows_.push_back(row);

    textEdit_ = new QLineEdit(this);
    textEdit_->setObjectName(QStringLiteral("FindText"));
    textEdit_->setPlaceholderText(QStringLiteral("Find"));
    textEdit_->setClearButtonEnabled(true);
    textEdit_->setAccessibleName(QStringLiteral("Find"));
    row->addWidget(textEdit_, 1);

    const auto button = [this, row](const char* name, const QString& text, const QString& tip) {
        auto* b = new QToolButton(this);
        b->setObjectName(QLatin1String(name));
        b->setText(text);
        b->setToolTip(tip);
        b->setAccessibleName(text);
        b->setAutoRaise(true);
        row->addWidget(b);
        return b;
    };
    previousButton_ = button("FindPrevious", QStringLiteral("Previous"),
                             QStringLiteral("Previous match (Shift+F3)"));
    nextButton_ = button("FindNext", QStringLiteral("Next"), QStringLiteral("Next match (F3)"));

    matchCaseBox_ = new QCheckBox(QStringLiteral("Match case"), this);
    matchCaseBox_->setObjectName(QStringLiteral("MatchCase"));
    row->addWidget(matchCaseBox_);
    regexBox_ = new QCheckBox(QStringLiteral("Regular expression"), this);
    regexBox_->setObjectName(QStringLiteral("RegularExpression"));
    row->addWidget(regexBox_);
    onlyMatchingBox_ = new QCheckBox(QStringLiteral("Only matching lines"), this);
    onlyMatchingBox_->setObjectName(QStringLiteral("OnlyMatching"));
    onlyMatchingBox_->setToolTip(QStringLiteral("Show only the lines that match (Ctrl+Shift+L)"));
    row->addWidget(onlyMatchingBox_);

    countLabel_ = new QLabel(this);
    countLabel_->setObjectName(QStringLiteral("FindCount"));
    countLabel_->setAccessibleName(QStringLiteral("Matches"));
    // Wide enough for most counts, so the bar does not shift as one grows.
    countLabel_->setMinimumWidth(
        fontMetrics().horizontalAdvance(QStringLiteral("0000000 of 0000000 ...")));
    row->addWidget(countLabel_);

    closeButton_ =
        button("FindClose", QStringLiteral("Close"), QStringLiteral("Close the find bar (Esc)"));
    // Has to come after the last control is made, since arrange() goes through all of them. rowOf_
    // is still empty here, so this first call does lay them out.
    arrange(sizeHint().width());

    connect(textEdit_, &QLineEdit::textChanged, this, &FindBar::changed);
    connect(matchCaseBox_, &QCheckBox::toggled, this, &FindBar::changed);
    connect(regexBox_, &QCheckBox::toggled, this, &FindBar::changed);
    connect(nextButton_, &QToolButton::clicked, this, &FindBar::nextRequested);
    connect(previousButton_, &QToolButton::clicked, this, &FindBar::previousRequested);
    connect(closeButton_, &QToolButton::clicked, this, &FindBar::closeRequested);
    connect(onlyMatchingBox_, &QCheckBox::toggled, this, &FindBar::onlyMatchingToggled);
}

// As many of the controls on a row as the bar's width holds, in their order, the rest on
// further rows: one row where the window is wide enough, and never a bar that makes the
// window wider than the screen (a narrow screen, a screen scaled to 200 %, wide fonts).
void FindBar::arrange(int width)
{
    const QMargins margins = contentsMargins() + layout()->contentsMargins();
    const int room = width - margins.left() - margins.right();
    std::vector<int> rowOf;
    int row = 0;
    int used = 0;
    for (const QWidget* w : controls()) {
        const int need = minimumWidthOf(w);
        // The first control of a row stays there however wide it is, as used is 0. With room for
        // 200 and needs of 120, 70 and 50, 126 + 70 = 196 still fits; used is then 202, so the
        // third control opens row 1.
        if (used > 0 && used + need > room) {
            ++row;
            used = 0;
        }
        rowOf.push_back(row);
        used += need + Spacing;
    }
    // Most resizes leave every control on its row; the layouts are then left alone, which also
    // keeps a relayout from setting off another without end.
    if (rowOf == rowOf_)
        return;
    rowOf_ = rowOf;
    for (QHBoxLayout* line : rows_) {
        // Deletes only the layout items. The controls themselves belong to the bar and are added
        // again below.
        while (line->count() > 0)
            delete line->takeAt(0);
    }
    // Rows are added when needed and never removed; after the bar widens, the spare ones stay
    // empty for later use.
    while (int(rows_.size()) <= row) {
        auto* line = new QHBoxLayout;
        line->setSpacing(Spacing);
        static_cast<QVBoxLayout*>(layout())->addLayout(line);
        rows_.push_back(line);
    }
    const std::vector<QWidget*> all = controls();
    // Only the find text and the count stretch, so they share out the spare width of their rows.
    for (std::size_t i = 0; i < all.size(); ++i)
        rows_[std::size_t(rowOf[i])]->addWidget(
            all[i], all[i] == textEdit_ || all[i] == countLabel_ ? 1 : 0);
}

std::vector<QWidget*> FindBar::controls() const
{
    return {textEdit_, previousButton_,  nextButton_, matchCaseBox_,
            regexBox_, onlyMatchingBox_, countLabel_, closeButton_};
}

// The size hint does not include a minimum set by hand, such as the count label's, so the larger
// of the two counts.
int FindBar::minimumWidthOf(const QWidget* w)
{
    return std::max(w->minimumSizeHint().width(), w->minimumWidth());
}

QSize FindBar::minimumSizeHint() const
{
    // One control a row at the narrowest: the window need give the bar no more.
    int widest = 0;
    for (const QWidget* w : controls())
        widest = std::max(widest, minimumWidthOf(w));
    const QMargins margins = contentsMargins() + layout()->contentsMargins();
    return {widest + margins.left() + margins.right(), QFrame::minimumSizeHint().height()};
}

void FindBar::resizeEvent(QResizeEvent* event)
{
    arrange(event->size().width());
    QFrame::resizeEvent(event);
}

TextQuery FindBar::query() const
{
    return {textEdit_->text(), matchCaseBox_->isChecked(), regexBox_->isChecked()};
}

void FindBar::setQuery(const TextQuery& query)
{
    {
        // Without the blockers each setter would announce a half-filled query. They end with this
        // block, and the one call of changed() after it announces the finished query, if it is a
        // new one.
        const QSignalBlocker quietText(textEdit_);
        const QSignalBlocker quietCase(matchCaseBox_);
        const QSignalBlocker quietRegex(regexBox_);
        textEdit_->setText(query.text);
        matchCaseBox_->setChecked(query.matchCase);
        regexBox_->setChecked(query.regex);
    }
    changed();
}

void FindBar::changed()
{
    const TextQuery now = query();
    if (now == shown_)
        return;
    // Stored before the signal goes out, so a slot that calls back into the bar already finds this
    // query as the last announced.
    shown_ = now;
    emit queryChanged(now);
}

void FindBar::setOnlyMatching(bool on)
{
    // Blocked so that a state set by the window does not come back to it as onlyMatchingToggled,
    // like a click of the user's.
    const QSignalBlocker quiet(onlyMatchingBox_);
    onlyMatchingBox_->setChecked(on);
}

// Links the controls pairwise in the order of controls(), leaving out the count label, which takes
// no focus. A new control needs a place in both.
void FindBar::placeInTabOrder(QWidget* before, QWidget* after)
{
    setTabOrder(before, textEdit_);
    setTabOrder(textEdit_, previousButton_);
    setTabOrder(previousButton_, nextButton_);
    setTabOrder(nextButton_, matchCaseBox_);
    setTabOrder(matchCaseBox_, regexBox_);
    setTabOrder(regexBox_, onlyMatchingBox_);
    setTabOrder(onlyMatchingBox_, closeButton_);
    setTabOrder(closeButton_, after);
}

void FindBar::open()
{
    show();
    textEdit_->setFocus(Qt::ShortcutFocusReason);
    textEdit_->selectAll();
}

void FindBar::showCount(qint64 current, qint64 count, bool counting, const QString& problem,
                        qsizetype shownLines)
{
    // A problem takes the place of the count, and an empty find text shows nothing. Otherwise 3,
    // 120, still counting and 95 shown lines read "3 of 120, 95 lines ..."; a negative shownLines
    // leaves the lines out.
    QString text = problem;
    if (text.isEmpty() && !textEdit_->text().isEmpty())
        text = QStringLiteral("%1 of %2").arg(current).arg(count) +
               (shownLines >= 0 ? QStringLiteral(", %1 lines").arg(shownLines) : QString()) +
               (counting ? QStringLiteral(" ...") : QString());
    countLabel_->setText(text);
    // Read out with what it counts; a change of the name is announced.
    countLabel_->setAccessibleName(text.isEmpty() ? QStringLiteral("Matches")
                                                  : QStringLiteral("Matches: ") + text);
}

// Enter and Esc are the bar's own while the focus is in it: the window's day steps
// (its default and cancel buttons) do not get them.
bool FindBar::event(QEvent* event)
{
    // Accepting the override makes Qt deliver the key as an ordinary key press, which
    // keyPressEvent then handles, instead of trying it as a shortcut first.
    if (event->type() == QEvent::ShortcutOverride && isBarKey(static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
    }
    return QFrame::event(event);
}

void FindBar::keyPressEvent(QKeyEvent* event)
{
    // Keys that the focused control leaves unhandled arrive here; those that are not the bar's go
    // on to the base class.
    if (!isBarKey(event)) {
        QFrame::keyPressEvent(event);
        return;
    }
    if (event->key() == Qt::Key_Escape)
        emit closeRequested();
    else if (event->modifiers() & Qt::ShiftModifier)
        emit previousRequested();
    else
        emit nextRequested();
    event->accept();
}

} // namespace quvix
