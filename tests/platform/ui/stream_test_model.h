// A small published model in the shape of a grid's column layout, shared by
// the component stream's tests and its fuzz target.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/class_info.h"
#include "platform/font.h"

namespace qx::test {

using namespace qx::platform;

// A wrapper component with a collection of columns, each with a nested
// title and font, a field reference and properties of every kind.

enum TAlign { taLeftJustify, taRightJustify, taCenter };
inline const TEnumType& AlignType() {
  // The names stand in the order of the enumerators, taLeftJustify 0 to taCenter 2, so a new
  // alignment goes into both lists at the same place.
  static const TEnumType type("TAlignment", {"taLeftJustify", "taRightJustify", "taCenter"});
  return type;
}

// Owns its font for its whole life. There is no setter for the font: callers change it in place
// through the pointer that Font() lends them.
class TTitle : public TPersistent {
 public:
  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& c) { caption_ = c; }
  TFont* Font() const { return font_.get(); }
  bool FontStored() const { return font_->Bold(); }
  QX_PUBLISHED();

 private:
  std::string caption_;
  std::unique_ptr<TFont> font_ = std::make_unique<TFont>();
};

// The description is built on the first call and kept in a function-local static, so later calls
// return a reference to the same object.
inline const TMetaClass& TTitle::StaticClass() {
  static const TMetaClass meta = TMetaClass::Of<TTitle, TPersistent>("TTitle", [](auto& b) {
    b.String("Caption", &TTitle::Caption, &TTitle::SetCaption).StoredAlways();
    // The predicate receives the base type, hence the cast. A title whose font is not bold reports
    // the font as not stored.
    b.Object("Font", &TTitle::Font).Stored([](const TPersistent& t) { return static_cast<const TTitle&>(t).FontStored(); });
  });
  return meta;
}

class TField : public TComponent {
 public:
  using TComponent::TComponent;
  QX_PUBLISHED();
};
inline const TMetaClass& TField::StaticClass() {
  static const TMetaClass meta = TMetaClass::Of<TField, TComponent>("TField", [](auto&) {});
  return meta;
}

// The column owns its title but merely points to its field, so destroying a column leaves the
// TField alive. A fresh column is left justified, clWindow, read-only and 64 wide, with no field.
class TColumn : public TCollectionItem {
 public:
  using TCollectionItem::TCollectionItem;
  ~TColumn() override { SetField(nullptr); }
  TAlign Alignment() const { return alignment_; }
  void SetAlignment(TAlign a) { alignment_ = a; }
  TColor Color() const { return color_; }
  void SetColor(TColor c) { color_ = c; }
  TField* Field() const { return field_; }
  void SetField(TField* f) { field_ = f; }
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool r) { readOnly_ = r; }
  TTitle* Title() const { return title_.get(); }
  int Width() const { return width_; }
  void SetWidth(int w) { width_ = w; }
  std::int64_t Big() const { return big_; }
  void SetBig(std::int64_t b) { big_ = b; }
  double Ratio() const { return ratio_; }
  void SetRatio(double r) { ratio_ = r; }
  QX_PUBLISHED();

 private:
  TAlign alignment_ = taLeftJustify;
  TColor color_ = clWindow;
  TField* field_ = nullptr;
  bool readOnly_ = true;
  std::unique_ptr<TTitle> title_ = std::make_unique<TTitle>();
  int width_ = 64;
  std::int64_t big_ = 0;
  double ratio_ = 0;
};

inline const TMetaClass& TColumn::StaticClass() {
  static const TMetaClass meta = TMetaClass::Of<TColumn, TCollectionItem>("TColumn", [](auto& b) {
    // The defaults named in this list repeat the member initialisers of TColumn, so the two must
    // be changed together. Width is marked as stored always, even at its initial 64, and Field,
    // Title and Ratio declare no default.
    b.Enum("Alignment", AlignType(), &TColumn::Alignment, &TColumn::SetAlignment).Default(taLeftJustify);
    b.Integer("Color", &TColumn::Color, &TColumn::SetColor).Idents(ColorIdents()).Default(clWindow);
    b.Component("Field", &TColumn::Field, &TColumn::SetField);
    b.Boolean("ReadOnly", &TColumn::ReadOnly, &TColumn::SetReadOnly).Default(true);
    b.Object("Title", &TColumn::Title);
    b.Integer("Width", &TColumn::Width, &TColumn::SetWidth).StoredAlways();
    b.Int64("Big", &TColumn::Big, &TColumn::SetBig).Default(0);
    b.Float("Ratio", &TColumn::Ratio, &TColumn::SetRatio);
  });
  return meta;
}

