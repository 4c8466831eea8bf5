#include "WineHive.h"

#include <QFile>
#include <QIODevice>

#include <vector>

// The hive format, as far as it matters here:
//
//   WINE REGISTRY Version 2
//   [Software\\Tesmor Group\\Quvix] 1700000000
//   #time=1d9...
//   @="C:\\Program Files\\Quvix\\quvix.exe"
//   "Name"=str(2):"%ProgramFiles%\\Quvix"
//   "Count"=dword:00000001
//   "Blob"=hex:01,02,<backslash>
//     03,04                        (the data goes on after a trailing backslash)
//
// Names and strings escape '\' and the quote characters with a backslash and write
// other characters as \xNNNN (UTF-16 code unit), \NNN (octal) or C escapes (\n, \t...).

namespace quvix {

namespace {

// Physical lines are kept up to this length; a path, even with every character
// escaped, stays far below it.
constexpr qsizetype MaxLineBytes = qsizetype(1) << 20;
// Binary data of a value is kept up to this size; only whether there is any matters
// for a value that is not a string.
constexpr qsizetype MaxDataBytes = qsizetype(1) << 20;

// Splits a device into lines without ever holding more than one (capped) line. The
// device is read into one buffer, reused from read to read.
class LineReader
{
public:
    explicit LineReader(QIODevice& device) : device_(device), buffer_(64 * 1024, Qt::Uninitialized)
    {
    }

