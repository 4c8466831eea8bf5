/*
 * Turns a log file into UTF-8 plain text or an HTML page without opening a window.
 * runExportCommand checks the arguments and calls exportLog, which passes the lines of a LogReader
 * through renderLogLine into one of two sinks. A sink gathers bytes into a paragraph from one
 * addNL to the next, since the encoding is decided over the whole paragraph, and writes it out
 * when the next addNL or finish arrives. The output collects in an ExportWriter, which hands it to
 * the device in large pieces, so finish has to follow the last line.
 */
#include "LogExport.h"

#include "LogReader.h"
#include "NativePath.h"
#include "Palette.h"
#include "TextDecoding.h"

#include <QFile>

namespace quvix {

namespace {

// Bytes held before a write to the device, 1 MiB; pending_ can pass this by the length of the last
// piece added.
constexpr qsizetype WriteChunk = 1 << 20;

// Pads to six digits, so 0xFF becomes #0000ff; a value above 0xFFFFFF would give more than six.
QString hex(std::uint32_t rgb)
{
    return QStringLiteral("#%1").arg(rgb, 6, 16, QLatin1Char('0'));
}

// Text for HTML: markup characters escaped, control characters shown as their
// pictures, as the display shows them.
QString escapeHtml(const QString& text)
{
    QString out;
    out.reserve(text.size() + text.size() / 8);
    // A line feed would come out as its picture U+240A, so the HTML sink cuts its text at line
    // feeds before calling this.
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        default:
            if (c.unicode() < 0x20)
                out += QChar(char16_t(0x2400 + c.unicode()));
            else if (c.unicode() == 0x7F)
                out += QChar(char16_t(0x2421));
            else
                out += c;
        }
    }
    return out;
}

} // namespace

void ExportWriter::write(QByteArrayView bytes)
{
    pending_.append(bytes);
    if (pending_.size() >= WriteChunk)
        flush();
}

void ExportWriter::flush()
{
    if (!pending_.isEmpty())
        out_.write(pending_);
    pending_.clear();
}

// --- text

void TextExportSink::addNL(QByteArrayView text, int)
{
    flushParagraph();
    // Set even for empty text, so that a blank line still gets its line end.
    open_ = true;
    paragraph_.append(text);
}

void TextExportSink::add(QByteArrayView text, int)
{
    open_ = true;
    paragraph_.append(text);
}

void TextExportSink::flushParagraph()
{
    if (!open_)
        return;
    if (isUtf8Text(paragraph_))
        writer_.write(paragraph_);
    else
        writer_.write(decodeAnsiText(paragraph_, false).toUtf8());
    writer_.write("\n");
    paragraph_.clear();
    open_ = false;
}

void TextExportSink::finish()
{
    flushParagraph();
    writer_.flush();
}

// --- HTML

QString spanStyle(int style)
{
    // An index outside the attribute range falls back to the initial style. Otherwise the low four
    // bits pick the text colour and the next four the background: a low byte of 0x2C gives palette
    // entries 12 and 2.
    int a = style - StyleOffset;
    if (a < 0 || a >= attr::Count)
        a = attr::Initial;
    const auto palette = stylePalette();
    QString css = QStringLiteral("color:%1;background-color:%2")
                      .arg(hex(palette[std::size_t(a & 15)]), hex(palette[std::size_t((a >> 4) & 15)]));
    if (a & attr::Bold)
        css += QLatin1String(";font-weight:bold");
    if (a & attr::Italic)
        css += QLatin1String(";font-style:italic");
    // Both decorations go into one property, because a second text-decoration would replace the
    // first.
    if (a & (attr::Underline | attr::StrikeOut)) {
        css += QLatin1String(";text-decoration:");
        if (a & attr::Underline)
            css += QLatin1String("underline");
        if ((a & attr::Underline) && (a & attr::StrikeOut))
            css += QLatin1Char(' ');
        if (a & attr::StrikeOut)
            css += QLatin1String("line-through");
    }
    return css;
}

HtmlExportSink::HtmlExportSink(QIODevice& out, const QString& title) : writer_(out)
{
    // Both values go in through one arg call, so a %2 inside the title stays as text and is not
    // replaced.
    const QString head =
        QStringLiteral("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>%1</title>\n"
                       "<style>\n"
                       "body { background-color: %2; color: #000000; margin: 5px;"
                       " font-family: \"Quvix\", monospace; font-size: 9pt; }\n"
                       "div { white-space: pre-wrap; overflow-wrap: anywhere; min-height: 1.2em; }\n"
                       "</style>\n</head>\n<body>\n")
            .arg(escapeHtml(title), hex(Silver));
    writer_.write(head.toUtf8());
}

