#include "DesktopColours.h"

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>

namespace quvix {

void askForDesktopColours()
{
#ifdef _WIN32
    // A platform named by the user (QT_QPA_PLATFORM, tests' offscreen) is left alone.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "windows:darkmode=2");
#endif
}

void useDesktopColours()
{
#ifdef _WIN32
    const QPalette colours = QApplication::palette();
    if (colours.color(QPalette::Window).lightness() < colours.color(QPalette::WindowText).lightness()) {
        if (QStyle* portable = QStyleFactory::create(QStringLiteral("Fusion")))
            QApplication::setStyle(portable);
    }
#endif
}

} // namespace quvix
