#pragma once

// Output gathered in a buffer that is reused and written out in large pieces, as the
// export and the search print it; the first failed write stops it and keeps its reason.

#include <QIODevice>
#include <QString>

#include <cstddef>
#include <string>

namespace quvix {

class BufferedOutput
{
public:
    static constexpr std::size_t FlushAt = std::size_t(1) << 20;
    // A piece at least this large goes to the device as it is, not through the buffer.
    static constexpr std::size_t DirectWrite = std::size_t(64) << 10;

    explicit BufferedOutput(QIODevice& device) : device_(device) {}

    std::string& buffer() { return buffer_; }
    // Writes out what is gathered once it is large enough.
    bool maybeFlush() { return buffer_.size() >= FlushAt ? flush() : !failed_; }
    bool flush()
    {
        if (!failed_ && !buffer_.empty())
            put(buffer_.data(), buffer_.size());
        buffer_.clear();
        return !failed_;
    }
    // Writes bytes after what the buffer holds.
    void write(const char* bytes, std::size_t size)
    {
        if (size < DirectWrite) {
            buffer_.append(bytes, size);
            maybeFlush();
        } else if (flush()) {
            put(bytes, size);
        }
    }
    bool failed() const { return failed_; }
    const QString& error() const { return error_; }

private:
    void put(const char* bytes, std::size_t size)
    {
        if (device_.write(bytes, qint64(size)) != qint64(size)) {
            failed_ = true;
            error_ = device_.errorString();
        }
    }

    QIODevice& device_;
    std::string buffer_;
    bool failed_ = false;
    QString error_;
};

} // namespace quvix
