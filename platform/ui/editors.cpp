/*
 * Builds a numeric edit and a combo box with images on top of the plain edit and combo controls.
 * The spin edit stores no number of its own: its text is the value, so the buttons, the arrow
 * keys, the limit setters and leaving the field read it through Value() and write it back through
 * SetValue(). The extended combo box takes its item collection as the source, and ItemsExChanged()
 * rebuilds the base's strings and then the native icons from it. The class descriptions at the end
 * publish the properties under the names a form uses.
 */
#include "platform/ui/editors.h"

#include <QComboBox>
#include <QIcon>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>
#include <QToolButton>

#include <algorithm>
#include <charconv>
#include <limits>

#include "platform/ui/graphics.h"
#include "platform/ui/qt/canvas.h"
#include "platform/ui/qt/convert.h"
#include "platform/ui/qt/host.h"

namespace qx::platform {

// ---------------------------------------------------------------------------
// Spin edit

// The two buttons stacked at the edit's right edge, the text kept clear
// of them.
class TSpinEdit::TButtons {
 public:
  explicit TButtons(TSpinEdit* edit) {
    auto* line = NativeOf<QLineEdit>(edit);
    // The tuples carry the addresses of up_ and down_, so the loop fills the members themselves.
    for (auto [button, arrow, up] : {std::tuple{&up_, Qt::UpArrow, true}, std::tuple{&down_, Qt::DownArrow, false}}) {
      *button = new QToolButton(line);
      (*button)->setArrowType(arrow);
      (*button)->setFocusPolicy(Qt::NoFocus);
      (*button)->setCursor(Qt::ArrowCursor);
      (*button)->setAutoRepeat(true);
      // The button is both sender and context, so the connection ends with it. The init-capture
      // copies up, because C++17 does not let a lambda capture a structured binding by name.
      QObject::connect(*button, &QToolButton::clicked, *button, [edit, up = up] {
        Guarded([&] {
          if (up)
            edit->UpClick();
          else
            edit->DownClick();
        });
      });
    }
  }
  void Place(QLineEdit* line) {
    int width = std::max(12, line->height() * 3 / 4);
    int half = line->height() / 2;
    up_->setGeometry(line->width() - width, 0, width, half);
    down_->setGeometry(line->width() - width, half, width, line->height() - half);
    line->setTextMargins(0, 0, width, 0);
  }
  QToolButton* Up() const { return up_; }
  QToolButton* Down() const { return down_; }

