// TForm1: Go to (View > Go to..., Ctrl+G): a line number, or a time of day found by the
// log's time stamps (LogTimeSearch.h); a line number goes at once, a time after a few
// dozen lines read, however long the log.

#include "ViewerWindow.h"

#include "GoToDialog.h"
#include "LogFileSource.h"
#include "LogLoader.h"
#include "LogTimeSearch.h"
#include "Prompt.h"
#include "TextDisplay.h"

#include <algorithm>

namespace quvix {

void TForm1::GoTo1Click(QObject*)
{
    const std::shared_ptr<LogFileSource> source = loader_->source();
    // With lines hidden the display shows the lines left, over the same log.
    const auto& visible = loader_->visible();
    const bool hiding = source && visible && display_->shows(visible.get());
    if (!source || !(hiding || display_->shows(source.get()))) {
        showBox(this, BoxKind::Information, QStringLiteral("No log is shown."));
        return;
    }
    GoToDialog dialog(lastGoTo_, this);
    if (execModal(dialog) != QDialog::Accepted)
        return;
    lastGoTo_ = dialog.text().trimmed();
    const std::optional<GoToRequest> request = parseGoTo(lastGoTo_);
    if (!request) {
        showBox(this, BoxKind::Error,
                QStringLiteral("Type a line number, or a time of day such as 14:30 or 14:30:05."));
        return;
    }
    // A log still being read is searched as far as it is read.
    const QString soFar =
        loader_->busy() ? QStringLiteral(" (so far: the log is still being read)") : QString();
    // What the display holds of the log; with lines hidden, what is read of it.
    const qsizetype lines =
        hiding ? source->lineCount() : std::min(source->lineCount(), display_->linesTakenIn());
    qsizetype line = -1;
    if (request->kind == GoToRequest::Kind::Line) {
        if (request->line > lines) {
            showBox(this, BoxKind::Information,
                    QStringLiteral("The log has %1 lines%2: there is no line %3.")
                        .arg(lines)
                        .arg(soFar)
                        .arg(request->line));
            return;
        }
        line = qsizetype(request->line - 1);
    } else {
        const TimeFound found = findTime(lines, request->seconds, [&](qsizetype i) {
            return stampSeconds(source->logLineStart(i, StampBytes));
        });
        if (found.result == TimeFound::Result::NoStamps) {
            showBox(this, BoxKind::Information,
                    QStringLiteral("No line of the log has a time stamp%1.").arg(soFar));
            return;
        }
        if (found.result == TimeFound::Result::NoneAtOrAfter) {
            showBox(this, BoxKind::Information,
                    QStringLiteral("No line of the log is stamped %1 or later%2.")
                        .arg(lastGoTo_, soFar));
            return;
        }
        line = found.line;
    }
    setOnlyMatching(false); // the line is shown in the whole log
    qsizetype row = line;
    if (hiding) // a hidden line gives the next one shown
        row = std::min(visible->rowAtOrAfter(line), display_->lineCount() - 1);
    if (row < 0)
        return;
    display_->setCaret(row, 0);
    display_->ensureVisible(row, 0, 0);
    display_->setFocus();
}

} // namespace quvix
