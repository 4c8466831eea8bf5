// Publishing a list: sizes and digests from the released files, and its signature.

#include "Failure.h"
#include "ListSignature.h"
#include "ListTrust.h"
#include "PublishCommand.h"
#include "SignatureDocument.h"
#include "UpdateList.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <tuple>
#include <vector>

using namespace quvix;

namespace {

// Fixture for the publishing tests. gtest builds a new object for each test, so each test works in
// its own temporary folder. Released files go below files/, which is what folder() hands to the
// publisher, while keys, the list and its signature lie beside it and so can't be taken for
// released files.
class Publish : public ::testing::Test
{
protected:
    // A fatal failure in SetUp makes gtest skip the test body, so the tests can build paths in
    // dir_ without checking it again.
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    // A released file of size bytes under the folder; returns its SHA-256 in hex.
    QByteArray release(const QString& relative, qsizetype size)
    {
        // relative may hold sub-folders, as "Addons/Spell/en GB.dic" does. They are made first
        // because QFile creates the file but not the folders above it.
        const QString path = dir_.filePath(QStringLiteral("files/") + relative);
        EXPECT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        // The loop writes each byte, so nothing uninitialized reaches the file or the digest. The
        // letters run from 'a' to 'w' and repeat after 23; size 0 gives an empty file.
        QByteArray bytes(size, Qt::Uninitialized);
        for (qsizetype i = 0; i < size; ++i)
            bytes[i] = char('a' + i % 23);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        // Hashed from memory and not read back from the disk, so the expected digest doesn't
        // depend on the file reading that is being tested.
        return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
    }

    QString folder() const { return dir_.filePath(QStringLiteral("files")); }

    // A key file made as openssl genpkey makes it; algorithm "ED25519" or "RSA".
    QString keyFile(const char* algorithm, const char* name)
    {
        // Any name but "RSA" gives an Ed25519 key. EVP_PKEY_Q_keygen takes variable arguments and
        // reads the RSA bit count as a size_t; the explicit size_t(2048) is needed because nothing
        // converts a plain int there.
        std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
            QByteArray(algorithm) == "RSA"
                ? EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t(2048))
                : EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"),
            &EVP_PKEY_free);
        // EXPECT and not ASSERT, because the ASSERT macros return without a value and so can't be
        // used in a function that returns a QString.
        EXPECT_TRUE(key);
        std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), &BIO_free);
        // A null cipher and no passphrase write the key unencrypted, the form SigningKey::load
        // asks for in its message.
        PEM_write_bio_PrivateKey(out.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
        char* data = nullptr;
        // data points into the buffer that the BIO owns. It must not be freed here, and it is
        // valid only while out lives, which is until after the write below.
        const long size = BIO_get_mem_data(out.get(), &data);
        const QString path = dir_.filePath(QLatin1String(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data, size);
        return path;
    }

    // Removes the folder with all its files when the fixture is destroyed, so tests needn't clean
    // up.
    QTemporaryDir dir_;
};

// Runs call and gives the message of the Failure it throws, or nullopt if it returns normally.
// Comparing the result with a text therefore also fails when nothing was thrown. Exceptions of
// other types pass through and gtest reports them as a failed test.
std::optional<QString> failureOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const quvix::Failure& failure) {
        return failure.message();
    }
    return std::nullopt;
}

} // namespace

// A begun kibibyte counts as a whole one: 1024 bytes are 1 KB and 1025 are 2 KB, while 0 stays 0.
// The unit never grows in these cases: 1 << 30 bytes divided by 1024 give 1048576 KB, not 1 GB.
TEST(ListSize, WholeKibibytesRoundedUp)
{
    const std::pair<qint64, const char*> cases[] = {
        {0, "0 KB"}, {1, "1 KB"}, {1024, "1 KB"}, {1025, "2 KB"}, {1 << 30, "1048576 KB"}};
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(listSizeText(bytes), QString::fromLatin1(text)) << bytes;
}

