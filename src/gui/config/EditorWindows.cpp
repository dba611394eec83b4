/*
 * Registers two screenshot windows, the page items editor and the XML dialog, each built over the
 * same sample configuration page. SamplePage loads a configuration document from the description
 * and fills its optical port page with fixed values and one pending change. Each registered lambda
 * wraps that page in its window, or returns nullptr when the page is absent. Both keep the sample
 * document alive while the window shows its elements: the preview owns a copy, and the dialog's
 * copy sits in a static.
 */
#include "gui/config/EditorWindows.h"

#include <QDomDocument>

#include "base/Xml.h"
#include "description/Description.h"
#include "gui/config/PageItems.h"
#include "gui/config/XmlDialog.h"
#include "gui/shell/Screenshot.h"

namespace qorv {

namespace {

// The page editor in its container; the working copy it shows lives as long as the picture.
class TPagePreview : public TFramePreview<> {
public:
  // The document is held beside the frame so the page element given to the frame keeps its nodes
  // for the preview's whole life.
  TPagePreview(QDomDocument doc, std::unique_ptr<TfmFrame> frame) : TFramePreview<>(std::move(frame)), FDoc(std::move(doc)) {}

private:
  QDomDocument FDoc;
};

// The optical port page of the configuration, as a meter answered it, with one change typed in.
QDomDocument SamplePage(QDomElement& page) {
  QDomDocument doc = TDescription::Instance().GetConfig(QStringLiteral("Dlms"), QStringLiteral("ALL;VuX;"),
                                                        QStringLiteral("0300"), QStringLiteral("ALL;"), QStringLiteral("Config"));
  // Null when the description has no such page; both callers then return no window.
  page = xml::Find(doc.documentElement(), QStringLiteral("Config.Interface.OpticalPort"));
  const std::pair<const char*, const char*> values[] = {
      {"DefaultBaud", "5"},       {"PropBaud", "6"},        {"ResponseTime", "1"},        {"DeviceAddr", "3132"},
      {"CommSpeed", "5"},         {"WindowSizeTransmit", "1"}, {"WindowSizeReceive", "1"}, {"MaxInfoLengthTransmit", "128"},
      {"MaxInfoLengthReceive", "128"}, {"InterOctetTimeOut", "25"}, {"InactivityTimeOut", "120"},
      {"DeviceAddress", "16"},    {"LockingTimeOut", "3600"}, {"LockingMark", "False"},
  };
  // Only children the page already has are filled; a name it lacks is skipped, not added.
  for (const auto& [name, value] : values) {
    QDomElement e = xml::Child(page, QString::fromLatin1(name));
    if (e.isNull()) continue;
    e.setAttribute(QStringLiteral("Val"), QString::fromLatin1(value));
    e.setAttribute(QStringLiteral("access"), 3);
  }
  // A new value beside the read one makes the picture show a pending change.
  QDomElement changed = xml::Child(page, QStringLiteral("InactivityTimeOut"));
  if (!changed.isNull()) changed.setAttribute(QStringLiteral("NewVal"), QStringLiteral("300"));
  return doc;
}

} // namespace

void RegisterValueEditorWindows(TfmMain&) {
  RegisterScreenshot(QStringLiteral("TfrPageItems"), [](AppContext&, TfmMain&) -> std::unique_ptr<QWidget> {
    QDomElement page;
    QDomDocument doc = SamplePage(page);
    if (page.isNull()) return nullptr;
    auto preview = std::make_unique<TPagePreview>(doc, std::make_unique<TfrPageItems>(page));
    // At least 820 by 560, so the picture has room for the whole page.
    preview->resize(preview->sizeHint().expandedTo(QSize(820, 560)));
    return preview;
  });
  RegisterScreenshot(QStringLiteral("TfmXMLDialog"), [](AppContext&, TfmMain&) -> std::unique_ptr<QWidget> {
    QDomElement page;
    QDomDocument doc = SamplePage(page);
    if (page.isNull()) return nullptr;
    // The tree holds elements of the sample document, which lives until the next picture.
    static QDomDocument kept;
    kept = doc;
    auto dialog = std::make_unique<TfmXMLDialog>(ElementText(page, true), page.parentNode().toElement());
    return dialog;
  });
}

} // namespace qorv
