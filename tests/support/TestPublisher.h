#pragma once

// A list publisher for tests: an Ed25519 key pair made afresh with OpenSSL, its public
// key as Update takes it (the base64 of the 32 raw bytes), and signatures of lists as
// the ".sig" documents hold them (the base64 of the 64-byte signature).

#include <openssl/evp.h>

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
