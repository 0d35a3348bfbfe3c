/*
 * Answers questions about published properties and classes: names against ordinals, which values a
 * stream writes, and which class a name stands for. Each StaticClass builds its descriptor on
 * first call and links it to its parent's, and lookups then walk that chain. The virtual ClassInfo
 * leads from an instance to the same descriptor. FindClass sees only classes passed to
 * RegisterClass before.
 */
#include "platform/class_info.h"

#include <algorithm>

#include "platform/codepage.h"

namespace qx::platform {

namespace {

std::vector<const TMetaClass*>& Registry() {
  // Built on first use, so classes can register during static initialization. The pointers are not
  // owned, so each descriptor must outlive its use here.
  static std::vector<const TMetaClass*> classes;
  return classes;
}

}  // namespace

const std::string& TEnumType::NameOf(std::int64_t ordinal) const {
  static const std::string none;
  // Checked at full 64-bit width before the cast, so that a large ordinal cannot wrap round to a
  // valid index.
  if (ordinal < 0 || ordinal >= Count()) return none;
  return members_[static_cast<std::size_t>(ordinal)];
}

int TEnumType::OrdinalOf(std::string_view name) const {
  for (std::size_t i = 0; i < members_.size(); ++i)
    if (SameIdent(members_[i], name)) return static_cast<int>(i);
  return -1;
}

const char* TIdentMap::IdentOf(std::int64_t value) const {
  // The first entry wins when several share a value, while ValueOf accepts each of their names.
  for (const auto& [v, ident] : entries_)
    if (v == value) return ident;
  return nullptr;
}

std::optional<std::int64_t> TIdentMap::ValueOf(std::string_view ident) const {
  for (const auto& [v, name] : entries_)
    if (SameIdent(name, ident)) return v;
  return std::nullopt;
}

bool TPropInfo::Stored(const TPersistent& instance) const {
  if (ReadOnly) return false;
  // Comes before the rules by kind, so StoredNever and StoredAlways override even a differing
  // default.
  if (IsStored) return IsStored(instance);
  switch (Kind) {
    case TTypeKind::Integer:
    case TTypeKind::Int64:
    case TTypeKind::Boolean:
    case TTypeKind::Enumeration:
    // Without a default the getter is not called. With Default(0), a value of 0 is skipped and 5
    // is written.
    case TTypeKind::Set: return !Default || GetOrd(instance) != *Default;
    // Negative zero compares equal to 0 and is skipped; a NaN is written.
    case TTypeKind::Float: return GetFloat(instance) != 0.0;
    case TTypeKind::String:
    case TTypeKind::Binary: return !GetString(instance).empty();
    case TTypeKind::Strings: return !GetStrings(instance).empty();
    case TTypeKind::Class: return GetObject(instance) != nullptr;
    case TTypeKind::Component: return GetObject(instance) != nullptr;
    case TTypeKind::Method: return false;
  }
  return true;
}

// Compares descriptors by address, not by name, and starts at the class itself, so a class
// inherits from itself.
bool TMetaClass::InheritsFrom(const TMetaClass& other) const {
  for (const TMetaClass* m = this; m; m = m->parent_)
    if (m == &other) return true;
  return false;
}

// The pointers lead into the descriptors' own lists and stay valid as long as those do. If the
// parent has Name and Tag, and this class redeclares Tag and adds Width, the result is Name, this
// class's Tag, Width.
std::vector<const TPropInfo*> TMetaClass::Properties() const {
  std::vector<const TPropInfo*> list;
  if (parent_) list = parent_->Properties();
  for (const TPropInfo& p : props_) {
    // A redeclared property keeps its ancestor's place with the new rules.
    auto same = std::find_if(list.begin(), list.end(), [&](const TPropInfo* q) { return SameIdent(q->Name, p.Name); });
    if (same != list.end())
      *same = &p;
    else
      list.push_back(&p);
  }
  return list;
}

// Searches from this class upwards, so a redeclared property hides its ancestor's.
const TPropInfo* TMetaClass::FindProperty(std::string_view name) const {
  for (const TMetaClass* m = this; m; m = m->parent_)
    for (const TPropInfo& p : m->props_)
      if (SameIdent(p.Name, name)) return &p;
  return nullptr;
}

void RegisterClass(const TMetaClass& meta) {
  auto& classes = Registry();
  // Registering the same descriptor again changes nothing. Two descriptors with one name are both
  // kept, and FindClass returns the earlier.
  if (std::find(classes.begin(), classes.end(), &meta) == classes.end()) classes.push_back(&meta);
}

const TMetaClass* FindClass(std::string_view name) {
  for (const TMetaClass* m : Registry())
    if (SameIdent(m->Name(), name)) return m;
  return nullptr;
}

// ---------------------------------------------------------------------------
// The model's own classes.

const TMetaClass& TPersistent::StaticClass() {
  // The null parent ends every walk up the chain.
  static const TMetaClass meta("TPersistent", nullptr);
  return meta;
}
const TMetaClass& TPersistent::ClassInfo() const { return StaticClass(); }

const TMetaClass& TComponent::StaticClass() {
  static const TMetaClass meta = TMetaClass::Of<TComponent, TPersistent>("TComponent", [](auto& b) {
    // The name travels in a stream's object header, never as a property.
    b.String("Name", &TComponent::Name, &TComponent::SetName).StoredNever();
    // The default keeps a Tag of 0 out of the stream.
    b.Integer("Tag", &TComponent::Tag, &TComponent::SetTag).Default(0);
  });
  return meta;
}
const TMetaClass& TComponent::ClassInfo() const { return StaticClass(); }

const TMetaClass& TCollectionItem::StaticClass() {
  static const TMetaClass meta("TCollectionItem", &TPersistent::StaticClass());
  return meta;
}
const TMetaClass& TCollectionItem::ClassInfo() const { return StaticClass(); }

const TMetaClass& TCollection::StaticClass() {
  static const TMetaClass meta("TCollection", &TPersistent::StaticClass());
  return meta;
}
const TMetaClass& TCollection::ClassInfo() const { return StaticClass(); }

const TMetaClass& TDataModule::StaticClass() {
  // The plain constructor sets no factory, so CreateComponent answers nullptr for this class even
  // if it is registered. It adds no properties but still shows the Name and Tag of TComponent.
  static const TMetaClass meta("TDataModule", &TComponent::StaticClass());
  return meta;
}
const TMetaClass& TDataModule::ClassInfo() const { return StaticClass(); }

}  // namespace qx::platform
