#pragma once

// A list publisher for tests: an Ed25519 key pair made afresh with OpenSSL, its public
// key as Update takes it (the base64 of the 32 raw bytes), signatures (the base64 of
// the 64-byte signature), and the ".sig" documents that carry them, written out here
// as the README describes them.

#include <openssl/evp.h>

#include <initializer_list>
#include <memory>
#include <string>

class TestPublisher
{
public:
    TestPublisher() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), &EVP_PKEY_free) {}

    bool valid() const { return key_ != nullptr; }

    std::string publicKeyBase64() const
    {
        unsigned char raw[32];
        size_t size = sizeof raw;
        if (!key_ || EVP_PKEY_get_raw_public_key(key_.get(), raw, &size) != 1 || size != 32)
            return {};
        return base64(raw, size);
    }

    // The base64 of the Ed25519 signature of message's exact bytes.
    std::string sign(const std::string& message) const
    {
        const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                              &EVP_MD_CTX_free);
        unsigned char signature[64];
        size_t size = sizeof signature;
        if (!key_ || !context ||
            EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
            EVP_DigestSign(context.get(), signature, &size,
                           reinterpret_cast<const unsigned char*>(message.data()),
                           message.size()) != 1)
            return {};
        return base64(signature, size);
    }

    // The first 8 bytes of the SHA-256 of the raw public key, in hex: how Update names it.
    std::string fingerprint() const
    {
        unsigned char raw[32];
        size_t size = sizeof raw;
        unsigned char digest[32];
        unsigned int length = 0;
        if (!key_ || EVP_PKEY_get_raw_public_key(key_.get(), raw, &size) != 1 ||
            EVP_Digest(raw, size, digest, &length, EVP_sha256(), nullptr) != 1)
            return {};
        static const char hex[] = "0123456789abcdef";
        std::string text;
        for (int i = 0; i < 8; ++i) {
            text += hex[digest[i] >> 4];
            text += hex[digest[i] & 15];
        }
        return text;
    }

    // The header of a signature document: "Quvix list signature 2", the serial and the
    // expiry ("2026-11-30T12:00:00Z"), LF line ends.
    static std::string header(unsigned long long serial, const std::string& expires)
    {
        return "Quvix list signature 2\nserial: " + std::to_string(serial) +
               "\nexpires: " + expires + "\n";
    }

    // The signature document of list: the header, then one line per signer of the header
    // followed by the list.
    static std::string document(const std::string& list, unsigned long long serial,
                                const std::string& expires,
                                std::initializer_list<const TestPublisher*> signers)
    {
        const std::string head = header(serial, expires);
        std::string text = head;
        for (const TestPublisher* signer : signers)
            text += "signature: " + signer->sign(head + list) + "\n";
        return text;
    }

private:
    static std::string base64(const unsigned char* bytes, size_t size)
    {
        std::string text(4 * ((size + 2) / 3) + 1, '\0');
        const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes,
                                            static_cast<int>(size));
        text.resize(static_cast<size_t>(written));
        return text;
    }

    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_;
};
