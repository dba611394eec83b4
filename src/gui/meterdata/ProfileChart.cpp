#include "gui/meterdata/ProfileChart.h"

#include <QChart>
#include <QDateTimeAxis>
#include <QFontMetrics>
#include <QLegendMarker>
#include <QLineSeries>
#include <QTimer>
#include <QValueAxis>
#include <algorithm>
#include <limits>

#include "meterdata/Views.h"

namespace qorv {

TProfileChart::TProfileChart(QWidget* parent) : QChartView(new QChart, parent) {
  setObjectName(QStringLiteral("chProfile"));
  setAccessibleName(QStringLiteral("Profile chart"));
  setRenderHint(QPainter::Antialiasing, false);
  setRubberBand(QChartView::RectangleRubberBand);
  chart()->legend()->setAlignment(Qt::AlignBottom);
  chart()->setMargins(QMargins(4, 4, 4, 4));
  connect(chart(), &QChart::plotAreaChanged, this, [this] { DrawLater(); });
}

int TProfileChart::SeriesCount() const { return int(chart()->series().size()); }

int TProfileChart::DrawnPoints() const {
  int n = 0;
  for (QAbstractSeries* s : chart()->series())
    if (auto* line = qobject_cast<QLineSeries*>(s)) n += int(line->count());
  return n;
}

void TProfileChart::ResetZoom() { chart()->zoomReset(); }

void TProfileChart::DrawLater() {
  if (FDrawing || FDrawPending || FLines.empty()) return;
  FDrawPending = true;
  QTimer::singleShot(0, this, [this] {
    FDrawPending = false;
    Draw();
  });
}

void TProfileChart::Draw() {
  QChart* c = chart();
  const QList<QAbstractAxis*> xs = c->axes(Qt::Horizontal), ys = c->axes(Qt::Vertical);
  auto* x = xs.isEmpty() ? nullptr : qobject_cast<QDateTimeAxis*>(xs.first());
  if (!x || ys.isEmpty()) return;
  FDrawing = true;
  c->removeAllSeries();
  const double from = double(x->min().toMSecsSinceEpoch()), to = double(x->max().toMSecsSinceEpoch());
  // Time labels as long as the period needs and as many as fit whole beside each other.
  const double day = 86400000.0;
  const QString format = to - from <= day ? QStringLiteral("hh:mm")
                         : to - from <= 60 * day ? QStringLiteral("dd.MM hh:mm")
                                                 : QStringLiteral("dd.MM.yyyy");
  if (x->format() != format) x->setFormat(format);
  const int labelWidth = QFontMetrics(x->labelsFont()).horizontalAdvance(x->min().toString(format)) + 24;
  const int ticks = std::clamp(int(c->plotArea().width()) / std::max(1, labelWidth) + 1, 2, 10);
  if (x->tickCount() != ticks) x->setTickCount(ticks);
  // A slice per two pixels of the plot: finer would not show.
  const int buckets = std::max(200, int(c->plotArea().width()) / 2);
  const double slice = (to - from) / buckets;
  for (const TLine& line : FLines) {
    // Stretches of the period, those apart by less than a slice taken as one.
    std::vector<std::vector<QPointF>> groups;
    for (const auto& s : line.Stretches) {
      if (s.back().x() < from || s.front().x() > to) continue;
      if (!groups.empty() && (s.front().x() - groups.back().back().x() < slice || groups.size() >= size_t(kMaxSegments)))
        groups.back().insert(groups.back().end(), s.begin(), s.end());
      else
        groups.push_back(s);
    }
    bool first = true;
    for (const auto& g : groups) {
      const std::vector<QPointF> points = ThinSegment(g, from, to, buckets);
      if (points.empty()) continue;
      auto* s = new QLineSeries;
      s->setName(line.Title);
      QPen pen(line.Colour);
      pen.setWidthF(1.5);
      s->setPen(pen);
      s->replace(QList<QPointF>(points.begin(), points.end()));
      s->setPointsVisible(g.size() == 1); // a lone value is a dot, not an invisible line
      c->addSeries(s);
      s->attachAxis(x);
      s->attachAxis(ys.first());
      if (!first)
        for (QLegendMarker* m : c->legend()->markers(s)) m->setVisible(false);
      first = false;
    }
  }
  FDrawing = false;
}

void TProfileChart::Show(const TMeterTable& table, const std::vector<int>& columns, int periodSeconds) {
  QChart* c = chart();
  FDrawing = true; // the axes come and go below: nothing to draw until they are set
  c->removeAllSeries();
  for (QAbstractAxis* a : c->axes()) {
    c->removeAxis(a);
    delete a;
  }
  FLines.clear();
  FPoints = 0;
  auto* x = new QDateTimeAxis;
  x->setFormat(QStringLiteral("dd.MM hh:mm"));
  x->setTickCount(3);
  auto* y = new QValueAxis;
  y->setLabelFormat(QStringLiteral("%g"));
  c->addAxis(x, Qt::AlignBottom);
  c->addAxis(y, Qt::AlignLeft);
  double minX = std::numeric_limits<double>::max(), maxX = std::numeric_limits<double>::lowest();
  double minY = minX, maxY = maxX;
  static const QColor palette[] = {QColor(0x1f, 0x77, 0xb4), QColor(0xd6, 0x27, 0x28), QColor(0x2c, 0xa0, 0x2c),
                                   QColor(0xff, 0x7f, 0x0e), QColor(0x94, 0x67, 0xbd), QColor(0x8c, 0x56, 0x4b),
                                   QColor(0xe3, 0x77, 0xc2), QColor(0x7f, 0x7f, 0x7f)};
  std::vector<std::vector<std::vector<QPointF>>> all = ChartSegments(table, columns, periodSeconds);
  for (size_t k = 0; k < columns.size(); ++k) {
    const int col = columns[k];
    std::vector<std::vector<QPointF>>& segments = all[k];
    if (segments.empty()) continue;
    for (const auto& seg : segments) {
      for (const QPointF& p : seg) {
        minY = std::min(minY, p.y());
        maxY = std::max(maxY, p.y());
      }
      minX = std::min(minX, seg.front().x());
      maxX = std::max(maxX, seg.back().x());
      FPoints += int(seg.size());
    }
    FLines.push_back({table.Columns()[size_t(col)].Title, palette[FLines.size() % std::size(palette)], std::move(segments)});
  }
  FDrawing = false;
  if (FPoints == 0) return;
  if (maxX <= minX) maxX = minX + 3600000.0;
  if (maxY <= minY) maxY = minY + 1, minY -= 1;
  x->setRange(QDateTime::fromMSecsSinceEpoch(qint64(minX)), QDateTime::fromMSecsSinceEpoch(qint64(maxX)));
  const double pad = (maxY - minY) * 0.05;
  y->setRange(minY - pad, maxY + pad);
  y->applyNiceNumbers();
  // Drawn once the chart has laid its axes out for them (in an event of its own): drawing now would draw
  // for the old width and again at once.
  DrawLater();
  // Zooming (or going back to the whole period) changes the shown period: its points are drawn anew.
  connect(x, &QDateTimeAxis::rangeChanged, this, [this] { DrawLater(); });
}

} // namespace qorv
