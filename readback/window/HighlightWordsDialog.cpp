/*
 * Lets the user edit a list of words as one line of text. The constructor joins the given words
 * into the field, and words() parses the field's current text back into a list. Nothing is stored
 * here: the caller reads words() once the dialog is accepted.
 */
#include "HighlightWordsDialog.h"

#include "HighlightWords.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace quvix {

HighlightWordsDialog::HighlightWordsDialog(const QStringList& words, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("HighlightWordsDialog"));
    setWindowTitle(QStringLiteral("Highlight words"));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(
        QStringLiteral("Lines holding any of these words are marked (F4 and Shift+F4 step "
                       "through them).\nSeparate the words with commas; whole words, "
                       "letter case aside."),
        this);
    layout->addWidget(label);
    // joinHighlightWords has to write a form that parseHighlightWords reads back, or confirming an
    // unedited field would change the list.
    wordsEdit_ = new QLineEdit(joinHighlightWords(words), this);
    wordsEdit_->setObjectName(QStringLiteral("HighlightWordsText"));
    wordsEdit_->setPlaceholderText(QStringLiteral("your nick, another word"));
    wordsEdit_->setMinimumWidth(360);
    label->setBuddy(wordsEdit_);
    layout->addWidget(wordsEdit_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

QStringList HighlightWordsDialog::words() const
{
    // Parsed anew at each call, so it follows the field even after Cancel.
    return parseHighlightWords(wordsEdit_->text());
}

} // namespace quvix
