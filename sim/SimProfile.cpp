/*
 * Turns a meter profile written as XML into a TSimProfile and provides the lookups the simulator
 * runs on it. LoadProfile reads the <meter> root's settings, then each <client>, then each
 * <object> with its <attr> and <method> children. Each value is checked through the small helpers
 * in the unnamed namespace, and each helper throws through Bad with the element's line and tag at
 * the first bad value. A client's security setup and an effect's other object are checked only
 * after all objects are loaded, so they may point forward in the file. LnText and ParseLn convert
 * logical names between six bytes and dotted text, and ParseAccess reads the per-client access
 * lists that TAccessMap::For resolves.
 */
#include "SimProfile.h"

#include <cstdio>
#include <stdexcept>

#include "SimAxdr.h"
#include "base/Xml.h"

namespace qorv::sim {

std::string LnText(const TLn& ln) {
  char buf[32];
  // Each byte prints as at most three digits, so the longest text, 255.255.255.255.255.255, takes
  // 23 characters and fits the buffer.
  std::snprintf(buf, sizeof buf, "%d.%d.%d.%d.%d.%d", ln[0], ln[1], ln[2], ln[3], ln[4], ln[5]);
  return buf;
}

bool ParseLn(const std::string& text, TLn& ln) {
  int part = 0;
  int value = -1;
  // The loop runs one step past the end and treats that step as a '.', so the last number is
  // stored the same way as the others; "1.0.0.9.0.255" stores six parts and returns true.
  for (size_t i = 0; i <= text.size(); ++i) {
    char c = i < text.size() ? text[i] : '.';
    if (c >= '0' && c <= '9') {
      // value stays -1 until a digit arrives, which is how an empty part, as in "1..2", is told
      // apart from a zero.
      value = (value < 0 ? 0 : value) * 10 + (c - '0');
      if (value > 255) return false;
    } else if (c == '.') {
      // An empty part or a seventh part fails; a trailing dot fails too, because the closing
      // sentinel '.' then finds no digits.
      if (value < 0 || part >= 6) return false;
      ln[size_t(part++)] = uint8_t(value);
      value = -1;
    } else {
      return false;
    }
  }
  // Fewer than six parts, e.g. "1.2.3", fail here; ln may already be partly written when false is
  // returned.
  return part == 6;
}

// A client's own entry wins, then the map's '*' entry, and only when neither is set the caller's
// inherited value; with {16:1, *:0} client 16 gets 1 and client 1 gets 0, and without the '*'
// entry client 1 gets inherited.
int TAccessMap::For(int client, int inherited) const {
  auto it = PerClient.find(client);
  if (it != PerClient.end()) return it->second;
  return Default >= 0 ? Default : inherited;
}

// Merges into out rather than replacing it: entries already there stay, and a later entry for the
// same client or '*' overwrites an earlier one. An empty or blank text returns true and changes
// nothing; on false, entries read before the bad one remain in out.
bool ParseAccess(const std::string& text, TAccessMap& out) {
  // "16:1 1:3 *:0" (blanks or commas between entries)
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == ',' || text[i] == ';')) ++i;
    if (i >= text.size()) break;
    size_t j = i;
    while (j < text.size() && text[j] != ' ' && text[j] != ',' && text[j] != ';') ++j;
    std::string entry = text.substr(i, j - i);
    i = j;
    size_t colon = entry.find(':');
    // Rejects an entry without a colon, with nothing before it (":1") or with nothing after it
    // ("16:").
    if (colon == std::string::npos || colon == 0 || colon + 1 >= entry.size()) return false;
    std::string who = entry.substr(0, colon);
    std::string mode = entry.substr(colon + 1);
    if (mode.size() != 1 || mode[0] < '0' || mode[0] > '6') return false;
    int m = mode[0] - '0';
    if (who == "*") {
      out.Default = m;
    } else {
      int c = 0;
      for (char ch : who) {
        if (ch < '0' || ch > '9') return false;
        c = c * 10 + (ch - '0');
        // Checked after every digit, so a long digit string fails as soon as it passes 127 instead
        // of overflowing.
        if (c > 0x7F) return false;
      }
      out.PerClient[c] = m;
    }
  }
  return true;
}

TSimAttribute* TSimObject::FindAttribute(int id) {
  for (auto& a : Attributes)
    if (a.Id == id) return &a;
  return nullptr;
}

TSimMethod* TSimObject::FindMethod(int id) {
  for (auto& m : Methods)
    if (m.Id == id) return &m;
  return nullptr;
}

const TSimClient* TSimProfile::FindClient(int address) const {
  for (const auto& c : Clients)
    if (c.Address == address) return &c;
  return nullptr;
}

