#include "gui/meterdata/ProfileChart.h"

#include <QChart>
#include <QDateTimeAxis>
#include <QLegendMarker>
#include <QLineSeries>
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
}

int TProfileChart::SeriesCount() const { return int(chart()->series().size()); }

void TProfileChart::ResetZoom() { chart()->zoomReset(); }

void TProfileChart::Show(const TMeterTable& table, const std::vector<int>& columns, int periodSeconds) {
  QChart* c = chart();
  c->removeAllSeries();
  for (QAbstractAxis* a : c->axes()) {
    c->removeAxis(a);
    delete a;
  }
  FLines = 0;
  FPoints = 0;
  auto* x = new QDateTimeAxis;
  x->setFormat(QStringLiteral("dd.MM hh:mm"));
  x->setTickCount(5);
  auto* y = new QValueAxis;
  y->setLabelFormat(QStringLiteral("%g"));
  c->addAxis(x, Qt::AlignBottom);
  c->addAxis(y, Qt::AlignLeft);
  double minX = std::numeric_limits<double>::max(), maxX = std::numeric_limits<double>::lowest();
  double minY = minX, maxY = maxX;
  static const QColor palette[] = {QColor(0x1f, 0x77, 0xb4), QColor(0xd6, 0x27, 0x28), QColor(0x2c, 0xa0, 0x2c),
                                   QColor(0xff, 0x7f, 0x0e), QColor(0x94, 0x67, 0xbd), QColor(0x8c, 0x56, 0x4b),
                                   QColor(0xe3, 0x77, 0xc2), QColor(0x7f, 0x7f, 0x7f)};
  for (int col : columns) {
    std::vector<std::vector<QPointF>> segments = ChartSegments(table, col, periodSeconds);
    if (segments.empty()) continue;
    // Stretches beyond the limit join the last one: such a profile is mostly gaps and still shows its values.
    while (segments.size() > size_t(kMaxSegments)) {
      auto& last = segments[segments.size() - 2];
      last.insert(last.end(), segments.back().begin(), segments.back().end());
      segments.pop_back();
    }
    const QColor colour = palette[FLines % std::size(palette)];
    const QString title = table.Columns()[size_t(col)].Title;
    bool first = true;
    for (const auto& seg : segments) {
      auto* s = new QLineSeries;
      s->setName(title);
      QPen pen(colour);
      pen.setWidthF(1.5);
      s->setPen(pen);
      s->replace(QList<QPointF>(seg.begin(), seg.end()));
      s->setPointsVisible(seg.size() == 1); // a lone value is a dot, not an invisible line
      c->addSeries(s);
      s->attachAxis(x);
      s->attachAxis(y);
      if (!first)
        for (QLegendMarker* m : c->legend()->markers(s)) m->setVisible(false);
      first = false;
      for (const QPointF& p : seg) {
        minX = std::min(minX, p.x()), maxX = std::max(maxX, p.x());
        minY = std::min(minY, p.y()), maxY = std::max(maxY, p.y());
      }
      FPoints += int(seg.size());
    }
    ++FLines;
  }
  if (FPoints == 0) return;
  if (maxX <= minX) maxX = minX + 3600000.0;
  if (maxY <= minY) maxY = minY + 1, minY -= 1;
  x->setRange(QDateTime::fromMSecsSinceEpoch(qint64(minX)), QDateTime::fromMSecsSinceEpoch(qint64(maxX)));
  const double pad = (maxY - minY) * 0.05;
  y->setRange(minY - pad, maxY + pad);
  y->applyNiceNumbers();
}

} // namespace qorv
