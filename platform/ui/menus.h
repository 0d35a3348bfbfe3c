// Menus: items in a tree with captions ("&" marks the accelerator, "-" is a
// separator), shortcuts, checking, enabling and actions; the main menu of a
// form and pop-up menus, which block while shown and click the chosen item
// afterwards.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/class_info.h"
#include "platform/components.h"
#include "platform/ui/actions.h"
#include "platform/ui/types.h"

namespace qx::platform {

class TBasicAction;
class TActionLink;
class TImageList;
class TMenu;

// Checking a radio item unchecks the other radio items of its group among
// its siblings.
class TMenuItem : public TComponent, public TCommandProperties {
 public:
  explicit TMenuItem(TComponent* owner);
  ~TMenuItem() override;
  void BeforeDestruction() override;

  bool IsLine() const { return Caption() == "-"; }
  bool RadioItem() const { return radioItem_; }
  void SetRadioItem(bool on) { radioItem_ = on; }
  TBasicAction* Action() const;
  void SetAction(TBasicAction* action);

  // The submenu.
  int Count() const { return static_cast<int>(items_.size()); }
  TMenuItem* Items(int index) const { return items_.at(static_cast<std::size_t>(index)); }
  TMenuItem* ParentItem() const { return parent_; }
  int MenuIndex() const;
  void SetMenuIndex(int index);
  void Add(TMenuItem* item);
  void Insert(int index, TMenuItem* item);
  void Remove(TMenuItem* item);
  void Delete(int index);
  void Clear();
  // The item of that caption (accelerator marks ignored), or nullptr.
  TMenuItem* Find(const std::string& caption) const;
  TMenu* Menu() const;

  // Runs the item: AutoCheck, then its action or OnClick.
  virtual void Click();
  TNotifyEvent OnClick;

  // The action changed: the item shows what it shows.
  virtual void ActionChange(TBasicAction* action);
  void Notification(TComponent* component, TOperation operation) override;
  // In a stream an item is the child of its parent item, or of its menu
  // when it is a top item.
  void GetChildren(std::vector<TComponent*>& children, TComponent* root) const override;
  TComponent* GetParentComponent() const override;
  void SetParentComponent(TComponent* parent) override;
  QX_PUBLISHED();

 protected:
  void PropertiesChanged() override { Changed(); }
  void UncheckGroup() override;

 private:
  friend class TMenu;
  void Changed();

  bool radioItem_ = false;
  TMenuItem* parent_ = nullptr;
  TMenu* menu_ = nullptr;
  std::vector<TMenuItem*> items_;
  std::unique_ptr<TActionLink> actionLink_;
};

class TMenu : public TComponent {
 public:
  explicit TMenu(TComponent* owner);
  ~TMenu() override;
  TMenuItem* Items() const { return items_; }
  TImageList* Images() const { return images_; }
  void SetImages(TImageList* images);
  // Clicks the enabled, visible item with that shortcut; true when one ran.
  bool IsShortCut(std::uint16_t key, TShiftState shift);
  // Something in the tree changed (the toolkit side rebuilds).
  virtual void MenuChanged() {}
  void Notification(TComponent* component, TOperation operation) override;
  void GetChildren(std::vector<TComponent*>& children, TComponent* root) const override;
  QX_PUBLISHED();

 private:
  TMenuItem* items_;
  TImageList* images_ = nullptr;
};

class TMainMenu : public TMenu {
 public:
  explicit TMainMenu(TComponent* owner) : TMenu(owner) {}
  void MenuChanged() override;
  QX_PUBLISHED();
};

enum TPopupAlignment : std::uint8_t { paLeft, paRight, paCenter };

class TPopupMenu : public TMenu {
 public:
  explicit TPopupMenu(TComponent* owner) : TMenu(owner) {}
  // Shows the menu at a screen position, waits until it closes and clicks
  // the item chosen.
  virtual void Popup(int x, int y);
  TComponent* PopupComponent() const { return popupComponent_; }
  void SetPopupComponent(TComponent* c) { popupComponent_ = c; }
  TPopupAlignment Alignment() const { return alignment_; }
  void SetAlignment(TPopupAlignment a) { alignment_ = a; }
  bool AutoPopup() const { return autoPopup_; }
  void SetAutoPopup(bool on) { autoPopup_ = on; }
  TNotifyEvent OnPopup;
  void Notification(TComponent* component, TOperation operation) override;
  QX_PUBLISHED();

 private:
  TComponent* popupComponent_ = nullptr;
  TPopupAlignment alignment_ = paLeft;
  bool autoPopup_ = true;
};

// Shows the visible items under parent as a pop-up menu at a screen
// position, waits until it closes and clicks the item chosen; false when
// there was nothing to show.
bool PopupMenuItems(TMenuItem* parent, int x, int y, TPopupAlignment alignment = paLeft);

// The caption without its accelerator marks ("&Файл" -> "Файл").
std::string StripHotkey(const std::string& caption);

}  // namespace qx::platform
