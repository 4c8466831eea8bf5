/*
 * Generates chat log text from a seeded random sequence and keeps finished logs in the temporary
 * folder. cachedLog reuses a file that is large enough or has writeLog make a new one; writeLog
 * collects whole lines from a Writer into chunks and writes those out. One random engine and one
 * clock serve the whole log, so the bytes depend on the order of the draws: a draw added, dropped
 * or moved changes everything after it.
 */
#include "LogGenerator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <array>
#include <random>

namespace quvix::bench {

namespace {

const std::array<const char*, 24> Nicks = {
    "alice",          "bob",    "carol",     "dave",   "eve",          "mallory",
    "trent",          "peggy",  "victor",    "walter", "zed",          "Qbot",
    "n0ise",          "sparky", "moonchild", "tux",    "kernel_panic", "deadbeef",
    "xXx_sniper_xXx", "lurker", "ChanServ",  "op3r",   "fizz",         "buzz"};
const std::array<const char*, 48> Words = {"the",      "a",
                                           "is",       "and",
                                           "to",       "of",
                                           "it",       "that",
                                           "you",      "lol",
                                           "yes",      "no",
                                           "maybe",    "server",
                                           "channel",  "topic",
                                           "ping",     "pong",
                                           "works",    "broken",
                                           "again",    "today",
                                           "tomorrow", "please",
                                           "thanks",   "hello",
                                           "everyone", "anyone",
                                           "knows",    "how",
                                           "why",      "update",
                                           "download", "version",
                                           "3.0",      "crash",
                                           "fixed",    "http://example.org/page",
                                           "(brb)",    "ok,",
                                           "well...",  "\"quoted\"",
                                           "re-read",  "cool:",
                                           "heh;",     "{x}",
                                           "#chan",    "!help"};
// UTF-8 bytes as escapes. Two words are split into adjacent literals because a hex escape takes in
// all the hex digits that follow: "\x9f" joined to "e" would be read as \x9fe.
const std::array<const char*, 6> Foreign = {"caf\xc3\xa9",
                                            "gr\xc3\xbc\xc3\x9f"
                                            "e",
                                            "\xe6\x97\xa5\xe6\x9c\xac",
                                            "\xd0\xbf\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82",
                                            "na\xc3\xafve",
                                            "\xe2\x82\xac"
                                            "5"};

class Writer
{
public:
    explicit Writer(std::uint32_t seed) : rng_(seed) {}

    // Both bounds are inclusive, hence n - 1; n must be at least 1.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    bool chance(int percent) { return pick(100) < percent; }

    void stamp(QByteArray& out)
    {
        // The clock moves on by a minute for about one stamp in three, and lines without a stamp
        // leave it alone. It counts on past midnight: minute 1505 gives hour 25 % 24 = 1 and
        // minute 5, so "[01:05] ".
        minute_ += pick(3) == 0 ? 1 : 0;
        const int h = (minute_ / 60) % 24;
        const int m = minute_ % 60;
        out += '[';
        out += char('0' + h / 10);
        out += char('0' + h % 10);
        out += ':';
        out += char('0' + m / 10);
        out += char('0' + m % 10);
        out += "] ";
    }

    void word(QByteArray& out)
    {
        // The limits are cumulative, so a branch's share is the gap to the limit before it: 4%
        // foreign, 1% Windows-1252, 4% coloured, 8% with a code or plain code pairs up to 13, and
        // the remaining 87% bare words.
        const int roll = pick(100);
        if (roll < 4) {
            out += Foreign[std::size_t(pick(int(Foreign.size())))];
        } else if (roll < 5) {
            // 0xe9 followed by "j" is not valid UTF-8, so a line holding this cannot be decoded as
            // UTF-8 throughout.
            out += "d\xe9j\xe0 vu"; // Windows-1252
        } else if (roll < 9) {
            // A coloured word, sometimes with a background.
            out += '\x03';
            out += QByteArray::number(pick(16));
            if (chance(30)) {
                out += ',';
                out += QByteArray::number(pick(16));
            }
            out += Words[std::size_t(pick(int(Words.size())))];
            out += '\x03';
        } else if (roll < 11) {
            out += '\x02';
            out += Words[std::size_t(pick(int(Words.size())))];
            out += '\x02';
        } else if (roll < 12) {
            out += '\x1f';
            out += Words[std::size_t(pick(int(Words.size())))];
            out += '\x1f';
        } else if (roll < 13) {
            out += '\x16';
            out += Words[std::size_t(pick(int(Words.size())))];
            out += '\x0f';
        } else {
            out += Words[std::size_t(pick(int(Words.size())))];
        }
    }

