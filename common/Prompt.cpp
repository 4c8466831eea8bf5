/*
 * Puts modal boxes and dialogs on screen, or hands them to an installed handler that answers in
 * their place. Both showing functions look at their handler first and open a real window only when
 * it is empty. The two handlers are process-wide state that the setters replace, so one stays in
 * force until it is set again.
 */
#include "Prompt.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>

namespace quvix {

namespace {
BoxHandler& boxHandler()
{
    // Built on first use and empty until set, so a hook can be installed at any time, even from
    // another static's constructor.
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

bool showBox(QWidget* parent, BoxKind kind, const QString& text, BoxDefault defaultAnswer)
{
    const BoxRequest request{kind, boxTitle(kind), text, defaultAnswer};
    // The handler gets the text before carriage returns are replaced, and its answer is returned
    // unchanged for every kind.
    if (boxHandler())
        return boxHandler()(request);

    // The programs' texts use a bare carriage return as line break.
    QString shown = text;
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    switch (kind) {
    case BoxKind::Error:
        icon = QMessageBox::Critical;
        break;
    case BoxKind::Information:
        icon = QMessageBox::Information;
        break;
    case BoxKind::Confirm:
        icon = QMessageBox::Question;
        buttons = QMessageBox::Yes | QMessageBox::No;
        break;
    case BoxKind::Plain:
        break;
    }
    QMessageBox box(icon, request.title, shown, buttons, parent);
    // Texts come from servers and files too: shown as they are, never as markup.
    box.setTextFormat(Qt::PlainText);
    if (kind == BoxKind::Confirm)
        box.setDefaultButton(defaultAnswer == BoxDefault::No ? QMessageBox::No : QMessageBox::Yes);
    const int answer = box.exec();
    // With a single OK button, however the box is closed counts as true; a Confirm box gives true
    // only for Yes.
    return kind != BoxKind::Confirm || answer == QMessageBox::Yes;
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
