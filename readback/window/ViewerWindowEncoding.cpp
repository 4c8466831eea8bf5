// View > Encoding: the rule by which the window reads lines that are not UTF-8.

#include "LogEncoding.h"
#include "NativePath.h"
#include "TextSearch.h"
#include "ViewerWindow.h"

#include <QListWidget>

namespace quvix {

void TForm1::Encoding1Click(EncodingChoice choice)
{
    saveEncodingChoice(choice);
    useEncoding(choice);
    // Names of logs that are not UTF-8 read anew.
    for (int row = 0; row < logList_->count() && std::size_t(row) < listedNames_.size(); ++row)
        logList_->item(row)->setText(pathText(listedNames_[std::size_t(row)]));
    // The log read again, and looked through again: a matcher holds its text as the code
    // page it was made in writes it.
    RefreshClick(this);
    for (TextSearch* search : {find_, highlight_}) {
        const TextQuery query = search->matcher().query();
        search->setQuery(TextQuery{});
        search->setQuery(query);
    }
}

} // namespace quvix
