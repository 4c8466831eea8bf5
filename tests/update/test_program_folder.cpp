// Where Update installs: its own folder, the client's folder from the registry (a
// system-wide install), or the folder the settings name.
#include "ProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

using namespace quvix;

namespace {

const char* sourceName(FolderSource source)
{
    switch (source) {
    case FolderSource::Setting:
        return "setting";
    case FolderSource::Registry:
        return "registry";
    case FolderSource::OwnFolder:
        return "own folder";
    case FolderSource::None:
        break;
    }
    return "none";
}

} // namespace

TEST(ProgramFolder, RuleTable)
{
    const FolderRule own = FolderRule::OwnFolder;
    const FolderRule registry = FolderRule::ClientRegistry;
    const QString ownFolder = QStringLiteral("/usr/bin/");
    struct Case
    {
        const char* name;
        FolderRule rule;
        const char* setting;
        const char* clientProgram;
        FolderSource source;
        const char* folder;
    };
    const std::vector<Case> cases = {
        {"own folder", own, "", "C:\\Quvix\\quvix.exe", FolderSource::OwnFolder, "/usr/bin/"},
        {"own folder, no client", own, "", "", FolderSource::OwnFolder, "/usr/bin/"},
        {"setting wins in a normal build", own, "/opt/quvix", "", FolderSource::Setting,
         "/opt/quvix"},
        {"setting wins over the registry", registry, "D:\\Chat", "C:\\Quvix\\quvix.exe",
         FolderSource::Setting, "D:\\Chat"},
        {"registry: Windows path", registry, "", "C:\\Program Files\\Quvix\\quvix.exe",
         FolderSource::Registry, "C:\\Program Files\\Quvix\\"},
        {"registry: drive-relative", registry, "", "D:quvix.exe", FolderSource::Registry, "D:"},
        {"registry: POSIX path", registry, "", "/opt/quvix/quvix", FolderSource::Registry,
         "/opt/quvix/"},
        {"registry: forward slashes", registry, "", "C:/Quvix/quvix.exe", FolderSource::Registry,
         "C:/Quvix/"},
        {"registry: no key", registry, "", "", FolderSource::None, ""},
        {"registry: a bare name", registry, "", "quvix.exe", FolderSource::None, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FolderChoice choice = chooseProgramFolder(
            c.rule, QString::fromUtf8(c.setting), QString::fromUtf8(c.clientProgram), ownFolder);
        EXPECT_STREQ(sourceName(choice.source), sourceName(c.source));
        EXPECT_EQ(choice.folder.toStdString(), c.folder);
    }
}

// The look-ups for real: the settings file and a Wine prefix of the test's own.
class ProgramFolderLookup : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        savedPrefix_ = qgetenv("WINEPREFIX");
        qputenv("WINEPREFIX", QFile::encodeName(prefix()));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           dir_.filePath(QStringLiteral("config")));
        settings_ = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                                QStringLiteral("Quvix"), QStringLiteral("Update"));
        ASSERT_TRUE(QDir().mkpath(prefix() + QStringLiteral("/drive_c/Program Files/Quvix")));
        ASSERT_TRUE(QDir().mkpath(prefix() + QStringLiteral("/dosdevices")));
        ASSERT_TRUE(
            QFile::link(QStringLiteral("../drive_c"), prefix() + QStringLiteral("/dosdevices/c:")));
    }
    void TearDown() override
    {
        settings_->clear();
        settings_->sync();
        if (savedPrefix_.isNull())
            qunsetenv("WINEPREFIX");
        else
            qputenv("WINEPREFIX", savedPrefix_);
    }
    QString prefix() const { return dir_.filePath(QStringLiteral("prefix")); }
    void setClient(const QByteArray& program)
    {
        QFile hive(prefix() + QStringLiteral("/system.reg"));
        ASSERT_TRUE(hive.open(QIODevice::WriteOnly));
        hive.write("WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n"
                   "[Software\\\\Tesmor Group\\\\Quvix] 1700000000\n@=\"" +
                   program + "\"\n");
    }
    void setSetting(const QString& folder)
    {
        settings_->setValue(QStringLiteral("ProgramFolder"), folder);
        settings_->sync();
    }

    QTemporaryDir dir_;
    QByteArray savedPrefix_;
    std::unique_ptr<QSettings> settings_;
};

