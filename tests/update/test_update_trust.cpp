// What makes a list and an installed file trustworthy: the publisher's signature of a
// list, the digests of installed files (kept between runs), and the statuses they give.
#include "DigestCache.h"
#include "Failure.h"
#include "ListSerialStore.h"
#include "ListSignature.h"
#include "ListTrust.h"
#include "Sha256.h"
#include "SignatureDocument.h"
#include "TestPublisher.h"
#include "UpdateList.h"
#include "UpdateListModel.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace quvix;

namespace {

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

// Writes the bytes as the file's whole contents, dropping what was there; the folder must exist
// already. A short write gives false, so callers wrap the call in ASSERT_TRUE and do not test on
// with half a file.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString hexOf(const QByteArray& bytes)
{
    Sha256 hash;
    hash.addData(bytes);
    return sha256Hex(hash.result());
}

// XDG_CACHE_HOME pointed at a folder of the test's own while the object lives.
class CacheHome
{
public:
    // The old value is taken in the initialiser list, before the body overwrites the variable;
    // objects that look up the cache folder must be made after this one.
    explicit CacheHome(const QString& folder) : saved_(qgetenv("XDG_CACHE_HOME"))
    {
        qputenv("XDG_CACHE_HOME", QFile::encodeName(folder));
    }
    ~CacheHome()
    {
        // qgetenv gives a null array for a variable that was not set and an empty one for a
        // variable set to nothing, and the two need different calls to be put back.
        if (saved_.isNull())
            qunsetenv("XDG_CACHE_HOME");
        else
            qputenv("XDG_CACHE_HOME", saved_);
    }

private:
    QByteArray saved_;
};

} // namespace

// Signs one short list with a test key and checks that the key accepts that signature in several
// layouts and refuses it once the list, the key or the signature differs. The second half tries
// the texts a key can be read from.
TEST(ListSignature, KeysAndSignatures)
{
    TestPublisher publisher;
    TestPublisher stranger;
    ASSERT_TRUE(publisher.valid() && stranger.valid());
    const std::string list = "UPDATE\r\nTool|tool.exe||h|/tool.exe|1 KB|\r\n";
    const auto key = PublisherKey::fromBase64(qs(" " + publisher.publicKeyBase64() + "\n"));
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->raw().size(), 32);

    const std::string good = publisher.sign(list);
    std::string changed = list;
    // The first line takes positions 0 to 7, so position 10 is the second letter o of Tool;
    // flipping its lowest bit makes it an n, and the list still reads as well formed.
    changed[10] ^= 1;
    // The signature as `openssl base64` writes it: wrapped at 64 characters.
    const std::string wrapped = good.substr(0, 64) + "\n" + good.substr(64) + "\n";
    struct Case
    {
        const char* name;
        std::string message;
        std::string signature;
        bool verifies;
    };
    // An Ed25519 signature has 64 bytes, which base64 writes as 88 characters ending in two equals
    // signs. The row of 88 exclamation marks therefore has the right length but no valid
    // character, and the first 84 characters of a good signature hold 63 bytes, one too few.
    const std::vector<Case> cases = {
        {"good", list, good, true},
        {"good, wrapped in lines", list, wrapped, true},
        {"good, with CR LF and blanks", list, "  " + good.substr(0, 40) + "\r\n" + good.substr(40),
         true},
        {"list changed by one byte", changed, good, false},
        {"list with a byte more", list + "\n", good, false},
        {"signed by another key", list, stranger.sign(list), false},
        {"empty signature", list, "", false},
        {"not base64", list, std::string(88, '!'), false},
        {"signature one byte short", list, good.substr(0, 84) + "==", false},
        {"the list itself as its signature", list, list, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(key->verifies(QByteArray::fromStdString(c.message),
                                QByteArray::fromStdString(c.signature)),
                  c.verifies);
    }

    // Only the base64 of exactly 32 bytes is a key.
    const QString keyText = qs(publisher.publicKeyBase64());
    // Thirty-two bytes take 44 characters of base64. Forty of them give 30 bytes, four more put
    // characters behind the padding, and a signature decodes, but to 64 bytes. The last text has
    // the right length with a letter outside ASCII in first place.
    for (const QString& text :
         QStringList{QString(), QStringLiteral("   "), QStringLiteral("not a key"),
                     keyText.left(40), keyText + QStringLiteral("AAAA"), qs(good),
                     QStringLiteral("\u00e9") + keyText.mid(1)}) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_FALSE(PublisherKey::fromBase64(text).has_value());
    }

    EXPECT_EQ(signatureDocument(QStringLiteral("/qvupdate.txt")),
              QStringLiteral("/qvupdate.txt.sig"));
    EXPECT_EQ(signatureDocument(QStringLiteral("/list?channel=beta")),
              QStringLiteral("/list.sig?channel=beta"));
    EXPECT_EQ(notSignedText(), QStringLiteral("The update list is not signed by its publisher."));
}

