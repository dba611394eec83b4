/*
 * Matches a search text against node texts and walks a display-ordered list of them, down or up
 * from a position, to the next match.
 */
#include "config/TreeSearch.h"

#include <algorithm>

namespace qorv {

bool TTreeSearch::Matches(const QString& nodeText) const {
  if (Text.isEmpty()) return false;
  const Qt::CaseSensitivity cs = MatchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
  // WholeWord means the whole node text equals the search text, not a match on word boundaries.
  return WholeWord ? nodeText.compare(Text, cs) == 0 : nodeText.contains(Text, cs);
}

int TTreeSearch::FindNext(const QStringList& nodeTexts, int from) const {
  const int n = int(nodeTexts.size());
  if (Down) {
    for (int i = std::max(from + 1, 0); i < n; ++i)
      if (Matches(nodeTexts[i])) return i;
  } else {
    // Searching up from -1 or from past the end starts at the last node.
    for (int i = (from < 0 || from > n ? n : from) - 1; i >= 0; --i)
      if (Matches(nodeTexts[i])) return i;
  }
  return -1;
}

} // namespace qorv
