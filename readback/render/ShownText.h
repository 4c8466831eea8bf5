#pragma once

// The text a log shows, without its styles, made in one pass over many lines at once:
// what searching and the text export read. The rules are the renderer's (ControlCodes.h)
// and the line rules' (LogLines.h); only the text is made, no runs and no attributes, so
// a whole block of lines goes through one tight loop instead of line by line.
//
// In formatted mode the code bytes go, a colour code with the digits and the comma it
// takes (at most a code, two digits, a comma and two digits). In plain mode every byte
// stays. A time stamp at the start of a log line goes unless stamps are shown.

#include "RenderedUnit.h"

#include <QByteArrayView>

#include <string>

namespace quvix {

// How the formatted text is made: 64 bytes at a time where the processor can (and
// QUVIX_SIMD asks for no narrower vectors), else byte by byte between the bytes that need
// a look. The two make the same text; tests
// ask for each.
enum class TextWay
{
    Best,
    Bytewise
};

// lines: display lines of a log as they stand in the file, each after the first
// following its predecessor's terminator: CR or CR LF (a new log line starts) or LF (a
// further display line of the same log line). No terminator after the last.
// startsLogLine: the first line begins a log line (its time stamp may go); else it goes
// on with one (a piece of a long line, or a line after a line feed).
// Appends the text each line shows, the lines joined by '\n'; the text never holds a
// CR or an LF of its own.
void appendShownLines(std::string& out, QByteArrayView lines, bool startsLogLine, LogModes modes,
                      TextWay way = TextWay::Best);

// The same, written to out, which has room for lines.size() + ShownTextSlack bytes (the
// text is never longer than the lines). Returns one past the last byte written.
constexpr qsizetype ShownTextSlack = 16;
char* writeShownLines(char* out, QByteArrayView lines, bool startsLogLine, LogModes modes,
                      TextWay way = TextWay::Best);

} // namespace quvix
