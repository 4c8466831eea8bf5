#include "ChooseStr.h"
#include "Failure.h"
#include "Prompt.h"

#include <QApplication>
#include <QDialog>

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

TEST(ChooseStr, PicksByFlag)
{
    EXPECT_EQ(ChooseStr(true, QStringLiteral("Read"), QStringLiteral("Wrote")), QStringLiteral("Read"));
    EXPECT_EQ(ChooseStr(false, QStringLiteral("Read"), QStringLiteral("Wrote")), QStringLiteral("Wrote"));
}

TEST(Prompt, BoxesCarryTheirTitlesAndExactText)
{
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Quvix Test"));
    std::vector<quvix::BoxRequest> seen;
    quvix::setBoxHandler([&](const quvix::BoxRequest& r) {
        seen.push_back(r);
        return r.kind != quvix::BoxKind::Confirm; // answer "No" to questions
    });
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
    EXPECT_EQ(seen[3].title, QStringLiteral("Quvix Test"));
}

TEST(Prompt, DialogHandlerScriptsTheResult)
{
    quvix::setDialogHandler([](QDialog&) { return 6; });
    QDialog dialog;
    EXPECT_EQ(quvix::execModal(dialog), 6);
    quvix::setDialogHandler(nullptr);
}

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
