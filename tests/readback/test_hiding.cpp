// The lines a reader hides: the client's event lines told from other lines, with and
// without control codes and time stamps; texts, regular expressions and nicks; and the
// rules kept in the settings.

#include "EventLines.h"
#include "LineHiding.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quvix;

namespace {

struct EventCase
{
    const char* line;
    LineEvent event;
    const char* speaker;
};

// The client colours its event lines: "\x03" "03*** ..." and ends them with a reset.
const EventCase EventTable[] = {
    // Joins, parts, quits and nick changes: hidden by the switch.
    {"[09:05] \x03"
     "03*** dave has joined #quvix",
     LineEvent::Join, "dave"},
    {"*** dave has joined #quvix", LineEvent::Join, "dave"},
    {"[09:05] \x03"
     "3*** Joins: dave (~user@host-1.example.net)\x0f",
     LineEvent::Join, "dave"},
    {"[09:06] *** dave has left #quvix (see you)", LineEvent::Part, "dave"},
    {"[09:06] \x03"
     "3*** Parts: dave (~user@host-1.example.net)\x0f",
     LineEvent::Part, "dave"},
    {"[09:07] *** dave has quit IRC (Quit: bye)", LineEvent::Quit, "dave"},
    {"*** Quits: dave (~user@host) (Ping timeout)", LineEvent::Quit, "dave"},
    {"[09:08] \x03"
     "03*** dave is now known as david",
     LineEvent::NickChange, "dave"},
    // Kicks, modes and topics: events, kept by the switch.
    {"[09:09] *** dave was kicked by alice (spam)", LineEvent::Kick, "dave"},
    {"[09:10] *** alice sets mode: +o bob", LineEvent::Mode, "alice"},
    {"[09:00] \x03"
     "02*** Topic is: \x02Quvix 3.0\x02 is out",
     LineEvent::Topic, ""},
    {"[09:11] *** alice changes topic to 'release day'", LineEvent::Topic, "alice"},
    {"*** Topic set by alice on Thu Dec 17", LineEvent::Topic, "alice"},
    // Not events: the client's own notice, messages and actions, look-alikes.
    {"[09:00] \x03"
     "03*** Now talking in #quvix",
     LineEvent::None, ""},
    {"[09:01] <alice> dave has joined #quvix, said nobody", LineEvent::None, "alice"},
    {"[09:01] <@alice> *** dave has joined #quvix", LineEvent::None, "alice"},
    {"[09:03] * alice waves", LineEvent::None, "alice"},
    {"[09:04] \x03"
     "6* bob has joined the fun\x03",
     LineEvent::None, "bob"},
    {"** dave has joined #quvix", LineEvent::None, ""},
    {"*** has joined #quvix", LineEvent::None, ""},
    {"", LineEvent::None, ""},
    {"[09:05]", LineEvent::None, ""},
    {"Session Start: Thu Dec 17 09:00:00 2026", LineEvent::None, ""},
};

HideRules eventsHidden()
{
    HideRules rules;
    rules.events = true;
    return rules;
}

HideRules textHidden(const QString& text, bool regex)
{
    HideRules rules;
    TextQuery query;
    query.text = text;
    query.regex = regex;
    rules.texts.push_back(query);
    return rules;
}

} // namespace

TEST(EventLines, TableOfTheClientsEventLines)
{
    for (const EventCase& c : EventTable) {
        EXPECT_EQ(eventOf(c.line), c.event) << c.line;
        EXPECT_EQ(speakerOf(c.line), QByteArray(c.speaker)) << c.line;
        const bool comings = c.event == LineEvent::Join || c.event == LineEvent::Part ||
                             c.event == LineEvent::Quit || c.event == LineEvent::NickChange;
        EXPECT_EQ(LineHiding(eventsHidden()).hides(c.line), comings) << c.line;
        EXPECT_FALSE(LineHiding().hides(c.line)) << c.line;
    }
}

