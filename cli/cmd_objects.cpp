// qorv-cli objects and dump: the association's object list and every readable attribute.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <map>
#include <cstdio>
#include <unistd.h>

#include "Commands.h"
#include "Connection.h"
#include "base/Errors.h"
#include "cosem/DlmsObject.h"
#include "cosem/ObisCodes.h"
#include "cosem/ValueText.h"
#include "description/Description.h"
#include "description/Localization.h"

namespace qorv::cli {
namespace {

std::string AccessText(int access, bool method) {
  // Methods: 0 gives "-", 2 gives "x+", and any other value gives "x". Attributes: "r" and/or "w",
  // or "-" when neither applies.
  if (method) return access == 0 ? "-" : access == 2 ? "x+" : "x";
  std::string s;
  if (IsReadable(access)) s += "r";
  if (IsWritable(access)) s += "w";
  return s.empty() ? "-" : s;
}

// The name an object is listed by: the standard's name of its logical name; for a manufacturer-specific one,
// the caption the device description gives the object at that logical name and class, when it has one.
QString ObjectName(IDlmsObject& obj) {
  const QString standard = obj.Description();
  // The standard name is used unless it is empty or the manufacturer-specific marker.
  if (standard != QLatin1String(kManufacturerSpecific) && !standard.isEmpty()) return standard;
  const QDomElement lib = TDescription::Instance().LibraryObject(obj.Obis());
  // A caption is used only when the library entry's "Cl" equals the object's class, so a caption
  // for another class at the same logical name is ignored.
  if (!lib.isNull() && lib.attribute(QStringLiteral("Cl")).toInt() == obj.ClassID()) {
    const QString caption = TDescription::Instance().ObjectCaption(lib);
    if (!caption.isEmpty()) return caption;
  }
  // With no usable caption, an empty standard name becomes the manufacturer-specific marker;
  // otherwise that name is kept.
  return standard.isEmpty() ? QString::fromLatin1(kManufacturerSpecific) : standard;
}

int Objects(std::vector<std::string> args) {
  return RunMeterCommand([&](const ConnectionOptions& o) {
    // --json counts whether it comes before the command or after it.
    bool json = o.json || TakeFlag(args, "--json");
    bool refresh = TakeFlag(args, "--refresh");
    if (!args.empty()) throw UsageError("usage: objects [--refresh] [--json]");
    auto s = OpenSession(o, false);
    s->GetDlmsAssociationObjects(refresh);
    struct Row {
      int cls;
      std::string ln, name, access;
    };
    std::vector<Row> rows;
    QJsonArray list;
    for (const PDlmsObject& obj : s->Device().ObjectList().Items()) {
      std::string access;
      QJsonObject attrs, methods;
      for (int a : obj->AttributeList()) {
        std::string t = AccessText(obj->GetAttributes(a)->Access, false);
        // Builds a string such as "1:r 2:rw m1:x". Method entries always start with a space, even
        // when there are no attributes.
        access += (access.empty() ? "" : " ") + std::to_string(a) + ":" + t;
        attrs[QString::number(a)] = QString::fromStdString(t);
      }
      for (int m : obj->MethodList()) {
        std::string t = AccessText(obj->GetMethods(m)->Access, true);
        access += " m" + std::to_string(m) + ":" + t;
        methods[QString::number(m)] = QString::fromStdString(t);
      }
      const QString name = ObjectName(*obj);
      if (json) {
        list.append(QJsonObject{{"class", obj->ClassID()},
                                {"ln", QString::fromStdString(obj->Obis().ToString())},
                                {"name", name},
                                {"description", obj->Description()},
                                {"attributes", attrs},
                                {"methods", methods}});
      } else {
        // Shown is applied to the name only in the text table; JSON gets the name as it is.
        rows.push_back({obj->ClassID(), obj->Obis().ToString(), Shown(name), access});
      }
    }
    if (json) {
      std::printf("%s\n", JsonText(QJsonDocument(list)).c_str());
    } else {
      // Names are padded by characters, not bytes: captions may be Cyrillic.
      auto width = [](const std::string& s) { return int(QString::fromStdString(s).size()); };
      // 4 is the width of the "name" header, so the column is never narrower than its heading.
      int nameWidth = 4;
      for (const Row& r : rows) nameWidth = std::max(nameWidth, width(r.name));
      auto pad = [&](const std::string& s) { return s + std::string(size_t(std::max(0, nameWidth - width(s))), ' '); };
      std::printf("class  %-20s %s access\n", "logical name", pad("name").c_str());
      for (const Row& r : rows) std::printf("%5d  %-20s %s %s\n", r.cls, r.ln.c_str(), pad(r.name).c_str(), r.access.c_str());
    }
    s->Disconnect();
    return 0;
  });
}

int Dump(std::vector<std::string> args) {
  return RunMeterCommand([&](const ConnectionOptions& o) {
    bool json = o.json || TakeFlag(args, "--json");
    if (!args.empty()) throw UsageError("usage: dump");
    auto s = OpenSession(o, false);
    // false: the object list already known is used without reading it again, unlike objects
    // --refresh.
    s->GetDlmsAssociationObjects(false);
    const auto& items = s->Device().ObjectList().Items();
    QJsonArray out;
    int failed = 0;
    // Where the association grants it, the attributes of several objects are asked for together; what a
    // list did not carry is read on its own.
    constexpr size_t kObjectsPerBatch = 16;
    // The pointers point into entries. Both containers are cleared together, and the map is filled
    // only after the last push_back, so no pointer outlives a reallocation of entries.
    std::map<std::pair<const IDlmsObject*, int>, const TListEntry*> answered;
    std::vector<TListEntry> entries;
    for (size_t i = 0; i < items.size(); ++i) {
      const PDlmsObject& obj = items[i];
      // A batch is built at every 16th object and covers that object and up to 15 after it, but
      // only when the association allows list requests.
      if (i % kObjectsPerBatch == 0 && s->Device().ListsGranted()) {
        entries.clear();
        answered.clear();
        for (size_t j = i; j < items.size() && j < i + kObjectsPerBatch; ++j)
          for (int a : items[j]->AttributeList())
            if (a != 1 && IsReadable(items[j]->GetAttributes(a)->Access)) {
              TListEntry e;
              e.Object = items[j]->DevObject();
              e.Attribute = a;
              entries.push_back(std::move(e));
            }
        // A negative result ends the whole dump through EAbort.
        if (s->Device().getRequestList(entries) < 0) throw EAbort();
        for (const TListEntry& e : entries)
          if (e.Answered) answered[{dynamic_cast<const IDlmsObject*>(e.Object.get()), e.Attribute}] = &e;
      }
      // A terminal shows one line rewritten; a file or pipe gets a line per object.
      std::fprintf(stderr, isatty(STDERR_FILENO) ? "\r\033[K[%zu/%zu] %s" : "[%zu/%zu] %s\n", i + 1, items.size(),
                   obj->Obis().ToString().c_str());
      for (int a : obj->AttributeList()) {
        PAttribute attr = obj->GetAttributes(a);
        if (a == 1 || !IsReadable(attr->Access)) continue;
        auto listed = answered.find({obj.get(), a});
        // Only attributes that the list did not answer are read with a request of their own.
        if (listed == answered.end()) obj->DevObject()->getRequest(nullptr, false, a, {});
        std::string raw, error;
        // A get error counts as a failure whichever way the attribute was read. Otherwise, the
        // list's bytes are taken before the object's own raw value.
        if (attr->getError) {
          error = attr->getError->Sentence();
          ++failed;
        } else if (listed != answered.end()) {
          raw = ToHex(listed->second->Raw);
        } else if (obj->Raw()) {
          raw = ToHex(obj->Raw()->ToBytes());
        }
        if (json) {
          QJsonObject row{{"class", obj->ClassID()}, {"ln", QString::fromStdString(obj->Obis().ToString())}, {"attribute", a}};
          if (!error.empty()) {
            row["error"] = QString::fromStdString(error);
          } else {
            // The value as get shows it; one the value model has no form for is its bytes.
            TShownValue shown;
            // ShowAttribute needs a TDlmsObject with decoded data; anything else is shown as its
            // hex.
            if (auto* t = dynamic_cast<TDlmsObject*>(obj.get()); t && attr->Data) {
              shown = s->ShowAttribute(*t, a, {CurrentLanguageIndex(), true});
            } else {
              shown.Text = QString::fromStdString(raw);
              shown.Value = shown.Text;
            }
            shown.Raw = QString::fromStdString(raw);
            shown.AddTo(row);
          }
          out.append(row);
        } else {
          // Text output has one line per attribute: class, logical name, attribute id, then the
          // hex or "error: " with the message.
          std::printf("%d %s %d %s\n", obj->ClassID(), obj->Obis().ToString().c_str(), a,
                      error.empty() ? raw.c_str() : ("error: " + error).c_str());
        }
      }
    }
    // On a terminal, the summary first clears the progress line.
    std::fprintf(stderr, "%s%zu objects read, %d attribute errors\n", isatty(STDERR_FILENO) ? "\r\033[K" : "", items.size(), failed);
    // JSON is printed once, as one array, after every object has been read.
    if (json) std::printf("%s\n", JsonText(QJsonDocument(out)).c_str());
    s->Disconnect();
    return 0;
  });
}

QORV_CLI_COMMAND("objects", "objects [--refresh] [--json]        the object list: class, logical name, name (the standard's;\n"
                            "                                      for a manufacturer-specific object the description's\n"
                            "                                      caption), attribute and method access (--refresh: read\n"
                            "                                      it again)",
                 Objects);
QORV_CLI_COMMAND("dump", "dump                                every readable attribute of every object, one connection\n"
                         "                                      (progress on standard error)",
                 Dump);

} // namespace
} // namespace qorv::cli
