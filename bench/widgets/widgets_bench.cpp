// What the dot-matrix displays and gauges cost on the UI thread: a marquee step is the hot path (ten times a
// second, all the time a jingle plays), a countdown tick and a gauge step happen once a second per playing slot.
#include "widgets/tgauge.h"
#include "widgets/trasterlab.h"

#include <QImage>
#include <benchmark/benchmark.h>

namespace {

void setUpMarquee(TRasterLab& lab)
{
    lab.resize(437, 49);
    lab.setDotSize(3);
    lab.setFrameStyle(TRasterLab::fsLowered);
    lab.setScrollIncrement(10);
    lab.setAutoCenter(false);
}

// One marquee step painted, the text unchanged: only the two cached images are drawn.
void BM_MarqueeScrollStep(benchmark::State& state)
{
    TRasterLab lab;
    setUpMarquee(lab);
    lab.setText(QStringLiteral("Einlaufmusik Heimmannschaft (Stadionversion 2026).mp3"));
    lab.setScrollMode(TRasterLab::rdsmRight);
    QImage target(lab.size(), QImage::Format_ARGB32_Premultiplied);
    lab.render(&target);
    for (auto _ : state) {
        lab.scrollStep();
        lab.render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_MarqueeScrollStep);

// A new title on the marquee: the text's dots are drawn afresh.
void BM_MarqueeNewText(benchmark::State& state)
{
    TRasterLab lab;
    setUpMarquee(lab);
    const QString titles[]
        = {QStringLiteral("Einlaufmusik Heimmannschaft (Stadionversion 2026).mp3"), QStringLiteral("Tusch_kurz.wav")};
    QImage target(lab.size(), QImage::Format_ARGB32_Premultiplied);
    int i = 0;
    for (auto _ : state) {
        lab.setText(titles[i++ % 2]);
        lab.render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_MarqueeNewText);

// One second of a slot: its countdown shows a new time and its gauge moves.
void BM_CountdownAndGaugeTick(benchmark::State& state)
{
    TRasterLab countdown;
    countdown.resize(57, 25);
    countdown.setAutoHeight(true);
    TGauge gauge;
    gauge.resize(165, 16);
    gauge.setMaxValue(3600);
    QImage countdownTarget(countdown.size(), QImage::Format_ARGB32_Premultiplied);
    QImage gaugeTarget(gauge.size(), QImage::Format_ARGB32_Premultiplied);
    int second = 0;
    for (auto _ : state) {
        second = (second + 1) % 3600;
        countdown.setText(QStringLiteral("%1:%2")
                              .arg(second / 60, 2, 10, QLatin1Char('0'))
                              .arg(second % 60, 2, 10, QLatin1Char('0')));
        gauge.setProgress(second);
        countdown.render(&countdownTarget);
        gauge.render(&gaugeTarget);
        benchmark::DoNotOptimize(countdownTarget.constBits());
        benchmark::DoNotOptimize(gaugeTarget.constBits());
    }
}
BENCHMARK(BM_CountdownAndGaugeTick);

} // namespace
