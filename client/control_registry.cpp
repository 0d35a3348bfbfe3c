/*
 * Fills an ordered table of operations per class and answers questions about a user interface
 * element by looking it up there. A lookup takes the first entry whose tests fit and calls its
 * lambda, which casts the element without a check of its own, so the operations must be reached
 * through a matching entry. Enumerate joins the item and container tables: it fetches a
 * container's collection, steps through it by index and passes on the active items. The order of
 * registration decides which entry answers, so a general class has to come after its descendants.
 */
#include "client/control_registry.h"

#include "controls/data_grid.h"
#include "platform/ui/action_bars.h"
#include "platform/ui/actions.h"
#include "platform/ui/button_groups.h"
#include "platform/ui/comctrls.h"
#include "platform/ui/db_grids.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/menus.h"
#include "platform/ui/stdctrls.h"

namespace qx::client {

using namespace platform;
using controls::TQXDWGrid;
using controls::TQXGridColumn;

namespace {

// Accepts null, so callers can pass an owner, parent or group straight from its accessor;
// DescriptionLine leaves the resulting empty name out.
std::string NameOf(const TComponent* c) { return c ? c->Name() : std::string(); }

// The empty variant lets a caller tell a name that is not handled from a property that is False.
template <class T>
TVariant ReadEnabledVisible(T* item, const std::string& name) {
  if (name == "ENABLED") return TVariant::Boolean(item->Enabled());
  if (name == "VISIBLE") return TVariant::Boolean(item->Visible());
  return TVariant();
}

template <class T>
void WriteEnabledVisible(T* item, const std::string& name, const TVariant& value) {
  // The value is converted only when the name matches, so with an unknown name it is not looked
  // at.
  if (name == "ENABLED") item->SetEnabled(value.ToBoolean());
  if (name == "VISIBLE") item->SetVisible(value.ToBoolean());
}

// "ENABLED" and "VISIBLE" read and written through the item's own
// accessors.
template <class T>
void AddEnabledVisible(TKItemOperations& ops) {
  ops.GetProperty = [](TPersistent* e, const std::string& n) { return ReadEnabledVisible(static_cast<T*>(e), n); };
  ops.SetProperty = [](TPersistent* e, const std::string& n, const TVariant& v) {
    WriteEnabledVisible(static_cast<T*>(e), n, v);
  };
}

// A grid column of either kind: "enabled" while it may be edited, and
// always active.
template <class Column>
void AddColumnProperties(TKItemOperations& ops) {
  ops.GetProperty = [](TPersistent* e, const std::string& name) {
    auto* column = static_cast<Column*>(e);
    if (name == "ENABLED") return TVariant::Boolean(!column->ReadOnly());
    if (name == "VISIBLE") return TVariant::Boolean(column->Visible());
    return TVariant();
  };
  ops.SetProperty = [](TPersistent* e, const std::string& name, const TVariant& value) {
    auto* column = static_cast<Column*>(e);
    // The sense is inverted both here and in the reader, so a value that was read can be written
    // back unchanged: False sets ReadOnly to True, which the reader turns into False again.
    if (name == "ENABLED") column->SetReadOnly(!value.ToBoolean());
    if (name == "VISIBLE") column->SetVisible(value.ToBoolean());
  };
  // Hidden and read-only columns count as active too, so Enumerate passes them to its visitor.
  ops.IsActive = [](TPersistent*) { return true; };
}

// The operations of a control class; active: whether it does something.
template <class Control>
TKItemOperations ControlOperations(bool (*active)(TPersistent*)) {
  TKItemOperations ops;
  ops.GetPath = [](TPersistent* e) { return ControlPath(static_cast<Control*>(e)); };
  ops.Describe = [](TPersistent* e) {
    auto* c = static_cast<Control*>(e);
    // Owner and parent are both given because they can differ, as for a button that a form owns
    // and a panel holds; with equal names DescriptionLine prints just one.
    return DescriptionLine(c->Name(), c->ClassName(), c->Caption(), c->Hint(), NameOf(c->Owner()), NameOf(c->Parent()));
  };
  AddEnabledVisible<TControl>(ops);
  ops.IsActive = active;
  return ops;
}

// The property name of the collection that holds an item ("Items").
std::string PropNameOf(const TCollectionItem* item) {
  return item->Collection() ? item->Collection()->PropName() : std::string();
}

// A button of a group or of a category: active when it does something.
bool ButtonActive(TPersistent* e) {
  // The cast goes to the base class of both kinds of button item, so one test serves the
  // TGrpButtonItem and the TButtonItem entries.
  auto* item = static_cast<TBaseButtonItem*>(e);
  return item->Action() != nullptr || item->OnClick.Assigned();
}

// The stepping through a container's item collection, by index.
TKItemOperations CollectionOperations() {
  TKItemOperations ops;
  ops.FirstChild = [](TPersistent* e, int) -> TPersistent* {
    auto* items = static_cast<TCollection*>(e);
    return items->Count() > 0 ? items->Items(0) : nullptr;
  };
  ops.NextChild = [](TPersistent* e, int index) -> TPersistent* {
    auto* items = static_cast<TCollection*>(e);
    // The index is that of the item already visited. With three items, 0 gives item 1, 1 gives
    // item 2, and 2 gives null, which ends the walk. The count is read again at each step, so
    // items appended during a walk are still reached.
    return index + 1 >= 0 && index + 1 < items->Count() ? items->Items(index + 1) : nullptr;
  };
  return ops;
}

// An item of an action bar: named by its collection and display name, told
// apart by its collection ID.
TKItemOperations ActionBarItemOperations() {
  TKItemOperations ops;
  ops.GetPath = [](TPersistent* e) {
    auto* item = static_cast<TActionClientItem*>(e);
    return PropNameOf(item) + "/" + item->DisplayName();
  };
  ops.Describe = [](TPersistent* e) {
    auto* item = static_cast<TActionClientItem*>(e);
    return DescriptionLine(item->DisplayName() + std::to_string(item->ID()), item->ClassName(), "", "",
                           PropNameOf(item), "");
  };
  ops.IsActive = [](TPersistent*) { return true; };
  return ops;
}

TPersistent* ActionBarItems(TActionBarShell* bar) {
  // A bar may have no entry; the null returned then makes Enumerate visit nothing.
  TActionBarItem* entry = bar->ActionClient();
  return entry ? entry->Items() : nullptr;
}

bool ClickedOrAction(TPersistent* e) {
  auto* c = static_cast<TControl*>(e);
  return c->OnClick.Assigned() || c->Action() != nullptr;
}

}  // namespace

std::string ControlPath(const TComponent* control) {
  std::string path;
  // Each parent is put in front of what has been gathered. For a button in Panel on FMain the path
  // grows from "/Panel" to "/FMain/Panel", and the first slash is then dropped. A component that
  // is no control, or has no parent, gets its own name alone, and null gives an empty text.
  if (auto* c = dynamic_cast<const TControl*>(control))
    for (const TWinControl* p = c->Parent(); p; p = p->Parent()) path = "/" + p->Name() + path;
  if (!path.empty()) path.erase(0, 1);
  return path.empty() ? NameOf(control) : path + "/" + NameOf(control);
}

std::string DescriptionLine(const std::string& name, const std::string& className, const std::string& caption,
                            const std::string& hint, const std::string& a, const std::string& b) {
  std::string line = name + ": " + className + " \"" + caption + "\" {" + hint + "}";
  // Equal names fail this test and fall to the next branch, which prints the name once: "FMain"
  // and "Panel" give " (FMain; Panel)", while "FMain" twice gives " (FMain)". When both are empty
  // nothing is added.
  if (!a.empty() && !b.empty() && a != b)
    line += " (" + a + "; " + b + ")";
  else if (!a.empty())
    line += " (" + a + ")";
  else if (!b.empty())
    line += " (; " + b + ")";
  return line;
}

TKControlRegistry::TKControlRegistry() {
  {
    TKItemOperations ops;
    ops.GetPath = [](TPersistent* e) {
      auto* item = static_cast<TMenuItem*>(e);
      std::string path = item->Owner() ? NameOf(item->Owner()) + "/" : std::string();
      std::string enclosing;
      // Walks outwards and puts each name in front, so an item Open under File, owned by FMain,
      // gives "FMain/File/Open".
      for (TMenuItem* p = item->ParentItem(); p; p = p->ParentItem()) {
        // The menu's invisible root item has no name and is no part of the
        // path.
        if (!p->Name().empty()) enclosing = p->Name() + "/" + enclosing;
      }
      return path + enclosing + item->Name();
    };
    ops.Describe = [](TPersistent* e) {
      auto* item = static_cast<TMenuItem*>(e);
      return DescriptionLine(item->Name(), item->ClassName(), item->Caption(), item->Hint(), NameOf(item->Owner()),
                             NameOf(item->ParentItem()));
    };
    AddEnabledVisible<TMenuItem>(ops);
    ops.IsActive = [](TPersistent* e) {
      auto* item = static_cast<TMenuItem*>(e);
      return item->OnClick.Assigned() || item->Action() != nullptr;
    };
    // The parent test matters only when a lookup names a parent. With one that is not a TMenu this
    // entry is passed over, and a later, more general one may answer.
    RegisterItemClass<TMenuItem, TMenu>(std::move(ops));
  }
  {
    TKItemOperations ops;
    ops.GetPath = [](TPersistent* e) {
      auto* item = static_cast<TGrpButtonItem*>(e);
      TButtonGroup* group = item->Group();
      // An item outside a group is named by its display name alone. This entry has no property
      // operations, so "ENABLED" and "VISIBLE" read as empty variants and writing them does
      // nothing.
      return group ? group->Name() + "/" + item->DisplayName() : item->DisplayName();
    };
    ops.Describe = [](TPersistent* e) {
      auto* item = static_cast<TGrpButtonItem*>(e);
      return DescriptionLine(item->DisplayName(), item->ClassName(), "", "", PropNameOf(item), NameOf(item->Group()));
    };
    ops.IsActive = &ButtonActive;
    RegisterItemClass<TGrpButtonItem, TButtonGroup>(std::move(ops));
  }
  {
    // A category counts while it holds buttons.
    TKItemOperations ops;
    ops.GetPath = [](TPersistent* e) {
      auto* category = static_cast<TButtonCategory*>(e);
      return PropNameOf(category) + "/" + category->DisplayName();
    };
    ops.Describe = [](TPersistent* e) {
      auto* category = static_cast<TButtonCategory*>(e);
      return DescriptionLine(category->DisplayName(), category->ClassName(), category->Caption(), "",
                             PropNameOf(category), PropNameOf(category));
    };
    ops.IsActive = [](TPersistent* e) { return static_cast<TButtonCategory*>(e)->Items()->Count() > 0; };
    RegisterItemClass<TButtonCategory, TCategoryButtons>(std::move(ops));
  }
  {
    TKItemOperations ops;
    ops.GetPath = [](TPersistent* e) {
      auto* item = static_cast<TButtonItem*>(e);
      TButtonCategory* category = item->Category();
      std::string path;
      auto add = [&](const std::string& part) {
        // Empty parts are skipped together with their slash, so a button "Find" in category
        // "Parts" of an unnamed control gives "Parts/Find" with no leading slash.
        if (part.empty()) return;
        if (!path.empty()) path += "/";
        path += part;
      };
      add(category ? NameOf(category->Buttons()) : std::string());
      add(category ? category->DisplayName() : std::string());
      add(item->DisplayName());
      return path;
    };
    ops.Describe = [](TPersistent* e) {
      auto* item = static_cast<TButtonItem*>(e);
      TButtonCategory* category = item->Category();
      return DescriptionLine(item->DisplayName(), item->ClassName(), item->Caption(), item->Hint(),
                             category ? category->DisplayName() : std::string(),
                             category ? NameOf(category->Buttons()) : std::string());
    };
    ops.IsActive = &ButtonActive;
    RegisterItemClass<TButtonItem, TButtonCategory>(std::move(ops));
  }
  {
    TKItemOperations ops;
    ops.GetPath = [](TPersistent* e) {
      auto* a = static_cast<TCustomAction*>(e);
      return NameOf(a->Owner()) + "/" + a->Name();
    };
    ops.Describe = [](TPersistent* e) {
      auto* a = static_cast<TCustomAction*>(e);
      return DescriptionLine(a->Name(), a->ClassName(), a->Caption(), a->Hint(), NameOf(a->Owner()), "");
    };
    AddEnabledVisible<TCustomAction>(ops);
    // Only a handler assigned to OnExecute makes an action active; whether it is enabled plays no
    // part.
    ops.IsActive = [](TPersistent* e) { return static_cast<TCustomAction*>(e)->OnExecute.Assigned(); };
    RegisterItemClass<TCustomAction, TCustomAction>(std::move(ops));
  }
  // The three button classes must stand before TControl, whose test is always true; behind it, a
  // button with neither a click handler nor an action would count as active.
  RegisterItemClass<TButton, TComponent>(ControlOperations<TButton>(&ClickedOrAction));
  RegisterItemClass<TToolButton, TComponent>(ControlOperations<TToolButton>(&ClickedOrAction));
  RegisterItemClass<TSpeedButton, TComponent>(ControlOperations<TSpeedButton>(&ClickedOrAction));
  {
    // A column is named after its grid and told apart by its UI number,
    // which stays with it when the columns are moved.
    TKItemOperations ops;
    ops.GetPath = [](TPersistent* e) {
      auto* column = static_cast<TQXGridColumn*>(e);
      return ControlPath(column->Grid()) + "/" + column->DisplayName() + std::to_string(column->UI());
    };
    ops.Describe = [](TPersistent* e) {
      auto* column = static_cast<TQXGridColumn*>(e);
      // A column without a field shows its UI number in the angle brackets instead, so the line
      // ends in, say, " <PRICE>" or " <7>".
      std::string field = column->Field() ? column->Field()->FieldName() : std::to_string(column->UI());
      return DescriptionLine(column->DisplayName(), column->ClassName(), column->Title()->Caption(), "",
                             column->Collection() ? column->Collection()->PropName() : std::string(), "") +
             " <" + field + ">";
    };
    AddColumnProperties<TQXGridColumn>(ops);
    RegisterItemClass<TQXGridColumn, TQXDWGrid>(std::move(ops));
  }
  {
    // A column of a platform data-aware grid: named after its grid, with
    // the data grid's columns' properties.
    TKItemOperations ops;
    ops.GetPath = [](TPersistent* e) {
      auto* column = static_cast<TColumn*>(e);
      return ControlPath(column->Grid()) + "/" + column->DisplayName();
    };
    ops.Describe = [](TPersistent* e) {
      auto* column = static_cast<TColumn*>(e);
      std::string line = DescriptionLine(column->DisplayName(), column->ClassName(), column->Title()->Caption(), "",
                                         PropNameOf(column), "");
      if (!column->FieldName().empty()) line += " <" + column->FieldName() + ">";
      return line;
    };
    AddColumnProperties<TColumn>(ops);
    RegisterItemClass<TColumn, TDBGrid>(std::move(ops));
  }
  // Catches the controls that no earlier entry took. It has to precede TComponent, whose entry
  // would give them a path by owner instead of by parents and no "ENABLED" or "VISIBLE".
  RegisterItemClass<TControl, TComponent>(ControlOperations<TControl>([](TPersistent*) { return true; }));
  {
    // The last resort for components, which offers no properties. A component class registered
    // behind this entry would not be found by a lookup without a parent, because this one fits
    // first.
    TKItemOperations ops;
    ops.GetPath = [](TPersistent* e) {
      auto* c = static_cast<TComponent*>(e);
      return NameOf(c->Owner()) + "/" + c->Name();
    };
    ops.Describe = [](TPersistent* e) {
      auto* c = static_cast<TComponent*>(e);
      return DescriptionLine(c->Name(), c->ClassName(), "", "", NameOf(c->Owner()), "");
    };
    ops.IsActive = [](TPersistent*) { return true; };
    RegisterItemClass<TComponent, TComponent>(std::move(ops));
  }
  // The items of the action bars.
  RegisterItemClass<TActionClientItem, TActionMainMenuBar>(ActionBarItemOperations());
  // An entry tests for a single parent class, so each bar needs its own. A lookup without a parent
  // stops at the main menu bar's entry, which does no harm as the operations are the same.
  RegisterItemClass<TActionClientItem, TActionToolBar>(ActionBarItemOperations());
  // The containers' item collections, stepped through by index.
  RegisterItemClass<TCollection, TQXDWGrid>(CollectionOperations());
  // Enumerate looks a collection up with its container as the parent, so a container whose
  // collection has no entry here would yield no items, even when it is registered as a container
  // below.
  RegisterItemClass<TCollection, TDBGrid>(CollectionOperations());
  RegisterItemClass<TCollection, TActionMainMenuBar>(CollectionOperations());
  RegisterItemClass<TCollection, TActionToolBar>(CollectionOperations());
  RegisterItemClass<TCollection, TButtonGroup>(CollectionOperations());
  RegisterItemClass<TCollection, TCategoryButtons>(CollectionOperations());
  RegisterItemClass<TCollection, TButtonCategory>(CollectionOperations());
  RegisterContainer<TQXDWGrid>([](TPersistent* e) -> TPersistent* { return static_cast<TQXDWGrid*>(e)->Columns(); });
  RegisterContainer<TDBGrid>([](TPersistent* e) -> TPersistent* { return static_cast<TDBGrid*>(e)->Columns(); });
  RegisterContainer<TActionMainMenuBar>(
      [](TPersistent* e) { return ActionBarItems(static_cast<TActionMainMenuBar*>(e)); });
  RegisterContainer<TActionToolBar>([](TPersistent* e) { return ActionBarItems(static_cast<TActionToolBar*>(e)); });
  RegisterContainer<TButtonGroup>([](TPersistent* e) -> TPersistent* { return static_cast<TButtonGroup*>(e)->Items(); });
  // Category buttons are walked in two levels: Enumerate on the control passes the categories that
  // hold buttons, and a further call on each category passes its active buttons.
  RegisterContainer<TCategoryButtons>(
      [](TPersistent* e) -> TPersistent* { return static_cast<TCategoryButtons*>(e)->Categories(); });
  RegisterContainer<TButtonCategory>(
      [](TPersistent* e) -> TPersistent* { return static_cast<TButtonCategory*>(e)->Items(); });
}

const TKContainerEntry* TKControlRegistry::FindContainer(TPersistent* container) const {
  if (!container) return nullptr;
  // The tests are dynamic casts, so a class derived from a registered container fits as well.
  for (const TKContainerEntry& entry : containers_)
    if (entry.FitsContainer(container)) return &entry;
  return nullptr;
}

void TKControlRegistry::Enumerate(TPersistent* container, const std::function<void(TPersistent*)>& visitor) const {
  const TKContainerEntry* entry = FindContainer(container);
  TPersistent* items = entry ? entry->GetItems(container) : nullptr;
  // This one check also covers a null container, an unknown one and one without a collection,
  // since a null element finds no entry.
  const TKItemClassEntry* itemsEntry = FindItemClass(items, container);
  if (!itemsEntry || !itemsEntry->Operations.FirstChild || !itemsEntry->Operations.NextChild) return;
  int index = 0;
  // The index passed on is that of the current child, as NextChild adds the 1 itself. A visitor
  // must not remove items: taking out item 0 moves item 1 into its place, and the next step would
  // skip it.
  for (TPersistent* child = itemsEntry->Operations.FirstChild(items, 0); child;
       child = itemsEntry->Operations.NextChild(items, index++)) {
    // The container is given as the parent so that the child's entry fits this container; a child
    // without an entry is passed on as active.
    if (IsActive(child, FindItemClass(child, container))) visitor(child);
  }
}

const TKItemClassEntry* TKControlRegistry::FindItemClass(TPersistent* element, TPersistent* parent) const {
  if (!element) return nullptr;
  // The pointer returned points into the vector, so it must not be kept across a later
  // RegisterItemClass, which may move the entries.
  for (const TKItemClassEntry& entry : entries_)
    if (entry.FitsItem(element) && (!parent || entry.FitsParent(parent))) return &entry;
  return nullptr;
}

bool TKControlRegistry::IsActive(TPersistent* element, const TKItemClassEntry* entry) const {
  return !entry || !entry->Operations.IsActive || entry->Operations.IsActive(element);
}

TVariant TKControlRegistry::GetProperty(TPersistent* element, const std::string& name) const {
  // No parent is given here or in the three methods below, so the element's own class alone
  // selects the entry. An unknown element, or an entry without the operation, gives an empty
  // result.
  const TKItemClassEntry* entry = FindItemClass(element);
  return entry && entry->Operations.GetProperty ? entry->Operations.GetProperty(element, name) : TVariant();
}

void TKControlRegistry::SetProperty(TPersistent* element, const std::string& name, const TVariant& value) const {
  const TKItemClassEntry* entry = FindItemClass(element);
  if (entry && entry->Operations.SetProperty) entry->Operations.SetProperty(element, name, value);
}

std::string TKControlRegistry::GetPath(TPersistent* element) const {
  const TKItemClassEntry* entry = FindItemClass(element);
  return entry && entry->Operations.GetPath ? entry->Operations.GetPath(element) : std::string();
}

std::string TKControlRegistry::Describe(TPersistent* element) const {
  const TKItemClassEntry* entry = FindItemClass(element);
  return entry && entry->Operations.Describe ? entry->Operations.Describe(element) : std::string();
}

TKControlRegistry& ControlRegistry() {
  // The table is built on the first call, and later calls share that object, so an entry
  // registered through one reference is seen by all callers.
  static TKControlRegistry registry;
  return registry;
}

}  // namespace qx::client
