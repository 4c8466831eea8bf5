#pragma once

// Certificates made at test time with OpenSSL: a certificate authority of the test's
// own and server certificates it issues for given names, or certificates that sign
// themselves. Written as PEM files, for a TLS loopback server (key and certificate)
// and for SSL_CERT_FILE (the authority's certificate). Keys are P-256, made afresh.

#include <QByteArray>
#include <QtGlobal>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

class TestCertificates
{
public:
    using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
    using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;

    // A new authority named commonName.
    explicit TestCertificates(const std::string& commonName = "Quvix Test Authority")
        : key_(newKey()), certificate_(nullptr, &X509_free)
    {
        certificate_ = make(commonName, key_.get(), nullptr, key_.get(), {}, true);
    }

    // The authority's certificate as PEM, to be trusted through SSL_CERT_FILE.
    bool writeAuthority(const std::string& path) const
    {
        return writeCertificate(certificate_.get(), path);
    }

    // A server certificate for names ("DNS:localhost", "IP:127.0.0.1"), issued by this
    // authority, or signing itself when selfSigned; writes its key and certificate.
    bool issue(const std::vector<std::string>& names, const std::string& certificatePath,
               const std::string& keyPath, bool selfSigned = false) const
    {
        const Key key = newKey();
        if (!key)
            return false;
        const Certificate certificate =
            selfSigned ? make("Quvix Test Server", key.get(), nullptr, key.get(), names, false)
                       : make("Quvix Test Server", key.get(), certificate_.get(), key_.get(), names,
                              false);
        return certificate && writeCertificate(certificate.get(), certificatePath) &&
               writeKey(key.get(), keyPath);
    }

private:
    static Key newKey()
    {
        return Key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), &EVP_PKEY_free);
    }

    static bool addExtension(X509* certificate, X509V3_CTX* context, int nid,
                             const std::string& value)
    {
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, context, nid, value.c_str());
        if (!extension)
            return false;
        const bool added = X509_add_ext(certificate, extension, -1) == 1;
        X509_EXTENSION_free(extension);
        return added;
    }

    // A certificate for subjectKey, issued by issuer (itself when null) with issuerKey.
    static Certificate make(const std::string& commonName, EVP_PKEY* subjectKey, X509* issuer,
                            EVP_PKEY* issuerKey, const std::vector<std::string>& names,
                            bool authority)
    {
        static long serial = 1;
        Certificate certificate(X509_new(), &X509_free);
        X509* c = certificate.get();
        if (!c || !subjectKey || !issuerKey)
            return Certificate(nullptr, &X509_free);
        X509_set_version(c, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(c), serial++);
        X509_gmtime_adj(X509_getm_notBefore(c), -3600);
        X509_gmtime_adj(X509_getm_notAfter(c), 24 * 3600);
        X509_set_pubkey(c, subjectKey);
        X509_NAME* name = X509_get_subject_name(c);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>(commonName.c_str()), -1,
                                   -1, 0);
        X509_set_issuer_name(c, issuer ? X509_get_subject_name(issuer) : name);
        X509V3_CTX context;
        X509V3_set_ctx_nodb(&context);
        X509V3_set_ctx(&context, issuer ? issuer : c, c, nullptr, nullptr, 0);
        bool ok = addExtension(c, &context, NID_basic_constraints,
                               authority ? "critical,CA:TRUE" : "critical,CA:FALSE") &&
                  addExtension(c, &context, NID_key_usage,
                               authority ? "critical,keyCertSign,cRLSign"
                                         : "critical,digitalSignature,keyEncipherment") &&
                  addExtension(c, &context, NID_subject_key_identifier, "hash");
        if (issuer)
            ok = ok && addExtension(c, &context, NID_authority_key_identifier, "keyid:always");
        if (!authority) {
            ok = ok && addExtension(c, &context, NID_ext_key_usage, "serverAuth");
            std::string alternatives;
            for (const std::string& n : names)
                alternatives += (alternatives.empty() ? "" : ",") + n;
            if (!alternatives.empty())
                ok = ok && addExtension(c, &context, NID_subject_alt_name, alternatives);
        }
        if (!ok || X509_sign(c, issuerKey, EVP_sha256()) == 0)
            return Certificate(nullptr, &X509_free);
        return certificate;
    }

    static bool writeCertificate(X509* certificate, const std::string& path)
    {
        FILE* file = std::fopen(path.c_str(), "w");
        if (!file)
            return false;
        const bool written = PEM_write_X509(file, certificate) == 1;
        return std::fclose(file) == 0 && written;
    }

    static bool writeKey(EVP_PKEY* key, const std::string& path)
    {
        FILE* file = std::fopen(path.c_str(), "w");
        if (!file)
            return false;
        const bool written =
            PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
        return std::fclose(file) == 0 && written;
    }

    Key key_;
    Certificate certificate_;
};

// Trusts a test authority's certificate file through SSL_CERT_FILE for its lifetime,
// then puts back what the variable held.
class TrustedAuthorityFile
{
public:
    explicit TrustedAuthorityFile(const std::string& path) : saved_(qgetenv("SSL_CERT_FILE"))
    {
        qputenv("SSL_CERT_FILE", QByteArray::fromStdString(path));
    }
    ~TrustedAuthorityFile()
    {
        if (saved_.isEmpty())
            qunsetenv("SSL_CERT_FILE");
        else
            qputenv("SSL_CERT_FILE", saved_);
    }
    TrustedAuthorityFile(const TrustedAuthorityFile&) = delete;
    TrustedAuthorityFile& operator=(const TrustedAuthorityFile&) = delete;

private:
    QByteArray saved_;
};
