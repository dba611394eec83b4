#pragma once
// Where a reading lands in the pivot table of the current readings: each value of a reading page becomes a
// caption ("(C.D.E) name"), and the page's `regexp` rules, written in every language, turn the caption into
// the row (channel) and the column it goes to. Values of one quantity by phase or by tariff so share a row.

#include <QDomElement>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <vector>

namespace qorv {

// Replaces "%s" by arg and "%%" by "%"; any other "%" sequence stays as it is, so a format taken from data
// can never read arguments that are not there.
QString RestrictedFormat(const QString& format, const QString& arg);

// Every non-empty match of re in subject replaced by replacement, in which "\1" ... "\9" stand for the
// groups and "\\" for a backslash; the text between matches is kept. Empty matches change nothing.
QString RegexReplaceAll(const QRegularExpression& re, const QString& replacement, const QString& subject);

// The text of a description element in the language of the table.
using TPivotText = std::function<QString(const QDomElement&)>;

// The rules of one page, in order. A rule is a child of `regexp` whose text is the pattern; its child
// `field`, `col` or `chan` gives the replacement for the column name, the column name built from the
// caption ("%s" = the column name so far), or the channel.
class TPivotRules {
public:
  TPivotRules() = default;
  TPivotRules(const QDomElement& regexp, const TPivotText& text);
  // The channel and the column name of a value with this caption and column name (empty: none).
  void Place(const QString& caption, QString& channel, QString& column) const;
  // Patterns that did not compile; their rules are skipped.
  const QStringList& Invalid() const { return FInvalid; }

private:
  struct TRule {
    enum TKind { Field, Col, Chan };
    TKind Kind;
    QString Pattern;
    QRegularExpression Re;
    QString Replacement;
  };
  std::vector<TRule> FRules;
  QStringList FInvalid;
};

// The caption of a value element: "(C.D.E) text" from its address, put through the parent's `Format`
// child and with "($ValUnit)" replaced by the element's unit.
QString PivotCaption(const QDomElement& value, const TPivotText& text);

// The text columns of the pivot table: names take t1l1, t1l2, t1l3, t1, ... t12, l1, l2, l3, value, sum in the
// order they first appear; further names get further columns, so no value is lost.
class TPivotColumns {
public:
  static constexpr int kTextColumns = 53;
  static const QStringList& Names();
  // The column of a name; an empty name goes to "value".
  QString Column(const QString& name);
  int Used() const { return int(FByName.size()); }

private:
  std::map<QString, QString> FByName;
};

} // namespace qorv