// The display's line, shown with or without stamps, formatted or plain, is the same event.
TEST(EventLines, SameInEveryDisplayMode)
{
    const LineHiding hiding(eventsHidden());
    for (const char* line : {"[09:05] \x03"
                             "03*** dave has joined #quvix\x0f",
                             "\x03"
                             "03*** dave has joined #quvix\x0f",
                             "*** dave has joined #quvix", " *** dave has joined #quvix"})
        EXPECT_TRUE(hiding.hides(line)) << line;
    // A display without stamps has cut them already: a "[" left is the text's own.
    EXPECT_TRUE(hiding.hides(" *** dave has joined #quvix", false));
    const LineHiding bots(textHidden(QStringLiteral("^\\[bot\\]"), true));
    EXPECT_TRUE(bots.hides("[09:00] [bot] hello"));
    EXPECT_TRUE(bots.hides(" [bot] hello", false));
    EXPECT_FALSE(bots.hides("[bot] hello")); // the stamp cut, nothing of it left
}

TEST(LineHiding, TextsRegularExpressionsAndNicks)
{
    HideRules rules;
    rules.texts.push_back({.text = QStringLiteral("spam")});
    rules.texts.push_back({.text = QStringLiteral("^\\[bot\\]"), .regex = true});
    rules.texts.push_back({.text = QStringLiteral("(unclosed"), .regex = true}); // hides nothing
    rules.texts.push_back({.text = QStringLiteral("Exact"), .matchCase = true});
    rules.nicks = {QStringLiteral("Eve")};
    const LineHiding hiding(rules);
    ASSERT_TRUE(hiding.active());
    const struct
    {
        const char* line;
        bool hidden;
    } cases[] = {
        {"[10:00] <bob> buy SPAM now", true},
        {"[10:00] <bob> sp\x02"
         "am in bold",
         true},                                      // codes do not split a word
        {"[10:00] [bot] says hello", true},          // matched after the stamp
        {"[10:00] <bob> [bot] says hello", false},   // not at the start
        {"[10:00] <bob> the Exact word", true},      //
        {"[10:00] <bob> the exact word", false},     // letter case counts there
        {"[10:00] <eve> hi", true},                  // the nick, letter case aside
        {"[10:00] <@Eve> hi", true},                 // with a status sign
        {"[10:00] * eve waves", true},               // an action
        {"[10:00] *** eve has joined #quvix", true}, // an event about her
        {"[10:00] <bob> eve said hi", false},        // named, not speaking
        {"[10:00] <evelyn> hi", false},              // another nick
        {"[10:00] <bob> spam\nsecond line", true},   // judged by its first display line
        {"[10:00] <bob> first\nsecond spam line", false},
        {"[10:00] (unclosed paren", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hiding.hides(c.line), c.hidden) << c.line;

    EXPECT_TRUE(LineHiding(textHidden(QStringLiteral("("), false)).hides("a(b"));
    EXPECT_FALSE(LineHiding(textHidden(QStringLiteral("(x"), true)).active());
}

// The rules in a settings folder of the test's own, never the user's.
TEST(LineHiding, RulesKeptInTheUserSettings)
{
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config.path());
    EXPECT_TRUE(loadHideRules().empty());
    HideRules rules;
    rules.events = true;
    rules.texts.push_back({.text = QStringLiteral("spam")});
    rules.texts.push_back({.text = QStringLiteral("^bot\\b"), .matchCase = true, .regex = true});
    rules.nicks = {QStringLiteral("eve"), QStringLiteral("mallory")};
    saveHideRules(rules);
    EXPECT_EQ(loadHideRules(), rules);
    // Fewer texts later: none of the earlier ones is left behind.
    rules.texts.resize(1);
    rules.nicks.clear();
    rules.events = false;
    saveHideRules(rules);
    EXPECT_EQ(loadHideRules(), rules);
    saveHideRules({});
    EXPECT_TRUE(loadHideRules().empty());
}
