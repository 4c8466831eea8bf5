#pragma once

// A window's control found by the object name the design gives it ("SB1", "Mainsite1"):
// the tests reach controls as users and the design name them, not through members.

#include <QObject>
#include <QString>

#include <stdexcept>
#include <string>

template <typename T = QObject> T* control(const QObject& parent, const char* objectName)
{
    T* found = parent.findChild<T*>(QLatin1String(objectName));
    if (!found)
        throw std::runtime_error(std::string("no control named ") + objectName);
    return found;
}
