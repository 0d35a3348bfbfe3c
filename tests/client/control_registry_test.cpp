// The control registry over real controls, menus, actions and components:
// paths, description lines, the two properties and the active test.
#include "../platform/ui/qt_harness.h"
#include "client/control_registry.h"
#include "platform/ui/actions.h"
#include "platform/ui/menus.h"
#include "platform/ui/stdctrls.h"

namespace qx::client {
namespace {

using namespace platform;

class ControlRegistryTest : public platform::testing::WidgetTest {
 public:
  void Clicked(TObject*) {}
};

TEST_F(ControlRegistryTest, PathsDescriptionsPropertiesAndActivity) {
  TForm* form = ShownForm();
  form->SetName("FMain");
  auto* panel = new TPanel(form);
  panel->SetName("Panel");
  panel->SetParent(form);
  auto* button = new TButton(form);
  button->SetName("Button");
  button->SetParent(panel);
  button->SetCaption("Go");
  button->SetHint("Press");
  TKControlRegistry& registry = ControlRegistry();

  EXPECT_EQ(registry.GetPath(button), "FMain/Panel/Button");
  EXPECT_EQ(registry.GetPath(form), "FMain");
  EXPECT_EQ(registry.Describe(button), "Button: TButton \"Go\" {Press} (FMain; Panel)");
  EXPECT_EQ(DescriptionLine("N", "C", "", "", "A", "A"), "N: C \"\" {} (A)");
  EXPECT_EQ(DescriptionLine("N", "C", "", "", "", "B"), "N: C \"\" {} (; B)");
  EXPECT_EQ(DescriptionLine("N", "C", "", "", "", ""), "N: C \"\" {}");
  const TKItemClassEntry* entry = registry.FindItemClass(button);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->ItemClass, "TButton");
  EXPECT_FALSE(registry.IsActive(button, entry));
  button->OnClick = TNotifyEvent(this, &ControlRegistryTest::Clicked);
  EXPECT_TRUE(registry.IsActive(button, entry));
  EXPECT_TRUE(registry.IsActive(panel, registry.FindItemClass(panel)));  // controls always

  EXPECT_TRUE(registry.GetProperty(button, "ENABLED").ToBoolean());
  EXPECT_TRUE(registry.GetProperty(button, "Enabled").IsEmpty());
  registry.SetProperty(button, "Visible", TVariant::Boolean(false));
  EXPECT_TRUE(button->Visible());
  registry.SetProperty(button, "VISIBLE", TVariant::Boolean(false));
  EXPECT_FALSE(button->Visible());

  // Menu items: the owner, the enclosing items, the item.
  auto* menu = new TMainMenu(form);
  menu->SetName("MainMenu");
  auto* file = new TMenuItem(form);
  file->SetName("FileMenu");
  file->SetCaption("File");
  menu->Items()->Add(file);
  auto* open = new TMenuItem(form);
  open->SetName("OpenItem");
  open->SetCaption("Open");
  open->SetHint("Open a file");
  file->Add(open);
  EXPECT_EQ(registry.GetPath(open), "FMain/FileMenu/OpenItem");
  EXPECT_EQ(registry.Describe(open), "OpenItem: TMenuItem \"Open\" {Open a file} (FMain; FileMenu)");
  EXPECT_EQ(registry.FindItemClass(open, menu)->ItemClass, "TMenuItem");
  // With a parent of another class the menu entry does not fit: the
  // component entry does.
  EXPECT_EQ(registry.FindItemClass(open, button)->ItemClass, "TComponent");
  EXPECT_FALSE(registry.IsActive(open, registry.FindItemClass(open)));
  registry.SetProperty(open, "ENABLED", TVariant::Boolean(false));
  EXPECT_FALSE(open->Enabled());

  // Actions, and components of any other class.
  auto* list = new TActionList(form);
  list->SetName("Actions");
  auto* action = new TAction(form);
  action->SetName("SaveAction");
  action->SetCaption("Save");
  EXPECT_EQ(registry.GetPath(action), "FMain/SaveAction");
  EXPECT_EQ(registry.Describe(action), "SaveAction: TAction \"Save\" {} (FMain)");
  EXPECT_FALSE(registry.IsActive(action, registry.FindItemClass(action)));
  action->OnExecute = TNotifyEvent(this, &ControlRegistryTest::Clicked);
  EXPECT_TRUE(registry.IsActive(action, registry.FindItemClass(action)));
  EXPECT_EQ(registry.Describe(list), "Actions: TActionList \"\" {} (FMain)");
  EXPECT_EQ(registry.GetPath(list), "FMain/Actions");
  EXPECT_TRUE(registry.GetProperty(list, "ENABLED").IsEmpty());
}

}  // namespace
}  // namespace qx::client
