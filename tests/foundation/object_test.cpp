#include "foundation/object.h"

#include <gtest/gtest.h>

#include "platform/application.h"
#include "platform/system_error.h"

namespace qx {
namespace {

// Stand-ins whose class names the error texts carry; the library's own
// classes of these names are not what these tests are about.
namespace stand_in {
class TQXFile : public TQXObject {};
class TQXNamed : public TComponent {};
}  // namespace stand_in

struct ErrorTextTest : ::testing::Test {
  void SetUp() override {
    ClearFirstError();
    platform::SetLastSystemError(0);
    auto& app = platform::Application::Instance();
    app.SetExists(true);
    app.SetTitle("App");
    app.SetMessageBoxHandler(&boxes);
  }
  void TearDown() override {
    auto& app = platform::Application::Instance();
    app.SetExists(false);
    app.SetMessageBoxHandler(nullptr);
    app.ResetTerminated();
    ClearFirstError();
  }
  platform::ScriptedMessageBoxes boxes;
};

const std::string kSys0 = "System error: 0 [The operation completed successfully]";

TEST_F(ErrorTextTest, DecoratedTextLines) {
  stand_in::TQXFile file;
  EXPECT_EQ(BuildQXErrorText("FileOpen", &file, "c:/a.qd", "", "Unable to open a file", {}),
            "[App]\rTQXFile.FileOpen\rc:/a.qd\rUnable to open a file!..\r\r" + kSys0);
  // No method: class name then the placeholder, no dot.
  EXPECT_EQ(BuildQXErrorText(nullptr, &file, "", "", "m", {}), "[App]\rTQXFile[Undefined Method]\rm!..\r\r" + kSys0);
  // Method without sender: the method alone.
  EXPECT_EQ(BuildQXErrorText("Op", nullptr, "", "i2", "", {}), "[App]\rOp\ri2\rUndefined error!..\r\r" + kSys0);
  // Arguments fill the message as a format.
  EXPECT_EQ(BuildQXErrorText("Op", nullptr, "", "", "%s=%d", {"n", 5}), "[App]\rOp\rn=5!..\r\r" + kSys0);
  platform::Application::Instance().SetExists(false);
  EXPECT_EQ(BuildQXErrorText("Op", nullptr, "", "", "m", {}), "Op\rm!..\r\r" + kSys0);
}

TEST_F(ErrorTextTest, ComponentLineOnlyForNamedComponents) {
  stand_in::TQXNamed comp;
  EXPECT_EQ(BuildQXErrorText("Open", &comp, "", "", "m", {}), "[App]\rTQXNamed.Open\rm!..\r\r" + kSys0);
  comp.SetName("BasketTable");
  EXPECT_EQ(BuildQXErrorText("Open", &comp, "", "", "m", {}), "[App]\rBasketTable\rTQXNamed.Open\rm!..\r\r" + kSys0);
}

TEST_F(ErrorTextTest, HumanFormIsSentencesWithoutTheMarkers) {
  struct Case {
    std::string decorated, human;
  };
  const Case cases[] = {
      // The title line goes, the message comes first, the operation after.
      {"[App]\rTQXDataServer.ReadServerConfig\rCannot read the settings file \"--help\"!..\r\r"
       "System error: 2 [No such file or directory]",
       "Cannot read the settings file \"--help\".\nRaised by TQXDataServer.ReadServerConfig.\n"
       "System error 2: No such file or directory."},
      // Information lines join the operation; a system error 0 is no error.
      {"[App]\rTQXFile.FileOpen\rc:/a.qd\rUnable to open a file!..\r\r" + kSys0,
       "Unable to open a file.\nRaised by TQXFile.FileOpen, c:/a.qd."},
      // A marker inside the message stays; the message keeps its own end.
      {"Op\rline two !..end?!..\r\r" + kSys0, "line two !..end?\nRaised by Op."},
      // The error stack follows, one line each.
      {"Op\rm!..\r\r" + kSys0 + "\r\rfirst\rsecond", "m.\nRaised by Op.\nfirst\nsecond"},
      // Not decorated: only the line breaks change.
      {"plain\r\nsecond line", "plain\nsecond line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.decorated);
    EXPECT_EQ(HumanErrorText(c.decorated), c.human);
  }
  // A raised error, as the programs print it.
  platform::SetLastSystemError(2);
  try {
    RaiseQXClassError("ReadServerConfig", "TQXDataServer", "Cannot read the settings file \"%s\"", {"x"});
  } catch (const TQXException& e) {
    EXPECT_EQ(HumanErrorText(e.what()), "Cannot read the settings file \"x\".\nRaised by TQXDataServer.ReadServerConfig.\n"
                                        "System error 2: No such file or directory.");
  }
}

TEST_F(ErrorTextTest, SystemErrorLineCarriesCapturedCode) {
  platform::SetLastSystemError(2);
  EXPECT_EQ(GetSystemErrorText(), "System error: 2 [No such file or directory]");
}

TEST_F(ErrorTextTest, SoftErrorKeepsTextAfterFirstColon) {
  try {
    RaiseQXErrorClass("Post", nullptr, "", "", "%s: is required: yes", {"NAME"}, ExceptClassOf<TQXSoftException>());
  } catch (const TQXSoftException& e) {
    EXPECT_STREQ(e.what(), "is required: yes");
  }
  EXPECT_FALSE(FirstErrorSet());
  EXPECT_THROW(RaiseQXErrorClass("Post", nullptr, "", "", "no colon", {}, ExceptClassOf<TQXSoftException>()),
               TQXSoftException);
  // Without arguments the message is a text: a per cent sign in a peer's
  // text is no directive.
  try {
    RaiseQXErrorClass("Post", nullptr, "", "", "Price: 100% %d off", {}, ExceptClassOf<TQXSoftException>());
  } catch (const TQXSoftException& e) {
    EXPECT_STREQ(e.what(), "100% %d off");
  }
}

TEST_F(ErrorTextTest, FirstErrorWinsWhileItIsBeingHandled) {
  std::string first, second;
  try {
    try {
      RaiseQXErrorMsg("A", nullptr, "first");
    } catch (const TQXException& e) {
      first = e.what();
      // A cleanup that fails while the first error is handled reports the
      // original cause.
      RaiseQXErrorMsg("B", nullptr, "second");
    }
  } catch (const TQXException& e) {
    second = e.what();
  }
  EXPECT_EQ(first, second);
  EXPECT_NE(first.find("A\rfirst!.."), std::string::npos);
  // The box shows that first error, then the state is cleared.
  ShowQXErrorText("ignored");
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown()[0].Text, first);
  EXPECT_EQ(boxes.Shown()[0].Caption, "App");
  EXPECT_EQ(boxes.Shown()[0].Flags, platform::MB_ICONERROR);
  EXPECT_FALSE(FirstErrorSet());
}

TEST_F(ErrorTextTest, HandledErrorDoesNotLendItsTextToLaterOnes) {
  try {
    RaiseQXErrorMsg("A", nullptr, "first");
  } catch (const TQXException&) {
  }
  try {
    RaiseQXErrorMsg("C", nullptr, "third");
  } catch (const TQXException& e) {
    EXPECT_NE(std::string(e.what()).find("C\rthird!.."), std::string::npos);
  }
}

TEST_F(ErrorTextTest, ErrorStackAppendedAndEmptied) {
  PushErrorStack("l1");
  PushErrorStack("l2");
  try {
    RaiseQXErrorMsg("A", nullptr, "x");
  } catch (const TQXException& e) {
    std::string t = e.what();
    EXPECT_EQ(t.substr(t.size() - 7), "\r\rl1\rl2");
  }
  EXPECT_EQ(GetErrorStackText(), "");
}

TEST_F(ErrorTextTest, ShowAndTerminate) {
  ShowQXErrorAndTerminate("Connect", nullptr, "", "", "lost", {});
  EXPECT_TRUE(platform::Application::Instance().Terminated());
  EXPECT_EQ(boxes.Shown().size(), 1u);
}

TEST(ClassRegistry, FirstRegisteredWinsAndCaseMatters) {
  struct TQXAgentA : TQXObject {};
  ClearQXClassRegistry();
  RegisterQXClass(TQXClassRef{"TQXAgent", [](int h) -> TQXObject* { auto* o = new TQXAgentA; o->Create(h); return o; }});
  RegisterQXClass(TQXClassRef{"TQXAgent", [](int) -> TQXObject* { return new TQXObject; }});
  std::unique_ptr<TQXObject> obj(CreateQXObject("TQXAgent", 7));
  ASSERT_TRUE(obj);
  EXPECT_NE(dynamic_cast<TQXAgentA*>(obj.get()), nullptr);
  EXPECT_EQ(obj->Handle, 7);
  EXPECT_EQ(CreateQXObject("tqxagent", 1), nullptr);
  EXPECT_FALSE(IsQXClassRegistered("Nope"));
  ClearQXClassRegistry();
}

TEST(TQXObjectTest, HandleAndDescription) {
  stand_in::TQXFile f;
  EXPECT_FALSE(f.HasHandle());
  f.Handle = 0;
  EXPECT_TRUE(f.HasHandle());
  EXPECT_EQ(f.GetDescription(), "TQXFile");
}

}  // namespace
}  // namespace qx