// Builds the list and the expected result side by side from the same rows, then compares them byte
// for byte. Only the size, which is the sixth field, and the digest, which is the eighth, may
// differ between the two.
TEST_F(Publish, FillsSizesAndDigestsAndKeepsEveryOtherByte)
{
    const QByteArray tool = release(QStringLiteral("tool.exe"), 1500);
    const QByteArray spell = release(QStringLiteral("Addons/Spell/en GB.dic"), 4096);
    const QByteArray empty = release(QStringLiteral("empty.dat"), 0);
    // As long as a real SHA-256 in hex, but the digest of none of the released files, so a row
    // that kept it would be noticed.
    const QByteArray old(64, 'f');
    struct Row
    {
        const char* name;
        QByteArray in;
        QByteArray out;
    };
    // The sizes follow from the files released above: 1500 bytes round up to 2 KB, 4096 are
    // exactly 4 KB. The remote path picks the file: %20 stands for the space in "en GB.dic",
    // "?v=2" is no part of the name, and the leading slash may be absent. The row without a help
    // text gains an empty seventh field, so that its digest still comes eighth.
    const Row rows[] = {
        {"found, no digest yet", "Tool|tool.exe||h:81|/tool.exe|? KB|A tool",
         "Tool|tool.exe||h:81|/tool.exe|2 KB|A tool|" + tool},
        {"sub-folders and an escape",
         "Spell|en_GB.dic|Addons\\Spell|h|/Addons/Spell/en%20GB.dic|1 KB|Words|" + old,
         "Spell|en_GB.dic|Addons\\Spell|h|/Addons/Spell/en%20GB.dic|4 KB|Words|" + spell},
        {"no help text, a query", "Empty|e.dat||h|empty.dat?v=2|9 KB",
         "Empty|e.dat||h|empty.dat?v=2|0 KB||" + empty},
        {"fields past the digest", "Tool 2|t.exe||h|/tool.exe||Help|" + old + "|later|more",
         "Tool 2|t.exe||h|/tool.exe|2 KB|Help|" + tool + "|later|more"},
        {"Windows-1252 text", "Caf\xe9|tool.exe||h|/tool.exe|1 KB|Caf\xe9 tool",
         "Caf\xe9|tool.exe||h|/tool.exe|2 KB|Caf\xe9 tool|" + tool},
    };
    // The text after UPDATE and its double space must come back unchanged, since the first line
    // isn't an entry.
    QByteArray list = "UPDATE  rest of the first line\r\n";
    QByteArray expected = list;
    // An empty line follows each row. It has to survive as it is and must not count as an entry.
    for (const Row& row : rows) {
        list += row.in + "\r\n\r\n";
        expected += row.out + "\r\n\r\n";
    }
    // The last line without its line end stays so.
    list += rows[0].in;
    expected += rows[0].out;

    const PublishedList published = publishList(list, folder());
    EXPECT_TRUE(published.problems.isEmpty())
        << published.problems.join(QLatin1Char('\n')).toStdString();
    // The five rows and the first one again at the end; the first line and the empty lines add
    // nothing.
    EXPECT_EQ(published.entries, 6);
    EXPECT_EQ(published.bytes, expected);

    // What it wrote reads back as the list it was, with its digests.
    const ParsedUpdateList parsed = parseUpdateList(published.bytes);
    // Asserted, because the reads by index below need all six rows.
    ASSERT_EQ(parsed.outcome, ListOutcome::Rows);
    ASSERT_EQ(parsed.rows.size(), 6u);
    EXPECT_EQ(parsed.rows[1].sha256(), QString::fromLatin1(spell));
    EXPECT_EQ(parsed.rows[1].subItem(UpdateRow::Size), QStringLiteral("4 KB"));
    // The single byte 0xE9 was kept by publishing and is read as the one letter é. Had it been
    // rewritten as UTF-8 on the way, the byte comparison above would have failed too.
    EXPECT_EQ(parsed.rows[4].caption(), QStringLiteral("Caf\u00e9"));

    // Publishing again changes nothing.
    EXPECT_EQ(publishList(published.bytes, folder()).bytes, expected);
}

// One good entry and four bad ones. A single problem is enough to hold back the whole list, so
// bytes is empty although the Tool row could have been filled in, and a caller never gets a
// half-finished list.
TEST_F(Publish, EntriesWithoutTheirFileAreReportedAndNothingIsGiven)
{
    release(QStringLiteral("tool.exe"), 10);
    // A folder that bears the name of the remote file. It exists, yet it has to be reported just
    // as the missing gone.dll is.
    QDir().mkpath(folder() + QStringLiteral("/folder.dll"));
    const QByteArray list = "UPDATE\r\n"
                            "Tool|tool.exe||h|/tool.exe|1 KB|\r\n"
                            "Gone|gone.dll||h|/gone.dll|1 KB|\r\n"
                            "Folder|folder.dll||h|/folder.dll|1 KB|\r\n"
                            "Outside|o.dll||h|/../outside.dll|1 KB|\r\n"
                            "Nothing|n.dll||h\r\n";
    const QString f = folder();
    const PublishedList published = publishList(list, f);
    EXPECT_TRUE(published.bytes.isEmpty());
    const QStringList expected = {
        QStringLiteral("Line 3 (Gone): /gone.dll is not in %1.").arg(f),
        QStringLiteral("Line 4 (Folder): /folder.dll is not in %1.").arg(f),
        QStringLiteral("Line 5 (Outside): /../outside.dll is not a file under %1.").arg(f),
        QStringLiteral("Line 6 (Nothing): no remote file."),
    };
    EXPECT_EQ(published.problems, expected);

    // A text without the marker is thrown as a Failure instead of being added to problems: there
    // are no entries to report on.
    EXPECT_EQ(failureOf([&] { publishList("Not a list\r\nTool|a|b|c|/tool.exe", f); }),
              QStringLiteral("It is not an update list: it does not start with UPDATE."));
}

