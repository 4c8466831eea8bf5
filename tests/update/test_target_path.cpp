/*
 * Checks the rule that turns a sub-folder and a file name from an update list into a path below
 * the program folder, or into nothing when they could lead elsewhere. The table gives the expected
 * path with slashes, and nativeOf changes these to the platform's separator before the comparison.
 */
#include "TargetPath.h"

#include <QDir>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace quvix;

namespace {

// One pair of inputs; an expected value of nullopt means that TargetPath must refuse it.
struct PathCase
{
    const char* name;
    const char* subFolder;
    const char* fileName;
    std::optional<const char*>
        expected; // relative to the program folder, '/' for the native separator
};

QString nativeOf(const char* relative)
{
    QString path = QString::fromUtf8(relative);
    path.replace(QLatin1Char('/'), QDir::separator());
    return path;
}

} // namespace

TEST(TargetPath, RuleTable)
{
    // Ends in a separator, because the expected path is made by appending the relative one to it.
    const QString program = nativeOf("/opt/quvix/");
    // Both slashes separate components on every platform, and doubled ones are kept. Only a whole
    // ".." component is refused, so "v1..2" passes, while "a/.." fails although it would stay
    // inside: paths are judged as written, not resolved first. A drive letter is refused in any
    // component, not just the first. Names like ".qvu-a1B2c3" are kept for installs, but
    // ".qvuconfig" is free.
    const std::vector<PathCase> cases = {
        {"empty sub-folder", "", "tool.exe", "tool.exe"},
        {"backslash sub-folder", "Addons\\Spell", "en.dic", "Addons/Spell/en.dic"},
        {"slash sub-folder", "Addons/Spell", "en.dic", "Addons/Spell/en.dic"},
        {"mixed separators", "a\\b/c", "x", "a/b/c/x"},
        {"sub-folder ending in a separator doubles it", "Addons\\", "x.dll", "Addons//x.dll"},
        {"doubled separator kept", "a\\\\b", "x", "a//b/x"},
        {"file name with a folder", "", "Addons\\x.dll", "Addons/x.dll"},
        {"dots in names are fine", "v1..2", "a..b.txt", "v1..2/a..b.txt"},
        {"single dot component", ".\\a", "x", "./a/x"},
        {"empty file name", "a", "", "a/"},
        {"dot-dot file name", "", "..\\x.dll", std::nullopt},
        {"dot-dot with slash", "", "../x.dll", std::nullopt},
        {"dot-dot alone", "", "..", std::nullopt},
        {"dot-dot inside sub-folder", "a\\..\\..", "x", std::nullopt},
        {"dot-dot at the end of sub-folder", "a/..", "x", std::nullopt},
        {"absolute sub-folder (backslash)", "\\Windows", "x", std::nullopt},
        {"absolute sub-folder (slash)", "/etc", "x", std::nullopt},
        {"absolute file name", "", "/etc/passwd", std::nullopt},
        {"network share", "\\\\server\\share", "x", std::nullopt},
        {"drive letter sub-folder", "C:\\Windows", "x", std::nullopt},
        {"drive-relative file name", "", "c:x.dll", std::nullopt},
        {"drive letter deeper down", "a\\D:\\b", "x", std::nullopt},
        {"an install's temporary name", "", ".qvu-a1B2c3", std::nullopt},
        {"an install's temporary name in a folder", "Addons", "Spell\\.qvu-a1B2c3", std::nullopt},
        {"other dot names are fine", "", ".qvuconfig", ".qvuconfig"},
    };

    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path =
            TargetPath(program, QString::fromUtf8(c.subFolder), QString::fromUtf8(c.fileName));
        if (c.expected) {
            // Asserted, since the next line reads the value.
            ASSERT_TRUE(path.has_value());
            EXPECT_EQ(*path, program + nativeOf(*c.expected));
        } else {
            EXPECT_FALSE(path.has_value()) << path->toStdString();
        }
    }
}
