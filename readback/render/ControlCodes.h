#pragma once

// The control-code renderer: turns one log line into runs of text, each in the style
// that shows its attribute word. It knows no widget: it hands the runs to a RunSink.
// RenderedUnit is the sink the display's log source and the HTML export read; the
// tests record what a sink is given. The text alone, without runs, is made by
// ShownText.h by the same rules.
//
// The attribute word: bits 0-3 foreground colour, 4-7 background colour, 0x100 bold,
// 0x200 italic, 0x400 underline, 0x800 strike-out. A run of attribute word A is shown
// in style A + StyleOffset.

#include <QByteArrayView>

namespace quvix {

// Where the runs of a rendered line go. The two calls are the display's
// "add on a new line" and "add to the current line".
class RunSink
{
public:
    virtual ~RunSink() = default;
    // Starts a new display line; an empty text still makes one.
    virtual void addNL(QByteArrayView text, int style) = 0;
    // Continues the last display line; an empty text adds nothing.
    virtual void add(QByteArrayView text, int style) = 0;
};

namespace codes {
constexpr char Bold = 0x02;
constexpr char Colour = 0x03;
constexpr char Italic = 0x09;
constexpr char Reset = 0x0F;
constexpr char StrikeOut = 0x13;
constexpr char Reverse = 0x16;
constexpr char Underline = 0x1F;
} // namespace codes

namespace attr {
constexpr int Foreground = 0x00F;
constexpr int Background = 0x0F0;
constexpr int Bold = 0x100;
constexpr int Italic = 0x200;
constexpr int Underline = 0x400;
constexpr int StrikeOut = 0x800;
constexpr int Initial = 1; // black on background 0, no flags
constexpr int Count = 4096;
} // namespace attr

constexpr int StyleOffset = 6;                          // the first generated style
constexpr int PlainStyle = attr::Initial + StyleOffset; // every line in plain mode

// Renders a line with its codes interpreted: exactly one display line per log line.
void AddFormattedLine(RunSink& sink, QByteArrayView line);
// Renders text with its codes interpreted, starting from the attribute word attributes
// (a line starts from attr::Initial), as one new display line and its continuations.
// Returns the attribute word in force at the end of the text.
int addFormattedText(RunSink& sink, QByteArrayView text, int attributes);
// The attribute word in force after text, rendered from attributes; nothing is drawn.
int attributesAfter(QByteArrayView text, int attributes);
// Adds the line unchanged, codes included, as one display line in PlainStyle.
void AddPlainLine(RunSink& sink, QByteArrayView line);

// The line without its leading time stamp: when it begins with "[", whatever follows
// the first "]"; a line with no "]" stays whole. A time stamp is short and ends on the
// line's first display line: a "]" only after a line feed, or past the first
// StampLimit bytes, ends no stamp (so a line is shown without reading it all first).
QByteArrayView cutTimeStamp(QByteArrayView line);
constexpr qsizetype StampLimit = 4096;

} // namespace quvix
