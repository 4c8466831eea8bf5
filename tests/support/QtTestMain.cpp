// gtest entry point for every test program: widgets need a QApplication, and the
// tests run on Qt's offscreen platform unless told otherwise.
#include "ProgramStart.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

#ifndef Q_OS_WIN
// A test program, and every program it starts, keeps its settings, caches and Wine
// prefix in folders of its own: the developer's own (a ProgramFolder there, a Proxy, a
// main host, a prefix's code page) never reach a test, and no test writes there. Under
// Wine the settings are the runner's own prefix's (tests/wine/wine-run.sh).
bool useFoldersOfItsOwn(const QTemporaryDir& folder)
{
    if (!folder.isValid())
        return false;
    for (const char* name :
         {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "WINEPREFIX"}) {
        const QString path = folder.filePath(QString::fromLatin1(name));
        if (!QDir().mkpath(path))
            return false;
        qputenv(name, QFile::encodeName(path));
    }
    return true;
}
#endif

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#ifndef Q_OS_WIN
    const QTemporaryDir userFolders;
    if (!useFoldersOfItsOwn(userFolders)) {
        std::fprintf(stderr, "No temporary folder for the test's own settings\n");
        return 1;
    }
#endif
    // The developer's own choices given as variables.
    qunsetenv("QUVIX_UPDATE_HOST");
    qunsetenv("QUVIX_UPDATE_KEY");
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
