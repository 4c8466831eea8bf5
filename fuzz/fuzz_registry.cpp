// fuzz_registry: a Wine registry file, as a damaged or hostile prefix might hold it,
// through the hive reader: Readback's own look-up of the client's key (its default
// value, the Wow6432Node view first) from the file in the prefix, and look-ups of key
// paths and value names taken from the input.
//
// Checks: the look-up through the file agrees with the same look-up from memory; a
// look-up of several keys answers for the first of them that a look-up of each alone
// finds; a value that is no string throws exactly when it has data.

#include "FuzzCheck.h"

#include "Failure.h"
#include "Registry.h"
#include "WineHive.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <optional>

#include <sys/mman.h>
#include <unistd.h>

namespace {

using quvix::HiveLookup;
using quvix::RegistryValue;

QTemporaryDir* prefix = nullptr;
int hiveFile = -1; // the prefix's system.reg: a file in memory, rewritten for each input

HiveLookup lookUp(const QByteArray& hive, const QStringList& keys, const QString& name)
{
    QBuffer buffer;
    buffer.setData(hive);
    FUZZ_CHECK(buffer.open(QIODevice::ReadOnly));
    return quvix::findHiveValue(buffer, keys, name);
}

bool sameValue(const std::optional<RegistryValue>& a, const std::optional<RegistryValue>& b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a || (a->type == b->type && a->data == b->data);
}

// The string Readback would make of a value; nullopt when it refuses the value.
std::optional<QString> asString(const std::optional<RegistryValue>& value, const QString& name)
{
    try {
        const QString text = quvix::registryString(value, name);
        FUZZ_CHECK(!value || value->data.isEmpty() || value->type == quvix::RegSz ||
                   value->type == quvix::RegExpandSz);
        return text;
    } catch (const quvix::Failure& failure) {
        FUZZ_CHECK(value && !value->data.isEmpty() && value->type != quvix::RegSz &&
                   value->type != quvix::RegExpandSz);
        FUZZ_CHECK(failure.message() == QStringLiteral("Invalid data type for '%1'").arg(name));
        return std::nullopt;
    }
}

// Up to three key paths (the text of lines that start with "[", up to the "]") and two
// value names (of lines that start with a quote, up to the next quote), as written.
void namesIn(const QByteArray& hive, QStringList& keys, QStringList& names)
{
    qsizetype start = 0;
    while (start < hive.size() && (keys.size() < 3 || names.size() < 2)) {
        qsizetype end = hive.indexOf('\n', start);
        if (end < 0)
            end = hive.size();
        const QByteArrayView line = QByteArrayView(hive).sliced(start, end - start);
        start = end + 1;
        const char open = line.isEmpty() ? 0 : line.front();
        const char close = open == '[' ? ']' : '"';
        if ((open == '[' && keys.size() < 3) || (open == '"' && names.size() < 2)) {
            const qsizetype at = line.indexOf(close, 1);
            const QString text = QString::fromUtf8(line.sliced(1, (at < 0 ? line.size() : at) - 1));
            (open == '[' ? keys : names).push_back(text);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // A prefix of our own, drive c: a folder in it. Its system.reg leads to a file in
    // memory: rewriting a file on disk for every input costs more than the input.
    prefix = new QTemporaryDir; // for the life of the process
    FUZZ_CHECK(prefix->isValid());
    FUZZ_CHECK(QDir(prefix->path()).mkpath(QStringLiteral("dosdevices/c:")));
    setenv("WINEPREFIX", QFile::encodeName(prefix->path()).constData(), 1);
    hiveFile = memfd_create("system.reg", 0);
    FUZZ_CHECK(hiveFile >= 0);
    const QString link = QStringLiteral("/proc/%1/fd/%2").arg(getpid()).arg(hiveFile);
    FUZZ_CHECK(QFile::link(link, quvix::wineHivePath(quvix::RegistryRoot::LocalMachine)));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray hive(reinterpret_cast<const char*>(data), qsizetype(size));

    // Readback's look-up, through the prefix's file.
    FUZZ_CHECK(ftruncate(hiveFile, 0) == 0);
    FUZZ_CHECK(pwrite(hiveFile, data, size, 0) == ssize_t(size));
    QString installed;
    bool threw = false;
    try {
        installed =
            quvix::ReadRegistryString(quvix::RegistryRoot::LocalMachine,
                                      QStringLiteral("\\Software\\Tesmor Group\\Quvix"), QString());
    } catch (const quvix::Failure&) {
        threw = true;
    }
    const HiveLookup client = lookUp(hive,
                                     {QStringLiteral("Software\\Wow6432Node\\Tesmor Group\\Quvix"),
                                      QStringLiteral("Software\\Tesmor Group\\Quvix")},
                                     QString());
    const std::optional<QString> fromMemory = asString(client.value, QString());
    FUZZ_CHECK(threw == !fromMemory.has_value());
    if (!threw) {
        FUZZ_CHECK(installed == *fromMemory);
        (void)quvix::clientPathToNative(installed);
    }

    // Keys and names the input itself holds, the default value too.
    QStringList keys;
    QStringList names;
    namesIn(hive, keys, names);
    names.push_back(QString());
    for (const QString& name : names) {
        std::optional<HiveLookup> first;
        for (qsizetype k = 0; k < keys.size(); ++k) {
            const HiveLookup alone = lookUp(hive, {keys[k]}, name);
            FUZZ_CHECK(alone.keyIndex == -1 || alone.keyIndex == 0);
            FUZZ_CHECK(alone.keyIndex == 0 || !alone.value);
            (void)asString(alone.value, name);
            if (!first && alone.keyIndex == 0)
                first = HiveLookup{int(k), alone.value};
        }
        if (keys.size() > 1) {
            const HiveLookup all = lookUp(hive, keys, name);
            FUZZ_CHECK(all.keyIndex == (first ? first->keyIndex : -1));
            FUZZ_CHECK(sameValue(all.value, first ? first->value : std::nullopt));
        }
    }
    return 0;
}
