/*
 * Reads string values in two steps: readValue fetches the type and raw bytes from the Windows
 * registry or from Wine's hive file, and registryString turns them into text, so both systems
 * share one type check and one decoding. The Wine side also works out the prefix, its hive files
 * and, through the prefix's drive links, where a path written by the client lies. The prefix is
 * taken from the environment at each call, so nothing here has to be set up first.
 */
#include "Registry.h"

#include "Failure.h"
#include "WineHive.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace quvix {

namespace {

// Skipping empty parts drops a leading or doubled backslash, which neither lookup then sees.
QStringList keyParts(const QString& keyPath)
{
    return keyPath.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
}

#ifdef Q_OS_WIN

std::optional<RegistryValue> readValue(RegistryRoot root, const QString& keyPath,
                                       const QString& valueName)
{
    // The client is a 32-bit program: its keys live in the 32-bit view, which comes
    // first; the 64-bit view when that has no such key, as with Wine's hive.
    HKEY rootKey = root == RegistryRoot::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    const std::wstring path = keyParts(keyPath).join(QLatin1Char('\\')).toStdWString();
    HKEY key = nullptr;
    // The 64-bit view is tried only when the key cannot be opened in the first; a key that opens
    // but lacks the value ends the search.
    if (RegOpenKeyExW(rootKey, path.c_str(), 0, KEY_READ | KEY_WOW64_32KEY, &key) !=
            ERROR_SUCCESS &&
        RegOpenKeyExW(rootKey, path.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
        return std::nullopt;
    const std::wstring name = valueName.toStdWString();
    // A null name asks for the key's default value.
    const wchar_t* namePtr = valueName.isEmpty() ? nullptr : name.c_str();
    std::optional<RegistryValue> result;
    DWORD type = 0;
    DWORD size = 0;
    LSTATUS status = RegQueryValueExW(key, namePtr, nullptr, &type, nullptr, &size);
    // The call above gave only the size. The loop repeats while the value outgrows its buffer; any
    // other error leaves result empty.
    while (status == ERROR_SUCCESS || status == ERROR_MORE_DATA) {
        RegistryValue value;
        value.data.resize(qsizetype(size));
        DWORD got = size;
        status = RegQueryValueExW(key, namePtr, nullptr, &type,
                                  reinterpret_cast<LPBYTE>(value.data.data()), &got);
        if (status == ERROR_SUCCESS) {
            // The value may have shrunk since its size was asked, so the unused tail is cut off.
            value.data.resize(qsizetype(got));
            value.type = type;
            result = std::move(value);
            break;
        }
        size = got; // the value grew in between: try again with the new size
    }
    RegCloseKey(key);
    return result;
}

#else

std::optional<RegistryValue> readValue(RegistryRoot root, const QString& keyPath,
                                       const QString& valueName)
{
    // A 32-bit program on a 64-bit prefix finds its Software keys under Wow6432Node;
    // that view comes first, as it would for the client itself.
    QStringList candidates;
    const QStringList parts = keyParts(keyPath);
    // A path that already names Wow6432Node is left alone. "Software\Tesmor Group\Quvix" is tried
    // first as "Software\Wow6432Node\Tesmor Group\Quvix", then as given.
    if (root == RegistryRoot::LocalMachine && parts.size() > 1 &&
        parts[0].compare(QLatin1String("Software"), Qt::CaseInsensitive) == 0 &&
        parts[1].compare(QLatin1String("Wow6432Node"), Qt::CaseInsensitive) != 0) {
        QStringList redirected = parts;
        redirected.insert(1, QStringLiteral("Wow6432Node"));
        candidates << redirected.join(QLatin1Char('\\'));
    }
    candidates << parts.join(QLatin1Char('\\'));
    // The first candidate present in the hive decides, even when it lacks the value, which matches
    // the Windows branch.
    return findHiveValue(wineHivePath(root), candidates, valueName).value;
}

#endif

} // namespace

QString registryString(const std::optional<RegistryValue>& value, const QString& valueName)
{
    // This comes before the type check, so a value of any type without data gives "" instead of
    // throwing.
    if (!value || value->data.isEmpty())
        return {};
    if (value->type != RegSz && value->type != RegExpandSz)
        throw Failure(QStringLiteral("Invalid data type for '%1'").arg(valueName));
    const QByteArray& data = value->data;
    QString text;
    text.reserve(data.size() / 2);
    // Units are stored low byte first: 43 00 gives 0x0043, "C". An odd last byte is ignored, and
    // the quint8 casts keep bytes above 127 from turning negative.
    for (qsizetype i = 0; i + 1 < data.size(); i += 2) {
        const char16_t unit = char16_t(quint8(data[i]) | (quint8(data[i + 1]) << 8));
        if (unit == 0)
            break;
        text += QChar(unit);
    }
    return text;
}

QString ReadRegistryString(RegistryRoot root, const QString& keyPath, const QString& valueName)
{
    return registryString(readValue(root, keyPath, valueName), valueName);
}

QString winePrefix()
{
    const QString prefix = qEnvironmentVariable("WINEPREFIX");
    if (!prefix.isEmpty())
        return prefix;
    return QDir::homePath() + QStringLiteral("/.wine");
}

QString wineHivePath(RegistryRoot root)
{
    return winePrefix() + (root == RegistryRoot::LocalMachine ? QStringLiteral("/system.reg")
                                                              : QStringLiteral("/user.reg"));
}

QString clientPathToNative(const QString& path)
{
#ifdef Q_OS_WIN
    return QDir::toNativeSeparators(path);
#else
    if (path.startsWith(QLatin1Char('/')))
        return path;
    // The prefixes it is appended to end in '/', so leading separators are dropped: "\Program
    // Files\Quvix\" becomes "Program Files/Quvix/".
    auto posixTail = [](QString tail) {
        tail.replace(QLatin1Char('\\'), QLatin1Char('/'));
        while (tail.startsWith(QLatin1Char('/')))
            tail.remove(0, 1);
        return tail;
    };
    const QString devices = winePrefix() + QStringLiteral("/dosdevices/");
    if (path.size() >= 2 && path[1] == QLatin1Char(':') && path[0].isLetter() &&
        path[0].unicode() < 128) {
        // Wine names its drive links in lower case; take whichever exists.
        QString drive = devices + path[0].toLower() + QLatin1Char(':');
        if (!QFileInfo::exists(drive) &&
            QFileInfo::exists(devices + path[0].toUpper() + QLatin1Char(':')))
            drive = devices + path[0].toUpper() + QLatin1Char(':');
        // canonicalFilePath is empty when the link leads nowhere; the path then keeps the
        // unresolved link.
        const QString resolved = QFileInfo(drive).canonicalFilePath();
        if (!resolved.isEmpty())
            drive = resolved;
        // A drive linked to the root resolves to "/", which must not get a second slash.
        if (!drive.endsWith(QLatin1Char('/')))
            drive += QLatin1Char('/');
        return drive + posixTail(path.mid(2));
    }
    // "\\server\share\a" ends in "dosdevices/unc/server/share/a".
    if (path.startsWith(QLatin1String("\\\\")))
        return devices + QStringLiteral("unc/") + posixTail(path.mid(2));
    QString relative = path;
    relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return relative;
#endif
}

} // namespace quvix