    void words(QByteArray& out, int n)
    {
        for (int i = 0; i < n; ++i) {
            if (i)
                out += ' ';
            word(out);
        }
    }

    void nick(QByteArray& out)
    {
        const int n = pick(int(Nicks.size()));
        out += '\x03';
        // Colours run from 2 to 13 and depend on the nick alone, so a nick keeps its colour:
        // "sparky" is entry 13, giving 2 + 13 % 12 = 3. No nick starts with a digit, which would
        // run into the colour number.
        out += QByteArray::number(2 + n % 12);
        out += Nicks[std::size_t(n)];
        out += '\x03';
    }

    void line(QByteArray& out)
    {
        // In thousandths: 3% empty lines, 10% joins and parts, 5% actions, 2% long pastes of 100
        // to 699 words, and 80% ordinary messages of 3 to 27 words.
        const int roll = pick(1000);
        if (roll < 30) {
            // empty
        } else if (roll < 130) {
            stamp(out);
            // Split for the same reason as in Foreign, but here joining would still compile:
            // "\x033" is the single character "3", and the colour code would be lost.
            out += "\x03"
                   "3*** ";
            out += chance(50) ? "Joins: " : "Parts: ";
            out += Nicks[std::size_t(pick(int(Nicks.size())))];
            out += " (~user@host-";
            out += QByteArray::number(pick(100000));
            out += ".example.net)\x0f";
        } else if (roll < 180) {
            stamp(out);
            out += "\x03"
                   "6* ";
            out += Nicks[std::size_t(pick(int(Nicks.size())))];
            out += ' ';
            words(out, 3 + pick(10));
            out += '\x03';
        } else if (roll < 200) {
            // A long paste.
            stamp(out);
            out += '<';
            nick(out);
            out += "> ";
            words(out, 100 + pick(600));
        } else {
            stamp(out);
            out += '<';
            nick(out);
            out += "> ";
            words(out, 3 + pick(25));
        }
        // Empty lines get this too, so a call adds at least two bytes and the loops in writeLog
        // come to an end.
        out += "\r\n";
    }

private:
    std::mt19937 rng_;
    int minute_ = 0;
};

} // namespace

bool writeLog(const QString& path, qint64 bytes, std::uint32_t seed)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // Made once, outside the loop, so that the clock and the random sequence run on across chunks.
    Writer writer(seed);
    QByteArray chunk;
    qint64 written = 0;
    while (written < bytes) {
        chunk.clear();
        // Stops at 1 MiB or at what is still missing, whichever is less. Lines are not cut, so the
        // file can exceed the size asked for by part of its last line.
        while (chunk.size() < std::min<qint64>(1 << 20, bytes - written))
            writer.line(chunk);
        if (file.write(chunk) != chunk.size())
            return false;
        written += chunk.size();
    }
    // QFile buffers writes, so a full disk may show only here.
    return file.flush();
}

QString cachedLog(qint64 bytes)
{
    const QString path = QDir::temp().filePath(QStringLiteral("quvix-bench-%1.log").arg(bytes));
    // The size is in the name and is checked again, but the content is not: after a change to the
    // generator, old logs must be deleted by hand.
    if (!QFileInfo::exists(path) || QFileInfo(path).size() < bytes) {
        // Written under another name first, so an interrupted run leaves no partial log at the
        // final path.
        const QString part = path + QStringLiteral(".part");
        if (!writeLog(part, bytes))
            return {};
        // QFile::rename does not overwrite, so a log that is too short has to go first.
        QFile::remove(path);
        QFile::rename(part, path);
    }
    return path;
}

} // namespace quvix::bench
