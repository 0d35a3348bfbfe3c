/*
 * Holds menus as trees of items and builds Qt menus from them. A change in a tree climbs to its
 * root item and from there to the menu's MenuChanged; a main menu then asks its form for a rebuilt
 * bar, while a pop-up is filled afresh at each showing. Both are filled by FillMenu and end in
 * TMenuItem::Click, as does a matched shortcut. An item has at most one parent, and destroying it
 * destroys the items below it.
 */
#include "platform/ui/menus.h"

#include <QAction>
#include <QCursor>
#include <QMenu>
#include <QMenuBar>

#include <algorithm>

#include "platform/codepage.h"
#include "platform/ui/actions.h"
#include "platform/ui/forms.h"
#include "platform/ui/qt/convert.h"
#include "platform/ui/qt/host.h"

namespace qx::platform {

// A single mark is dropped and a doubled one becomes one: "Save && E&xit" gives "Save & Exit".
std::string StripHotkey(const std::string& caption) {
  std::string out;
  for (std::size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] == '&') {
      if (i + 1 < caption.size() && caption[i + 1] == '&') out += '&';
      if (i + 1 < caption.size()) ++i;
      if (i < caption.size() && caption[i - 1] == '&' && caption[i] != '&') out += caption[i];
      continue;
    }
    out += caption[i];
  }
  return out;
}

TMenuItem::TMenuItem(TComponent* owner) : TComponent(owner) {}

TMenuItem::~TMenuItem() { Teardown(); }

// Unlinking from the parent is also what empties items_ in the loop below: each child deleted
// there takes itself out of its parent's list.
void TMenuItem::BeforeDestruction() {
  actionLink_.reset();
  if (parent_) parent_->Remove(this);
  // The submenu goes with the item, whoever owns its items.
  while (!items_.empty()) delete items_.back();
  TComponent::BeforeDestruction();
}

void TMenuItem::Changed() {
  if (TMenu* m = Menu()) m->MenuChanged();
}

void TMenuItem::UncheckGroup() {
  // Only direct siblings with the same GroupIndex are cleared, so groups 1 and 2 can each keep a
  // checked item under one parent.
  if (!radioItem_ || !parent_) return;
  for (TMenuItem* sibling : parent_->items_)
    if (sibling != this && sibling->radioItem_ && sibling->GroupIndex() == GroupIndex()) sibling->ClearChecked();
}

TBasicAction* TMenuItem::Action() const { return actionLink_ ? actionLink_->Action() : nullptr; }

void TMenuItem::SetAction(TBasicAction* action) {
  if (action == Action()) return;
  actionLink_.reset();
  if (!action) return;
  actionLink_ = std::make_unique<TActionLink>(this, action);
  ActionChange(action);
}

void TMenuItem::ActionChange(TBasicAction* action) {
  if (auto* a = dynamic_cast<TCustomAction*>(action)) ShowCommand(*a);
}

void TMenuItem::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == TOperation::opRemove && actionLink_ && component == actionLink_->Action()) actionLink_.reset();
}

int TMenuItem::MenuIndex() const {
  if (!parent_) return -1;
  auto& list = parent_->items_;
  return static_cast<int>(std::find(list.begin(), list.end(), this) - list.begin());
}

void TMenuItem::SetMenuIndex(int index) {
  if (!parent_) return;
  TMenuItem* p = parent_;
  // Remove clears parent_, hence the copy in p, and Insert throws for an item that still has a
  // parent. The range is the count after removal: of 3 items, moving one to 9 puts it at 2.
  p->Remove(this);
  p->Insert(std::clamp(index, 0, p->Count()), this);
}

void TMenuItem::Add(TMenuItem* item) { Insert(Count(), item); }

void TMenuItem::Insert(int index, TMenuItem* item) {
  if (item->parent_) throw EComponentError("Menu inserted twice");
  index = std::clamp(index, 0, Count());
  items_.insert(items_.begin() + index, item);
  item->parent_ = this;
  Changed();
}

void TMenuItem::Remove(TMenuItem* item) {
  auto it = std::find(items_.begin(), items_.end(), item);
  if (it == items_.end()) return;
  items_.erase(it);
  item->parent_ = nullptr;
  Changed();
}

