/*
 * Gives the named-value interface neutral defaults, so a derived class overrides just the parts it
 * supports, and holds the naming and copying rules of the field base. A field starts from the
 * blank state of Create and gets its name through SetName, which tells the hook, or from another
 * field through Assign.
 */
#include "tables/storage/base_array.h"

namespace qx {

std::int16_t TQXBaseArray::IndexOfField(const std::string&) { return -1; }
std::string TQXBaseArray::GetFieldName(std::int16_t) { return {}; }
TVariant TQXBaseArray::GetFieldValue(std::int16_t) { return {}; }
void TQXBaseArray::SetFieldValue(std::int16_t, const TVariant&) {}
std::int16_t TQXBaseArray::IndexOfProperty(const std::string&) { return -1; }
std::string TQXBaseArray::GetPropertyName(std::int16_t) { return {}; }
TVariant TQXBaseArray::GetPropertyValue(std::int16_t) { return {}; }
void TQXBaseArray::SetPropertyValue(std::int16_t, const TVariant&) {}
std::int16_t TQXBaseArray::IndexOfMethod(const std::string&, int) { return -1; }
std::string TQXBaseArray::GetMethodName(std::int16_t) { return {}; }
// Resetting result keeps a caller that reuses the variant from taking an earlier call's value for
// this one's.
void TQXBaseArray::CallMethod(std::int16_t, const TQXValues&, TVariant& result, int) { result = TVariant(); }

bool TQXBaseField::IsDefined() const {
  return !name_.empty() && FieldKind != qfkUnknown && FieldType != qftUnknown;
}

void TQXBaseField::Create(int handle) {
  TQXObject::Create(handle);
  Owner = nullptr;
  Alias.clear();
  Caption.clear();
  // Cleared directly, not through SetName, so a hook still set from earlier use does not fire.
  name_.clear();
  OwnedByList = false;
  FieldKind = qfkUnknown;
  FieldType = qftUnknown;
  DataSize = 0;
  OnDefinitionChange = nullptr;
}

void TQXBaseField::SetName(const std::string& name) {
  if (name == name_) return;
  name_ = name;
  // Renaming from A to B leaves an Alias of A standing, since it is no longer empty.
  if (Alias.empty()) Alias = name;
  if (Caption.empty()) Caption = name;
  if (OnDefinitionChange) OnDefinitionChange();
}

void TQXBaseField::CheckAssign(const TQXBaseField& other) const {
  if (&other != this && other.FieldKind != FieldKind) RaiseError("CheckAssign", "Types mismatch");
}

void TQXBaseField::Assign(const TQXBaseField& other) {
  // Checked before the first copy, so a mismatch leaves this field unchanged; FieldKind needs no
  // copying because it is equal from here on.
  CheckAssign(other);
  if (&other == this) return;
  name_ = other.name_;
  Alias = other.Alias;
  Caption = other.Caption;
  Owner = other.Owner;
  FieldType = other.FieldType;
  DataSize = other.DataSize;
}

}  // namespace qx
