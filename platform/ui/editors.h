// The further editors forms and the editor rules name: the spin edit (a
// number with up and down buttons), the rich edit (a memo that holds its
// lines as plain text here) and the extended combo box (items with images).
// Each is its base control with what these add; text, read-only state,
// ItemIndex and OnChange are the base's.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/extctrls.h"

namespace qx::platform {

class TImageList;

// A whole number typed or stepped by Increment with the buttons or the Up
// and Down keys; only digits and a leading minus get in. With MinValue and
// MaxValue equal there is no limit, else the value stays between them.
class TSpinEdit : public TCustomEdit {
 public:
  explicit TSpinEdit(TComponent* owner);
  ~TSpinEdit() override;

  // The text as a number; text that is not one counts as MinValue.
  int Value() const;
  void SetValue(int value);
  int MinValue() const { return minValue_; }
  void SetMinValue(int value);
  int MaxValue() const { return maxValue_; }
  void SetMaxValue(int value);
  int Increment() const { return increment_; }
  void SetIncrement(int step) { increment_ = step; }
  // Off: the value changes by the buttons and keys only.
  bool EditorEnabled() const { return editorEnabled_; }
  void SetEditorEnabled(bool on) { editorEnabled_ = on; }
  QX_PUBLISHED();

 protected:
  // Steps as the user does (nothing while ReadOnly).
  virtual void UpClick();
  virtual void DownClick();
  void KeyDown(std::uint16_t& key, TShiftState shift) override;
  void KeyPress(char& key) override;
  void Resize() override;
  void DoExit() override;

 private:
  int Checked(int value) const;
  class TButtons;
  std::unique_ptr<TButtons> buttons_;
  int minValue_ = 0;
  int maxValue_ = 0;
  int increment_ = 1;
  bool editorEnabled_ = true;
};

class TCustomRichEdit : public TCustomMemo {
 public:
  explicit TCustomRichEdit(TComponent* owner) : TCustomMemo(owner) {}
  // Whether the lines are stored as plain text (the only form kept here).
  bool PlainText() const { return plainText_; }
  void SetPlainText(bool on) { plainText_ = on; }
  QX_PUBLISHED();

 private:
  bool plainText_ = false;
};

class TRichEdit : public TCustomRichEdit {
 public:
  explicit TRichEdit(TComponent* owner) : TCustomRichEdit(owner) {}
  QX_PUBLISHED();
};

// One item of an extended combo box: its text and its image.
class TComboExItem : public TCollectionItem {
 public:
  explicit TComboExItem(TCollection* collection) : TCollectionItem(collection) {}
  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& caption);
  // -1: no image.
  int ImageIndex() const { return imageIndex_; }
  void SetImageIndex(int index);
  std::string DisplayName() const override { return caption_; }
  QX_PUBLISHED();

 private:
  std::string caption_;
  int imageIndex_ = -1;
};

enum TComboBoxExStyle : std::uint8_t { csExDropDown, csExSimple, csExDropDownList };

// A combo box whose items (ItemsEx) carry an image of Images beside their
// text; Items follows ItemsEx.
class TComboBoxEx : public TCustomComboBox {
 public:
  explicit TComboBoxEx(TComponent* owner);
  ~TComboBoxEx() override;

  TCollection* ItemsEx() const { return itemsEx_.get(); }
  TComboExItem* AddItemEx(const std::string& caption, int imageIndex);
  TImageList* Images() const { return images_; }
  void SetImages(TImageList* images);
  TComboBoxExStyle StyleEx() const { return styleEx_; }
  void SetStyleEx(TComboBoxExStyle style);
  void Notification(TComponent* component, TOperation operation) override;
  QX_PUBLISHED();

 private:
  friend class TComboExItems;
  // Items follows ItemsEx (without the item leaving it, when one is).
  void ItemsExChanged(const TCollectionItem* leaving);
  std::unique_ptr<TCollection> itemsEx_;
  TImageList* images_ = nullptr;
  TComboBoxExStyle styleEx_ = csExDropDown;
};

}  // namespace qx::platform
