/*
 * Converts between the stored name of an encoding choice, its number and the code page used for
 * reading, with the CodePage table deciding which numbers exist.
 */
#include "EncodingChoice.h"

namespace quvix {

QStringList encodingNames()
{
    QStringList names{QStringLiteral("auto"), QStringLiteral("utf-8")};
    for (const int number : CodePage::numbers())
        names.append(QStringLiteral("cp%1").arg(number));
    return names;
}

std::optional<EncodingChoice> parseEncodingName(const QString& name)
{
    const QString n = name.trimmed().toLower();
    if (n == QLatin1String("auto"))
        return EncodingChoice{};
    if (n == QLatin1String("utf-8") || n == QLatin1String("utf8"))
        return EncodingChoice{CodePage::Utf8Number};
    QStringView digits = n;
    for (const QLatin1String prefix : {QLatin1String("cp"), QLatin1String("windows-")}) {
        if (digits.startsWith(prefix)) {
            digits = digits.mid(prefix.size());
            // One prefix at most comes off: "windows-1251" leaves "1251", while "cpwindows-1251"
            // leaves "windows-1251" and is refused below.
            break;
        }
    }
    bool ok = false;
    const int number = digits.toInt(&ok);
    // The order matters: empty digits, as from "cp", fail toInt, so front() is not reached. The
    // isDigit test refuses a sign that toInt accepts, as in "cp+1251".
    if (!ok || number == CodePage::Utf8Number || !digits.front().isDigit() ||
        !CodePage::byNumber(number))
        return std::nullopt;
    return EncodingChoice{number};
}

QString encodingName(EncodingChoice choice)
{
    if (choice.automatic())
        return QStringLiteral("auto");
    const CodePage* page = CodePage::byNumber(choice.codePage);
    // A number without a page is named "auto", matching codePageFor, which then falls through to
    // the system's page.
    return page ? page->name() : QStringLiteral("auto");
}

const CodePage& codePageFor(EncodingChoice choice, int systemCodePage)
{
    if (!choice.automatic()) {
        if (const CodePage* page = CodePage::byNumber(choice.codePage))
            return *page;
    }
    if (const CodePage* page = CodePage::byNumber(systemCodePage))
        return *page;
    return CodePage::windows1252();
}

} // namespace quvix
