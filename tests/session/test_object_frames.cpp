// The documents behind the DLMS test window's object frames: a script table's working document to scripts and
// back (with every bad value refused before it could be written), its editing steps, and the association tree
// with the target an element of it names.
#include <gtest/gtest.h>

#include "base/Errors.h"
#include "base/Xml.h"
#include "cosem/Classes.h"
#include "session/ObjectFrames.h"

using namespace qorv;

namespace {

QDomElement NewMain(QDomDocument& doc) { return doc.appendChild(doc.createElement(QStringLiteral("main"))).toElement(); }

TActionSpecification Action(int service, int cls, const char* ln, int index, int type = 0, const char* parameter = "") {
  TActionSpecification a;
  a.ServiceId = service;
  a.ClassId = cls;
  a.LogicalName = TObis::Create(ln);
  a.Index = index;
  a.ParameterType = type;
  a.Parameter = QString::fromLatin1(parameter);
  return a;
}

} // namespace

TEST(ScriptDocument, ScriptsGoThroughTheWorkingDocumentUnchanged) {
  const std::vector<TScript> scripts = {
      {1, {Action(2, 70, "0.0.96.3.10.255", 1, 15, "0"), Action(1, 1, "0.0.196.3.3.255", 2, 17, "0")}},
      {2, {Action(1, 3, "1.0.1.8.0.255", -3)}},
  };
  QDomDocument doc;
  QDomElement main = NewMain(doc);
  ScriptsToDocument(main, scripts, [](int cls, const TObis& ln) {
    return cls == 70 && ln == TObis(0, 0, 96, 3, 10, 255) ? QStringLiteral("Relay") : QString();
  });
  // The layout the frame's tree shows: scripts "s<id>", actions "o<logical name hex>" captioned with the target.
  const QDomElement s1 = main.firstChildElement(QStringLiteral("s1"));
  ASSERT_FALSE(s1.isNull());
  EXPECT_EQ(s1.attribute("Caption"), "1");
  const QDomElement relay = s1.firstChildElement();
  EXPECT_EQ(relay.tagName(), "o000060030AFF");
  EXPECT_EQ(relay.attribute("Caption"), "0.0.96.3.10.255 Relay");
  EXPECT_EQ(relay.attribute("LogicalName"), "0.0.96.3.10.255");
  EXPECT_EQ(relay.attribute("ServiceId"), "2");
  EXPECT_EQ(xml::ChildAt(s1, 1).attribute("Caption"), "0.0.196.3.3.255") << "no description: the logical name alone";

  const std::vector<TScript> back = ScriptsFromDocument(main);
  ASSERT_EQ(back.size(), 2u);
  for (size_t i = 0; i < back.size(); ++i) {
    EXPECT_EQ(back[i].ScriptIdentifier, scripts[i].ScriptIdentifier);
    ASSERT_EQ(back[i].Actions.size(), scripts[i].Actions.size());
    for (size_t j = 0; j < back[i].Actions.size(); ++j) {
      const auto& a = back[i].Actions[j];
      const auto& e = scripts[i].Actions[j];
      EXPECT_EQ(std::tie(a.ServiceId, a.ClassId, a.LogicalName, a.Index, a.ParameterType, a.Parameter),
                std::tie(e.ServiceId, e.ClassId, e.LogicalName, e.Index, e.ParameterType, e.Parameter));
    }
  }
  // And they encode as the meter takes them.
  EXPECT_NO_THROW(ScriptData(back[0]));
}

TEST(ScriptDocument, BadValuesAreRefusedWithTheirReason) {
  struct Case {
    const char* Attribute;
    const char* Value;
    const char* Reason;
  } cases[] = {
      {"ServiceId", "3", "neither a write nor an execute"},
      {"ServiceId", "x", "service"},
      {"ClassId", "70000", "class id"},
      {"LogicalName", "1.2.3", "logical name"},
      {"Index", "200", "index"},
      {"ParameterType", "28", "data type"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Attribute);
    QDomDocument doc;
    QDomElement main = NewMain(doc);
    ScriptsToDocument(main, {{5, {Action(1, 1, "0.0.96.52.0.255", 2, 17, "1")}}}, {});
    main.firstChildElement().firstChildElement().setAttribute(QString::fromLatin1(c.Attribute), QString::fromLatin1(c.Value));
    try {
      ScriptsFromDocument(main);
      ADD_FAILURE() << "accepted";
    } catch (const TLocalException& e) {
      EXPECT_TRUE(QString::fromStdString(e.Message()).contains(QString::fromLatin1(c.Reason), Qt::CaseInsensitive)) << e.Message();
    }
  }
  // Two scripts of one identifier would make the meter's table ambiguous.
  QDomDocument doc;
  QDomElement main = NewMain(doc);
  ScriptsToDocument(main, {{1, {Action(1, 1, "0.0.96.52.0.255", 2)}}, {2, {Action(1, 1, "0.0.96.52.0.255", 2)}}}, {});
  xml::ChildAt(main, 1).setAttribute("Caption", "1");
  EXPECT_THROW(ScriptsFromDocument(main), TLocalException);
}