// The client's key through a Wine prefix's registry file: Linux only (on Windows the
// registry itself is asked, WindowsRegistryTest).
#ifndef Q_OS_WIN
TEST_F(ProgramFolderLookup, RegistrySettingAndOwnFolder)
{
    const QString sep = QDir::separator();
    const QString own = QStringLiteral("/usr/bin/");
    const QString client = QDir(prefix() + QStringLiteral("/drive_c")).canonicalPath() +
                           QStringLiteral("/Program Files/Quvix") + sep;

    // No key, no setting: a normal build keeps its own folder, a system-wide one says
    // the client was not found and how to name its folder.
    ProgramFolderResult result = resolveProgramFolder(FolderRule::OwnFolder, own);
    EXPECT_EQ(result.folder, own);
    EXPECT_TRUE(result.error.isEmpty());
    result = resolveProgramFolder(FolderRule::ClientRegistry, own);
    EXPECT_TRUE(result.folder.isEmpty());
    EXPECT_EQ(result.error, clientNotFoundText(settings_->fileName()));
    EXPECT_TRUE(result.error.startsWith(QStringLiteral("The Quvix client was not found")));
    EXPECT_TRUE(result.error.contains(settings_->fileName()));
    EXPECT_TRUE(result.error.contains(QStringLiteral("ProgramFolder=")));

    // The client's key: its folder through the prefix's drive link.
    setClient("C:\\\\Program Files\\\\Quvix\\\\quvix.exe");
    result = resolveProgramFolder(FolderRule::ClientRegistry, own);
    EXPECT_EQ(result.folder, client);
    EXPECT_TRUE(result.error.isEmpty());
    EXPECT_EQ(resolveProgramFolder(FolderRule::OwnFolder, own).folder, own);

    // The setting wins in either build; a Windows path in it goes through the prefix too.
    setSetting(dir_.filePath(QStringLiteral("elsewhere")));
    EXPECT_EQ(resolveProgramFolder(FolderRule::ClientRegistry, own).folder,
              dir_.filePath(QStringLiteral("elsewhere")) + sep);
    EXPECT_EQ(resolveProgramFolder(FolderRule::OwnFolder, own).folder,
              dir_.filePath(QStringLiteral("elsewhere")) + sep);
    setSetting(QStringLiteral("C:\\Program Files\\Quvix\\"));
    EXPECT_EQ(resolveProgramFolder(FolderRule::OwnFolder, own).folder, client);

    // A relative setting names no folder.
    setSetting(QStringLiteral("Quvix"));
    result = resolveProgramFolder(FolderRule::OwnFolder, own);
    EXPECT_TRUE(result.folder.isEmpty());
    EXPECT_EQ(result.error, QStringLiteral("ProgramFolder in %1 must name a whole path, not Quvix.")
                                .arg(settings_->fileName()));
}
#endif

// Whether a folder holds the client's program: the file named at the end of the path
// the client's key gives, in that folder.
TEST(ProgramFolder, HoldsClientProgram)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path() + QLatin1Char('/');
    QFile program(folder + QStringLiteral("quvix.exe"));
    ASSERT_TRUE(program.open(QIODevice::WriteOnly));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("client.exe"))); // a folder does not count
    struct Case
    {
        const char* clientProgram;
        bool holds;
    };
    const std::vector<Case> cases = {
        {"C:\\Program Files (x86)\\Quvix\\quvix.exe", true},
        {"D:quvix.exe", true},
        {"/opt/quvix/quvix.exe", true},
        {"quvix.exe", true},
        {"C:\\Quvix\\other.exe", false},
        {"C:\\Quvix\\client.exe", false},
        {"C:\\Quvix\\", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clientProgram);
        EXPECT_EQ(holdsClientProgram(folder, QString::fromUtf8(c.clientProgram)), c.holds);
    }
}

// The warning for Update's own folder without the client's program; none when a setting
// names the folder, and none unless asked for.
#ifndef Q_OS_WIN
TEST_F(ProgramFolderLookup, OwnFolderWithoutTheClientProgramIsWarned)
{
    const QString own = dir_.filePath(QStringLiteral("own")) + QDir::separator();
    ASSERT_TRUE(QDir().mkpath(own));
    EXPECT_EQ(resolveProgramFolder(FolderRule::OwnFolder, own, true).warning,
              noClientProgramText(own)); // no key
    setClient("C:\\\\Program Files\\\\Quvix\\\\quvix.exe");
    ProgramFolderResult result = resolveProgramFolder(FolderRule::OwnFolder, own, true);
    EXPECT_EQ(result.folder, own);
    EXPECT_EQ(result.warning, noClientProgramText(own));
    EXPECT_TRUE(resolveProgramFolder(FolderRule::OwnFolder, own).warning.isEmpty());

    QFile program(own + QStringLiteral("quvix.exe"));
    ASSERT_TRUE(program.open(QIODevice::WriteOnly));
    result = resolveProgramFolder(FolderRule::OwnFolder, own, true);
    EXPECT_EQ(result.folder, own);
    EXPECT_TRUE(result.warning.isEmpty());

    ASSERT_TRUE(program.remove());
    setSetting(dir_.filePath(QStringLiteral("elsewhere")));
    EXPECT_TRUE(resolveProgramFolder(FolderRule::OwnFolder, own, true).warning.isEmpty());
}
#endif