// Sets the variable to one key, to a list of two and to values that hold a bad key. The keys come
// back in the order they are written, and a bad value ends in a Failure that names the variable,
// so the user knows which setting to mend.
TEST(ListSignature, TheKeySettingSaysWhereItIsWhenItIsNoKey)
{
    const QByteArray saved = qgetenv("QUVIX_UPDATE_KEY");
    TestPublisher publisher;
    TestPublisher next;
    qputenv("QUVIX_UPDATE_KEY", publisher.publicKeyBase64().c_str());
    const ConfiguredKeys one = configuredPublisherKeys(QStringLiteral("h"), 80, false);
    ASSERT_EQ(one.keys.size(), 1u);
    EXPECT_EQ(one.keys[0].raw().toBase64().toStdString(), publisher.publicKeyBase64());
    EXPECT_EQ(one.keys[0].fingerprint().toStdString(), publisher.fingerprint());
    EXPECT_EQ(one.source, QStringLiteral("QUVIX_UPDATE_KEY"));

    // Several keys while a publisher moves to a new one; blanks and empty pieces ignored.
    qputenv("QUVIX_UPDATE_KEY",
            (" " + publisher.publicKeyBase64() + " ,\n" + next.publicKeyBase64() + ",").c_str());
    const ConfiguredKeys two = configuredPublisherKeys(QStringLiteral("h"), 80, true);
    ASSERT_EQ(two.keys.size(), 2u);
    EXPECT_EQ(two.keys[1].fingerprint().toStdString(), next.fingerprint());

    // The second value has a good key in front of the bad one: a bad entry spoils the whole
    // setting and is not passed over, or a mistyped key would go unnoticed while the others work.
    for (const std::string& bad :
         {std::string("c2hvcnQ="), publisher.publicKeyBase64() + ",c2hvcnQ="}) {
        SCOPED_TRACE(bad);
        qputenv("QUVIX_UPDATE_KEY", bad.c_str());
        try {
            configuredPublisherKeys(QStringLiteral("h"), 80, false);
            // Reached when the call returns without throwing; without this line such a return
            // would pass as success, since the checks sit in the catch block.
            ADD_FAILURE() << "a short key was taken";
        } catch (const quvix::Failure& failure) {
            EXPECT_EQ(failure.message(),
                      QStringLiteral("QUVIX_UPDATE_KEY is not a publisher key: it must be the "
                                     "base64 of a 32-byte Ed25519 public key."));
        }
    }
    if (saved.isNull())
        qunsetenv("QUVIX_UPDATE_KEY");
    else
        qputenv("QUVIX_UPDATE_KEY", saved);
}

