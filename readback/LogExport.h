#pragma once

// Exporting a log without a window: the same reader and renderer as the display, written
// out as the display's plain text or as a standalone HTML page.
//
//     Readback --export=html|text [--plain] [--stamps] FILE

#include "ControlCodes.h"

#include <QByteArray>
#include <QString>

#include <filesystem>
#include <string>
#include <vector>

class QIODevice;

namespace quvix {

// Output written in large pieces to a device (not owned).
class ExportWriter
{
public:
    explicit ExportWriter(QIODevice& out) : out_(out) {}
    ExportWriter(const ExportWriter&) = delete;
    ExportWriter& operator=(const ExportWriter&) = delete;
    ~ExportWriter() { flush(); }
    void write(QByteArrayView bytes);
    void flush();

private:
    QIODevice& out_;
    QByteArray pending_;
};

// The display's text: each display line as UTF-8, ending in "\n".
class TextExportSink final : public RunSink
{
public:
    explicit TextExportSink(QIODevice& out) : writer_(out) {}
    void addNL(QByteArrayView text, int style) override;
    void add(QByteArrayView text, int style) override;
    // Writes what is still held; call once after the last line.
    void finish();

private:
    void flushParagraph();
    ExportWriter writer_;
    QByteArray paragraph_; // the display lines one add-on-a-new-line began, "\n" between
    bool open_ = false;
};

// A standalone UTF-8 HTML page: one div per display line, each run one span whose
// inline style gives its colours and font flags.
class HtmlExportSink final : public RunSink
{
public:
    HtmlExportSink(QIODevice& out, const QString& title);
    void addNL(QByteArrayView text, int style) override;
    void add(QByteArrayView text, int style) override;
    // Writes what is still held and closes the page; call once after the last line.
    void finish();

private:
    struct Piece
    {
        qsizetype start;
        qsizetype length;
        int style;
    };
    void flushParagraph();
    ExportWriter writer_;
    QByteArray paragraph_;
    std::vector<Piece> pieces_;
    bool open_ = false;
};

// The inline CSS of a style index: colours from the palette and the font flags.
QString spanStyle(int style);

enum class ExportFormat { Text, Html };

struct ExportOptions
{
    ExportFormat format = ExportFormat::Text;
    bool formatted = true;
    bool stamps = false;
};

// Renders the log file into out. False when the file cannot be opened.
bool exportLog(const std::filesystem::path& file, const ExportOptions& options, QIODevice& out,
               QString* error = nullptr);

// True when the program's arguments (without the program name) ask for an export.
bool isExportCommand(const std::vector<std::string>& arguments);
// Runs the export command; returns the exit status (0 done, 1 file not readable,
// 2 wrong use).
int runExportCommand(const std::vector<std::string>& arguments, QIODevice& out, QIODevice& err);

} // namespace quvix