 private:
  // The line edit is the Qt parent and deletes the buttons; a QPointer turns null then instead of
  // dangling.
  QPointer<QToolButton> up_;
  QPointer<QToolButton> down_;
};

// TButtons needs the native line edit as parent, so it can be made only after the base constructor
// has run.
TSpinEdit::TSpinEdit(TComponent* owner) : TCustomEdit(owner), buttons_(std::make_unique<TButtons>(this)) {
  SetText("0");
  buttons_->Place(NativeOf<QLineEdit>(this));
}

// Defined here because unique_ptr needs the complete TButtons to delete it, and the header only
// declares that class.
TSpinEdit::~TSpinEdit() = default;

// std::clamp requires its lower bound not to exceed the upper one, so the limits are ordered
// first. With MinValue set to 10 while MaxValue is still 0, values are held to 0 through 10.
int TSpinEdit::Checked(int value) const {
  if (maxValue_ != minValue_) value = std::clamp(value, std::min(minValue_, maxValue_), std::max(minValue_, maxValue_));
  return value;
}

int TSpinEdit::Value() const {
  std::string text = Text();
  int value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number has to fill the whole text: "12a", an empty text and a number too big for int all
  // give minValue_.
  if (error != std::errc() || end != text.data() + text.size()) return minValue_;
  return Checked(value);
}

void TSpinEdit::SetValue(int value) {
  value = Checked(value);
  // The comparison is with the text, not with the old number, so "007" is rewritten as "7" while
  // an already correct text is left untouched.
  if (Text() != std::to_string(value)) SetText(std::to_string(value));
}

void TSpinEdit::SetMinValue(int value) {
  minValue_ = value;
  // Reading and writing back applies the new limit to the shown text at once: 250 becomes 100 when
  // the range turns into 0 through 100.
  SetValue(Value());
}

void TSpinEdit::SetMaxValue(int value) {
  maxValue_ = value;
  SetValue(Value());
}

void TSpinEdit::UpClick() {
  if (ReadOnly()) return;
  int value = Value();
  // The room is tested before adding, since signed overflow is undefined. With an increment of 10,
  // a value within 9 of the largest int stays where it is.
  SetValue(value > std::numeric_limits<int>::max() - increment_ ? value : value + increment_);
}

void TSpinEdit::DownClick() {
  if (ReadOnly()) return;
  int value = Value();
  SetValue(value < std::numeric_limits<int>::min() + increment_ ? value : value - increment_);
}

void TSpinEdit::KeyDown(std::uint16_t& key, TShiftState shift) {
  TCustomEdit::KeyDown(key, shift);
  // The base has had the key by reference; if it cleared it, no step is made. Zeroing the key
  // below marks an arrow as used up.
  if (key == VK_UP) {
    UpClick();
    key = 0;
  } else if (key == VK_DOWN) {
    DownClick();
    key = 0;
  }
}

void TSpinEdit::KeyPress(char& key) {
  TCustomEdit::KeyPress(key);
  if (key == 0 || static_cast<unsigned char>(key) < ' ') return;
  bool digit = key >= '0' && key <= '9';
  // A minus passes only when the selection starts at the first place, where it can become the
  // sign.
  bool sign = key == '-' && SelStart() == 0;
  if (!editorEnabled_ || ReadOnly() || !(digit || sign)) key = 0;
}

void TSpinEdit::Resize() {
  TCustomEdit::Resize();
  buttons_->Place(NativeOf<QLineEdit>(this));
}

void TSpinEdit::DoExit() {
  // What was typed leaves within the limits.
  SetValue(Value());
  // Runs after the write-back, so whatever the base does on leaving finds the corrected text.
  TCustomEdit::DoExit();
}

// ---------------------------------------------------------------------------
// Extended combo box

void TComboExItem::SetCaption(const std::string& caption) {
  caption_ = caption;
  Changed(false);
}

void TComboExItem::SetImageIndex(int index) {
  imageIndex_ = index;
  Changed(false);
}

class TComboExItems : public TCollection {
 public:
  // The combo box is passed to the base as well as kept in combo_, through which both overrides
  // below have it refilled.
  explicit TComboExItems(TComboBoxEx* combo) : TCollection(ItemClassOf<TComboExItem>(), combo), combo_(combo) {
    SetPropName("ItemsEx");
  }

 protected:
  void Update(TCollectionItem*) override { combo_->ItemsExChanged(nullptr); }
  // An item joining is still being made (its own settings follow and
  // report themselves); one leaving is still listed.
  void Notify(TCollectionItem* item, TCollectionNotification action) override {
    if (action != TCollectionNotification::cnAdded) combo_->ItemsExChanged(item);
  }