// The signature document beside a list: its form read exactly, others told apart.
TEST(SignatureDocument, ReadsItsFormAndTellsOthersApart)
{
    TestPublisher publisher;
    const std::string list = "UPDATE\r\nTool|tool.dll||h|/t|1 KB|\r\n";
    const std::string good =
        TestPublisher::document(list, 42, "2026-11-30T12:00:00Z", {&publisher});
    const std::string head = TestPublisher::header(42, "2026-11-30T12:00:00Z");
    std::string crlf;
    for (const char c : good)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    using Form = SignatureDocument::Form;
    struct Case
    {
        const char* name;
        std::string text;
        // Older and Newer are kept apart from Damaged because checkSignedList answers them with
        // messages of their own.
        Form form;
        size_t signatures;
    };
    // The reader is given neither key nor list, so it judges the form and counts signatures
    // without verifying them: the signature of x in the third row counts as the second one. The
    // serial 18446744073709551616 is 2 to the power 64, one more than an unsigned 64-bit number
    // can hold, and must not wrap round to 0.
    const std::vector<Case> cases = {
        {"format 2", good, Form::Current, 1},
        {"CR LF line ends", crlf, Form::Current, 1},
        {"two signatures and a blank line", good + "\nsignature: " + publisher.sign("x") + "\n",
         Form::Current, 2},
        {"the older form: a signature alone", publisher.sign(list) + "\n", Form::Older, 1},
        {"a later form", "Quvix list signature 3\nwhatever: 1\n", Form::Newer, 0},
        {"no signature line", head, Form::Damaged, 0},
        {"serial not a number",
         "Quvix list signature 2\nserial: 4x\nexpires: 2026-11-30T12:00:00Z\nsignature: A\n",
         Form::Damaged, 0},
        {"serial past 64 bits",
         "Quvix list signature 2\nserial: 18446744073709551616\nexpires: "
         "2026-11-30T12:00:00Z\nsignature: A\n",
         Form::Damaged, 0},
        {"expiry without its zone",
         "Quvix list signature 2\nserial: 4\nexpires: 2026-11-30T12:00:00\nsignature: A\n",
         Form::Damaged, 0},
        {"no such day",
         "Quvix list signature 2\nserial: 4\nexpires: 2026-02-30T12:00:00Z\nsignature: A\n",
         Form::Damaged, 0},
        {"lines out of order",
         "Quvix list signature 2\nexpires: 2026-11-30T12:00:00Z\nserial: 4\nsignature: A\n",
         Form::Damaged, 0},
        {"a line of no kind after the signatures", good + "serial: 43\n", Form::Damaged, 0},
        {"format 1 named", "Quvix list signature 1\n", Form::Damaged, 0},
        {"empty", "", Form::Damaged, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SignatureDocument document = readSignatureDocument(QByteArray::fromStdString(c.text));
        EXPECT_EQ(document.form, c.form);
        EXPECT_EQ(document.signatures.size(), c.signatures);
    }
    const SignatureDocument read = readSignatureDocument(QByteArray::fromStdString(good));
    EXPECT_EQ(read.serial, 42u);
    EXPECT_EQ(read.expires, QDateTime(QDate(2026, 11, 30), QTime(12, 0), Qt::UTC));
    EXPECT_EQ(read.header.toStdString(), head);
    EXPECT_EQ(readSignatureDocument(QByteArray::fromStdString(crlf)).header.size(),
              qsizetype(head.size() + 3)); // the CRs are signed as they are
    EXPECT_EQ(readSignatureDocument("Quvix list signature 7\n").version, 7);
}

// Whether a list counts: its signature by any of the keys, its serial against the
// highest seen, its expiry against the time; each refusal with its own message.
TEST(ListTrust, SignatureSerialAndExpiry)
{
    TestPublisher publisher;
    TestPublisher stranger;
    TestPublisher next; // the key a publisher moves to
    const std::string list = "UPDATE\r\nTool|tool.dll||h|/t|1 KB|\r\n";
    const std::string expires = "2026-11-30T12:00:00Z";
    const QDateTime before(QDate(2026, 11, 1), QTime(0, 0), Qt::UTC);
    const QDateTime atExpiry(QDate(2026, 11, 30), QTime(12, 0), Qt::UTC);
    const auto keysOf = [](std::initializer_list<const TestPublisher*> publishers) {
        PublisherKeys keys;
        for (const TestPublisher* p : publishers)
            keys.push_back(*PublisherKey::fromBase64(QString::fromStdString(p->publicKeyBase64())));
        return keys;
    };
    const PublisherKeys mine = keysOf({&publisher});
    const PublisherKeys rotating = keysOf({&publisher, &next});
    const PublisherKeys rotated = keysOf({&next});
    const std::string good = TestPublisher::document(list, 42, expires, {&publisher});
    // Works on its own copy of the text. Flipping the lowest bit turns a digit into its neighbour,
    // 2 into 3 or 6 into 7, so a changed number still parses and the signature alone can give the
    // change away.
    const auto flipped = [](std::string text, size_t at) {
        text[at] = char(text[at] ^ 1);
        return text;
    };
    // The added lengths skip the labels. One step further on, the serial's flip hits the 2 of 42
    // and makes 43, a newer serial, and the expiry's flip turns 2026 into 2027, a later date: both
    // changes would pass the serial and time checks if the signature did not cover the header.
    const size_t serialAt = good.find("serial: ") + 8;
    const size_t expiresAt = good.find("expires: ") + 9 + 3; // the year's last digit
    // The first line has the word signature too, but without a colon, so the search lands on the
    // signature's own line; the flip hits its sixth character.
    const size_t signatureAt = good.find("signature: ") + 11 + 5;
    const QString notSigned = notSignedText();

    struct Case
    {
        const char* name;
        std::string list;
        std::optional<std::string> signature;
        PublisherKeys keys;
        // Highest serial met before this list; a list is refused when its own is lower, while an
        // equal one is still taken.
        quint64 seen;
        QDateTime now;
        QString refusal;         // empty: the list counts
        std::string fingerprint; // of the key named then
    };
    // Position 12 of the list is the bar after Tool, so that flip breaks a separator. The expiry
    // is exclusive: 12:00:00 itself is refused and 11:59:59 is taken. During a rotation one
    // matching key out of the set is enough, and the fingerprint returned is that of the key that
    // matched. The old form gets its own message when the publisher's key verifies it and the
    // plain refusal otherwise, so a stranger's signature does not bring up the milder text.
    const std::vector<Case> cases = {
        {"signed", list, good, mine, 0, before, {}, publisher.fingerprint()},
        {"the same serial again", list, good, mine, 42, before, {}, publisher.fingerprint()},
        {"no signature document", list, std::nullopt, mine, 0, before, notSigned, ""},
        {"signed by another key", list, TestPublisher::document(list, 42, expires, {&stranger}),
         mine, 0, before, notSigned, ""},
        {"a byte of the list flipped", flipped(list, 12), good, mine, 0, before, notSigned, ""},
        {"a byte of the signature flipped", list, flipped(good, signatureAt), mine, 0, before,
         notSigned, ""},
        {"a digit of the serial flipped", list, flipped(good, serialAt + 1), mine, 0, before,
         notSigned, ""},
        {"a digit of the expiry flipped", list, flipped(good, expiresAt), mine, 0, before,
         notSigned, ""},
        {"an older serial", list, good, mine, 43, before,
         QStringLiteral("The update list is older than one already seen (serial 42 < 43)."), ""},
        {"expired", list, good, mine, 0, atExpiry.addSecs(3600),
         QStringLiteral("The update list expired on 2026-11-30."), ""},
        {"at the very second of its expiry", list, good, mine, 0, atExpiry,
         QStringLiteral("The update list expired on 2026-11-30."), ""},
        {"a second before its expiry",
         list,
         good,
         mine,
         0,
         atExpiry.addSecs(-1),
         {},
         publisher.fingerprint()},
        {"old key only, during a rotation",
         list,
         good,
         rotating,
         0,
         before,
         {},
         publisher.fingerprint()},
        {"old key only, after a rotation", list, good, rotated, 0, before, notSigned, ""},
        {"both keys, after a rotation",
         list,
         TestPublisher::document(list, 42, expires, {&publisher, &next}),
         rotated,
         0,
         before,
         {},
         next.fingerprint()},
        {"the older form, by the publisher", list, publisher.sign(list), mine, 0, before,
         olderFormText(), ""},
        {"the older form, by a stranger", list, stranger.sign(list), mine, 0, before, notSigned,
         ""},
        {"a later form", list, std::string("Quvix list signature 3\n"), mine, 0, before,
         newerFormText(3), ""},
        {"the list itself as its signature", list, list, mine, 0, before, notSigned, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<QByteArray> signature;
        if (c.signature)
            signature = QByteArray::fromStdString(*c.signature);
        try {
            const ListTrust trust = checkSignedList(QByteArray::fromStdString(c.list), signature,
                                                    c.keys, c.seen, c.now);
            // Both outcomes are checked against the same row. A list taken in spite of an expected
            // refusal fails here, and a refusal of a list that should count fails in the catch
            // block, where its message meets an empty text.
            EXPECT_TRUE(c.refusal.isEmpty()) << "taken";
            EXPECT_TRUE(trust.isSigned);
            EXPECT_EQ(trust.fingerprint.toStdString(), c.fingerprint);
            EXPECT_EQ(trust.serial, 42u);
            EXPECT_EQ(trust.expires, atExpiry);
        } catch (const quvix::Failure& failure) {
            EXPECT_EQ(failure.message(), c.refusal);
        }
    }
    EXPECT_EQ(olderFormText(), QStringLiteral("The update list is signed the old way, without a "
                                              "serial and an expiry: its publisher must sign it "
                                              "again."));
    EXPECT_EQ(trustText(ListTrust{}), QStringLiteral("The update list is not signed."));
    EXPECT_EQ(trustText(ListTrust{true, QStringLiteral("3f2a91c077de0b12"), 42, atExpiry}),
              QStringLiteral("The update list is signed by key 3f2a91c077de0b12, serial 42, "
                             "valid until 2026-11-30."));
}

// The highest serial seen, per site and document, kept in a small file.
TEST(ListSerialStore, KeepsTheHighestAndSurvivesDamage)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("cache/list-serials"));
    const QString site = QStringLiteral("http://updates.example:80");
    const QString document = QStringLiteral("/qvupdate.txt");
    {
        ListSerialStore store(file);
        EXPECT_EQ(store.highest(site, document), 0u);
        EXPECT_TRUE(store.record(site, document, 42));
        EXPECT_TRUE(store.record(site, document, 41)); // never lowered
        EXPECT_TRUE(store.record(site, QStringLiteral("/beta list.txt"), 7));
        EXPECT_TRUE(store.record(QStringLiteral("https://updates.example:443"), document, 3));
    }
    ListSerialStore store(file);
    EXPECT_EQ(store.highest(site, document), 42u);
    EXPECT_EQ(store.highest(QStringLiteral("HTTP://Updates.Example:80"), document), 42u);
    EXPECT_EQ(store.highest(site, QStringLiteral("/beta list.txt")), 7u);
    EXPECT_EQ(store.highest(QStringLiteral("https://updates.example:443"), document), 3u);
    EXPECT_EQ(store.highest(site, QStringLiteral("/other.txt")), 0u);

    // A damaged line reads as nothing seen (a valid list is never refused for it); the
    // sound lines keep their serials (nothing older than those is taken).
    const QByteArray sound = readFile(file);
    // The entry is found by its serial between two blanks and raised from 42 to 92 while the rest
    // of the line stays. Believed, the 92 would refuse any list up to serial 91; instead the line
    // no longer counts and the document is back at 0.
    QList<QByteArray> lines = sound.split('\n');
    qsizetype damaged = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].contains(" 42 ")) {
            lines[i].replace(" 42 ", " 92 ");
            damaged = i;
        }
    }
    // If no line was found, the layout of the file has changed and the checks below would prove
    // nothing.
    ASSERT_GE(damaged, 0) << sound.toStdString();
    ASSERT_TRUE(writeFile(file, lines.join('\n')));
    // The same store object sees the edited file, so a lookup goes to the disk and not to a copy
    // in memory.
    EXPECT_EQ(store.highest(site, document), 0u);
    EXPECT_EQ(store.highest(site, QStringLiteral("/beta list.txt")), 7u);
    // 40 is below the lost 42 and is still recorded, since nothing counts as seen for this
    // document. The write keeps the other entries.
    EXPECT_TRUE(store.record(site, document, 40));
    EXPECT_EQ(store.highest(site, document), 40u);
    EXPECT_EQ(store.highest(site, QStringLiteral("/beta list.txt")), 7u);

    // A file that is none of ours reads as empty and is written afresh.
    for (const QByteArray& bytes : {QByteArray(), QByteArray(5000, 'x'), sound.left(10)}) {
        ASSERT_TRUE(writeFile(file, bytes));
        EXPECT_EQ(store.highest(site, document), 0u);
        EXPECT_TRUE(store.record(site, document, 5));
        EXPECT_EQ(ListSerialStore(file).highest(site, document), 5u);
    }
}

