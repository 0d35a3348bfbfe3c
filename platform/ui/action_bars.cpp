/*
 * Turns a tree of action items into tool bar buttons and menus and keeps the controls in step with
 * it. An edit to an item reaches TActionClients::Update, climbs through BarItem to the bar entry,
 * and the entry's control queues a rebuild that ends in its BuildItems. Entry and control are
 * linked by two pointers, the entry's bar_ and the control's manager_; SetActionBar and
 * SetActionManager keep them in agreement and call each other to do so. Colour and style changes
 * go straight to ColorsChanged without a rebuild.
 */
#include "platform/ui/action_bars.h"

#include <QApplication>
#include <QMenuBar>
#include <QTimer>

#include <algorithm>

#include "platform/ui/forms.h"
#include "platform/ui/qt/host.h"

namespace qx::platform {

namespace {

// The match is exact and case-sensitive. XPStyle compares with the same "XP Style" text, so the
// two must change together.
bool IsBarStyle(const std::string& style) { return style == "Standard" || style == "XP Style"; }

// The XP look without a colour map of the form's own.
constexpr TColor kXPHighlight = 0xEED2C1;
constexpr TColor kXPSelected = 0xE2B598;

}  // namespace

// ---------------------------------------------------------------------------
// Menu items of the bars

// A menu item bound to an action that hides the action's shortcut when its
// bar item asks so. It copies the item's choice: the bar item may go
// before the menu is built again.
class TActionMenuItem : public TMenuItem {
 public:
  TActionMenuItem(TComponent* owner, bool showShortCut) : TMenuItem(owner), showShortCut_(showShortCut) {}
  // The base class runs first and may take the shortcut from the action, so it is cleared
  // afterwards, on every change of the action and not just once.
  void ActionChange(TBasicAction* action) override {
    TMenuItem::ActionChange(action);
    if (!showShortCut_) SetShortCut(0);
  }

