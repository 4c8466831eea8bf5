#pragma once

// Finding a text in lines of bytes, as people read the lines: a line is UTF-8 when its
// bytes are valid UTF-8, else in the legacy code page (TextDecoding.h), which a matcher
// takes as it is when made. What a match is, is said
// once, on the decoded line: the query's text found in it (letter case ignored unless
// matchCase, by Unicode case folding), or, with regex, what the regular expression
// matches (a match of no characters does not count). Matches do not overlap and are
// given as byte spans of the line.
//
// The same answer comes faster where it can: a literal text is looked for as bytes (in
// both encodings it may take), and a line needs decoding only when its bytes leave the
// answer open. For many lines at once (joined by '\n'), candidateLines() finds the lines
// that may hold a match without visiting the others.
//
// With words, the text is a list of words separated by commas (blanks around each are
// dropped), and a match is any of them as a whole word: the characters beside it are no
// letters, digits or underscores where its own first and last are (so "nick" is found in
// "@nick," and "Nick:" but not in "nickname"). Each word is looked for as a literal, and
// only a line holding one is decoded to tell where words begin and end.

#include "SimdLevel.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

namespace quvix {

struct TextQuery
{
    QString text;
    bool matchCase = false;
    bool regex = false;
    bool words = false; // text lists whole words, any of which matches (regex aside)
    friend bool operator==(const TextQuery&, const TextQuery&) = default;
};

// Bytes [from, to) of a line.
struct ByteSpan
{
    qsizetype from = 0;
    qsizetype to = 0;
    friend bool operator==(const ByteSpan&, const ByteSpan&) = default;
};

class TextMatcher
{
public:
    explicit TextMatcher(TextQuery query = {});

    // False for an empty text (a list without words) or a regular expression that does
    // not compile.
    bool isValid() const { return valid_; }
    // Why it is not valid ("" when it is).
    const QString& errorString() const { return error_; }
    const TextQuery& query() const { return query_; }

    // The matches in one line (no CR or LF in it); appended to out when given. Returns
    // how many there are.
    qsizetype findAll(QByteArrayView line, bool utf8, std::vector<ByteSpan>* out = nullptr) const;
    bool matches(QByteArrayView line, bool utf8) const { return findAll(line, utf8) > 0; }

    // In text made of lines joined by '\n', the lines that may hold a match, in order,
    // each once: visit(first, last) gets a line's bytes [first, last). Every line that
    // holds a match is among them; the caller asks findAll() of each.
    template <typename Visit> void candidateLines(std::string_view text, Visit&& visit) const;

    // Raw log bytes, before the codes and time stamps are taken out: that only deletes
    // bytes and turns line ends into '\n', so a line of the shown text can hold a match
    // only where the raw bytes hold the text's letters in order, with nothing but control
    // bytes, digits and commas between them. A literal text (not words, not one beyond
    // ASCII when letter case is aside) can rule out raw bytes that way; the others say
    // nothing (hasRawFilter() false).
    bool hasRawFilter() const { return !raw_.empty(); }
    // In raw bytes [begin, end), the places where such a match may begin, in order:
    // visit(at) gets each and returns where to go on looking (after at).
    template <typename Visit>
    void rawCandidates(const char* begin, const char* end, Visit&& visit) const;
    // The vectors the raw filter uses (simdLevel() unless a test asks for others).
    void useSimdLevel(SimdLevel level) { level_ = level; }

private:
    // A literal looked for as bytes: exactly, or with ASCII letters in either case.
    struct Needle
    {
        QByteArray bytes; // ASCII letters in lower case when caseless
        bool caseless = false;
        void set(QByteArray text, bool ignoreCase);
        // The first place at or after p where the needle lies, or end.
        const char* find(const char* p, const char* end) const;

    private:
        QByteArray masks_; // per byte: 0x20 where either case matches, else 0
    };
    qsizetype findLiteral(QByteArrayView line, bool utf8, std::vector<ByteSpan>* out) const;
    qsizetype findDecoded(QByteArrayView line, bool utf8, std::vector<ByteSpan>* out) const;
    qsizetype findWords(QByteArrayView line, bool utf8, std::vector<ByteSpan>* out) const;
    // The lines that may hold any of the words, in order, each once.
    void wordCandidates(std::string_view text,
                        std::vector<std::pair<const char*, const char*>>& lines) const;
    // Where a line may hold a match, by one of these signs: the UTF-8 needle (0), the
    // legacy code page's needle (1), a byte above ASCII (2), a character that folds into the
    // text's ASCII (3 on). The first at or after p, or end.
    static constexpr int MaxSigns = 8;
    int signs() const { return 3 + int(folding_.size()); }
    const char* nextIn(int sign, const char* p, const char* end) const;