TEST_F(Publish, SignsWithAnEd25519KeyOnly)
{
    const QString keyPath = keyFile("ED25519", "publisher.pem");
    const SigningKey key = SigningKey::load(keyPath);
    const QByteArray list = "UPDATE\r\nTool|tool.exe||h|/tool.exe|1 KB|\r\n";
    // The public half goes through base64 and back, the way a publisher's key reaches those who
    // check its lists.
    const std::optional<PublisherKey> publisher =
        PublisherKey::fromBase64(QString::fromLatin1(key.publicKeyBase64()));
    ASSERT_TRUE(publisher);
    // The line end after the base64 shows that verifies accepts a signature read from a text file.
    const QByteArray signature = key.signBase64(list) + '\n';
    EXPECT_TRUE(publisher->verifies(list, signature));
    const QByteArray other = list + "x";
    EXPECT_FALSE(publisher->verifies(other, signature));

    // A readable private key of the wrong kind, so its message differs from the one for a damaged
    // file below.
    const QString rsa = keyFile("RSA", "rsa.pem");
    EXPECT_EQ(failureOf([&] { SigningKey::load(rsa); }),
              QStringLiteral("%1 is not an Ed25519 key: lists are signed with one made by openssl "
                             "genpkey -algorithm ed25519.")
                  .arg(rsa));

    // A damaged key file, and none at all.
    QFile whole(keyPath);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    QByteArray pem = whole.readAll();
    // The BEGIN line with its line end takes 28 characters, so index 40 lies in the base64 body.
    // Choosing 'B' when the letter already is 'A' makes sure that it really changes.
    pem[40] = pem[40] == 'A' ? 'B' : 'A';
    // Cuts off the END line, 26 characters with its line end, and the last part of the body with
    // it.
    pem.chop(40);
    const QString damaged = dir_.filePath(QStringLiteral("damaged.pem"));
    QFile out(damaged);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(pem);
    // Closing flushes the buffered bytes; load opens the file by its path and would otherwise find
    // it short.
    out.close();
    EXPECT_EQ(failureOf([&] { SigningKey::load(damaged); }),
              QStringLiteral("%1 holds no private key that can be read (a key made by openssl "
                             "genpkey -algorithm ed25519, not encrypted).")
                  .arg(damaged));
    const QString missing = dir_.filePath(QStringLiteral("missing.pem"));
    const std::optional<QString> none = failureOf([&] { SigningKey::load(missing); });
    ASSERT_TRUE(none);
    // Only the beginning is compared, because the reason that follows is not fixed by this test.
    EXPECT_TRUE(none->startsWith(QStringLiteral("Cannot read %1: ").arg(missing)));
}

