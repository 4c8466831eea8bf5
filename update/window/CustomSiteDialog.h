#pragma once

// TDetails: the dialog that asks for a custom update host and document. Each field's
// text is selected when the dialog opens, so typing replaces it. "Ok" ends it with the
// result 6; "Cancel", Esc and the close box end it with 0.

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

namespace quvix {

class TDetails : public QDialog
{
    Q_OBJECT

public:
    static constexpr int kOkResult = 6;

    explicit TDetails(QWidget* parent = nullptr);

    // What the user typed.
    QString host() const;
    QString document() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void fitNote();

    // Each with the design's name as its object name.
    QLineEdit* hostEdit_;       // Edit1
    QLineEdit* documentEdit_;   // Edit2
    QLabel* noteLabel_;         // Label1
    QPushButton* okButton_;     // Button1: "Ok"
    QPushButton* cancelButton_; // Button2: "Cancel"
};

} // namespace quvix
