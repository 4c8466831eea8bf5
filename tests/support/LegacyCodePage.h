#pragma once

// The legacy code page for one test, and Windows-1252 again after it.

#include "CodePage.h"
#include "TextDecoding.h"

class LegacyCodePage
{
public:
    explicit LegacyCodePage(int number)
    {
        quvix::setLegacyCodePage(*quvix::CodePage::byNumber(number));
    }
    ~LegacyCodePage() { quvix::setLegacyCodePage(quvix::CodePage::windows1252()); }
    LegacyCodePage(const LegacyCodePage&) = delete;
    LegacyCodePage& operator=(const LegacyCodePage&) = delete;
};
