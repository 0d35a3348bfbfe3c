// The control registry over real controls, menus, actions and components:
// paths, description lines, the two properties and the active test.
#include "../platform/ui/qt_harness.h"
#include "client/control_registry.h"
#include "components/fields.h"
#include "controls/data_grid.h"
#include "platform/ui/action_bars.h"
#include "platform/ui/actions.h"
#include "platform/ui/button_groups.h"
#include "platform/ui/menus.h"
#include "platform/ui/stdctrls.h"

namespace qx::client {
namespace {

using namespace platform;

// Adds to the widget fixture a method that has the signature of a notify event. The tests assign
// it to OnClick or OnExecute, which is what turns a control, button or action from inactive to
// active.
class ControlRegistryTest : public platform::testing::WidgetTest {
 public:
  // Empty on purpose: the tests look only at whether a handler is assigned, and none of them fires
  // the event.
  void Clicked(TObject*) {}
};

// Takes one form through controls, menu items, actions and a plain component. The names matter:
// every expected path and description is put together from the SetName, SetCaption and SetHint
// calls above it.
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

  // A path runs from the owning form through the parents down to the element, joined by "/". The
  // form is its own root, so its name appears once and not as "FMain/FMain".
  EXPECT_EQ(registry.GetPath(button), "FMain/Panel/Button");
  EXPECT_EQ(registry.GetPath(form), "FMain");
  // The parts are name, class, caption in quotes, hint in braces, then owner and parent in
  // brackets.
  EXPECT_EQ(registry.Describe(button), "Button: TButton \"Go\" {Press} (FMain; Panel)");
  // The last two arguments fill the brackets. Equal ones are written once, an empty first one
  // still leaves its separator, giving "(; B)", and two empty ones drop the brackets altogether.
  EXPECT_EQ(DescriptionLine("N", "C", "", "", "A", "A"), "N: C \"\" {} (A)");
  EXPECT_EQ(DescriptionLine("N", "C", "", "", "", "B"), "N: C \"\" {} (; B)");
  EXPECT_EQ(DescriptionLine("N", "C", "", "", "", ""), "N: C \"\" {}");
  const TKItemClassEntry* entry = registry.FindItemClass(button);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->ItemClass, "TButton");
  // A button counts as active only by what it does, so being visible and enabled is not enough
  // before OnClick is set.
  EXPECT_FALSE(registry.IsActive(button, entry));
  button->OnClick = TNotifyEvent(this, &ControlRegistryTest::Clicked);
  EXPECT_TRUE(registry.IsActive(button, entry));
  EXPECT_TRUE(registry.IsActive(panel, registry.FindItemClass(panel)));  // controls always

  // Property names are matched by exact case. "ENABLED" is answered, while "Enabled" gives an
  // empty variant and no error.
  EXPECT_TRUE(registry.GetProperty(button, "ENABLED").ToBoolean());
  EXPECT_TRUE(registry.GetProperty(button, "Enabled").IsEmpty());
  // Setting an unknown name is silently ignored. If the comparison ignored case, the button would
  // already be hidden here and the next expectation would fail.
  registry.SetProperty(button, "Visible", TVariant::Boolean(false));
  EXPECT_TRUE(button->Visible());
  registry.SetProperty(button, "VISIBLE", TVariant::Boolean(false));
  EXPECT_FALSE(button->Visible());

  // Menu items: the owner, the enclosing items, the item.
  auto* menu = new TMainMenu(form);
  // The menu has a name so that its absence can be seen: the path of an item below goes from the
  // form straight to "FileMenu", without "MainMenu".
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
  // The second argument is the holder the item is looked up under, and an entry has to fit both
  // the item and this holder.
  EXPECT_EQ(registry.FindItemClass(open, menu)->ItemClass, "TMenuItem");
  // With a parent of another class the menu entry does not fit: the
  // component entry does.
  EXPECT_EQ(registry.FindItemClass(open, button)->ItemClass, "TComponent");
  // The item has a caption and a hint but no click handler and no action, so it does not count as
  // active.
  EXPECT_FALSE(registry.IsActive(open, registry.FindItemClass(open)));
  // SetProperty finds the entry for the item by itself; the caller passes none.
  registry.SetProperty(open, "ENABLED", TVariant::Boolean(false));
  EXPECT_FALSE(open->Enabled());

