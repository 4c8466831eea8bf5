#pragma once

// DatePicker: the window's date picker DTP, a date editor with a drop-down calendar in
// the window's colours (a maroon month of black days, grey days of the neighbouring
// months, a navy title).
//
// Keys: Left and Right move between its day, month and year fields (a weekday is passed
// over), and so do Tab and Shift+Tab, which leave the picker from its last or first
// field; Up and Down step the field. The field that has the focus is selected whole, and
// digits typed into it change it as in any date field (DateTyping.h): the editor's own
// digit and arrow handling is bypassed, as it refuses digits under the long date format
// and moves the text cursor letter by letter. The focus comes in on the first field that
// takes digits (the last one from Shift+Tab), not on a weekday.

#include "DateTyping.h"

#include <QDateEdit>

namespace quvix {

class DatePicker : public QDateEdit
{
    Q_OBJECT

public:
    explicit DatePicker(QWidget* parent = nullptr);

protected:
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    // A click into the text selects the field under it.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void colourCalendar();
    // The fields of the display format, one per section of the editor; empty when the
    // two disagree (the editor's own handling then stays).
    std::vector<FormatField> fields() const;
    void selectField(int index);
    // The next field that takes digits from index on in the direction step (1 or -1);
    // -1 when there is none.
    int nextDigitField(int index, int step) const;
    // Makes the field at index the current one, selected; a number typed so far ends.
    void moveToField(int index);

    DigitTyping typing_;
};

} // namespace quvix