    // A needle as raw bytes may hold it: the bytes codes cannot be (no control byte, digit
    // or comma), which must come in order with only such bytes between them.
    struct RawNeedle
    {
        QByteArray bytes; // ASCII letters in lower case when caseless
        QByteArray masks; // per byte: 0x20 where either case matches, else 0
        // The first place at or after p where the needle may begin, or end.
        const char* find(const char* p, const char* end, SimdLevel level) const;
        bool holdsAt(const char* p, const char* end) const;
    };
    void makeRawFilter();

    TextQuery query_;
    bool valid_ = false;
    QString error_;
    QRegularExpression regex_;
    // Literal: the needles bytes can hold the text as (UTF-8, the legacy code page).
    Needle utf8Needle_;
    Needle legacyNeedle_;
    bool hasLegacy_ = false; // the text can be written in the legacy code page
    bool asciiOnly_ = false; // the text (folded when caseless) is plain ASCII
    // The caseless text is not ASCII: only a line with other bytes than ASCII can match,
    // and decoding tells.
    bool highLinesAreCandidates_ = false;
    // The caseless text is ASCII, but these characters fold into its letters (the Kelvin
    // sign to k, the long s to s), in UTF-8: a line holding one is decoded.
    std::vector<Needle> folding_;
    bool everyLine_ = false; // regular expressions: every line is looked at
    // Words: each word's text and a literal matcher for it, which finds the lines that
    // may hold it.
    std::vector<QString> wordTexts_;
    std::vector<TextMatcher> words_;
    std::vector<RawNeedle> raw_; // one for each sign; empty: no raw filter
    SimdLevel level_ = simdLevel();
};

// How many bytes of [p, end) are c: a candidate line's number is the line feeds before it.
qsizetype countByte(const char* p, const char* end, char c) noexcept;

template <typename Visit>
void TextMatcher::candidateLines(std::string_view text, Visit&& visit) const
{
    if (!valid_)
        return;
    if (!words_.empty()) {
        std::vector<std::pair<const char*, const char*>> lines;
        wordCandidates(text, lines);
        for (const auto& [first, last] : lines)
            visit(first, last);
        return;
    }
    const char* begin = text.data();
    const char* end = begin + text.size();
    const char* next[MaxSigns] = {};
    const int signCount = signs();
    for (const char* p = begin; p < end;) {
        // The nearest sign; each is looked for again only once passed.
        const char* at = p;
        if (!everyLine_) {
            at = end;
            for (int sign = 0; sign < signCount; ++sign) {
                if (next[sign] < p)
                    next[sign] = nextIn(sign, p, end);
                at = std::min(at, next[sign]);
            }
            if (at == end)
                return;
        }
        // p starts a line, so the line of `at` starts at p or after.
        const std::size_t before = std::string_view(p, std::size_t(at - p)).rfind('\n');
        const char* first = before == std::string_view::npos ? p : p + before + 1;
        const std::size_t after = std::string_view(at, std::size_t(end - at)).find('\n');
        const char* last = after == std::string_view::npos ? end : at + after;
        visit(first, last);
        p = last + 1;
    }
}

template <typename Visit>
void TextMatcher::rawCandidates(const char* begin, const char* end, Visit&& visit) const
{
    // The nearest place of any needle; each is looked for again only once passed.
    const char* next[MaxSigns] = {};
    bool known[MaxSigns] = {};
    const std::size_t count = raw_.size();
    for (const char* p = begin; p < end;) {
        const char* at = end;
        for (std::size_t k = 0; k < count; ++k) {
            if (!known[k] || next[k] < p) {
                next[k] = raw_[k].find(p, end, level_);
                known[k] = true;
            }
            at = std::min(at, next[k]);
        }
        if (at == end)
            return;
        p = visit(at);
    }
}

} // namespace quvix
