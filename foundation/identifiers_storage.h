// Small containers of named or keyed values shared by other subsystems:
// the identifier storage holding the variables of the expression language,
// the environment-variable list (location aliases of the data server), the
// key/value list of the list-choosing controls and the object-pointer list
// that records their subscriptions.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/object.h"
#include "platform/variant.h"

namespace qx {

using platform::TVariant;

// Kind 0 is a variable with a value; other kinds carry no value here and
// get their meaning from the expression language.
inline constexpr std::uint8_t kIdentifierVariable = 0;

struct TQXIdentifier {
  std::string Name;                  // stored upper-cased
  std::unique_ptr<TVariant> Value;   // present only for kind 0
  std::uint8_t Kind = kIdentifierVariable;
  bool ReadOnly = false;
};

class TQXIdentifiersStorage : public platform::TObject {
 public:
  // allowImplicit: declaring an existing name returns it instead of
  // raising, and assigning to an undeclared name declares it.
  explicit TQXIdentifiersStorage(bool allowImplicit);
  ~TQXIdentifiersStorage() override;
  TQXIdentifiersStorage(const TQXIdentifiersStorage&) = delete;
  TQXIdentifiersStorage& operator=(const TQXIdentifiersStorage&) = delete;

  bool AllowImplicit() const { return allowImplicit_; }
  int Count() const { return static_cast<int>(items_.size()); }
  const TQXIdentifier& Item(int index) const { return *items_.at(index); }
  // Index of the name (upper-cased, compared exactly), -1 when absent.
  int IndexOf(const std::string& name) const;

  virtual TQXIdentifier* CreateIdentifier(const std::string& name, std::uint8_t kind);
  virtual void FreeIdentifier(TQXIdentifier* identifier);
  // Copies the value of the kind-0 identifier name.
  virtual void GetValue(const std::string& name, TVariant& value);
  // Stores value into the kind-0 identifier name; any failure (an
  // undeclared or read-only name included) is "Incompatible types ...".
  virtual void SetValue(const std::string& name, const TVariant& value);

  // An existing name is returned when implicit declarations are allowed,
  // else "Identifier "%s" already exists"; a new one is appended.
  TQXIdentifier* Declare(const std::string& name, std::uint8_t kind);
  // Declare(name, 0); the value becomes Unassigned and writable.
  TQXIdentifier* DeclareVariable(const std::string& name);
  // The value of a declared identifier of that kind, for reading.
  TVariant& GetValueRef(const std::string& name, std::uint8_t kind);
  // The value for writing: an undeclared name is declared when implicit
  // declarations are allowed; read-only identifiers refuse.
  TVariant& SetValueRef(const std::string& name, std::uint8_t kind);
  void Clear();

 private:
  [[noreturn]] void Fail(const char* msg, const std::string& name) const;
  TQXIdentifier* Find(const std::string& upperName) const;
  // The identifier a write to name goes to: an undeclared name is declared
  // when implicit declarations are allowed, else null.
  TQXIdentifier* FindForWrite(const std::string& name, std::uint8_t kind);

  bool allowImplicit_;
  std::vector<TQXIdentifier*> items_;
};

// --- Environment variables ------------------------------------------------------

struct TQXEnvVariable {
  std::u16string Name;
  std::u16string Value;
};

class TQXEnvVariables : public platform::TObject {
 public:
  std::int16_t Count() const { return static_cast<std::int16_t>(items_.size()); }
  void Add(std::u16string name, std::u16string value) { items_.push_back({std::move(name), std::move(value)}); }
  void GetItem(std::int16_t index, TQXEnvVariable& variable) const { variable = items_.at(index); }
  // First pair whose name equals the wide text exactly, else -1.
  std::int16_t IndexOfWide(const std::u16string& name) const;
  // The ANSI name upper-cased and trimmed, as wide text; empty gives -1.
  std::int16_t IndexOfName(const std::string& name) const;
  void Assign(const TQXEnvVariables& other) { items_ = other.items_; }
  void Clear() { items_.clear(); }

 private:
  std::vector<TQXEnvVariable> items_;
};

// --- Object-pointer list ----------------------------------------------------------------

// Told by the list an observer subscribed to whether its items changed
// (true) or the list is going away (false); in the second case the observer
// only forgets the list, whose subscriber list is being torn down.
using TQXObjectCallback = std::function<void(platform::TObject* observer, bool changed)>;

struct TQXObjectPointersArray {
  platform::TObject* Object = nullptr;
  TQXObjectCallback Callback;
};

class TQXObjectPointerList {
 public:
  std::int16_t Count() const { return static_cast<std::int16_t>(items_.size()); }
  TQXObjectPointersArray* ItemRef(std::int16_t index);
  // The new index; -1 and nothing added when either is missing.
  std::int16_t Add(platform::TObject* object, TQXObjectCallback callback);
  // Entries after index move down; nothing for an invalid index.
  void Delete(std::int16_t index);
  std::int16_t IndexOf(const platform::TObject* object) const;
  void Remove(const platform::TObject* object);
  // Calls every entry's callback with its object. An entry removed by an
  // earlier callback of the same round is not called.
  void NotifyAll(bool changed);

 private:
  std::vector<TQXObjectPointersArray> items_;
};

// --- Key/value list ------------------------------------------------------------------

struct TQXKeyValue {
  std::string Key;
  TVariant Value;
};

// The pairs, and the observers that show them: every change of the pairs
// made through the list tells them (Changed true), and the list's end tells
// them to forget it (Changed false), so no observer is left holding a
// dangling list. A copy takes the pairs, never the observers.
class TQXKeyValueList {
 public:
  TQXKeyValueList() = default;
  TQXKeyValueList(const TQXKeyValueList& other) : items_(other.items_) {}
  TQXKeyValueList& operator=(const TQXKeyValueList& other);
  ~TQXKeyValueList();

  std::int16_t Count() const { return static_cast<std::int16_t>(items_.size()); }
  void Add(std::string key, TVariant value);
  // nullptr outside [0, Count). A change made through the reference is
  // announced with Changed.
  TQXKeyValue* ItemRef(std::int16_t index);
  // Raises std::out_of_range for an index outside the list.
  void GetItem(std::int16_t index, TQXKeyValue& pair) const { pair = items_.at(index); }
  // First pair whose value compares equal by the variant comparison; -1.
  std::int16_t IndexOfValue(const TVariant& value) const;
  // Key of that pair; empty when none.
  std::string KeyOfValue(const TVariant& value) const;
  void Clear();

  // Tells the observers that the pairs changed; between BeginUpdate and the
  // matching EndUpdate the news waits and is told once at the end.
  void Changed();
  void BeginUpdate() { ++updating_; }
  void EndUpdate();
  TQXObjectPointerList& Observers() { return observers_; }

 private:
  std::vector<TQXKeyValue> items_;
  TQXObjectPointerList observers_;
  int updating_ = 0;
  bool pending_ = false;
};

}  // namespace qx
