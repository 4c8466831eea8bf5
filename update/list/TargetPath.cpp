/*
 * Joins a list row's sub-folder and file name to the program folder, or refuses the row. Both
 * pieces are checked as the list wrote them, with either slash as a separator on every platform,
 * and only then rewritten with native separators. The temporary-file template and the test for
 * such names share one prefix, so they stay in step.
 */
#include "TargetPath.h"

#include <QDir>
#include <QStringList>

namespace quvix {

namespace {

bool isSeparator(QChar c)
{
    return c == QLatin1Char('\\') || c == QLatin1Char('/');
}

// True when a relative piece of a row could reach outside the program folder.
bool leavesFolder(const QString& piece)
{
    if (piece.isEmpty())
        return false;
    if (isSeparator(piece.front()))
        return true; // absolute, or a network share
    qsizetype start = 0;
    while (start <= piece.size()) {
        qsizetype end = start;
        while (end < piece.size() && !isSeparator(piece[end]))
            ++end;
        const QStringView component = QStringView(piece).sliced(start, end - start);
        // Only a whole component counts: "a/../b" is refused, while "a..b" and the empty component
        // in "a//b" pass.
        if (component == QLatin1String(".."))
            return true;
        if (component.size() >= 2 && component[1] == QLatin1Char(':') && component[0].isLetter() &&
            component[0].unicode() < 0x80)
            return true; // drive letter
        start = end + 1;
    }
    return false;
}

QString native(QString piece)
{
    const QChar sep = QDir::separator();
    for (QChar& c : piece) {
        if (isSeparator(c))
            c = sep;
    }
    return piece;
}

const QLatin1String kTemporaryPrefix(".qvu-");

QStringView lastComponent(QStringView path)
{
    qsizetype cut = path.size();
    while (cut > 0 && !isSeparator(path[cut - 1]))
        --cut;
    return path.sliced(cut);
}

} // namespace

QString installTemporaryTemplate()
{
    return kTemporaryPrefix + QStringLiteral("XXXXXX");
}

bool isInstallTemporaryName(QStringView fileName)
{
    return fileName.startsWith(kTemporaryPrefix);
}

std::optional<QString> TargetPath(const QString& programFolder, const QString& subFolder,
                                  const QString& fileName)
{
    if (leavesFolder(subFolder) || leavesFolder(fileName) ||
        isInstallTemporaryName(lastComponent(fileName)))
        return std::nullopt;
    // No separator is added after programFolder, so it must bring its own. An empty fileName is
    // accepted and yields the folder part alone.
    QString path = programFolder;
    if (!subFolder.isEmpty())
        path += native(subFolder) + QDir::separator();
    path += native(fileName);
    return path;
}

} // namespace quvix
