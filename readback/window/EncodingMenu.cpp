/*
 * Builds a menu of exclusive, checkable encodings and reports a choice through a callback. The
 * constructor does all the set-up; afterwards a triggered action updates current_, which choice()
 * returns, and then calls the callback.
 */
#include "EncodingMenu.h"

#include <QActionGroup>

namespace quvix {

EncodingMenu::EncodingMenu(EncodingChoice current, std::function<void(EncodingChoice)> chosen,
                           QWidget* parent)
    : QMenu(QStringLiteral("&Encoding"), parent), current_(current), group_(new QActionGroup(this))
{
    setObjectName(QStringLiteral("Encoding1"));
    // Each item gets the first letter of its title that no item above took as its access key.
    QString taken;
    // A title whose letters are all taken comes back without an access key. The items share taken,
    // so the order of the add calls decides who gets which letter.
    const auto withAccessKey = [&taken](const QString& title) {
        for (qsizetype i = 0; i < title.size(); ++i) {
            const QChar c = title.at(i).toLower();
            if (c.isLetter() && !taken.contains(c)) {
                taken += c;
                return QString(title.left(i) + QLatin1Char('&') + title.mid(i));
            }
        }
        return title;
    };
    const auto add = [&](const QString& text, EncodingChoice choice, const QString& name) {
        QAction* action = addAction(withAccessKey(text));
        action->setObjectName(QStringLiteral("Encoding_") + name);
        action->setCheckable(true);
        action->setChecked(choice == current_);
        group_->addAction(action);
        // The choice and the callback are captured by value because the action outlives the
        // constructor. Picking the item already checked reports nothing, and current_ changes
        // first so that choice() is up to date inside the callback.
        connect(action, &QAction::triggered, this, [this, choice, chosen] {
            if (choice == current_)
                return;
            current_ = choice;
            chosen(choice);
        });
    };
    add(QStringLiteral("Automatic"), EncodingChoice{}, QStringLiteral("auto"));
    add(CodePage::utf8Only().title(), EncodingChoice{CodePage::Utf8Number},
        QStringLiteral("utf-8"));
    addSeparator();
    for (const int number : CodePage::numbers()) {
        const CodePage& page = *CodePage::byNumber(number);
        add(page.title(), EncodingChoice{number}, page.name());
    }
}

} // namespace quvix
