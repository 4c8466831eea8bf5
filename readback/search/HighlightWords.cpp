/*
 * Keeps the highlight words as one comma-separated setting and turns them into a query. Loading
 * and saving both pass through parseHighlightWords, so a hand-edited value and a list from a
 * caller end up under the same rules.
 */
#include "HighlightWords.h"

#include "UserSettings.h"

#include <QSettings>

namespace quvix {

namespace {

const QString Key = QStringLiteral("HighlightWords");

QSettings ownSettings()
{
    return userSettings(QStringLiteral("Readback"));
}

} // namespace

QStringList parseHighlightWords(const QString& text)
{
    QStringList words;
    for (const QString& part : text.split(QLatin1Char(','))) {
        const QString word = part.trimmed();
        // The first spelling wins: " nick, ,Nick,other" gives "nick" and "other".
        if (!word.isEmpty() && !words.contains(word, Qt::CaseInsensitive))
            words.append(word);
    }
    return words;
}

QString joinHighlightWords(const QStringList& words)
{
    return words.join(QStringLiteral(", "));
}

QStringList loadHighlightWords()
{
    // A value written by hand without quotes comes back as a list of its parts.
    const QVariant value = ownSettings().value(Key);
    if (value.typeId() == QMetaType::QStringList)
        return parseHighlightWords(value.toStringList().join(QLatin1Char(',')));
    // An unset value reads as an empty text, which splits into one empty part and so gives no
    // words.
    return parseHighlightWords(value.toString());
}

void saveHighlightWords(const QStringList& words)
{
    QSettings settings = ownSettings();
    // Joining before parsing splits an entry that itself holds a comma into separate words.
    settings.setValue(Key, joinHighlightWords(parseHighlightWords(words.join(QLatin1Char(',')))));
    settings.sync();
}

TextQuery highlightQuery(const QStringList& words)
{
    TextQuery query;
    query.text = words.join(QLatin1Char(','));
    query.words = true;
    return query;
}

} // namespace quvix