TEST(Sha256, DigestsOfBytesAndFiles)
{
    EXPECT_EQ(hexOf(QByteArray()),
              QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    EXPECT_EQ(hexOf(QByteArrayLiteral("abc")),
              QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray big(3 * 1024 * 1024 + 5, 'q'); // more than one read
    ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("big")), big));
    const auto digest = sha256OfFile(dir.filePath(QStringLiteral("big")));
    ASSERT_TRUE(digest.has_value());
    EXPECT_EQ(sha256Hex(*digest), hexOf(big));
    EXPECT_FALSE(sha256OfFile(dir.filePath(QStringLiteral("missing"))).has_value());
    EXPECT_FALSE(sha256OfFile(dir.path()).has_value()); // a folder
}

// Plays three runs of the program, one block each, over one cache file. filesRead counts the files
// a cache object had to read for their digests, starting from 0 for a new object, and is how the
// test sees whether a digest was already known.
TEST(DigestCache, EachVersionOfAFileIsReadOnce)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString cacheFile = dir.filePath(QStringLiteral("cache/digests"));
    const QString a = dir.filePath(QStringLiteral("a.dll"));
    const QString b = dir.filePath(QStringLiteral("b.dll"));
    ASSERT_TRUE(writeFile(a, "version one"));
    ASSERT_TRUE(writeFile(b, "bee"));

    {
        DigestCache cache(cacheFile);
        EXPECT_EQ(sha256Hex(cache.digestOf(a).value()), hexOf("version one"));
        EXPECT_EQ(sha256Hex(cache.digestOf(b).value()), hexOf("bee"));
        EXPECT_EQ(sha256Hex(cache.digestOf(a).value()), hexOf("version one"));
        EXPECT_EQ(cache.filesRead(), 2);
        EXPECT_FALSE(cache.digestOf(dir.filePath(QStringLiteral("gone.dll"))).has_value());
        cache.save();
    }
    ASSERT_TRUE(QFile::exists(cacheFile));
    {
        // A later run reads nothing it knows.
        DigestCache cache(cacheFile);
        EXPECT_EQ(sha256Hex(cache.digestOf(a).value()), hexOf("version one"));
        EXPECT_EQ(sha256Hex(cache.digestOf(b).value()), hexOf("bee"));
        EXPECT_EQ(cache.filesRead(), 0);

        // A new version of the same size, even with the old modification time, is read
        // again: it is another file for the system.
        const QDateTime modified = QFileInfo(a).lastModified();
        // Both texts are 11 bytes long, and the time is taken before the old file goes and put
        // back on the new one, so size and time look unchanged.
        ASSERT_TRUE(QFile::remove(a));
        ASSERT_TRUE(writeFile(a, "version two"));
        // Opened for reading and writing because WriteOnly alone would truncate the file, and
        // setFileTime needs it open.
        QFile touched(a);
        ASSERT_TRUE(touched.open(QIODevice::ReadWrite));
        ASSERT_TRUE(touched.setFileTime(modified, QFileDevice::FileModificationTime));
        touched.close();
        EXPECT_EQ(sha256Hex(cache.digestOf(a).value()), hexOf("version two"));
        EXPECT_EQ(cache.filesRead(), 1);

        // An install tells the digest of what it wrote: nothing is read for it.
        ASSERT_TRUE(writeFile(b, "bee two"));
        Sha256 hash;
        hash.addData("bee two");
        // remember comes after the write, so the digest is tied to the file as it now stands; the
        // count staying at 1 shows that digestOf took it without reading b.dll.
        cache.remember(b, hash.result());
        EXPECT_EQ(sha256Hex(cache.digestOf(b).value()), hexOf("bee two"));
        EXPECT_EQ(cache.filesRead(), 1);
        cache.save();
    }
    {
        DigestCache cache(cacheFile);
        EXPECT_EQ(sha256Hex(cache.digestOf(a).value()), hexOf("version two"));
        EXPECT_EQ(sha256Hex(cache.digestOf(b).value()), hexOf("bee two"));
        EXPECT_EQ(cache.filesRead(), 0);
    }
}

