// Which update lists count, through the command line as users run it: no key, the key
// built into the program, the key set in the settings, the key set for the host, against
// lists unsigned, signed, and signed wrongly in every way. Each ends listed or refused
// with its own message, and a refused list writes nothing.
#include "LoopbackServer.h"
#include "ProgramSettings.h"
#include "TestPublisher.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#ifdef Q_OS_WIN
// Appended to "Update" to form the copied program's file name, Update.exe on Windows. It is a
// macro because QStringLiteral takes a literal, not a variable.
#define PROGRAM_SUFFIX ".exe"
#else
#define PROGRAM_SUFFIX ""
#endif

namespace {

// One finished run. The two streams are kept apart because the tests expect the rows on standard
// output and the verdict on the list's signature on standard error.
struct ProgramRun
{
    int exitCode;
    QByteArray out;
    QByteArray err;
};

// The tests that use this list only list it and never install from it, so nothing has to answer at
// the address in its row.
const std::string kList = "UPDATE\r\nTool|tool.dll||127.0.0.1:9|/tool.dll|1 KB|A tool\r\n";
// The row the program prints for kList: the same fields in the same order, split by tabs, with the
// install state put in before the description. It reads "Not Installed" because the tests that
// compare against it put no tool.dll in the program folder.
const QByteArray kRow = "Tool\ttool.dll\t\t127.0.0.1:9\t/tool.dll\t1 KB\tNot Installed\tA tool\n";

// An ISO time as signature documents write it, days from now.
std::string expiresIn(int days)
{
    // The closing Z is fixed text in the format, so it is only true because the time is taken in
    // UTC. The quotes around T and Z make Qt copy them as they are.
    return QDateTime::currentDateTimeUtc()
        .addDays(days)
        .toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"))
        .toStdString();
}

// Changes the lowest bit of one byte and keeps the length. A digit stays a digit ('4' becomes '5',
// '9' becomes '8'), so a damaged serial or date still looks like a number. The text is taken by
// value, so the caller's document stays whole for the next case.
std::string flipped(std::string text, size_t at)
{
    text[at] = char(text[at] ^ 1);
    return text;
}

// Every file under a folder with its bytes' digest: what a run may have written.
std::map<QString, QByteArray> snapshot(const QString& folder)
{
    std::map<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        // A file that cannot be opened still gets an entry, with an empty digest, so its appearing
        // or vanishing is noticed even though its content is not compared.
        files[path] = file.open(QIODevice::ReadOnly)
                          ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256)
                          : QByteArray();
    }
    return files;
}

// An update host serving documents the test sets, with 404 for the rest.
class DocumentServer
{
public:
    DocumentServer()
    {
        // One route catches each GET path and looks it up at request time, so documents set after
        // the start are served too. It is registered before start(), and the 404 branch is how a
        // list comes to have no signature: its ".sig" path is simply not in the map.
        server_.server().Get(R"(/.*)",
                             [this](const httplib::Request& request, httplib::Response& response) {
                                 const std::lock_guard lock(mutex_);
                                 const auto found = documents_.find(request.path);
                                 if (found == documents_.end()) {
                                     response.status = 404;
                                     return;
                                 }
                                 response.set_content(found->second, "text/plain");
                             });
        server_.start();
    }
    void set(const std::string& path, const std::string& content)
    {
        const std::lock_guard lock(mutex_);
        documents_[path] = content;
    }
    void remove(const std::string& path)
    {
        const std::lock_guard lock(mutex_);
        documents_.erase(path);
    }
    QString host() const { return QString::fromStdString(server_.hostAndPort()); }

private:
    LoopbackServer server_;
    std::mutex mutex_;
    std::map<std::string, std::string> documents_;
};

// Where the program gets its publisher key from. This is the parameter of the table test, so each
// of its lists is tried once per value.
enum class KeySetting
{
    None,
    BuiltIn,
    Setting,
    PerHost
};