  // Actions, and components of any other class.
  auto* list = new TActionList(form);
  list->SetName("Actions");
  auto* action = new TAction(form);
  action->SetName("SaveAction");
  action->SetCaption("Save");
  // The action was never put into the list, so its path is just its owner and its own name.
  EXPECT_EQ(registry.GetPath(action), "FMain/SaveAction");
  EXPECT_EQ(registry.Describe(action), "SaveAction: TAction \"Save\" {} (FMain)");
  EXPECT_FALSE(registry.IsActive(action, registry.FindItemClass(action)));
  // For an action the handler that counts is OnExecute, in the place of a button's OnClick.
  action->OnExecute = TNotifyEvent(this, &ControlRegistryTest::Clicked);
  EXPECT_TRUE(registry.IsActive(action, registry.FindItemClass(action)));
  // A component without caption or hint keeps the empty quotes and braces, so the line has the
  // same shape for every class.
  EXPECT_EQ(registry.Describe(list), "Actions: TActionList \"\" {} (FMain)");
  EXPECT_EQ(registry.GetPath(list), "FMain/Actions");
  // A class that lacks the property answers with an empty variant, the same answer as for an
  // unknown name.
  EXPECT_TRUE(registry.GetProperty(list, "ENABLED").IsEmpty());
}

// Columns get no name in this test, so the registry has to identify them by class and UI number,
// or by the bound field.
TEST_F(ControlRegistryTest, GridColumnsAreNamedByTheirGridAndUIAndEnumeratedInOrder) {
  TForm* form = ShownForm();
  form->SetName("FMain");
  auto* panel = new TPanel(form);
  panel->SetName("Panel");
  panel->SetParent(form);
  auto* grid = new controls::TQXDWGrid(form);
  grid->SetName("Grid");
  grid->SetParent(panel);
  grid->SetBounds(0, 0, 300, 100);
  controls::TQXGridColumn* qty = grid->Columns()->Add();
  // The UI number is what tells columns apart: 22 comes back as the end of "TQXGridColumn22" in
  // the path and as "<22>" in the description.
  qty->SetUI(22);
  qty->Title()->SetCaption("Qty");
  controls::TQXGridColumn* name = grid->Columns()->Add();
  name->SetUI(5);
  auto* field = new components::TQXCustomField(form);
  field->SetFieldName("NAME");
  name->SetField(field);
  TKControlRegistry& registry = ControlRegistry();

  const TKItemClassEntry* entry = registry.FindItemClass(qty, grid);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->ItemClass, "TQXGridColumn");
  // Unlike the menu item under a wrong parent, a column has no general entry to fall back on, so
  // the result is null and callers must check for it.
  EXPECT_EQ(registry.FindItemClass(qty, panel), nullptr);
  // No handler has been set on this column: columns count as active without one.
  EXPECT_TRUE(registry.IsActive(qty, entry));
  EXPECT_EQ(registry.GetPath(qty), "FMain/Panel/Grid/TQXGridColumn22");
  EXPECT_EQ(registry.Describe(qty), "TQXGridColumn: TQXGridColumn \"Qty\" {} (Columns) <22>");
  // A bound column names its field in place of its UI number.
  const std::string bound = registry.Describe(name);
  // Only the tail is compared: a space, "<", the four letters of NAME and ">" make the 7
  // characters cut off here.
  EXPECT_EQ(bound.substr(bound.size() - 7), " <NAME>");

  // "ENABLED" is the column's being editable (a new column is read-only).
  EXPECT_FALSE(registry.GetProperty(qty, "ENABLED").ToBoolean());
  // "ENABLED" is the inverse of ReadOnly, so clearing ReadOnly reads as true, and writing false
  // below sets ReadOnly again.
  qty->SetReadOnly(false);
  EXPECT_TRUE(registry.GetProperty(qty, "ENABLED").ToBoolean());
  registry.SetProperty(qty, "ENABLED", TVariant::Boolean(false));
  EXPECT_TRUE(qty->ReadOnly());
  EXPECT_FALSE(registry.GetProperty(qty, "ENABLED").ToBoolean());
  registry.SetProperty(qty, "VISIBLE", TVariant::Boolean(false));
  EXPECT_FALSE(qty->Visible());
  EXPECT_FALSE(registry.GetProperty(qty, "VISIBLE").ToBoolean());
  EXPECT_TRUE(registry.GetProperty(qty, "ReadOnly").IsEmpty());
  // Wrong case is ignored for columns too, so the column hidden through "VISIBLE" stays hidden.
  registry.SetProperty(qty, "Visible", TVariant::Boolean(true));
  EXPECT_FALSE(qty->Visible());

  // Every column, in the grid's order (hidden or not); nothing of a
  // control that holds no items.
  name->SetIndex(0);
  std::vector<TPersistent*> seen;
  // The column called name was added second but moved to position 0, so it comes first; qty is
  // hidden by now and is still reported.
  registry.Enumerate(grid, [&](TPersistent* item) { seen.push_back(item); });
  EXPECT_EQ(seen, (std::vector<TPersistent*>{name, qty}));
  seen.clear();
  // The list is not cleared between the two calls, so the one check covers both a panel and a grid
  // without columns.
  registry.Enumerate(panel, [&](TPersistent* item) { seen.push_back(item); });
  registry.Enumerate(new controls::TQXDWGrid(form), [&](TPersistent* item) { seen.push_back(item); });
  EXPECT_TRUE(seen.empty());
}

