/*
 * Turns the program's arguments into one UpdateCommandLine value that says which mode to run and
 * with which settings, and leaves acting on it to the caller. Options sets up the parser;
 * parseUpdateCommandLine settles help, version and conflicts between commands, then hands a single
 * command to command(), which checks its options. Mistakes come back as values as well, in a
 * result of mode Failed that carries the message. Only showHelpAll prints and ends the program
 * itself, by having the toolkit parse the arguments a second time.
 */
#include "CommandLine.h"

#include "UpdateSettings.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>

namespace quvix {

namespace {

// A request that hears nothing from its server for this long ends (--timeout).
constexpr int kDefaultTimeout = 60;

// The program's options, and the parser that knows them.
struct Options
{
    // Has to stay the first member: members are initialised in the order they are declared, and
    // help and version are made by calls on this parser.
    QCommandLineParser parser;
    QCommandLineOption help;
    QCommandLineOption version;
    QCommandLineOption list{
        QStringLiteral("list"),
        QStringLiteral("Print the update list without a window: one line per entry with "
                       "product, file name, sub-folder, server, remote file, size, status and "
                       "help text, separated by tabs (tabs and line breaks inside a field "
                       "print as blanks).")};
    QCommandLineOption install{
        QStringLiteral("install"),
        QStringLiteral("Install the first entry of the update list whose product is PRODUCT, "
                       "without a window or questions, and print the installed path."),
        QStringLiteral("PRODUCT")};
    QCommandLineOption uninstall{
        QStringLiteral("uninstall"),
        QStringLiteral("Delete the installed file of the first entry whose product is PRODUCT "
                       "and print its path."),
        QStringLiteral("PRODUCT")};
    QCommandLineOption upgrade{
        QStringLiteral("upgrade"),
        QStringLiteral("Install every entry whose status is \"Update available\" (its installed "
                       "file differs from the list's SHA-256) and print each installed path.")};
    // The option itself takes only LIST as its value. FOLDER reaches the parser as a positional
    // argument, and command() picks it up from there.
    QCommandLineOption publish{
        QStringLiteral("publish"),
        QStringLiteral("For publishers: write into the update list LIST each entry's size and "
                       "SHA-256, from its remote file under the folder given after it "
                       "(--publish LIST FOLDER); with --sign, sign it into LIST.sig."),
        QStringLiteral("LIST")};
    QCommandLineOption sign{
        QStringLiteral("sign"),
        QStringLiteral("With --publish: the publisher's Ed25519 private key (PEM, as openssl "
                       "genpkey -algorithm ed25519 makes it); given twice, the list is signed "
                       "by both keys (while moving to a new key)."),
        QStringLiteral("KEY.pem")};
    QCommandLineOption validDays{
        QStringLiteral("valid-days"),
        QStringLiteral("With --publish and --sign: the list expires N days after publishing "
                       "(default 30)."),
        QStringLiteral("N")};
    QCommandLineOption serial{
        QStringLiteral("serial"),
        QStringLiteral("With --publish and --sign: the list's serial, which must grow from one "
                       "list to the next (default: the time of publishing in seconds)."),
        QStringLiteral("N")};
    QCommandLineOption printKey{
        QStringLiteral("print-key"),
        QStringLiteral("For publishers: print the public key of KEY.pem, which users set as "
                       "ListKey."),
        QStringLiteral("KEY.pem")};
    // The last argument is a default value, so value() gives "60" when the option is absent, while
    // isSet() is still false. Both are relied on: command() reads the value without asking, and
    // the window mode refuses the option only when it was really given.
    QCommandLineOption timeout{
        QStringLiteral("timeout"),
        QStringLiteral(
            "With --list, --install, --uninstall or --upgrade: end a request when the server "
            "has sent nothing for SECONDS (default %1; 0 waits for ever).")
            .arg(kDefaultTimeout),
        QStringLiteral("SECONDS"), QString::number(kDefaultTimeout)};
    QCommandLineOption proxy{
        QStringLiteral("proxy"),
        QStringLiteral("Ask through the proxy http://[user:password@]host:port, or with none "
                       "directly, instead of the Proxy setting (system by default: the "
                       "system's proxy settings)."),
        QStringLiteral("ADDRESS|none")};
    QCommandLineOption noElevate{
        QStringLiteral("no-elevate"),
        QStringLiteral("With --install, --uninstall or --upgrade on Windows: fail where the "
                       "program folder needs administrator rights, instead of asking Windows "
                       "for them.")};
    QCommandLineOption screenshot{QStringLiteral("screenshot"),
                                  QStringLiteral("Save a picture of the window and quit."),
                                  QStringLiteral("file")};
    QCommandLineOption mainSite{QStringLiteral("main-site"),
                                QStringLiteral("Request the main site's list at start.")};