// Takes the item out of the tree without destroying it, unlike Clear.
void TMenuItem::Delete(int index) {
  if (index < 0 || index >= Count()) throw EListError("Menu index out of range (" + std::to_string(index) + ")");
  Remove(items_[static_cast<std::size_t>(index)]);
}

void TMenuItem::Clear() {
  while (!items_.empty()) delete items_.back();
}

// Searches the direct children only and returns the first match; "E&xit" is found as "exit".
TMenuItem* TMenuItem::Find(const std::string& caption) const {
  std::string wanted = AnsiUpperCase(StripHotkey(caption));
  for (TMenuItem* item : items_)
    if (AnsiUpperCase(StripHotkey(item->Caption())) == wanted) return item;
  return nullptr;
}

void TMenuItem::GetChildren(std::vector<TComponent*>& children, TComponent* root) const {
  for (TMenuItem* item : items_)
    if (item->Owner() == root) children.push_back(item);
}

TComponent* TMenuItem::GetParentComponent() const {
  if (!parent_) return nullptr;
  // menu_ is set on the menu's root item alone, so a top item names the menu as its parent.
  if (parent_->menu_) return parent_->menu_;
  return parent_;
}

void TMenuItem::SetParentComponent(TComponent* parent) {
  TMenuItem* into = nullptr;
  if (auto* menu = dynamic_cast<TMenu*>(parent))
    into = menu->Items();
  else
    into = dynamic_cast<TMenuItem*>(parent);
  if (!into || into == parent_) return;
  if (parent_) parent_->Remove(this);
  into->Add(this);
}

TMenu* TMenuItem::Menu() const {
  const TMenuItem* root = this;
  while (root->parent_) root = root->parent_;
  return root->menu_;
}

void TMenuItem::Click() {
  if (!Enabled()) return;
  // Toggled before the handler runs, so the handler sees the new state.
  if (AutoCheck()) SetChecked(!Checked());
  // The action runs unless OnClick holds a handler of its own; when OnClick is the action's own
  // OnExecute, returning here keeps it from running twice.
  if (TBasicAction* a = Action(); a && !(OnClick.Assigned() && OnClick != a->OnExecute)) {
    a->Execute();
    return;
  }
  OnClick(this);
}

const TMetaClass& TMenuItem::StaticClass() {
  static const TMetaClass meta = TMetaClass::Of<TMenuItem, TComponent>("TMenuItem", [](auto& b) {
    Publish(b);
    b.Boolean("RadioItem", &TMenuItem::RadioItem, &TMenuItem::SetRadioItem).Default(false);
  });
  return meta;
}

// ---------------------------------------------------------------------------

TMenu::TMenu(TComponent* owner) : TComponent(owner), items_(new TMenuItem(this)) { items_->menu_ = this; }

TMenu::~TMenu() = default;

void TMenu::GetChildren(std::vector<TComponent*>& children, TComponent* root) const {
  items_->GetChildren(children, root);
}

void TMenu::SetImages(TImageList* images) {
  // The registration moves with the pointer, so that Notification can reset images_ when the list
  // is destroyed.
  if (images_) images_->RemoveFreeNotification(this);
  images_ = images;
  if (images) images->FreeNotification(this);
}

bool TMenu::IsShortCut(std::uint16_t key, TShiftState shift) {
  TShortCut wanted = ShortCut(key, shift);
  // 0 stands for no shortcut; searching for it would match items that have none.
  if (!wanted) return false;
  std::function<TMenuItem*(TMenuItem*)> find = [&](TMenuItem* parent) -> TMenuItem* {
    for (int i = 0; i < parent->Count(); ++i) {
      TMenuItem* item = parent->Items(i);
      // Skipping the item skips its submenu too: a shortcut under a disabled item does not fire.
      if (!item->Visible() || !item->Enabled()) continue;
      if (item->ShortCut() == wanted) return item;
      if (TMenuItem* sub = find(item)) return sub;
    }
    return nullptr;
  };
  if (TMenuItem* item = find(items_)) {
    item->Click();
    return true;
  }
  return false;
}

void TMenu::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == TOperation::opRemove && component == images_) images_ = nullptr;
}

void TMainMenu::MenuChanged() {
  // The form rebuilds its menu bar from the items once the current event
  // is over (a click on the bar may be what changed them).
  if (auto* form = dynamic_cast<TCustomForm*>(Owner()); form && form->Menu() == this) form->MenuChangedLater();
}

