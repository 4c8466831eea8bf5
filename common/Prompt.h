#pragma once

#include <QString>

#include <functional>

class QDialog;
class QWidget;

namespace quvix {

// The one seam through which both programs show modal message boxes and dialogs.
// Production code calls showBox()/execModal(); tests install handlers that read the
// box and script the answer instead of blocking on a real modal loop.

enum class BoxKind
{
    Error,       // title "Error", one OK button
    Information, // title "Information", one OK button
    Confirm,     // title "Confirm", Yes and No; only Yes counts as consent
    Plain,       // the application's title as caption, one OK button
};

// The answer Enter gives in a Confirm box.
enum class BoxDefault
{
    Yes,
    No, // for what should take a deliberate choice (running a downloaded program)
};

struct BoxRequest
{
    BoxKind kind;
    QString title;
    QString text; // exactly as the program words it ("\r" kept)
    BoxDefault defaultAnswer = BoxDefault::Yes;
};

// Returns true for "OK"/"Yes".
using BoxHandler = std::function<bool(const BoxRequest&)>;
// Returns the dialog's result code, as QDialog::exec() would.
using DialogHandler = std::function<int(QDialog&)>;

// Shows a box of the given kind and returns true when the user answered OK or Yes.
// The text is shown as plain text, whatever it looks like.
bool showBox(QWidget* parent, BoxKind kind, const QString& text,
             BoxDefault defaultAnswer = BoxDefault::Yes);

// Runs a dialog modally and returns its result code.
int execModal(QDialog& dialog);

// Test hooks: a null handler restores the real boxes and dialogs.
void setBoxHandler(BoxHandler handler);
void setDialogHandler(DialogHandler handler);

// The title a box of this kind carries.
QString boxTitle(BoxKind kind);

} // namespace quvix