TEST(DigestCache, ADamagedCacheIsIgnored)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString cacheFile = dir.filePath(QStringLiteral("digests"));
    const QString a = dir.filePath(QStringLiteral("a.dll"));
    ASSERT_TRUE(writeFile(a, "contents"));
    {
        DigestCache cache(cacheFile);
        cache.digestOf(a);
        cache.save();
    }
    const QByteArray saved = readFile(cacheFile);
    ASSERT_FALSE(saved.isEmpty());

    struct Case
    {
        const char* name;
        QByteArray bytes;
    };
    QByteArray flipped = saved;
    flipped[flipped.size() / 2] = char(flipped[flipped.size() / 2] ^ 0x40);
    const std::vector<Case> cases = {
        {"empty", QByteArray()},
        {"cut short", saved.left(saved.size() - 5)},
        {"one bit changed", flipped},
        {"something else", QByteArray(4096, 'x')},
    };
    // Whatever is in the file, the digest must be right and cost one read, which shows that no
    // entry was taken from the damaged bytes. After save a second cache reads nothing, so the
    // damage lasts for a single run.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeFile(cacheFile, c.bytes));
        DigestCache cache(cacheFile);
        EXPECT_EQ(sha256Hex(cache.digestOf(a).value()), hexOf("contents"));
        EXPECT_EQ(cache.filesRead(), 1);
        cache.save(); // replaced by a sound one
        DigestCache again(cacheFile);
        again.digestOf(a);
        EXPECT_EQ(again.filesRead(), 0);
    }
}