 private:
  bool showShortCut_;
};

namespace {

// Adds the visible items under parent, drop-downs with their own items.
void AddMenuItems(TMenuItem* parent, TActionClients* items) {
  for (int i = 0; i < items->Count(); ++i) {
    TActionClientItem* item = items->Items(i);
    // Skipping a hidden item skips its whole subtree too, since the recursion below is not
    // reached.
    if (!item->Visible()) continue;
    auto* menuItem = new TActionMenuItem(nullptr, item->ShowShortCut());
    parent->Add(menuItem);
    if (item->Separator()) {
      // A bar separator may be written "|" or "-"; in the menu both become "-".
      menuItem->SetCaption("-");
      continue;
    }
    if (item->Action())
      menuItem->SetAction(item->Action());
    else
      menuItem->SetCaption(item->Caption());
    if (item->HasItems()) AddMenuItems(menuItem, item->Items());
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Items

TActionClientItem::TActionClientItem(TCollection* collection)
    : TCollectionItem(collection), items_(std::make_unique<TActionClients>(this)) {}

// Defined here, where TActionClients is complete, because the unique_ptr needs the full type to
// delete it.
TActionClientItem::~TActionClientItem() = default;

// The previous action keeps its notification to the manager, as other items may still use it; a
// later removal that matches no item changes nothing in the items.
void TActionClientItem::SetAction(TCustomAction* action) {
  if (action == action_) return;
  action_ = action;
  // The manager hears of the action's end and drops it from its items.
  if (action)
    if (TActionManager* manager = ActionManager()) action->FreeNotification(manager);
  Changed(false);
}

std::string TActionClientItem::Caption() const { return action_ ? action_->Caption() : caption_; }

// The text is stored even while an action is set, but Caption() goes on giving the action's
// caption until the action is gone.
void TActionClientItem::SetCaption(const std::string& caption) {
  if (caption == caption_) return;
  caption_ = caption;
  Changed(false);
}

void TActionClientItem::SetVisible(bool on) {
  if (on == visible_) return;
  visible_ = on;
  Changed(false);
}

void TActionClientItem::SetShowCaption(bool on) {
  if (on == showCaption_) return;
  showCaption_ = on;
  Changed(false);
}

void TActionClientItem::SetShowShortCut(bool on) {
  if (on == showShortCut_) return;
  showShortCut_ = on;
  Changed(false);
}

bool TActionClientItem::HasItems() const { return items_ && items_->Count() > 0; }

// Goes from the item to its collection, up to the bar entry and on to the manager; nullptr as soon
// as one link is missing.
TActionManager* TActionClientItem::ActionManager() const {
  auto* clients = dynamic_cast<TActionClients*>(Collection());
  TActionBarItem* bar = clients ? clients->BarItem() : nullptr;
  return bar ? bar->ActionManager() : nullptr;
}

// Tries the separator name, then the caption without its hotkey mark, then the action's name, and
// leaves the rest to the base class.
std::string TActionClientItem::DisplayName() const {
  if (Separator()) return "Separator";
  std::string caption = StripHotkey(Caption());
  if (!caption.empty()) return caption;
  if (action_) return action_->Name();
  return TCollectionItem::DisplayName();
}

// The action is shared with the source, while the nested items are copied through their own
// collection. A source of another class is left to the base class.
void TActionClientItem::Assign(const TPersistent& source) {
  auto* other = dynamic_cast<const TActionClientItem*>(&source);
  if (!other) {
    TCollectionItem::Assign(source);
    return;
  }
  SetAction(other->action_);
  caption_ = other->caption_;
  visible_ = other->visible_;
  showCaption_ = other->showCaption_;
  showShortCut_ = other->showShortCut_;
  items_->Assign(*other->items_);
  // The plain fields above were written past their setters, so this call reports them together.
  Changed(false);
}

const TMetaClass& TActionClientItem::StaticClass() {
  static const TMetaClass meta =
      TMetaClass::Of<TActionClientItem, TCollectionItem>("TActionClientItem", [](TClassBuilder<TActionClientItem>& b) {
        b.Component("Action", &TActionClientItem::Action, &TActionClientItem::SetAction);
        // An item with an action shows the action's caption: only the
        // item's own is stored.
        b.String("Caption", &TActionClientItem::Caption, &TActionClientItem::SetCaption)
            .Stored([](const TPersistent& o) { return !static_cast<const TActionClientItem&>(o).Action(); });
        b.Object("Items", &TActionClientItem::Items)
            .Stored([](const TPersistent& o) { return static_cast<const TActionClientItem&>(o).HasItems(); });
        // These three defaults repeat the field initialisers in the class; a change to one side
        // needs the other.
        b.Boolean("ShowCaption", &TActionClientItem::ShowCaption, &TActionClientItem::SetShowCaption).Default(true);
        b.Boolean("ShowShortCut", &TActionClientItem::ShowShortCut, &TActionClientItem::SetShowShortCut).Default(true);
        b.Boolean("Visible", &TActionClientItem::Visible, &TActionClientItem::SetVisible).Default(true);
      });
  return meta;
}

TActionClients::TActionClients(TPersistent* owner) : TCollection(ItemClassOf<TActionClientItem>(), owner) {
  SetPropName("Items");
}

TActionClientItem* TActionClients::AddAction(TCustomAction* action) {
  TActionClientItem* item = Add();
  item->SetAction(action);
  return item;
}

// The item counts as a separator only while it has no action: giving it one later turns it into an
// ordinary item.
TActionClientItem* TActionClients::AddSeparator() {
  TActionClientItem* item = Add();
  item->SetCaption("|");
  return item;
}

// Climbs owner by owner until it meets an entry. For items two drop-downs deep, the first call
// finds the inner drop-down item, the second the outer one, and the third the entry itself. A
// chain that ends elsewhere gives nullptr.
TActionBarItem* TActionClients::BarItem() const {
  TPersistent* owner = GetOwner();
  if (auto* bar = dynamic_cast<TActionBarItem*>(owner)) return bar;
  auto* item = dynamic_cast<TActionClientItem*>(owner);
  auto* clients = item ? dynamic_cast<TActionClients*>(item->Collection()) : nullptr;
  return clients ? clients->BarItem() : nullptr;
}

// Which item changed is ignored: the bar is always rebuilt as a whole.
void TActionClients::Update(TCollectionItem*) {
  if (TActionBarItem* bar = BarItem()) bar->ItemsChanged();
}

const TMetaClass& TActionClients::StaticClass() {
  static const TMetaClass meta = TMetaClass::Of<TActionClients, TCollection>("TActionClients", [](auto&) {});
  return meta;
}

// ---------------------------------------------------------------------------
// Bar entries

TActionBarItem::TActionBarItem(TCollection* collection)
    : TCollectionItem(collection), items_(std::make_unique<TActionClients>(this)) {}

TActionBarItem::~TActionBarItem() = default;

// Letting the bar go while the entry is still intact clears the link and queues a rebuild, which
// then finds no entry for the bar and shows nothing.
void TActionBarItem::BeforeDestruction() {
  SetActionBar(nullptr);
  TCollectionItem::BeforeDestruction();
}

TActionManager* TActionBarItem::ActionManager() const {
  auto* bars = dynamic_cast<TActionBars*>(Collection());
  return bars ? bars->Manager() : nullptr;
}

// Moves the link in three steps: the bar shown so far is released, the new bar is taken from
// whichever entry or manager had it, and then both sides are joined. The released bar keeps its
// manager and only loses its items.
void TActionBarItem::SetActionBar(TActionBarShell* bar) {
  if (bar == bar_) return;
  if (TActionBarShell* old = bar_) {
    bar_ = nullptr;
    old->ItemsChanged();
  }
  if (!bar) return;
  TActionManager* manager = ActionManager();
  // A bar shows one entry: the one that had it lets it go.
  if (bar->manager_ && bar->manager_ != manager) bar->SetActionManager(nullptr);
  if (TActionBarItem* other = manager ? manager->FindActionBar(bar) : nullptr) other->bar_ = nullptr;
  // Must be set before SetActionManager is called: that method looks for an entry showing the bar
  // and adds a new one when it finds none, which would leave the bar with two entries.
  bar_ = bar;
  if (bar->manager_ != manager) bar->SetActionManager(manager);
  bar->ItemsChanged();
}

void TActionBarItem::ItemsChanged() {
  if (bar_) bar_->ItemsChanged();
}

std::string TActionBarItem::DisplayName() const {
  if (bar_) return bar_->BarControl()->Name();
  return "(No ActionBar)";
}

const TMetaClass& TActionBarItem::StaticClass() {
  static const TMetaClass meta =
      TMetaClass::Of<TActionBarItem, TCollectionItem>("TActionBarItem", [](TClassBuilder<TActionBarItem>& b) {
        b.Object("Items", &TActionBarItem::Items);
      });
  return meta;
}

TActionBars::TActionBars(TActionManager* manager)
    : TCollection(ItemClassOf<TActionBarItem>(), manager), manager_(manager) {
  SetPropName("ActionBars");
}

const TMetaClass& TActionBars::StaticClass() {
  static const TMetaClass meta = TMetaClass::Of<TActionBars, TCollection>("TActionBars", [](auto&) {});
  return meta;
}

// ---------------------------------------------------------------------------
// The manager

TActionManager::TActionManager(TComponent* owner)
    : TCustomActionList(owner), actionBars_(std::make_unique<TActionBars>(this)) {}

TActionManager::~TActionManager() { Teardown(); }

void TActionManager::BeforeDestruction() {
  // The entries let go of their controls before they are deleted. The controls' own pointers to
  // the manager are cleared separately, when ShellNotification hears of its removal.
  for (int i = 0; i < actionBars_->Count(); ++i) actionBars_->Items(i)->SetActionBar(nullptr);
  actionBars_->Clear();
  TCustomActionList::BeforeDestruction();
}

TActionBarItem* TActionManager::FindActionBar(const TActionBarShell* bar) const {
  // Entries without a control hold nullptr, so a search for nullptr would otherwise match the
  // first of them.
  if (!bar) return nullptr;
  for (int i = 0; i < actionBars_->Count(); ++i)
    if (actionBars_->Items(i)->ActionBar() == bar) return actionBars_->Items(i);
  return nullptr;
}

void TActionManager::SetStyle(const std::string& style) {
  // Checked before anything is stored, so a refused name leaves the current style in place.
  if (!IsBarStyle(style)) throw EInvalidOperation("Unknown action bar style \"" + style + "\"");
  if (style == style_) return;
  style_ = style;
  // The style affects only the button faces, which are worked out when asked for, so the bars need
  // new colours but no new buttons.
  for (int i = 0; i < actionBars_->Count(); ++i)
    if (TActionBarShell* bar = actionBars_->Items(i)->ActionBar()) bar->ColorsChanged();
}

// Writes the fields directly, so no change is reported per item; Notification calls ItemsChanged
// once for each entry afterwards. On a tool bar, an item left with neither action nor items is
// then built as a disabled button.
void TActionManager::DropAction(TActionClients* items, TCustomAction* action) {
  for (int i = 0; i < items->Count(); ++i) {
    TActionClientItem* item = items->Items(i);
    if (item->action_ == action) {
      // Keeps the caption the item showed.
      item->caption_ = action->Caption();
      item->action_ = nullptr;
    }
    DropAction(item->Items(), action);
  }
}

void TActionManager::Notification(TComponent* component, TOperation operation) {
  TCustomActionList::Notification(component, operation);
  if (operation != TOperation::opRemove) return;
  if (auto* action = dynamic_cast<TCustomAction*>(component)) {
    for (int i = 0; i < actionBars_->Count(); ++i) {
      DropAction(actionBars_->Items(i)->Items(), action);
      actionBars_->Items(i)->ItemsChanged();
    }
  }
}

const TMetaClass& TActionManager::StaticClass() {
  static const TMetaClass meta =
      TMetaClass::Of<TActionManager, TCustomActionList>("TActionManager", [](TClassBuilder<TActionManager>& b) {
        b.Object("ActionBars", &TActionManager::ActionBars);
        b.String("Style", &TActionManager::Style, &TActionManager::SetStyle);
      });
  return meta;
}

// ---------------------------------------------------------------------------
// Colour maps

TCustomActionBarColorMap::TCustomActionBarColorMap(TComponent* owner) : TComponent(owner) {}

TCustomActionBarColorMap::~TCustomActionBarColorMap() { Teardown(); }

void TCustomActionBarColorMap::BeforeDestruction() {
  // Takes the list away first and clears each bar's pointer directly, since SetColorMap would edit
  // the list being walked. With no map, ColorsChanged puts the bars back on the system colours.
  std::vector<TActionBarShell*> bars = std::move(bars_);
  // A moved-from vector has no guaranteed contents, so it is emptied explicitly.
  bars_.clear();
  for (TActionBarShell* bar : bars) {
    bar->colorMap_ = nullptr;
    bar->ColorsChanged();
  }
  TComponent::BeforeDestruction();
}

// Stores the colours without telling any bar, which suits a constructor, where none can be
// attached yet. Later changes belong in the setters, which go through Set.
void TCustomActionBarColorMap::SetDefaults(TColor color, TColor fontColor, TColor highlight, TColor btnSelected,
                                           TColor unused) {
  color_ = color;
  fontColor_ = fontColor;
  highlightColor_ = highlight;
  btnSelectedColor_ = btnSelected;
  unusedColor_ = unused;
}

void TCustomActionBarColorMap::Set(TColor& field, TColor value) {
  if (field == value) return;
  field = value;
  // Walks a copy, so a bar that joins or leaves the map during ColorsChanged does not upset the
  // loop.
  std::vector<TActionBarShell*> bars = bars_;
  for (TActionBarShell* bar : bars) bar->ColorsChanged();
}

const TMetaClass& TCustomActionBarColorMap::StaticClass() {
  using M = TCustomActionBarColorMap;
  static const TMetaClass meta = TMetaClass::Of<M, TComponent>("TCustomActionBarColorMap", [](TClassBuilder<M>& b) {
    b.Integer("BtnSelectedColor", &M::BtnSelectedColor, &M::SetBtnSelectedColor);
    b.Integer("Color", &M::Color, &M::SetColor);
    b.Integer("FontColor", &M::FontColor, &M::SetFontColor);
    b.Integer("HighlightColor", &M::HighlightColor, &M::SetHighlightColor);
    b.Integer("UnusedColor", &M::UnusedColor, &M::SetUnusedColor);
  });
  return meta;
}

const TMetaClass& TStandardColorMap::StaticClass() {
  static const TMetaClass meta = TMetaClass::Of<TStandardColorMap, TCustomActionBarColorMap>("TStandardColorMap", [](auto&) {});
  return meta;
}

TXPColorMap::TXPColorMap(TComponent* owner) : TCustomActionBarColorMap(owner) {
  // The highlight and selected colours are the ones FaceColor falls back to without a map, so
  // attaching this map leaves those faces unchanged; the font goes from clBtnText to clMenuText.
  SetDefaults(clBtnFace, clMenuText, kXPHighlight, kXPSelected, clWindow);
}

const TMetaClass& TXPColorMap::StaticClass() {
  static const TMetaClass meta = TMetaClass::Of<TXPColorMap, TCustomActionBarColorMap>("TXPColorMap", [](auto&) {});
  return meta;
}

// ---------------------------------------------------------------------------
// The bars' shared part

TActionBarShell::~TActionBarShell() = default;

void TActionBarShell::SetActionManager(TActionManager* manager) {
  if (manager == manager_) return;
  if (manager_) {
    // The old manager's entry loses its control but stays in the list with its items, ready for
    // another bar.
    if (TActionBarItem* entry = manager_->FindActionBar(this)) entry->bar_ = nullptr;
    manager_->RemoveFreeNotification(control_);
  }
  // Set before an entry is added below: SetActionBar then sees that the bar already has this
  // manager and does not call back into this method.
  manager_ = manager;
  if (manager) {
    manager->FreeNotification(control_);
    if (!manager->FindActionBar(this)) manager->ActionBars()->Add()->SetActionBar(this);
  }
  ItemsChanged();
  ColorsChanged();
}

TActionBarItem* TActionBarShell::ActionClient() const { return manager_ ? manager_->FindActionBar(this) : nullptr; }

// A bar stands in the list of one map at most, the one colorMap_ names. The map uses that list to
// reach its bars and to clear their pointers when it goes.
void TActionBarShell::SetColorMap(TCustomActionBarColorMap* map) {
  if (map == colorMap_) return;
  if (colorMap_) {
    auto& bars = colorMap_->bars_;
    bars.erase(std::remove(bars.begin(), bars.end(), this), bars.end());
  }
  colorMap_ = map;
  if (map) map->bars_.push_back(this);
  ColorsChanged();
}

bool TActionBarShell::XPStyle() const { return manager_ && manager_->Style() == "XP Style"; }

void TActionBarShell::RecreateControls() {
  // Cleared before building, so a timer still waiting finds nothing to do, and a change made
  // during the build can queue a new one.
  rebuildPending_ = false;
  if (destroying_) return;
  TActionBarItem* entry = ActionClient();
  BuildItems(entry ? entry->Items() : nullptr);
}

void TActionBarShell::ItemsChanged() {
  // The flag merges requests: ten items added in one event handler lead to one rebuild. Without a
  // widget there is nothing to tie the timer to, so nothing is queued.
  if (rebuildPending_ || destroying_ || !WidgetOf(control_)) return;
  rebuildPending_ = true;
  QueueBuild(0);
}

void TActionBarShell::QueueBuild(int delayMilliseconds) {
  // Dropped with the window when the bar goes first.
  QTimer::singleShot(delayMilliseconds, WidgetOf(control_), [this] {
    if (!rebuildPending_ || destroying_) return;
    // While a menu is open its items stay as they are.
    if (QApplication::activePopupWidget()) {
      // rebuildPending_ stays true while waiting, so further changes start no second timer; the
      // open menu is checked again every 50 ms.
      QueueBuild(50);
      return;
    }
    Guarded([this] { RecreateControls(); });
  });
}

void TActionBarShell::ShellNotification(TComponent* component, TOperation operation) {
  if (operation != TOperation::opRemove || component != manager_) return;
  // The manager is on its way out, so its entries are not searched; forgetting the pointer is
  // enough for the queued rebuild to show no items.
  manager_ = nullptr;
  ItemsChanged();
  ColorsChanged();
}

// Has to run from the control's BeforeDestruction, while the derived class is whole, because
// SetColorMap may call the virtual ColorsChanged. The flag is set first, so queued rebuilds and
// later requests do nothing.
void TActionBarShell::ShellDestroying() {
  destroying_ = true;
  SetColorMap(nullptr);
  if (manager_)
    if (TActionBarItem* entry = manager_->FindActionBar(this)) entry->bar_ = nullptr;
  manager_ = nullptr;
}

namespace {

// The properties both bar controls publish.
template <class C>
void PublishBar(TClassBuilder<C>& b) {
  using S = TActionBarShell;
  // The methods are members of TActionBarShell; the casts retype them as members of the control
  // class C, which the builder is made for.
  b.Component("ActionManager", static_cast<TActionManager* (C::*)() const>(&S::ActionManager),
              static_cast<void (C::*)(TActionManager*)>(&S::SetActionManager));
  b.Component("ColorMap", static_cast<TCustomActionBarColorMap* (C::*)() const>(&S::ColorMap),
              static_cast<void (C::*)(TCustomActionBarColorMap*)>(&S::SetColorMap));
}

}  // namespace

// ---------------------------------------------------------------------------
// Action tool bar

// A button of an action tool bar: the bar item's choices are copied when
// it is built, the faces take the colour map's colours in the XP style.
class TActionToolButton : public TToolButton {
 public:
  TActionToolButton(TActionToolBar* bar, bool showCaption) : TToolButton(bar), bar_(bar), showCaption_(showCaption) {}

 protected:
  void ActionChange(TBasicAction* action, bool checkDefaults) override {
    TToolButton::ActionChange(action, checkDefaults);
    // Runs after the base class on each change of the action, so a new action caption does not
    // reappear on an image-only button.
    if (!showCaption_) SetCaption("");
  }
  TColor FaceColor() const override {
    // A disabled button or a separator keeps the bar's colour even under the mouse. Below, down or
    // pressed is tested before hover, so a button held under the mouse gets the selected colour,
    // not the highlight.
    if (!bar_->XPStyle() || !Enabled() || IsSeparator()) return bar_->Color();
    TCustomActionBarColorMap* map = bar_->ColorMap();
    if (Down() || Pressed()) return map ? map->BtnSelectedColor() : kXPSelected;
    if (MouseInside()) return map ? map->HighlightColor() : kXPHighlight;
    return bar_->Color();
  }

 private:
  TActionToolBar* bar_;
  bool showCaption_;
};

// The item pointer serves as a key for ButtonOf. The button is a plain pointer that BuildItems
// deletes, while the drop-down menu is owned here and must outlast the button that uses it.
struct TActionToolBar::Shown {
  const TActionClientItem* item;
  TToolButton* button;
  std::unique_ptr<TMenuItem> menu;
};

TActionToolBar::TActionToolBar(TComponent* owner) : TToolBar(owner), TActionBarShell(this) {
  SetShowCaptions(true);
  SetList(true);
  SetFlat(true);
  SetWrapable(false);
}

TActionToolBar::~TActionToolBar() { Teardown(); }

void TActionToolBar::BeforeDestruction() {
  ShellDestroying();
  TToolBar::BeforeDestruction();
}

TToolButton* TActionToolBar::ButtonOf(const TActionClientItem* item) const {
  // The items may have changed since the buttons were made.
  if (RebuildPending()) return nullptr;
  // Only addresses are compared; the stored item is not followed.
  for (const Shown& s : shown_)
    if (s.item == item) return s.button;
  return nullptr;
}

void TActionToolBar::Notification(TComponent* component, TOperation operation) {
  TToolBar::Notification(component, operation);
  ShellNotification(component, operation);
}

void TActionToolBar::BuildItems(TActionClients* items) {
  // Holds back alignment while buttons come and go; the catch block lifts it again, so a failed
  // build does not leave the bar unaligned for good.
  DisableAlign();
  try {
    std::vector<Shown> old = std::move(shown_);
    shown_.clear();
    // All old buttons go first; their menus are freed afterwards with the vector, so no button is
    // left pointing at a deleted menu.
    for (Shown& s : old) delete s.button;
    for (int i = 0; items && i < items->Count(); ++i) {
      TActionClientItem* item = items->Items(i);
      if (!item->Visible()) continue;
      auto* button = new TActionToolButton(this, item->ShowCaption());
      // Recorded before the button is set up, so that if a later step throws, the next build still
      // finds and deletes it. The reference holds only until the next emplace_back, that is, for
      // this pass of the loop.
      Shown& s = shown_.emplace_back(Shown{item, button, nullptr});
      button->SetParent(this);
      if (item->Separator()) {
        button->SetStyle(tbsDivider);
        continue;
      }
      if (item->HasItems()) {
        s.menu = std::make_unique<TActionMenuItem>(nullptr, item->ShowShortCut());
        s.menu->SetCaption(item->Caption());
        AddMenuItems(s.menu.get(), item->Items());
        button->SetStyle(tbsDropDown);
        button->SetMenuItem(s.menu.get());
        if (!item->ShowCaption()) button->SetCaption("");
      }
      // A drop-down may have an action as well; it then gets both the menu and the action. One
      // without an action stays enabled, since it still opens its menu.
      if (item->Action()) {
        button->SetAction(item->Action());
      } else if (!item->HasItems()) {
        // Nothing to run.
        button->SetCaption(item->ShowCaption() ? item->Caption() : "");
        button->SetEnabled(false);
      }
    }
  } catch (...) {
    EnableAlign();
    throw;
  }
  EnableAlign();
}

void TActionToolBar::ColorsChanged() {
  TCustomActionBarColorMap* map = ColorMap();
  SetColor(map ? map->Color() : clBtnFace);
  Font()->SetColor(map ? map->FontColor() : clBtnText);
  // Each button is repainted explicitly, because a change of style or of the highlight colour
  // alone leaves the bar's own colour as it was.
  for (int i = 0; i < ControlCount(); ++i) Controls(i)->Invalidate();
}

const TMetaClass& TActionToolBar::StaticClass() {
  static const TMetaClass meta =
      TMetaClass::Of<TActionToolBar, TToolBar>("TActionToolBar", [](TClassBuilder<TActionToolBar>& b) {
        PublishBar(b);
      });
  return meta;
}

// ---------------------------------------------------------------------------
// Action main menu bar

// The menu of the bar's items; a change to an item's properties fills the
// toolkit's bar again (its items are built anew only when the bar items
// change).
class TActionMenuBarImpl {
 public:
  class Menu : public TMainMenu {
   public:
    explicit Menu(TActionMenuBarImpl* impl) : TMainMenu(nullptr), impl_(impl) {}
    void MenuChanged() override { impl_->FillLater(); }

   private:
    TActionMenuBarImpl* impl_;
  };

  explicit TActionMenuBarImpl(TActionMainMenuBar* bar) : bar_(bar), menu_(new Menu(this)) {
    qbar_ = new QMenuBar(WidgetOf(bar));
    // Keeps the menu bar inside the window on platforms where Qt would otherwise move it to the
    // system's menu bar.
    qbar_->setNativeMenuBar(false);
  }
  // Only the menu is deleted here: the QMenuBar is a child of the bar's widget, and Qt deletes it
  // with its parent.
  ~TActionMenuBarImpl() { delete menu_; }

  void Build(TActionClients* items) {
    // Menu changes made while the items are replaced are ignored through this flag, and one Fill
    // follows at the end. It is reset on an exception too, or later changes would be ignored for
    // good.
    building_ = true;
    try {
      menu_->Items()->Clear();
      if (items) AddMenuItems(menu_->Items(), items);
    } catch (...) {
      building_ = false;
      throw;
    }
    building_ = false;
    Fill();
  }

  void FillLater() {
    // Several property changes in one event lead to a single Fill. The queued call is tied to
    // qbar_, so Qt drops it if the menu bar is destroyed first.
    if (building_ || fillPending_) return;
    fillPending_ = true;
    QMetaObject::invokeMethod(
        qbar_,
        [this] {
          // Cleared before filling, so a change that arrives during Fill is queued again and not
          // lost.
          fillPending_ = false;
          Guarded([this] { Fill(); });
        },
        Qt::QueuedConnection);
  }

  void Fill() {
    BuildMenuBar(qbar_, menu_);
    // The bar is as high as the toolkit's menu bar, items or not.
    bar_->SetHeight(qbar_->sizeHint().height());
    // Comes after SetHeight because it stretches the toolkit's bar over the control's current
    // size.
    Place();
  }

  void Place() { qbar_->setGeometry(0, 0, bar_->Width(), bar_->Height()); }

  QMenuBar* qbar_;
  TActionMainMenuBar* bar_;
  Menu* menu_;
  bool building_ = false;
  bool fillPending_ = false;
};

TActionMainMenuBar::TActionMainMenuBar(TComponent* owner) : TWinControl(owner), TActionBarShell(this) {
  SetHost(std::make_unique<TControlHost>(this, new QxHost<QWidget>(this), 0));
  // Needs the host set just before, as the QMenuBar is created as a child of the control's widget.
  impl_ = std::make_unique<TActionMenuBarImpl>(this);
  SetAlign(alTop);
  SetColor(clBtnFace);
  FillBackground(this);
  // With no items yet, this first fill gives the bar its height.
  impl_->Fill();
}

TActionMainMenuBar::~TActionMainMenuBar() { Teardown(); }

void TActionMainMenuBar::BeforeDestruction() {
  ShellDestroying();
  TWinControl::BeforeDestruction();
}

TMenu* TActionMainMenuBar::Menu() const { return impl_->menu_; }

void TActionMainMenuBar::Notification(TComponent* component, TOperation operation) {
  TWinControl::Notification(component, operation);
  ShellNotification(component, operation);
}

void TActionMainMenuBar::BuildItems(TActionClients* items) { impl_->Build(items); }

// Only the background and font colours are used here; the highlight and selected colours are read
// by the tool bar's buttons.
void TActionMainMenuBar::ColorsChanged() {
  TCustomActionBarColorMap* map = ColorMap();
  SetColor(map ? map->Color() : clBtnFace);
  FillBackground(this);
  Font()->SetColor(map ? map->FontColor() : clBtnText);
}

void TActionMainMenuBar::AlignControls(TRect& r) {
  // Alignment can be asked for before the constructor has created impl_, hence the test. Otherwise
  // the toolkit's bar is refitted to the control each time.
  if (impl_) impl_->Place();
  TWinControl::AlignControls(r);
}

const TMetaClass& TActionMainMenuBar::StaticClass() {
  static const TMetaClass meta =
      TMetaClass::Of<TActionMainMenuBar, TWinControl>("TActionMainMenuBar", [](TClassBuilder<TActionMainMenuBar>& b) {
        PublishBar(b);
      });
  return meta;
}

const TMetaClass& TPopupActionBar::StaticClass() {
  static const TMetaClass meta = TMetaClass::Of<TPopupActionBar, TPopupMenu>("TPopupActionBar", [](auto&) {});
  return meta;
}

}  // namespace qx::platform