// Both kinds of button holder leave idle entries out of the enumeration, unlike the grid, which
// reports every column.
TEST_F(ControlRegistryTest, ButtonGroupsAndCategoriesNameTheirButtonsAndListTheActiveOnes) {
  TForm* form = ShownForm();
  form->SetName("FMain");
  auto* group = new TButtonGroup(form);
  group->SetName("Group");
  group->SetParent(form);
  TGrpButtonItem* copy = group->AddItem("Copy");
  TGrpButtonItem* paste = group->AddItem("Paste");
  auto* action = new TAction(form);
  action->SetName("PasteAction");
  // This action has no OnExecute; having an action assigned is enough to make the button active.
  paste->SetAction(action);
  TKControlRegistry& registry = ControlRegistry();

  const TKItemClassEntry* entry = registry.FindItemClass(copy, group);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->ItemClass, "TGrpButtonItem");
  // The path of a group button starts at the group and leaves out the form.
  EXPECT_EQ(registry.GetPath(copy), "Group/Copy");
  // The text given to AddItem serves as the name, while the quoted caption stays empty for this
  // class. The brackets name the collection and then the group.
  EXPECT_EQ(registry.Describe(copy), "Copy: TGrpButtonItem \"\" {} (Items; Group)");
  // Buttons have no "ENABLED" or "VISIBLE" of their own here.
  EXPECT_TRUE(registry.GetProperty(copy, "ENABLED").IsEmpty());
  // Active: an action or a click handler.
  EXPECT_FALSE(registry.IsActive(copy, entry));
  EXPECT_TRUE(registry.IsActive(paste, entry));
  std::vector<TPersistent*> seen;
  registry.Enumerate(group, [&](TPersistent* item) { seen.push_back(item); });
  EXPECT_EQ(seen, (std::vector<TPersistent*>{paste}));
  copy->OnClick = TNotifyEvent(this, &ControlRegistryTest::Clicked);
  seen.clear();
  registry.Enumerate(group, [&](TPersistent* item) { seen.push_back(item); });
  // After copy gets a handler both are listed, in the order of the group and not in the order they
  // became active.
  EXPECT_EQ(seen, (std::vector<TPersistent*>{copy, paste}));

  auto* buttons = new TCategoryButtons(form);
  buttons->SetName("Categories");
  buttons->SetParent(form);
  TButtonCategory* orders = buttons->AddCategory("Orders");
  TButtonCategory* empty = buttons->AddCategory("Empty");
  TButtonItem* send = orders->AddItem("Send");
  send->SetHint("Send the basket");
  TButtonItem* idle = orders->AddItem("Idle");
  send->OnClick = TNotifyEvent(this, &ControlRegistryTest::Clicked);

  EXPECT_EQ(registry.FindItemClass(orders, buttons)->ItemClass, "TButtonCategory");
  EXPECT_EQ(registry.GetPath(orders), "Categories/Orders");
  // A category's text is both its name and its quoted caption.
  EXPECT_EQ(registry.Describe(orders), "Orders: TButtonCategory \"Orders\" {} (Categories)");
  EXPECT_EQ(registry.GetPath(send), "Categories/Orders/Send");
  // A category button does show its caption in the quotes, unlike a group button, and the brackets
  // name its category before the control.
  EXPECT_EQ(registry.Describe(send), "Send: TButtonItem \"Send\" {Send the basket} (Orders; Categories)");
  // A category counts while it holds buttons; a button while it acts.
  seen.clear();
  // Enumerating the control gives its categories only. The buttons are reached by enumerating a
  // category, as done further down with orders.
  registry.Enumerate(buttons, [&](TPersistent* item) { seen.push_back(item); });
  EXPECT_EQ(seen, (std::vector<TPersistent*>{orders}));
  (void)empty;
  seen.clear();
  registry.Enumerate(orders, [&](TPersistent* item) { seen.push_back(item); });
  EXPECT_EQ(seen, (std::vector<TPersistent*>{send}));
  EXPECT_FALSE(registry.IsActive(idle, registry.FindItemClass(idle, orders)));
}

