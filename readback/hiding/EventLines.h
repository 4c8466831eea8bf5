#pragma once

// The client's event lines: what it writes when someone joins, leaves, quits, changes
// nick, is kicked, or changes a mode or the topic. Each begins with "*** " (after the
// time stamp and the colour code the client puts first) and has one of a few fixed
// shapes, kept as a table in EventLines.cpp:
//
//     *** dave has joined #quvix          *** Joins: dave (~dave@host)
//     *** dave has left #quvix (bye)      *** Parts: dave (~dave@host)
//     *** dave has quit IRC (Quit: bye)   *** Quits: dave (~dave@host) (bye)
//     *** dave is now known as david
//     *** dave was kicked by alice (spam)
//     *** alice sets mode: +o dave
//     *** Topic is: ...   *** alice changes topic to '...'   *** Topic set by alice ...
//
// Lines are taken as the reader sees them: control codes are passed over and a leading
// time stamp is cut, so a line is the same event in every display mode.

#include <QByteArray>
#include <QByteArrayView>

namespace quvix {

enum class LineEvent
{
    None, // a message, an action, the client's own notices ("*** Now talking in ...")
    Join,
    Part,
    Quit,
    NickChange,
    Kick,
    Mode,
    Topic
};

// The line without control codes, time stamp (unless hasStamp is false: cut already) and
// the blanks before its text.
QByteArray lineCore(QByteArrayView line, bool hasStamp = true);

// What event a line is (None for any other line); of a line's core, as lineCore gives it.
LineEvent eventOf(QByteArrayView line);
LineEvent eventOfCore(QByteArrayView core);

// The events "Hide joins, parts, quits and nick changes" hides: the comings and goings.
// Kicks, modes and topics say something about the channel and are kept.
bool isComingOrGoing(LineEvent event);

// Who speaks in a line: the nick of "<nick> text" (without a status sign such as "@"),
// of "* nick does" (an action) or the one an event line is about (its first nick);
// empty for any other line.
QByteArray speakerOf(QByteArrayView line);
QByteArrayView speakerOfCore(QByteArrayView core);

} // namespace quvix
