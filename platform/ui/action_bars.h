// Action bars: an action manager holds a form's actions (it is their action
// list, so their shortcuts work wherever the focus is on the form) and
// describes the form's command bars. Each entry of its ActionBars lists
// action client items -- an action, a separator ("|" or "-"), or a
// drop-down whose own items open as a menu -- and names the control that
// shows them: an action tool bar or an action main menu bar. An entry
// without a control shows nothing; its actions still answer their
// shortcuts.
//
// The controls follow their items: a change to the items is shown once
// the current event is over (a click on the bar may be what changed
// them), or at once through RecreateControls. What an item shows comes
// from its action and follows it: caption, hint, image, enabling and
// visibility (a hidden action leaves no gap).
//
// A colour map gives the bars that use it their colours; shared by several
// bars, a change reaches them all.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/components.h"
#include "platform/ui/actions.h"
#include "platform/ui/comctrls.h"
#include "platform/ui/menus.h"

namespace qx::platform {

class TActionManager;
class TActionBarItem;
class TActionClients;
class TCustomActionBarColorMap;
class TActionBarShell;

// ---------------------------------------------------------------------------
// Items

class TActionClientItem : public TCollectionItem {
 public:
  explicit TActionClientItem(TCollection* collection);
  ~TActionClientItem() override;

  TCustomAction* Action() const { return action_; }
  void SetAction(TCustomAction* action);
  // The action's caption for an item with an action, else the item's own.
  std::string Caption() const;
  void SetCaption(const std::string& caption);
  bool Separator() const { return !action_ && (caption_ == "|" || caption_ == "-"); }
  // An item that is not visible takes no place on its bar.
  bool Visible() const { return visible_; }
  void SetVisible(bool on);
  // Without it a tool bar shows the image alone.
  bool ShowCaption() const { return showCaption_; }
  void SetShowCaption(bool on);
  // Without it a menu shows no shortcut text beside the caption.
  bool ShowShortCut() const { return showShortCut_; }
  void SetShowShortCut(bool on);
  // The items of a drop-down.
  TActionClients* Items() const { return items_.get(); }
  bool HasItems() const;
  // The action manager the item belongs to, through its bar entry.
  TActionManager* ActionManager() const;

  std::string DisplayName() const override;
  void Assign(const TPersistent& source) override;
  QX_PUBLISHED();

 private:
  friend class TActionManager;
  TCustomAction* action_ = nullptr;
  std::string caption_;
  bool visible_ = true;
  bool showCaption_ = true;
  bool showShortCut_ = true;
  std::unique_ptr<TActionClients> items_;
};

// The items of a bar entry or of a drop-down; owner is the entry or the
// drop-down item.
class TActionClients : public TCollection {
 public:
  explicit TActionClients(TPersistent* owner);
  TActionClientItem* Items(int index) const { return static_cast<TActionClientItem*>(TCollection::Items(index)); }
  TActionClientItem* Add() { return static_cast<TActionClientItem*>(TCollection::Add()); }
  // Adds an item for the action.
  TActionClientItem* AddAction(TCustomAction* action);
  // Adds a separator.
  TActionClientItem* AddSeparator();
  // The entry the items belong to (through any drop-downs), or nullptr.
  TActionBarItem* BarItem() const;
  QX_PUBLISHED();

 protected:
  void Update(TCollectionItem* item) override;
};

// One bar of the manager: its items and the control that shows them.
class TActionBarItem : public TCollectionItem {
 public:
  explicit TActionBarItem(TCollection* collection);
  ~TActionBarItem() override;
  void BeforeDestruction() override;

  TActionClients* Items() const { return items_.get(); }
  TActionBarShell* ActionBar() const { return bar_; }
  // Shows the entry's items on the bar (taking the bar from the entry it
  // showed before); nullptr shows them nowhere.
  void SetActionBar(TActionBarShell* bar);
  TActionManager* ActionManager() const;
  // Tells the bar that the items changed.
  void ItemsChanged();

  std::string DisplayName() const override;
  QX_PUBLISHED();

 private:
  friend class TActionBarShell;
  std::unique_ptr<TActionClients> items_;
  TActionBarShell* bar_ = nullptr;
};

class TActionBars : public TCollection {
 public:
  explicit TActionBars(TActionManager* manager);
  TActionBarItem* Items(int index) const { return static_cast<TActionBarItem*>(TCollection::Items(index)); }
  TActionBarItem* Add() { return static_cast<TActionBarItem*>(TCollection::Add()); }
  TActionManager* Manager() const { return manager_; }
  QX_PUBLISHED();

 private:
  TActionManager* manager_;
};

// ---------------------------------------------------------------------------
// The manager

class TActionManager : public TCustomActionList {
 public:
  explicit TActionManager(TComponent* owner);
  ~TActionManager() override;
  void BeforeDestruction() override;

  TActionBars* ActionBars() const { return actionBars_.get(); }
  // The entry shown by the bar, or nullptr.
  TActionBarItem* FindActionBar(const TActionBarShell* bar) const;
  // "Standard" or "XP Style": how the bars draw their buttons. Another
  // name is refused (EInvalidOperation).
  const std::string& Style() const { return style_; }
  void SetStyle(const std::string& style);

  void Notification(TComponent* component, TOperation operation) override;
  QX_PUBLISHED();

 private:
  friend class TActionClientItem;
  void DropAction(TActionClients* items, TCustomAction* action);
  std::unique_ptr<TActionBars> actionBars_;
  std::string style_ = "Standard";
};

// ---------------------------------------------------------------------------
// Colour maps

class TCustomActionBarColorMap : public TComponent {
 public:
  explicit TCustomActionBarColorMap(TComponent* owner);
  ~TCustomActionBarColorMap() override;
  void BeforeDestruction() override;

