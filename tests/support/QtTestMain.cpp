// gtest entry point for every test program: widgets need a QApplication, and the
// tests run on Qt's offscreen platform unless told otherwise.
#include "ProgramStart.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // Its results written, the program ends as the command modes do: under Wine a
    // process's teardown could hang now and then after every test had passed.
    return quvix::endCommand(RUN_ALL_TESTS());
}
