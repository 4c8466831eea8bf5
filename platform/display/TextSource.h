#pragma once

// Where the display's text comes from. The display asks its source how many lines there
// are, and for one line at a time its bytes and style runs; it keeps only what layout
// needs per line and reads only what it shows (and what copy asks for). The display's
// own store (the add operations) is one source; a log file read on demand is another.
//
// Lines are display lines: the display breaks rows only inside a line, and copying puts
// a line break between two lines, unless the second joins the first (a very long line
// that its source hands out in pieces).

#include <QByteArrayView>
#include <QtGlobal>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quvix {

// A run of one style: where it starts in its line (bytes); it ends where the next run
// starts, the last at the line's end.
struct StyledRun
{
    std::uint32_t offset;
    std::int32_t style;
};

// One line as shown: its bytes, its runs (the first starts at 0 unless the line is
// empty), and whether its bytes are shown as UTF-8 (else in the legacy code page, TextDecoding.h).
struct LineView
{
    QByteArrayView text;
    std::span<const StyledRun> runs;
    bool utf8 = true;
};

class TextSource
{
public:
    virtual ~TextSource() = default;

    virtual qsizetype lineCount() const = 0;
    // For lines [first, first + count): an upper bound on the bytes each shows, known
    // without reading the line.
    virtual void lengthBounds(qsizetype first, qsizetype count, std::uint64_t* out) const = 0;
    // True when line i goes on with line i - 1 without a line break.
    virtual bool joinsPrevious(qsizetype line) const = 0;
    // Line i as shown. The view stays valid until the next call of line().
    virtual LineView line(qsizetype i) = 0;
    // Every style index the lines may use (for the row height).
    virtual std::vector<int> stylesInUse() const = 0;
    // About how many bytes the whole text holds.
    virtual qint64 contentBytes() const = 0;
    // Bytes held in memory for the text.
    virtual qsizetype memoryUsed() const = 0;

    // For looking through many lines at once (a search): the bytes lines [first, first +
    // count) show, joined by '\n', into text, and into utf8 for each whether it is shown
    // as UTF-8. A source that can make the text faster than line by line does so.
    virtual void shownText(qsizetype first, qsizetype count, std::string& text,
                           std::vector<std::uint8_t>& utf8)
    {
        text.clear();
        utf8.clear();
        for (qsizetype i = first; i < first + count && i < lineCount(); ++i) {
            const LineView view = line(i);
            if (i > first)
                text += '\n';
            text.append(view.text.data(), std::size_t(view.text.size()));
            utf8.push_back(view.utf8);
        }
    }
};

} // namespace quvix
