/*
 * Builds the meter device with its DLMS protocol and serves its object list: lookups go through
 * FObjectList, which is filled either by reading the current association's attribute 2 from the
 * meter or from cached XML text.
 */
#include "cosem/ElectricityMeter.h"

#include "cosem/Classes.h"
#include "protocols/Dlms.h"

namespace qorv {

TElectricityMeter::TElectricityMeter() : FObjectList(this) {
  // Registers the class creators before anything can build objects, so objects made later from the
  // list get their own classes rather than the generic one.
  EnsureDlmsClassesRegistered();
  FDlms = std::make_shared<TDlms>(this);
  AddProtocol(FDlms);
}

bool TElectricityMeter::CreateObject(int objectType, const std::string& localName, PDevObject& obj) {
  PDlmsObject o;
  if (!FObjectList.GetObject(objectType, localName, o)) return false;
  obj = o->DevObject();
  return true;
}

PDlmsObject TElectricityMeter::GetObject(int objectType, const std::string& localName) {
  PDlmsObject o;
  FObjectList.GetObject(objectType, localName, o);
  return o;
}

QByteArray TElectricityMeter::ReadObjectList() {
  auto association = std::make_shared<TobjAssociationLNClass>(this, kCurrentAssociationLN);
  association->getRequest(nullptr, false, 2, {});
  PAttribute a = association->GetAttributes(2);
  // A failed read must not replace the list (nor, through the caller, the cache).
  if (a->getError) throw TLocalException(*a->getError);
  if (!a->Data) throw TLocalException("DlmsError", "2", TExceptions::eReadNull);
  FObjectList.Clear();
  for (const PDlmsObject& o : association->ObjectList().Items()) FObjectList.Add(o);
  // Descriptions are filled in before BuildXml so that they reach the cache text.
  FObjectList.UpdateOBISCodeInformation();
  return FObjectList.BuildXml();
}

void TElectricityMeter::LoadObjectList(const QByteArray& cache) {
  FObjectList.Clear();
  FObjectList.LoadXml(cache);
  FObjectList.BuildObj();
}

} // namespace qorv
