#include "client/control_registry.h"

#include "platform/ui/actions.h"
#include "platform/ui/comctrls.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/menus.h"
#include "platform/ui/stdctrls.h"

namespace qx::client {

using namespace platform;

namespace {

std::string NameOf(const TComponent* c) { return c ? c->Name() : std::string(); }

template <class T>
TVariant ReadEnabledVisible(T* item, const std::string& name) {
  if (name == "ENABLED") return TVariant::Boolean(item->Enabled());
  if (name == "VISIBLE") return TVariant::Boolean(item->Visible());
  return TVariant();
}

template <class T>
void WriteEnabledVisible(T* item, const std::string& name, const TVariant& value) {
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

// The operations of a control class; active: whether it does something.
template <class Control>
TKItemOperations ControlOperations(bool (*active)(TPersistent*)) {
  TKItemOperations ops;
  ops.GetPath = [](TPersistent* e) { return ControlPath(static_cast<Control*>(e)); };
  ops.Describe = [](TPersistent* e) {
    auto* c = static_cast<Control*>(e);
    return DescriptionLine(c->Name(), c->ClassName(), c->Caption(), c->Hint(), NameOf(c->Owner()), NameOf(c->Parent()));
  };
  AddEnabledVisible<TControl>(ops);
  ops.IsActive = active;
  return ops;
}

bool ClickedOrAction(TPersistent* e) {
  auto* c = static_cast<TControl*>(e);
  return c->OnClick.Assigned() || c->Action() != nullptr;
}

}  // namespace

std::string ControlPath(const TComponent* control) {
  std::string path;
  if (auto* c = dynamic_cast<const TControl*>(control))
    for (const TWinControl* p = c->Parent(); p; p = p->Parent()) path = "/" + p->Name() + path;
  if (!path.empty()) path.erase(0, 1);
  return path.empty() ? NameOf(control) : path + "/" + NameOf(control);
}

std::string DescriptionLine(const std::string& name, const std::string& className, const std::string& caption,
                            const std::string& hint, const std::string& a, const std::string& b) {
  std::string line = name + ": " + className + " \"" + caption + "\" {" + hint + "}";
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
    RegisterItemClass<TMenuItem, TMenu>(std::move(ops));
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
    ops.IsActive = [](TPersistent* e) { return static_cast<TCustomAction*>(e)->OnExecute.Assigned(); };
    RegisterItemClass<TCustomAction, TCustomAction>(std::move(ops));
  }
  RegisterItemClass<TButton, TComponent>(ControlOperations<TButton>(&ClickedOrAction));
  RegisterItemClass<TToolButton, TComponent>(ControlOperations<TToolButton>(&ClickedOrAction));
  RegisterItemClass<TSpeedButton, TComponent>(ControlOperations<TSpeedButton>(&ClickedOrAction));
  RegisterItemClass<TControl, TComponent>(ControlOperations<TControl>([](TPersistent*) { return true; }));
  {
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
}

const TKItemClassEntry* TKControlRegistry::FindItemClass(TPersistent* element, TPersistent* parent) const {
  if (!element) return nullptr;
  for (const TKItemClassEntry& entry : entries_)
    if (entry.FitsItem(element) && (!parent || entry.FitsParent(parent))) return &entry;
  return nullptr;
}

bool TKControlRegistry::IsActive(TPersistent* element, const TKItemClassEntry* entry) const {
  return !entry || !entry->Operations.IsActive || entry->Operations.IsActive(element);
}

TVariant TKControlRegistry::GetProperty(TPersistent* element, const std::string& name) const {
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
  static TKControlRegistry registry;
  return registry;
}

}  // namespace qx::client
