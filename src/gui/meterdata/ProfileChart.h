#pragma once
// TProfileChart: number columns of a profile over time. One line per column, drawn as one series per stretch
// the meter recorded without a gap (so no line bridges a gap), each filled at once from a prepared point list;
// the time axis shows local time. Dragging a rectangle zooms in, ResetZoom shows the whole period again.

#include <QChartView>
#include <QString>
#include <vector>

#include "meterdata/MeterTable.h"

namespace qorv {

class TProfileChart : public QChartView {
  Q_OBJECT
public:
  static constexpr int kMaxSegments = 400; // per column; further stretches are joined into the last

  explicit TProfileChart(QWidget* parent = nullptr);
  // Shows `columns` of the table (columns of the table, not of the model).
  void Show(const TMeterTable& table, const std::vector<int>& columns, int periodSeconds);
  void ResetZoom();
  // Lines (columns) and series (stretches) shown.
  int Lines() const { return FLines; }
  int SeriesCount() const;
  int Points() const { return FPoints; }

private:
  int FLines = 0;
  int FPoints = 0;
};

} // namespace qorv
