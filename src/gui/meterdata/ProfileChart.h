#pragma once
// TProfileChart: number columns of a profile over time. One line per column, drawn as one series per stretch
// the meter recorded without a gap (so no line bridges a gap); the time axis shows local time. Dragging a
// rectangle zooms in, ResetZoom shows the whole period again.
//
// What is drawn follows the shown period and the chart's width: each stretch keeps a few points per two
// pixels (ThinSegment, peaks included), and stretches whose gap is narrower than that are drawn as one, since
// the gap could not be seen. A year of quarter hours with many empty cells so paints as fast as a day; zooming
// in draws the points and gaps of the new period.

#include <QChartView>
#include <QColor>
#include <QPointF>
#include <QString>
#include <vector>

#include "meterdata/MeterTable.h"

namespace qorv {

class TProfileChart : public QChartView {
  Q_OBJECT
public:
  static constexpr int kMaxSegments = 400; // series per line; further stretches are joined into the last

  explicit TProfileChart(QWidget* parent = nullptr);
  // Shows `columns` of the table (columns of the table, not of the model).
  void Show(const TMeterTable& table, const std::vector<int>& columns, int periodSeconds);
  void ResetZoom();
  // Lines (columns) and series (drawn stretches) shown.
  int Lines() const { return int(FLines.size()); }
  int SeriesCount() const;
  // Points of the shown columns, and of them the points drawn now.
  int Points() const { return FPoints; }
  int DrawnPoints() const;

private:
  struct TLine {
    QString Title;
    QColor Colour;
    std::vector<std::vector<QPointF>> Stretches; // every point
  };
  // Makes the series of the shown period anew.
  void Draw();
  // Draws again once the events of a zoom or a resize are done.
  void DrawLater();

  std::vector<TLine> FLines;
  int FPoints = 0;
  bool FDrawing = false;
  bool FDrawPending = false;
};

} // namespace qorv