    // The next line without its line break; false at the end of the input.
    bool next(QByteArray& line, bool& overflowed)
    {
        line.clear();
        overflowed = false;
        bool any = false;
        for (;;) {
            if (pos_ >= chunk_.size()) {
                const qint64 got = device_.read(buffer_.data(), buffer_.size());
                chunk_ = QByteArrayView(buffer_.constData(), qMax<qint64>(got, 0));
                pos_ = 0;
                if (chunk_.isEmpty())
                    return any;
            }
            any = true;
            const qsizetype end = chunk_.indexOf('\n', pos_);
            const qsizetype stop = end < 0 ? chunk_.size() : end;
            const qsizetype room = MaxLineBytes - line.size();
            const qsizetype take = qMin(stop - pos_, room);
            if (take < stop - pos_)
                overflowed = true;
            line.append(chunk_.constData() + pos_, take);
            pos_ = stop;
            if (end >= 0) {
                pos_ = end + 1;
                if (line.endsWith('\r'))
                    line.chop(1);
                return true;
            }
        }
    }

private:
    QIODevice& device_;
    QByteArray buffer_;
    QByteArrayView chunk_; // what the last read gave, in buffer_
    qsizetype pos_ = 0;
};

bool isOctal(char c)
{
    return c >= '0' && c <= '7';
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads an escaped text that starts at pos and ends at the first unescaped terminator.
// On success pos is just past the terminator. Plain bytes are UTF-8.
bool unescape(QByteArrayView line, qsizetype& pos, char terminator, QString& out)
{
    out.clear();
    QByteArray plain;
    auto flush = [&] {
        if (!plain.isEmpty()) {
            out += QString::fromUtf8(plain);
            plain.clear();
        }
    };
    while (pos < line.size()) {
        const char c = line[pos++];
        if (c == terminator) {
            flush();
            return true;
        }
        if (c != '\\') {
            plain.append(c);
            continue;
        }
        if (pos >= line.size())
            break;
        const char e = line[pos++];
        char16_t unit = 0;
        switch (e) {
        case 'a':
            unit = 7;
            break;
        case 'b':
            unit = 8;
            break;
        case 't':
            unit = 9;
            break;
        case 'n':
            unit = 10;
            break;
        case 'v':
            unit = 11;
            break;
        case 'f':
            unit = 12;
            break;
        case 'r':
            unit = 13;
            break;
        case 'e':
            unit = 27;
            break;
        case 'x': {
            int digits = 0;
            unsigned value = 0;
            while (digits < 4 && pos < line.size() && hexDigit(line[pos]) >= 0) {
                value = value * 16 + unsigned(hexDigit(line[pos++]));
                ++digits;
            }
            unit = digits ? char16_t(value) : u'x';
            break;
        }
        default:
            if (isOctal(e)) {
                unsigned value = unsigned(e - '0');
                for (int digits = 1; digits < 3 && pos < line.size() && isOctal(line[pos]);
                     ++digits)
                    value = value * 8 + unsigned(line[pos++] - '0');
                unit = char16_t(value);
            } else {
                plain.append(e);
                continue;
            }
        }
        flush();
        out += QChar(unit);
    }
    flush();
    return false; // no terminator: the text was cut off
}

// A key path reduced to the form two paths are compared in.
QString keyForm(const QString& path)
{
    return path.split(QLatin1Char('\\'), Qt::SkipEmptyParts).join(QLatin1Char('\\')).toCaseFolded();
}

QByteArray stringData(const QString& text)
{
    QByteArray data;
    data.reserve((text.size() + 1) * 2);
    for (const QChar ch : text) {
        data.append(char(ch.unicode() & 0xFF));
        data.append(char(ch.unicode() >> 8));
    }
    data.append('\0');
    data.append('\0');
    return data;
}

// Parses "(N):" after "hex" or "str"; pos ends past the colon.
bool typeSuffix(QByteArrayView line, qsizetype& pos, std::uint32_t& type)
{
    if (pos < line.size() && line[pos] == ':') {
        ++pos;
        return true;
    }
    if (pos >= line.size() || line[pos] != '(')
        return false;
    ++pos;
    std::uint32_t value = 0;
    int digits = 0;
    while (pos < line.size() && hexDigit(line[pos]) >= 0 && digits < 8) {
        value = value * 16 + std::uint32_t(hexDigit(line[pos++]));
        ++digits;
    }
    if (!digits || pos + 1 >= line.size() || line[pos] != ')' || line[pos + 1] != ':')
        return false;
    pos += 2;
    type = value;
    return true;
}

// Hex data: "aa,bb,cc" with an optional trailing "\" that continues the data on the
// next line. Returns false on a token that is not a byte.
bool appendHexBytes(QByteArrayView text, QByteArray& data, bool& continues)
{
    continues = false;
    QByteArrayView rest = text.trimmed();
    if (rest.endsWith('\\')) {
        continues = true;
        rest.chop(1);
    }
    qsizetype pos = 0;
    while (pos < rest.size()) {
        qsizetype comma = rest.indexOf(',', pos);
        if (comma < 0)
            comma = rest.size();
        const QByteArrayView token = rest.sliced(pos, comma - pos).trimmed();
        pos = comma + 1;
        if (token.isEmpty())
            continue;
        if (token.size() > 2 || hexDigit(token[0]) < 0 ||
            (token.size() == 2 && hexDigit(token[1]) < 0))
            return false;
        int value = hexDigit(token[0]);
        if (token.size() == 2)
            value = value * 16 + hexDigit(token[1]);
        if (data.size() < MaxDataBytes)
            data.append(char(value));
    }
    return true;
}

} // namespace

HiveLookup findHiveValue(QIODevice& hive, const QStringList& keyPaths, const QString& valueName)
{
    std::vector<QString> wanted;
    wanted.reserve(size_t(keyPaths.size()));
    for (const QString& path : keyPaths)
        wanted.push_back(keyForm(path));
    const QString wantedName = valueName.toCaseFolded();

    std::vector<bool> keyFound(wanted.size(), false);
    std::vector<std::optional<RegistryValue>> values(wanted.size());

    int current = -1;        // index of the wanted key being read, or -1
    bool continuing = false; // hex data of the wanted value goes on
    RegistryValue pending;

    LineReader reader(hive);
    QByteArray line;
    bool overflowed = false;
    QString text;
    while (reader.next(line, overflowed)) {
        if (continuing) {
            if (line.startsWith('[') || line.startsWith('@') || line.startsWith('"')) {
                continuing = false; // the data was cut off; keep what came
            } else {
                bool more = false;
                if (overflowed || !appendHexBytes(line, pending.data, more))
                    values[size_t(current)].reset();
                else
                    values[size_t(current)] = pending;
                continuing = more && values[size_t(current)].has_value();
                continue;
            }
        }
        if (line.startsWith('[')) {
            current = -1;
            qsizetype pos = 1;
            if (!unescape(line, pos, ']', text))
                continue; // a key line cut off: no key
            const QString form = keyForm(text);
            for (size_t i = 0; i < wanted.size(); ++i) {
                if (form == wanted[i]) {
                    current = int(i);
                    keyFound[i] = true;
                    break;
                }
            }
            continue;
        }
        if (current < 0 || line.isEmpty())
            continue;

        // A value line of a wanted key: '@' or a quoted name, '=', the data.
        qsizetype pos = 0;
        if (line[0] == '@') {
            text.clear();
            pos = 1;
        } else if (line[0] == '"') {
            pos = 1;
            if (!unescape(line, pos, '"', text))
                continue;
        } else {
            continue;
        }
        if (pos >= line.size() || line[pos] != '=')
            continue;
        ++pos;
        if (text.toCaseFolded() != wantedName)
            continue;

        std::optional<RegistryValue>& slot = values[size_t(current)];
        slot.reset();
        if (overflowed)
            continue; // cut off: unreadable
        const QByteArrayView data = QByteArrayView(line).sliced(pos);
        RegistryValue value;
        if (data.startsWith('"')) {
            qsizetype at = 1;
            if (!unescape(data, at, '"', text))
                continue;
            value.type = RegSz;
            value.data = stringData(text);
            slot = value;
        } else if (data.startsWith("str")) {
            qsizetype at = 3;
            value.type = RegSz;
            if (!typeSuffix(data, at, value.type) || at >= data.size() || data[at] != '"')
                continue;
            ++at;
            if (!unescape(data, at, '"', text))
                continue;
            value.data = stringData(text);
            slot = value;
        } else if (data.startsWith("dword:")) {
            const QByteArrayView digits = data.sliced(6).trimmed();
            bool ok = false;
            const std::uint32_t number = digits.toByteArray().toUInt(&ok, 16);
            if (!ok || digits.size() > 8)
                continue;
            value.type = RegDword;
            for (int shift = 0; shift < 32; shift += 8)
                value.data.append(char((number >> shift) & 0xFF));
            slot = value;
        } else if (data.startsWith("hex")) {
            qsizetype at = 3;
            value.type = RegBinary;
            if (!typeSuffix(data, at, value.type))
                continue;
            bool more = false;
            if (!appendHexBytes(data.sliced(at), value.data, more))
                continue;
            slot = value;
            if (more) {
                pending = value;
                continuing = true;
            }
        }
    }

    HiveLookup result;
    for (size_t i = 0; i < wanted.size(); ++i) {
        if (keyFound[i]) {
            result.keyIndex = int(i);
            result.value = values[i];
            break;
        }
    }
    return result;
}

HiveLookup findHiveValue(const QString& hiveFile, const QStringList& keyPaths,
                         const QString& valueName)
{
    QFile file(hiveFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return findHiveValue(file, keyPaths, valueName);
}

} // namespace quvix
