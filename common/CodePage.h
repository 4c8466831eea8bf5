#pragma once

// The code pages a Windows system writes its 8-bit text in, as the system's own
// conversion reads them: glibc's iconv here, MultiByteToWideChar on Windows. A
// single-byte code page is read through a table of its 256 characters, made once from
// that conversion; a double-byte one (932, 936, 949, 950) through the conversion itself,
// a line at a time, and a byte sequence it refuses becomes one replacement character per
// byte that cannot start a character, so the characters beside it stay whole.
//
// "UTF-8 only" is a code page too: bytes that are no valid UTF-8 become replacement
// characters.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quvix {

// One character read from bytes: its code point and how many bytes it took (at least 1).
struct DecodedChar
{
    char32_t cp;
    int length;
};

// A character of UTF-8 at p (a replacement character for a byte that starts none).
DecodedChar decodeUtf8Char(const unsigned char* p, const unsigned char* end) noexcept;

class CodePage
{
public:
    enum class Kind : std::uint8_t
    {
        SingleByte,
        DoubleByte,
        Utf8
    };
    static constexpr int Utf8Number = 65001;

    // The code pages known, in the order people choose among them (UTF-8 only aside).
    static const std::vector<int>& numbers();
    // The code page of that number (65001: UTF-8 only); nullptr when it is none of them.
    static const CodePage* byNumber(int number);
    static const CodePage& utf8Only();
    static const CodePage& windows1252();

    CodePage(const CodePage&) = delete;
    CodePage& operator=(const CodePage&) = delete;
    ~CodePage();

    int number() const { return number_; }
    Kind kind() const { return kind_; }
    bool singleByte() const { return kind_ == Kind::SingleByte; }
    // "cp1251" ("utf-8" for UTF-8 only), as the command line takes it.
    QString name() const;
    // "Cyrillic (Windows-1251)", as a menu shows it.
    QString title() const;

    // The character a byte stands for in a single-byte code page (ASCII as itself).
    char16_t byteChar(unsigned char byte) const { return table_[byte]; }
    // The character at p, and how many bytes it takes.
    DecodedChar decodeChar(const unsigned char* p, const unsigned char* end) const;
    QString decode(QByteArrayView bytes) const;
    // Appends the bytes to out as UTF-8.
    void appendUtf8(std::string& out, QByteArrayView bytes) const;
    // The text in this single-byte code page, or an empty array when a character has no
    // byte there (and for other code pages).
    QByteArray encode(const QString& text) const;

private:
    CodePage(int number, Kind kind);
    // The second byte of a pair, read through the conversion once and kept.
    DecodedChar decodePair(unsigned char lead, unsigned char trail) const;

    struct Utf8Of
    {
        char bytes[3];
        std::uint8_t length;
    };
    int number_;
    Kind kind_;
    std::array<char16_t, 256> table_{};   // single bytes; double-byte: 0xFFFD for a lead byte
    std::array<bool, 256> lead_{};        // double-byte: the byte starts a pair
    std::array<Utf8Of, 128> upperUtf8_{}; // the table's upper half as UTF-8
    // Double-byte: pairs read so far, by lead << 8 | trail: 0 not yet, else the code
    // point + 1 (0x110000 + 1: the pair is none).
    std::unique_ptr<std::atomic<std::uint32_t>[]> pairs_;
};

} // namespace quvix
