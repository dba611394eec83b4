#pragma once
// What the meter-data views show of a node of a reading: the value list of any node, the pivot of current
// values ("MomentValuesVB") and the table of a load profile or event log ("LoadProfileDlms"). Each builder
// fills a TMeterTable from the node alone; the windows only show it, and the spreadsheet export writes the
// same tables without a window.

#include <QDomElement>
#include <QPointF>
#include <QString>
#include <QStringList>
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
// stands for each capture period the meter recorded nothing in (at most kMaxGapRows in all).
constexpr int kMaxGapRows = 200000;
void BuildProfile(const QDomElement& node, TMeterTable& table, bool gaps = false);

// The points of a chart of one column of a profile table: x in milliseconds since the epoch, split where the
// meter recorded nothing (an empty cell, or more than one and a half capture periods between two rows), so a
// line never bridges a gap. `period` 0: the most common step between rows.
std::vector<std::vector<QPointF>> ChartSegments(const TMeterTable& table, int column, int periodSeconds);
// The number columns of a profile table (those a chart can show).
std::vector<int> ChartColumns(const TMeterTable& table);

} // namespace qorv
