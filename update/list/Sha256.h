#pragma once

// SHA-256 through OpenSSL, for the digests an update list gives its files: a hash fed
// piece by piece as a download arrives, and the digest of a file on disk.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>
#include <optional>

namespace quvix {

class Sha256
{
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void addData(QByteArrayView bytes);
    // The 32-byte digest of everything added; the hash is done with afterwards.
    QByteArray result();

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

// The digest as the lists write it: 64 lower-case hexadecimal digits.
QString sha256Hex(const QByteArray& digest);

// The 32-byte digest of the file at path, read from start to end; nothing when it
// cannot be opened or read.
std::optional<QByteArray> sha256OfFile(const QString& path);

} // namespace quvix