// Runs a list of six rows through the parser and the model and compares the status column with
// what lies in the program folder. A row with a digest is Installed if the file's contents match
// it; a row without one needs just the file.
TEST(UpdateListModel, InstalledFilesWithAnotherDigestHaveAnUpdate)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Made before the models, which find their digest cache through this variable, and kept by
    // name to the end of the test: a nameless temporary would put the variable back in the same
    // statement.
    const CacheHome cacheHome(dir.filePath(QStringLiteral("cache")));
    const QString program = dir.filePath(QStringLiteral("prog")) + QDir::separator();
    ASSERT_TRUE(QDir().mkpath(program + QStringLiteral("Addons")));
    ASSERT_TRUE(writeFile(program + QStringLiteral("current.dll"), "current"));
    ASSERT_TRUE(writeFile(program + QStringLiteral("old.dll"), "old version"));
    ASSERT_TRUE(writeFile(program + QStringLiteral("Addons/plain.dll"), "anything"));
    ASSERT_TRUE(writeFile(program + QStringLiteral("upper.dll"), "upper"));
    const QString newHex = hexOf("new version");

    // The digest is the eighth field, after an empty help text. Upper-case digits must compare
    // equal to lower-case ones, and the last row has 63 digits where a SHA-256 has 64, so it
    // counts as a row without a digest and current.dll is Installed although the digits belong to
    // other contents.
    const QByteArray list = "UPDATE\r\n"
                            "Current|current.dll||h|/c|1 KB||" +
                            hexOf("current").toLatin1() +
                            "\r\n"
                            "Outdated|old.dll||h|/o|1 KB||" +
                            newHex.toLatin1() +
                            "\r\n"
                            "Plain|plain.dll|Addons|h|/p|1 KB||\r\n"
                            "Missing|missing.dll||h|/m|1 KB||" +
                            newHex.toLatin1() +
                            "\r\n"
                            "Upper case digest|upper.dll||h|/u|1 KB||" +
                            hexOf("upper").toUpper().toLatin1() +
                            "\r\n"
                            "Not a digest|current.dll||h|/c|1 KB||" +
                            newHex.left(63).toLatin1() + "\r\n";
    UpdateListModel model;
    ParsedUpdateList parsed = parseUpdateList(list);
    model.appendRows(std::move(parsed.rows));
    model.refreshStatuses(program);
    const std::vector<QString> statuses = {
        QStringLiteral("Installed"), QStringLiteral("Update available"),
        QStringLiteral("Installed"), QStringLiteral("Not Installed"),
        QStringLiteral("Installed"), QStringLiteral("Installed")};
    ASSERT_EQ(model.rowCount(), int(statuses.size()));
    for (int row = 0; row < model.rowCount(); ++row)
        EXPECT_EQ(model.data(model.index(row, 6)).toString(), statuses[size_t(row)])
            << "row " << row;
    // current.dll, old.dll and upper.dll were hashed. plain.dll has no digest to compare,
    // missing.dll is not there, and the second row for current.dll has no usable digest.
    EXPECT_EQ(model.digests().filesRead(), 3);
    // An outdated file is still an installed one, while a row whose digest is still being read
    // does not count as installed yet.
    EXPECT_TRUE(isInstalledStatus(RowStatus::UpdateAvailable));
    EXPECT_TRUE(isInstalledStatus(QStringLiteral("Update available")));
    EXPECT_FALSE(isInstalledStatus(RowStatus::NotInstalled));
    EXPECT_FALSE(isInstalledStatus(QStringLiteral("Seeking...")));

    // The digests were kept in the user's cache folder: the next refresh, here or in
    // another run, reads no file.
#ifndef Q_OS_WIN // on Windows the user's local application data holds them instead
    EXPECT_EQ(model.digests().file(),
              dir.filePath(QStringLiteral("cache")) + QStringLiteral("/Quvix/Update/file-digests"));
#endif
    model.refreshStatuses(program);
    EXPECT_EQ(model.digests().filesRead(), 3);
    // A new model with a cache object of its own: 0 files read means that the digests came from
    // the file the first model left behind.
    UpdateListModel later;
    ParsedUpdateList again = parseUpdateList(list);
    later.appendRows(std::move(again.rows));
    later.refreshStatuses(program);
    EXPECT_EQ(later.digests().filesRead(), 0);
    EXPECT_EQ(later.data(later.index(1, 6)).toString(), QStringLiteral("Update available"));

    // The new version in place: installed.
    ASSERT_TRUE(QFile::remove(program + QStringLiteral("old.dll")));
    ASSERT_TRUE(writeFile(program + QStringLiteral("old.dll"), "new version"));
    later.refreshStatuses(program);
    EXPECT_EQ(later.data(later.index(1, 6)).toString(), QStringLiteral("Installed"));
    EXPECT_EQ(later.digests().filesRead(), 1);
}
