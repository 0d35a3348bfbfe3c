#include "components/numeric_edits.h"

#include "platform/locale_settings.h"

namespace qx::components {

using platform::FormatSettings;
using platform::TClassBuilder;
using platform::TMetaClass;

TQXNumericEdit::TQXNumericEdit(TComponent* owner) : platform::TMaskEdit(owner) {}

void TQXNumericEdit::Allow(std::string_view chars) {
  for (char c : chars) allowedChars_.set(static_cast<unsigned char>(c));
}

void TQXNumericEdit::KeyPress(char& key) {
  // The other control characters (Enter, Esc, Ctrl with a letter) type
  // nothing: they stay commands such as copy and select all.
  if (static_cast<unsigned char>(key) < ' ' && key != '\b') return;
  if (!Allows(key)) key = 0;
}

// Backspace is allowed in every edit, so that typing can be undone.
void TQXIntegerEdit::Setup() {
  // The length of the smallest integer field value, -9223372036854775806.
  SetMaxLength(20);
  Allow("\b+-");
  AllowDigits();
  Allow({&FormatSettings().ThousandSeparator, 1});
}

void TQXCardinalEdit::Setup() {
  // The length of the largest cardinal field value, 18446744073709551614.
  SetMaxLength(20);
  Allow("\b+");
  AllowDigits();
  Allow({&FormatSettings().ThousandSeparator, 1});
}

void TQXFloatEdit::Setup() {
  SetMaxLength(22);
  Allow("\b+-Ee");
  AllowDigits();
  Allow({&FormatSettings().ThousandSeparator, 1});
  Allow({&FormatSettings().DecimalSeparator, 1});
}

void TQXCurrencyEdit::Setup() {
  SetMaxLength(21);
  Allow("\b+-");
  AllowDigits();
  Allow({&FormatSettings().ThousandSeparator, 1});
  Allow({&FormatSettings().DecimalSeparator, 1});
  Allow(FormatSettings().CurrencyString);
}

void TQXDateEdit::Setup() {
  SetMaxLength(static_cast<int>(FormatSettings().ShortDateFormat.size()));
  Allow("\b");
  AllowDigits();
  Allow({&FormatSettings().DateSeparator, 1});
}

void TQXTimeEdit::Setup() {
  // Room for "," + " " + three digits of milliseconds after the time.
  SetMaxLength(static_cast<int>(FormatSettings().LongTimeFormat.size()) + 5);
  Allow("\b ,");
  AllowDigits();
  Allow({&FormatSettings().TimeSeparator, 1});
}

const TMetaClass& TQXNumericEdit::StaticClass() {
  static const TMetaClass meta =
      TMetaClass::Of<TQXNumericEdit, platform::TMaskEdit>("TQXNumericEdit", [](TClassBuilder<TQXNumericEdit>&) {});
  return meta;
}

#define QX_NUMERIC_EDIT_CLASS(Name)                                                                  \
  const TMetaClass& Name::StaticClass() {                                                            \
    static const TMetaClass meta = TMetaClass::Of<Name, TQXNumericEdit>(#Name, [](TClassBuilder<Name>&) {}); \
    return meta;                                                                                     \
  }

QX_NUMERIC_EDIT_CLASS(TQXIntegerEdit)
QX_NUMERIC_EDIT_CLASS(TQXCardinalEdit)
QX_NUMERIC_EDIT_CLASS(TQXFloatEdit)
QX_NUMERIC_EDIT_CLASS(TQXCurrencyEdit)
QX_NUMERIC_EDIT_CLASS(TQXDateEdit)
QX_NUMERIC_EDIT_CLASS(TQXTimeEdit)

#undef QX_NUMERIC_EDIT_CLASS

}  // namespace qx::components
