// Update: the window, or with --list the update list printed without a window.

#include "AnsiCodePage.h"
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
#include <QCommandLineParser>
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
// A request that hears nothing from its server for this long ends (--timeout).
constexpr int kDefaultTimeout = 60;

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

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral(
            "Fetches the list of Quvix add-ons from an update host and installs them.\n"
            "Without options the window opens. A host is name, name:port or "
            "https://name[:port]. The main update host is QUVIX_UPDATE_HOST when set, else "
            "MainUpdateHost in the settings file (") +
        settingsFileName() +
        QStringLiteral("). With a publisher key (QUVIX_UPDATE_KEY; ListKeys/HOST or ListKey "
                       "in the settings file; for the main site the key built in) only lists "
                       "it signed, not expired and not older than one already seen are taken. "
                       "ProgramFolder in the "
                       "settings file names the folder to install into; Proxy there chooses "
                       "the proxy (system, the default, none or "
                       "http://[user:password@]host:port)."));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();
    const QCommandLineOption listOption(
        QStringLiteral("list"),
        QStringLiteral("Print the update list without a window: one line per entry with "
                       "product, file name, sub-folder, server, remote file, size, status and "
                       "help text, separated by tabs (tabs and line breaks inside a field "
                       "print as blanks)."));
    parser.addOption(listOption);
    const QCommandLineOption installOption(
        QStringLiteral("install"),
        QStringLiteral("Install the first entry of the update list whose product is PRODUCT, "
                       "without a window or questions, and print the installed path."),
        QStringLiteral("PRODUCT"));
    parser.addOption(installOption);
    const QCommandLineOption uninstallOption(
        QStringLiteral("uninstall"),
        QStringLiteral("Delete the installed file of the first entry whose product is PRODUCT "
                       "and print its path."),
        QStringLiteral("PRODUCT"));
    parser.addOption(uninstallOption);
    const QCommandLineOption upgradeOption(
        QStringLiteral("upgrade"),
        QStringLiteral("Install every entry whose status is \"Update available\" (its installed "
                       "file differs from the list's SHA-256) and print each installed path."));
    parser.addOption(upgradeOption);
    const QCommandLineOption publishOption(
        QStringLiteral("publish"),
        QStringLiteral("For publishers: write into the update list LIST each entry's size and "
                       "SHA-256, from its remote file under the folder given after it "
                       "(--publish LIST FOLDER); with --sign, sign it into LIST.sig."),
        QStringLiteral("LIST"));
    parser.addOption(publishOption);
    const QCommandLineOption signOption(
        QStringLiteral("sign"),
        QStringLiteral("With --publish: the publisher's Ed25519 private key (PEM, as openssl "
                       "genpkey -algorithm ed25519 makes it); given twice, the list is signed "
                       "by both keys (while moving to a new key)."),
        QStringLiteral("KEY.pem"));
    parser.addOption(signOption);
    const QCommandLineOption validDaysOption(
        QStringLiteral("valid-days"),
        QStringLiteral("With --publish and --sign: the list expires N days after publishing "
                       "(default 30)."),
        QStringLiteral("N"));
    parser.addOption(validDaysOption);
    const QCommandLineOption serialOption(
        QStringLiteral("serial"),
        QStringLiteral("With --publish and --sign: the list's serial, which must grow from one "
                       "list to the next (default: the time of publishing in seconds)."),
        QStringLiteral("N"));
    parser.addOption(serialOption);
    const QCommandLineOption printKeyOption(
        QStringLiteral("print-key"),
        QStringLiteral("For publishers: print the public key of KEY.pem, which users set as "
                       "ListKey."),
        QStringLiteral("KEY.pem"));
    parser.addOption(printKeyOption);
    const QCommandLineOption timeoutOption(
        QStringLiteral("timeout"),
        QStringLiteral(
            "With --list, --install, --uninstall or --upgrade: end a request when the server "
            "has sent nothing for SECONDS (default %1; 0 waits for ever).")
            .arg(kDefaultTimeout),
        QStringLiteral("SECONDS"), QString::number(kDefaultTimeout));
    parser.addOption(timeoutOption);
    const QCommandLineOption proxyOption(
        QStringLiteral("proxy"),
        QStringLiteral("Ask through the proxy http://[user:password@]host:port, or with none "
                       "directly, instead of the Proxy setting (system by default: the "
                       "system's proxy settings)."),
        QStringLiteral("ADDRESS|none"));
    parser.addOption(proxyOption);
    const QCommandLineOption noElevateOption(
        QStringLiteral("no-elevate"),
        QStringLiteral("With --install, --uninstall or --upgrade on Windows: fail where the "
                       "program folder needs administrator rights, instead of asking Windows "
                       "for them."));
    parser.addOption(noElevateOption);
    QCommandLineOption screenshotOption(QStringLiteral("screenshot"),
                                        QStringLiteral("Save a picture of the window and quit."),
                                        QStringLiteral("file"));
    screenshotOption.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(screenshotOption);
    QCommandLineOption mainSiteOption(QStringLiteral("main-site"),
                                      QStringLiteral("Request the main site's list at start."));
    mainSiteOption.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(mainSiteOption);
    parser.addPositionalArgument(QStringLiteral("host"),
                                 QStringLiteral("With a command: the update host (name, "
                                                "name:port or https://name[:port]); the main "
                                                "site by default."),
                                 QStringLiteral("[HOST[:PORT]"));
    parser.addPositionalArgument(QStringLiteral("document"),
                                 QStringLiteral("With a command: the list document; "
                                                "/qvupdate.txt by default."),
                                 QStringLiteral("[DOCUMENT]]"));

    const bool parsed = parser.parse(arguments);
    if (parsed && parser.isSet(proxyOption))
        setProxyOverride(parser.value(proxyOption));
    if (parsed && parser.isSet(QStringLiteral("help-all"))) {
        // The toolkit's own options are those of a window; its off-screen platform lists
        // them without a display. process() prints the help and ends the program.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qInstallMessageHandler(quietDiagnostics);
        QApplication app(argc, argv);
        parser.process(app);
        return 0;
    }
    const int commands = int(parser.isSet(listOption)) + int(parser.isSet(installOption)) +
                         int(parser.isSet(uninstallOption)) + int(parser.isSet(upgradeOption)) +
                         int(parser.isSet(publishOption)) + int(parser.isSet(printKeyOption));
    const bool windowless =
        !parsed || parser.isSet(helpOption) || parser.isSet(versionOption) || commands > 0;
    if (windowless) {
        qInstallMessageHandler(quietDiagnostics);
        QCoreApplication app(argc, argv);
        if (!parsed) {
            printError(parser.errorText());
            return 1;
        }
        if (parser.isSet(helpOption)) {
            const QByteArray help = parser.helpText().toUtf8();
            std::fwrite(help.constData(), 1, static_cast<size_t>(help.size()), stdout);
            return 0;
        }
        if (parser.isSet(versionOption)) {
            std::printf("Update %s\n", QUVIX_VERSION);
            try {
                std::printf("%s\n", builtInKeysText().toUtf8().constData());
            } catch (const Failure& failure) {
                printError(failure.message());
                return 1;
            }
            return 0;
        }
        if (commands > 1) {
            const QByteArray usage = parser.helpText().toUtf8();
            std::fwrite(usage.constData(), 1, static_cast<size_t>(usage.size()), stderr);
            return 2;
        }
        const QStringList given = parser.positionalArguments();
        if (parser.isSet(publishOption)) {
            if (given.size() != 1) {
                printError(QStringLiteral("--publish takes a list and a folder: "
                                          "--publish LIST FOLDER [--sign KEY.pem]."));
                return 1;
            }
            return publishCommand(
                parser.value(publishOption), given[0], parser.values(signOption),
                parser.isSet(validDaysOption) ? parser.value(validDaysOption) : QString(),
                parser.isSet(serialOption) ? parser.value(serialOption) : QString());
        }
        for (const QCommandLineOption* option : {&signOption, &validDaysOption, &serialOption}) {
            if (parser.isSet(*option)) {
                printError(QStringLiteral("--%1 is taken only with --publish.")
                               .arg(option->names().constFirst()));
                return 1;
            }
        }
        if (parser.isSet(printKeyOption)) {
            if (!given.isEmpty()) {
                printError(QStringLiteral("--print-key takes only the key file."));
                return 1;
            }
            return printKeyCommand(parser.value(printKeyOption));
        }
        bool timeoutOk = false;
        const int timeout = parser.value(timeoutOption).toInt(&timeoutOk);
        if (!timeoutOk || timeout < 0) {
            printError(QStringLiteral("--timeout takes a whole number of seconds, not %1.")
                           .arg(parser.value(timeoutOption)));
            return 1;
        }
        const QStringList positional = parser.positionalArguments();
        const bool list = parser.isSet(listOption);
        if (positional.size() > 2) {
            printError(list ? QStringLiteral("Too many arguments for --list.")
                            : QStringLiteral("Give one of --install, --uninstall or --upgrade, "
                                             "then at most a host and a document."));
            return 1;
        }
        const ProgramFolderResult folder = programFolder();
        if (!folder.error.isEmpty()) {
            printError(folder.error);
            return 1;
        }
        HostAddress host;
        try {
            host = HostAddress::parse(positional.value(0, mainUpdateHost()));
        } catch (const Failure& failure) {
            printError(failure.message());
            return 1;
        }
        const QString document = positional.value(1, defaultUpdateDocument());
        if (list)
            return listCommand(host, document, folder.folder, timeout);
        const bool mayElevate = !parser.isSet(noElevateOption);
        if (parser.isSet(upgradeOption))
            return installCommand(InstallAction::Upgrade, QString(), host, document, folder.folder,
                                  timeout, mayElevate);
        const bool install = parser.isSet(installOption);
        return installCommand(install ? InstallAction::Install : InstallAction::Uninstall,
                              parser.value(install ? installOption : uninstallOption), host,
                              document, folder.folder, timeout, mayElevate);
    }

    const QString screenshotFile = parser.value(screenshotOption);
    if (!screenshotFile.isEmpty()) {
        qInstallMessageHandler(quietDiagnostics);
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    if (!parser.positionalArguments().isEmpty() || parser.isSet(timeoutOption) ||
        parser.isSet(signOption) || parser.isSet(validDaysOption) || parser.isSet(serialOption) ||
        parser.isSet(noElevateOption)) {
        QCoreApplication app(argc, argv);
        printError(QStringLiteral("Arguments are taken only with --list, --install, "
                                  "--uninstall or --upgrade; see --help."));
        return 1;
    }

    QCoreApplication::setApplicationName(kTitle);
    quvix::askForDesktopColours();
    QApplication app(argc, argv);
    quvix::useDesktopColours();
    auto window = std::make_unique<TfUpdate>();
    if (!screenshotFile.isEmpty())
        return screenshot(*window, screenshotFile, parser.isSet(mainSiteOption));
    window->show();
    if (parser.isSet(mainSiteOption))
        QTimer::singleShot(0, window.get(),
                           [&] { window->runCommand([&] { window->doMainSite(); }); });
    return QApplication::exec();
}
