// fuzz_update_list: an update list body, as a host might send it, through the code the
// window and `Update --list` use: the marker check, the token list, the rows and their
// fields, the target paths and the status refresh against a real program folder.
//
// Checks: the token list agrees with the list's cut written out plainly (FuzzCheck.h),
// for CR LF, "|" and a delimiter taken from the input, by count and by every index rule;
// each row holds its line's fields; no target path the rule accepts leaves the program
// folder; and a row counts as installed exactly when its target path names one of the
// files the program folder holds.

#include "FuzzCheck.h"

#include "StringTokenizer.h"
#include "TargetPath.h"
#include "TextDecoding.h"
#include "UpdateList.h"
#include "UpdateListModel.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using namespace quvix;

namespace {

std::string_view view(QByteArrayView bytes)
{
    return {bytes.data(), std::size_t(bytes.size())};
}

// Every index rule of Token() against the plain cut: in order, past the end, and
// counted from the end (a few places only: reading backwards walks from the start).
void checkTokens(const QByteArray& text, const QByteArray& delimiter, bool skipEmpty)
{
    const TStringTokenizer tokens(text, skipEmpty, delimiter);
    const std::vector<std::string> plain =
        fuzz::literalSplit(view(text), view(delimiter), skipEmpty);
    const auto count = std::int32_t(plain.size());
    FUZZ_CHECK(tokens.Count() == count);
    FUZZ_CHECK(tokens.Delimiter() == delimiter);
    for (std::int32_t i = 0; i < count; ++i) {
        FUZZ_CHECK(view(tokens.TokenView(i)) == plain[std::size_t(i)]);
        FUZZ_CHECK(tokens.Token(i).toStdString() == plain[std::size_t(i)]);
    }
    for (const std::int32_t past : {count, count + 1, std::numeric_limits<std::int32_t>::max()})
        FUZZ_CHECK(tokens.Token(past).isEmpty());
    const std::string first = count > 0 ? plain.front() : std::string();
    for (const std::int32_t before :
         {-count - 1, -count - 2, std::numeric_limits<std::int32_t>::min()})
        FUZZ_CHECK(tokens.Token(before).toStdString() == first);
    const std::int32_t fromEnd[] = {1, 2, count / 2, count - 1, count};
    for (const std::int32_t back : fromEnd) {
        if (back >= 1 && back <= count)
            FUZZ_CHECK(tokens.Token(-back).toStdString() == plain[std::size_t(count - back)]);
    }
    if (count <= 64) { // every index backwards, each walk from the start
        for (std::int32_t i = count - 1; i >= 0; --i)
            FUZZ_CHECK(view(tokens.TokenView(i)) == plain[std::size_t(i)]);
    }
}

bool isSeparator(QChar c)
{
    return c == QLatin1Char('/') || c == QLatin1Char('\\');
}

// The folders a relative path goes through, "." and empty names dropped and ".." going
// back one; nullopt when it goes above where it started, or names a drive.
std::optional<std::vector<QString>> resolve(QStringView relative)
{
    std::vector<QString> names;
    qsizetype start = 0;
    while (start <= relative.size()) {
        qsizetype end = start;
        while (end < relative.size() && !isSeparator(relative[end]))
            ++end;
        const QStringView name = relative.sliced(start, end - start);
        start = end + 1;
        if (name.isEmpty() || name == QLatin1String("."))
            continue;
        if (name.size() >= 2 && name[1] == QLatin1Char(':') && name[0].unicode() < 0x80 &&
            name[0].isLetter())
            return std::nullopt;
        if (name == QLatin1String("..")) {
            if (names.empty())
                return std::nullopt;
            names.pop_back();
            continue;
        }
        names.push_back(name.toString());
    }
    return names;
}

// A target path the rule accepted stays inside the folder: it starts with the folder,
// and what follows, read with either separator, never climbs out of it.
void checkInside(const QString& folder, const std::optional<QString>& path)
{
    if (!path)
        return;
    FUZZ_CHECK(path->startsWith(folder));
    FUZZ_CHECK(resolve(QStringView(*path).sliced(folder.size())).has_value());
}

QByteArray emptyDigest()
{
    static const QByteArray digest =
        QCryptographicHash::hash(QByteArray(), QCryptographicHash::Sha256);
    return digest;
}

// The program folder the statuses are looked up in: two files in it.
struct ProgramFolder
{
    QTemporaryDir dir;
    QString path; // with a trailing separator
    std::vector<std::vector<QString>> files{{QStringLiteral("tool.exe")},
                                            {QStringLiteral("Addons"), QStringLiteral("x.dll")}};