void HtmlExportSink::addNL(QByteArrayView text, int style)
{
    flushParagraph();
    open_ = true;
    add(text, style);
}

void HtmlExportSink::add(QByteArrayView text, int style)
{
    open_ = true;
    if (text.isEmpty())
        return;
    // The start is the paragraph's size before the append: runs of 2 and 3 bytes give pieces at 0
    // and 2.
    pieces_.push_back({paragraph_.size(), text.size(), style});
    paragraph_.append(text);
}

void HtmlExportSink::flushParagraph()
{
    if (!open_)
        return;
    const bool utf8 = isUtf8Text(paragraph_);
    QString html = QStringLiteral("<div>");
    for (const Piece& piece : pieces_) {
        const QString text = decodeAnsiText(QByteArrayView(paragraph_).sliced(piece.start, piece.length), utf8);
        const QString open = QStringLiteral("<span style=\"%1\">").arg(spanStyle(piece.style));
        qsizetype from = 0;
        // Each line feed closes the div and opens the next, and the span is written again for each
        // part so that it never crosses a div. For "a\nb" lf is 1, then 3 (the size), and from = 4
        // ends the loop.
        while (from <= text.size()) {
            qsizetype lf = text.indexOf(QLatin1Char('\n'), from);
            if (lf < 0)
                lf = text.size();
            if (lf > from)
                html += open + escapeHtml(text.sliced(from, lf - from)) + QLatin1String("</span>");
            if (lf < text.size())
                html += QLatin1String("</div>\n<div>");
            from = lf + 1;
        }
    }
    html += QLatin1String("</div>\n");
    writer_.write(html.toUtf8());
    paragraph_.clear();
    pieces_.clear();
    open_ = false;
}

void HtmlExportSink::finish()
{
    flushParagraph();
    writer_.write("</body>\n</html>\n");
    writer_.flush();
}

// --- the export

bool exportLog(const std::filesystem::path& file, const ExportOptions& options, QIODevice& out,
               QString* error)
{
    QFile log;
    if (!openForReading(log, file, error)) // the name's bytes exactly
        return false;
    LogReader reader(log);
    QByteArrayView line;
    if (options.format == ExportFormat::Text) {
        TextExportSink sink(out);
        while (reader.next(line))
            renderLogLine(sink, line, options.formatted, options.stamps);
        sink.finish();
    } else {
        const QString title = pathText(file.filename());
        HtmlExportSink sink(out, title);
        while (reader.next(line))
            renderLogLine(sink, line, options.formatted, options.stamps);
        sink.finish();
    }
    return true;
}

bool isExportCommand(const std::vector<std::string>& arguments)
{
    // A prefix test, so a wrong format such as --export=pdf also counts and runExportCommand can
    // answer it with the usage text.
    for (const std::string& a : arguments) {
        if (a.rfind("--export", 0) == 0)
            return true;
    }
    return false;
}

int runExportCommand(const std::vector<std::string>& arguments, QIODevice& out, QIODevice& err)
{
    ExportOptions options;
    bool haveFormat = false;
    std::vector<std::string> files;
    bool usage = false;
    bool onlyFiles = false;
    for (const std::string& a : arguments) {
        // An empty argument and a lone "-" count as file names, as does everything after "--", so
        // a name that starts with a dash can be given.
        if (onlyFiles || a.empty() || a[0] != '-' || a == "-") {
            files.push_back(a);
        } else if (a == "--") {
            onlyFiles = true;
        } else if (a == "--export=html") {
            options.format = ExportFormat::Html;
            haveFormat = true;
        } else if (a == "--export=text") {
            options.format = ExportFormat::Text;
            haveFormat = true;
        } else if (a == "--plain") {
            options.formatted = false;
        } else if (a == "--stamps") {
            options.stamps = true;
        } else {
            usage = true;
        }
    }
    if (usage || !haveFormat || files.size() != 1) {
        err.write("Usage: Readback --export=html|text [--plain] [--stamps] FILE\n"
                  "Writes FILE as the viewer shows it to standard output: as text, or as an HTML page.\n"
                  "  --plain   keep the formatting codes as text instead of rendering them\n"
                  "  --stamps  keep the time stamps at the start of the lines\n");
        return 2;
    }
    QString error;
    if (!exportLog(std::filesystem::path(files.front()), options, out, &error)) {
        err.write("Readback: cannot read ");
        err.write(files.front().c_str());
        err.write(": ");
        err.write(error.toUtf8());
        err.write("\n");
        return 1;
    }
    return 0;
}

} // namespace quvix
