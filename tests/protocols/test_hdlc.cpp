#include <gtest/gtest.h>

#include <chrono>

#include "protocols/Hdlc.h"
#include "support/FakeMeter.h"
#include "support/ScriptedPort.h"
#include "transport/Trace.h"

using namespace qorv;
using namespace qorv::test;

namespace {

class TOpenHdlc : public THdlc {
public:
  using THdlc::ExchangeMessage;
  using THdlc::THdlc;
};

// A device with a link object, a port and handlers that record the trace and the reported errors.
template <typename Port>
struct LinkFixture {
  explicit LinkFixture(int server = 144) {
    dev.setPort(port);
    dev.setServerAddress(TDevAddress(server));
    dev.setClientAddress(TDevAddress(16));
    dev.OnLog = [this](TDevice&, TMethod, const PDevObject& o) {
      PData d = o->Log();
      trace.push_back(d ? FormatTraceLine(o->GetName(), d->getData(), size_t(d->getSize()), o->LogMasks()) : o->GetName());
    };
    dev.OnException = [this](TDevice&, TMethod, const PDevObject&, const std::exception* e, TExceptionAction&) {
      auto* le = dynamic_cast<const TLocalException*>(e);
      reported.push_back(le ? le->Record() : TExceptionMess("", e ? e->what() : "", ""));
    };
  }
  TDevice dev;
  std::shared_ptr<Port> port = std::make_shared<Port>();
  TOpenHdlc link{&dev};
  std::vector<std::string> trace;
  std::vector<TExceptionMess> reported;
};

using ScriptedLink = LinkFixture<TScriptedPort>;
using MeterLink = LinkFixture<TFakeMeterPort>;

Bytes Hex(const char* h) { return ParseHex(h); }

} // namespace

TEST(Hdlc, SnrmAndDiscAreTheFrameVectors) {
  ScriptedLink f;
  f.port->Expect(Hex("7E A0 1F 02 21 21 93 99 55 81 80 12 05 01 90 06 01 90 07 04 00 00 00 01 08 04 00 00 00 01 0B C0 7E"),
                 Hex("7E A0 08 21 02 21 73 CA 70 7E"));
  EXPECT_EQ(f.link.Connect("", nullptr), 0);
  EXPECT_TRUE(f.port->Mismatches().empty()) << f.port->Mismatches()[0];
  EXPECT_EQ(f.link.SenderFrame(), 0xFE);
  EXPECT_EQ(f.link.ReceiverFrame(), 0x0E);

  ScriptedLink g(1);
  g.port->Expect(Hex("7E A0 07 03 21 53 03 C7 7E"), Hex("7E A0 07 21 03 73 01 40 7E"));
  EXPECT_EQ(g.link.Disconnect(), 0);
  EXPECT_TRUE(g.port->Mismatches().empty());
  EXPECT_EQ(g.trace.front(), "--> 7E|A0|07|03|21|53|03|C7|7E|");
}

TEST(Hdlc, InformationControlsCycleAndResetAtEveryConnection) {
  MeterLink f;
  f.port->OnMessage = [](const Bytes&) { return Bytes{0xC4}; };
  auto iframeControls = [&] {
    std::vector<uint8_t> r;
    for (uint8_t c : f.port->Controls)
      if ((c & 1) == 0) r.push_back(c);
    return r;
  };
  f.link.Connect("", nullptr);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(f.link.ExchangeMessage({0xC0}), Bytes{0xC4});
  EXPECT_EQ(ToHex(Bytes(iframeControls())), "1032547698BADCFE10");
  f.link.Connect("", nullptr);
  f.link.ExchangeMessage({0xC0});
  EXPECT_EQ(iframeControls().back(), 0x10);
  EXPECT_EQ(f.port->Controls.front(), 0x93);
}

TEST(Hdlc, DmAnsweringSnrmCountsAsConnected) {
  MeterLink f;
  f.port->AnswerDm = true;
  EXPECT_EQ(f.link.Connect("", nullptr), 0);
  EXPECT_TRUE(f.reported.empty());
}

TEST(Hdlc, SilentMeterGetsTheSameFrameTwiceAndOneReport) {
  ScriptedLink f;
  f.port->Silence().Silence();
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_THROW(f.link.ExchangeMessage({0xC0, 0x01}), EAbort);
  auto elapsed = std::chrono::steady_clock::now() - t0;
  EXPECT_GE(elapsed, std::chrono::milliseconds(1000));
  EXPECT_LT(elapsed, std::chrono::seconds(10));
  ASSERT_EQ(f.port->Writes().size(), 2u);
  EXPECT_EQ(f.port->Writes()[0], f.port->Writes()[1]);
  ASSERT_EQ(f.reported.size(), 1u);
  EXPECT_EQ(f.reported[0].GetId(), TExceptions::eReadNull);
  EXPECT_EQ(f.reported[0].Mess(), "HdlcError Read null!!!");
  // Between the two sends the failed attempt is traced under the error's message.
  ASSERT_GE(f.trace.size(), 3u);
  EXPECT_EQ(f.trace[1], "HdlcError Read null!!!");
}