    ProgramFolder()
    {
        FUZZ_CHECK(dir.isValid());
        path = dir.path() + QLatin1Char('/');
        FUZZ_CHECK(QDir(dir.path()).mkpath(QStringLiteral("Addons")));
        for (const auto& names : files) {
            QFile file(path + names[0] +
                       (names.size() == 1 ? QString() : QLatin1Char('/') + names[1]));
            FUZZ_CHECK(file.open(QIODevice::WriteOnly));
        }
    }

    // Whether the path names one of the files: inside, resolving to it, and ending in
    // its name (a file is no folder: "tool.exe/" and "tool.exe/." are not it).
    bool holds(const std::optional<QString>& target) const
    {
        if (!target || !target->startsWith(path))
            return false;
        const QStringView relative = QStringView(*target).sliced(path.size());
        const auto names = resolve(relative);
        if (!names || names->empty() || relative.isEmpty() || isSeparator(relative.back()) ||
            relative.endsWith(QLatin1String("/.")) || relative.endsWith(QLatin1String("\\.")) ||
            relative == QLatin1String("."))
            return false;
        for (const auto& file : files) {
            if (*names == file)
                return true;
        }
        return false;
    }
};

ProgramFolder* programFolder = nullptr;

const QString kPosixFolder = QStringLiteral("/opt/quvix/");
const QString kWindowsFolder = QStringLiteral("C:\\Program Files\\Quvix\\");

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The plain cut gives what the token list's rules give in their own examples.
    using Tokens = std::vector<std::string>;
    FUZZ_CHECK(fuzz::literalSplit("a|b|c", "|", false) == (Tokens{"a", "b", "c"}));
    FUZZ_CHECK(fuzz::literalSplit("a||b", "|", false) == (Tokens{"a", "", "b"}));
    FUZZ_CHECK(fuzz::literalSplit("a||b", "|", true) == (Tokens{"a", "b"}));
    FUZZ_CHECK(fuzz::literalSplit("a|", "|", false) == (Tokens{"a", ""}));
    FUZZ_CHECK(fuzz::literalSplit("", "|", false) == Tokens{""});
    FUZZ_CHECK(fuzz::literalSplit("", "|", true).empty());
    FUZZ_CHECK(fuzz::literalSplit("x\ry\nz\r\nw", "\r\n", false) == (Tokens{"x\ry\nz", "w"}));
    FUZZ_CHECK(fuzz::literalSplit("xa", "aa", false) == Tokens{"x"});
    FUZZ_CHECK(fuzz::literalSplit(std::string_view("a\0b|c", 5), "|", false) == (Tokens{"a", "c"}));
    FUZZ_CHECK(fuzz::literalSplit("abc", "", false).empty());
    // Statuses keep a cache of digests: one of the run's own, not the user's.
    static QTemporaryDir cache;
    FUZZ_CHECK(cache.isValid());
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
    programFolder = new ProgramFolder; // for the life of the process
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray body(reinterpret_cast<const char*>(data), qsizetype(size));

    // The token list on its own: the list's two delimiters, and one from the input's end.
    const QByteArray rest = body.startsWith("UPDATE") ? body.sliced(6) : body;
    checkTokens(rest, QByteArrayLiteral("\r\n"), false);
    checkTokens(rest, QByteArrayLiteral("|"), false);
    checkTokens(rest, QByteArrayLiteral("|"), true);
    if (size > 0) {
        const std::size_t length = std::min<std::size_t>(data[size - 1] % 4, size - 1);
        checkTokens(body, body.sliced(qsizetype(size - 1 - length), qsizetype(length)),
                    data[0] & 1);
    }