// Serves both the trace messages and the names of the parameterized tests. GoogleTest accepts only
// letters, digits and underscores there and wants each name unique, so keep spaces and dashes out
// of new names.
std::string settingName(KeySetting setting)
{
    switch (setting) {
    case KeySetting::None:
        return "NoKey";
    case KeySetting::BuiltIn:
        return "BuiltInKey";
    case KeySetting::Setting:
        return "ListKeySetting";
    case KeySetting::PerHost:
        return "PerHostKey";
    }
    return {};
}

// Update run from a program folder of its own, with its settings, cache and main site
// all the test's.
class ListTrust : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        // A fatal failure in SetUp keeps the test body from running, so the bodies can rely on the
        // three key pairs and the folders.
        ASSERT_TRUE(publisher_.valid() && stranger_.valid() && next_.valid());
        // Ends with a slash, so file names are appended to it directly.
        program_ = dir_.filePath(QStringLiteral("prog")) + QLatin1Char('/');
        ASSERT_TRUE(QDir().mkpath(program_));
        cache_ = dir_.filePath(QStringLiteral("cache"));
        ASSERT_TRUE(QDir().mkpath(cache_));
        // Later runs of the tests (and other tests sharing a cache) see higher serials.
        base_ = quint64(QDateTime::currentMSecsSinceEpoch());
    }

    // The program of a setting, copied into the program folder.
    void useProgram(bool builtInKey)
    {
        const QString target = program_ + QStringLiteral("Update") + QStringLiteral(PROGRAM_SUFFIX);
        // QFile::copy does not overwrite, so the earlier program must go first. A test that
        // changes from one build to the other in mid-run depends on this.
        QFile::remove(target);
        ASSERT_TRUE(QFile::copy(builtInKey ? QStringLiteral(UPDATE_WITH_KEY_PROGRAM)
                                           : QStringLiteral(UPDATE_PROGRAM),
                                target));
        programFile_ = target;
    }

    // Sets the keys (comma-separated base64) the way the setting says.
    void setKeys(KeySetting setting, const std::string& keys)
    {
        // Starts from an empty environment, so a built-in key given by an earlier call does not
        // linger under another setting.
        extra_ = QProcessEnvironment();
        QByteArray text;
        switch (setting) {
        // The keys are ignored here: neither the environment nor the settings text receives them.
        case KeySetting::None:
            break;
        case KeySetting::BuiltIn:
            // The program built for these tests takes its built-in key from this variable, which
            // lets each run have a freshly generated key without a new build.
            extra_.insert(QStringLiteral("QUVIX_TEST_BUILT_IN_KEY"), QString::fromStdString(keys));
            break;
        case KeySetting::Setting:
            text = "ListKey=" + QByteArray::fromStdString(keys) + "\n";
            break;
        case KeySetting::PerHost:
            text = "ListKeys/" + server_.host().toUtf8() + "=" + QByteArray::fromStdString(keys) +
                   "\n";
            break;
        }
        // Written for each setting, with empty text for None and BuiltIn, so that the settings
        // name no key in those two.
        ASSERT_TRUE(settings_.write(text));
    }

    // Starts the program and waits for its end. The child's environment is the caller's own with
    // the test's values laid over it, and a later insert replaces an earlier value of the same
    // name, so extra_ has the last word.
    ProgramRun run(const QStringList& arguments)
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // A key in the environment of whoever runs the tests would otherwise take part in the
        // decision and change the expected messages.
        environment.remove(QStringLiteral("QUVIX_UPDATE_KEY"));
        // Makes the test's server the main site. A run without a host argument goes there, and the
        // built-in key applies to it.
        environment.insert(QStringLiteral("QUVIX_UPDATE_HOST"), server_.host());
        // Keeps the serials seen by these runs out of the user's own cache, on platforms that
        // follow this variable.
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), cache_);
        environment.insert(settings_.environment());
        environment.insert(extra_);
        process.setProcessEnvironment(environment);
        process.start(programFile_, arguments);
        // Waits up to two minutes. A run that takes longer or fails to start is reported here, and
        // the values returned after that mean nothing.
        EXPECT_TRUE(process.waitForFinished(120000));
        return {process.exitCode(), process.readAllStandardOutput(),
                process.readAllStandardError()};
    }

    ProgramRun listDocument(const std::string& document)
    {
        return run({QStringLiteral("--list"), server_.host(), QString::fromStdString(document)});
    }

    // The line expected on standard error for a list that counts. The expiry is cut to its UTC
    // date: "2030-05-06T07:08:09Z" gives "valid until 2030-05-06". Converting to UTC keeps the
    // local time zone from shifting the day.
    std::string signedLine(const TestPublisher& signer, quint64 serial, const std::string& expires)
    {
        const QDateTime until = QDateTime::fromString(QString::fromStdString(expires), Qt::ISODate);
        return "The update list is signed by key " + signer.fingerprint() + ", serial " +
               std::to_string(serial) + ", valid until " +
               until.toUTC().date().toString(Qt::ISODate).toStdString() + ".\n";
    }

    QTemporaryDir dir_;
    QString program_;
    QString programFile_;
    QString cache_;
    quint64 base_ = 0;
    DocumentServer server_;
    ProgramSettings settings_{QStringLiteral("Update")};
    // Set by setKeys and merged last in run; a test may also change it directly between runs.
    QProcessEnvironment extra_;
    TestPublisher publisher_;
    // A sound key pair that the settings do not name in the table, so its signatures are well made
    // but do not count. TheBuiltInKeyIsTheMainSitesOnly later names it for a host, and there they
    // do.
    TestPublisher stranger_;
    TestPublisher next_; // the key the publisher moves to
};

