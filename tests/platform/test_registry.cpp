#include "AnsiCodePage.h"
#include "ClientInstallation.h"
#include "Failure.h"
#include "Registry.h"
#include "VirtualStore.h"
#include "WineHive.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

#include <cctype>
#include <optional>
#include <ostream>
#include <string>

using quvix::RegistryRoot;

namespace {

const QString QuvixKey = QStringLiteral("\\Software\\Tesmor Group\\Quvix");

// A throw-away Wine prefix; WINEPREFIX points at it while the fixture lives.
class WinePrefixTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        saved_ = qgetenv("WINEPREFIX");
        hadPrefix_ = qEnvironmentVariableIsSet("WINEPREFIX");
        qputenv("WINEPREFIX", QFile::encodeName(dir_.path()));
    }
    void TearDown() override
    {
        if (hadPrefix_)
            qputenv("WINEPREFIX", saved_);
        else
            qunsetenv("WINEPREFIX");
    }
    void writeHive(const QByteArray& text)
    {
        QFile file(dir_.filePath(QStringLiteral("system.reg")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    QString prefix() const { return dir_.path(); }

    QTemporaryDir dir_;
    QByteArray saved_;
    bool hadPrefix_ = false;
};

const QByteArray Header = QByteArrayLiteral("WINE REGISTRY Version 2\n"
                                            ";; All keys relative to \\\\Machine\n\n"
                                            "#arch=win32\n\n");

// Wine's registry files are read on Linux only: on Windows the programs ask the
// registry itself (WindowsRegistryTest).
#ifndef Q_OS_WIN
struct HiveCase
{
    const char* what;
    QByteArray body;                 // hive text after the header
    const char* value;               // value name asked for
    std::optional<QString> expected; // nullopt: the read fails with the wrong-type text
};

void PrintTo(const HiveCase& c, std::ostream* out)
{
    *out << c.what;
}

// "cut off in a key" -> "cut_off_in_a_key", as a test name.
std::string caseName(const ::testing::TestParamInfo<HiveCase>& info)
{
    std::string name;
    for (const char* p = info.param.what; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

class HiveTable : public WinePrefixTest, public ::testing::WithParamInterface<HiveCase>
{
};

TEST_P(HiveTable, ReadsTheValueAsTheClientWroteIt)
{
    const HiveCase& c = GetParam();
    writeHive(Header + c.body);
    const QString name = QString::fromUtf8(c.value);
    if (c.expected) {
        EXPECT_EQ(quvix::ReadRegistryString(RegistryRoot::LocalMachine, QuvixKey, name),
                  *c.expected)
            << c.what;
    } else {
        try {
            quvix::ReadRegistryString(RegistryRoot::LocalMachine, QuvixKey, name);
            ADD_FAILURE() << c.what << ": no failure";
        } catch (const quvix::Failure& failure) {
            EXPECT_EQ(failure.message(), QStringLiteral("Invalid data type for '%1'").arg(name))
                << c.what;
        }
    }
}

const QByteArray Key = QByteArrayLiteral("[Software\\\\Tesmor Group\\\\Quvix] 1700000000\n"
                                         "#time=1d9b2c3e4f5a6b7\n");

INSTANTIATE_TEST_SUITE_P(
    Registry, HiveTable,
    ::testing::Values(
        HiveCase{"default value", Key + "@=\"C:\\\\Program Files\\\\Quvix\\\\quvix.exe\"\n", "",
                 QStringLiteral("C:\\Program Files\\Quvix\\quvix.exe")},
        HiveCase{"key and value names in another case",
                 "[software\\\\TESMOR GROUP\\\\quvix]\n\"VERSION\"=\"3.1\"\n", "Version",
                 QStringLiteral("3.1")},
        HiveCase{"escapes", Key + "@=\"a\\\"b\\\\c\\x00e9\\x263a\\101\\t!\"\n", "",
                 QStringLiteral("a\"b\\c\u00e9\u263aA\t!")},
        HiveCase{"as Wine writes it",
                 "[Software\\\\Tesmor Group\\\\Quvix] 1797475727\n#time=1dd8dd123ce7bd6\n"
                 "@=\"C:\\\\Program Files\\\\Quvix\\\\quvix.exe\"\n\"Count\"=dword:0000002a\n"
                 "\"Odd\"=\"a\\\"b\\\\c \\xe9 \\x263a\"\n\n"
                 "[Software\\\\Wine\\\\LicenseInformation] 1797475723\n",
                 "Odd", QStringLiteral("a\"b\\c \u00e9 \u263a")},
        HiveCase{"a zero ends the string", Key + "@=\"abc\\0def\"\n", "", QStringLiteral("abc")},
        HiveCase{"non-ASCII written as UTF-8", Key + "@=\"D:\\\\M\xc3\xbcller\\\\q.exe\"\n", "",
                 QStringLiteral("D:\\M\u00fcller\\q.exe")},
        HiveCase{"expand string stays unexpanded",
                 Key + "@=str(2):\"%ProgramFiles%\\\\Quvix\\\\quvix.exe\"\n", "",
                 QStringLiteral("%ProgramFiles%\\Quvix\\quvix.exe")},
        HiveCase{"string typed as hex", Key + "@=hex(1):41,00,42,00,00,00\n", "",
                 QStringLiteral("AB")},
        HiveCase{"expand string as hex over lines",
                 Key + "@=hex(2):43,00,3a,00,\\\n  5c,00,\\\n"
                       "  00,00\n\"Next\"=\"x\"\n",
                 "", QStringLiteral("C:\\")},
        HiveCase{"CR LF line ends",
                 "[Software\\\\Tesmor Group\\\\Quvix]\r\n@=\"D:\\\\Chat\\\\c.exe\"\r\n", "",
                 QStringLiteral("D:\\Chat\\c.exe")},
        HiveCase{"empty string", Key + "@=\"\"\n", "", QString()},
        HiveCase{"empty binary", Key + "@=hex:\n", "", QString()},
        HiveCase{"missing key", "[Software\\\\Other]\n@=\"x\"\n", "", QString()},
        HiveCase{"missing value", Key + "\"Other\"=\"x\"\n", "", QString()},
        HiveCase{"a sub-key is another key",
                 Key + "\"Other\"=\"x\"\n"
                       "[Software\\\\Tesmor Group\\\\Quvix\\\\Sub]\n@=\"no\"\n",
                 "", QString()},
        HiveCase{"values after the next key belong to it", Key + "[Software\\\\Next]\n@=\"no\"\n",
                 "", QString()},
        HiveCase{"the 32-bit view comes first",
                 Key +
                     "@=\"C:\\\\wrong.exe\"\n"
                     "[Software\\\\Wow6432Node\\\\Tesmor Group\\\\Quvix]\n@=\"C:\\\\right.exe\"\n",
                 "", QStringLiteral("C:\\right.exe")},
        HiveCase{"dword default value", Key + "@=dword:00000001\n", "", std::nullopt},
        HiveCase{"binary default value", Key + "@=hex:01,02\n", "", std::nullopt},
        HiveCase{"multi-string value", Key + "@=str(7):\"a\\0b\\0\"\n", "", std::nullopt},
        HiveCase{"typed binary value", Key + "@=hex(7):61,00,00,00,00,00\n", "", std::nullopt},
        HiveCase{"named dword value", Key + "\"Count\"=dword:0000002a\n", "Count", std::nullopt},
        HiveCase{"cut off in a key line", "[Software\\\\Tesmor Gr", "", QString()},
        HiveCase{"cut off in the key name, value follows",
                 "[Software\\\\Tesmor Group\\\\Quvix\n@=\"x\"\n", "", QString()},
        HiveCase{"cut off in a string", Key + "@=\"C:\\\\Prog", "", QString()},
        HiveCase{"cut off in hex data", Key + "@=hex:01,\\\n", "", std::nullopt},
        HiveCase{"binary garbage",
                 QByteArray("\x00\xff\xfe[\x01\x02]\n\x80\x81@=\"\n\0\0", 16) + Key.left(20), "",
                 QString()}),
    caseName);
#endif

TEST_F(WinePrefixTest, MissingOrEmptyHiveHoldsNothing)
{
    EXPECT_EQ(quvix::ReadRegistryString(RegistryRoot::LocalMachine, QuvixKey, QString()),
              QString());
    writeHive(QByteArray());
    EXPECT_EQ(quvix::ReadRegistryString(RegistryRoot::LocalMachine, QuvixKey, QString()),
              QString());
}

#ifndef Q_OS_WIN
TEST_F(WinePrefixTest, HugeHiveIsReadToTheEnd)
{
    // Many keys, then one line of 5 MB without a break, then the key at the very end.
    QByteArray hive = Header;
    for (int i = 0; i < 20000; ++i)
        hive += "[Software\\\\Vendor" + QByteArray::number(i) +
                "]\n@=\"C:\\\\x.exe\"\n"
                "\"Data\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,\\\n"
                "  13,14,15\n";
    hive += "\"Long\"=\"" + QByteArray(5 << 20, 'x') + "\"\n";
    hive += Key + "@=\"C:\\\\Quvix\\\\quvix.exe\"\n";
    writeHive(hive);
    EXPECT_EQ(quvix::ReadRegistryString(RegistryRoot::LocalMachine, QuvixKey, QString()),
              QStringLiteral("C:\\Quvix\\quvix.exe"));
}
#endif

TEST_F(WinePrefixTest, LookupNamesTheFirstKeyFound)
{
    writeHive(Header + "[B]\n@=\"b\"\n[A]\n");
    const QStringList keys{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")};
    const quvix::HiveLookup found =
        quvix::findHiveValue(prefix() + QStringLiteral("/system.reg"), keys, QString());
    EXPECT_EQ(found.keyIndex, 0); // A exists, without a default value
    EXPECT_FALSE(found.value.has_value());
    const quvix::HiveLookup none = quvix::findHiveValue(
        prefix() + QStringLiteral("/system.reg"), QStringList{QStringLiteral("C")}, QString());
    EXPECT_EQ(none.keyIndex, -1);
}

TEST(Registry, ValueDataBecomesText)
{
    using quvix::RegistryValue;
    EXPECT_EQ(quvix::registryString(std::nullopt, QString()), QString());
    EXPECT_EQ(quvix::registryString(RegistryValue{quvix::RegDword, {}}, QString()), QString());
    EXPECT_EQ(
        quvix::registryString(RegistryValue{quvix::RegSz, QByteArray("a\0b\0", 4)}, QString()),
        QStringLiteral("ab")); // no terminating zero
    EXPECT_EQ(
        quvix::registryString(RegistryValue{quvix::RegExpandSz, QByteArray("a", 1)}, QString()),
        QString()); // half a character
    EXPECT_THROW(
        quvix::registryString(RegistryValue{quvix::RegNone, QByteArray("a", 1)}, QString()),
        quvix::Failure);
}

TEST_F(WinePrefixTest, PrefixDefaultsToTheHomeFolder)
{
    EXPECT_EQ(quvix::wineHivePath(RegistryRoot::LocalMachine),
              prefix() + QStringLiteral("/system.reg"));
    EXPECT_EQ(quvix::wineHivePath(RegistryRoot::CurrentUser),
              prefix() + QStringLiteral("/user.reg"));
    qputenv("WINEPREFIX", "");
    EXPECT_EQ(quvix::winePrefix(), QDir::homePath() + QStringLiteral("/.wine"));
    qunsetenv("WINEPREFIX");
    EXPECT_EQ(quvix::winePrefix(), QDir::homePath() + QStringLiteral("/.wine"));
}

// The ANSI code page the prefix's system keeps: under either key Wine writes it.
#ifndef Q_OS_WIN
TEST_F(WinePrefixTest, AnsiCodePageIsThePrefixsOwn)
{
    const struct
    {
        const char* hive;
        int codePage;
    } cases[] = {
        {"[System\\\\CurrentControlSet\\\\Control\\\\Nls\\\\CodePage] "
         "1\n\"ACP\"=\"1251\"\n\"OEMCP\"=\"866\"\n",
         1251},
        {"[System\\\\ControlSet001\\\\Control\\\\Nls\\\\CodePage] "
         "1\n\"OEMCP\"=\"932\"\n\"ACP\"=\"932\"\n",
         932},
        {"[System\\\\ControlSet001\\\\Control\\\\Nls\\\\CodePage] 1\n\"ACP\"=dword:000004e4\n", 0},
        {"[System\\\\ControlSet001\\\\Control\\\\Nls\\\\CodePage] 1\n\"ACP\"=\"none\"\n", 0},
        {"[Software\\\\Tesmor Group\\\\Quvix] 1\n@=\"C:\\\\quvix.exe\"\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hive);
        writeHive(Header + c.hive);
        EXPECT_EQ(quvix::systemAnsiCodePage(), c.codePage);
    }
    QFile::remove(prefix() + QStringLiteral("/system.reg"));
    EXPECT_EQ(quvix::systemAnsiCodePage(), 0);
}
#endif

// A client path becomes a Linux path through the prefix's drive links.
#ifndef Q_OS_WIN
TEST_F(WinePrefixTest, ClientPathsReachTheFileSystemThroughTheDriveLinks)
{
    const QDir root(prefix());
    ASSERT_TRUE(root.mkpath(QStringLiteral("drive_c/Program Files")));
    ASSERT_TRUE(root.mkpath(QStringLiteral("dosdevices")));
    ASSERT_TRUE(root.mkpath(QStringLiteral("elsewhere")));
    ASSERT_TRUE(
        QFile::link(QStringLiteral("../drive_c"), prefix() + QStringLiteral("/dosdevices/c:")));
    ASSERT_TRUE(
        QFile::link(QStringLiteral("../elsewhere"), prefix() + QStringLiteral("/dosdevices/E:")));
    const QString driveC = QDir(prefix() + QStringLiteral("/drive_c")).canonicalPath();
    const QString driveE = QDir(prefix() + QStringLiteral("/elsewhere")).canonicalPath();
    const QString devices = prefix() + QStringLiteral("/dosdevices/");

    const struct
    {
        QString path;
        QString expected;
    } cases[] = {
        {QStringLiteral("C:\\Program Files\\Quvix\\Logs\\"),
         driveC + QStringLiteral("/Program Files/Quvix/Logs/")},
        {QStringLiteral("c:\\Quvix\\quvix.exe"), driveC + QStringLiteral("/Quvix/quvix.exe")},
        {QStringLiteral("C:Logs\\"), driveC + QStringLiteral("/Logs/")},
        {QStringLiteral("C:\\"), driveC + QStringLiteral("/")},
        {QStringLiteral("e:\\Chat\\Logs\\"), driveE + QStringLiteral("/Chat/Logs/")},
        {QStringLiteral("D:\\Chat\\Logs\\"), devices + QStringLiteral("d:/Chat/Logs/")},
        {QStringLiteral("\\\\server\\share\\Logs\\"),
         devices + QStringLiteral("unc/server/share/Logs/")},
        {QStringLiteral("/opt/quvix/Logs/"), QStringLiteral("/opt/quvix/Logs/")},
        {QStringLiteral("/opt/odd\\name:x/"), QStringLiteral("/opt/odd\\name:x/")},
        {QStringLiteral("Logs\\"), QStringLiteral("Logs/")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(quvix::clientPathToNative(c.path), c.expected) << c.path.toStdString();
}
#endif

#ifdef Q_OS_WIN
// The real registry (under Wine, the test prefix's own): a key of the 32-bit view, where
// the 32-bit client writes, comes first; the 64-bit view when that has none. Names
// outside the ANSI code page come back whole; other data than a string is refused.
class WindowsRegistryTest : public ::testing::Test
{
protected:
    static constexpr const wchar_t* kKey = L"Software\\Quvix Registry Test";
    void TearDown() override
    {
        for (const REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY})
            RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kKey, view, 0);
    }
    static bool write(REGSAM view, const wchar_t* name, DWORD type, const void* data, DWORD size)
    {
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_WRITE | view, nullptr,
                            &key, nullptr) != ERROR_SUCCESS)
            return false;
        const bool ok = RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size) ==
                        ERROR_SUCCESS;
        RegCloseKey(key);
        return ok;
    }
    static bool writeText(REGSAM view, const std::wstring& text)
    {
        return write(view, nullptr, REG_SZ, text.c_str(),
                     DWORD((text.size() + 1) * sizeof(wchar_t)));
    }
    static QString read(const QString& name = QString())
    {
        return quvix::ReadRegistryString(RegistryRoot::LocalMachine,
                                         QStringLiteral("\\Software\\Quvix Registry Test"), name);
    }
};

TEST_F(WindowsRegistryTest, ThirtyTwoBitViewFirstThenSixtyFourBit)
{
    EXPECT_EQ(read(), QString());
    if (!writeText(KEY_WOW64_64KEY, L"C:\\64\\quvix.exe"))
        GTEST_SKIP() << "this user may not write HKEY_LOCAL_MACHINE";
    EXPECT_EQ(read(), QStringLiteral("C:\\64\\quvix.exe"));
    // Cyrillic, outside the Western code page.
    ASSERT_TRUE(writeText(KEY_WOW64_32KEY, L"C:\\\u0416\u0443\u0440\u043d\u0430\u043b\\quvix.exe"));
    EXPECT_EQ(read(), QStringLiteral("C:\\") +
                          QString::fromUtf16(u"\u0416\u0443\u0440\u043d\u0430\u043b") +
                          QStringLiteral("\\quvix.exe"));
    const DWORD number = 7;
    ASSERT_TRUE(write(KEY_WOW64_32KEY, L"Size", REG_DWORD, &number, sizeof number));
    try {
        read(QStringLiteral("Size"));
        ADD_FAILURE() << "a number was taken as a string";
    } catch (const quvix::Failure& failure) {
        EXPECT_EQ(failure.message(), QStringLiteral("Invalid data type for 'Size'"));
    }
}
#endif

// The client's key as Windows redirected it: written while the client was not elevated,
// it is in the user's VirtualStore (under Wine the prefix's user.reg). The machine's key
// comes first.
#ifndef Q_OS_WIN
const QByteArray UserHeader =
    QByteArrayLiteral("WINE REGISTRY Version 2\n"
                      ";; All keys relative to \\\\User\\\\S-1-5-21-0-0-0-1000\n\n");
const QByteArray VirtualStoreKey =
    QByteArrayLiteral("[Software\\\\Classes\\\\VirtualStore\\\\MACHINE\\\\SOFTWARE\\\\WOW6432Node\\"
                      "\\Tesmor Group\\\\Quvix] 1700000000\n");

TEST_F(WinePrefixTest, PrefixWithOnlyAVirtualStoreKeyNamesTheClient)
{
    const QString redirected = QStringLiteral("C:\\Program Files (x86)\\Quvix\\quvix.exe");
    {
        QFile user(prefix() + QStringLiteral("/user.reg"));
        ASSERT_TRUE(user.open(QIODevice::WriteOnly));
        user.write(UserHeader + VirtualStoreKey +
                   "@=\"C:\\\\Program Files (x86)\\\\Quvix\\\\quvix.exe\"\n");
    }
    const struct
    {
        const char* what;
        QByteArray machineHive; // empty: no system.reg
        QString expected;
    } cases[] = {
        {"no machine hive", QByteArray(), redirected},
        {"machine key without a value", Header + Key, redirected},
        {"machine key with an empty value", Header + Key + "@=\"\"\n", redirected},
        {"machine key names a program", Header + Key + "@=\"C:\\\\Quvix\\\\quvix.exe\"\n",
         QStringLiteral("C:\\Quvix\\quvix.exe")},
    };
    for (const auto& c : cases) {
        QFile::remove(prefix() + QStringLiteral("/system.reg"));
        if (!c.machineHive.isEmpty())
            writeHive(c.machineHive);
        EXPECT_EQ(quvix::registeredProgramPath(), c.expected) << c.what;
    }
    // A value of the wrong type in the VirtualStore is refused as in the machine's key.
    {
        QFile user(prefix() + QStringLiteral("/user.reg"));
        ASSERT_TRUE(user.open(QIODevice::WriteOnly));
        user.write(UserHeader + VirtualStoreKey + "@=dword:00000001\n");
    }
    QFile::remove(prefix() + QStringLiteral("/system.reg"));
    EXPECT_THROW(quvix::registeredProgramPath(), quvix::Failure);
    EXPECT_EQ(
        quvix::clientKeysLookedAt(),
        QStringLiteral(
            "Looked for the key HKEY_LOCAL_MACHINE\\Software\\Tesmor Group\\Quvix (its 32-bit "
            "view first) and the user's VirtualStore key HKEY_CURRENT_USER\\Software\\Classes\\"
            "VirtualStore\\MACHINE\\SOFTWARE\\WOW6432Node\\Tesmor Group\\Quvix in the Wine "
            "prefix ") +
            prefix() +
            QStringLiteral("; the environment variable WINEPREFIX names another prefix."));
}

// Files: a path inside a protected folder of drive C: has its twin in the prefix's
// local application data; other paths have none.
TEST_F(WinePrefixTest, VirtualStoreTwinsOfTheProtectedFolders)
{
    const QDir root(prefix());
    ASSERT_TRUE(root.mkpath(QStringLiteral("drive_c/users/alice/AppData/Local")));
    ASSERT_TRUE(root.mkpath(QStringLiteral("dosdevices")));
    ASSERT_TRUE(
        QFile::link(QStringLiteral("../drive_c"), prefix() + QStringLiteral("/dosdevices/c:")));
    {
        QFile user(prefix() + QStringLiteral("/user.reg"));
        ASSERT_TRUE(user.open(QIODevice::WriteOnly));
        user.write(UserHeader + "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Explorer\\"
                                "\\Shell Folders] 1700000000\n"
                                "\"Local AppData\"=\"C:\\\\users\\\\alice\\\\AppData\\\\Local\"\n");
    }
    const QString driveC = QDir(prefix() + QStringLiteral("/drive_c")).canonicalPath();
    const QString store = driveC + QStringLiteral("/users/alice/AppData/Local/VirtualStore/");
    EXPECT_EQ(quvix::localAppDataFolder(), driveC + QStringLiteral("/users/alice/AppData/Local"));
    const struct
    {
        QString path;
        QString twin;
    } cases[] = {
        {driveC + QStringLiteral("/Program Files (x86)/Quvix/Logs/"),
         store + QStringLiteral("Program Files (x86)/Quvix/Logs/")},
        {driveC + QStringLiteral("/program files/Quvix/x.dll"),
         store + QStringLiteral("program files/Quvix/x.dll")},
        {prefix() + QStringLiteral("/dosdevices/c:/ProgramData/Quvix/"),
         store + QStringLiteral("ProgramData/Quvix/")},
        {driveC + QStringLiteral("/Windows/quvix.ini"),
         store + QStringLiteral("Windows/quvix.ini")},
        {driveC + QStringLiteral("/Quvix/Logs/"), QString()},
        {driveC + QStringLiteral("/Program Files (x86) Old/Quvix/"), QString()},
        {driveC + QStringLiteral("/Program Files (x86)"),
         store + QStringLiteral("Program Files (x86)")},
        {QStringLiteral("/opt/quvix/Logs/"), QString()},
        {QStringLiteral("Logs/"), QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(quvix::virtualStoreTwin(c.path), c.twin) << c.path.toStdString();

    // Without the shell folder, the prefix's usual one for the user.
    ASSERT_TRUE(QFile::remove(prefix() + QStringLiteral("/user.reg")));
    const QByteArray savedUser = qgetenv("USER");
    qputenv("USER", "bob");
    EXPECT_EQ(quvix::localAppDataFolder(), driveC + QStringLiteral("/users/bob/AppData/Local"));
    qputenv("USER", savedUser);
}
#endif

#ifdef Q_OS_WIN
// The client's key written while the client was not elevated: the user's VirtualStore
// (under Wine the test prefix's own), read when the machine's key names no program.
TEST(ClientKey, VirtualStoreKeyNamesTheClientWhenTheMachinesKeyDoesNot)
{
    if (!quvix::ReadRegistryString(RegistryRoot::LocalMachine, QuvixKey, QString()).isEmpty())
        GTEST_SKIP() << "the client's machine key is set here";
    const wchar_t* key =
        L"Software\\Classes\\VirtualStore\\MACHINE\\SOFTWARE\\WOW6432Node\\Tesmor Group\\Quvix";
    HKEY handle = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_WRITE, nullptr, &handle,
                              nullptr),
              ERROR_SUCCESS);
    const std::wstring path = L"C:\\Program Files (x86)\\Quvix\\quvix.exe";
    RegSetValueExW(handle, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                   DWORD((path.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(handle);
    EXPECT_EQ(quvix::registeredProgramPath(),
              QStringLiteral("C:\\Program Files (x86)\\Quvix\\quvix.exe"));
    RegDeleteKeyW(HKEY_CURRENT_USER, key);
    EXPECT_EQ(quvix::registeredProgramPath(), QString());
    EXPECT_EQ(
        quvix::clientKeysLookedAt(),
        QStringLiteral(
            "Looked for the key HKEY_LOCAL_MACHINE\\Software\\Tesmor Group\\Quvix in the "
            "registry's 32-bit view, then its 64-bit view, and for the user's VirtualStore key "
            "HKEY_CURRENT_USER\\Software\\Classes\\VirtualStore\\MACHINE\\SOFTWARE\\WOW6432Node\\"
            "Tesmor Group\\Quvix."));
}

// A path inside Program Files has its twin in %LOCALAPPDATA%\VirtualStore.
TEST(ClientKey, VirtualStoreTwinOfAProgramFilesPath)
{
    const QByteArray saved = qgetenv("LOCALAPPDATA");
    qputenv("LOCALAPPDATA", "C:\\users\\alice\\AppData\\Local");
    EXPECT_EQ(
        quvix::virtualStoreTwin(QStringLiteral("C:\\Program Files (x86)\\Quvix\\Logs\\")),
        QStringLiteral(
            "C:\\users\\alice\\AppData\\Local\\VirtualStore\\Program Files (x86)\\Quvix\\Logs\\"));
    EXPECT_EQ(quvix::virtualStoreTwin(QStringLiteral("C:\\Quvix\\Logs\\")), QString());
    EXPECT_EQ(quvix::virtualStoreTwin(QStringLiteral("D:\\Program Files\\Quvix\\")), QString());
    qputenv("LOCALAPPDATA", saved);
}
#endif

} // namespace
