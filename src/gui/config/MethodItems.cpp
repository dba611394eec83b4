/*
 * Sends one method invocation to the connected meter and reports whether the meter accepted it.
 * Connected and MeterHasObject gate every call. Without a connected manager, or when the session's
 * association objects lack an entry with that logical name and class, nothing is sent and the
 * caller gets a localized reason. InvokeMethodItem reads the method address from a description
 * element and passes it to InvokeObjectMethod, which parses the hex parameter and runs a
 * MethodCommand through the manager. FillArgs and MethodDoneText build the messages from resource
 * strings.
 */
#include "gui/config/MethodItems.h"

#include "base/Bytes.h"
#include "description/Description.h"
#include "description/Localization.h"
#include "gui/config/MeterConfig.h"
#include "gui/session/DlmsManager.h"
#include "session/DlmsSession.h"
#include "session/MeterCommands.h"

namespace qorv {

namespace {

// Yields the manager only while it reports a connection. A null host, a null manager or a
// disconnected one all give nullptr, so callers test a single pointer.
TfmDlmsManager* Connected(TfmxtMeterConfig_v3* host) {
  TfmDlmsManager* manager = host ? host->Manager() : nullptr;
  return manager && manager->Connected() ? manager : nullptr;
}

} // namespace

// Each "%s" takes the next argument in order. Once the arguments run out, any later "%s" stays
// literal, and extra arguments are ignored. For example, "a %s b %s" with {"x"} gives "a x b %s".
QString FillArgs(const QString& text, const QStringList& args) {
  QString out;
  int arg = 0;
  for (int i = 0; i < text.size(); ++i) {
    // The size check keeps a trailing '%' from reading past the end; that '%' is copied as it is.
    if (text[i] == QLatin1Char('%') && i + 1 < text.size() && text[i + 1] == QLatin1Char('s') && arg < args.size()) {
      out += args[arg++];
      // Skips the 's' as well, so the pair is replaced as a whole.
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

QString MethodDoneText(const QString& caption) {
  return FillArgs(GetResourceString(QStringLiteral("MethodDone"), QStringLiteral("mttInformation"),
                                    QStringLiteral("The meter carried out \"%s\"")),
                  {caption});
}

bool MeterHasObject(TfmxtMeterConfig_v3* host, int classId, const QString& ln) {
  TfmDlmsManager* manager = Connected(host);
  if (!manager) return false;
  // The map is keyed by the logical name as std::string, so the dotted text must match a key
  // exactly.
  const auto& objects = manager->Session().AssociationObjects();
  const auto it = objects.find(ln.toStdString());
  // A null object entry, or one of another class, counts as absent.
  return it != objects.end() && it->second && it->second->ClassID() == classId;
}

bool InvokeObjectMethod(TfmxtMeterConfig_v3* host, const TItemMethod& m, const QString& caption,
                        const QString& paramHex, QString* reason) {
  // Every refusal path writes *reason only when the caller passed a pointer.
  auto refuse = [&](const QString& why) {
    if (reason) *reason = why;
    return false;
  };
  TfmDlmsManager* manager = Connected(host);
  if (!manager)
    return refuse(GetResourceString(QStringLiteral("eNoConnection"), QStringLiteral("TExceptions"), QStringLiteral("No connection")));
  // The object check comes before any parsing, so an unlisted object never reaches the session;
  // the message cuts the logical name to 32 characters.
  if (!MeterHasObject(host, m.ClassId, m.Ln))
    return refuse(FillArgs(GetResourceString(QStringLiteral("NoMethodObject"), QStringLiteral("mttError"),
                                             QStringLiteral("The meter has no object %s of class %s: nothing was sent")),
                           {m.Ln.left(32), QString::number(m.ClassId)}));
  Bytes param;
  // An empty paramHex sends an empty parameter; text that does not parse as hex refuses before
  // anything is sent.
  if (!paramHex.isEmpty() && !TryParseHex(paramHex.toStdString(), param)) return refuse(QStringLiteral("bad parameter"));
  QString error;
  // What the meter refused is shown by the session manager.
  if (!manager->RunCommand(MethodCommand(caption.left(64).toStdString(), uint16_t(m.ClassId), m.Ln.toStdString(), m.Method, param), &error))
    return refuse(error);
  return true;
}

bool InvokeMethodItem(TfmxtMeterConfig_v3* host, const QDomElement& method, const QString& paramHex, QString* reason) {
  // Without a readable method address the item is refused here, before any connection check.
  const std::optional<TItemMethod> m = ItemMethodOf(method);
  if (!m) {
    if (reason) *reason = QStringLiteral("The item has no method address: nothing was sent");
    return false;
  }
  // The element's own text serves as the command caption.
  return InvokeObjectMethod(host, *m, ElementText(method), paramHex, reason);
}

} // namespace qorv
