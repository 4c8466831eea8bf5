#include "TlsTrust.h"

#include "HttpClient.h"
#include "HttpMessages.h"

#include <QtGlobal>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

// libcurl checks the server's certificate chain and name against the system's trusted
// certificates; the certificates in the file SSL_CERT_FILE names are added to that
// store for each connection (both count, as with OpenSSL's own tools). Any TLS error
// ends the request with its reason, as a ConnectionFailure: nothing of such a reply is
// used.

namespace quvix {

namespace {

// The libcurl results that stand for a failed TLS handshake or certificate check.
bool isTlsFailure(CURLcode code)
{
    switch (code) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_USE_SSL_FAILED:
        return true;
    default:
        return false;
    }
}

} // namespace

void TlsTrust::apply(CURL* easy, bool secure)
{
    // The chain and the host name checked, nothing older than TLS 1.2, no certificate
    // store kept between requests (each one sees SSL_CERT_FILE as it is).
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(easy, CURLOPT_CA_CACHE_TIMEOUT, 0L);
    if (!secure)
        return;
#ifdef Q_OS_WIN
    // Windows keeps its trusted certificates in its own store, not in a file.
    curl_easy_setopt(easy, CURLOPT_SSL_OPTIONS, long(CURLSSLOPT_NATIVE_CA));
#endif
    certificateFile_ = qgetenv("SSL_CERT_FILE");
    if (certificateFile_.isEmpty())
        return;
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, this);
    if (curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &TlsTrust::onContext) != CURLE_OK)
        throw ConnectionFailure(httpMessages::certificateFileUnsupported());
}

// Adds the certificates of SSL_CERT_FILE to those libcurl trusts already.
CURLcode TlsTrust::onContext(CURL*, void* context, void* self)
{
    TlsTrust& trust = *static_cast<TlsTrust*>(self);
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(context));
    if (!store || X509_STORE_load_file(store, trust.certificateFile_.constData()) != 1) {
        ERR_clear_error();
        trust.failure_ = httpMessages::certificateFileUnreadable(trust.certificateFile_);
        return CURLE_SSL_CACERT_BADFILE;
    }
    return CURLE_OK;
}

QString TlsTrust::failureOf(CURLcode result, const char* errors, const QString& name) const
{
    if (!failure_.isEmpty())
        return failure_;
    if (!isTlsFailure(result))
        return QString();
    QByteArray detail(errors);
    if (detail.isEmpty())
        detail = curl_easy_strerror(result);
    while (detail.endsWith('.') || detail.endsWith(' '))
        detail.chop(1);
    if (result == CURLE_PEER_FAILED_VERIFICATION)
        return httpMessages::certificateRefused(name, detail);
    return httpMessages::secureConnectionFailed(name, detail);
}

} // namespace quvix
