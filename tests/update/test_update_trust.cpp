// What makes a list and an installed file trustworthy: the publisher's signature of a
// list, the digests of installed files (kept between runs), and the statuses they give.
#include "DigestCache.h"
#include "Failure.h"
#include "ListSignature.h"
#include "Sha256.h"
#include "TestPublisher.h"
#include "UpdateList.h"
#include "UpdateListModel.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace quvix;

namespace {

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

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
    explicit CacheHome(const QString& folder) : saved_(qgetenv("XDG_CACHE_HOME"))
    {
        qputenv("XDG_CACHE_HOME", QFile::encodeName(folder));
    }
    ~CacheHome()
    {
        if (saved_.isNull())
            qunsetenv("XDG_CACHE_HOME");
        else
            qputenv("XDG_CACHE_HOME", saved_);
    }

private:
    QByteArray saved_;
};

} // namespace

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

TEST(ListSignature, TheKeySettingSaysWhereItIsWhenItIsNoKey)
{
    const QByteArray saved = qgetenv("QUVIX_UPDATE_KEY");
    TestPublisher publisher;
    qputenv("QUVIX_UPDATE_KEY", publisher.publicKeyBase64().c_str());
    const auto key = configuredPublisherKey();
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->raw().toBase64().toStdString(), publisher.publicKeyBase64());

    qputenv("QUVIX_UPDATE_KEY", "c2hvcnQ=");
    try {
        configuredPublisherKey();
        ADD_FAILURE() << "a short key was taken";
    } catch (const quvix::Failure& failure) {
        EXPECT_EQ(failure.message(), QStringLiteral("QUVIX_UPDATE_KEY is not a publisher key: it "
                                                    "must be the base64 of a 32-byte Ed25519 "
                                                    "public key."));
    }
    if (saved.isNull())
        qunsetenv("QUVIX_UPDATE_KEY");
    else
        qputenv("QUVIX_UPDATE_KEY", saved);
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
        ASSERT_TRUE(QFile::remove(a));
        ASSERT_TRUE(writeFile(a, "version two"));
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

TEST(UpdateListModel, InstalledFilesWithAnotherDigestHaveAnUpdate)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const CacheHome cacheHome(dir.filePath(QStringLiteral("cache")));
    const QString program = dir.filePath(QStringLiteral("prog")) + QDir::separator();
    ASSERT_TRUE(QDir().mkpath(program + QStringLiteral("Addons")));
    ASSERT_TRUE(writeFile(program + QStringLiteral("current.dll"), "current"));
    ASSERT_TRUE(writeFile(program + QStringLiteral("old.dll"), "old version"));
    ASSERT_TRUE(writeFile(program + QStringLiteral("Addons/plain.dll"), "anything"));
    ASSERT_TRUE(writeFile(program + QStringLiteral("upper.dll"), "upper"));
    const QString newHex = hexOf("new version");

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
    EXPECT_EQ(model.digests().filesRead(), 3);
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
