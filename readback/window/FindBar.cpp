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

    FindText = new QLineEdit(this);
    FindText->setObjectName(QStringLiteral("FindText"));
    FindText->setPlaceholderText(QStringLiteral("Find"));
    FindText->setClearButtonEnabled(true);
    row->addWidget(FindText, 1);

    const auto button = [this, row](const char* name, const QString& text, const QString& tip) {
        auto* b = new QToolButton(this);
        b->setObjectName(QLatin1String(name));
        b->setText(text);
        b->setToolTip(tip);
        b->setAutoRaise(true);
        row->addWidget(b);
        return b;
    };
    FindPrevious = button("FindPrevious", QStringLiteral("Previous"), QStringLiteral("Previous match (Shift+F3)"));
    FindNext = button("FindNext", QStringLiteral("Next"), QStringLiteral("Next match (F3)"));

    MatchCase = new QCheckBox(QStringLiteral("Match case"), this);
    MatchCase->setObjectName(QStringLiteral("MatchCase"));
    row->addWidget(MatchCase);
    RegularExpression = new QCheckBox(QStringLiteral("Regular expression"), this);
    RegularExpression->setObjectName(QStringLiteral("RegularExpression"));
    row->addWidget(RegularExpression);
    OnlyMatching = new QCheckBox(QStringLiteral("Only matching lines"), this);
    OnlyMatching->setObjectName(QStringLiteral("OnlyMatching"));
    OnlyMatching->setToolTip(QStringLiteral("Show only the lines that match (Ctrl+Shift+L)"));
    row->addWidget(OnlyMatching);

    FindCount = new QLabel(this);
    FindCount->setObjectName(QStringLiteral("FindCount"));
    FindCount->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("0000000 of 0000000, 0000000 lines ...")));
    row->addWidget(FindCount);

    FindClose = button("FindClose", QStringLiteral("Close"), QStringLiteral("Close the find bar (Esc)"));

    connect(FindText, &QLineEdit::textChanged, this, &FindBar::changed);
    connect(MatchCase, &QCheckBox::toggled, this, &FindBar::changed);
    connect(RegularExpression, &QCheckBox::toggled, this, &FindBar::changed);
    connect(FindNext, &QToolButton::clicked, this, &FindBar::nextRequested);
    connect(FindPrevious, &QToolButton::clicked, this, &FindBar::previousRequested);
    connect(FindClose, &QToolButton::clicked, this, &FindBar::closeRequested);
    connect(OnlyMatching, &QCheckBox::toggled, this, &FindBar::onlyMatchingToggled);
}

TextQuery FindBar::query() const
{
    return {FindText->text(), MatchCase->isChecked(), RegularExpression->isChecked()};
}

void FindBar::setQuery(const TextQuery& query)
{
    {
        const QSignalBlocker quietText(FindText);
        const QSignalBlocker quietCase(MatchCase);
        const QSignalBlocker quietRegex(RegularExpression);
        FindText->setText(query.text);
        MatchCase->setChecked(query.matchCase);
        RegularExpression->setChecked(query.regex);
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

void FindBar::open()
{
    show();
    FindText->setFocus(Qt::ShortcutFocusReason);
    FindText->selectAll();
}

void FindBar::showCount(qint64 current, qint64 count, bool counting, const QString& problem, qsizetype shownLines)
{
    QString text = problem;
    if (text.isEmpty() && !FindText->text().isEmpty())
        text = QStringLiteral("%1 of %2").arg(current).arg(count) +
               (shownLines >= 0 ? QStringLiteral(", %1 lines").arg(shownLines) : QString()) +
               (counting ? QStringLiteral(" ...") : QString());
    FindCount->setText(text);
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