// Uses WithParamInterface because ListTrust already derives from ::testing::Test; TestWithParam
// would bring in a second Test base.
class ListTrustTable : public ListTrust, public ::testing::WithParamInterface<KeySetting>
{
};

} // namespace

TEST_P(ListTrustTable, EachListListedOrRefusedWithItsOwnMessage)
{
    const KeySetting setting = GetParam();
    useProgram(setting == KeySetting::BuiltIn);
    const std::string expires = expiresIn(30);
    const quint64 serial = base_;
    const std::string good = TestPublisher::document(kList, serial, expires, {&publisher_});
    const std::string notSigned = "The update list is not signed by its publisher.\n";
    const std::string plain = "The update list is not signed.\n";
    const std::string key = publisher_.publicKeyBase64();

    // One list with its signature and the outcome expected when a key is set. With
    // KeySetting::None, refusal and listed are not looked at, since each list is then expected to
    // be listed.
    struct Case
    {
        const char* name;
        std::string list;
        // Without a value no ".sig" document is served, and the program's request for it gets a
        // 404.
        std::optional<std::string> signature;
        std::string keys;    // as set; the publisher's unless a rotation says otherwise
        std::string refusal; // empty: listed
        std::string listed;  // the line on standard error when listed
    };
    // Skips the 8 characters of "serial: " and three digits, so the fourth digit is flipped. The
    // serial stays a number of the same length, and only the signature can tell that it was
    // changed.
    const size_t serialAt = good.find("serial: ") + 8 + 3;
    const size_t expiresAt = good.find("expires: ") + 9 + 9; // the day's last digit
    // Points well inside the signature's text, past the 11 characters of its label, so the label
    // itself stays readable.
    const size_t signatureAt = good.find("signature: ") + 11 + 20;
    const std::string byOld = TestPublisher::document(kList, serial, expires, {&publisher_});
    // Carries two signatures over the same list, serial and expiry. With only the new key set, the
    // expected line names next_, the key whose signature matched, and not the first signer.
    const std::string byBoth =
        TestPublisher::document(kList, serial, expires, {&publisher_, &next_});
    // Two keys joined by a comma mean that a signature by either is enough, so lists signed with
    // the old key go on counting while the publisher changes over.
    const std::string rotating = key + "," + next_.publicKeyBase64();
    const std::string rotated = next_.publicKeyBase64();
    // The flipped cases all expect the "not signed" message, the one with a changed expiry
    // included: serial and expiry are covered by the signature and mean nothing until it holds.
    // The expired case is properly signed, so there the date is the reason given.
    const std::vector<Case> cases = {
        {"unsigned", kList, std::nullopt, key, notSigned, ""},
        {"signed", kList, good, key, "", signedLine(publisher_, serial, expires)},
        {"signed by another key", kList,
         TestPublisher::document(kList, serial, expires, {&stranger_}), key, notSigned, ""},
        {"one byte flipped in the list", flipped(kList, 20), good, key, notSigned, ""},
        {"one byte flipped in the signature", kList, flipped(good, signatureAt), key, notSigned,
         ""},
        {"one byte flipped in the serial", kList, flipped(good, serialAt), key, notSigned, ""},
        {"one byte flipped in the expiry", kList, flipped(good, expiresAt), key, notSigned, ""},
        {"expired", kList,
         TestPublisher::document(kList, serial, "2020-01-31T00:00:00Z", {&publisher_}), key,
         "The update list expired on 2020-01-31.\n", ""},
        {"signed the old way", kList, publisher_.sign(kList), key,
         "The update list is signed the old way, without a serial and an expiry: its publisher "
         "must sign it again.\n",
         ""},
        {"old key only, during a rotation", kList, byOld, rotating, "",
         signedLine(publisher_, serial, expires)},
        {"old key only, after a rotation", kList, byOld, rotated, notSigned, ""},
        {"both keys, after a rotation", kList, byBoth, rotated, "",
         signedLine(next_, serial, expires)},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " with " + settingName(setting));
        // Each case has a document path of its own, /case1.txt, /case2.txt and so on. A signature
        // or a remembered serial from one case therefore cannot decide the next.
        const std::string document = "/case" + std::to_string(++number) + ".txt";
        server_.set(document, c.list);
        if (c.signature)
            server_.set(document + ".sig", *c.signature);
        setKeys(setting, c.keys);
        // Taken after the settings are written and just before the run, so that a difference can
        // only come from the program.
        const auto before = snapshot(dir_.path());
        const ProgramRun r = listDocument(document);
        if (setting == KeySetting::None) {
            // Nothing is checked, and the user is told so.
            EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
            // The list with the flipped byte is listed too, but its row differs: byte 20 is the
            // last letter of "tool.dll", which becomes "tool.dlm". For that case the output is
            // compared with itself, so only the exit code and the message are tested.
            EXPECT_EQ(r.out, c.list == kList ? kRow : r.out);
            EXPECT_EQ(r.err.toStdString(), plain);
        } else if (c.refusal.empty()) {
            EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
            EXPECT_EQ(r.out, kRow);
            EXPECT_EQ(r.err.toStdString(), c.listed);
        } else {
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
            EXPECT_EQ(r.err.toStdString(), c.refusal);
            // Covers the cache as well as the program folder: a refused list must not leave its
            // serial behind either.
            EXPECT_EQ(snapshot(dir_.path()), before) << "a refused list wrote something";
        }
    }

    // An older serial replayed, in a later run than the newer one was seen.
    server_.set("/replayed.txt", kList);
    // The first run sees serial + 1. The document at the same path is then replaced by the one
    // with the lower serial, which is correctly signed and not expired, so only the remembered
    // serial can refuse it.
    server_.set("/replayed.txt.sig",
                TestPublisher::document(kList, serial + 1, expires, {&publisher_}));
    setKeys(setting, key);
    ProgramRun r = listDocument("/replayed.txt");
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    server_.set("/replayed.txt.sig", good);
    // Taken after the first run, which may store the serial it accepted. Only the refused run must
    // leave the files alone.
    const auto before = snapshot(dir_.path());
    r = listDocument("/replayed.txt");
    // Without a key the signature is not checked, so its serial does not count and the replay is
    // listed.
    if (setting == KeySetting::None) {
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    } else {
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.out.isEmpty());
        EXPECT_EQ(r.err.toStdString(), "The update list is older than one already seen (serial " +
                                           std::to_string(serial) + " < " +
                                           std::to_string(serial + 1) + ").\n");
        EXPECT_EQ(snapshot(dir_.path()), before);
    }
}

