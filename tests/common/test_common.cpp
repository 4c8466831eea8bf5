/*
 * Checks the small helpers the programs share: picking one of two strings, message boxes and modal
 * dialogs, the failure guard, the legacy code page and opening files by native path. Boxes and
 * dialogs are tested without a user by installing a handler that answers in their place. The
 * handlers are state shared by the whole process, so a test that sets one resets it to null before
 * it ends. The path test works on real files in a temporary folder.
 */
#include "ChooseStr.h"
#include "Failure.h"
#include "NativePath.h"
#include "Prompt.h"
#include "SystemText.h"
#include "TextDecoding.h"

#include <QApplication>
#include <QDialog>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

using namespace quvix;

TEST(ChooseStr, PicksByFlag)
{
    EXPECT_EQ(ChooseStr(true, QStringLiteral("Read"), QStringLiteral("Wrote")),
              QStringLiteral("Read"));
    EXPECT_EQ(ChooseStr(false, QStringLiteral("Read"), QStringLiteral("Wrote")),
              QStringLiteral("Wrote"));
}

TEST(Prompt, BoxesCarryTheirTitlesAndExactText)
{
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Quvix Test"));
    std::vector<quvix::BoxRequest> seen;
    // The handler keeps a reference to the local list, so it must be removed before this test
    // returns.
    quvix::setBoxHandler([&](const quvix::BoxRequest& r) {
        seen.push_back(r);
        // Answering false for Confirm alone shows that showBox hands back the handler's answer:
        // the other three kinds give true below.
        return r.kind != quvix::BoxKind::Confirm; // answer "No" to questions
    });
    // The two carriage returns must reach the handler as they are, with no line-end conversion on
    // the way.
    EXPECT_TRUE(quvix::showBox(nullptr, quvix::BoxKind::Error, QStringLiteral("a\r\rb")));
    EXPECT_TRUE(quvix::showBox(nullptr, quvix::BoxKind::Information, QString()));
    EXPECT_FALSE(quvix::showBox(nullptr, quvix::BoxKind::Confirm, QStringLiteral("Sure?")));
    EXPECT_TRUE(quvix::showBox(nullptr, quvix::BoxKind::Plain, QStringLiteral("x")));
    quvix::setBoxHandler(nullptr);

    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].title, QStringLiteral("Error"));
    EXPECT_EQ(seen[0].text, QStringLiteral("a\r\rb"));
    EXPECT_EQ(seen[1].title, QStringLiteral("Information"));
    EXPECT_EQ(seen[2].title, QStringLiteral("Confirm"));
    // A Plain box has no title of its own kind and takes the application's display name, set at
    // the top of the test.
    EXPECT_EQ(seen[3].title, QStringLiteral("Quvix Test"));
}

TEST(Prompt, DialogHandlerScriptsTheResult)
{
    // 6 is neither Accepted (1) nor Rejected (0), so the result can only have come from the
    // handler.
    quvix::setDialogHandler([](QDialog&) { return 6; });
    QDialog dialog;
    EXPECT_EQ(quvix::execModal(dialog), 6);
    quvix::setDialogHandler(nullptr);
}

// Covers a Failure, a standard exception and a thrown int, which carries no text and still must
// give some message. The fourth call throws nothing, so three messages are expected from four
// calls.
TEST(Failure, GuardHandsEveryFailureToTheHandler)
{
    std::vector<QString> messages;
    auto record = [&](const QString& m) { messages.push_back(m); };
    quvix::runGuarded([] { throw quvix::Failure(QStringLiteral("Connection refused.")); }, record);
    quvix::runGuarded([] { throw std::runtime_error("boom"); }, record);
    quvix::runGuarded([] { throw 42; }, record);
    quvix::runGuarded([] {}, record);
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0], QStringLiteral("Connection refused."));
    EXPECT_EQ(messages[1], QStringLiteral("boom"));
    EXPECT_FALSE(messages[2].isEmpty());
}

// The code page is ours, not the converter's: Qt has none for it on Windows.
TEST(TextDecoding, Windows1252IsTheCodePageUntilOneIsSet)
{
    // Byte 0x81 has no character in Windows-1252 and is expected to come out as the control
    // character of the same number, not as a replacement mark.
    const struct
    {
        unsigned char byte;
        char16_t shown;
    } cases[] = {{0x41, u'A'},      {0x80, u'\u20ac'}, {0x81, u'\u0081'},
                 {0x8A, u'\u0160'}, {0x93, u'\u201c'}, {0x9F, u'\u0178'},
                 {0xA0, u'\u00a0'}, {0xE9, u'\u00e9'}, {0xFF, u'\u00ff'}};
    // Compares addresses, not contents: the default must be the very windows1252 object. This
    // holds only while no earlier test in the process has set another code page.
    ASSERT_EQ(&quvix::legacyCodePage(), &quvix::CodePage::windows1252());
    for (const auto& c : cases)
        EXPECT_EQ(quvix::legacyCodePage().byteChar(c.byte), c.shown) << int(c.byte);

    // Where the system has the converter, every byte agrees with it.
    QStringDecoder decoder("windows-1252", QStringDecoder::Flag::Stateless);
    if (!decoder.isValid())
        return;
    for (int b = 0x80; b <= 0xFF; ++b) {
        const char ch = char(b);
        const QString s = decoder.decode(QByteArrayView(&ch, 1));
        // Bytes the system's converter leaves undefined are skipped, as converters differ on them;
        // the table above covers 0x81.
        if (s.size() == 1 && s.at(0) != QChar::ReplacementCharacter) {
            EXPECT_EQ(quvix::legacyCodePage().byteChar(static_cast<unsigned char>(b)),
                      s.at(0).unicode())
                << b;
        }
    }
}

TEST(NativePath, OpensTheFileTheBytesName)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::filesystem::path folder = quvix::fsPath(dir.path());
    struct Case
    {
        std::filesystem::path name;
        QString shown;
    };
    std::vector<Case> cases = {
        {quvix::fsPath(QStringLiteral("plain.log")), QStringLiteral("plain.log")},
        {quvix::fsPath(QStringLiteral("caf\u00e9.log")), QStringLiteral("caf\u00e9.log")}};
#ifndef Q_OS_WIN
    // No valid UTF-8: shown as Windows-1252, opened by its bytes.
    cases.push_back({"caf\xe9 \x80.log", QStringLiteral("caf\u00e9 \u20ac.log")});
#endif
    for (const Case& c : cases) {
        // The stream is a temporary, closed at the end of this statement, so the content is on
        // disk before the file is opened for reading.
        std::ofstream(folder / c.name, std::ios::binary) << "content";
        EXPECT_EQ(quvix::pathText(c.name), c.shown);
        QFile file;
        QString error;
        ASSERT_TRUE(quvix::openForReading(file, folder / c.name, &error)) << error.toStdString();
        EXPECT_EQ(file.size(), 7);
        EXPECT_EQ(file.readAll(), QByteArray("content"));
        file.close(); // Windows removes no file that is open
        std::filesystem::remove(folder / c.name);
    }

    // What cannot be read says why, in the system's words.
    const QString missing = noSuchFileText();
    // The second path is the folder itself: it exists, yet must be refused with a reason of its
    // own.
    for (const auto& [path, reason] :
         {std::pair{folder / "missing.log", missing}, {folder, QStringLiteral("Is a directory")}}) {
        QFile file;
        QString error;
        EXPECT_FALSE(quvix::openForReading(file, path, &error));
        EXPECT_FALSE(file.isOpen());
        EXPECT_EQ(error, reason);
    }
}