  // The bars' background.
  TColor Color() const { return color_; }
  void SetColor(TColor c) { Set(color_, c); }
  TColor FontColor() const { return fontColor_; }
  void SetFontColor(TColor c) { Set(fontColor_, c); }
  // The face of a button under the mouse (XP style).
  TColor HighlightColor() const { return highlightColor_; }
  void SetHighlightColor(TColor c) { Set(highlightColor_, c); }
  // The face of a button held down or checked (XP style).
  TColor BtnSelectedColor() const { return btnSelectedColor_; }
  void SetBtnSelectedColor(TColor c) { Set(btnSelectedColor_, c); }
  // The background of drop-down items the user seldom chooses; kept for
  // the forms that set it (our menus do not fold such items away).
  TColor UnusedColor() const { return unusedColor_; }
  void SetUnusedColor(TColor c) { Set(unusedColor_, c); }
  QX_PUBLISHED();

 protected:
  void SetDefaults(TColor color, TColor fontColor, TColor highlight, TColor btnSelected, TColor unused);

 private:
  friend class TActionBarShell;
  void Set(TColor& field, TColor value);
  std::vector<TActionBarShell*> bars_;
  TColor color_ = clBtnFace;
  TColor fontColor_ = clBtnText;
  TColor highlightColor_ = clBtnFace;
  TColor btnSelectedColor_ = clBtnFace;
  TColor unusedColor_ = clBtnFace;
};

class TStandardColorMap : public TCustomActionBarColorMap {
 public:
  explicit TStandardColorMap(TComponent* owner) : TCustomActionBarColorMap(owner) {}
  QX_PUBLISHED();
};

class TXPColorMap : public TCustomActionBarColorMap {
 public:
  explicit TXPColorMap(TComponent* owner);
  QX_PUBLISHED();
};

// ---------------------------------------------------------------------------
// Bars

// What both bar controls share: the manager, the entry they show and the
// colour map. The control class derives from it and from its control base.
class TActionBarShell {
 public:
  TActionBarShell(const TActionBarShell&) = delete;
  TActionBarShell& operator=(const TActionBarShell&) = delete;

  TActionManager* ActionManager() const { return manager_; }
  // Shows the manager's entry for this bar, adding one when there is none.
  void SetActionManager(TActionManager* manager);
  // The entry shown, or nullptr.
  TActionBarItem* ActionClient() const;
  TCustomActionBarColorMap* ColorMap() const { return colorMap_; }
  void SetColorMap(TCustomActionBarColorMap* map);
  // Builds the shown items now from the entry.
  void RecreateControls();
  // The items changed: they are built again once the current event is
  // over.
  void ItemsChanged();
  TWinControl* BarControl() const { return control_; }
  bool XPStyle() const;

 protected:
  explicit TActionBarShell(TWinControl* control) : control_(control) {}
  virtual ~TActionBarShell();
  // Removes what the bar shows and shows the items (nullptr: none).
  virtual void BuildItems(TActionClients* items) = 0;
  virtual void ColorsChanged() = 0;
  // The control's Notification and BeforeDestruction pass through here.
  void ShellNotification(TComponent* component, TOperation operation);
  void ShellDestroying();
  bool RebuildPending() const { return rebuildPending_; }

 private:
  friend class TCustomActionBarColorMap;
  friend class TActionBarItem;
  friend class TActionManager;
  void QueueBuild(int delayMilliseconds);
  TWinControl* control_;
  TActionManager* manager_ = nullptr;
  TCustomActionBarColorMap* colorMap_ = nullptr;
  bool rebuildPending_ = false;
  bool destroying_ = false;
};

class TActionToolButton;

// A tool bar of the manager's items: an action is a button bound to it, a
// separator a gap with a line, a drop-down a button that opens a menu of
// its items. Captions stand beside the images. It is a TToolBar too: code
// that resizes plain tool bars by class must pass it by.
class TActionToolBar : public TToolBar, public TActionBarShell {
 public:
  explicit TActionToolBar(TComponent* owner);
  ~TActionToolBar() override;
  void BeforeDestruction() override;
  // The button showing the item, or nullptr (not visible, or not built yet).
  TToolButton* ButtonOf(const TActionClientItem* item) const;
  void Notification(TComponent* component, TOperation operation) override;
  QX_PUBLISHED();

 protected:
  void BuildItems(TActionClients* items) override;
  void ColorsChanged() override;

 private:
  struct Shown;
  std::vector<Shown> shown_;
};

class TActionMenuBarImpl;

// A menu bar of the manager's items, aligned to the top of its parent: an
// item without items runs its action when chosen, a drop-down opens its
// items (drop-downs may nest).
class TActionMainMenuBar : public TWinControl, public TActionBarShell {
 public:
  explicit TActionMainMenuBar(TComponent* owner);
  ~TActionMainMenuBar() override;
  void BeforeDestruction() override;
  // The menu items shown, one per visible item, bound to the actions.
  TMenu* Menu() const;
  void Notification(TComponent* component, TOperation operation) override;
  QX_PUBLISHED();

 protected:
  void BuildItems(TActionClients* items) override;
  void ColorsChanged() override;
  void AlignControls(TRect& r) override;

 private:
  std::unique_ptr<TActionMenuBarImpl> impl_;
};

// A pop-up menu of menu items bound to actions, as the bars' menus are.
class TPopupActionBar : public TPopupMenu {
 public:
  explicit TPopupActionBar(TComponent* owner) : TPopupMenu(owner) {}
  QX_PUBLISHED();
};

}  // namespace qx::platform
