/*
 * Stores the hide rules in the user settings, takes them from command-line arguments, and judges
 * single log lines by them. A LineHiding prepares its rules once, when constructed, as matchers
 * and lower-case nicks. For each line, hides reduces the text to its core and tests events, then
 * texts, then nicks, stopping at the first hit. Rules that cannot be used get no matcher, though
 * rules() still returns them.
 */
#include "LineHiding.h"

#include "EventLines.h"
#include "NativePath.h"
#include "TextDecoding.h"
#include "UserSettings.h"

#include <QSettings>

namespace quvix {

namespace {

const QString EventsKey = QStringLiteral("HideEvents");
const QString TextsKey = QStringLiteral("HideLines");
const QString NicksKey = QStringLiteral("HideNicks");

QSettings ownSettings()
{
    return userSettings(QStringLiteral("Readback"));
}

} // namespace

HideRules loadHideRules()
{
    QSettings settings = ownSettings();
    HideRules rules;
    rules.events = settings.value(EventsKey, false).toBool();
    const int count = settings.beginReadArray(TextsKey);
    for (int i = 0; i < count; ++i) {
        settings.setArrayIndex(i);
        TextQuery query;
        query.text = settings.value(QStringLiteral("text")).toString();
        query.regex = settings.value(QStringLiteral("regex"), false).toBool();
        query.matchCase = settings.value(QStringLiteral("matchCase"), false).toBool();
        if (!query.text.isEmpty())
            rules.texts.push_back(query);
    }
    settings.endArray();
    for (const QString& nick : settings.value(NicksKey).toStringList()) {
        // Nicks are compared trimmed and without regard to case, and the first spelling stays:
        // "Dave " followed by "dave" leaves one entry, "Dave".
        if (!nick.trimmed().isEmpty() && !rules.nicks.contains(nick.trimmed(), Qt::CaseInsensitive))
            rules.nicks.append(nick.trimmed());
    }
    return rules;
}

void saveHideRules(const HideRules& rules)
{
    QSettings settings = ownSettings();
    settings.setValue(EventsKey, rules.events);
    // The old array goes first. Going from three texts to one would otherwise leave the entries of
    // the second and third behind in the settings.
    settings.remove(TextsKey);
    settings.beginWriteArray(TextsKey, int(rules.texts.size()));
    for (int i = 0; i < int(rules.texts.size()); ++i) {
        settings.setArrayIndex(i);
        const TextQuery& query = rules.texts[std::size_t(i)];
        settings.setValue(QStringLiteral("text"), query.text);
        settings.setValue(QStringLiteral("regex"), query.regex);
        settings.setValue(QStringLiteral("matchCase"), query.matchCase);
    }
    settings.endArray();
    if (rules.nicks.isEmpty())
        settings.remove(NicksKey);
    else
        settings.setValue(NicksKey, rules.nicks);
    settings.sync();
}

LineHiding::LineHiding(HideRules rules) : rules_(std::move(rules))
{
    for (const TextQuery& query : rules_.texts) {
        TextMatcher matcher(query);
        if (matcher.isValid())
            matchers_.push_back(std::move(matcher));
    }
    for (const QString& nick : rules_.nicks) {
        // QByteArray's toLower changes only A to Z. The speaker in hides is lowered the same way,
        // and the two must stay alike or nicks stop matching.
        if (!nick.isEmpty())
            nicks_.push_back(nick.toUtf8().toLower());
    }
    // Taken from the prepared lists, not from the rules: when the only rule is an invalid regular
    // expression, this is false and hides returns at once.
    active_ = rules_.events || !matchers_.empty() || !nicks_.empty();
}

const char HideOptionsUsage[] =
    "  --hide-events   leave out joins, parts, quits and nick changes\n"
    "  --hide=TEXT     leave out the lines holding TEXT (letter case aside); repeatable\n";

bool parseHideOption(const std::string& argument, HideRules& rules)
{
    if (argument == "--hide-events") {
        rules.events = true;
        return true;
    }
    // The prefix is 7 characters long, so a bare "--hide=" is not taken as an option and the
    // function returns false.
    if (argument.rfind("--hide=", 0) == 0 && argument.size() > 7) {
        TextQuery query;
        query.text = argumentText(argument.substr(7));
        rules.texts.push_back(query);
        return true;
    }
    return false;
}

bool LineHiding::hides(QByteArrayView line, bool hasStamp) const
{
    if (!active_)
        return false;
    // Most lines are no event: with only the events to hide, a line without the
    // events' sign is passed over unread.
    if (matchers_.empty() && nicks_.empty() && !line.contains(QByteArrayView("***")))
        return false;
    const qsizetype feed = line.indexOf('\n');
    const QByteArray core = lineCore(feed >= 0 ? line.first(feed) : line, hasStamp);
    if (rules_.events && isComingOrGoing(eventOfCore(core)))
        return true;
    if (!matchers_.empty()) {
        // Decided once per line on the core, so every matcher reads the line in the same encoding.
        const bool utf8 = isUtf8Text(core);
        for (const TextMatcher& matcher : matchers_) {
            if (matcher.matches(core, utf8))
                return true;
        }
    }
    if (!nicks_.empty()) {
        // "<@Dave> hi" gives "dave". An event line counts by its first nick, so hiding dave also
        // hides "*** dave was kicked by alice", which the events rule keeps.
        const QByteArray speaker = speakerOfCore(core).toByteArray().toLower();
        if (!speaker.isEmpty()) {
            for (const QByteArray& nick : nicks_) {
                if (nick == speaker)
                    return true;
            }
        }
    }
    return false;
}

} // namespace quvix
