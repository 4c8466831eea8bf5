// Wrapping one long line without spaces in the display: a line of Japanese text in code
// page 932 (a character of two bytes; the second byte of many looks like a "{" or a "}",
// after which a row may break) against the same text as UTF-8. The display is 1280
// pixels wide, as a maximised window; the time per line, for lines of 64 KiB to 1 MiB.
// Where a row breaks is looked for back from the point it overflows; in a line of two-byte
// characters each byte that looks like a word's end must be told a character's start.

#include "TextDecoding.h"
#include "TextDisplay.h"

#include <QApplication>

#include <benchmark/benchmark.h>

namespace {

using namespace quvix;

// Words of kanji and katakana, some with a second byte that is a word delimiter in ASCII
// (本 is 0x96 0x7B).
QByteArray japaneseLine(qsizetype bytes)
{
    static const char* const words[] = {"\x93\xfa\x96\x7b", "\x8c\xea\x82\xcc",
                                        "\x95\xb6\x8e\x9a", "\x83\x65\x83\x4c\x83\x58\x83\x67",
                                        "\x88\x7d",         "\x8c\x9f\x8d\xf5",
                                        "\x96\x7b"};
    QByteArray line;
    line.reserve(bytes + 16);
    for (std::size_t k = 0; line.size() < bytes; k = (k * 5 + 3) % std::size(words))
        line += words[k];
    return line;
}

struct Display
{
    TRVStyle styles;
    TRichView view;

    Display()
    {
        styles.AddTextStyle();
        styles.textStyle(0).fontName = QStringLiteral("DejaVu Sans");
        styles.textStyle(0).size = 10;
        view.setStyle(&styles);
        view.resize(1280, 1024);
        view.show();
        QApplication::processEvents();
    }
};

// The line shown and laid out whole: its rows counted from the row starts.
void wrap(benchmark::State& state, bool utf8)
{
    setLegacyCodePage(*CodePage::byNumber(932));
    Display display;
    QByteArray line = japaneseLine(state.range(0));
    if (utf8)
        line = CodePage::byNumber(932)->decode(line).toUtf8();
    qsizetype rows = 0;
    for (auto _ : state) {
        display.view.clear();
        display.view.addNLBytes(line, 0);
        display.view.format();
        rows = display.view.rowStartsOfLine(0).size();
    }
    state.SetBytesProcessed(state.iterations() * line.size());
    state.counters["rows"] = double(rows);
    setLegacyCodePage(CodePage::windows1252());
}

void BM_WrapLineCp932(benchmark::State& state)
{
    wrap(state, false);
}
BENCHMARK(BM_WrapLineCp932)
    ->Unit(benchmark::kMillisecond)
    ->Arg(64 << 10)
    ->Arg(256 << 10)
    ->Arg(1 << 20);

void BM_WrapLineUtf8(benchmark::State& state)
{
    wrap(state, true);
}
BENCHMARK(BM_WrapLineUtf8)
    ->Unit(benchmark::kMillisecond)
    ->Arg(64 << 10)
    ->Arg(256 << 10)
    ->Arg(1 << 20);

} // namespace