    // addHelpOption() and addVersionOption() register their options at once and return them, so
    // these two are not in the loop below.
    Options() : help(parser.addHelpOption()), version(parser.addVersionOption())
    {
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
        // The order here is the order in which the help lists the options. An option left out of
        // this list would be unknown to the parser, and giving it would make parse() fail.
        for (const QCommandLineOption* option :
             {&list, &install, &uninstall, &upgrade, &publish, &sign, &validDays, &serial,
              &printKey, &timeout, &proxy, &noElevate})
            parser.addOption(*option);
        // The flag is set before addOption() because the parser keeps its own copy of the option;
        // a later change here would not reach it.
        screenshot.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(screenshot);
        mainSite.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(mainSite);
        // The brackets of the two arguments belong together: this one leaves a bracket open and
        // the next one closes it, so the usage line reads [HOST[:PORT] [DOCUMENT]], a document
        // being possible only after a host.
        parser.addPositionalArgument(QStringLiteral("host"),
                                     QStringLiteral("With a command: the update host (name, "
                                                    "name:port or https://name[:port]); the main "
                                                    "site by default."),
                                     QStringLiteral("[HOST[:PORT]"));
        parser.addPositionalArgument(QStringLiteral("document"),
                                     QStringLiteral("With a command: the list document; "
                                                    "/qvupdate.txt by default."),
                                     QStringLiteral("[DOCUMENT]]"));
    }
};

using Mode = UpdateCommandLine::Mode;

// Gives the Failed result that a caller can return directly; the other fields keep their defaults.
UpdateCommandLine failed(QString message)
{
    UpdateCommandLine result;
    result.mode = Mode::Failed;
    result.text = std::move(message);
    return result;
}

// A command, its options checked in the order the program always has.
UpdateCommandLine command(Options& o)
{
    const QCommandLineParser& parser = o.parser;
    // What is left after options and their values: the folder for --publish, or the host and then
    // the document for the commands that ask a server.
    const QStringList given = parser.positionalArguments();
    UpdateCommandLine result;
    // Handled before the options it shares with no other command are refused below. It returns
    // early, so --timeout is not checked here.
    if (parser.isSet(o.publish)) {
        if (given.size() != 1)
            return failed(QStringLiteral("--publish takes a list and a folder: "
                                         "--publish LIST FOLDER [--sign KEY.pem]."));
        result.mode = Mode::Publish;
        result.list = parser.value(o.publish);
        result.folder = given[0];
        // values() and not value(), since --sign may be repeated and each key signs; the order
        // given is kept.
        result.signKeys = parser.values(o.sign);
        // An option that was not given stays a null string. publishCommand tells "not given" from
        // "given" with isNull() and then uses its default.
        result.validDays = parser.isSet(o.validDays) ? parser.value(o.validDays) : QString();
        result.serial = parser.isSet(o.serial) ? parser.value(o.serial) : QString();
        return result;
    }
    // Any command that gets here is not --publish, so an option that only publishing uses is an
    // error instead of being ignored. The first one set is named in the message.
    for (const QCommandLineOption* option : {&o.sign, &o.validDays, &o.serial}) {
        if (parser.isSet(*option))
            return failed(QStringLiteral("--%1 is taken only with --publish.")
                              .arg(option->names().constFirst()));
    }
    if (parser.isSet(o.printKey)) {
        if (!given.isEmpty())
            return failed(QStringLiteral("--print-key takes only the key file."));
        result.mode = Mode::PrintKey;
        result.keyFile = parser.value(o.printKey);
        return result;
    }
    // toInt() gives 0 for text that is no number, and 0 is a valid time-out (no limit), so only
    // the flag tells the two apart. "abc" and "-5" are refused, "0" and the default "60" pass.
    bool timeoutOk = false;
    const int timeout = parser.value(o.timeout).toInt(&timeoutOk);
    if (!timeoutOk || timeout < 0)
        return failed(QStringLiteral("--timeout takes a whole number of seconds, not %1.")
                          .arg(parser.value(o.timeout)));
    const bool list = parser.isSet(o.list);
    // At most a host and a document: "--list host /a.txt" passes, and one argument more fails.
    if (given.size() > 2)
        return failed(list ? QStringLiteral("Too many arguments for --list.")
                           : QStringLiteral("Give one of --install, --uninstall or --upgrade, "
                                            "then at most a host and a document."));
    // With no argument the optional stays empty, which means the main update host; the same goes
    // for the document below.
    if (!given.isEmpty())
        result.host = given[0];
    if (given.size() > 1)
        result.document = given[1];
    result.timeout = timeout;
    result.mayElevate = !parser.isSet(o.noElevate);
    // The caller has made sure that exactly one command is set, and --publish and --print-key have
    // returned above. That is why the last branch can take --uninstall for granted without testing
    // it.
    if (list) {
        result.mode = Mode::List;
    } else if (parser.isSet(o.upgrade)) {
        result.mode = Mode::Upgrade;
    } else if (parser.isSet(o.install)) {
        result.mode = Mode::Install;
        result.product = parser.value(o.install);
    } else {
        result.mode = Mode::Uninstall;
        result.product = parser.value(o.uninstall);
    }
    return result;
}

} // namespace

UpdateCommandLine parseUpdateCommandLine(const QStringList& arguments)
{
    Options o;
    const QCommandLineParser& parser = o.parser;
    // parse() reports an error through its return value, where process() would print it and end
    // the program. A line that cannot be parsed returns without the proxy fields.
    if (!o.parser.parse(arguments))
        return failed(parser.errorText());
    // Adds the proxy choice to a finished result. Every return after a successful parse goes
    // through it, so a new return has to do the same or --proxy is lost for that mode.
    const auto withProxy = [&](UpdateCommandLine result) {
        result.proxyGiven = parser.isSet(o.proxy);
        if (result.proxyGiven)
            result.proxy = parser.value(o.proxy);
        return result;
    };
    UpdateCommandLine result;
    // Asked for by name because addHelpOption() registers it along with --help but returns only
    // the latter. Help and version come before the commands are counted, so "--help --list
    // --upgrade" shows the help and not a usage error.
    if (parser.isSet(QStringLiteral("help-all"))) {
        result.mode = Mode::HelpAll;
        return withProxy(result);
    }
    if (parser.isSet(o.help)) {
        result.mode = Mode::Help;
        return withProxy(result);
    }
    if (parser.isSet(o.version)) {
        result.mode = Mode::Version;
        return withProxy(result);
    }
    // Counts different commands, not how often one is given: "--list --upgrade" makes 2 and ends
    // in Usage, while "--install A --install B" makes 1 and value() then takes the last, B.
    const int commands = int(parser.isSet(o.list)) + int(parser.isSet(o.install)) +
                         int(parser.isSet(o.uninstall)) + int(parser.isSet(o.upgrade)) +
                         int(parser.isSet(o.publish)) + int(parser.isSet(o.printKey));
    if (commands > 1) {
        result.mode = Mode::Usage;
        return withProxy(result);
    }
    if (commands == 1)
        return withProxy(command(o));
    // No command is set here, so the window would open, and it has no use for these options.
    // --proxy is not among them: it is accepted with the window too.
    if (!parser.positionalArguments().isEmpty() || parser.isSet(o.timeout) ||
        parser.isSet(o.sign) || parser.isSet(o.validDays) || parser.isSet(o.serial) ||
        parser.isSet(o.noElevate))
        return withProxy(failed(QStringLiteral("Arguments are taken only with --list, --install, "
                                               "--uninstall or --upgrade; see --help.")));
    // value() is empty when the option was not given, which leaves the field as its default. The
    // mode is still Window from the default of the struct.
    result.screenshotFile = parser.value(o.screenshot);
    result.mainSite = parser.isSet(o.mainSite);
    return withProxy(result);
}

QString helpText()
{
    // Builds the options only for their text; nothing is parsed and nothing printed.
    return Options().parser.helpText();
}

void showHelpAll(QCoreApplication& app)
{
    // process() reads the arguments from app. When --help-all is among them it prints the help and
    // exits, so control does not come back to the caller.
    Options o;
    o.parser.process(app);
}

} // namespace quvix
