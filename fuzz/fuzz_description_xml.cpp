// Fuzz target for the description loader and its text parsers.
//
// The input is tried as a whole description (parse, library references, index, assembly of each part for a
// meter, pruning, sentence and text look-ups) and its first line as an address string and a text literal.
// Properties: no crash, no undefined behaviour, no unbounded growth; errors surface as TLocalException;
// an assembly leaves the loaded description unchanged.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "base/Errors.h"
#include "base/Xml.h"
#include "description/Description.h"
#include "description/Flags.h"
#include "description/MeterDescription.h"

using namespace qorv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
  const QString text = QString::fromUtf8(bytes);
  const QString line = text.section(QChar('\n'), 0, 0);
  try {
    ParseCommaAddress(line);
  } catch (const TLocalException&) {
  }
  (void)DecodeLiteral(line);
  (void)ParseAttrs(line);

  try {
    TDescription d(bytes);
    const QByteArray before = xml::Write(d.Root());
    TObjectListView objects({{8, TObis(0, 0, 1, 0, 0, 255), {}, {}}, {19, TObis(0, 0, 20, 0, 0, 255), {}, {}}});
    for (const char* part : {"Config", "Read", "Protocol"}) {
      try {
        QDomDocument doc = AssembleForMeter(d, QString::fromLatin1(part), TMeterIdentity{}, objects);
        (void)d.Text(doc.documentElement(), true, 1);
      } catch (const TLocalException&) {
      }
    }
    (void)d.Texts()->Sentence(line, 0);
    if (xml::Write(d.Root()) != before) {
      std::fprintf(stderr, "property failed: an assembly changed the loaded description\n");
      std::abort();
    }
  } catch (const TLocalException&) {
  }
  return 0;
}
