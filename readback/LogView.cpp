/*
 * Loads a log into the display in one blocking call: the old text is cleared, each line from the
 * LogReader is rendered through DisplaySink into the view, and only then is the whole laid out and
 * painted, with the gauge updated between the stages.
 */
#include "LogView.h"

#include "ControlCodes.h"
#include "KmGauge.h"
#include "LogReader.h"
#include "NativePath.h"
#include "TextDisplay.h"

#include <QFile>

namespace quvix {

namespace {

// The display as a sink of the renderer.
class DisplaySink final : public RunSink
{
public:
    explicit DisplaySink(TRichView& view) : view_(view) {}
    void addNL(QByteArrayView text, int style) override { view_.addNLBytes(text, style); }
    void add(QByteArrayView text, int style) override { view_.addBytes(text, style); }

private:
    TRichView& view_;
};

void say(TKmGauge& gauge, const QString& text)
{
    gauge.setText(text);
    gauge.refresh();
}

} // namespace

bool showLog(const std::filesystem::path& file, TRichView& view, TKmGauge& gauge,
             const LogModes& modes)
{
    say(gauge, QStringLiteral("Flushing Old Log ..."));
    view.clear();

    QFile log;
    if (!openForReading(log, file)) // the name's bytes exactly
        return false;
    say(gauge, QStringLiteral("Reading ..."));
    const qint64 size = log.size();
    // Whole blocks only, as blocksTaken also rounds down at the end of the file: 300 bytes give 2.
    // Below 128 bytes the total is 0 and no progress is shown.
    const qint64 total = size / LogReader::BlockSize;
    view.reserveText(size);

    DisplaySink sink(view);
    LogReader reader(log);
    QByteArrayView line;
    qint64 shown = -1;
    while (reader.next(line)) {
        const qint64 position = reader.blocksTaken();
        renderLogLine(sink, line, modes.formatted(), modes.stamps());
        // Many short lines can fall in one block, so shown keeps a position from being reported
        // twice in a row; with 25 blocks, position 10 gives 40 percent.
        if (total >= 1 && (position == total || position % 10 == 0) && position != shown) {
            gauge.setProgress(float(double(position) / double(total) * 100.0));
            shown = position;
        }
    }
    log.close();

    say(gauge, QStringLiteral("Formatting, please wait ..."));
    view.format();
    view.viewport()->repaint();

    gauge.setText(QStringLiteral("Done"));
    gauge.setProgress(0);
    gauge.refresh();
    return true;
}

} // namespace quvix
