#pragma once
// The meter device: a TDevice with the DLMS protocol as its only (hence active) protocol and the meter's
// object list, through which every part of the program finds the object for a class and logical name.

#include <QByteArray>
#include <memory>
#include <string>

#include "cosem/ObjectList.h"
#include "protocols/Device.h"

namespace qorv {

class TDlms;

class TElectricityMeter : public TDevice {
public:
  TElectricityMeter();

  TDlmsObjectList& ObjectList() { return FObjectList; }
  const std::shared_ptr<TDlms>& Dlms() const { return FDlms; }

  // The object of that class and logical name from the list, created and appended when missing. Raises
  // "DlmsError" eUnknownDlmsClassID for a class id the program has no class for.
  bool CreateObject(int objectType, const std::string& localName, PDevObject& obj) override;
  // The same, as a COSEM object.
  PDlmsObject GetObject(int objectType, const std::string& localName);

  // Reads the current association's object list from the meter into ObjectList (replacing it), gives the
  // objects their descriptions and returns the list's XML form for the cache. Raises the read's error (and
  // leaves the list as it was) when the meter did not deliver the list.
  QByteArray ReadObjectList();
  // Replaces ObjectList with the objects of cache text (see TDlmsObjectList::BuildObj). Raises for text that
  // is not a valid cache, leaving the list empty.
  void LoadObjectList(const QByteArray& cache);

private:
  TDlmsObjectList FObjectList;
  std::shared_ptr<TDlms> FDlms;
};

} // namespace qorv
