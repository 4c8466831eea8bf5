#include "CustomSiteDialog.h"

#include <QEvent>
#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include <algorithm>

namespace quvix {

namespace {

// The client area of a 440 x 149 dialog with a normal frame and caption, and the places
// of the note and the buttons in it.
constexpr QSize DesignSize(432, 122);
constexpr QRect DesignNote(8, 56, 409, 27);
constexpr QRect DesignOk(8, 88, 200, 25);
constexpr QRect DesignCancel(222, 88, 200, 25);

} // namespace

TDetails::TDetails(QWidget* parent)
    : QDialog(parent), hostEdit_(new QLineEdit(QStringLiteral("Update host"), this)),
      documentEdit_(new QLineEdit(QStringLiteral("Update document"), this)),
      noteLabel_(
          new QLabel(QStringLiteral("Please not that updates from a custom site are endorsed by "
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
    setFixedSize(DesignSize);

    hostEdit_->setObjectName(QStringLiteral("Edit1"));
    hostEdit_->setAccessibleName(QStringLiteral("Update host"));
    hostEdit_->setGeometry(8, 8, 409, 21);
    documentEdit_->setObjectName(QStringLiteral("Edit2"));
    documentEdit_->setAccessibleName(QStringLiteral("Update document"));
    documentEdit_->setGeometry(8, 32, 409, 21);
    // The texts are hints: typing replaces them.
    hostEdit_->selectAll();
    documentEdit_->selectAll();
    noteLabel_->setObjectName(QStringLiteral("Label1"));
    noteLabel_->setGeometry(DesignNote);
    noteLabel_->setWordWrap(true);
    noteLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    okButton_->setObjectName(QStringLiteral("Button1"));
    okButton_->setGeometry(DesignOk);
    okButton_->setDefault(true);
    okButton_->setAutoDefault(true);
    cancelButton_->setObjectName(QStringLiteral("Button2"));
    cancelButton_->setGeometry(DesignCancel);
    cancelButton_->setAutoDefault(false);
    setTabOrder(hostEdit_, documentEdit_);
    setTabOrder(documentEdit_, okButton_);
    setTabOrder(okButton_, cancelButton_);
    fitNote();

    connect(okButton_, &QPushButton::clicked, this, [this] { done(kOkResult); });
    // Cancel closes and starts nothing; Esc and the close box do the same.
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

// The note's designed height holds two lines of the designed font. Another font, or
// the same at another screen density, may need more: the note and the buttons below it
// then get the room, and the dialog grows by as much.
void TDetails::fitNote()
{
    const int extra =
        std::max(0, noteLabel_->heightForWidth(DesignNote.width()) - DesignNote.height());
    noteLabel_->setGeometry(DesignNote.adjusted(0, 0, 0, extra));
    okButton_->setGeometry(DesignOk.translated(0, extra));
    cancelButton_->setGeometry(DesignCancel.translated(0, extra));
    setFixedSize(DesignSize.grownBy(QMargins(0, 0, 0, extra)));
}

void TDetails::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        fitNote();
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