const TMetaClass& TMenu::StaticClass() {
  static const TMetaClass meta = TMetaClass::Of<TMenu, TComponent>(
      "TMenu", [](TClassBuilder<TMenu>& b) { b.Component("Images", &TMenu::Images, &TMenu::SetImages); });
  return meta;
}

const TMetaClass& TMainMenu::StaticClass() {
  static const TMetaClass meta = TMetaClass::Of<TMainMenu, TMenu>("TMainMenu", [](auto&) {});
  return meta;
}

namespace {

// Fills a Qt menu or menu bar with the visible items; choosing one calls
// chosen.
template <class W>
void FillMenu(W* menu, TMenuItem* parent, const std::function<void(TMenuItem*)>& chosen) {
  for (int i = 0; i < parent->Count(); ++i) {
    TMenuItem* item = parent->Items(i);
    if (!item->Visible()) continue;
    if (item->IsLine()) {
      menu->addSeparator();
      continue;
    }
    QString text = qt::ToQString(item->Caption());
    // An item with children becomes a submenu and gets no triggered connection, so opening it does
    // not call chosen.
    if (item->Count() > 0) {
      QMenu* sub = menu->addMenu(text);
      sub->setEnabled(item->Enabled());
      FillMenu(sub, item, chosen);
      continue;
    }
    QAction* action = menu->addAction(text);
    action->setEnabled(item->Enabled());
    // Comes before setChecked, which Qt ignores on an action that is not checkable.
    action->setCheckable(item->Checked() || item->AutoCheck());
    action->setChecked(item->Checked());
    if (item->ShortCut()) action->setShortcutVisibleInContextMenu(true);
    // The shortcut is only text after a tab, which Qt shows in the shortcut column; the key itself
    // is matched by TMenu::IsShortCut.
    if (item->ShortCut()) action->setText(text + "\t" + qt::ToQString(ShortCutToText(item->ShortCut())));
    QObject::connect(action, &QAction::triggered, action, [item, chosen] { chosen(item); });
  }
}

}  // namespace

void BuildMenuBar(QMenuBar* bar, TMenu* menu) {
  // The submenus belong to the bar: they go with the items they showed
  // (later: one of them may be what is being handled now).
  for (QAction* action : bar->actions())
    if (QMenu* sub = action->menu()) sub->deleteLater();
  bar->clear();
  FillMenu(bar, menu->Items(), [](TMenuItem* item) { Guarded([item] { item->Click(); }); });
}

bool PopupMenuItems(TMenuItem* parent, int x, int y, TPopupAlignment alignment) {
  QMenu menu;
  TMenuItem* chosen = nullptr;
  // Only notes the item; the captured reference stays valid because exec below blocks until the
  // menu closes.
  FillMenu(&menu, parent, [&chosen](TMenuItem* item) { chosen = item; });
  if (menu.isEmpty()) return false;
  QPoint at(x, y);
  // Shifted after filling, as the width depends on the items: for x = 200 and a width of 80,
  // paRight starts at 120 and paCenter at 160.
  if (alignment == paRight) at.rx() -= menu.sizeHint().width();
  if (alignment == paCenter) at.rx() -= menu.sizeHint().width() / 2;
  // The chosen item may destroy the menu it belongs to: the click comes
  // after the pop-up is gone.
  menu.exec(at);
  // chosen stays null when the menu is dismissed; the result is still true, as it tells that a
  // menu was shown.
  if (chosen) chosen->Click();
  return true;
}

void TPopupMenu::Popup(int x, int y) {
  // Runs before the items are read, so the handler can still change them.
  OnPopup(this);
  PopupMenuItems(Items(), x, y, alignment_);
}

void TPopupMenu::Notification(TComponent* component, TOperation operation) {
  TMenu::Notification(component, operation);
  if (operation == TOperation::opRemove && component == popupComponent_) popupComponent_ = nullptr;
}

const TMetaClass& TPopupMenu::StaticClass() {
  static const TMetaClass meta = TMetaClass::Of<TPopupMenu, TMenu>("TPopupMenu", [](auto&) {});
  return meta;
}

}  // namespace qx::platform
