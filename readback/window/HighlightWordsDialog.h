#pragma once

// Settings > Highlight words...: a small dialog to edit the words the viewer marks, as
// one line of words separated by commas.

#include <QDialog>
#include <QStringList>

class QLineEdit;

namespace quvix {

class HighlightWordsDialog : public QDialog
{
    Q_OBJECT

public:
    explicit HighlightWordsDialog(const QStringList& words, QWidget* parent = nullptr);

    // The words as typed (HighlightWords.h: split, trimmed, without repeats).
    QStringList words() const;

private:
    QLineEdit* wordsEdit_ = nullptr; // HighlightWordsText
};

} // namespace quvix
