#include "Prompt.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>

namespace quvix {

namespace {
BoxHandler& boxHandler()
{
    static BoxHandler handler;
    return handler;
}
DialogHandler& dialogHandler()
{
    static DialogHandler handler;
    return handler;
}
} // namespace

QString boxTitle(BoxKind kind)
{
    switch (kind) {
    case BoxKind::Error:
        return QStringLiteral("Error");
    case BoxKind::Information:
        return QStringLiteral("Information");
    case BoxKind::Confirm:
        return QStringLiteral("Confirm");
    case BoxKind::Plain:
        break;
    }
    return QGuiApplication::applicationDisplayName();
}

bool showBox(QWidget* parent, BoxKind kind, const QString& text)
{
    const BoxRequest request{kind, boxTitle(kind), text};
    if (boxHandler())
        return boxHandler()(request);

    // The programs' texts use a bare carriage return as line break.
    QString shown = text;
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    switch (kind) {
    case BoxKind::Error:
        QMessageBox::critical(parent, request.title, shown);
        return true;
    case BoxKind::Information:
        QMessageBox::information(parent, request.title, shown);
        return true;
    case BoxKind::Confirm:
        return QMessageBox::question(parent, request.title, shown,
                                     QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::Yes) == QMessageBox::Yes;
    case BoxKind::Plain: {
        QMessageBox box(QMessageBox::NoIcon, request.title, shown, QMessageBox::Ok, parent);
        box.exec();
        return true;
    }
    }
    return false;
}

int execModal(QDialog& dialog)
{
    if (dialogHandler())
        return dialogHandler()(dialog);
    return dialog.exec();
}

void setBoxHandler(BoxHandler handler)
{
    boxHandler() = std::move(handler);
}

void setDialogHandler(DialogHandler handler)
{
    dialogHandler() = std::move(handler);
}

} // namespace quvix
