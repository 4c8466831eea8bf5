#include "FindBar.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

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
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 2, 4, 2);
    row->setSpacing(6);

    textEdit_ = new QLineEdit(this);
    textEdit_->setObjectName(QStringLiteral("FindText"));
    textEdit_->setPlaceholderText(QStringLiteral("Find"));
    textEdit_->setClearButtonEnabled(true);
    row->addWidget(textEdit_, 1);

    const auto button = [this, row](const char* name, const QString& text, const QString& tip) {
        auto* b = new QToolButton(this);
        b->setObjectName(QLatin1String(name));
        b->setText(text);
        b->setToolTip(tip);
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
    countLabel_->setMinimumWidth(
        fontMetrics().horizontalAdvance(QStringLiteral("0000000 of 0000000, 0000000 lines ...")));
    row->addWidget(countLabel_);

    closeButton_ =
        button("FindClose", QStringLiteral("Close"), QStringLiteral("Close the find bar (Esc)"));

    connect(textEdit_, &QLineEdit::textChanged, this, &FindBar::changed);
    connect(matchCaseBox_, &QCheckBox::toggled, this, &FindBar::changed);
    connect(regexBox_, &QCheckBox::toggled, this, &FindBar::changed);
    connect(nextButton_, &QToolButton::clicked, this, &FindBar::nextRequested);
    connect(previousButton_, &QToolButton::clicked, this, &FindBar::previousRequested);
    connect(closeButton_, &QToolButton::clicked, this, &FindBar::closeRequested);
    connect(onlyMatchingBox_, &QCheckBox::toggled, this, &FindBar::onlyMatchingToggled);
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
