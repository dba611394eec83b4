// The meter device against qorv-meter-sim over TCP: the object list read in many blocks becomes typed
// objects with their rights and descriptions, registers show scaled values in their units, the clock
// converts the meter's time, and the cache rebuilds the same list.

#include <gtest/gtest.h>

#include "SimProcess.h"
#include "cosem/ClockObject.h"
#include "cosem/ElectricityMeter.h"
#include "cosem/Register.h"
#include "cosem/TimeZone.h"
#include "protocols/Dlms.h"
#include "protocols/Settings.h"
#include "transport/TcpClient.h"

using namespace qorv;
using namespace qorv::test;

namespace {

class SimObjects : public testing::Test {
protected:
  void SetUp() override {
    // The simulated meter keeps UTC+2 (deviation -120); so does the computer here.
    SetTimeZoneInfo(std::make_shared<TQtTimeZoneInfo>(QTimeZone(7200)));
    SetClockNow(std::make_shared<TFixedClockNow>(MakeLocal(QDate(2024, 5, 1), QTime(13, 0))));
    InvertDeviation = false;
    // Small GET blocks, so the object list comes in many of them.
    ASSERT_TRUE(sim.Start({"--block-size", "64", "--time", "2024-05-01T11:05:09"})) << sim.Error();
    port->setHost("127.0.0.1");
    port->setPort(uint16_t(sim.Port()));
    port->setTotalTimeoutConstant(2000);
    port->Open("");
    meter.setPort(port);
    meter.setServerAddress(TDevAddress(144));
    meter.setClientAddress(TDevAddress(16));
    auto none = TSettings::Create();
    none->setSecurity(0);
    meter.Dlms()->Connect("", none);
  }
  void TearDown() override {
    try {
      meter.Dlms()->Disconnect();
    } catch (const std::exception&) {
    }
    SetTimeZoneInfo(nullptr);
    SetClockNow(nullptr);
  }
  template <typename T>
  std::shared_ptr<T> Object(int cls, const char* ln) {
    PDlmsObject o;
    EXPECT_TRUE(meter.ObjectList().FindByLN(cls, ln, o)) << cls << " " << ln << " is not in the list";
    auto t = std::dynamic_pointer_cast<T>(o);
    EXPECT_TRUE(t) << ln;
    return t;
  }

  TSimProcess sim;
  TElectricityMeter meter;
  std::shared_ptr<TjTCPClient> port = std::make_shared<TjTCPClient>();
};

TEST_F(SimObjects, ObjectListRegistersAndClockThenTheCache) {
  QByteArray cache = meter.ReadObjectList();
  TDlmsObjectList& list = meter.ObjectList();
  ASSERT_GE(list.Count(), 30u);
  EXPECT_NE(list[0]->Description(), "");

  auto energy = Object<TobjRegister>(3, "1.0.1.8.0.255");
  auto voltage = Object<TobjRegister>(3, "1.0.32.7.0.255");
  auto maxDemand = Object<TobjExtendedRegister>(4, "1.0.1.6.0.255");
  auto demand = Object<TobjDemandRegister>(5, "1.0.1.4.0.255");
  auto clock = Object<TobjClock>(8, "0.0.1.0.0.255");
  ASSERT_TRUE(energy && voltage && maxDemand && demand && clock);
  EXPECT_TRUE(IsReadable(energy->GetAttributes(2)->Access));
  EXPECT_TRUE(energy->Description().startsWith("Ch. 0 Sum Li Active power+"));

  // A read of all attributes, with the rights the meter granted.
  for (const PDlmsObject& o : {PDlmsObject(energy), PDlmsObject(voltage), PDlmsObject(maxDemand), PDlmsObject(demand)})
    o->DevObject()->getRequest(nullptr, false, 0, {});
  EXPECT_EQ(energy->logical_name(), "1.0.1.8.0.255");
  EXPECT_DOUBLE_EQ(ScaledValue(energy->Value().toDouble(), energy->Scaler()), 1234.56);
  EXPECT_EQ(energy->UnitText(), "ActiveEnergy");
  EXPECT_DOUBLE_EQ(ScaledValue(voltage->Value().toDouble(), voltage->Scaler()), 231.4);
  EXPECT_EQ(voltage->UnitText(), "Voltage");
  EXPECT_EQ(maxDemand->Value().toString(), "2450");
  EXPECT_EQ(maxDemand->CaptuteTime(), MakeLocal(QDate(2024, 3, 1), QTime(18, 15)));
  EXPECT_EQ(demand->CurrentAverageValue().toString(), "1100");
  EXPECT_EQ(demand->LastAverageValue().toString(), "1050");
  EXPECT_EQ(demand->UnitText(), "ActivePower");
  EXPECT_EQ(demand->Status(), "00");

  clock->getRequest(nullptr, false, 2, {});
  ASSERT_FALSE(clock->GetAttributes(2)->getError) << clock->GetAttributes(2)->getError->Sentence();
  QDateTime t = clock->DateTime();
  EXPECT_GE(t, MakeLocal(QDate(2024, 5, 1), QTime(13, 5, 9)));
  EXPECT_LT(t, MakeLocal(QDate(2024, 5, 1), QTime(13, 6, 9)));

  // The cache rebuilds the same objects, in the same order, with the same rights.
  TElectricityMeter other;
  other.LoadObjectList(cache);
  ASSERT_EQ(other.ObjectList().Count(), list.Count());
  for (size_t i = 0; i < list.Count(); ++i) {
    EXPECT_EQ(other.ObjectList()[i]->ClassID(), list[i]->ClassID());
    EXPECT_EQ(other.ObjectList()[i]->Obis(), list[i]->Obis());
    EXPECT_EQ(other.ObjectList()[i]->Description(), list[i]->Description());
    for (int a : list[i]->AttributeList())
      EXPECT_EQ(other.ObjectList()[i]->GetAttributes(a)->Access, list[i]->GetAttributes(a)->Access) << list[i]->Obis().ToString() << " attribute " << a;
  }
}

} // namespace
