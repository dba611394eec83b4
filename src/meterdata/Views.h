#pragma once
// What the meter-data views show of a node of a reading: the value list of any node, the pivot of current
// values ("MomentValuesVB") and the table of a load profile or event log ("LoadProfileDlms"). Each builder
// fills a TMeterTable from the node alone; the windows only show it, and the spreadsheet export writes the
// same tables without a window.

#include <QDomElement>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <map>
#include <vector>

#include "meterdata/MeterTable.h"

namespace qorv {

// The view a node of a reading gets.
enum class TMeterView { List, Pivot, Profile };
TMeterView ViewOf(const QDomElement& node);

// The value list: Name, Val, State (children); rows of "Result" children follow their parent with a doubled
// prefix. `nodes` receives each row's element.
void BuildValueList(const QDomElement& node, TMeterTable& table, std::vector<QDomElement>* nodes = nullptr);

// The pivot of current values: DT, Channel, the text columns t1l1 ... sum (hidden until used), Sort.
// Extra values the page names ("CurrentTariff", "fUaUb", "fUaUc") go to `extras` by name.
struct TPivotExtras {
  QString CurrentTariff, UaUb, UaUc;
};
void BuildPivot(const QDomElement& node, TMeterTable& table, TPivotExtras* extras = nullptr);

// The profile element of a node: the node itself when it holds "Result" rows, else its "ProfileData" child
// (a profile's settings element holds the rows there); null when there is none.
QDomElement ProfileRows(const QDomElement& node);
// The capture period of a profile node in seconds (its "Period" child), 0 when not known.
int ProfilePeriod(const QDomElement& node);

// The profile table: the capture time, one column per captured value (titled with its unit), Sort. Numbers
// are numbers; an event code shows its event's text. With `gaps` and a known period, an empty row (time only)
// stands for each capture period the meter recorded nothing in (at most kMaxGapRows in all). Times are kept in
// UTC and shown in local time (see ParseReadTime).
constexpr int kMaxGapRows = 200000;
void BuildProfile(const QDomElement& node, TMeterTable& table, bool gaps = false);

// The profile table built a slice of rows at a time, so that a window can build a long profile between its
// events: Step works through at most `rows` more rows (each row is passed twice: once to find the columns and
// their kinds, once to fill the table) and publishes the table when it is complete. The node must stay as it
// is until then.
class TProfileBuilder {
public:
  TProfileBuilder(const QDomElement& node, bool gaps);
  // True when the table is complete.
  bool Step(TMeterTable& table, int rows);
  bool Finished() const { return FNext >= std::max<size_t>(1, 2 * FRows.size()); }
  // Work done and all work, in row passes.
  size_t Done() const { return FNext; }
  size_t Total() const { return std::max<size_t>(1, 2 * FRows.size()); }

private:
  void Scan(const QDomElement& row);
  void Start(TMeterTable& table);
  void Fill(TMeterTable& table, size_t i);

  QDomElement FNode;
  int FPeriod = 0;
  std::vector<QDomElement> FRows;
  std::vector<TMeterColumn> FColumns;
  std::map<QString, int> FColOf;
  std::vector<bool> FNumeric, FTimes;
  size_t FNext = 0;
  int FSortCol = 0;
  int FGapRows = 0;
  QDateTime FLast;
  bool FPublished = false;
};

// The points of a chart of one column of a profile table: x in milliseconds since the epoch, split where the
// meter recorded nothing (an empty cell, or more than one and a half capture periods between two rows), so a
// line never bridges a gap. `period` 0: the most common step between rows. Points are in time order however
// the table is sorted.
std::vector<std::vector<QPointF>> ChartSegments(const TMeterTable& table, int column, int periodSeconds);
// The same for several columns at once (the rows' times are worked out once), one entry per column.
std::vector<std::vector<std::vector<QPointF>>> ChartSegments(const TMeterTable& table, const std::vector<int>& columns,
                                                             int periodSeconds);
// A stretch of a chart thinned for drawing: of the points with x in [fromX, toX], split into `buckets` equal
// slices of that range, each slice keeps its first, lowest, highest and last point (in their order), so that
// the line looks as it would with every point, peaks included; the nearest point on either side of the range
// is kept too, so the line runs on to the edges. A few points more than four per slice, whatever the length.
std::vector<QPointF> ThinSegment(const std::vector<QPointF>& points, double fromX, double toX, int buckets);
// The number columns of a profile table (those a chart can show).
std::vector<int> ChartColumns(const TMeterTable& table);

} // namespace qorv
