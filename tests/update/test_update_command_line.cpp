// Update's command line, read without running anything: which mode, what it carries, and
// the messages of one that cannot be taken.

#include "CommandLine.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using quvix::parseUpdateCommandLine;
using quvix::UpdateCommandLine;
using Mode = UpdateCommandLine::Mode;

namespace {

// The parser is handed a list that starts with the program's name, as
// QCoreApplication::arguments() gives it. Prepending "Update" here lets each case list only what a
// user types after that name. The list comes in by value, so the caller's own list stays as it
// was.
UpdateCommandLine parse(QStringList arguments)
{
    arguments.prepend(QStringLiteral("Update"));
    return parseUpdateCommandLine(arguments);
}

} // namespace

TEST(UpdateCommandLineParsing, WhatCannotBeTakenSaysWhy)
{
    // Each case pairs the arguments with the whole message expected, so a change of wording or
    // punctuation in the parser fails here too. The rejected value is part of some messages:
    // "--timeout soon" has to come back with "not soon", and "-1" is refused just as a word is,
    // although 0 is accepted further down.
    const struct
    {
        QStringList arguments;
        const char* message;
    } cases[] = {
        {{QStringLiteral("--bogus")}, "Unknown option 'bogus'."},
        {{QStringLiteral("--install")}, "Missing value after '--install'."},
        {{QStringLiteral("--publish"), QStringLiteral("l.txt")},
         "--publish takes a list and a folder: --publish LIST FOLDER [--sign KEY.pem]."},
        {{QStringLiteral("--publish"), QStringLiteral("l.txt"), QStringLiteral("a"),
          QStringLiteral("b")},
         "--publish takes a list and a folder: --publish LIST FOLDER [--sign KEY.pem]."},
        {{QStringLiteral("--list"), QStringLiteral("--sign"), QStringLiteral("k.pem")},
         "--sign is taken only with --publish."},
        {{QStringLiteral("--print-key"), QStringLiteral("k.pem"), QStringLiteral("--serial"),
          QStringLiteral("3")},
         "--serial is taken only with --publish."},
        {{QStringLiteral("--upgrade"), QStringLiteral("--valid-days"), QStringLiteral("3")},
         "--valid-days is taken only with --publish."},
        {{QStringLiteral("--print-key"), QStringLiteral("k.pem"), QStringLiteral("more")},
         "--print-key takes only the key file."},
        {{QStringLiteral("--list"), QStringLiteral("--timeout"), QStringLiteral("soon")},
         "--timeout takes a whole number of seconds, not soon."},
        {{QStringLiteral("--upgrade"), QStringLiteral("--timeout"), QStringLiteral("-1")},
         "--timeout takes a whole number of seconds, not -1."},
        {{QStringLiteral("--list"), QStringLiteral("h"), QStringLiteral("/d"), QStringLiteral("x")},
         "Too many arguments for --list."},
        {{QStringLiteral("--uninstall"), QStringLiteral("P"), QStringLiteral("h"),
          QStringLiteral("/d"), QStringLiteral("x")},
         "Give one of --install, --uninstall or --upgrade, then at most a host and a document."},
        {{QStringLiteral("update.test")},
         "Arguments are taken only with --list, --install, --uninstall or --upgrade; see --help."},
        {{QStringLiteral("--timeout"), QStringLiteral("5")},
         "Arguments are taken only with --list, --install, --uninstall or --upgrade; see --help."},
        {{QStringLiteral("--no-elevate")},
         "Arguments are taken only with --list, --install, --uninstall or --upgrade; see --help."},
    };
    for (const auto& c : cases) {
        // The arguments joined with blanks name the failing case in the output; without them a
        // failure would show only the line of the check, which is the same for each case.
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const UpdateCommandLine line = parse(c.arguments);
        // EXPECT rather than ASSERT, so that one wrong case does not hide the results of those
        // after it.
        EXPECT_EQ(line.mode, Mode::Failed);
        EXPECT_EQ(line.text.toStdString(), c.message);
    }
}

