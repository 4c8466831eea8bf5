// gtest entry point for every test program: widgets need a QApplication, and the
// tests run on Qt's offscreen platform unless told otherwise.
#include "ProgramStart.h"

#include <QApplication>
#include <QFile>

#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    // Its results written, the program ends as the command modes do: under Wine a
    // process's teardown could hang now and then after every test had passed. On a busy
    // machine it still did, even ending itself at once, so the runner under Wine is told
    // the status here and ends a process that lingers (tests/wine/wine-run.sh).
    std::fflush(stdout);
    std::fflush(stderr);
    if (const QString file = qEnvironmentVariable("QUVIX_TEST_STATUS_FILE"); !file.isEmpty()) {
        QFile out(file);
        if (out.open(QIODevice::WriteOnly))
            out.write(QByteArray::number(status) + '\n');
    }
    return quvix::endCommand(status);
}
