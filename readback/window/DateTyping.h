#pragma once

// Typing a date into the date picker, as pure logic. A date field takes digits in the
// field that has the focus: the day and the month one or two digits, the year four,
// whatever the field shows (a month or a weekday by name included). The toolkit's own
// date editor rejects digits under the long date format (a weekday name there makes its
// parser refuse a year being typed, a month name takes letters only), so the picker
// hands digits to this instead.

#include <QDate>
#include <QStringView>

#include <vector>

namespace quvix {

enum class DateField
{
    Day,
    Weekday,
    Month,
    Year,
    Other
};

// One field of a date format: what it shows and where its letters are in the format.
struct FormatField
{
    DateField field;
    qsizetype start;
    qsizetype length;
};

// The fields of a date format in order, one per section the date editor makes of it:
// runs of d (up to two: the day, three or four: the weekday), M and y; the other
// section letters as Other. Quoted text ('de', '' for a quote) is no field.
std::vector<FormatField> formatFields(QStringView format);

// Digits typed in a row into one field. A digit extends the number typed so far while
// the result can still be a day (up to 31) or a month (up to 12), else it starts a new
// number; the date changes at every digit that makes a number (a day past the end of
// the month is its last day). The year changes once its fourth digit is typed. A
// weekday or another field takes no digits.
class DigitTyping
{
public:
    // The date once digit (0 to 9) is typed into field of date.
    QDate type(QDate date, DateField field, int digit);
    // The next digit starts a new number.
    void reset();

private:
    DateField field_ = DateField::Other;
    int number_ = 0;
    int digits_ = 0;
    QDate typed_; // the date the last digit gave; another one means a fresh start
};

} // namespace quvix
