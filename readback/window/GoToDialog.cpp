/*
 * Asks for one line of text, a line number or a time, and hands it back as typed; the dialog does
 * not check or interpret it.
 */
#include "GoToDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace quvix {

GoToDialog::GoToDialog(const QString& last, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("GoToDialog1"));
    setWindowTitle(QStringLiteral("Go to"));
    auto* layout = new QVBoxLayout(this);
    auto* label =
        new QLabel(QStringLiteral("&Line number or time of day (14:30 or 14:30:05):"), this);
    layout->addWidget(label);
    text_ = new QLineEdit(last, this);
    text_->setObjectName(QStringLiteral("GoToText"));
    // Typing replaces the earlier text at once, while Enter alone repeats it.
    text_->selectAll();
    label->setBuddy(text_); // names the field, and Alt+L reaches it
    layout->addWidget(text_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

QString GoToDialog::text() const
{
    // Readable after Cancel too, so the caller has to look at the dialog's result first.
    return text_->text();
}

} // namespace quvix
