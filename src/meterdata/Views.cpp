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

QString ValueText(const QDomElement& e) {
  if (e.hasAttribute(QStringLiteral("Error"))) return e.attribute(QStringLiteral("Error"));
  QString v = e.attribute(kVal);
  const QString unit = e.attribute(QStringLiteral("ValUnit"));
  if (!v.isEmpty() && !unit.isEmpty()) v += QLatin1Char(' ') + unit;
  return v;
}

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

// An event code of a log: the value of an object 0.0.96.11.x.255, whose cells carry their event's text.
bool IsEventColumn(const QString& name) {
  return name.startsWith(QLatin1String("F0000600B")) && name.mid(11, 2) == QLatin1String("FF");
}

} // namespace

TMeterView ViewOf(const QDomElement& node) {
  const QString form = node.attribute(QStringLiteral("Form"));
  if (form == QLatin1String("MomentValuesVB")) return TMeterView::Pivot;
  if (form == QLatin1String("LoadProfileDlms") || !ProfileRows(node).isNull()) return TMeterView::Profile;
  return TMeterView::List;
}

void BuildValueList(const QDomElement& node, TMeterTable& table, std::vector<QDomElement>* nodes) {
  table.Reset({{QStringLiteral("Name"), QStringLiteral("Name"), TColumnKind::Text, 200},
               {QStringLiteral("Val"), QStringLiteral("Value"), TColumnKind::Text, 200},
               {QStringLiteral("State"), QStringLiteral("State"), TColumnKind::Int, 0, false}});
  if (nodes) nodes->clear();
  if (!node.isNull()) AddListRows(node, QString(), table, nodes);
  table.Publish();
}

