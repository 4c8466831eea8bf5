// What highlight words add to painting a screen: the display paints about 60 lines on a
// 1280 x 1024 screen, and asks each line's mark of the searches shown. A screen of
// realistic chat lines is painted without any search, with highlight words (about one
// line in eight marked, the count done), and with the find bar's marks as well; the
// time per screen. The goal: highlight words add at most 1 ms a frame.

#include "TextDisplay.h"
#include "TextSearch.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace quvix;

// A display of a chat log of many screens, its view 1280 x 1024.
struct Screen
{
    TRVStyle styles;
    TRichView view;
    QImage target{1280, 1024, QImage::Format_RGB32};

    Screen()
    {
        for (int i = 0; i < 16; ++i) {
            styles.AddTextStyle();
            styles.textStyle(i).fontName = QStringLiteral("DejaVu Sans");
            styles.textStyle(i).size = 10;
            styles.textStyle(i).color = QColor::fromHsv(i * 22, 200, 120);
        }
        styles.setColor(QColor(192, 192, 192));
        view.setStyle(&styles);
        view.resize(1280, 1024);
        QRandomGenerator random(2026);
        const char* nicks[] = {"alice", "bob", "carol", "dave", "Nick", "erin"};
        for (int i = 0; i < 20'000; ++i) {
            view.addNL(QStringLiteral("[12:%1] ").arg(i % 60, 2, 10, QLatin1Char('0')), 0);
            view.add(QStringLiteral("<%1> ").arg(QLatin1String(nicks[random.bounded(6)])),
                     1 + random.bounded(15));
            QString text = QStringLiteral("a line of chat about the release, number %1").arg(i);
            if (random.bounded(8) == 0)
                text += QStringLiteral(", nick: have a look");
            view.add(text, 0);
        }
        view.format();
        view.scrollTo(view.maxVerticalPosition() / 2);
    }

    void paint()
    {
        QPainter painter(&target);
        view.viewport()->render(&painter);
    }
};

void paintScreens(benchmark::State& state, bool highlight, bool find)
{
    Screen screen;
    TextSearch highlights(screen.view, nullptr, TextSearch::Look::Lines);
    TextSearch finds(screen.view);
    if (highlight)
        highlights.setQuery({QStringLiteral("nick, release day"), false, false, true});
    if (find)
        finds.setQuery({QStringLiteral("release")});
    while (highlights.counting() || finds.counting())
        QApplication::processEvents();
    for (auto _ : state)
        screen.paint();
    state.counters["marked_lines"] = double(highlights.foundLines());
}

void BM_PaintScreen(benchmark::State& state)
{
    paintScreens(state, false, false);
}
BENCHMARK(BM_PaintScreen)->Unit(benchmark::kMicrosecond);

void BM_PaintScreenWithHighlightWords(benchmark::State& state)
{
    paintScreens(state, true, false);
}
BENCHMARK(BM_PaintScreenWithHighlightWords)->Unit(benchmark::kMicrosecond);

void BM_PaintScreenWithHighlightWordsAndFind(benchmark::State& state)
{
    paintScreens(state, true, true);
}
BENCHMARK(BM_PaintScreenWithHighlightWordsAndFind)->Unit(benchmark::kMicrosecond);

} // namespace