TEST(ScriptDocument, AddingRenamingAndDeletingActions) {
  QDomDocument doc;
  QDomElement main = NewMain(doc);
  ScriptsToDocument(main, {{1, {Action(1, 1, "0.0.96.52.0.255", 2)}}}, {});
  // A new identifier makes its script; the action is empty until it is set.
  QDomElement added = AddScriptAction(main, 7);
  EXPECT_EQ(added.parentNode().toElement().tagName(), "s7");
  EXPECT_EQ(ScriptIdOf(added), 7);
  EXPECT_FALSE(IsScriptAction(added));
  SetAction(added, Action(2, 9, "0.0.10.0.100.255", 1, 18, "3"), QStringLiteral("0.0.10.0.100.255"));
  EXPECT_TRUE(IsScriptAction(added));
  EXPECT_EQ(added.tagName(), "o00000A0064FF");
  EXPECT_EQ(ActionOf(added).Index, 1);
  EXPECT_THROW(AddScriptAction(main, 70000), TLocalException);

  // A script may take a free identifier only.
  EXPECT_THROW(RenameScript(added, 1), TLocalException);
  RenameScript(added, 8);
  EXPECT_EQ(added.parentNode().toElement().tagName(), "s8");
  EXPECT_EQ(ScriptIdOf(added), 8);

  // Deleting the last action of a script removes the script; another action keeps it.
  QDomElement second = AddScriptAction(main, 8);
  EXPECT_FALSE(DeleteScriptAction(second));
  EXPECT_TRUE(DeleteScriptAction(added));
  EXPECT_TRUE(main.firstChildElement("s8").isNull());
  EXPECT_EQ(xml::ChildCount(main), 1);
}

TEST(AssociationTree, ObjectsByClassWithRightsAndTheTargetsTheyName) {
  EnsureDlmsClassesRegistered();
  auto reg = NewDlmsObject(nullptr, 3, "1.0.1.8.0.255");
  reg->SetDescription(QStringLiteral("Active energy"));
  reg->GetAttributes(2)->Access = 1;
  reg->GetMethods(1)->Access = 1;
  // A class without code of its own, whose list skips attribute 2.
  auto odd = NewDlmsObject(nullptr, 61, "0.0.98.10.0.255");
  odd->GetAttributes(1)->Access = 1;
  odd->GetAttributes(3)->Access = 3;
  auto reg2 = NewDlmsObject(nullptr, 3, "1.0.2.8.0.255");

  QDomDocument doc;
  QDomElement root = doc.appendChild(doc.createElement(QStringLiteral("AssociationObjects"))).toElement();
  root.appendChild(doc.createElement(QStringLiteral("Stale")));
  BuildAssociationTree(root, {reg, odd, reg2});
  const std::vector<QDomElement> groups = xml::Children(root);
  ASSERT_EQ(groups.size(), 2u) << "one group per class, the old content gone";
  EXPECT_EQ(groups[0].tagName(), "Register");
  EXPECT_EQ(groups[1].tagName(), "Class61");
  EXPECT_EQ(xml::ChildCount(groups[0]), 2);
  const QDomElement energy = groups[0].firstChildElement(QStringLiteral("O1.0.1.8.0.255"));
  ASSERT_FALSE(energy.isNull());
  EXPECT_EQ(energy.attribute("Obis"), "1.0.1.8.0.255 Active energy");
  EXPECT_EQ(energy.attribute("ClassId"), "3");
  EXPECT_EQ(energy.firstChildElement("Attributes").firstChildElement("A2").attribute("Obis"), "2 = 1");
  EXPECT_EQ(energy.firstChildElement("Methods").firstChildElement("M1").attribute("Obis"), "1 = 1");

  // The chosen element names the target: an attribute a write of its own number (not its position), a
  // method an execute, the object or its "Attributes" the object alone.
  const QDomElement a3 = groups[1].firstChildElement().firstChildElement("Attributes").firstChildElement("A3");
  ASSERT_FALSE(a3.isNull());
  auto c = TargetOf(a3);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->ServiceId, 1);
  EXPECT_EQ(c->Index, 3);
  EXPECT_EQ(c->ClassId, 61);
  EXPECT_EQ(c->LogicalName, TObis(0, 0, 98, 10, 0, 255));
  c = TargetOf(energy.firstChildElement("Methods").firstChildElement("M1"));
  ASSERT_TRUE(c);
  EXPECT_EQ(std::make_pair(c->ServiceId, c->Index), std::make_pair(2, 1));
  c = TargetOf(energy.firstChildElement("Attributes"));
  ASSERT_TRUE(c);
  EXPECT_EQ(c->ServiceId, 0);
  EXPECT_EQ(c->LogicalName, TObis(1, 0, 1, 8, 0, 255));
  EXPECT_FALSE(TargetOf(groups[0])) << "a class group is no target";

  // The chooser opens on the target's attribute or method, else on the object.
  EXPECT_EQ(FindTarget(root, TObis(0, 0, 98, 10, 0, 255), 1, 3), a3);
  EXPECT_EQ(FindTarget(root, TObis(1, 0, 1, 8, 0, 255), 1, 9), energy);
  EXPECT_TRUE(FindTarget(root, TObis(9, 9, 9, 9, 9, 9), 1, 2).isNull());
}