// Matches the logical name only, so when one name is served under two classes this returns
// whichever was listed first in the profile.
TSimObject* TSimProfile::Find(const TLn& ln) {
  for (auto& o : Objects)
    if (o.Ln == ln) return &o;
  return nullptr;
}

TSimObject* TSimProfile::Find(uint16_t classId, const TLn& ln) {
  for (auto& o : Objects)
    if (o.Ln == ln && o.ClassId == classId) return &o;
  return nullptr;
}

namespace {

[[noreturn]] void Bad(const QDomElement& e, const std::string& why) {
  throw std::runtime_error("profile line " + std::to_string(e.lineNumber()) + ", <" + e.tagName().toStdString() +
                           ">: " + why);
}

std::string Attr(const QDomElement& e, const char* name) { return e.attribute(name).toStdString(); }

// The default cap of 1 << 20 bytes (1048576) bounds stored values; callers that need an exact size
// pass it as maxLen and check the size again, because a shorter value passes this check.
Bytes HexAttr(const QDomElement& e, const char* name, size_t maxLen = 1 << 20) {
  Bytes b;
  if (!TryParseHex(Attr(e, name), b)) Bad(e, std::string("attribute ") + name + " is not hexadecimal");
  if (b.size() > maxLen) Bad(e, std::string("attribute ") + name + " is too long");
  return b;
}

// An absent attribute returns def without a range check, which lets callers pass -1 as an "absent"
// marker outside lo..hi. Base 0 accepts numbers in C notation, e.g. maxPdu="0x400".
int IntAttr(const QDomElement& e, const char* name, int lo, int hi, int def) {
  if (!e.hasAttribute(name)) return def;
  bool ok = false;
  int v = e.attribute(name).toInt(&ok, 0);
  if (!ok || v < lo || v > hi) Bad(e, std::string("attribute ") + name + " must be a number from " +
                                      std::to_string(lo) + " to " + std::to_string(hi));
  return v;
}

// An attribute or method index as it travels in a request (one byte): 1 ... 255, or a manufacturer-specific
// negative index -128 ... -1, which is the byte 256 + index.
int IndexAttr(const QDomElement& e, const char* name) {
  if (!e.hasAttribute(name)) Bad(e, std::string(name) + " is required");
  // The presence check above is needed because the default 0 would otherwise come back for a
  // missing attribute. Example: -1 becomes 255 and -128 becomes 128, so -1 and 255 name the same
  // index.
  const int v = IntAttr(e, name, -128, 255, 0);
  if (v == 0) Bad(e, std::string("attribute ") + name + " must not be 0");
  return v < 0 ? 256 + v : v;
}

TLn LnAttr(const QDomElement& e, const char* name) {
  TLn ln{};
  if (!ParseLn(Attr(e, name), ln)) Bad(e, std::string("attribute ") + name + " is not a logical name a.b.c.d.e.f");
  return ln;
}

// An absent attribute leaves out untouched, so the map keeps Default -1 and an empty PerClient and
// inherits everything.
void AccessAttr(const QDomElement& e, const char* name, TAccessMap& out) {
  if (e.hasAttribute(name) && !ParseAccess(Attr(e, name), out))
    Bad(e, std::string("attribute ") + name + " must be entries client:mode (mode 0-6, client * for all)");
}

// A-XDR value given in the profile: must be exactly one well-formed value.
Bytes ValueAttr(const QDomElement& e, const char* name) {
  Bytes b = HexAttr(e, name);
  TReader r(b);
  // SkipValue must consume a whole value and AtEnd must then hold, so both a truncated value and
  // extra bytes after one value are rejected.
  if (!r.SkipValue() || !r.AtEnd()) Bad(e, std::string("attribute ") + name + " is not one A-XDR value");
  return b;
}

} // namespace

