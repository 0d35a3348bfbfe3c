// Panels of command buttons that paint themselves: the button group (one
// list of buttons, wrapped in rows) and the category buttons (buttons under
// captions of categories that fold). A button runs its action when it has
// one, else its OnClick; then the control's OnButtonClicked fires. An
// action freed while a button refers to it leaves the button without one.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/controls.h"

namespace qx::platform {

class TBasicAction;

// What the buttons of both controls have: caption, hint, image, action,
// click handler.
class TBaseButtonItem : public TCollectionItem {
 public:
  explicit TBaseButtonItem(TCollection* collection) : TCollectionItem(collection) {}
  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& caption);
  const std::string& Hint() const { return hint_; }
  void SetHint(const std::string& hint) { hint_ = hint; }
  int ImageIndex() const { return imageIndex_; }
  void SetImageIndex(int index) { imageIndex_ = index; }
  TBasicAction* Action() const { return action_; }
  void SetAction(TBasicAction* action);
  std::string DisplayName() const override;
  // The action's Execute when there is an action, else OnClick.
  virtual void Click();

  TNotifyEvent OnClick;
  QX_PUBLISHED();

 protected:
  // The control the button belongs to (it hears of a freed action).
  virtual TComponent* ButtonControl() const = 0;

 private:
  std::string caption_;
  std::string hint_;
  int imageIndex_ = -1;
  TBasicAction* action_ = nullptr;
};

class TButtonGroup;

class TGrpButtonItem : public TBaseButtonItem {
 public:
  explicit TGrpButtonItem(TCollection* collection) : TBaseButtonItem(collection) {}
  // The group whose Items hold the button (nullptr outside one).
  TButtonGroup* Group() const;
  QX_PUBLISHED();

 protected:
  TComponent* ButtonControl() const override;
};

using TGrpButtonEvent = TEvent<void(TObject* Sender, int Index)>;

class TButtonGroup : public TCustomControl {
 public:
  explicit TButtonGroup(TComponent* owner);
  ~TButtonGroup() override;

  TCollection* Items() const { return items_.get(); }
  TGrpButtonItem* Item(int index) const { return static_cast<TGrpButtonItem*>(items_->Items(index)); }
  TGrpButtonItem* AddItem(const std::string& caption);
  int ButtonWidth() const { return buttonWidth_; }
  void SetButtonWidth(int width);
  int ButtonHeight() const { return buttonHeight_; }
  void SetButtonHeight(int height);
  // Every button as wide as the client area, one to a row.
  bool FullSize() const { return fullSize_; }
  void SetFullSize(bool on);
  // The button last pressed (-1: none).
  int ItemIndex() const { return itemIndex_; }
  void SetItemIndex(int index);
  // The button's rectangle, and the button at a client point (-1: none).
  TRect ItemRect(int index) const;
  int IndexOfButtonAt(int x, int y) const;

  TGrpButtonEvent OnButtonClicked;
  void Notification(TComponent* component, TOperation operation) override;
  QX_PUBLISHED();

 protected:
  void Paint() override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
  void KeyDown(std::uint16_t& key, TShiftState shift) override;
  unsigned DialogCodes() const override { return dlgcWantArrows; }
  virtual void ButtonClicked(int index);

 private:
  std::unique_ptr<TCollection> items_;
  int buttonWidth_ = 24;
  int buttonHeight_ = 24;
  bool fullSize_ = false;
  int itemIndex_ = -1;
  int pressed_ = -1;
};

class TButtonCategory;

class TButtonItem : public TBaseButtonItem {
 public:
  explicit TButtonItem(TCollection* collection) : TBaseButtonItem(collection) {}
  TButtonCategory* Category() const;
  QX_PUBLISHED();

 protected:
  TComponent* ButtonControl() const override;
};

class TCategoryButtons;

// A caption over buttons; collapsed, only the caption shows.
class TButtonCategory : public TCollectionItem {
 public:
  explicit TButtonCategory(TCollection* collection);
  ~TButtonCategory() override;
  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& caption);
  TColor Color() const { return color_; }
  void SetColor(TColor color);
  bool Collapsed() const { return collapsed_; }
  void SetCollapsed(bool on);
  TCollection* Items() const { return items_.get(); }
  TButtonItem* Item(int index) const { return static_cast<TButtonItem*>(items_->Items(index)); }
  TButtonItem* AddItem(const std::string& caption);
  TCategoryButtons* Buttons() const;
  std::string DisplayName() const override { return caption_; }
  QX_PUBLISHED();

 private:
  std::string caption_;
  TColor color_ = clNone;
  bool collapsed_ = false;
  std::unique_ptr<TCollection> items_;
};

using TCatButtonEvent = TEvent<void(TObject* Sender, TButtonItem* Button)>;

class TCategoryButtons : public TCustomControl {
 public:
  explicit TCategoryButtons(TComponent* owner);
  ~TCategoryButtons() override;

  TCollection* Categories() const { return categories_.get(); }
  TButtonCategory* Category(int index) const { return static_cast<TButtonCategory*>(categories_->Items(index)); }
  TButtonCategory* AddCategory(const std::string& caption);
  int ButtonHeight() const { return buttonHeight_; }
  void SetButtonHeight(int height);
  // What lies at a client point: a category's caption (button nullptr) or
  // one of its buttons; nothing at all gives false.
  bool HitTest(int x, int y, TButtonCategory*& category, TButtonItem*& button) const;
  // The caption's or the button's rectangle; empty when it does not show.
  TRect CategoryRect(const TButtonCategory* category) const;
  TRect ButtonRect(const TButtonItem* button) const;

  TCatButtonEvent OnButtonClicked;
  void Notification(TComponent* component, TOperation operation) override;
  QX_PUBLISHED();

 protected:
  friend class TButtonCategory;
  void Paint() override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
  virtual void ButtonClicked(TButtonItem* button);
  int CaptionHeight() const;

 private:
  std::unique_ptr<TCollection> categories_;
  int buttonHeight_ = 24;
  TButtonItem* pressed_ = nullptr;
};

}  // namespace qx::platform
