#pragma once
// Languages and the texts of the interface section: messages by group and key, sentence translation word by
// word, and the localized error texts of the identifier table.
//
// The texts are read once, when a description is loaded, into an immutable index; look-ups never touch the
// DOM and never change it, so worker threads may translate their errors. The index is swapped whole when a
// description is (re)loaded.

#include <QDomElement>
#include <QHash>
#include <QString>
#include <QStringList>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Errors.h"

namespace qorv {

// The four languages, in this order: "en", "ru", "ua", "pl".
constexpr int kLanguageCount = 4;
const char* LanguageCode(int index);
// Index of a code (exact, lower case); "uk" is taken for Ukrainian beside "ua"; -1 for anything else.
int LanguageIndex(const QString& code);

// The language for a stored setting and the user's interface language id: a non-empty setting wins (a setting
// that is not one of the four codes gives no language: every text is empty; "uk" gives "ua"); otherwise 1049
// gives "ru", 1058 "ua" and every other id "en". Polish only comes from the setting.
QString ChooseLanguage(const QString& setting, int uiLanguageId);
// The interface language id of the system locale: 1049 Russian, 1058 Ukrainian, else 1033.
int SystemUiLanguageId();
// The saved setting: QSettings organisation "VUX", application "QORVd", value "localization".
QString SavedLanguageSetting();
// Stores the code of the language ("uk" is stored as "ua"); an unknown code is not stored.
void SaveLanguageSetting(const QString& code);

// The process-wide language ("uk" chooses "ua"). Setting a code that is not one of the four leaves no
// language (empty texts); the code itself is never used as an attribute name.
void SetCurrentLanguage(const QString& code);
// "en", "ru", "ua", "pl", or empty when there is no valid language.
QString CurrentLanguage();
int CurrentLanguageIndex();

// Sets a language for a scope (a report in English or Russian) and puts the previous one back on every way
// out, exceptions included. An empty code keeps the current language.
class TLanguageGuard {
public:
  explicit TLanguageGuard(const QString& code) : FSaved(CurrentLanguage()) {
    if (!code.isEmpty()) SetCurrentLanguage(code);
  }
  ~TLanguageGuard() { SetCurrentLanguage(FSaved); }
  TLanguageGuard(const TLanguageGuard&) = delete;
  TLanguageGuard& operator=(const TLanguageGuard&) = delete;

private:
  QString FSaved;
};

// "error(1)" -> "error_1_", "error!!!(97)" -> "error_97_": '(' and ')' become '_', '!' and ':' are dropped.
QString SentenceKey(const QString& word);

using TTexts = std::array<QString, kLanguageCount>;

class TTextIndex {
public:
  // Reads Messages and Sentences of an interface element.
  static std::shared_ptr<const TTextIndex> Build(const QDomElement& interfaceElement);

  // Text of Messages/<group>/<kod> in language lang; empty when missing.
  QString Message(const QString& group, const QString& kod, int lang) const;
  // The translation of a sentence in language lang; nullopt when the sentence has none.
  std::optional<QString> Sentence(const QString& sentence, int lang) const;
  size_t SentenceCount() const { return size_t(FSentences.size()); }

  // Window texts: `part` is "TForm" (windows) or "TFrame" (reusable panels). With an empty component, the
  // caption of the window class; otherwise the text of the component of that name, whatever class element it
  // sits under. Empty when missing.
  QString WindowText(const QString& part, const QString& windowClass, const QString& component, int lang) const;
  // The texts of the component's child elements in order (list items of radio groups, combo boxes, memos).
  QStringList WindowItems(const QString& part, const QString& windowClass, const QString& component, int lang) const;
  // The component names that have texts for a window class (tests use it to find untranslated components).
  QStringList WindowComponents(const QString& part, const QString& windowClass) const;

private:
  QHash<QString, TTexts> FMessages;   // "<group>/<kod>"
  QHash<QString, TTexts> FSentences;  // "<word>/<word>/..."
  QHash<QString, TTexts> FWindows;    // "<part>/<class>" and "<part>/<class>/<component>"
  QHash<QString, std::vector<TTexts>> FWindowItems;  // "<part>/<class>/<component>"
  QHash<QString, QStringList> FWindowComponents;      // "<part>/<class>"
};

// Installs the index for the look-ups below and hooks the error texts (group "TExceptions", keyed by the
// identifier name) and the sentence translator into the error layer.
void InstallTextIndex(std::shared_ptr<const TTextIndex> index);
std::shared_ptr<const TTextIndex> CurrentTextIndex();

// Messages/<type_id>/<kod> in the current language, or def when it is missing or empty.
QString GetResourceString(const QString& kod, const QString& typeId, const QString& def);
// The localized sentence, or the sentence itself. Words are split at blanks, commas and full stops; empty
// words are skipped; a word that cannot be a name leaves the sentence untranslated.
QString GetSentence(const QString& sentence);

// The exception whose message joins the parts of `lexems` (split at any of `separators`) with single blanks
// and translates that sentence.
TLocalException SentenceException(const std::string& separators, const std::string& lexems);

} // namespace qorv
