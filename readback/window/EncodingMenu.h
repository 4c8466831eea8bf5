#pragma once

// View > Encoding: how lines that are not UTF-8 are read. "Automatic" (the code page of
// the system the client writes on), "UTF-8 only", and the code pages by name; one is
// checked, the choice in the settings at first.

#include "EncodingChoice.h"

#include <QMenu>

#include <functional>

class QActionGroup;

namespace quvix {

class EncodingMenu final : public QMenu
{
public:
    // chosen: called with the user's choice when it changes.
    EncodingMenu(EncodingChoice current, std::function<void(EncodingChoice)> chosen,
                 QWidget* parent = nullptr);

    EncodingChoice choice() const { return current_; }

private:
    EncodingChoice current_;
    QActionGroup* group_ = nullptr;
};

} // namespace quvix
