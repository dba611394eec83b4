#pragma once
// "Find next" over the nodes of a tree as they are shown, top to bottom (a tree flattened in display order):
// the browser of stored configurations searches its node texts with it.

#include <QString>
#include <QStringList>

namespace qorv {

struct TTreeSearch {
  QString Text;
  bool Down = true;        // towards the bottom of the tree
  bool MatchCase = false;  // otherwise letters compare without regard to case
  bool WholeWord = false;  // the node's whole text must be the text, otherwise any part of it

  bool Matches(const QString& nodeText) const;
  // The next node after `from` (-1: before the first when searching down, after the last when up) that
  // matches; -1 when none does further on, so the selection stays where it was.
  int FindNext(const QStringList& nodeTexts, int from) const;
};

} // namespace qorv
