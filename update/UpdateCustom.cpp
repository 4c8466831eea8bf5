/*
 * Builds a small fixed-size dialog with two line edits, a note and two buttons. The constructor
 * makes and places the widgets as children of the dialog, which deletes them along with itself. No
 * answer is copied anywhere: a caller reads Edit1 and Edit2 when the result is kOkResult.
 */
#include "UpdateCustom.h"

#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

TDetails::TDetails(QWidget* parent)
    : QDialog(parent),
      Edit1(new QLineEdit(QStringLiteral("Update host"), this)),
      Edit2(new QLineEdit(QStringLiteral("Update document"), this)),
      Label1(new QLabel(QStringLiteral("Please not that updates from a custom site are endorsed by "
                                       "that site, not by Tesmor Group."),
                        this)),
      Button1(new QPushButton(QStringLiteral("Ok"), this)),
      Button2(new QPushButton(QStringLiteral("Cancel"), this))
{
    setObjectName(QStringLiteral("Details"));
    setWindowTitle(QStringLiteral("Details"));
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    setFont(font);
    // The client area of a 440 x 149 dialog with a normal frame and caption.
    setFixedSize(432, 122);

    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setGeometry(8, 8, 409, 21);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    Edit2->setGeometry(8, 32, 409, 21);
    // The texts are hints: typing replaces them.
    Edit1->selectAll();
    Edit2->selectAll();
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(8, 56, 409, 27);
    Label1->setWordWrap(true);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(8, 88, 200, 25);
    Button1->setDefault(true);
    Button1->setAutoDefault(true);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setGeometry(222, 88, 200, 25);
    // Without this, Cancel would become the default button on taking focus, and Enter would then
    // press it instead of Ok.
    Button2->setAutoDefault(false);

    // The result is 6 and not QDialog::Accepted, which is 1, so callers must compare with
    // kOkResult.
    connect(Button1, &QPushButton::clicked, this, [this] { done(kOkResult); });
    // Cancel closes and starts nothing; Esc and the close box do the same.
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);

    // Must follow setFixedSize, since rect() supplies the size: its centre is (215, 60), so a
    // screen centre of (959, 519) puts the dialog at (744, 459).
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}
