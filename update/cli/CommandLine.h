#pragma once

// Update's command line: the window, or one command without a window. Parsed here,
// without a display or the network; main() acts on what it says. The messages of a
// command line that cannot be taken are the program's own, printed as they are.

#include <QString>
#include <QStringList>

#include <optional>

class QCoreApplication;

namespace quvix {

struct UpdateCommandLine
{
    enum class Mode
    {
        Window,    // no command: the window opens
        HelpAll,   // --help-all: the help with the toolkit's options (showHelpAll)
        Help,      // --help: the help (helpText), for standard output
        Version,   // --version
        Usage,     // more than one command: the help, for standard error (status 2)
        Failed,    // text is the message, for standard error (status 1)
        Publish,   // --publish LIST FOLDER
        PrintKey,  // --print-key KEY.pem
        List,      // --list
        Install,   // --install PRODUCT
        Uninstall, // --uninstall PRODUCT
        Upgrade    // --upgrade
    };
    Mode mode = Mode::Window;
    QString text;

    // --proxy, taken in every mode the command line was read in.
    bool proxyGiven = false;
    QString proxy;

    // Publish: the list, the folder of the remote files, the keys that sign it, and the
    // days valid and serial as given (empty: the defaults).
    QString list;
    QString folder;
    QStringList signKeys;
    QString validDays;
    QString serial;
    // PrintKey: the key file.
    QString keyFile;
    // List, Install, Uninstall, Upgrade: the product (Install, Uninstall), the host
    // (none given: the main update host) and the document (none given: the default one),
    // the stall time-out in seconds (0: none), and whether administrator rights may be
    // asked.
    QString product;
    std::optional<QString> host;
    std::optional<QString> document;
    int timeout = 0;
    bool mayElevate = true;
    // Window: hidden options, a picture of the window saved to a file and the main site's
    // list asked for at start.
    QString screenshotFile;
    bool mainSite = false;
};

// arguments: the program's name first, then the arguments as text.
UpdateCommandLine parseUpdateCommandLine(const QStringList& arguments);

// What --help prints. It names the program as the application running it was started.
QString helpText();

// Prints the help with the toolkit's options and ends the program (app made with the
// same arguments).
void showHelpAll(QCoreApplication& app);

} // namespace quvix