 private:
  TComboBoxEx* combo_;
};

TComboBoxEx::TComboBoxEx(TComponent* owner) : TCustomComboBox(owner), itemsEx_(std::make_unique<TComboExItems>(this)) {}

TComboBoxEx::~TComboBoxEx() {
  // The items go first: their going must not reach a half-destroyed box.
  itemsEx_.reset();
}

TComboExItem* TComboBoxEx::AddItemEx(const std::string& caption, int imageIndex) {
  // The bracket holds back the reports of the two setters, so the box is refilled when the item is
  // complete.
  itemsEx_->BeginUpdate();
  auto* item = static_cast<TComboExItem*>(itemsEx_->Add());
  item->SetCaption(caption);
  item->SetImageIndex(imageIndex);
  itemsEx_->EndUpdate();
  return item;
}

void TComboBoxEx::SetImages(TImageList* images) {
  if (images_ == images) return;
  if (images_) images_->RemoveFreeNotification(this);
  images_ = images;
  // Asks to be told when the image list is freed; Notification() then clears the pointer. The
  // request to the previous list is withdrawn above.
  if (images_) images_->FreeNotification(this);
  ItemsExChanged(nullptr);
}

void TComboBoxEx::SetStyleEx(TComboBoxExStyle style) {
  styleEx_ = style;
  SetStyle(style == csExDropDownList ? csDropDownList : style == csExSimple ? csSimple : csDropDown);
}

void TComboBoxEx::Notification(TComponent* component, TOperation operation) {
  TCustomComboBox::Notification(component, operation);
  if (operation == TOperation::opRemove && component == images_) {
    // Cleared before the refill, so that no icon is taken from a list that is going away.
    images_ = nullptr;
    ItemsExChanged(nullptr);
  }
}

void TComboBoxEx::ItemsExChanged(const TCollectionItem* leaving) {
  // unique_ptr::reset() nulls the pointer before it deletes the collection, so items removed
  // during the box's destruction end here.
  if (!itemsEx_) return;
  std::vector<const TComboExItem*> items;
  for (int i = 0; i < itemsEx_->Count(); ++i)
    if (itemsEx_->Items(i) != leaving) items.push_back(static_cast<const TComboExItem*>(itemsEx_->Items(i)));
  std::vector<std::string> captions;
  for (const TComboExItem* item : items) captions.push_back(item->Caption());
  // The chosen position is read before the refill and set again after it; a position past the new
  // end becomes -1.
  int index = ItemIndex();
  SetItems(captions);
  SetItemIndex(index);
  auto* combo = NativeOf<QComboBox>(this);
  combo->setIconSize(images_ ? QSize(images_->Width(), images_->Height()) : QSize(0, 0));
  for (std::size_t i = 0; i < items.size(); ++i) {
    int image = items[i]->ImageIndex();
    // An index of -1 or one past the end of the image list shows no icon.
    bool shown = images_ && image >= 0 && image < images_->Count();
    // Icons go in by row, which works because the captions were added from the same filtered
    // vector in the same order.
    combo->setItemIcon(static_cast<int>(i),
                       shown ? QIcon(QPixmap::fromImage(images_->Impl().images[static_cast<std::size_t>(image)]))
                             : QIcon());
  }
}

// ---------------------------------------------------------------------------

namespace {

const TEnumType& ComboExStyleType() {
  static const TEnumType type("TComboBoxExStyle", {"csExDropDown", "csExSimple", "csExDropDownList"});
  return type;
}

}  // namespace

const TMetaClass& TSpinEdit::StaticClass() {
  static const TMetaClass meta = TMetaClass::Of<TSpinEdit, TCustomEdit>("TSpinEdit", [](TClassBuilder<TSpinEdit>& b) {
    b.Boolean("EditorEnabled", &TSpinEdit::EditorEnabled, &TSpinEdit::SetEditorEnabled).Default(true);
    b.Integer("Increment", &TSpinEdit::Increment, &TSpinEdit::SetIncrement).Default(1);
    b.Integer("MaxValue", &TSpinEdit::MaxValue, &TSpinEdit::SetMaxValue).Default(0);
    b.Integer("MinValue", &TSpinEdit::MinValue, &TSpinEdit::SetMinValue).Default(0);
    b.Integer("Value", &TSpinEdit::Value, &TSpinEdit::SetValue).Default(0);
  });
  return meta;
}

const TMetaClass& TCustomRichEdit::StaticClass() {
  static const TMetaClass meta =
      TMetaClass::Of<TCustomRichEdit, TCustomMemo>("TCustomRichEdit", [](TClassBuilder<TCustomRichEdit>& b) {
        b.Boolean("PlainText", &TCustomRichEdit::PlainText, &TCustomRichEdit::SetPlainText).Default(false);
      });
  return meta;
}

const TMetaClass& TRichEdit::StaticClass() {
  static const TMetaClass meta =
      TMetaClass::Of<TRichEdit, TCustomRichEdit>("TRichEdit", [](TClassBuilder<TRichEdit>&) {});
  return meta;
}

const TMetaClass& TComboExItem::StaticClass() {
  static const TMetaClass meta =
      TMetaClass::Of<TComboExItem, TCollectionItem>("TComboExItem", [](TClassBuilder<TComboExItem>& b) {
        b.String("Caption", &TComboExItem::Caption, &TComboExItem::SetCaption);
        b.Integer("ImageIndex", &TComboExItem::ImageIndex, &TComboExItem::SetImageIndex).Default(-1);
      });
  return meta;
}

const TMetaClass& TComboBoxEx::StaticClass() {
  static const TMetaClass meta =
      TMetaClass::Of<TComboBoxEx, TCustomComboBox>("TComboBoxEx", [](TClassBuilder<TComboBoxEx>& b) {
        b.Component("Images", &TComboBoxEx::Images, &TComboBoxEx::SetImages);
        b.Object("ItemsEx", &TComboBoxEx::ItemsEx);
        // Published under the name the base uses for its own style, but with the three values of
        // the extended one; SetStyleEx() translates them for the base.
        b.Enum("Style", ComboExStyleType(), &TComboBoxEx::StyleEx, &TComboBoxEx::SetStyleEx).Default(csExDropDown);
      });
  return meta;
}

}  // namespace qx::platform