class TColumns : public TCollection {
 public:
  // Naming TColumn as the item class here is what lets Item and AddColumn downcast without a
  // check.
  TColumns() : TCollection(ItemClassOf<TColumn>()) {}
  TColumn* Item(int i) const { return static_cast<TColumn*>(Items(i)); }
  TColumn* AddColumn() { return static_cast<TColumn*>(Add()); }
};

// Combines an owned collection, a plain string, a value computed from that string and an event.
// The components it owns come out of GetChildren in the order Components() gives them.
class TLayout : public TComponent {
 public:
  using TComponent::TComponent;
  TColumns* Columns() const { return columns_.get(); }
  const std::string& Hint() const { return hint_; }
  void SetHint(const std::string& h) { hint_ = h; }
  int HintLength() const { return static_cast<int>(hint_.size()); }
  const TNotifyEvent& OnChange() const { return onChange_; }
  void SetOnChange(const TNotifyEvent& handler) { onChange_ = handler; }
  void Loaded() override {
    TComponent::Loaded();
    // A count and not a flag, so a repeated call shows up as 2. TChild::Loaded copies this number
    // to find out which of the two was loaded first.
    loadedCount++;
  }
  // Writes the components it owns as its children.
  void GetChildren(std::vector<TComponent*>& children, TComponent*) const override {
    for (TComponent* c : Components()) children.push_back(c);
  }
  int loadedCount = 0;
  QX_PUBLISHED();

 private:
  std::unique_ptr<TColumns> columns_ = std::make_unique<TColumns>();
  std::string hint_;
  TNotifyEvent onChange_;
};

inline const TMetaClass& TLayout::StaticClass() {
  static const TMetaClass meta = TMetaClass::Of<TLayout, TComponent>("TLayout", [](auto& b) {
    b.String("Hint", &TLayout::Hint, &TLayout::SetHint);
    b.Object("Columns", &TLayout::Columns);
    // Given a getter and no setter, since the value follows from Hint: a hint of "abc" makes it 3.
    // The length counts bytes, not characters.
    b.Integer("HintLength", &TLayout::HintLength);
    b.Event("OnChange", "TNotifyEvent", &TLayout::OnChange, &TLayout::SetOnChange);
  });
  return meta;
}

class TChild : public TComponent {
 public:
  using TComponent::TComponent;
  std::uint8_t Style() const { return style_; }
  void SetStyle(std::uint8_t s) { style_ = s; }
  const std::vector<std::string>& Lines() const { return lines_; }
  void SetLines(const std::vector<std::string>& lines) { lines_ = lines; }
  // Pairs of bytes: an odd count is refused.
  std::string Data() const { return data_; }
  void SetData(const std::string& data) {
    // Checked before the assignment, so data that is refused leaves the former value in place.
    // Three bytes are refused; an empty string passes.
    CheckData(data);
    data_ = data;
  }
  // Static, so the registration in StaticClass can pass it along beside the setter and the rule
  // can be applied without a TChild at hand.
  static void CheckData(const std::string& data) {
    if (data.size() % 2) RaiseQXErrorMsg("TChild.Data", nullptr, "Data of an odd length");
  }
  void Loaded() override {
    TComponent::Loaded();
    if (auto* layout = dynamic_cast<TLayout*>(Owner())) loadedAfterOwner = layout->loadedCount;
  }
  // Stays -1 until Loaded runs under a TLayout owner. After that, 0 means the child was loaded
  // before its layout and 1 means after the layout's first Loaded.
  int loadedAfterOwner = -1;
  QX_PUBLISHED();

 private:
  std::uint8_t style_ = 0;
  std::vector<std::string> lines_;
  std::string data_;
};

inline const TEnumType& StyleType() {
  // Four names for a set that TChild keeps in one byte, so there is room for at most eight members
  // before Style needs a wider type.
  static const TEnumType type("TFontStyle", {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"});
  return type;
}

inline const TMetaClass& TChild::StaticClass() {
  static const TMetaClass meta = TMetaClass::Of<TChild, TComponent>(
      "TChild", [](auto& b) {
        b.Set("Style", StyleType(), &TChild::Style, &TChild::SetStyle).Default(0);
        b.Strings("Lines", &TChild::Lines, &TChild::SetLines);
        b.Binary("Data", &TChild::Data, &TChild::SetData, &TChild::CheckData);
      });
  return meta;
}

}  // namespace qx::test
