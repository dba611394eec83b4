#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

#include "GuiFixture.h"
#include "base/Xml.h"
#include "gui/shell/Mvc.h"
#include "gui/shell/RowProgress.h"
#include "gui/shell/jProgress.h"
#include "shell/PropertyStore.h"

using namespace qorv;
using namespace qorv::test;

namespace {

// A tree of `n` addressed items under one group.
QDomDocument Tree(int n) {
  QDomDocument doc;
  QDomElement root = doc.createElement("Config");
  doc.appendChild(root);
  for (int i = 0; i < n; ++i) {
    QDomElement e = doc.createElement(QStringLiteral("Item%1").arg(i));
    e.setAttribute("OBIS", QStringLiteral("1,0,%1,8,0,255:3:2:uint32").arg(i + 1));
    root.appendChild(e);
  }
  return doc;
}

class ProgressWindowsTest : public GuiTest {
protected:
  void SetUp() override {
    GuiTest::SetUp();
    TfmjProgress::SetErrorBox([this](QWidget*, const QString& text) { Errors << text; });
  }
  void TearDown() override {
    TfmjProgress::SetErrorBox(nullptr);
    GuiTest::TearDown();
  }
  QStringList Errors;
};

} // namespace

// The process window: Cancel stops the walk at its next node and the run ends only once the walker has;
// completion closes the window by itself when asked to, else Cancel becomes Close; an error is shown once.
TEST_F(ProgressWindowsTest, TheProcessWindowStopsOnCancelAndEndsAsAsked) {
  QDomDocument doc = Tree(40);
  struct Case {
    const char* what;
    bool autoClose;
    int cancelAt;     // the node at which the user presses Cancel (0: never)
    int failAt;       // the node whose routine raises an error (0: never)
    int result, handled;
    bool closeButton; // the window waits with Close
  };
  const Case cases[] = {
      {"completes and closes itself", true, 0, 0, TfmjProgress::mrOk, 40, false},
      {"completes and waits with Close", false, 0, 0, TfmjProgress::mrOk, 40, true},
      {"cancelled half-way", true, 10, 0, TfmjProgress::mrCancel, 10, false},
      // Closed with Close after the error: mrOk, as Close always gives.
      {"an error ends the walk", true, 0, 7, TfmjProgress::mrOk, 7, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Errors.clear();
    TfmjProgress w;
    w.AutoClose()->setChecked(c.autoClose);
    int handled = 0;
    bool sawClose = false;
    // The user presses Close once the window offers it.
    QTimer user;
    user.setInterval(5);
    QObject::connect(&user, &QTimer::timeout, [&] {
      if (w.isVisible() && w.StopButton()->text() == "Close") {
        sawClose = true;
        w.StopButton()->click();
      }
    });
    user.start();
    THandleParams hp;
    const int result = w.RunProgress(doc.documentElement(), 0, hp, [&](QDomElement node, TjProgress*, int) {
      ++handled;
      if (handled == c.failAt) throw std::runtime_error("the meter refused");
      EXPECT_TRUE(w.Progress(node.tagName(), nullptr, 0) || handled > c.cancelAt);
      if (handled == c.cancelAt) QTest::mouseClick(w.StopButton(), Qt::LeftButton);
    });
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(handled, c.handled);
    EXPECT_EQ(sawClose, c.closeButton);
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(w.GetProgressCount(), 40);
    EXPECT_EQ(Errors, c.failAt ? QStringList{"the meter refused"} : QStringList{});
  }
}

// The row window counts what it is given from any thread, and Cancel is seen by the next step.
TEST_F(ProgressWindowsTest, TheRowWindowCountsAndCancels) {
  TfmProgress w;
  w.show();
  EXPECT_TRUE(w.Step(50, 200));
  EXPECT_EQ(w.StepText(), "50 / 200");
  QTest::mouseClick(w.CancelButton(), Qt::LeftButton);
  EXPECT_FALSE(w.Step(51, 200));
}

// The window controller keeps a window's values (never a masked one) in the store and in a file.
TEST_F(ProgressWindowsTest, TheControllerKeepsAWindowsValues) {
  MemoryPropertyStore store;
  auto make = [&] {
    auto w = std::make_unique<Tfm0>();
    w->setObjectName("fmSample");
    auto* edit = new QLineEdit(w.get());
    edit->setObjectName("edName");
    auto* secret = new QLineEdit(w.get());
    secret->setObjectName("edPass");
    secret->setEchoMode(QLineEdit::Password);
    auto* box = new QCheckBox(w.get());
    box->setObjectName("cbOn");
    auto* mvc = new TjMVC(w.get(), &store);
    mvc->IsStoredProps = true;
    return w;
  };
  {
    auto w = make();
    w->show();
    w->findChild<QLineEdit*>("edName")->setText("meter 7");
    w->findChild<QLineEdit*>("edPass")->setText("ABC");
    w->findChild<QCheckBox*>("cbOn")->setChecked(true);
    w->close();
  }
  EXPECT_EQ(store.load("fmSample\\edName", "Text", ""), "meter 7");
  EXPECT_EQ(store.load("fmSample\\edPass", "Text", "none"), "none") << "a masked edit is never kept";
  auto w = make();
  w->show();
  EXPECT_EQ(w->findChild<QLineEdit*>("edName")->text(), "meter 7");
  EXPECT_TRUE(w->findChild<QCheckBox*>("cbOn")->isChecked());
  EXPECT_TRUE(w->findChild<QLineEdit*>("edPass")->text().isEmpty());

  auto* mvc = w->findChild<TjMVC*>();
  const QString schema = mvc->StoredProps();
  EXPECT_TRUE(schema.contains("<fmSample Class=\"Tfm0\">")) << schema.toStdString();
  EXPECT_TRUE(schema.contains("Type=\"Form\"")) << schema.toStdString();
  const QString file = FDir.filePath("sample.xml");
  mvc->SaveTo(w.get(), file);
  w->findChild<QLineEdit*>("edName")->setText("other");
  mvc->LoadFrom(file);
  EXPECT_EQ(w->findChild<QLineEdit*>("edName")->text(), "meter 7");
  mvc->Events().FreeForce();
}
