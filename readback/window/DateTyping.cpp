/*
 * Splits a date format into fields and turns single digits into changed dates. formatFields tells
 * the caller which field each run of letters is; DigitTyping then keeps the number begun in one
 * field between calls. That number carries on only while the caller passes the same field and the
 * very date the last call returned, so each result has to be taken over before the next digit.
 */
#include "DateTyping.h"

#include <algorithm>

namespace quvix {

namespace {

// Letters the date editor makes sections of.
bool isSectionLetter(QChar c)
{
    return QStringView(u"dMyhHmszaApt").contains(c);
}

DateField fieldOf(QChar letter, qsizetype count)
{
    switch (letter.unicode()) {
    case 'd':
        return count <= 2 ? DateField::Day : DateField::Weekday;
    case 'M':
        return DateField::Month;
    case 'y':
        return DateField::Year;
    default:
        return DateField::Other;
    }
}

// The day is capped at the month's length: 31 in a 30-day month gives 30.
QDate withDay(QDate date, int day)
{
    return QDate(date.year(), date.month(), std::min(day, date.daysInMonth()));
}

QDate withMonth(QDate date, int month)
{
    const QDate first(date.year(), month, 1);
    return QDate(date.year(), month, std::min(date.day(), first.daysInMonth()));
}

QDate withYear(QDate date, int year)
{
    // The first of the month exists in any valid year, so it supplies the month's length before
    // the day is capped: 29 February 2024 moved to 2023 becomes 28 February.
    const QDate first(year, date.month(), 1);
    return first.isValid() ? QDate(year, date.month(), std::min(date.day(), first.daysInMonth()))
                           : date;
}

} // namespace

std::vector<FormatField> formatFields(QStringView format)
{
    std::vector<FormatField> fields;
    bool quoted = false;
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format[i];
        if (c == QLatin1Char('\'')) {
            quoted = !quoted; // '' inside or outside a quote is a quote character
            ++i;
            continue;
        }
        if (quoted || !isSectionLetter(c)) {
            ++i;
            continue;
        }
        // A run of one letter is one field: "dddd, d MMMM" gives a weekday at 0 (length 4), a day
        // at 6 (length 1) and a month at 8 (length 4).
        qsizetype end = i;
        while (end < format.size() && format[end] == c)
            ++end;
        fields.push_back({fieldOf(c, end - i), i, end - i});
        i = end;
    }
    return fields;
}

void DigitTyping::reset()
{
    field_ = DateField::Other;
    number_ = 0;
    digits_ = 0;
    typed_ = QDate();
}

QDate DigitTyping::type(QDate date, DateField field, int digit)
{
    if (field != field_ || date != typed_) {
        reset();
        field_ = field;
    }
    QDate result = date;
    switch (field) {
    case DateField::Day:
    case DateField::Month: {
        const int most = field == DateField::Day ? 31 : 12;
        number_ = number_ * 10 + digit;
        ++digits_;
        if (number_ > most || digits_ > 2) { // no day or month: a new number
            number_ = digit;
            digits_ = 1;
        }
        // A leading 0 changes no date but counts as a digit, so 0 then 5 gives 5.
        if (number_ >= 1)
            result = field == DateField::Day ? withDay(date, number_) : withMonth(date, number_);
        // For a day, 4 ends at once as 40 is past 31, while 3 waits: a following 1 makes 31, a
        // following 5 starts over as 5.
        if (number_ * 10 > most || digits_ == 2) { // nothing could follow
            number_ = 0;
            digits_ = 0;
        }
        break;
    }
    case DateField::Year:
        number_ = number_ * 10 + digit;
        if (++digits_ == 4) {
            if (number_ >= 1)
                result = withYear(date, number_);
            number_ = 0;
            digits_ = 0;
        }
        break;
    case DateField::Weekday:
    case DateField::Other:
        break;
    }
    typed_ = result;
    return result;
}

} // namespace quvix
