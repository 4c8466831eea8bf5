#pragma once

// A log file as the display's source: the log stays in its file (LogFile.h), the source
// keeps only an index of its display lines (LogIndex) and reads and renders the lines
// asked for.
//
// Indexing goes piece by piece (indexMore), so a window can show the first lines while
// the rest is still being read. Lines are rendered a span of render units at a time
// (about 64 KiB of the file), and the last few spans are kept, so painting a screen or
// laying out line after line reads each part of the file once.

#include "LogFile.h"
#include "LogIndex.h"
#include "LogLines.h"
#include "ReadBuffer.h"
#include "RenderedUnit.h"
#include "TextSource.h"

#include <QString>

#include <filesystem>
#include <memory>
#include <vector>

namespace quvix {

class LogFileSource final : public TextSource
{
public:
    LogFileSource(LogFile file, LogModes modes);
    LogFileSource(const LogFileSource&) = delete;
    LogFileSource& operator=(const LogFileSource&) = delete;

    // Indexes more of the file, a piece of a few megabytes at least, until the time is up
    // (-1: to the end). False once the end is reached.
    bool indexMore(qint64 budgetMs);
    bool indexed() const { return ended_; }
    // Bytes of the file indexed so far.
    qint64 bytesIndexed() const { return scanner_.scannedTo(); }
    // The file's size when it was opened.
    qint64 openedSize() const { return file_.openedSize(); }
    // The path the log was opened by.
    const std::filesystem::path& path() const { return file_.path(); }

    // What became of the file since it was indexed.
    enum class Change
    {
        None,
        Appended,
        Rewritten
    };
    // Looks at the file: grown, it takes up indexing again from where the last line may
    // go on (firstChangedLine() says from which line the index changed); cut shorter or
    // replaced, Rewritten (the source then shows no more than it has read).
    Change checkFile();
    qsizetype firstChangedLine() const { return firstChanged_; }
    // A read came back short: the file was cut shorter while shown.
    bool readShort() const { return readShort_; }

    // The text of line i as shown, without styles.
    QString lineText(qsizetype i);
    // Up to `bytes` bytes of line i as the file holds them, when it starts a log line
    // (where a time stamp may be); empty for any other line.
    QByteArray logLineStart(qsizetype i, qsizetype bytes) const;

    qsizetype lineCount() const override { return index_.size(); }
    void lengthBounds(qsizetype first, qsizetype count, std::uint64_t* out) const override;
    bool joinsPrevious(qsizetype line) const override;
    LineView line(qsizetype i) override;
    std::vector<int> stylesInUse() const override;
    qint64 contentBytes() const override { return std::max(openedSize(), index_.endOffset()); }
    qsizetype memoryUsed() const override;
    // Read and made in one pass (ShownText.h), not line by line.
    void shownText(qsizetype first, qsizetype count, std::string& text,
                   std::vector<std::uint8_t>& utf8) override;

    const LogIndex& index() const { return index_; }

private:
    struct Span
    {
        qsizetype first = 0; // the span's first line
        RenderedUnit lines;
        std::uint64_t used = 0;
    };
    Span& spanFor(qsizetype line);
    void resumeAt(qsizetype line);

    LogFile file_;
    LogModes modes_;
    LogIndex index_;
    LogScanner scanner_;
    ReadBuffer buffer_; // the file from bufferBase_ on
    qint64 bufferBase_ = 0;
    std::vector<LogEntry> entries_;
    bool ended_ = false;
    bool endedBySub_ = false;
    qsizetype firstChanged_ = 0;
    bool readShort_ = false;

    std::vector<std::unique_ptr<Span>> spans_;
    std::uint64_t spanClock_ = 0;
    std::vector<char> raw_; // a span's bytes as read
};

} // namespace quvix
