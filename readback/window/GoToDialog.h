#pragma once

// Go to (View > Go to..., Ctrl+G): asks for a line number or a time of day. The window
// finds it (LogTimeSearch.h) and says why when it cannot.

#include <QDialog>

class QLineEdit;

namespace quvix {

class GoToDialog : public QDialog
{
    Q_OBJECT

public:
    // Opens with the text last asked for, selected.
    explicit GoToDialog(const QString& last, QWidget* parent = nullptr);

    QString text() const;

private:
    QLineEdit* text_ = nullptr; // GoToText
};

} // namespace quvix