INSTANTIATE_TEST_SUITE_P(KeySettings, ListTrustTable,
                         ::testing::Values(KeySetting::None, KeySetting::BuiltIn,
                                           KeySetting::Setting, KeySetting::PerHost),
                         [](const ::testing::TestParamInfo<KeySetting>& param) {
                             // Turns the parameter into the last part of the test's name, so one
                             // setting can be picked by name with a filter.
                             return settingName(param.param);
                         });

// The built-in key is the main site's: another site's lists are not checked against
// it; a key set for the host, or ListKey, takes its place.
TEST_F(ListTrust, TheBuiltInKeyIsTheMainSitesOnly)
{
    useProgram(true);
    // A second site with an address of its own. server_ stays the main site, because run puts its
    // address in QUVIX_UPDATE_HOST.
    DocumentServer custom;
    custom.set("/qvupdate.txt", kList);
    server_.set("/qvupdate.txt", kList);
    setKeys(KeySetting::BuiltIn, publisher_.publicKeyBase64());

    // With no host and no document named, the program asks the main site for /qvupdate.txt. No
    // signature is served yet, so the built-in key refuses the list.
    ProgramRun r = run({QStringLiteral("--list")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err.toStdString(), "The update list is not signed by its publisher.\n");
    r = run({QStringLiteral("--list"), custom.host()});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, kRow);
    EXPECT_EQ(r.err.toStdString(), "The update list is not signed.\n");

    // A key for the custom host, by its name alone: its lists must be signed by it.
    const QString name = custom.host().section(QLatin1Char(':'), 0, 0);
    // Written directly and not through setKeys, which would empty extra_ and take the built-in key
    // away. That key must stay in force for the checks on the main site below.
    ASSERT_TRUE(settings_.write("ListKeys/" + name.toUtf8() + "=" +
                                QByteArray::fromStdString(stranger_.publicKeyBase64()) + "\n"));
    r = run({QStringLiteral("--list"), custom.host()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err.toStdString(), "The update list is not signed by its publisher.\n");
    const std::string expires = expiresIn(30);
    custom.set("/qvupdate.txt.sig", TestPublisher::document(kList, base_, expires, {&stranger_}));
    r = run({QStringLiteral("--list"), custom.host()});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.err.toStdString(), signedLine(stranger_, base_, expires));

    // The main site: its own key for its host wins over the built-in one.
    ASSERT_TRUE(settings_.write("ListKeys/" + server_.host().toUtf8() + "=" +
                                QByteArray::fromStdString(stranger_.publicKeyBase64()) + "\n"));
    // Signed by stranger_ alone, while the built-in key is still the publisher's. The list can
    // only be accepted if the key set for the host is used in its place.
    server_.set("/qvupdate.txt.sig", TestPublisher::document(kList, base_, expires, {&stranger_}));
    r = run({QStringLiteral("--list")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.err.toStdString(), signedLine(stranger_, base_, expires));

    // --version says which key is built in; a build without one says lists are not
    // checked.
    r = run({QStringLiteral("--version")});
    EXPECT_EQ(r.out.toStdString(), "Update " QUVIX_VERSION "\nLists from the main site must be "
                                   "signed by the built-in publisher key " +
                                       publisher_.fingerprint() + ".\n");
    // Replaces the single built-in key with two. The expected text changes from "key" to "keys"
    // and joins the fingerprints with a comma and a space, in the order given.
    extra_.insert(
        QStringLiteral("QUVIX_TEST_BUILT_IN_KEY"),
        QString::fromStdString(publisher_.publicKeyBase64() + "," + next_.publicKeyBase64()));
    r = run({QStringLiteral("--version")});
    EXPECT_EQ(r.out.toStdString(), "Update " QUVIX_VERSION "\nLists from the main site must be "
                                   "signed by the built-in publisher keys " +
                                       publisher_.fingerprint() + ", " + next_.fingerprint() +
                                       ".\n");
    // The variable with the two keys is still in extra_, yet the expected text says there is no
    // publisher key: the ordinary build does not take one from there.
    useProgram(false);
    r = run({QStringLiteral("--version")});
    EXPECT_EQ(r.out.toStdString(), "Update " QUVIX_VERSION "\nThis build has no publisher key: "
                                   "lists from the main site are not checked unless ListKey or "
                                   "QUVIX_UPDATE_KEY names one.\n");
}

// --install, --uninstall and --upgrade refuse a list that does not count before they
// write anything; a list that counts installs.
TEST_F(ListTrust, RefusedListsInstallAndUninstallNothing)
{
    useProgram(false);
    setKeys(KeySetting::Setting, publisher_.publicKeyBase64());
    const std::string expires = expiresIn(30);
    const QByteArray content = "new tool";
    const std::string digest =
        QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex().toStdString();
    // This list has an eighth field, the SHA-256 digest of the served file in hex, and its row
    // points at the test's own server, so an install from it can really succeed.
    const std::string list = "UPDATE\r\nTool|tool.dll||" + server_.host().toStdString() +
                             "|/tool.dll|1 KB|A tool|" + digest + "\r\n";
    server_.set("/tool.dll", content.toStdString());
    {
        // The old and the new content have the same length, so only the bytes tell whether the
        // file was replaced. The inner block closes the file, and so flushes it, before the
        // program runs.
        QFile installed(program_ + QStringLiteral("tool.dll"));
        ASSERT_TRUE(installed.open(QIODevice::WriteOnly));
        installed.write("old tool");
    }
    // Seen once: the replayed list below is older.
    server_.set("/seen.txt", list);
    server_.set("/seen.txt.sig", TestPublisher::document(list, base_ + 1, expires, {&publisher_}));
    // An assertion that ends the test, because without this accepted run there is no remembered
    // serial and the replay below would prove nothing.
    ASSERT_EQ(listDocument("/seen.txt").exitCode, 0);
    server_.set("/seen.txt.sig", TestPublisher::document(list, base_, expires, {&publisher_}));

    server_.set("/unsigned.txt", list);
    server_.set("/expired.txt", list);
    server_.set("/expired.txt.sig",
                TestPublisher::document(list, base_ + 5, "2020-01-31T00:00:00Z", {&publisher_}));
    server_.set("/stranger.txt", list);
    server_.set("/stranger.txt.sig",
                TestPublisher::document(list, base_ + 5, expires, {&stranger_}));
    struct Case
    {
        const char* document;
        std::string message;
    };
    const std::vector<Case> lists = {
        {"/unsigned.txt", "The update list is not signed by its publisher.\n"},
        {"/stranger.txt", "The update list is not signed by its publisher.\n"},
        {"/expired.txt", "The update list expired on 2020-01-31.\n"},
        {"/seen.txt", "The update list is older than one already seen (serial " +
                          std::to_string(base_) + " < " + std::to_string(base_ + 1) + ").\n"},
    };
    // The host and the document are appended to each command, giving for example "--install Tool
    // <host> /unsigned.txt". --upgrade names no tool. Four lists and three commands make twelve
    // runs, all starting from the same files because none may change them.
    const std::vector<QStringList> commands = {
        {QStringLiteral("--install"), QStringLiteral("Tool")},
        {QStringLiteral("--uninstall"), QStringLiteral("Tool")},
        {QStringLiteral("--upgrade")},
    };
    for (const Case& c : lists) {
        for (const QStringList& command : commands) {
            SCOPED_TRACE(std::string(c.document) + " " +
                         command.join(QLatin1Char(' ')).toStdString());
            const auto before = snapshot(dir_.path());
            const ProgramRun r =
                run(command + QStringList{server_.host(), QString::fromLatin1(c.document)});
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
            EXPECT_EQ(r.err.toStdString(), c.message);
            EXPECT_EQ(snapshot(dir_.path()), before);
        }
    }

    // Signed as it should be: the upgrade goes ahead.
    server_.set("/good.txt", list);
    server_.set("/good.txt.sig", TestPublisher::document(list, base_ + 5, expires, {&publisher_}));
    const ProgramRun r =
        run({QStringLiteral("--upgrade"), server_.host(), QStringLiteral("/good.txt")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    // Read back from the disk: the exit code alone would not show that "old tool" was replaced.
    QFile installed(program_ + QStringLiteral("tool.dll"));
    ASSERT_TRUE(installed.open(QIODevice::ReadOnly));
    EXPECT_EQ(installed.readAll(), content);
}

// A replay across runs: the serial is kept between them; the same serial again is no
// replay, a higher one is taken and raises the bar.
TEST_F(ListTrust, NeverTakenBackInTimeAcrossRuns)
{
    useProgram(false);
    setKeys(KeySetting::Setting, publisher_.publicKeyBase64());
    const std::string expires = expiresIn(30);
    server_.set("/qvupdate.txt", kList);
    // Steps run in order against one document, and each depends on the serials accepted before it.
    struct Step
    {
        quint64 serial;
        // The highest serial accepted so far, which the message must name. Zero can mark an
        // accepted step because the real serials start from a time in milliseconds.
        quint64 refusedBelow; // 0: taken
    };
    // By offset from base_: 42 is taken, 41 refused, 42 taken again, 43 taken, then 42 and 1
    // refused, both against 43. The last two show that a refused serial does not lower the
    // remembered one.
    const std::vector<Step> steps = {{base_ + 42, 0},          {base_ + 41, base_ + 42},
                                     {base_ + 42, 0},          {base_ + 43, 0},
                                     {base_ + 42, base_ + 43}, {base_ + 1, base_ + 43}};
    for (const Step& step : steps) {
        // Traces the small offset, such as 41, which is easier to find in the steps than the full
        // serial.
        SCOPED_TRACE(step.serial - base_);
        server_.set("/qvupdate.txt.sig",
                    TestPublisher::document(kList, step.serial, expires, {&publisher_}));
        const ProgramRun r = listDocument("/qvupdate.txt");
        if (step.refusedBelow == 0) {
            EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
            EXPECT_EQ(r.out, kRow);
        } else {
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_EQ(r.err.toStdString(),
                      "The update list is older than one already seen (serial " +
                          std::to_string(step.serial) + " < " + std::to_string(step.refusedBelow) +
                          ").\n");
        }
    }
    // Another document of the same host keeps its own serials.
    server_.set("/beta.txt", kList);
    // An offset of 1 is far below the 43 remembered for /qvupdate.txt, yet it is accepted, so
    // serials are kept per document and not per host.
    server_.set("/beta.txt.sig", TestPublisher::document(kList, base_ + 1, expires, {&publisher_}));
    EXPECT_EQ(listDocument("/beta.txt").exitCode, 0);
}

#ifndef Q_OS_WIN // the cache folder is the user's local application data there
// A damaged serial store refuses no valid list and is written sound again; what it
// still holds is still trusted.
TEST_F(ListTrust, ADamagedSerialStoreRefusesNothingValid)
{
    useProgram(false);
    setKeys(KeySetting::Setting, publisher_.publicKeyBase64());
    const std::string expires = expiresIn(30);
    server_.set("/qvupdate.txt", kList);
    const QString store = cache_ + QStringLiteral("/Quvix/Update/list-serials");
    // No run has come before, so the folder must be made here for the damaged store to be put in
    // place.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(store).path()));
    // Three kinds of damage: a readable header with a bad record, 3000 bytes that are no text, and
    // an empty file. The number in the bad record has 14 digits and is larger than base_ + 10, so
    // believing it would get the valid list refused.
    for (const QByteArray& damage :
         {QByteArray("Quvix list serials 1\nhttp%3A%2F%2F127.0.0.1 99999999999999 00\n"),
          QByteArray(3000, '\xff'), QByteArray()}) {
        QFile file(store);
        // Opening for writing empties the file, which removes the sound store left by the previous
        // round. The close below flushes the damage before the program reads it.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(damage);
        file.close();
        server_.set("/qvupdate.txt.sig",
                    TestPublisher::document(kList, base_ + 10, expires, {&publisher_}));
        EXPECT_EQ(listDocument("/qvupdate.txt").exitCode, 0);
        // Sound again: an older list is refused.
        server_.set("/qvupdate.txt.sig",
                    TestPublisher::document(kList, base_ + 9, expires, {&publisher_}));
        // Refusing base_ + 9 is only possible if the run before it stored base_ + 10, which shows
        // that the damaged file was replaced by a usable one.
        EXPECT_EQ(listDocument("/qvupdate.txt").exitCode, 1);
    }
}
#endif