void BuildPivot(const QDomElement& node, TMeterTable& table, TPivotExtras* extras) {
  std::vector<TMeterColumn> cols;
  cols.push_back({QStringLiteral("DT"), QStringLiteral("DT"), TColumnKind::DateTime, 0, false});
  cols.push_back({QStringLiteral("Channel"), QStringLiteral("Channel"), TColumnKind::Text, 200});
  for (const QString& n : TPivotColumns::Names()) cols.push_back({n, n, TColumnKind::Text, 50, false});
  cols.push_back({QStringLiteral("Sort"), QStringLiteral("Sort"), TColumnKind::Int, 0, false});
  table.Reset(std::move(cols));
  if (node.isNull()) return;
  const TPivotText text = [](const QDomElement& e) { return ElementText(e); };
  const TPivotRules rules(node.firstChildElement(QStringLiteral("regexp")), text);
  if (extras) {
    *extras = {};
    auto extra = [&](const char* name) { return ValueText(node.firstChildElement(QLatin1String(name))); };
    extras->CurrentTariff = extra("CurrentTariff");
    extras->UaUb = extra("fUaUb");
    extras->UaUc = extra("fUaUc");
  }
  std::vector<QDomElement> groups;
  for (const QDomElement& c : xml::Children(node))
    if (c.tagName() == QLatin1String("Items")) groups.push_back(c);
  if (groups.empty()) groups.push_back(node);

  TPivotColumns columns;
  std::map<QString, int> rowOf;
  const int channelCol = table.ColumnIndex(QStringLiteral("Channel"));
  const int sortCol = table.ColumnIndex(QStringLiteral("Sort"));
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
    int i = 0;
    for (const QDomElement& v : xml::Children(g)) {
      ++i;
      if (HasAttr(v, xaInVisible) || v.tagName() == QLatin1String("regexp") || v.tagName() == QLatin1String("Format"))
        continue;
      const QString caption = PivotCaption(v, text);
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
  if (!node.firstChildElement(kResult).isNull()) return node;
  QDomElement data = node.firstChildElement(QStringLiteral("ProfileData"));
  if (!data.isNull() && (data.hasAttribute(QStringLiteral("OBIS")) || !data.firstChildElement(kResult).isNull()))
    return data;
  return {};
}

int ProfilePeriod(const QDomElement& node) {
  QDomElement owner = node;
  if (owner.firstChildElement(QStringLiteral("Period")).isNull()) owner = node.parentNode().toElement();
  bool ok = false;
  const int p = owner.firstChildElement(QStringLiteral("Period")).attribute(kVal).toInt(&ok);
  return ok && p > 0 && p <= 366 * 86400 ? p : 0;
}

void BuildProfile(const QDomElement& node, TMeterTable& table, bool gaps) {
  std::vector<TMeterColumn> cols;
  cols.push_back({QStringLiteral("DT"), QStringLiteral("Time"), TColumnKind::DateTime});
  const QDomElement data = ProfileRows(node);
  std::vector<QDomElement> rows;
  for (QDomElement r = data.firstChildElement(kResult); !r.isNull(); r = r.nextSiblingElement(kResult)) rows.push_back(r);

  // Columns in the order they appear; a column is a number when every cell that has a value is one.
  std::map<QString, int> colOf;
  std::vector<bool> numeric, times;
  const QLocale c = QLocale::c();
  for (const QDomElement& r : rows) {
    for (const QDomElement& cell : xml::Children(r)) {
      auto [it, added] = colOf.emplace(cell.tagName(), int(cols.size()));
      if (added) {
        TMeterColumn col{cell.tagName(), {}, TColumnKind::Float};
        col.Unit = cell.attribute(QStringLiteral("ValUnit"));
        QString title = IsEventColumn(col.Name) ? ElementText(node.tagName() == QLatin1String("ProfileData")
                                                                  ? node.parentNode().toElement() : node)
                                                : Caption(cell);
        if (!col.Unit.isEmpty()) title += QStringLiteral(" (%1)").arg(col.Unit);
        col.Title = title.replace(QLatin1Char('|'), QChar(0x00A6));
        cols.push_back(col);
        numeric.push_back(!IsEventColumn(col.Name));
        times.push_back(true);
      }
      const size_t k = size_t(it->second - 1);
      const QString v = cell.attribute(kVal);
      if (v.isEmpty()) continue;
      bool ok = false;
      if (numeric[k]) {
        c.toDouble(v, &ok);
        if (!ok) numeric[k] = false;
      }
      if (times[k] && !ParseReadTime(v).isValid()) times[k] = false;
    }
  }
  for (size_t k = 0; k < numeric.size(); ++k)
    cols[k + 1].Kind = times[k] && !numeric[k] ? TColumnKind::DateTime
                       : numeric[k]            ? TColumnKind::Float
                                               : TColumnKind::Text;
  cols.push_back({QStringLiteral("Sort"), QStringLiteral("Sort"), TColumnKind::Int, 0, false});
  const int sortCol = int(cols.size()) - 1;
  table.Reset(std::move(cols));
  const auto& columns = table.Columns();

  const int period = gaps ? ProfilePeriod(node) : 0;
  int added = 0;
  QDateTime last;
  for (size_t i = 0; i < rows.size(); ++i) {
    const QDomElement& r = rows[i];
    const QString when = r.attribute(kVal);
    const QDateTime t = ParseReadTime(when);
    if (period > 0 && last.isValid() && t.isValid()) {
      for (QDateTime g = last.addSecs(period); g < t && added < kMaxGapRows; g = g.addSecs(period), ++added) {
        const int row = table.AddRow();
        table.SetCell(row, 0, g);
        table.SetCell(row, sortCol, int(i));
      }
    }
    if (t.isValid()) last = t;
    const int row = table.AddRow();
    table.SetCell(row, 0, t.isValid() ? QVariant(t) : QVariant(when));
    table.SetCell(row, sortCol, int(i));
    for (const QDomElement& cell : xml::Children(r)) {
      const int k = colOf[cell.tagName()];
      const QString v = cell.attribute(kVal);
      if (v.isEmpty()) continue; // null cell: shown empty
      switch (columns[size_t(k)].Kind) {
      case TColumnKind::Float:
        table.SetCell(row, k, c.toDouble(v));
        break;
      case TColumnKind::DateTime:
        table.SetCell(row, k, ParseReadTime(v));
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
  table.Publish();
}

std::vector<int> ChartColumns(const TMeterTable& table) {
  std::vector<int> out;
  for (int c = 1; c < int(table.Columns().size()); ++c)
    if (table.Columns()[size_t(c)].Kind == TColumnKind::Float && table.Columns()[size_t(c)].Visible) out.push_back(c);
  return out;
}

std::vector<std::vector<QPointF>> ChartSegments(const TMeterTable& table, int column, int periodSeconds) {
  std::vector<std::vector<QPointF>> out;
  const int rows = table.RowCount();
  qint64 step = qint64(periodSeconds) * 1000;
  if (step <= 0) {
    // The most common step between the first rows stands for the period.
    std::map<qint64, int> counts;
    qint64 prev = -1;
    for (int r = 0; r < rows && r < 2000; ++r) {
      const QDateTime t = table.Cell(r, 0).toDateTime();
      if (!t.isValid()) continue;
      const qint64 ms = t.toMSecsSinceEpoch();
      if (prev >= 0 && ms > prev) ++counts[ms - prev];
      prev = ms;
    }
    int best = 0;
    for (const auto& [d, n] : counts)
      if (n > best) best = n, step = d;
  }
  std::vector<QPointF> seg;
  qint64 prev = -1;
  auto close = [&] {
    if (!seg.empty()) out.push_back(std::move(seg));
    seg = {};
  };
  for (int r = 0; r < rows; ++r) {
    const QDateTime t = table.Cell(r, 0).toDateTime();
    const QVariant v = table.Cell(r, column);
    if (!t.isValid() || !v.isValid() || v.isNull()) {
      close();
      prev = -1;
      continue;
    }
    const qint64 ms = t.toMSecsSinceEpoch();
    if (prev >= 0 && step > 0 && ms - prev > step + step / 2) close();
    seg.emplace_back(double(ms), v.toDouble());
    prev = ms;
  }
  close();
  return out;
}

} // namespace qorv
