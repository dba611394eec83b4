/*
 * Turns a node of a reading into the rows of a TMeterTable for one of three views, chosen by
 * ViewOf: a nested value list, a pivot of current values placed by the page's TPivotRules, or a
 * profile table. TProfileBuilder makes two passes over the same "Result" rows of a profile. The
 * first pass settles each column's kind, and the second converts and fills the cells, optionally
 * adding empty rows for missed capture periods. ChartColumns, ChartSegments and ThinSegment then
 * read a finished profile table back as chart lines, split at gaps and thinned per slice of the
 * visible range.
 */
#include "meterdata/Views.h"

#include <QLocale>
#include <algorithm>
#include <map>

#include "base/Xml.h"
#include "description/Description.h"
#include "description/Flags.h"
#include "meterdata/Pivot.h"

namespace qorv {

namespace {

const QString kVal = QStringLiteral("Val");
const QString kResult = QStringLiteral("Result");

// An "Error" attribute wins over the value. A unit is appended only when both value and unit are
// non-empty, so "12.5" with "kWh" gives "12.5 kWh", while an empty value stays empty even with a
// unit.
QString ValueText(const QDomElement& e) {
  if (e.hasAttribute(QStringLiteral("Error"))) return e.attribute(QStringLiteral("Error"));
  QString v = e.attribute(kVal);
  const QString unit = e.attribute(QStringLiteral("ValUnit"));
  if (!v.isEmpty() && !unit.isEmpty()) v += QLatin1Char(' ') + unit;
  return v;
}

// Adds n's row, then its children's rows depth first, each level's prefix one space longer. State
// holds the number of child elements, and a row is bold when it has any. A "Result" child gets no
// row of its own: each of its children becomes a row at twice the current prefix, captioned with
// the Result's Val and the child's text. A child without Val shows only the Result's Val as its
// value. When nodes is given, it gets each row's element in row order, so a row index finds its
// element.
void AddListRows(const QDomElement& n, const QString& prefix, TMeterTable& t, std::vector<QDomElement>* nodes) {
  const int row = t.AddRow();
  const int children = int(xml::Children(n).size());
  t.SetCell(row, 0, prefix + ElementText(n));
  const QString v = ValueText(n);
  if (!v.isEmpty()) t.SetCell(row, 1, v);
  t.SetCell(row, 2, children);
  t.SetRowBold(row, children != 0);
  if (nodes) nodes->push_back(n);
  for (const QDomElement& c : xml::Children(n)) {
    if (c.tagName() == kResult) {
      for (const QDomElement& r : xml::Children(c)) {
        const int rr = t.AddRow();
        if (r.hasAttribute(kVal)) {
          t.SetCell(rr, 0, prefix + prefix + c.attribute(kVal) + QLatin1Char(' ') + ElementText(r));
          t.SetCell(rr, 1, ValueText(r));
        } else {
          t.SetCell(rr, 1, c.attribute(kVal));
        }
        t.SetCell(rr, 2, 0);
        if (nodes) nodes->push_back(r);
      }
      continue;
    }
    AddListRows(c, prefix + QLatin1Char(' '), t, nodes);
  }
}

QString Caption(const QDomElement& e) { return ElementText(e); }

// The title of a captured object's column ("F" + logical name in hex + "_" + position): the object's text in
// the current language when the description knows the object, else the caption stored with the reading (the
// language of the reading, or the meter's own name of the object).
QString ProfileColumnCaption(const QDomElement& cell) {
  const QString name = cell.tagName();
  // The shortest such name is "F", twelve hex digits, "_" at index 13 and at least one digit of
  // the position, which makes 15.
  if (name.size() >= 15 && name[0] == QLatin1Char('F') && name[13] == QLatin1Char('_')) {
    try {
      // Characters that are not hex throw into the catch below. An object the description does not
      // know, or whose text is empty, falls back to the stored caption as well.
      const QDomElement o = TDescription::Instance().LibraryObject(TObis::FromHex(name.mid(1, 12).toStdString()));
      const QString text = o.isNull() ? QString() : ElementText(o, false);
      if (!text.isEmpty()) return text;
    } catch (const std::exception&) {
      // not a logical name: the stored caption
    }
  }
  return Caption(cell);
}

// An event code of a log: the value of an object 0.0.96.11.x.255, whose cells carry their event's text.
bool IsEventColumn(const QString& name) {
  // After "F", "0000600B" covers the first four groups of the hex name, characters 9 and 10 are
  // the fifth group (any value), and characters 11 and 12 must be "FF".
  return name.startsWith(QLatin1String("F0000600B")) && name.mid(11, 2) == QLatin1String("FF");
}

} // namespace

TMeterView ViewOf(const QDomElement& node) {
  const QString form = node.attribute(QStringLiteral("Form"));
  // The pivot form is checked first, so a "MomentValuesVB" node stays a pivot even if it holds
  // profile rows.
  if (form == QLatin1String("MomentValuesVB")) return TMeterView::Pivot;
  if (form == QLatin1String("LoadProfileDlms") || !ProfileRows(node).isNull()) return TMeterView::Profile;
  return TMeterView::List;
}

void BuildValueList(const QDomElement& node, TMeterTable& table, std::vector<QDomElement>* nodes) {
  table.Reset({{QStringLiteral("Name"), QStringLiteral("Name"), TColumnKind::Text, 200},
               {QStringLiteral("Val"), QStringLiteral("Value"), TColumnKind::Text, 200},
               {QStringLiteral("State"), QStringLiteral("State"), TColumnKind::Int, 0, false}});
  // nodes is cleared so that it lines up with the rows of this table only.
  if (nodes) nodes->clear();
  // A null node still gets the three columns and a published, empty table.
  if (!node.isNull()) AddListRows(node, QString(), table, nodes);
  table.Publish();
}

void BuildPivot(const QDomElement& node, TMeterTable& table, TPivotExtras* extras) {
  std::vector<TMeterColumn> cols;
  cols.push_back({QStringLiteral("DT"), QStringLiteral("DT"), TColumnKind::DateTime, 0, false});
  cols.push_back({QStringLiteral("Channel"), QStringLiteral("Channel"), TColumnKind::Text, 200});
  // The text columns start hidden, and put shows each one when a value lands in it, so only used
  // columns appear.
  for (const QString& n : TPivotColumns::Names()) cols.push_back({n, n, TColumnKind::Text, 50, false});
  cols.push_back({QStringLiteral("Sort"), QStringLiteral("Sort"), TColumnKind::Int, 0, false});
  table.Reset(std::move(cols));
  // With a null node the table keeps its new columns and is left without rows.
  if (node.isNull()) return;
  const TPivotText text = [](const QDomElement& e) { return ElementText(e); };
  // Only the first "regexp" child supplies rules; patterns that fail to compile are skipped by
  // TPivotRules.
  const TPivotRules rules(node.firstChildElement(QStringLiteral("regexp")), text);
  if (extras) {
    *extras = {};
    auto extra = [&](const char* name) { return ValueText(node.firstChildElement(QLatin1String(name))); };
    extras->CurrentTariff = extra("CurrentTariff");
    extras->UaUb = extra("fUaUb");
    extras->UaUc = extra("fUaUc");
  }
  // Values may be grouped in "Items" children, each read like the page itself; a page without them
  // holds its values directly.
  std::vector<QDomElement> groups;
  for (const QDomElement& c : xml::Children(node))
    if (c.tagName() == QLatin1String("Items")) groups.push_back(c);
  if (groups.empty()) groups.push_back(node);

  TPivotColumns columns;
  // There is one row per channel across all groups, so values whose rules give the same channel
  // share a row. An empty channel is a row too.
  std::map<QString, int> rowOf;
  const int channelCol = table.ColumnIndex(QStringLiteral("Channel"));
  const int sortCol = table.ColumnIndex(QStringLiteral("Sort"));
  // The rules turn caption and column name into a channel and a column. The channel's row is found
  // or added, and TPivotColumns maps the column name to a text column, adding a further column
  // when the fixed ones run out. Sort keeps the i of the value that first made the row. A
  // non-empty column name becomes the column's title.
  auto put = [&](const QString& caption, const QString& value, int i, QString column) {
    QString channel;
    rules.Place(caption, channel, column);
    auto it = rowOf.find(channel);
    int row;
    if (it == rowOf.end()) {
      row = table.AddRow();
      rowOf.emplace(channel, row);
      table.SetCell(row, channelCol, channel);
      table.SetCell(row, sortCol, i);
    } else {
      row = it->second;
    }
    const QString colName = columns.Column(column);
    int c = table.ColumnIndex(colName);
    if (c < 0) c = table.AddColumn({colName, colName, TColumnKind::Text, 50, false});
    table.SetCell(row, c, value);
    table.SetColumnVisible(c, true);
    if (!column.isEmpty()) table.SetColumnTitle(c, column);
  };
  for (const QDomElement& g : groups) {
    // i counts every child from 1, skipped ones included, so a row's Sort value follows page
    // order.
    int i = 0;
    for (const QDomElement& v : xml::Children(g)) {
      ++i;
      if (HasAttr(v, xaInVisible) || v.tagName() == QLatin1String("regexp") || v.tagName() == QLatin1String("Format"))
        continue;
      const QString caption = PivotCaption(v, text);
      // A value on the element itself goes in with an empty column name, which the rules may
      // rename. Otherwise each child with a value goes in under the child's own caption.
      if (v.hasAttribute(kVal) || v.hasAttribute(QStringLiteral("Error"))) {
        put(caption, ValueText(v), i, {});
        continue;
      }
      for (const QDomElement& w : xml::Children(v))
        if (w.hasAttribute(kVal) || w.hasAttribute(QStringLiteral("Error"))) put(caption, ValueText(w), i, Caption(w));
    }
  }
  table.Publish();
}

QDomElement ProfileRows(const QDomElement& node) {
  if (node.isNull()) return {};
  // A node with its own "Result" rows is the profile. A "ProfileData" child with an "OBIS"
  // attribute counts even with no rows, so ViewOf still picks the profile view for it.
  if (!node.firstChildElement(kResult).isNull()) return node;
  QDomElement data = node.firstChildElement(QStringLiteral("ProfileData"));
  if (!data.isNull() && (data.hasAttribute(QStringLiteral("OBIS")) || !data.firstChildElement(kResult).isNull()))
    return data;
  return {};
}

int ProfilePeriod(const QDomElement& node) {
  QDomElement owner = node;
  // Without a "Period" child of its own, the node borrows its parent's, so a "ProfileData" node
  // finds its owner's period.
  if (owner.firstChildElement(QStringLiteral("Period")).isNull()) owner = node.parentNode().toElement();
  bool ok = false;
  const int p = owner.firstChildElement(QStringLiteral("Period")).attribute(kVal).toInt(&ok);
  // A period that does not parse, is not positive or exceeds 366 days (31,622,400 s) is returned
  // as 0, which turns gap rows off.
  return ok && p > 0 && p <= 366 * 86400 ? p : 0;
}

TProfileBuilder::TProfileBuilder(const QDomElement& node, bool gaps) : FNode(node) {
  // Without gaps the period stays 0, which Fill takes as no gap rows.
  FPeriod = gaps ? ProfilePeriod(node) : 0;
  const QDomElement data = ProfileRows(node);
  for (QDomElement r = data.firstChildElement(kResult); !r.isNull(); r = r.nextSiblingElement(kResult))
    FRows.push_back(r);
  // Column 0 is the time and captured values start at index 1, which is why Scan and Start offset
  // the per-column flags by one.
  FColumns.push_back({QStringLiteral("DT"), QStringLiteral("Time"), TColumnKind::DateTime});
}

void TProfileBuilder::Scan(const QDomElement& r) {
  // Columns in the order they appear; a column is a number when every cell that has a value is one.
  const QLocale c = QLocale::c();
  for (const QDomElement& cell : xml::Children(r)) {
    // FColOf maps a tag to its index in FColumns. The first row naming a tag adds its column;
    // later rows only narrow its kind.
    auto [it, added] = FColOf.emplace(cell.tagName(), int(FColumns.size()));
    if (added) {
      TMeterColumn col{cell.tagName(), {}, TColumnKind::Float};
      col.Unit = cell.attribute(QStringLiteral("ValUnit"));
      // An event column is titled after the profile (the owner of a "ProfileData" node); the
      // others use ProfileColumnCaption. Any "|" in the title becomes "¦".
      QString title = IsEventColumn(col.Name) ? ElementText(FNode.tagName() == QLatin1String("ProfileData")
                                                                ? FNode.parentNode().toElement() : FNode)
                                              : ProfileColumnCaption(cell);
      if (!col.Unit.isEmpty()) title += QStringLiteral(" (%1)").arg(col.Unit);
      col.Title = title.replace(QLatin1Char('|'), QChar(0x00A6));
      FColumns.push_back(col);
      // Event columns start as text. Other columns start as both number and time, and lose each
      // flag at the first value that fails to parse, read in the C locale so the decimal point
      // does not depend on the system.
      FNumeric.push_back(!IsEventColumn(col.Name));
      FTimes.push_back(true);
    }
    const size_t k = size_t(it->second - 1);
    const QString v = cell.attribute(kVal);
    if (v.isEmpty()) continue;
    bool ok = false;
    if (FNumeric[k]) {
      c.toDouble(v, &ok);
      if (!ok) FNumeric[k] = false;
    }
    if (FTimes[k] && !ParseReadTime(v).isValid()) FTimes[k] = false;
  }
}

void TProfileBuilder::Start(TMeterTable& table) {
  // All-time but not all-number values make DateTime, and all-number values make Float even if
  // they also parse as times. A non-event column with no values keeps both flags and becomes
  // Float; the rest become Text.
  for (size_t k = 0; k < FNumeric.size(); ++k)
    FColumns[k + 1].Kind = FTimes[k] && !FNumeric[k] ? TColumnKind::DateTime
                           : FNumeric[k]            ? TColumnKind::Float
                                                    : TColumnKind::Text;
  // Sort comes after every captured column and holds the row's index in FRows, so sorting by it
  // restores the meter's order.
  FColumns.push_back({QStringLiteral("Sort"), QStringLiteral("Sort"), TColumnKind::Int, 0, false});
  FSortCol = int(FColumns.size()) - 1;
  table.Reset(FColumns);
}

void TProfileBuilder::Fill(TMeterTable& table, size_t i) {
  const QLocale c = QLocale::c();
  const auto& columns = table.Columns();
  const QDomElement& r = FRows[i];
  const QString when = r.attribute(kVal);
  const QDateTime t = ParseReadTime(when).toUTC();
  // Gap rows fill each whole period between the last valid time and this one. With a period of 900
  // s, a last time of 10:00 and this row at 10:45, rows for 10:15 and 10:30 are added. They take
  // this row's Sort value, and FGapRows caps them over the whole build, not per gap.
  if (FPeriod > 0 && FLast.isValid() && t.isValid()) {
    for (QDateTime g = FLast.addSecs(FPeriod); g < t && FGapRows < kMaxGapRows; g = g.addSecs(FPeriod), ++FGapRows) {
      const int row = table.AddRow();
      table.SetCell(row, 0, g);
      table.SetCell(row, FSortCol, int(i));
    }
  }
  // A time that does not parse keeps its raw text in the cell and leaves FLast alone, so the next
  // gap is measured from the last valid time.
  if (t.isValid()) FLast = t;
  const int row = table.AddRow();
  table.SetCell(row, 0, t.isValid() ? QVariant(t) : QVariant(when));
  table.SetCell(row, FSortCol, int(i));
  for (const QDomElement& cell : xml::Children(r)) {
    const auto it = FColOf.find(cell.tagName());
    if (it == FColOf.end()) continue;
    const int k = it->second;
    const QString v = cell.attribute(kVal);
    if (v.isEmpty()) continue; // null cell: shown empty
    // The kind comes from the columns Start set up, so each cell is converted the way the scan
    // pass decided.
    switch (columns[size_t(k)].Kind) {
    case TColumnKind::Float:
      table.SetCell(row, k, c.toDouble(v));
      break;
    case TColumnKind::DateTime:
      table.SetCell(row, k, ParseReadTime(v).toUTC());
      break;
    default:
      // An event code shows its event's text; the code stays in the cell when there is none.
      if (IsEventColumn(columns[size_t(k)].Name)) {
        const QString event = Caption(cell);
        table.SetCell(row, k, event.isEmpty() ? v : event);
      } else {
        table.SetCell(row, k, v);
      }
      break;
    }
  }
}

bool TProfileBuilder::Step(TMeterTable& table, int rows) {
  // Two passes over the rows: the first finds the columns and their kinds, the second fills the table.
  for (int n = 0; n < rows && !Finished(); ++n) {
    const size_t total = FRows.size();
    if (FNext < total) {
      Scan(FRows[FNext]);
    } else {
      const size_t i = FNext - total;
      if (i == 0) Start(table);
      if (i < total) Fill(table, i);
    }
    ++FNext;
  }
  // FPublished keeps calls made after completion from publishing again.
  if (Finished() && !FPublished) {
    table.Publish();
    FPublished = true;
  }
  return Finished();
}

void BuildProfile(const QDomElement& node, TMeterTable& table, bool gaps) {
  TProfileBuilder b(node, gaps);
  // Each step covers up to 1 << 20 row passes, repeated until both passes over every row are done.
  while (!b.Step(table, 1 << 20)) {
  }
}

std::vector<int> ChartColumns(const TMeterTable& table) {
  std::vector<int> out;
  // Starting at 1 skips the time column. Sort is Int, so only visible Float columns remain.
  for (int c = 1; c < int(table.Columns().size()); ++c)
    if (table.Columns()[size_t(c)].Kind == TColumnKind::Float && table.Columns()[size_t(c)].Visible) out.push_back(c);
  return out;
}

std::vector<std::vector<std::vector<QPointF>>> ChartSegments(const TMeterTable& table, const std::vector<int>& columns,
                                                             int periodSeconds) {
  // The rows with a time, in time order whatever order the table is sorted in (a row without a time has no
  // place on the chart); the times are worked out once for all columns.
  std::vector<std::pair<qint64, int>> rows;
  rows.reserve(size_t(table.RowCount()));
  for (int r = 0; r < table.RowCount(); ++r) {
    const QVariant when = table.Cell(r, 0);
    if (when.typeId() != QMetaType::QDateTime) continue;
    const QDateTime t = when.toDateTime();
    if (t.isValid()) rows.emplace_back(t.toMSecsSinceEpoch(), r);
  }
  auto earlier = [](const auto& a, const auto& b) { return a.first < b.first; };
  // The stable sort runs only when needed, and rows with equal times keep their table order.
  if (!std::is_sorted(rows.begin(), rows.end(), earlier)) std::stable_sort(rows.begin(), rows.end(), earlier);

  qint64 step = qint64(periodSeconds) * 1000;
  // Times 0, 15, 30, 60 and 75 minutes give the step 15 three times and 30 once, so the period is
  // 15 minutes. On a tie, the map's ascending order keeps the shorter step. With fewer than two
  // distinct times the step stays 0, and lines break only at empty cells.
  if (step <= 0) {
    // The most common step between the first rows stands for the period.
    std::map<qint64, int> counts;
    for (size_t i = 1; i < rows.size() && i < 2000; ++i)
      if (rows[i].first > rows[i - 1].first) ++counts[rows[i].first - rows[i - 1].first];
    int best = 0;
    for (const auto& [d, n] : counts)
      if (n > best) best = n, step = d;
  }
  std::vector<std::vector<std::vector<QPointF>>> out(columns.size());
  for (size_t k = 0; k < columns.size(); ++k) {
    std::vector<std::vector<QPointF>>& segments = out[k];
    std::vector<QPointF> seg;
    qint64 prev = -1;
    auto close = [&] {
      if (!seg.empty()) segments.push_back(std::move(seg));
      seg = {};
    };
    for (const auto& [ms, r] : rows) {
      const QVariant v = table.Cell(r, columns[k]);
      // An empty or non-numeric cell ends the current segment and resets prev, so the next value
      // starts a new one.
      bool ok = v.isValid() && !v.isNull();
      const double value = ok ? v.toDouble(&ok) : 0;
      if (!ok) {
        close();
        prev = -1;
        continue;
      }
      // With a 900,000 ms step the limit is 1,350,000 ms, so a row 20 minutes after the last still
      // joins the line, while one 25 minutes later starts a new segment.
      if (prev >= 0 && step > 0 && ms - prev > step + step / 2) close();
      seg.emplace_back(double(ms), value);
      prev = ms;
    }
    close();
  }
  return out;
}

std::vector<std::vector<QPointF>> ChartSegments(const TMeterTable& table, int column, int periodSeconds) {
  // The one-column form returns the single entry of the several-column result.
  return std::move(ChartSegments(table, std::vector<int>{column}, periodSeconds).front());
}

std::vector<QPointF> ThinSegment(const std::vector<QPointF>& points, double fromX, double toX, int buckets) {
  std::vector<QPointF> out;
  // Empty input, no buckets, or a reversed or NaN range gives no points.
  if (points.empty() || buckets < 1 || !(toX >= fromX)) return out;
  // Points are in x order: the range is found by halves.
  auto lo = std::lower_bound(points.begin(), points.end(), fromX, [](const QPointF& p, double x) { return p.x() < x; });
  auto hi = std::upper_bound(lo, points.end(), toX, [](double x, const QPointF& p) { return x < p.x(); });
  // One point beyond each end of the range is taken in, so the drawn line continues to the edges.
  if (lo != points.begin()) --lo;
  if (hi != points.end()) ++hi;
  const double width = toX > fromX ? (toX - fromX) / buckets : 1;
  // Clamping to -1 … buckets keeps the slice numbers of far-off neighbours bounded. A zero-width
  // range uses a width of 1.
  auto sliceOf = [&](const QPointF& p) { return std::clamp<qint64>(qint64((p.x() - fromX) / width), -1, buckets); };
  for (auto it = lo; it != hi;) {
    const qint64 slice = sliceOf(*it);
    auto end = it;
    auto low = it, high = it;
    // Points are in x order, so a slice's points are consecutive, and the run ends at the first
    // point of another slice.
    while (end != hi && sliceOf(*end) == slice) {
      if (end->y() < low->y()) low = end;
      if (end->y() > high->y()) high = end;
      ++end;
    }
    const auto last = end - 1;
    // First, the extremes in their order, last; each once.
    std::vector<decltype(it)> keep{it, std::min(low, high), std::max(low, high), last};
    keep.erase(std::unique(keep.begin(), keep.end()), keep.end());
    for (auto k : keep) out.push_back(*k);
    it = end;
  }
  return out;
}

} // namespace qorv