    ParsedUpdateList parsed = parseUpdateList(body);
    if (!body.startsWith("UPDATE")) {
        FUZZ_CHECK(parsed.outcome == ListOutcome::WrongReply && parsed.rows.empty());
        return 0;
    }
    const std::vector<std::string> lines = fuzz::literalSplit(view(rest), "\r\n", false);
    if (lines.size() < 2) {
        FUZZ_CHECK(parsed.outcome == ListOutcome::NoUpdates && parsed.rows.empty());
        return 0;
    }
    FUZZ_CHECK(parsed.outcome == ListOutcome::Rows);

    // One row per entry line that is not empty (up to a NUL), holding that line's fields.
    std::size_t next = 0;
    for (std::size_t l = 1; l < lines.size(); ++l) {
        const std::string& line = lines[l];
        if (line.empty())
            continue;
        FUZZ_CHECK(next < parsed.rows.size());
        const UpdateRow& row = parsed.rows[next++];
        const std::vector<std::string> fields = fuzz::literalSplit(line, "|", false);
        const UpdateRow::Fields held = row.fields();
        for (std::size_t f = 0; f < held.size(); ++f)
            FUZZ_CHECK(view(held[f]) == (f < fields.size() ? fields[f] : std::string()));
        // Decoding the line first and cutting it then gives the same texts.
        const QString text =
            quvix::decodeAnsiLine(QByteArrayView(line.data(), qsizetype(line.size())));
        const QStringList decoded = text.split(QLatin1Char('|'));
        const auto decodedField = [&](int f) {
            return f < decoded.size() ? decoded[f] : QString();
        };
        FUZZ_CHECK(row.isUtf8() ==
                   quvix::isUtf8Text(QByteArrayView(line.data(), qsizetype(line.size()))));
        FUZZ_CHECK(row.caption() == decodedField(0));
        for (int i = 0; i < UpdateRow::SubItemCount; ++i) {
            if (i == UpdateRow::Status)
                FUZZ_CHECK(row.subItem(i) == QLatin1String("Seeking..."));
            else
                FUZZ_CHECK(row.subItem(i) == decodedField(i == UpdateRow::HelpText ? 6 : i + 1));
        }
        const QString digest = decodedField(7);
        FUZZ_CHECK(row.sha256() == (isSha256Field(digest) ? digest : QString()));

        const QString subFolder = row.subItem(UpdateRow::SubFolder);
        const QString fileName = row.subItem(UpdateRow::FileName);
        for (const QString& folder : {kPosixFolder, kWindowsFolder}) {
            checkInside(folder, TargetPath(folder, subFolder, fileName));
            checkInside(folder, TargetPath(folder, subFolder, QString()));
        }
    }
    FUZZ_CHECK(next == parsed.rows.size());

    // The statuses, as the list shows them, against what the program folder holds.
    std::vector<std::optional<QString>> targets;
    for (const UpdateRow& row : parsed.rows)
        targets.push_back(TargetPath(programFolder->path, row.subItem(UpdateRow::SubFolder),
                                     row.subItem(UpdateRow::FileName)));
    UpdateListModel model;
    model.appendRows(std::move(parsed.rows));
    model.refreshStatuses(programFolder->path);
    FUZZ_CHECK(std::size_t(model.rowCount()) == targets.size());
    for (int r = 0; r < model.rowCount(); ++r) {
        const RowStatus status = model.row(r).status();
        FUZZ_CHECK(status != RowStatus::Seeking);
        FUZZ_CHECK(isInstalledStatus(status) == programFolder->holds(targets[std::size_t(r)]));
        // The files held are empty: a row's digest is theirs, or the file is out of date.
        if (isInstalledStatus(status)) {
            const QByteArray wanted = model.row(r).sha256Bytes();
            FUZZ_CHECK((status == RowStatus::Installed) ==
                       (wanted.isEmpty() || wanted == emptyDigest()));
        }
    }
    return 0;
}
