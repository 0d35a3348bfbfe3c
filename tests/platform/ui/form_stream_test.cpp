// A form written with the component stream and read back: the components
// that sit in no parent (image lists, menus, timers) go with it, references
// to them survive, and writing what was read gives the same bytes.
#include <QTest>

#include "platform/class_info.h"
#include "platform/codepage.h"
#include "platform/ui/comctrls.h"
#include "platform/ui/menus.h"
#include "platform/ui/stdctrls.h"
#include "platform/ui/property_stream.h"
#include "qt_harness.h"
#include "tests/platform/ui/free_pascal.h"

namespace qx::platform::testing {
namespace {

std::vector<std::uint8_t> Write(const TComponent& c) {
  TMemoryStream s;
  WriteComponent(s, c);
  return s.Bytes();
}

void Read(const std::vector<std::uint8_t>& bytes, TComponent& into) {
  TMemoryStream s;
  s.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  s.SetPosition(0);
  ReadComponent(s, into);
}

class FormStreamTest : public WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    for (const TMetaClass* meta : {&TImageList::StaticClass(), &TMainMenu::StaticClass(),
                                   &TPopupMenu::StaticClass(), &TMenuItem::StaticClass(), &TTimer::StaticClass(),
                                   &TToolBar::StaticClass(), &TToolButton::StaticClass(), &TPanel::StaticClass()})
      RegisterClass(*meta);
  }

  template <class T>
  static T* Make(TComponent* owner, const std::string& name) {
    auto* c = new T(owner);
    c->SetName(name);
    return c;
  }

  // A form with an image list, a main menu using it, a pop-up menu, a
  // timer, a tool bar using the images and a panel with the pop-up menu.
  static std::unique_ptr<TForm> Designed() {
    auto form = std::make_unique<TForm>(nullptr);
    form->SetName("FOrders");
    form->SetCaption(Utf8ToAnsi("Заказы"));
    auto* images = Make<TImageList>(form.get(), "Images");
    auto* menu = Make<TMainMenu>(form.get(), "MainMenu");
    menu->SetImages(images);
    auto* file = Make<TMenuItem>(form.get(), "FileItem");
    file->SetCaption(Utf8ToAnsi("&Файл"));
    menu->Items()->Add(file);
    auto* open = Make<TMenuItem>(form.get(), "OpenItem");
    open->SetCaption("Open");
    open->SetImageIndex(1);
    file->Add(open);
    auto* help = Make<TMenuItem>(form.get(), "HelpItem");
    help->SetCaption("Help");
    menu->Items()->Add(help);
    form->SetMenu(menu);
    auto* popup = Make<TPopupMenu>(form.get(), "Popup");
    auto* copy = Make<TMenuItem>(form.get(), "CopyItem");
    copy->SetCaption("Copy");
    popup->Items()->Add(copy);
    auto* clock = Make<TTimer>(form.get(), "Clock");
    clock->SetInterval(250);
    clock->SetEnabled(false);
    auto* tools = Make<TToolBar>(form.get(), "Tools");
    tools->SetParent(form.get());
    tools->SetImages(images);
    auto* button = Make<TToolButton>(form.get(), "OpenButton");
    button->SetParent(tools);
    button->SetImageIndex(1);
    auto* panel = Make<TPanel>(form.get(), "Body");
    panel->SetParent(form.get());
    panel->SetAlign(alClient);
    panel->SetPopupMenu(popup);
    return form;
  }
};

TEST_F(FormStreamTest, AFormReadBackHasItsComponentsAndReferencesAndWritesTheSameBytes) {
  std::vector<std::uint8_t> first;
  {
    auto designed = Designed();
    first = Write(*designed);
  }
  auto copyForm = std::make_unique<TForm>(nullptr);
  TForm& copy = *copyForm;
  Read(first, copy);
  EXPECT_EQ(copy.Name(), "FOrders");
  EXPECT_EQ(copy.Caption(), Utf8ToAnsi("Заказы"));
  auto* images = dynamic_cast<TImageList*>(copy.FindComponent("Images"));
  auto* menu = dynamic_cast<TMainMenu*>(copy.FindComponent("MainMenu"));
  auto* popup = dynamic_cast<TPopupMenu*>(copy.FindComponent("Popup"));
  auto* clock = dynamic_cast<TTimer*>(copy.FindComponent("Clock"));
  ASSERT_TRUE(images && menu && popup && clock);
  EXPECT_EQ(copy.Menu(), menu);
  EXPECT_EQ(menu->Images(), images);
  ASSERT_EQ(menu->Items()->Count(), 2);
  EXPECT_EQ(menu->Items()->Items(0)->Name(), "FileItem");
  ASSERT_EQ(menu->Items()->Items(0)->Count(), 1);
  EXPECT_EQ(menu->Items()->Items(0)->Items(0)->Caption(), "Open");
  EXPECT_EQ(menu->Items()->Items(0)->Items(0)->ImageIndex(), 1);
  ASSERT_EQ(popup->Items()->Count(), 1);
  EXPECT_EQ(popup->Items()->Items(0)->Caption(), "Copy");
  EXPECT_EQ(clock->Interval(), 250);
  EXPECT_FALSE(clock->Enabled());
  auto* tools = dynamic_cast<TToolBar*>(copy.FindComponent("Tools"));
  auto* panel = dynamic_cast<TPanel*>(copy.FindComponent("Body"));
  ASSERT_TRUE(tools && panel);
  EXPECT_EQ(tools->Images(), images);
  EXPECT_EQ(panel->PopupMenu(), popup);
  EXPECT_EQ(Write(copy), first);
}

TEST_F(FormStreamTest, FreePascalReadsTheFormAsWeWroteIt) {
  auto designed = Designed();
  int status = 0;
  std::string text = FreePascalText(Write(*designed), &status);
  ASSERT_EQ(status, 0) << text;
  // The components without a parent come first, menu items inside their
  // menus, then the controls.
  std::vector<std::string> order = {"object FOrders: TForm",  "Caption = ",
                                    "Menu = MainMenu",        "object Images: TImageList",
                                    "object MainMenu: TMainMenu", "Images = Images",
                                    "object FileItem: TMenuItem", "object OpenItem: TMenuItem",
                                    "object HelpItem: TMenuItem", "object Popup: TPopupMenu",
                                    "object CopyItem: TMenuItem", "object Clock: TTimer",
                                    "Interval = 250",         "object Tools: TToolBar",
                                    "object OpenButton: TToolButton", "object Body: TPanel",
                                    "PopupMenu = Popup"};
  std::size_t at = 0;
  for (const std::string& expected : order) {
    std::size_t found = text.find(expected, at);
    ASSERT_NE(found, std::string::npos) << expected << " after position " << at << " in\n" << text;
    at = found + expected.size();
  }
}

TEST_F(FormStreamTest, TheRootTakesTheStreamsNameUnlessAnotherFormHasIt) {
  auto designed = Designed();
  std::vector<std::uint8_t> bytes = Write(*designed);
  // The designed form is still registered under "FOrders".
  auto secondForm = std::make_unique<TForm>(nullptr);
  TForm& second = *secondForm;
  Read(bytes, second);
  EXPECT_EQ(second.Name(), "FOrders_1");
  designed.reset();
  auto thirdForm = std::make_unique<TForm>(nullptr);
  TForm& third = *thirdForm;
  Read(bytes, third);
  EXPECT_EQ(third.Name(), "FOrders");
}

}  // namespace
}  // namespace qx::platform::testing
