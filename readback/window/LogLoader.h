#pragma once

// Showing a log file in the display: what LLClick does once it knows which file.
//
// The stages show in the gauge as before: "Flushing Old Log ..." (the display is
// cleared), "Reading ..." with the progress in blocks of 128 bytes, "Formatting, please
// wait ...", "Done". The file is indexed in slices of a few milliseconds, so the window
// answers all along and shows the first lines as soon as they are read; the first slice
// runs at once, so a small log is shown before start() returns. A new start() cancels
// the load under way. Once shown, the file is looked at every second: lines appended
// appear (a last line still without its end shows as far as it goes, and goes on when
// the rest comes), a view at the bottom stays at the bottom and any other keeps its
// place; a log cut shorter or replaced is shown again from the top.
//
// The display shows the log without the lines the reader hides (VisibleText.h): they are
// judged in slices as the log is read, after it, and as it grows; other rules judge the
// log again from the top, the first screen at once.

#include "LogFileSource.h"
#include "RenderedUnit.h"
#include "VisibleText.h"

#include <QObject>
#include <QTimer>

#include <filesystem>
#include <memory>
#include <optional>

namespace quvix {

class TKmGauge;

class TRichView;

class LogLoader : public QObject
{
    Q_OBJECT

public:
    enum class Result
    {
        Shown,      // the whole log is shown
        Loading,    // it is being read; the rest comes from the event loop
        NotOpened,  // the file cannot be opened: the display stays cleared, nothing said
        NotRegular, // no regular file: the gauge says so, nothing is read
    };

    // The display and the gauge are not owned and must outlive the loader.
    LogLoader(TRichView& view, TKmGauge& gauge, QObject* parent = nullptr);
    ~LogLoader() override;

    Result start(const std::filesystem::path& file, LogModes modes);
    bool busy() const { return reading_; }
    // Reads what remains at once.
    void finish();
    // Stops a load under way; the display is cleared and the gauge reads "Ready".
    void cancel();
    // Forgets the log: a load under way stops, and the log shown is no longer watched
    // (the display is being cleared).
    void forget();
    // Scrolls the display to position once the load under way is done (at once when
    // none is).
    void scrollWhenDone(int position);
    // The log shown (or being read); null when none.
    const std::shared_ptr<LogFileSource>& source() const { return source_; }
    // The lines hidden, from now on (null: none); the log shown is judged again.
    void setHiding(std::shared_ptr<const LineHiding> hiding);
    const std::shared_ptr<const LineHiding>& hiding() const { return hiding_; }
    // What the display shows of the log; null when none.
    const std::shared_ptr<VisibleText>& visible() const { return visible_; }
    // Some lines are still to be judged.
    bool judging() const { return visible_ && !visible_->lookedAll(); }

    // How long a slice of reading may take: SliceMs unless set; 0 reads one piece of the
    // file a slice (the tests' way to see the slices whatever the machine's speed).
    static constexpr int SliceMs = 12;
    void setSliceMs(int ms) { sliceMs_ = ms; }

signals:
    // The log has been read and shown ("Done").
    void done();
    // More hidden lines were found, or the rules or the log changed.
    void hiddenChanged();

private:
    void readSlice();
    void reportProgress();
    void complete();
    void watch();
    void stop();
    void judgeSlice();

    TRichView& view_;
    TKmGauge& gauge_;
    std::filesystem::path file_;
    LogModes modes_;
    std::shared_ptr<LogFileSource> source_;
    std::shared_ptr<VisibleText> visible_;
    std::shared_ptr<const LineHiding> hiding_;
    bool reading_ = false;
    bool following_ = false; // reading lines appended to a log already shown
    bool reopen_ = false;    // the log shown was replaced and is to be opened again
    qint64 total_ = 0;       // blocks of 128 bytes in the file
    qint64 shownPosition_ = -1;
    int sliceMs_ = SliceMs;
    std::optional<int> scrollTo_;
    QTimer slices_;
    QTimer watcher_;
    QTimer judge_; // hidden lines looked for after the log is read
};

// Shows a log and waits until it is shown. False when the file cannot be opened (the
// display stays cleared, the gauge keeps "Flushing Old Log ..."; nothing is reported)
// or is no regular file (the gauge says so).
bool showLog(const std::filesystem::path& file, TRichView& view, TKmGauge& gauge, LogModes modes);

} // namespace quvix