TSimProfile LoadProfile(const std::string& xmlText) {
  QDomDocument doc;
  QString err;
  if (!xml::Parse(QByteArray::fromStdString(xmlText), doc, &err))
    throw std::runtime_error("profile is not valid XML: " + err.toStdString());
  QDomElement root = doc.documentElement();
  // The root tag is checked before any setting is read, so any other document fails before a
  // profile is built.
  if (root.tagName() != "meter") throw std::runtime_error("profile root element must be <meter>");
  TSimProfile p;
  p.Name = Attr(root, "name");
  // Without the attribute the struct's default identification stays, and the checks below still
  // run on it.
  if (root.hasAttribute("identification")) p.Identification = Attr(root, "identification");
  if (p.Identification.empty() || p.Identification.size() > 32) Bad(root, "identification must be 1-32 characters");
  // Only printable ASCII from 0x21 to 0x7E is allowed, and '/' and '!' are excluded from it.
  for (char c : p.Identification)
    if (c < 0x21 || c > 0x7E || c == '/' || c == '!') Bad(root, "identification holds a character it may not");
  // Passing 8 as the maximum stops longer hex early; the next line also rejects shorter titles.
  p.SystemTitle = HexAttr(root, "systemTitle", 8);
  if (p.SystemTitle.size() != 8) Bad(root, "systemTitle must be 8 bytes");
  // An absent maxPdu gives 0x400 (1024); the smallest value accepted is 64.
  p.MaxPdu = uint16_t(IntAttr(root, "maxPdu", 64, 0xFFFF, 0x400));
  p.MultipleReferences = IntAttr(root, "multipleReferences", 0, 1, 1) != 0;
  AccessAttr(root, "access", p.Access);
  AccessAttr(root, "methodAccess", p.MethodAccess);
  if (root.hasAttribute("masterKey")) {
    p.MasterKey = HexAttr(root, "masterKey", 16);
    if (p.MasterKey.size() != 16) Bad(root, "masterKey must be 16 bytes");
  }

  for (QDomElement c = root.firstChildElement("client"); !c.isNull(); c = c.nextSiblingElement("client")) {
    TSimClient cl;
    // The -1 default lies outside 1..127, so it can only mean the attribute is absent.
    cl.Address = IntAttr(c, "address", 1, 0x7F, -1);
    if (cl.Address < 0) Bad(c, "address is required");
    // FindClient scans only the clients pushed so far, so the later element with a repeated
    // address is the one reported.
    if (p.FindClient(cl.Address)) Bad(c, "client address listed twice");
    cl.Name = Attr(c, "name");
    std::string auth = Attr(c, "auth");
    if (auth.empty() || auth == "none") {
      cl.Auth = TAuth::None;
    } else if (auth == "low") {
      cl.Auth = TAuth::Low;
      std::string pw = Attr(c, "password");
      std::string form = Attr(c, "passwordForm");
      if (form != "" && form != "padded" && form != "exact") Bad(c, "passwordForm must be padded or exact");
      cl.PasswordExact = form == "exact";
      // An exact password may have up to 64 characters and a padded one up to 16, the size of the
      // field it is padded to.
      if (pw.empty() || pw.size() > (cl.PasswordExact ? 64u : 16u))
        Bad(c, cl.PasswordExact ? "an exact low-level password has 1-64 characters"
                                : "a low-level client needs a password of 1-16 characters");
      // The text is stored byte for byte; no padding is added here.
      cl.Password.assign(pw.begin(), pw.end());
    } else if (auth == "hls5") {
      cl.Auth = TAuth::Hls5;
      cl.Ek = HexAttr(c, "ek", 16);
      cl.Ak = HexAttr(c, "ak", 16);
      if (cl.Ek.size() != 16 || cl.Ak.size() != 16) Bad(c, "an hls5 client needs ek and ak of 16 bytes");
    } else {
      Bad(c, "auth must be none, low or hls5");
    }
    if (c.hasAttribute("securitySetup")) {
      cl.HasSecuritySetup = true;
      cl.SecuritySetup = LnAttr(c, "securitySetup");
    }
    p.Clients.push_back(std::move(cl));
  }

  for (QDomElement o = root.firstChildElement("object"); !o.isNull(); o = o.nextSiblingElement("object")) {
    TSimObject obj;
    obj.ClassId = uint16_t(IntAttr(o, "class", 0, 0xFFFF, -1));
    obj.Version = uint8_t(IntAttr(o, "version", 0, 255, 0));
    obj.Ln = LnAttr(o, "ln");
    obj.Name = Attr(o, "name");
    // One logical name may be served under two classes (some communication modules show one setup
    // through two interfaces); the same class and logical name twice is an error.
    if (p.Find(obj.ClassId, obj.Ln)) Bad(o, "object " + LnText(obj.Ln) + " of this class listed twice");
    AccessAttr(o, "access", obj.Access);
    AccessAttr(o, "methodAccess", obj.MethodAccess);
    // Every object starts with attribute 1 served from its own logical name, so a profile need not
    // list it.
    TSimAttribute ln;
    ln.Id = 1;
    ln.Source = TSource::LogicalName;
    obj.Attributes.push_back(ln);
    for (QDomElement a = o.firstChildElement("attr"); !a.isNull(); a = a.nextSiblingElement("attr")) {
      TSimAttribute at;
      at.Id = IndexAttr(a, "id");
      std::string src = Attr(a, "source");
      // Without a source the attribute is a stored value, and value must hold exactly one A-XDR
      // value.
      if (src.empty()) {
        at.Value = ValueAttr(a, "value");
      } else if (src == "clock") {
        at.Source = TSource::Clock;
      } else if (src == "objectList") {
        at.Source = TSource::ObjectList;
      } else if (src == "invocationCounter") {
        at.Source = TSource::InvocationCounter;
        // The -1 default again marks a missing client attribute, which is refused.
        at.SourceArg = IntAttr(a, "client", 1, 0x7F, -1);
        if (at.SourceArg < 0) Bad(a, "an invocation counter names its client");
      } else if (src == "partners") {
        at.Source = TSource::Partners;
      } else {
        Bad(a, "source must be clock, objectList, invocationCounter or partners");
      }
      AccessAttr(a, "access", at.Access);
      // 0 keeps the meter's block size; 1..65535 sets the raw bytes per GET block for this
      // attribute's answers.
      at.Block = IntAttr(a, "block", 1, 0xFFFF, 0);
      // Only id 1 may be given again, overwriting the logical-name attribute added above or an
      // earlier <attr id="1">; any other repeated id fails.
      if (TSimAttribute* old = obj.FindAttribute(at.Id)) {
        if (at.Id != 1) Bad(a, "attribute listed twice");
        *old = at;
      } else {
        obj.Attributes.push_back(std::move(at));
      }
    }
    for (QDomElement m = o.firstChildElement("method"); !m.isNull(); m = m.nextSiblingElement("method")) {
      TSimMethod me;
      me.Id = IndexAttr(m, "id");
      if (obj.FindMethod(me.Id)) Bad(m, "method listed twice");
      AccessAttr(m, "access", me.Access);
      me.Result = IntAttr(m, "result", 0, 255, 0);
      if (m.hasAttribute("return")) {
        me.HasReturn = true;
        me.Return = ValueAttr(m, "return");
      }
      for (QDomElement s = m.firstChildElement("set"); !s.isNull(); s = s.nextSiblingElement("set")) {
        TSimEffect ef;
        ef.Attr = IndexAttr(s, "attr");
        // Attribute 1, the logical name, cannot be a target; negative indices pass because
        // IndexAttr has already turned them into 128..255.
        if (ef.Attr < 2) Bad(s, "attr must be 2 or more");
        if (s.hasAttribute("ln")) {
          ef.OtherObject = true;
          ef.Ln = LnAttr(s, "ln");
        }
        if (s.hasAttribute("when")) {
          ef.HasWhen = true;
          ef.When = ValueAttr(s, "when");
        }
        const QString value = s.attribute("value");
        // The value is "now" for the current time, "param" for the method's parameter, "param+" to
        // add the parameter, "+HEX" to add a fixed value kept in Value, "attr:N" to copy attribute
        // N, or otherwise one A-XDR value in hex.
        if (value == "now") ef.Clock = true;
        else if (value == "param") ef.FromParam = true;
        else if (value == "param+") ef.AddParam = true;
        else if (value.startsWith("+")) {
          ef.AddParam = true;
          Bytes b;
          // Requires at least one byte and that the bytes begin with a well-formed A-XDR value.
          if (!TryParseHex(value.mid(1).toStdString(), b) || b.empty() || !TReader(b).SkipValue())
            Bad(s, "value +N needs one A-XDR integer");
          ef.Value = b;
        }
        else if (value.startsWith("attr:")) {
          bool ok = false;
          // The number after "attr:" is read in base 10, so "attr:0x10" fails.
          ef.FromAttr = value.mid(5).toInt(&ok);
          if (!ok || ef.FromAttr < 2 || ef.FromAttr > 255) Bad(s, "value attr:N needs an attribute id 2..255");
        } else ef.Value = ValueAttr(s, "value");
        me.Effects.push_back(std::move(ef));
      }
      obj.Methods.push_back(std::move(me));
    }
    p.Objects.push_back(std::move(obj));
  }
  // Runs after every object is loaded, so a client may name a setup defined later in the file; the
  // target must be a class 64 object with that logical name.
  for (const auto& cl : p.Clients)
    if (cl.HasSecuritySetup && !p.Find(64, cl.SecuritySetup))
      throw std::runtime_error("profile: client " + std::to_string(cl.Address) + " names the security setup " +
                               LnText(cl.SecuritySetup) + ", which the profile does not hold");
  // Effects that name another object must name one that exists.
  for (auto& obj : p.Objects)
    for (auto& m : obj.Methods)
      for (auto& ef : m.Effects)
        if (ef.OtherObject && !p.Find(ef.Ln))
          throw std::runtime_error("profile: method " + std::to_string(m.Id) + " of " + LnText(obj.Ln) +
                                   " changes " + LnText(ef.Ln) + ", which the profile does not hold");
  return p;
}

} // namespace qorv::sim
