// Plain edits that accept only the characters of one kind of value:
// integer, cardinal, float, currency, date and time. They are not bound to
// fields; the editor control rules read their text back into a typed value.
// The allowed characters and the length limit follow the locale settings
// at the moment the edit is created.
#pragma once

#include <bitset>
#include <string_view>

#include "platform/ui/stdctrls.h"

namespace qx::components {

using platform::TComponent;

class TQXNumericEdit : public platform::TMaskEdit {
 public:
  explicit TQXNumericEdit(TComponent* owner);

  // The byte characters a key press may bring into the text.
  const std::bitset<256>& AllowedChars() const { return allowedChars_; }
  bool Allows(char c) const { return allowedChars_.test(static_cast<unsigned char>(c)); }

  QX_PUBLISHED();

 protected:
  // Fills AllowedChars and MaxLength. The constructor of each edit class
  // calls it, so an edit is set up however it is created.
  virtual void Setup() {}
  void Allow(std::string_view chars);
  void AllowDigits() { Allow("0123456789"); }

  // A character outside AllowedChars becomes #0; nothing else runs for a
  // key press (no OnKeyPress, no handling of the mask edit).
  void KeyPress(char& key) override;

 private:
  std::bitset<256> allowedChars_;
};

class TQXIntegerEdit : public TQXNumericEdit {
 public:
  explicit TQXIntegerEdit(TComponent* owner) : TQXNumericEdit(owner) { Setup(); }
  QX_PUBLISHED();

 protected:
  void Setup() override;
};

class TQXCardinalEdit : public TQXNumericEdit {
 public:
  explicit TQXCardinalEdit(TComponent* owner) : TQXNumericEdit(owner) { Setup(); }
  QX_PUBLISHED();

 protected:
  void Setup() override;
};

class TQXFloatEdit : public TQXNumericEdit {
 public:
  explicit TQXFloatEdit(TComponent* owner) : TQXNumericEdit(owner) { Setup(); }
  QX_PUBLISHED();

 protected:
  void Setup() override;
};

class TQXCurrencyEdit : public TQXNumericEdit {
 public:
  explicit TQXCurrencyEdit(TComponent* owner) : TQXNumericEdit(owner) { Setup(); }
  QX_PUBLISHED();

 protected:
  void Setup() override;
};

class TQXDateEdit : public TQXNumericEdit {
 public:
  explicit TQXDateEdit(TComponent* owner) : TQXNumericEdit(owner) { Setup(); }
  QX_PUBLISHED();

 protected:
  void Setup() override;
};

class TQXTimeEdit : public TQXNumericEdit {
 public:
  explicit TQXTimeEdit(TComponent* owner) : TQXNumericEdit(owner) { Setup(); }
  QX_PUBLISHED();

 protected:
  void Setup() override;
};

}  // namespace qx::components
