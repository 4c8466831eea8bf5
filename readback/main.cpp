// Readback: the Quvix log viewer.
//
//   Readback [/Q | LOGFILE]
//   Readback --export=html|text [--plain] [--stamps] LOGFILE
//   Readback --search=TEXT [--match-case] [--regex] [--from=DAY] [--to=DAY] [--logs=FOLDER]
//   Readback --search --highlighted [--from=DAY] [--to=DAY] [--logs=FOLDER]
//   Readback --help | --version
//
// "/Q" shortens the start-up steps; a log file named on the command line is shown once
// the window has started. Hidden: --screenshot=FILE shows the window, lets it settle,
// saves a picture of it to FILE, prints what it shows (and when a log named was read),
// and quits (boxes are printed instead of shown).

#include "CommandLine.h"
#include "DesktopColours.h"
#include "ExportCommand.h"
#include "KmGauge.h"
#include "ProgramStart.h"
#include "Prompt.h"
#include "SearchCommand.h"
#include "ViewerWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

namespace {

std::vector<std::filesystem::path> programArguments(int argc, char** argv)
{
    std::vector<std::filesystem::path> arguments;
#ifdef Q_OS_WIN
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    const QStringList all = QCoreApplication::arguments();
    for (qsizetype i = 1; i < all.size(); ++i)
        arguments.emplace_back(all[i].toStdWString());
#else
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(argv[i]); // the bytes as given
#endif
    return arguments;
}

// Text for standard output, as it is.
int printOut(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

void print(const QString& line)
{
    std::fputs(line.toLocal8Bit().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Saves the window to file and prints what it shows.
bool takeScreenshot(quvix::TForm1& form, const QString& file)
{
    const bool saved = form.grab().save(file);
    print(QStringLiteral("Window: ") + form.windowTitle());
    // The window's own controls, by their design names.
    const auto* gauge = form.findChild<quvix::TKmGauge*>(QStringLiteral("NG"));
    const auto* logs = form.findChild<QListWidget*>(QStringLiteral("LL"));
    print(QStringLiteral("Status: ") + gauge->text());
    print(QStringLiteral("Logs of %1:").arg(form.DayFolder()));
    for (int row = 0; row < logs->count(); ++row)
        print(QStringLiteral("  ") + logs->item(row)->text());
    print(saved ? QStringLiteral("Screenshot: ") + file
                : QStringLiteral("Could not write the screenshot ") + file);
    return saved;
}

} // namespace

int main(int argc, char** argv)
{
    QElapsedTimer started;
    started.start();
    quvix::attachParentConsole();
    // Answered before anything needs a display.
    const std::vector<std::string> raw = quvix::programArguments(argc, argv);
    switch (quvix::infoRequest(raw)) {
    case quvix::InfoRequest::Help:
        return printOut(quvix::helpText());
    case quvix::InfoRequest::Version:
        return printOut(quvix::versionText());
    case quvix::InfoRequest::None:
        break;
    }

    // --search=TEXT searches every log, --export=html|text renders one log: to standard
    // output, with no window.
    const bool search = quvix::isSearchCommand(raw);
    if (search || quvix::isExportCommand(raw)) {
#ifdef SIGPIPE
        // A reader that goes away (a pipe into head) ends the command quietly.
        std::signal(SIGPIPE, SIG_DFL);
#endif
        QFile out;
        QFile err;
        // The descriptors themselves, not the C library's streams: a failed write is
        // reported at once instead of being lost in a stream's buffer.
        out.open(1, QIODevice::WriteOnly | QIODevice::Unbuffered);
        err.open(2, QIODevice::WriteOnly | QIODevice::Unbuffered);
        const int status = search ? quvix::runSearchCommand(raw, out, err)
                                  : quvix::runExportCommand(raw, out, err);
        return quvix::endCommand(status);
    }

    // An option the window does not take: the usage, before anything needs a display.
    if (const std::string unknown = quvix::unknownOption(raw); !unknown.empty()) {
        const QByteArray text = "Readback: unknown option " + QByteArray::fromStdString(unknown) +
                                "\n" + quvix::helpText().toUtf8();
        std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
        return 2;
    }

    quvix::askForDesktopColours();
    QApplication app(argc, argv);
    quvix::useDesktopColours();
    // The application's title (task bar entry, plain boxes). Set as the name, not as a
    // display name: some window systems append a display name to every window caption,
    // and the caption is the window's own ("Quvix Log Viewer - " and the logs folder).
    QApplication::setApplicationName(QStringLiteral("Quvix Log Viewer"));
    QApplication::setApplicationVersion(QStringLiteral(QUVIX_VERSION));

    const quvix::CommandLine commandLine = quvix::parseCommandLine(programArguments(argc, argv));

    quvix::TForm1 Form1;
    Form1.setParameters(commandLine.parameters);
    QObject::connect(&Form1, &quvix::TForm1::terminateRequested, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);

    int failed = 0;
    qint64 readAfterMs = -1;
    if (!commandLine.screenshotFile.isEmpty()) {
        quvix::setBoxHandler([](const quvix::BoxRequest& box) {
            QString text = box.text;
            text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
            print(QStringLiteral("[%1] %2").arg(box.title, text));
            return true;
        });
        // How long from the start until a log named was read, for the benchmarks.
        QObject::connect(&Form1, &quvix::TForm1::logRead, &Form1, [&] {
            if (readAfterMs < 0)
                readAfterMs = started.elapsed();
        });
        // Settled: the start-up has run, a log named is read, and two more ticks have
        // passed (ten seconds at most should the start-up never run, two minutes for a
        // log still being read).
        auto* settle = new QTimer(&Form1);
        settle->setInterval(250);
        QObject::connect(
            settle, &QTimer::timeout, &Form1, [&, settle, ticks = 0, calm = 0]() mutable {
                const bool reading = Form1.readingLog();
                calm = Form1.Tag() == 1 && !reading ? calm + 1 : 0;
                ++ticks;
                if (calm < 2 && (ticks < 40 || (reading && ticks < 480)))
                    return;
                settle->stop();
                failed = takeScreenshot(Form1, commandLine.screenshotFile) ? 0 : 1;
                if (readAfterMs >= 0)
                    print(QStringLiteral("Log read: %1 ms after the start").arg(readAfterMs));
                QCoreApplication::quit();
            });
        settle->start();
    }
    Form1.show();
    Form1.activateWindow();
    const int result = app.exec();
    return failed ? failed : result;
}
