#include "CustomSiteDialog.h"

#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

namespace quvix {

TDetails::TDetails(QWidget* parent)
    : QDialog(parent),
      hostEdit_(new QLineEdit(QStringLiteral("Update host"), this)),
      documentEdit_(new QLineEdit(QStringLiteral("Update document"), this)),
      noteLabel_(new QLabel(QStringLiteral("Please not that updates from a custom site are endorsed by "
                                       "that site, not by Tesmor Group."),
                        this)),
      okButton_(new QPushButton(QStringLiteral("Ok"), this)),
      cancelButton_(new QPushButton(QStringLiteral("Cancel"), this))
{
    setObjectName(QStringLiteral("Details"));
    setWindowTitle(QStringLiteral("Details"));
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    setFont(font);
    // The client area of a 440 x 149 dialog with a normal frame and caption.
    setFixedSize(432, 122);

    hostEdit_->setObjectName(QStringLiteral("Edit1"));
    hostEdit_->setGeometry(8, 8, 409, 21);
    documentEdit_->setObjectName(QStringLiteral("Edit2"));
    documentEdit_->setGeometry(8, 32, 409, 21);
    // The texts are hints: typing replaces them.
    hostEdit_->selectAll();
    documentEdit_->selectAll();
    noteLabel_->setObjectName(QStringLiteral("Label1"));
    noteLabel_->setGeometry(8, 56, 409, 27);
    noteLabel_->setWordWrap(true);
    noteLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    okButton_->setObjectName(QStringLiteral("Button1"));
    okButton_->setGeometry(8, 88, 200, 25);
    okButton_->setDefault(true);
    okButton_->setAutoDefault(true);
    cancelButton_->setObjectName(QStringLiteral("Button2"));
    cancelButton_->setGeometry(222, 88, 200, 25);
    cancelButton_->setAutoDefault(false);

    connect(okButton_, &QPushButton::clicked, this, [this] { done(kOkResult); });
    // Cancel closes and starts nothing; Esc and the close box do the same.
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

QString TDetails::host() const
{
    return hostEdit_->text();
}

QString TDetails::document() const
{
    return documentEdit_->text();
}

} // namespace quvix
