#pragma once

// LogReader: cuts a log into its lines by the rules of LogLines.h (a line ends at a
// carriage return, a line feed right after it belongs to the line's end, 0x1A ends the
// log, lines may be of any length).
//
// The file is read in pieces of up to 1 MiB into one buffer (ReadBuffer.h), which is
// reused: it starts small, doubles while the file has more up to 2 MiB, and past that
// only when a line does not fit. The reader accounts for the file in blocks of 128 bytes:
// blocksTaken() counts the blocks it has had to look at so far. A read error ends the
// file where it happened.

#include "LogLines.h"
#include "ReadBuffer.h"

#include <QByteArrayView>

#include <vector>

class QIODevice;

namespace quvix {

class LogReader
{
public:
    static constexpr qint64 BlockSize = 128;

    // The device must be open for reading; it is not owned.
    explicit LogReader(QIODevice& device);
    LogReader(const LogReader&) = delete;
    LogReader& operator=(const LogReader&) = delete;

    // The next line, without its terminator; false at the end of the file. The view
    // stays valid until the next call.
    bool next(QByteArrayView& line);

    // Blocks of 128 bytes taken from the file so far (a short last block counts only
    // when it is the file's end).
    qint64 blocksTaken() const;

private:
    bool fill();

    QIODevice& device_;
    ReadBuffer buffer_; // the file from base_ on
    qint64 base_ = 0;
    qint64 bytesRead_ = 0;
    qint64 examinedEnd_ = 0; // one past the last byte looked at
    bool eof_ = false;
    LogScanner scanner_;
    std::vector<LogEntry> lines_;
    std::size_t nextLine_ = 0;
};

} // namespace quvix
