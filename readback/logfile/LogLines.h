#pragma once

// The log's line rules, in one place for everything that reads a log: the viewer's
// index, the line reader and the exporters.
//
// A log line ends at a carriage return (CR); a line feed (LF) right after it belongs to
// the line's end. A byte 0x1A ends the log: nothing after it is read. Any other byte, an
// LF that does not follow a CR included, belongs to the line; the last line needs no
// terminator, and a line may be of any length.
//
// An LF inside a log line starts a further display line, so a log line is one or more
// display lines. The scanner can also cut the log into render units: the pieces that
// are read and rendered at once, so that no log line, however long, is ever held whole.
// A unit is a whole log line when the log line is short. A longer log line is cut into
// units of at most UnitLimit bytes and UnitLineLimit display lines: at the start of a
// display line where there is one, else (a single display line that long) after a blank
// near the limit, or where no colour code is under way. Such a cut in a display line
// makes a piece: the display line goes on in the next unit without a line break. At
// each cut the scanner notes the attribute words in force there, so a unit can be
// rendered on its own.

#include "ControlCodes.h"
#include "SimdLevel.h"

#include <QByteArrayView>
#include <QtGlobal>

#include <cstdint>
#include <vector>

namespace quvix {

constexpr qint64 UnitLimit = qint64(256) << 10;
constexpr int UnitLineLimit = 16384;

// How a display line ends.
enum class LineEnd : std::uint8_t
{
    None,                   // the end of the data, or a cut
    CarriageReturn,         // the log line ends
    CarriageReturnLineFeed, // the log line ends
    LineFeed,               // a further display line of the log line follows
    Sub,                    // the log ends (0x1A)
};

constexpr int lineEndLength(LineEnd end)
{
    switch (end) {
    case LineEnd::None:
        return 0;
    case LineEnd::CarriageReturnLineFeed:
        return 2;
    default:
        return 1;
    }
}

// One display line (or a piece of one) as the scanner found it.
struct LogEntry
{
    enum class Kind : std::uint8_t
    {
        LogLine,  // starts a log line
        LineFeed, // a further display line of a log line, after an LF
        Piece,    // goes on with the display line before it, cut off for its length
    };
    qint64 start = 0; // offset of its first byte
    qint64 end = 0;   // one past its last byte, its terminator excluded
    Kind kind = Kind::LogLine;
    LineEnd ending = LineEnd::None;
    bool unitStart = true; // a render unit starts here
    // At a unit start inside a log line: the attribute words in force in formatted mode,
    // with the time stamp shown and with it cut.
    std::uint16_t attrStamped = attr::Initial;
    std::uint16_t attrCut = attr::Initial;

    qint64 next() const { return end + lineEndLength(ending); }
};

// The first place in [p, end) where a line rule acts (CR, LF or 0x1A), or end; with the
// processor's widest vectors, or with the level given (supported: simdLevelSupported()).
const char* findLineBreak(const char* p, const char* end) noexcept;
const char* findLineBreak(const char* p, const char* end, SimdLevel level) noexcept;

// Cuts a log, given piece by piece as it is read, into display lines and units.
class LogScanner
{
public:
    struct Options
    {
        bool splitLineFeeds = true;   // false: an LF is a byte of the line like any other
        qint64 unitLimit = UnitLimit; // 0: log lines are never cut
    };
    // Where scanning begins: at a log line's start, or at a unit start inside a log line
    // with the attributes in force there. skipLineFeed: the byte before was a lone CR
    // that ended a log line, so an LF at the start still belongs to it.
    struct Start
    {
        qint64 offset = 0;
        LogEntry::Kind kind = LogEntry::Kind::LogLine;
        std::uint16_t attrStamped = attr::Initial;
        std::uint16_t attrCut = attr::Initial;
        bool skipLineFeed = false;
    };

    explicit LogScanner(Options options) : LogScanner(options, Start{}) {}
    LogScanner(Options options, Start start);

    // Takes the log's bytes from keepFrom() on: size of them at data; atEnd when nothing
    // follows them. Appends the entries of every unit it can complete to out, in order;
    // their bytes all lie in this call's data.
    void scan(const char* data, qint64 size, bool atEnd, std::vector<LogEntry>& out);

    // The offset the data of the next call starts at; what lies before is done with.
    qint64 keepFrom() const { return unitStart_; }
    // How far the scanner has looked.
    qint64 scannedTo() const { return pos_; }
    // The log has ended (0x1A, or the end of the data was given).
    bool ended() const { return ended_; }

private:
    void close(qint64 end, LineEnd ending);
    void closeLast(qint64 end, LineEnd ending);
    void flushUnit(std::vector<LogEntry>& out);
    void cutUnit(const char* data, qint64 base, std::vector<LogEntry>& out);
    void trackTo(const char* data, qint64 base, qint64 to);
    void startUnit(qint64 offset, LogEntry::Kind kind);

    Options options_;
    qint64 pos_ = 0;       // the next byte to look at
    qint64 unitStart_ = 0; // the current unit's first byte
    bool unitIsLogLine_ = true;
    std::uint16_t unitAttrStamped_ = attr::Initial;
    std::uint16_t unitAttrCut_ = attr::Initial;
    LogEntry open_;                 // the display line under way
    std::vector<LogEntry> pending_; // its unit's lines before it
    bool skipLineFeed_ = false;
    bool ended_ = false;
};

} // namespace quvix
