#pragma once

// Exporting a log without a window: the same line rules, renderer and byte-to-text rule
// as the display, written out as the display's plain text or as a standalone HTML page
// (HtmlPage.h); Readback --export runs it (ExportCommand.h).
//
// The log is streamed: read in pieces, cut into render units (LogLines.h) and written
// out unit by unit, so memory stays bounded whatever the input (a line of gigabytes, an
// endless device). A unit is shown as UTF-8 when its text is valid UTF-8, else in
// the legacy code page; a short log line is one unit.

#include "LineHiding.h"

#include <QString>

#include <filesystem>
#include <memory>

class QIODevice;

namespace quvix {

enum class ExportFormat
{
    Text,
    Html
};

struct ExportOptions
{
    ExportFormat format = ExportFormat::Text;
    bool formatted = true;
    bool stamps = false;
    // How the work is cut (0: the usual sizes): the bytes read at once, and the bytes of
    // units rendered as one job. Small sizes make a small log cross many boundaries.
    qint64 readSize = 0;
    qint64 jobSize = 0;
    // The page in the dark display's colours (Palette.h), as the window's View > Dark
    // background shows the log.
    bool dark = false;
    // Log lines left out (LineHiding.h); none when null.
    std::shared_ptr<const LineHiding> hiding = nullptr;
};

struct ExportError
{
    enum class Kind
    {
        None,
        Input,
        Output
    };
    Kind kind = Kind::None;
    QString message; // the system's reason
};

// Renders the log file into out: as text, each display line as UTF-8 followed by "\n";
// as HTML, one div per display line and one span per run, whose classes name its
// colours and font flags. False when the file cannot be opened or the output cannot be
// written (error says which and why); a read error ends the log where it happened.
bool exportLog(const std::filesystem::path& file, const ExportOptions& options, QIODevice& out,
               ExportError* error = nullptr);

} // namespace quvix
