#pragma once
// Methods that configuration pages run on the meter at once (a credit's amount, an account's activation, a
// profile's reset): each goes to the connected meter as a one-step command, and counts as done only when the
// meter accepted it.

#include <QDomElement>
#include <QString>
#include <QStringList>

#include "config/CreditSystem.h"

namespace qorv {

class TfmxtMeterConfig_v3;

// Invokes a method of an object the meter lists, with an A-XDR parameter (hex, none when empty). True only when
// the meter accepted it; otherwise *reason says why: no connection, an object the meter does not list (nothing
// is sent then), or the meter's refusal (which the session manager has shown already).
bool InvokeObjectMethod(TfmxtMeterConfig_v3* host, const TItemMethod& method, const QString& caption,
                        const QString& paramHex, QString* reason);
// The same for a page's method item (its address as ItemMethodOf reads it).
bool InvokeMethodItem(TfmxtMeterConfig_v3* host, const QDomElement& method, const QString& paramHex, QString* reason);
// A message text with its "%s" filled in order in one pass (a "%s" inside an argument stays as it is).
QString FillArgs(const QString& text, const QStringList& args);
// The information a page shows when the meter carried out a method (its caption filled in).
QString MethodDoneText(const QString& caption);
// The connected meter lists an object of that class and logical name (dotted).
bool MeterHasObject(TfmxtMeterConfig_v3* host, int classId, const QString& ln);

} // namespace qorv