// The items belong to an entry of the manager, not to the bar. They become the bar's items only
// once that entry is tied to the bar with SetActionBar.
TEST_F(ControlRegistryTest, ActionBarItemsAreListedByTheBarsEntry) {
  TForm* form = ShownForm(500, 200);
  form->SetName("FMain");
  auto* manager = new TActionManager(form);
  manager->SetName("ActionManager");
  auto* history = new TAction(form);
  history->SetName("HistoryAction");
  history->SetCaption("&History");
  history->SetActionList(manager);
  auto* search = new TAction(form);
  search->SetName("SearchAction");
  search->SetCaption("Search");
  search->SetActionList(manager);
  auto* bar = new TActionToolBar(form);
  bar->SetName("ActionToolBar");
  bar->SetParent(form);
  TKControlRegistry& registry = ControlRegistry();
  std::vector<TPersistent*> seen;
  // A bar that shows no entry has no items.
  registry.Enumerate(bar, [&](TPersistent* item) { seen.push_back(item); });
  EXPECT_TRUE(seen.empty());

  TActionBarItem* entry = manager->ActionBars()->Add();
  TActionClientItem* first = entry->Items()->AddAction(history);
  TActionClientItem* second = entry->Items()->AddAction(search);
  entry->SetActionBar(bar);
  registry.Enumerate(bar, [&](TPersistent* item) { seen.push_back(item); });
  // The list needs no clearing first, because the call before the entry existed left it empty.
  EXPECT_EQ(seen, (std::vector<TPersistent*>{first, second}));
  const TKItemClassEntry* itemEntry = registry.FindItemClass(first, bar);
  ASSERT_NE(itemEntry, nullptr);
  EXPECT_EQ(itemEntry->ItemClass, "TActionClientItem");
  // The name comes from the action's caption without its "&", and the path starts at the
  // collection, with neither form nor bar in it.
  EXPECT_EQ(registry.GetPath(first), "Items/History");
  // The description adds the item's ID to the name, though the path does not. The ID is given at
  // run time, so the expected text is built from it.
  EXPECT_EQ(registry.Describe(second),
            "Search" + std::to_string(second->ID()) + ": TActionClientItem \"\" {} (Items)");
  // The bar itself is a control like any other.
  EXPECT_EQ(registry.GetPath(bar), "FMain/ActionToolBar");
}

}  // namespace
}  // namespace qx::client
