#include "FindBar.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include <algorithm>
#include <initializer_list>

namespace quvix {

namespace {

bool isBarKey(const QKeyEvent* key)
{
    const Qt::KeyboardModifiers others = key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
    return others == Qt::NoModifier &&
           (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Escape);
}

} // namespace

FindBar::FindBar(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("FindBar"));
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(4, 2, 4, 2);
    rows->setSpacing(2);
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    rows->addLayout(row);
    second_ = new QHBoxLayout;
    second_->setSpacing(6);
    rows->addLayout(second_);
    first_ = row;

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
    countLabel_->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("0000000 of 0000000 ...")));
    row->addWidget(countLabel_);

    closeButton_ =
        button("FindClose", QStringLiteral("Close"), QStringLiteral("Close the find bar (Esc)"));
    arrange(false);

    connect(textEdit_, &QLineEdit::textChanged, this, &FindBar::changed);
    connect(matchCaseBox_, &QCheckBox::toggled, this, &FindBar::changed);
    connect(regexBox_, &QCheckBox::toggled, this, &FindBar::changed);
    connect(nextButton_, &QToolButton::clicked, this, &FindBar::nextRequested);
    connect(previousButton_, &QToolButton::clicked, this, &FindBar::previousRequested);
    connect(closeButton_, &QToolButton::clicked, this, &FindBar::closeRequested);
    connect(onlyMatchingBox_, &QCheckBox::toggled, this, &FindBar::onlyMatchingToggled);
}

// One row where the window is wide enough; else the options and the count on a second
// row, so the bar never makes the window wider than the screen (a narrow screen, or a
// screen scaled to 200 %).
void FindBar::arrange(bool twoRows)
{
    if (twoRows == twoRows_ && (first_->count() + second_->count()) > 0 && arranged_)
        return;
    arranged_ = true;
    twoRows_ = twoRows;
    QWidget* const moving[] = {matchCaseBox_, regexBox_, onlyMatchingBox_, countLabel_};
    for (QWidget* w : moving) {
        first_->removeWidget(w);
        second_->removeWidget(w);
    }
    if (twoRows) {
        for (QWidget* w : moving)
            second_->addWidget(w);
        second_->setStretchFactor(countLabel_, 1);
    } else {
        // Between the next button and the close button.
        int at = first_->indexOf(nextButton_) + 1;
        for (QWidget* w : moving)
            first_->insertWidget(at++, w);
    }
}

int FindBar::oneRowWidth() const
{
    int width = 0;
    for (const QWidget* w : std::initializer_list<const QWidget*>{textEdit_, previousButton_, nextButton_, matchCaseBox_,
                                                                 regexBox_, onlyMatchingBox_, countLabel_, closeButton_})
        width += std::max(w->minimumSizeHint().width(), w->minimumWidth()) + first_->spacing();
    const QMargins margins = contentsMargins() + layout()->contentsMargins();
    return width + margins.left() + margins.right();
}

QSize FindBar::minimumSizeHint() const
{
    // The narrower arrangement decides what the window must give the bar.
    const QSize now = QFrame::minimumSizeHint();
    if (twoRows_)
        return now;
    int width = 0;
    for (const QWidget* w : std::initializer_list<const QWidget*>{textEdit_, previousButton_, nextButton_, closeButton_})
        width += std::max(w->minimumSizeHint().width(), w->minimumWidth()) + first_->spacing();
    int second = 0;
    for (const QWidget* w : std::initializer_list<const QWidget*>{matchCaseBox_, regexBox_, onlyMatchingBox_, countLabel_})
        second += std::max(w->minimumSizeHint().width(), w->minimumWidth()) + second_->spacing();
    const QMargins margins = contentsMargins() + layout()->contentsMargins();
    return {std::max(width, second) + margins.left() + margins.right(), now.height()};
}

void FindBar::resizeEvent(QResizeEvent* event)
{
    arrange(event->size().width() < oneRowWidth());
    QFrame::resizeEvent(event);
}

TextQuery FindBar::query() const
{
    return {textEdit_->text(), matchCaseBox_->isChecked(), regexBox_->isChecked()};
}

void FindBar::setQuery(const TextQuery& query)
{
    {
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
    shown_ = now;
    emit queryChanged(now);
}

void FindBar::setOnlyMatching(bool on)
{
    const QSignalBlocker quiet(onlyMatchingBox_);
    onlyMatchingBox_->setChecked(on);
}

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

void FindBar::showCount(qint64 current, qint64 count, bool counting, const QString& problem, qsizetype shownLines)
{
    QString text = problem;
    if (text.isEmpty() && !textEdit_->text().isEmpty())
        text = QStringLiteral("%1 of %2").arg(current).arg(count) +
               (shownLines >= 0 ? QStringLiteral(", %1 lines").arg(shownLines) : QString()) +
               (counting ? QStringLiteral(" ...") : QString());
    countLabel_->setText(text);
    // Read out with what it counts; a change of the name is announced.
    countLabel_->setAccessibleName(text.isEmpty() ? QStringLiteral("Matches") : QStringLiteral("Matches: ") + text);
}

// Enter and Esc are the bar's own while the focus is in it: the window's day steps
// (its default and cancel buttons) do not get them.
bool FindBar::event(QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride && isBarKey(static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
    }
    return QFrame::event(event);
}

void FindBar::keyPressEvent(QKeyEvent* event)
{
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
