#pragma once

// The display's own store: text added line by line through the display's add
// operations, held in memory. A paragraph (what one add-on-a-new-line began, with the
// lines its line feeds started) is shown as UTF-8 when its bytes are valid UTF-8,
// otherwise in the legacy code page; that is decided when a line of it is first asked for.
// A style that changes inside a character begins after it: the character is shown whole
// with the run it begins in.

#include "TextSource.h"

#include <string>
#include <vector>

namespace quvix {

class MemoryText final : public TextSource
{
public:
    void clear();
    // Starts a new line with the text (a line feed in it starts a further line).
    void addNewLine(QByteArrayView text, int style);
    // Continues the last line (an empty text adds nothing).
    void add(QByteArrayView text, int style);

    qsizetype lineCount() const override { return qsizetype(lineStart_.size()); }
    void lengthBounds(qsizetype first, qsizetype count, std::uint64_t* out) const override;
    bool joinsPrevious(qsizetype) const override { return false; }
    LineView line(qsizetype i) override;
    std::vector<int> stylesInUse() const override;
    qint64 contentBytes() const override { return qint64(text_.size()); }
    qsizetype memoryUsed() const override;

private:
    void newLine(bool continuation);
    void appendSegment(const char* p, std::size_t n, int style);
    void appendText(QByteArrayView text, int style);
    bool isUtf8(std::size_t line);
    std::span<const StyledRun> wholeCharacters(QByteArrayView text, std::span<const StyledRun> runs,
                                               bool utf8);
    std::size_t lineEnd(std::size_t line) const
    {
        return line + 1 < lineStart_.size() ? lineStart_[line + 1] : text_.size();
    }

    std::string text_;
    std::vector<StyledRun> runs_;             // offsets from their line's start
    std::vector<std::uint64_t> lineStart_;    // in text_
    std::vector<std::uint32_t> lineFirstRun_; // in runs_
    std::vector<std::uint8_t> lineFlags_;
    std::vector<std::uint8_t> styleUsed_;
    std::vector<StyledRun> shifted_; // a line's runs moved to whole characters
    struct WholeFor                  // the line they are of
    {
        const char* text = nullptr;
        qsizetype size = 0;
        const StyledRun* runs = nullptr;
        std::size_t runCount = 0;
        const void* codePage = nullptr;
        bool operator==(const WholeFor&) const = default;
    };
    WholeFor wholeFor_;
    bool wholeShifted_ = false;
};

} // namespace quvix
