// Update: the window, or one command without a window (cli/CommandLine.h reads which).

#include "AnsiCodePage.h"
#include "CommandLine.h"
#include "DesktopColours.h"
#include "EncodingChoice.h"
#include "Failure.h"
#include "HostAddress.h"
#include "InstallCommand.h"
#include "ListCommand.h"
#include "ListSignature.h"
#include "NativePath.h"
#include "ProgramFolder.h"
#include "ProgramStart.h"
#include "Prompt.h"
#include "PublishCommand.h"
#include "RightsStep.h"
#include "TextDecoding.h"
#include "UpdateSettings.h"
#include "UpdateWindow.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QTimer>

#include <cstdio>
#include <memory>

using namespace quvix;

namespace {

// The application's title (task bar entry, plain boxes). Set as the name, not as a
// display name: some window systems append a display name to every window caption, and
// the captions are the windows' own ("Update Quvix", "Error").
const QString kTitle = QStringLiteral("Quvix Update");

void printError(const QString& message)
{
    const QByteArray text = message.toUtf8();
    std::fprintf(stderr, "%s\n", text.constData());
}

// The folder the commands work on (ProgramFolder.h).
ProgramFolderResult programFolder()
{
    return resolveProgramFolder(buildFolderRule(),
                                QDir::toNativeSeparators(QCoreApplication::applicationDirPath()));
}

// Without a window, standard error carries the user's messages only: the toolkit's
// own diagnostics are dropped, its critical ones kept.
void quietDiagnostics(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        printError(message);
}

// Shows the window off screen, lets it settle, saves its picture and quits.
int screenshot(TfUpdate& window, const QString& file, bool mainSite)
{
    quvix::setBoxHandler([](const quvix::BoxRequest& box) {
        printError(box.title + QStringLiteral(": ") + box.text);
        return true;
    });
    quvix::setDialogHandler([](QDialog&) { return 0; });
    int result = 0;
    window.show();
    QTimer::singleShot(0, &window, [&] {
        if (mainSite)
            window.runCommand([&] { window.doMainSite(); });
        QTimer::singleShot(300, &window, [&] {
            if (!window.grab().save(file)) {
                printError(QStringLiteral("Cannot write the screenshot to ") + file);
                result = 1;
            }
            QCoreApplication::exit(result);
        });
    });
    QApplication::exec();
    quvix::setBoxHandler(nullptr);
    quvix::setDialogHandler(nullptr);
    return result;
}

// A command without a window: its messages on standard error, its status the program's.
int runCommand(const UpdateCommandLine& commandLine)
{
    using Mode = UpdateCommandLine::Mode;
    switch (commandLine.mode) {
    case Mode::Failed:
        printError(commandLine.text);
        return 1;
    case Mode::Help: {
        const QByteArray help = quvix::helpText().toUtf8();
        std::fwrite(help.constData(), 1, static_cast<size_t>(help.size()), stdout);
        return 0;
    }
    case Mode::Version:
        std::printf("Update %s\n", QUVIX_VERSION);
        try {
            std::printf("%s\n", builtInKeysText().toUtf8().constData());
        } catch (const Failure& failure) {
            printError(failure.message());
            return 1;
        }
        return 0;
    case Mode::Usage: {
        const QByteArray usage = quvix::helpText().toUtf8();
        std::fwrite(usage.constData(), 1, static_cast<size_t>(usage.size()), stderr);
        return 2;
    }
    case Mode::Publish:
        return publishCommand(commandLine.list, commandLine.folder, commandLine.signKeys,
                              commandLine.validDays, commandLine.serial);
    case Mode::PrintKey:
        return printKeyCommand(commandLine.keyFile);
    default:
        break;
    }
    const ProgramFolderResult folder = programFolder();
    if (!folder.error.isEmpty()) {
        printError(folder.error);
        return 1;
    }
    HostAddress host;
    try {
        host = HostAddress::parse(commandLine.host.value_or(mainUpdateHost()));
    } catch (const Failure& failure) {
        printError(failure.message());
        return 1;
    }
    const QString document = commandLine.document.value_or(defaultUpdateDocument());
    switch (commandLine.mode) {
    case Mode::List:
        return listCommand(host, document, folder.folder, commandLine.timeout);
    case Mode::Upgrade:
        return installCommand(InstallAction::Upgrade, QString(), host, document, folder.folder,
                              commandLine.timeout, commandLine.mayElevate);
    case Mode::Install:
    case Mode::Uninstall:
        return installCommand(commandLine.mode == Mode::Install ? InstallAction::Install
                                                                : InstallAction::Uninstall,
                              commandLine.product, host, document, folder.folder,
                              commandLine.timeout, commandLine.mayElevate);
    default:
        return 1; // the other modes are answered above
    }
}

// The window, or with --screenshot its picture.
int runWindow(const UpdateCommandLine& commandLine, int& argc, char** argv)
{
    const QString& screenshotFile = commandLine.screenshotFile;
    if (!screenshotFile.isEmpty()) {
        qInstallMessageHandler(quietDiagnostics);
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QCoreApplication::setApplicationName(kTitle);
    quvix::askForDesktopColours();
    QApplication app(argc, argv);
    quvix::useDesktopColours();
    auto window = std::make_unique<TfUpdate>();
    if (!screenshotFile.isEmpty())
        return screenshot(*window, screenshotFile, commandLine.mainSite);
    window->show();
    if (commandLine.mainSite)
        QTimer::singleShot(0, window.get(),
                           [&] { window->runCommand([&] { window->doMainSite(); }); });
    return QApplication::exec();
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication::setApplicationName(QStringLiteral("Update"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUVIX_VERSION));

    quvix::attachParentConsole();
    // List lines that are not UTF-8 read in the code page of the system the client is on.
    quvix::setLegacyCodePage(quvix::codePageFor({}, quvix::systemAnsiCodePage()));
    QStringList arguments{argc > 0 ? QString::fromLocal8Bit(argv[0]) : QString()};
    for (const std::string& argument : quvix::programArguments(argc, argv))
        arguments << quvix::argumentText(argument);
#ifdef Q_OS_WIN
    // Started by itself with administrator rights for one step (RightsStep.h): that step
    // and nothing else, hidden, its answer the exit status.
    if (arguments.size() > 1 && (arguments[1] == QLatin1String("--rights-put") ||
                                 arguments[1] == QLatin1String("--rights-remove"))) {
        QCoreApplication app(argc, argv);
        return runRightsStep(arguments.mid(1));
    }
#endif

    using Mode = UpdateCommandLine::Mode;
    const UpdateCommandLine commandLine = parseUpdateCommandLine(arguments);
    if (commandLine.proxyGiven)
        setProxyOverride(commandLine.proxy);
    switch (commandLine.mode) {
    case Mode::Window:
        return runWindow(commandLine, argc, argv);
    case Mode::HelpAll: {
        // The toolkit's own options are those of a window; its off-screen platform lists
        // them without a display. The help printed, the program ends.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qInstallMessageHandler(quietDiagnostics);
        QApplication app(argc, argv);
        showHelpAll(app);
        return 0;
    }
    default:
        break;
    }
    qInstallMessageHandler(quietDiagnostics);
    QCoreApplication app(argc, argv);
    return runCommand(commandLine);
}
