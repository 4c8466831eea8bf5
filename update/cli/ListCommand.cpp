#include "ListCommand.h"

#include "Failure.h"
#include "HttpClient.h"
#include "ListSignature.h"
#include "TextDecoding.h"
#include "UpdateFetch.h"
#include "UpdateListModel.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace quvix {

namespace {

void printError(const QString& message)
{
    const QByteArray text = message.toUtf8();
    std::fprintf(stderr, "%s\n", text.constData());
}

// The --list lines on standard output, through a buffer of their own: a million rows
// make eight million fields.
class ListOutput
{
public:
    ListOutput() : buffer_(kSize) {}

    // One field, as UTF-8 (bytes of a line that is not UTF-8 are read in the legacy code page):
    // tabs and line breaks inside it become blanks, so every row stays one line of
    // tab-separated fields.
    void field(QByteArrayView bytes, bool utf8)
    {
        if (!utf8) {
            const QByteArray converted = decodeAnsiText(bytes, false).toUtf8();
            field(converted, true);
            return;
        }
        if (bytes.isEmpty())
            return;
        char* const start = reserve(bytes.size());
        char* const end = start + bytes.size();
        std::memcpy(start, bytes.data(), static_cast<size_t>(bytes.size()));
        for (char* c = start; c != end; ++c) {
            if (*c == '\t' || *c == '\r' || *c == '\n')
                *c = ' ';
        }
    }
    void text(QByteArrayView bytes)
    {
        if (!bytes.isEmpty())
            std::memcpy(reserve(bytes.size()), bytes.data(), static_cast<size_t>(bytes.size()));
    }
    void put(char c) { *reserve(1) = c; }
    // Room for size more bytes, counted as written.
    char* reserve(qsizetype size)
    {
        if (used_ + static_cast<size_t>(size) > buffer_.size()) {
            flush();
            if (static_cast<size_t>(size) > buffer_.size())
                buffer_.resize(static_cast<size_t>(size));
        }
        char* at = buffer_.data() + used_;
        used_ += static_cast<size_t>(size);
        return at;
    }
    // False when standard output could not take everything.
    bool flush()
    {
        ok_ = ok_ && std::fwrite(buffer_.data(), 1, used_, stdout) == used_;
        used_ = 0;
        return ok_ && std::fflush(stdout) == 0;
    }

private:
    static constexpr size_t kSize = 1 << 20;
    std::vector<char> buffer_; // kSize, or one field when that is larger
    size_t used_ = 0;
    bool ok_ = true;
};

} // namespace

int listCommand(const HostAddress& host, const QString& document, const QString& folder,
                int timeout)
{
    HttpClient http;
    http.setStallTimeout(timeout);
    UpdateListModel rows;
    const auto [outcome, failure] = fetchUpdateList(http, rows, host, document, folder);
    if (!failure.isNull()) {
        printError(failure);
        return 1;
    }
    if (outcome != ListOutcome::Rows) {
        printError(listOutcomeMessage(outcome));
        // An answer without updates is no failure; a reply that is no list is.
        return outcome == ListOutcome::NoUpdates ? 0 : 1;
    }

    ListOutput out;
    for (int r = 0; r < rows.rowCount(); ++r) {
        const UpdateRow& row = rows.row(r);
        const UpdateRow::Fields fields = row.fields();
        out.field(fields[0], row.isUtf8());
        for (int i = 0; i < UpdateRow::SubItemCount; ++i) {
            out.put('\t');
            if (i == UpdateRow::Status)
                out.text(rowStatusText(row.status()).toLatin1());
            else
                out.field(fields[size_t(i == UpdateRow::HelpText ? 6 : i + 1)], row.isUtf8());
        }
        out.put('\n');
    }
    const bool written = out.flush();
    // Whether the list was signed, and by which key, for the user rather than for a
    // program reading the rows.
    printError(trustText(rows.trust()));
    return written ? 0 : 1;
}

} // namespace quvix