TEST(Hdlc, FrameErrorsAndFrmrAreNotRepeated) {
  struct Case {
    const char* name;
    const char* answer;
    TExceptions id;
    const char* code;
  } cases[] = {
      {"FRMR", nullptr, TExceptions::eUnknown, "0x97"},
      {"bad FCS", nullptr, TExceptions::eHeaderCRCError, nullptr},
      {"format 80", "7E 80 07 21 03 73 01 40 7E", TExceptions::eFrameTypeError, "128"},
  };
  for (const Case& c : cases) {
    ScriptedLink f(1);
    Bytes answer;
    if (std::string(c.name) == "FRMR") {
      // A correctly checked FRMR frame.
      TFakeMeterPort m;
      m.ServerAddress = 1;
      answer = m.MeterFrame(0x97, {});
    } else if (std::string(c.name) == "bad FCS") {
      TFakeMeterPort m;
      m.ServerAddress = 1;
      answer = m.MeterFrame(0x30, Hex("C4 01 C1 00 09 00"));
      answer[answer.size() - 2] ^= 0xFF;
    } else {
      answer = Hex(c.answer);
    }
    f.port->Answer(answer).Answer(answer);
    EXPECT_THROW(f.link.ExchangeMessage({0xC0}), EAbort) << c.name;
    EXPECT_EQ(f.port->Writes().size(), 1u) << c.name;
    ASSERT_EQ(f.reported.size(), 1u) << c.name;
    EXPECT_EQ(f.reported[0].GetId(), c.id) << c.name;
    if (c.code) {
      EXPECT_EQ(f.reported[0].GetCode(), c.code) << c.name;
    }
    if (std::string(c.name) == "FRMR") {
      EXPECT_EQ(f.reported[0].Mess(), "HdlcError Unacceptable Frame(0x97)");
    }
  }
}

TEST(Hdlc, SegmentedAnswerIsCollectedWithReceiveReady) {
  MeterLink f;
  f.port->SegmentSize = 40;
  Bytes big(100);
  for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i + 1);
  f.port->OnMessage = [&](const Bytes& m) { return m == Bytes{0xC0} ? big : Bytes{0xC5}; };
  f.link.Connect("", nullptr);
  EXPECT_EQ(f.link.ExchangeMessage({0xC0}), big);
  // I-frame, RR N(R)=1, RR N(R)=2; three information frames came back, so the next I-frame carries N(R)=3.
  EXPECT_EQ(f.link.ExchangeMessage({0xC1}), Bytes{0xC5});
  EXPECT_EQ(ToHex(f.port->Controls), "9310315172");
  EXPECT_TRUE(f.reported.empty());
}

TEST(Hdlc, SmallerMaximumReceiveOfTheMeterBoundsWhatIsSent) {
  MeterLink f;
  f.port->OnMessage = [](const Bytes&) { return Bytes{0xC5}; };
  f.link.Connect("", nullptr);
  EXPECT_EQ(f.link.TxLimit(), 141);

  f.port->UaParameters = Hex("81 80 12 05 01 80 06 01 80 07 04 00 00 00 01 08 04 00 00 00 01");
  f.link.Connect("", nullptr);
  EXPECT_EQ(f.link.TxLimit(), 125);
  size_t written = f.port->Frames.size();
  EXPECT_THROW(f.link.ExchangeMessage(Bytes(126, 0xC1)), TLocalException);
  EXPECT_EQ(f.port->Frames.size(), written);
  EXPECT_EQ(f.link.ExchangeMessage(Bytes(125, 0xC1)), Bytes{0xC5});
  // What QORV proposes does not change.
  EXPECT_EQ(ToHex(f.port->Frames.back()).substr(0, 4), "7EA0");
  EXPECT_EQ(ToHex(f.link.SnrmParameters()), "818012050190060190070400000001080400000001");
}

TEST(Hdlc, UaParameterParsingIsBounded) {
  struct Case {
    const char* hex;
    int expect;
  } cases[] = {
      {"81 80 12 05 01 80 06 01 80 07 04 00 00 00 01 08 04 00 00 00 01", 128},
      {"81 80 07 05 01 80 06 02 00 F0", 240},
      {"81 80 12 05 01 80 06", 0},          // cut in the middle
      {"81 80 04 06 05 00 00 00 00 80", 0}, // value too long
      {"81 80 FF 06 01 80", 128},           // group length beyond the data: read what is there
      {"80 80 03 06 01 80", 0},
      {"", 0},
  };
  for (const Case& c : cases) {
    Bytes b = Hex(c.hex);
    EXPECT_EQ(THdlc::ParseUaMaxReceive(b.data(), b.size()), c.expect) << c.hex;
  }
}
