#pragma once

// TDetails: the dialog that asks for a custom update host and document. Each field's
// text is selected when the dialog opens, so typing replaces it. "Ok" ends it with the
// result 6; "Cancel", Esc and the close box end it with 0.

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class TDetails : public QDialog
{
    Q_OBJECT

public:
    static constexpr int kOkResult = 6;

    explicit TDetails(QWidget* parent = nullptr);

    QLineEdit* Edit1;     // the host to ask
    QLineEdit* Edit2;     // the document to request
    QLabel* Label1;
    QPushButton* Button1; // "Ok"
    QPushButton* Button2; // "Cancel"
};
