/*
 * Holds named or keyed values in plain vectors searched from the front, so the first match wins
 * and a lookup costs time in proportion to the list. The identifier storage folds names to upper
 * case both when it stores and when it looks up, owns its identifiers through raw pointers, and
 * sends refusals through Fail, which raises. The key/value list reports its changes through
 * Changed to an object-pointer list of observers, which holds the observers without owning them.
 * Index lookups answer -1 for no match, and callers here rely on that value.
 */
#include "foundation/identifiers_storage.h"

#include "foundation/object.h"
#include "foundation/trim.h"
#include "platform/codepage.h"

namespace qx {

namespace {

constexpr const char kIdentifierExists[] = "Identifier \"%s\" already exists";
constexpr const char kNoIdentifier[] = "Identifier \"%s\" does not exists";
constexpr const char kIncompatibleIdentifier[] = "Incompatible types for identifier %s";
constexpr const char kReadOnly[] = "Left side cannot be assigned to identifier \"%s\"";

// Stored names and looked-up names must pass through the same folding, since Find and IndexOf
// compare exactly: "abc" is stored as "ABC" and found again as "Abc".
std::string Upper(const std::string& name) { return platform::AnsiUpperCase(name); }

}  // namespace

TQXIdentifiersStorage::TQXIdentifiersStorage(bool allowImplicit) : allowImplicit_(allowImplicit) {}

TQXIdentifiersStorage::~TQXIdentifiersStorage() {
  // FreeIdentifier is virtual, but a derived class is gone by now: free
  // with this class's rules, as the storage's own Clear would.
  for (TQXIdentifier* id : items_) TQXIdentifiersStorage::FreeIdentifier(id);
  items_.clear();
}

void TQXIdentifiersStorage::Fail(const char* msg, const std::string& name) const {
  RaiseQXError(nullptr, this, "", "", msg, {name});
}

// Expects a name already folded by Upper; a lower-case argument would match nothing.
TQXIdentifier* TQXIdentifiersStorage::Find(const std::string& upperName) const {
  for (TQXIdentifier* id : items_)
    if (id->Name == upperName) return id;
  return nullptr;
}

int TQXIdentifiersStorage::IndexOf(const std::string& name) const {
  std::string upper = Upper(name);
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (items_[i]->Name == upper) return static_cast<int>(i);
  return -1;
}

TQXIdentifier* TQXIdentifiersStorage::CreateIdentifier(const std::string& name, std::uint8_t kind) {
  auto* id = new TQXIdentifier;
  id->Name = Upper(name);
  id->Kind = kind;
  // Null is what an implicitly declared variable holds until its first write; DeclareVariable
  // replaces it with Unassigned. Other kinds keep an empty pointer, which is why the accessors
  // test Value as well as Kind.
  if (kind == kIdentifierVariable) id->Value = std::make_unique<TVariant>(TVariant::Null());
  return id;
}

void TQXIdentifiersStorage::FreeIdentifier(TQXIdentifier* identifier) { delete identifier; }

TQXIdentifier* TQXIdentifiersStorage::Declare(const std::string& name, std::uint8_t kind) {
  if (TQXIdentifier* existing = Find(Upper(name))) {
    // The existing identifier comes back whatever its kind, so the result's Kind may differ from
    // the one asked for.
    if (allowImplicit_) return existing;
    Fail(kIdentifierExists, name);
  }
  TQXIdentifier* id = CreateIdentifier(name, kind);
  items_.push_back(id);
  return id;
}

TQXIdentifier* TQXIdentifiersStorage::DeclareVariable(const std::string& name) {
  TQXIdentifier* id = Declare(name, kIdentifierVariable);
  // An implicit declaration may have returned an existing identifier of another kind, which has no
  // value to reset. An existing variable loses its old value and its read-only mark here.
  if (id->Value)
    *id->Value = TVariant();
  id->ReadOnly = false;
  return id;
}

TVariant& TQXIdentifiersStorage::GetValueRef(const std::string& name, std::uint8_t kind) {
  TQXIdentifier* id = Find(Upper(name));
  if (!id) Fail(kNoIdentifier, name);
  if (id->Kind != kind || !id->Value) Fail(kIncompatibleIdentifier, name);
  return *id->Value;
}

// Returns a read-only identifier or one of another kind as it is; the callers do the refusing.
TQXIdentifier* TQXIdentifiersStorage::FindForWrite(const std::string& name, std::uint8_t kind) {
  TQXIdentifier* id = Find(Upper(name));
  if (id || !allowImplicit_) return id;
  id = CreateIdentifier(name, kind);
  items_.push_back(id);
  return id;
}

TVariant& TQXIdentifiersStorage::SetValueRef(const std::string& name, std::uint8_t kind) {
  TQXIdentifier* id = FindForWrite(name, kind);
  if (!id) Fail(kNoIdentifier, name);
  if (id->ReadOnly) Fail(kReadOnly, name);
  if (id->Kind != kind || !id->Value) Fail(kIncompatibleIdentifier, name);
  return *id->Value;
}

void TQXIdentifiersStorage::GetValue(const std::string& name, TVariant& value) {
  value = GetValueRef(name, kIdentifierVariable);
}

// Any refusal of the write (no such variable, read-only, another kind) is
// reported as an incompatible identifier.
void TQXIdentifiersStorage::SetValue(const std::string& name, const TVariant& value) {
  TQXIdentifier* id = FindForWrite(name, kIdentifierVariable);
  if (!id || id->ReadOnly || id->Kind != kIdentifierVariable || !id->Value) Fail(kIncompatibleIdentifier, name);
  *id->Value = value;
}

// Goes through the virtual FreeIdentifier, so a class that overrides CreateIdentifier can release
// what it made. Pointers handed out by Declare and references from GetValueRef or SetValueRef are
// dead afterwards.
void TQXIdentifiersStorage::Clear() {
  for (TQXIdentifier* id : items_) FreeIdentifier(id);
  items_.clear();
}

// --- Environment variables ---------------------------------------------------------------

std::int16_t TQXEnvVariables::IndexOfWide(const std::u16string& name) const {
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (items_[i].Name == name) return static_cast<std::int16_t>(i);
  return -1;
}

std::int16_t TQXEnvVariables::IndexOfName(const std::string& name) const {
  // Add keeps names as given, so an entry is found here only if it was stored upper-cased and
  // trimmed.
  std::string key = TrimBlanks(Upper(name));
  if (key.empty()) return -1;
  return IndexOfWide(platform::AnsiToWide(key));
}

// --- Key/value list ---------------------------------------------------------------------------

TQXKeyValueList& TQXKeyValueList::operator=(const TQXKeyValueList& other) {
  if (this != &other) {
    items_ = other.items_;
    // The observers of this list stay subscribed and are told of the new pairs; those of the other
    // list are not taken over.
    Changed();
  }
  return *this;
}

// Bypasses Changed, so observers hear of the end even inside an open update. The members still
// exist while this body runs, so a callback can unsubscribe.
TQXKeyValueList::~TQXKeyValueList() { observers_.NotifyAll(false); }

void TQXKeyValueList::Add(std::string key, TVariant value) {
  items_.push_back({std::move(key), std::move(value)});
  Changed();
}

void TQXKeyValueList::Clear() {
  items_.clear();
  Changed();
}

void TQXKeyValueList::Changed() {
  if (updating_ > 0) {
    pending_ = true;
    return;
  }
  // Cleared before the callbacks run, so that a change one of them makes inside an update it
  // leaves open is still remembered.
  pending_ = false;
  observers_.NotifyAll(true);
}

void TQXKeyValueList::EndUpdate() {
  // Updates nest: after two BeginUpdate calls and an Add, the first EndUpdate goes from 2 to 1 and
  // tells nothing, the second reaches 0 and tells once. A surplus call at 0 is ignored, so the
  // depth never turns negative.
  if (updating_ > 0 && --updating_ == 0 && pending_) Changed();
}

// The pointer leads into the vector, so a later Add, Clear or assignment can invalidate it.
TQXKeyValue* TQXKeyValueList::ItemRef(std::int16_t index) {
  if (index < 0 || index >= Count()) return nullptr;
  return &items_[index];
}

std::int16_t TQXKeyValueList::IndexOfValue(const TVariant& value) const {
  for (std::size_t i = 0; i < items_.size(); ++i) {
    // A text that cannot be read as the other side's number is simply not
    // that value.
    platform::TVariantRelationship r;
    // The relationship is read only after the comparison succeeded.
    if (platform::TryVarCompareValue(items_[i].Value, value, r) && r == platform::TVariantRelationship::vrEqual)
      return static_cast<std::int16_t>(i);
  }
  return -1;
}

std::string TQXKeyValueList::KeyOfValue(const TVariant& value) const {
  std::int16_t i = IndexOfValue(value);
  // A pair stored with an empty key gives the same answer as no pair; IndexOfValue tells them
  // apart.
  return i < 0 ? std::string() : items_[i].Key;
}

// --- Object-pointer list ---------------------------------------------------------------------------

TQXObjectPointersArray* TQXObjectPointerList::ItemRef(std::int16_t index) {
  if (index < 0 || index >= Count()) return nullptr;
  return &items_[index];
}

// The same object may be added more than once; IndexOf and Remove then act on its first entry
// only.
std::int16_t TQXObjectPointerList::Add(platform::TObject* object, TQXObjectCallback callback) {
  if (!object || !callback) return -1;
  items_.push_back({object, std::move(callback)});
  return static_cast<std::int16_t>(items_.size() - 1);
}

void TQXObjectPointerList::Delete(std::int16_t index) {
  if (index < 0 || index >= Count()) return;
  items_.erase(items_.begin() + index);
}

std::int16_t TQXObjectPointerList::IndexOf(const platform::TObject* object) const {
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (items_[i].Object == object) return static_cast<std::int16_t>(i);
  return -1;
}

void TQXObjectPointerList::Remove(const platform::TObject* object) {
  // An object that is not listed gives -1, which Delete ignores.
  if (object) Delete(IndexOf(object));
}

void TQXObjectPointerList::NotifyAll(bool changed) {
  // A callback may unsubscribe itself or others (and a destroyed observer
  // must not be called), so the round walks a snapshot and checks each entry
  // is still there before calling it.
  const std::vector<TQXObjectPointersArray> round = items_;
  // An observer added by a callback is not in the snapshot and is first called in the next round.
  for (const TQXObjectPointersArray& entry : round)
    if (IndexOf(entry.Object) >= 0) entry.Callback(entry.Object, changed);
}

}  // namespace qx
