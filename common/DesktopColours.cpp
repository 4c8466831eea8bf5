#include "DesktopColours.h"

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>

namespace quvix {

#ifdef _WIN32
namespace {
bool platformAskedHere = false;
}
#endif

void askForDesktopColours()
{
#ifdef _WIN32
    // A platform named by the user (QT_QPA_PLATFORM, tests' offscreen) is left alone.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "windows:darkmode=2");
        platformAskedHere = true;
    }
#endif
}

void useDesktopColours()
{
#ifdef _WIN32
    // Read by the toolkit at start only; a program started from here must not inherit it.
    if (platformAskedHere)
        qunsetenv("QT_QPA_PLATFORM");
    const QPalette colours = QApplication::palette();
    if (colours.color(QPalette::Window).lightness() <
        colours.color(QPalette::WindowText).lightness()) {
        if (QStyle* portable = QStyleFactory::create(QStringLiteral("Fusion")))
            QApplication::setStyle(portable);
    }
#endif
}

} // namespace quvix