TEST(UpdateCommandLineParsing, TheCommandsAndWhatTheyCarry)
{
    // The options stand after the three plain arguments and must not be counted among them:
    // product, host and document are filled from "Spell", the address and "/list.txt". The host
    // keeps its scheme and port as typed.
    UpdateCommandLine line =
        parse({QStringLiteral("--install"), QStringLiteral("Spell"),
               QStringLiteral("https://update.test:8443"), QStringLiteral("/list.txt"),
               QStringLiteral("--timeout"), QStringLiteral("0"), QStringLiteral("--no-elevate")});
    EXPECT_EQ(line.mode, Mode::Install);
    EXPECT_EQ(line.product, QStringLiteral("Spell"));
    EXPECT_EQ(line.host, QStringLiteral("https://update.test:8443"));
    EXPECT_EQ(line.document, QStringLiteral("/list.txt"));
    // Zero is a value of its own, the wait without end that the help text describes, and must not
    // be replaced by the default of 60.
    EXPECT_EQ(line.timeout, 0);
    EXPECT_FALSE(line.mayElevate);
    EXPECT_FALSE(line.proxyGiven);

    // Neither host nor document: the main site's list; the time-out its default.
    line = parse({QStringLiteral("--uninstall"), QStringLiteral("Tool")});
    EXPECT_EQ(line.mode, Mode::Uninstall);
    EXPECT_EQ(line.product, QStringLiteral("Tool"));
    EXPECT_FALSE(line.host.has_value());
    EXPECT_FALSE(line.document.has_value());
    EXPECT_EQ(line.timeout, 60);
    EXPECT_TRUE(line.mayElevate);

    // A host given empty is a host given.
    line = parse({QStringLiteral("--list"), QString()});
    EXPECT_EQ(line.mode, Mode::List);
    // An optional without a value never equals a QString, so this one comparison checks both that
    // a host was given and that it is empty.
    EXPECT_EQ(line.host, QString());
    EXPECT_FALSE(line.document.has_value());

    // The word "none" is passed on as typed. The separate flag records that the option was there
    // at all, which the first command above shows as false.
    line = parse({QStringLiteral("--upgrade"), QStringLiteral("--proxy"), QStringLiteral("none")});
    EXPECT_EQ(line.mode, Mode::Upgrade);
    EXPECT_TRUE(line.proxyGiven);
    EXPECT_EQ(line.proxy, QStringLiteral("none"));

    // Repeating --sign adds a key instead of replacing the one before, and the order typed is
    // kept. The days and the serial stay text at this stage: "7" and "12" are compared as strings,
    // not as numbers.
    line =
        parse({QStringLiteral("--publish"), QStringLiteral("qvupdate.txt"), QStringLiteral("files"),
               QStringLiteral("--sign"), QStringLiteral("old.pem"), QStringLiteral("--sign"),
               QStringLiteral("new.pem"), QStringLiteral("--valid-days"), QStringLiteral("7"),
               QStringLiteral("--serial"), QStringLiteral("12")});
    EXPECT_EQ(line.mode, Mode::Publish);
    EXPECT_EQ(line.list, QStringLiteral("qvupdate.txt"));
    EXPECT_EQ(line.folder, QStringLiteral("files"));
    EXPECT_EQ(line.signKeys, (QStringList{QStringLiteral("old.pem"), QStringLiteral("new.pem")}));
    EXPECT_EQ(line.validDays, QStringLiteral("7"));
    EXPECT_EQ(line.serial, QStringLiteral("12"));
    line = parse({QStringLiteral("--publish"), QStringLiteral("l"), QStringLiteral("f")});
    EXPECT_EQ(line.mode, Mode::Publish);
    EXPECT_TRUE(line.signKeys.isEmpty());
    // The check is for null, not just empty: a null string means the option was not given, which
    // Qt can tell apart from an empty value.
    EXPECT_TRUE(line.validDays.isNull());
    EXPECT_TRUE(line.serial.isNull());

    line = parse({QStringLiteral("--print-key"), QStringLiteral("key.pem")});
    EXPECT_EQ(line.mode, Mode::PrintKey);
    EXPECT_EQ(line.keyFile, QStringLiteral("key.pem"));
}

TEST(UpdateCommandLineParsing, HelpVersionAndTheWindow)
{
    UpdateCommandLine line = parse({QStringLiteral("--help")});
    EXPECT_EQ(line.mode, Mode::Help);
    // The usage line is built from the running program's own name, not from the "Update" that
    // parse() puts in front. A QCoreApplication must therefore exist before this test runs, or
    // there is no first argument to read.
    const QString help = quvix::helpText();
    EXPECT_TRUE(help.startsWith(QStringLiteral("Usage: ") +
                                QCoreApplication::arguments().constFirst() +
                                QStringLiteral(" [options] [HOST[:PORT] [DOCUMENT]]\n")))
        << help.toStdString();
    EXPECT_TRUE(help.contains(QStringLiteral("--install <PRODUCT>")));
    EXPECT_TRUE(help.contains(QStringLiteral("(default 60; 0 waits for ever)")));
    EXPECT_FALSE(help.contains(QStringLiteral("--screenshot"))); // hidden
    // Help comes first, whatever else is given; two commands print it as the usage.
    EXPECT_EQ(parse({QStringLiteral("--list"), QStringLiteral("-h")}).mode, Mode::Help);
    // Two commands at once give Usage, not Failed, which is why this pair is absent from the table
    // of refusals above.
    EXPECT_EQ(parse({QStringLiteral("--list"), QStringLiteral("--upgrade")}).mode, Mode::Usage);
    EXPECT_EQ(parse({QStringLiteral("--version"), QStringLiteral("--list")}).mode, Mode::Version);
    EXPECT_EQ(parse({QStringLiteral("--help-all")}).mode, Mode::HelpAll);

    // With no arguments at all the window is opened, and its settings must be at their defaults.
    line = parse({});
    EXPECT_EQ(line.mode, Mode::Window);
    EXPECT_TRUE(line.screenshotFile.isEmpty());
    EXPECT_FALSE(line.mainSite);
    // These options need no command and leave the mode at Window, unlike --timeout and
    // --no-elevate, which are refused when they stand without one.
    line = parse({QStringLiteral("--screenshot"), QStringLiteral("w.png"),
                  QStringLiteral("--main-site"), QStringLiteral("--proxy"),
                  QStringLiteral("http://proxy.test:3128")});
    EXPECT_EQ(line.mode, Mode::Window);
    EXPECT_EQ(line.screenshotFile, QStringLiteral("w.png"));
    EXPECT_TRUE(line.mainSite);
    EXPECT_EQ(line.proxy, QStringLiteral("http://proxy.test:3128"));
}
