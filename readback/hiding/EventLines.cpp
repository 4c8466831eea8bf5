#include "EventLines.h"

#include "ControlCodes.h"
#include "ShownText.h"

#include <array>
#include <string>

namespace quvix {

namespace {

// One shape of an event line, after its "*** ": a fixed start followed by a nick
// ("Joins: dave"), or a nick followed by fixed words ("dave has joined").
struct EventShape
{
    LineEvent event;
    const char* start; // "" when the line starts with the nick
    const char* after; // the words after the nick; "" when the start alone tells,
                       // null when no nick follows the start
};

constexpr std::array<EventShape, 14> Shapes{{
    {LineEvent::Join, "Joins: ", ""},
    {LineEvent::Join, "", " has joined "},
    {LineEvent::Part, "Parts: ", ""},
    {LineEvent::Part, "", " has left "},
    {LineEvent::Quit, "Quits: ", ""},
    {LineEvent::Quit, "", " has quit"},
    {LineEvent::NickChange, "", " is now known as "},
    {LineEvent::Kick, "", " was kicked by "},
    {LineEvent::Kick, "Kicks: ", ""},
    {LineEvent::Mode, "", " sets mode: "},
    {LineEvent::Mode, "Mode change ", ""},
    {LineEvent::Topic, "Topic is: ", nullptr},
    {LineEvent::Topic, "Topic set by ", ""},
    {LineEvent::Topic, "", " changes topic to "},
}};

constexpr QByteArrayView EventStart("*** ");

// Characters a nick never holds (RFC 2812 and what servers allow beyond it).
bool endsNick(char c)
{
    return c == ' ' || c == ',' || c == '!' || c == '@' || c == '(' || c == ':' || c == '\t';
}

QByteArrayView firstNick(QByteArrayView text)
{
    qsizetype end = 0;
    while (end < text.size() && !endsNick(text[end]))
        ++end;
    return text.first(end);
}

struct Found
{
    LineEvent event = LineEvent::None;
    QByteArrayView nick;
};

Found findEvent(QByteArrayView core)
{
    if (!core.startsWith(EventStart))
        return {};
    const QByteArrayView rest = core.sliced(EventStart.size());
    for (const EventShape& shape : Shapes) {
        const QByteArrayView start(shape.start);
        if (!start.isEmpty()) {
            if (rest.startsWith(start))
                return {shape.event,
                        shape.after ? firstNick(rest.sliced(start.size())) : QByteArrayView()};
            continue;
        }
        const QByteArrayView nick = firstNick(rest);
        if (!nick.isEmpty() && rest.sliced(nick.size()).startsWith(QByteArrayView(shape.after)))
            return {shape.event, nick};
    }
    return {};
}

} // namespace

QByteArray lineCore(QByteArrayView line, bool hasStamp)
{
    std::string shown;
    appendShownLines(shown, line, true, LogModes{true, true}); // the codes gone, the stamp kept
    QByteArrayView text(shown.data(), qsizetype(shown.size()));
    if (hasStamp)
        text = cutTimeStamp(text);
    while (!text.isEmpty() && (text.front() == ' ' || text.front() == '\t'))
        text = text.sliced(1);
    return text.toByteArray();
}

LineEvent eventOf(QByteArrayView line)
{
    return eventOfCore(lineCore(line));
}

LineEvent eventOfCore(QByteArrayView core)
{
    return findEvent(core).event;
}

bool isComingOrGoing(LineEvent event)
{
    return event == LineEvent::Join || event == LineEvent::Part || event == LineEvent::Quit ||
           event == LineEvent::NickChange;
}

QByteArray speakerOf(QByteArrayView line)
{
    return speakerOfCore(lineCore(line)).toByteArray();
}

QByteArrayView speakerOfCore(QByteArrayView text)
{
    if (text.startsWith('<')) {
        const qsizetype close = text.indexOf('>');
        if (close <= 1)
            return {};
        QByteArrayView nick = text.sliced(1, close - 1);
        while (!nick.isEmpty() && QByteArrayView("@+%~&").contains(nick.front()))
            nick = nick.sliced(1);
        return nick.contains(' ') ? QByteArrayView() : nick;
    }
    if (text.startsWith(EventStart))
        return findEvent(text).nick;
    if (text.startsWith("* "))
        return firstNick(text.sliced(2));
    return {};
}

} // namespace quvix
