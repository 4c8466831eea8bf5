// Typing digits into the fields of a date, and the fields of a date format.
#include "DateTyping.h"

#include <gtest/gtest.h>

#include <vector>

using namespace quvix;

namespace {

using F = DateField;

TEST(DateTyping, FormatFieldsFollowTheSectionsOfTheFormat)
{
    // Start and length index the format string itself, quotes included: in "dddd, d 'de' MMMM 'de'
    // yyyy" the month starts at 13 because 'de' takes four characters, 8 to 11. Doubled quotes
    // open no quoted text, so the d in "''d''" still counts as a field, at 2.
    struct Case
    {
        QString format;
        std::vector<FormatField> fields;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("dddd, d MMMM yyyy"),
         {{F::Weekday, 0, 4}, {F::Day, 6, 1}, {F::Month, 8, 4}, {F::Year, 13, 4}}},
        {QStringLiteral("dddd, MMMM d, yyyy"),
         {{F::Weekday, 0, 4}, {F::Month, 6, 4}, {F::Day, 11, 1}, {F::Year, 14, 4}}},
        // Quoted words are text, whatever letters they hold.
        {QStringLiteral("dddd, d 'de' MMMM 'de' yyyy"),
         {{F::Weekday, 0, 4}, {F::Day, 6, 1}, {F::Month, 13, 4}, {F::Year, 23, 4}}},
        {QStringLiteral("ddd dd/MM/yy"),
         {{F::Weekday, 0, 3}, {F::Day, 4, 2}, {F::Month, 7, 2}, {F::Year, 10, 2}}},
        {QStringLiteral("''d'' h:mm"), {{F::Day, 2, 1}, {F::Other, 6, 1}, {F::Other, 8, 2}}},
        {QString(), {}},
    };
    for (const Case& c : cases) {
        const std::vector<FormatField> fields = formatFields(c.format);
        // Must stop the test on a mismatch, since the loop below indexes c.fields by the size of
        // the other vector.
        ASSERT_EQ(fields.size(), c.fields.size()) << c.format.toStdString();
        for (std::size_t i = 0; i < fields.size(); ++i) {
            EXPECT_EQ(fields[i].field, c.fields[i].field) << c.format.toStdString() << " " << i;
            EXPECT_EQ(fields[i].start, c.fields[i].start) << c.format.toStdString() << " " << i;
            EXPECT_EQ(fields[i].length, c.fields[i].length) << c.format.toStdString() << " " << i;
        }
    }
}

TEST(DateTyping, DigitsMakeTheFieldsNumber)
{
    struct Case
    {
        const char* name;
        QDate start;
        DateField field;
        const char* digits;
        // Needs one entry per digit, even where a digit leaves the date as it was.
        std::vector<QDate> after; // the date after each digit
    };
    const QDate feb3(2001, 2, 3);
    // A digit joins the number before it only if the result can be a day or month: 3 then 5 gives
    // day 5, as 35 is no day. 31 is a day of some months, so it is accepted and cut to February's
    // 28. A year changes the date only once its four digits are in.
    const std::vector<Case> cases = {
        {"one digit", feb3, F::Day, "5", {QDate(2001, 2, 5)}},
        {"two digits", feb3, F::Day, "15", {QDate(2001, 2, 1), QDate(2001, 2, 15)}},
        {"leading zero", feb3, F::Day, "07", {feb3, QDate(2001, 2, 7)}},
        {"past the month's end", feb3, F::Day, "31", {QDate(2001, 2, 3), QDate(2001, 2, 28)}},
        {"no such day starts anew", feb3, F::Day, "35", {QDate(2001, 2, 3), QDate(2001, 2, 5)}},
        {"nothing can follow a 4", feb3, F::Day, "42", {QDate(2001, 2, 4), QDate(2001, 2, 2)}},
        {"a third digit starts anew",
         feb3,
         F::Day,
         "123",
         {QDate(2001, 2, 1), QDate(2001, 2, 12), QDate(2001, 2, 3)}},
        {"month", feb3, F::Month, "7", {QDate(2001, 7, 3)}},
        {"month of two digits", feb3, F::Month, "10", {QDate(2001, 1, 3), QDate(2001, 10, 3)}},
        {"no such month starts anew", feb3, F::Month, "13", {QDate(2001, 1, 3), QDate(2001, 3, 3)}},
        {"month keeps a day it has", QDate(2001, 1, 31), F::Month, "2", {QDate(2001, 2, 28)}},
        {"year at the fourth digit", feb3, F::Year, "1999", {feb3, feb3, feb3, QDate(1999, 2, 3)}},
        {"year keeps a day it has",
         QDate(2000, 2, 29),
         F::Year,
         "2001",
         {QDate(2000, 2, 29), QDate(2000, 2, 29), QDate(2000, 2, 29), QDate(2001, 2, 28)}},
        {"no year 0", feb3, F::Year, "0000", {feb3, feb3, feb3, feb3}},
        {"weekday takes no digits", feb3, F::Weekday, "5", {feb3}},
        {"nor do other fields", feb3, F::Other, "5", {feb3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Carries the pending digits between calls, which the date alone cannot show after 1, 9, 9
        // of a year, so each case starts with a new one.
        DigitTyping typing;
        QDate date = c.start;
        std::vector<QDate> after;
        // Each call gets the date the last one returned; any other date would end the number being
        // typed.
        for (const char* d = c.digits; *d; ++d)
            after.push_back(date = typing.type(date, c.field, *d - '0'));
        EXPECT_EQ(after, c.after);
    }
}

TEST(DateTyping, ANewFieldOrAnotherDateStartsANewNumber)
{
    DigitTyping typing;
    QDate date = typing.type(QDate(2001, 2, 3), F::Day, 1);
    ASSERT_EQ(date, QDate(2001, 2, 1));
    // The day's 1 is still pending here and could grow to 10 through 19; typing into the month
    // drops it.
    date = typing.type(date, F::Month, 1);
    EXPECT_EQ(date, QDate(2001, 1, 1));
    date = typing.type(date, F::Day, 2);
    EXPECT_EQ(date, QDate(2001, 1, 2)); // not 12

    // The date moved on elsewhere (a day step) between two digits.
    date = typing.type(date.addDays(1), F::Day, 5);
    // 25 is a day January has, so the range alone would not split 2 and 5: the date passed in,
    // January 3 instead of the returned January 2, does.
    EXPECT_EQ(date, QDate(2001, 1, 5)); // not 25
    typing.reset();
    EXPECT_EQ(typing.type(QDate(2001, 1, 5), F::Day, 2), QDate(2001, 1, 2));
}

} // namespace
