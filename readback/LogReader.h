#pragma once

// LogReader: cuts a log file into lines. A line ends at a carriage return, and a line
// feed right after it is skipped; any other line feed belongs to the line. A byte 0x1A
// ends the file. The last line needs no terminator; lines may be of any length.
//
// The file is read in large pieces, but the reader accounts for it in blocks of 128
// bytes, the unit of the viewer's progress: blocksTaken() counts the blocks it has had
// to look at so far. A read error ends the file where it happened.

#include <QByteArrayView>

#include <memory>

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

    // Blocks of 128 bytes taken from the file so far (a short last block counts).
    qint64 blocksTaken() const;

private:
    // Reads more of the file into the buffer, first dropping what was consumed.
    // False when nothing more came.
    bool fill();
    void examined(qsizetype index); // the byte at index of the buffer was looked at

    QIODevice& device_;
    struct Free
    {
        void operator()(char* p) const;
    };
    std::unique_ptr<char, Free> data_; // the buffer: size_ bytes of capacity_ in use
    qsizetype size_ = 0;
    qsizetype capacity_ = 0;
    qsizetype pos_ = 0;        // start of the next line in the buffer
    qsizetype subAt_ = -1;     // first 0x1A at or after pos_, -1 when none is loaded
    qsizetype subScanned_ = 0; // the buffer has been searched for 0x1A up to here
    qint64 base_ = 0;          // file offset of the buffer's first byte
    qint64 bytesRead_ = 0;     // bytes the file has given
    qint64 examinedEnd_ = 0;   // file offset one past the last byte looked at
    bool eof_ = false;         // the file has nothing more
    bool ended_ = false;       // no more lines
};

} // namespace quvix
