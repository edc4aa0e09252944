// A repaint of the label preview after a keystroke: the label drawn through a painter scaled to
// the preview's size (about 500 × 300 pixels), never at the printer's resolution. Two printers:
// a 50 × 25 mm label at 203 dpi (400 × 200 pixels) and an office printer's A4 at 600 dpi
// (4960 × 7016 pixels), whose full-resolution bitmap would be 139 MB per keystroke.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>

#include "core/print_settings.h"
#include "label/label_render.h"

namespace kq {
namespace {

void BM_PreviewRepaint(benchmark::State& state) {
  const int page_w = int(state.range(0));
  const int page_h = int(state.range(1));
  const int dpi = int(state.range(2));
  const float page_w_mm = static_cast<float>(double(page_w) / dpi * 25.4);
  const float page_h_mm = static_cast<float>(double(page_h) / dpi * 25.4);
  PrintSettings s;
  s.cbPrintFixText = true;
  QImage preview(500, 300, QImage::Format_RGB32);
  for (auto _ : state) {
    preview.fill(Qt::lightGray);
    QPainter painter(&preview);
    // The page scaled into the preview with a 5-pixel border, centred.
    const double scale = std::min((preview.width() - 10.0) / page_w,
                                  (preview.height() - 10.0) / page_h);
    painter.translate((preview.width() - page_w * scale) / 2,
                      (preview.height() - page_h * scale) / 2);
    painter.scale(scale, scale);
    const LabelStatus status =
        RenderLabel(s, s.edText, s.edFixText, page_h_mm, page_w_mm, page_h, page_w, painter);
    painter.end();
    benchmark::DoNotOptimize(status);
    benchmark::DoNotOptimize(preview.constBits());
  }
}
BENCHMARK(BM_PreviewRepaint)
    ->Args({400, 200, 203})
    ->Args({4960, 7016, 600})
    ->ArgNames({"page_w", "page_h", "dpi"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kq

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
