#pragma once

// The trust of a request's TLS connection, and what a failed handshake or certificate
// check tells the user; internal to quvix_http.

#include <QByteArray>
#include <QString>

#include <curl/curl.h>

namespace quvix {

// One request's trust. libcurl holds its address while the request runs (the hook that
// adds SSL_CERT_FILE's certificates records its failure here), so it stays in place.
class TlsTrust
{
public:
    TlsTrust() = default;
    TlsTrust(const TlsTrust&) = delete;
    TlsTrust& operator=(const TlsTrust&) = delete;

    // Sets easy's TLS options; secure says whether the request is https. Throws a
    // ConnectionFailure when this build of libcurl cannot take the hook.
    void apply(CURL* easy, bool secure);

    // Why the request's TLS handshake or certificate check failed, from its result and
    // libcurl's error text; empty when it did not. name is the host asked.
    QString failureOf(CURLcode result, const char* errors, const QString& name) const;

private:
    static CURLcode onContext(CURL* easy, void* context, void* self);

    QByteArray certificateFile_; // SSL_CERT_FILE, added to the trusted certificates
    QString failure_;            // set when those certificates cannot be read
};

} // namespace quvix
