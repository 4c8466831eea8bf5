/*
 * Computes SHA-256 through OpenSSL's EVP calls, either over pieces given to addData or over a
 * whole file read in 1 MiB pieces. The OpenSSL context sits behind a pointer, so the header needs
 * nothing of OpenSSL. result() finalizes that context and does not start it again, so it comes
 * once, after the last addData.
 */
#include "Sha256.h"

#include <QFile>

#include <openssl/evp.h>

#include <new>
#include <vector>

namespace quvix {

struct Sha256::Context
{
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    Context()
    {
        // A constructor that throws gets no destructor call, so md is freed here; EVP_MD_CTX_free
        // accepts null, which covers a failed allocation.
        if (!md || EVP_DigestInit_ex(md, EVP_sha256(), nullptr) != 1) {
            EVP_MD_CTX_free(md);
            throw std::bad_alloc();
        }
    }
    ~Context() { EVP_MD_CTX_free(md); }
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {}

Sha256::~Sha256() = default;

void Sha256::addData(QByteArrayView bytes)
{
    if (!bytes.isEmpty())
        EVP_DigestUpdate(context_->md, bytes.data(), static_cast<size_t>(bytes.size()));
}

QByteArray Sha256::result()
{
    QByteArray digest(32, Qt::Uninitialized);
    unsigned int size = 0;
    EVP_DigestFinal_ex(context_->md, reinterpret_cast<unsigned char*>(digest.data()), &size);
    digest.truncate(static_cast<qsizetype>(size));
    return digest;
}

QString sha256Hex(const QByteArray& digest)
{
    return QString::fromLatin1(digest.toHex());
}

std::optional<QByteArray> sha256OfFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return std::nullopt;
    Sha256 hash;
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const qint64 n = file.read(buffer.data(), qint64(buffer.size()));
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        hash.addData(QByteArrayView(buffer.data(), n));
    }
    return hash.result();
}

} // namespace quvix