// The signature document --publish writes: a serial (the time of publishing unless
// given), an expiry (30 days on unless given), and a signature by every key given.
TEST_F(Publish, SignsWithASerialAnExpiryAndEveryKey)
{
    release(QStringLiteral("tool.exe"), 1500);
    const QString listPath = dir_.filePath(QStringLiteral("qvupdate.txt"));
    const QByteArray list = "UPDATE\r\nTool|tool.exe||h|/tool.exe|? KB|A tool\r\n";
    // Called before each case, since publishCommand replaces the list in place. Without it the
    // second case would start from a list whose size and digest are already filled in.
    const auto writeList = [&] {
        QFile file(listPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(list);
    };
    // A file that can't be opened reads as empty.
    const auto read = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QString oldKey = keyFile("ED25519", "old.pem");
    const QString newKey = keyFile("ED25519", "new.pem");
    const auto publicKey = [](const QString& path) {
        return *PublisherKey::fromBase64(
            QString::fromLatin1(SigningKey::load(path).publicKeyBase64()));
    };
    // The half second is there to be dropped: serials and expiries count whole seconds, so the
    // expected times below are 08:00:00 exactly.
    const QDateTime now(QDate(2026, 12, 18), QTime(8, 0, 0, 500), Qt::UTC);

    struct Case
    {
        const char* name;
        SigningOptions signing;
        quint64 serial;
        QDateTime expires;
    };
    // SigningOptions takes the key files, the days of validity and the serial; nullopt makes the
    // serial the publishing time in seconds. Thirty days from 18 December are 13 to the year's end
    // and 17 more, hence 17 January; seven days give 25 December.
    const std::vector<Case> cases = {
        {"defaults",
         {{oldKey}, 30, std::nullopt},
         quint64(now.toSecsSinceEpoch()),
         QDateTime(QDate(2027, 1, 17), QTime(8, 0), Qt::UTC)},
        {"a week, serial 41",
         {{oldKey}, 7, 41},
         41,
         QDateTime(QDate(2026, 12, 25), QTime(8, 0), Qt::UTC)},
        {"two keys while moving to the new one",
         {{oldKey, newKey}, 30, 42},
         42,
         QDateTime(QDate(2027, 1, 17), QTime(8, 0), Qt::UTC)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeList();
        // Gives 0 on success, with the filled list in listPath and the signature document beside
        // it under the added ending ".sig".
        ASSERT_EQ(publishCommand(listPath, folder(), c.signing, now), 0);
        const QByteArray published = read(listPath);
        const SignatureDocument document =
            readSignatureDocument(read(listPath + QStringLiteral(".sig")));
        ASSERT_EQ(document.form, SignatureDocument::Form::Current);
        EXPECT_EQ(document.serial, c.serial);
        EXPECT_EQ(document.expires, c.expires);
        EXPECT_EQ(document.signatures.size(), size_t(c.signing.keyPaths.size()));
        // Each key's signature counts on its own, as users with either key check it.
        for (const QString& key : c.signing.keyPaths) {
            // Only one key is accepted at a time, so a document with two signatures has to pass
            // with either. The fingerprint tells which key matched.
            const ListTrust trust = checkSignedList(
                published, read(listPath + QStringLiteral(".sig")), {publicKey(key)}, 0, now);
            EXPECT_EQ(trust.fingerprint, publicKey(key).fingerprint());
            EXPECT_EQ(trust.serial, c.serial);
        }
        // The day after its expiry it no longer counts.
        EXPECT_TRUE(failureOf([&] {
            // The same list, document and key as before; only the time has moved past the expiry,
            // so that alone causes the refusal.
            checkSignedList(published, read(listPath + QStringLiteral(".sig")), {publicKey(oldKey)},
                            0, c.expires.addDays(1));
        }));
    }

    // Options that are no number, or given without a key, are refused before anything is
    // written.
    writeList();
    // Left over from the last case. It has to go, or the check below that no signature was written
    // could not tell.
    QFile::remove(listPath + QStringLiteral(".sig"));
    const QString none; // not given
    // Validity in days is refused at 0, at 36501 and for a word. A serial must be plain digits,
    // without a sign, and fit 64 bits: 18446744073709551616 is 2^64, one more than the largest.
    // The last two rows give an option but no key.
    const std::vector<std::tuple<QStringList, QString, QString>> refused = {
        {{oldKey}, QStringLiteral("0"), none},
        {{oldKey}, QStringLiteral("36501"), none},
        {{oldKey}, QStringLiteral("soon"), none},
        {{oldKey}, none, QStringLiteral("-1")},
        {{oldKey}, none, QStringLiteral("+5")},
        {{oldKey}, none, QStringLiteral("18446744073709551616")},
        {{}, QStringLiteral("7"), none},
        {{}, none, QStringLiteral("7")},
    };
    for (const auto& [keys, validDays, serial] : refused) {
        SCOPED_TRACE(QString(validDays + QLatin1Char('/') + serial).toStdString());
        // This overload takes the options as typed, where a null text means not given, and returns
        // 1 for any of these.
        EXPECT_EQ(publishCommand(listPath, folder(), keys, validDays, serial), 1);
        // Still the unfilled list with "? KB", so the options were checked before the list was
        // replaced.
        EXPECT_EQ(read(listPath), list);
        EXPECT_FALSE(QFile::exists(listPath + QStringLiteral(".sig")));
    }
}
