#include "DatePicker.h"

#include <QCalendarWidget>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTextCharFormat>

namespace quvix {

namespace {

const QColor Maroon(128, 0, 0);
const QColor Navy(0, 0, 128);
const QColor Grey(128, 128, 128);

bool isModifierKey(int key)
{
    return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt ||
           key == Qt::Key_Meta || key == Qt::Key_AltGr;
}

} // namespace

DatePicker::DatePicker(QWidget* parent) : QDateEdit(parent)
{
    setCalendarPopup(true);
    colourCalendar();
    lineEdit()->installEventFilter(this);
}

void DatePicker::colourCalendar()
{
    QCalendarWidget* calendar = calendarWidget();
    if (!calendar)
        return;
    // The month: maroon behind black days, the weekday names included; the days of the
    // neighbouring months are painted in the disabled text colour.
    QPalette month = calendar->palette();
    for (const QPalette::ColorRole role :
         {QPalette::Window, QPalette::Base, QPalette::AlternateBase})
        month.setColor(role, Maroon);
    month.setColor(QPalette::Text, Qt::black);
    month.setColor(QPalette::WindowText, Qt::black);
    month.setColor(QPalette::Disabled, QPalette::Text, Grey);
    calendar->setPalette(month);
    QTextCharFormat black;
    black.setForeground(Qt::black);
    for (int day = Qt::Monday; day <= Qt::Sunday; ++day) // no red weekends
        calendar->setWeekdayTextFormat(Qt::DayOfWeek(day), black);
    calendar->setHeaderTextFormat(black);

    // The title: month and year in white on navy.
    if (auto* title = calendar->findChild<QWidget*>(QStringLiteral("qt_calendar_navigationbar"))) {
        QPalette colours = title->palette();
        colours.setColor(title->backgroundRole(), Navy);
        for (const QPalette::ColorRole role :
             {QPalette::ButtonText, QPalette::WindowText, QPalette::HighlightedText})
            colours.setColor(role, Qt::white);
        title->setPalette(colours);
    }
}

bool DatePicker::focusNextPrevChild(bool next)
{
    // Tab goes on to the next field while there is one, then to the next control.
    const int to = hasFocus() ? nextDigitField(currentSectionIndex(), next ? 1 : -1) : -1;
    if (to < 0)
        return QWidget::focusNextPrevChild(next);
    moveToField(to);
    return true;
}

int DatePicker::nextDigitField(int index, int step) const
{
    const std::vector<FormatField> all = fields();
    if (index < 0 || std::size_t(index) >= all.size())
        return -1;
    for (int i = index + step; i >= 0 && std::size_t(i) < all.size(); i += step) {
        const DateField field = all[std::size_t(i)].field;
        if (field == DateField::Day || field == DateField::Month || field == DateField::Year)
            return i;
    }
    return -1;
}

void DatePicker::moveToField(int index)
{
    typing_.reset();
    setCurrentSectionIndex(index);
    selectField(index);
}

std::vector<FormatField> DatePicker::fields() const
{
    std::vector<FormatField> found = formatFields(displayFormat());
    if (found.size() != std::size_t(sectionCount()))
        found.clear();
    return found;
}

void DatePicker::selectField(int index)
{
    const std::vector<FormatField> all = fields();
    if (index < 0 || std::size_t(index) >= all.size())
        return;
    // Where the field's text lies in what the editor shows.
    const QString format = displayFormat();
    const FormatField& field = all[std::size_t(index)];
    const qsizetype start = locale().toString(date(), format.left(field.start)).size();
    const qsizetype length =
        locale().toString(date(), format.mid(field.start, field.length)).size();
    if (start + length > lineEdit()->text().size())
        return;
    // Selected backwards, as the editor selects a field itself: the cursor at its start
    // keeps it the current one.
    lineEdit()->setSelection(int(start + length), -int(length));
}

void DatePicker::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    const bool digit = key >= Qt::Key_0 && key <= Qt::Key_9 &&
                       (event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)) == 0;
    const std::vector<FormatField> all = fields();
    const int index = currentSectionIndex();
    const bool arrow = (key == Qt::Key_Left || key == Qt::Key_Right) &&
                       (event->modifiers() & ~Qt::KeypadModifier) == 0;
    if (arrow && index >= 0 && std::size_t(index) < all.size()) {
        // At the first or last field the arrow keeps it, selected.
        const int to = nextDigitField(index, key == Qt::Key_Right ? 1 : -1);
        moveToField(to >= 0 ? to : index);
        event->accept();
        return;
    }
    if (!digit || index < 0 || std::size_t(index) >= all.size()) {
        if (!isModifierKey(key))
            typing_.reset();
        QDateEdit::keyPressEvent(event);
        return;
    }
    const QDate typed = typing_.type(date(), all[std::size_t(index)].field, key - Qt::Key_0);
    if (typed != date())
        setDate(typed); // the change event, as for any change of the date
    setCurrentSectionIndex(index);
    selectField(index);
    event->accept();
}

void DatePicker::focusInEvent(QFocusEvent* event)
{
    typing_.reset();
    QDateEdit::focusInEvent(event);
    if (event->reason() == Qt::MouseFocusReason || event->reason() == Qt::PopupFocusReason)
        return; // the click chooses the field
    // The editor comes in on its first or last field; a weekday takes no digits, so the
    // nearest field that does takes the focus instead.
    const std::vector<FormatField> all = fields();
    const int index = currentSectionIndex();
    if (index < 0 || std::size_t(index) >= all.size() ||
        all[std::size_t(index)].field != DateField::Weekday)
        return;
    const int step = event->reason() == Qt::BacktabFocusReason ? -1 : 1;
    for (int i = index; i >= 0 && std::size_t(i) < all.size(); i += step) {
        const DateField field = all[std::size_t(i)].field;
        if (field == DateField::Day || field == DateField::Month || field == DateField::Year) {
            setCurrentSectionIndex(i);
            selectField(i);
            return;
        }
    }
}

void DatePicker::focusOutEvent(QFocusEvent* event)
{
    typing_.reset();
    QDateEdit::focusOutEvent(event);
}

bool DatePicker::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == lineEdit() && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
        !lineEdit()->hasSelectedText()) {
        typing_.reset();
        selectField(currentSectionIndex());
    }
    return QDateEdit::eventFilter(watched, event);
}

} // namespace quvix
