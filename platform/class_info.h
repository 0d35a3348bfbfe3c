// Published properties: what a class shows of itself to the property stream
// (foundation/property_stream.h) and to generic code that sets properties by
// name. Each persistent class that publishes properties describes them once,
// in declaration order, in its StaticClass():
//
//   const TMetaClass& TShapeSample::StaticClass() {
//     static const TMetaClass meta = TMetaClass::Of<TShapeSample, TComponent>(
//         "TShapeSample", [](TClassBuilder<TShapeSample>& b) {
//           b.Integer("Width", &TShapeSample::Width, &TShapeSample::SetWidth).Default(64);
//           b.Object("Font", &TShapeSample::Font);
//         });
//     return meta;
//   }
//
// and declares QX_PUBLISHED() in its body. Properties read and write through
// the class's own getters and setters, so a property set from a stream goes
// through the same checks and side effects as one set in code.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/components.h"

namespace qx::platform {

enum class TTypeKind : std::uint8_t {
  Integer,      // 32-bit; may have identifiers for some values (colours)
  Int64,
  Float,
  Boolean,
  Enumeration,  // ordinal with a name per value
  Set,          // bit mask of an enumeration's members
  String,       // ANSI text
  Class,        // a nested persistent object or a collection, owned by the object
  Component,    // a reference to a component owned elsewhere
  Strings,      // a list of ANSI strings (a memo's lines, a list's items)
  Binary,       // bytes in a layout the class owns (an image list's pictures)
  Method,       // an event: a handler (TEvent) the instance calls back
};

// The member names of an enumeration, by ordinal.
class TEnumType {
 public:
  TEnumType(std::string name, std::vector<std::string> members) : name_(std::move(name)), members_(std::move(members)) {}
  const std::string& Name() const { return name_; }
  int Count() const { return static_cast<int>(members_.size()); }
  // The member's name; empty for an ordinal outside the type.
  const std::string& NameOf(std::int64_t ordinal) const;
  // The ordinal of a member name (case-insensitive), or -1.
  int OrdinalOf(std::string_view name) const;

 private:
  std::string name_;
  std::vector<std::string> members_;
};

// Identifiers for some values of an integer type (colour and character-set
// names).
class TIdentMap {
 public:
  using Entry = std::pair<std::int64_t, const char*>;
  explicit TIdentMap(std::vector<Entry> entries) : entries_(std::move(entries)) {}
  // The identifier of value, or nullptr.
  const char* IdentOf(std::int64_t value) const;
  // The value of an identifier (case-insensitive).
  std::optional<std::int64_t> ValueOf(std::string_view ident) const;

 private:
  std::vector<Entry> entries_;
};

struct TPropInfo {
  std::string Name;
  TTypeKind Kind = TTypeKind::Integer;
  const TEnumType* Enum = nullptr;    // Enumeration, and the members of a Set
  const TIdentMap* Idents = nullptr;  // Integer values with names
  // A property with a getter alone: shown to generic code, never stored,
  // and a stream that sets it is refused.
  bool ReadOnly = false;
  // The declared default of an ordinal property; none: always stored.
  std::optional<std::int64_t> Default;
  // Overrides the default rule when set.
  std::function<bool(const TPersistent&)> IsStored;

  std::function<std::int64_t(const TPersistent&)> GetOrd;  // ordinal kinds
  std::function<void(TPersistent&, std::int64_t)> SetOrd;
  std::function<double(const TPersistent&)> GetFloat;
  std::function<void(TPersistent&, double)> SetFloat;
  std::function<std::string(const TPersistent&)> GetString;
  std::function<void(TPersistent&, const std::string&)> SetString;  // String, and Binary's bytes
  // Binary: raises the library error for bytes the setter would refuse, so
  // that a stream is refused before anything of it is applied.
  std::function<void(const std::string&)> CheckBinary;
  std::function<std::vector<std::string>(const TPersistent&)> GetStrings;  // Strings
  std::function<void(TPersistent&, const std::vector<std::string>&)> SetStrings;
  std::function<TPersistent*(const TPersistent&)> GetObject;           // Class and Component
  const TMetaClass& (*ObjectClass)() = nullptr;                         // Class: the declared class
  std::function<void(TPersistent&, TComponent*)> SetComponent;         // Component
  std::function<bool(const TComponent*)> AcceptsComponent;             // Component: of the property's class
  // Method: the handler type's name ("TNotifyEvent"); whether a handler is
  // assigned; the handler as a std::any holding the event type; and the
  // setter, which takes a std::any of exactly that type (an empty one
  // removes the handler) and raises EConvertError for any other. An event
  // goes through the class's own setter, so its side effects (a relay
  // installed or removed) happen as they do in code.
  std::string EventType;
  std::function<bool(const TPersistent&)> MethodAssigned;
  std::function<std::any(const TPersistent&)> GetMethod;
  std::function<void(TPersistent&, const std::any&)> SetMethod;

  // Whether the stream writes the property for this instance: never for a
  // read-only one; IsStored when set; else ordinals differ from their default (always without one),
  // strings, string lists and binary values are not empty, floats not 0, references set, and nested objects
  // always (their own properties decide).
  bool Stored(const TPersistent& instance) const;
};

class TMetaClass;

template <class C>
class TClassBuilder;

class TMetaClass {
 public:
  using TComponentFactory = TComponent* (*)(TComponent* owner);

  // A class with published properties; describe fills them in.
  template <class C, class Parent, class Describe>
  static TMetaClass Of(std::string name, Describe describe) {
    TMetaClass meta(std::move(name), &Parent::StaticClass());
    TClassBuilder<C> builder(meta);
    describe(builder);
    if constexpr (std::is_base_of_v<TComponent, C> && std::is_constructible_v<C, TComponent*> &&
                  !std::is_abstract_v<C>)
      meta.factory_ = [](TComponent* owner) -> TComponent* { return new C(owner); };
    return meta;
  }
  TMetaClass(std::string name, const TMetaClass* parent) : name_(std::move(name)), parent_(parent) {}

  const std::string& Name() const { return name_; }
  const TMetaClass* Parent() const { return parent_; }
  bool InheritsFrom(const TMetaClass& other) const;
  // Published properties, the ancestors' first, each in declaration order.
  std::vector<const TPropInfo*> Properties() const;
  // By name, case-insensitive; nullptr when the class has none.
  const TPropInfo* FindProperty(std::string_view name) const;
  // A new component of this class, or nullptr for a class that cannot be
  // created by name.
  TComponent* CreateComponent(TComponent* owner) const { return factory_ ? factory_(owner) : nullptr; }
  bool Creatable() const { return factory_ != nullptr; }

 private:
  template <class C>
  friend class TClassBuilder;

  std::string name_;
  const TMetaClass* parent_;
  std::vector<TPropInfo> props_;
  TComponentFactory factory_ = nullptr;
};

// Classes a stream may create by name.
void RegisterClass(const TMetaClass& meta);
const TMetaClass* FindClass(std::string_view name);

// One property being described; each call returns the builder of the same
// property so that options chain.
class TPropBuilder {
 public:
  explicit TPropBuilder(TPropInfo& info) : info_(info) {}
  TPropBuilder& Default(std::int64_t value) {
    info_.Default = value;
    return *this;
  }
  TPropBuilder& Stored(std::function<bool(const TPersistent&)> stored) {
    info_.IsStored = std::move(stored);
    return *this;
  }
  TPropBuilder& StoredAlways() { return Stored([](const TPersistent&) { return true; }); }
  TPropBuilder& StoredNever() { return Stored([](const TPersistent&) { return false; }); }
  TPropBuilder& Idents(const TIdentMap& map) {
    info_.Idents = &map;
    return *this;
  }

 private:
  TPropInfo& info_;
};

template <class C>
class TClassBuilder {
 public:
  explicit TClassBuilder(TMetaClass& meta) : meta_(meta) {}

  // The accessors may be members of a base class of C (one that is not its
  // first base, too): they are called on that base's part of the instance.
  // An ordinal property of any integer-convertible type (int, enums).
  template <class B, class T, class S>
  TPropBuilder Integer(std::string name, T (B::*get)() const, void (B::*set)(S)) {
    return Ordinal(std::move(name), TTypeKind::Integer, nullptr, get, set);
  }
  template <class B, class T, class S>
  TPropBuilder Int64(std::string name, T (B::*get)() const, void (B::*set)(S)) {
    return Ordinal(std::move(name), TTypeKind::Int64, nullptr, get, set);
  }
  template <class B, class S>
  TPropBuilder Boolean(std::string name, bool (B::*get)() const, void (B::*set)(S)) {
    return Ordinal(std::move(name), TTypeKind::Boolean, nullptr, get, set);
  }
  template <class B, class T, class S>
  TPropBuilder Enum(std::string name, const TEnumType& type, T (B::*get)() const, void (B::*set)(S)) {
    return Ordinal(std::move(name), TTypeKind::Enumeration, &type, get, set);
  }
  // A set of the members of type; bit i of the value is member i.
  template <class B, class T, class S>
  TPropBuilder Set(std::string name, const TEnumType& type, T (B::*get)() const, void (B::*set)(S)) {
    return Ordinal(std::move(name), TTypeKind::Set, &type, get, set);
  }
  template <class B, class T, class S>
  TPropBuilder Float(std::string name, T (B::*get)() const, void (B::*set)(S)) {
    TPropInfo& p = Add(std::move(name), TTypeKind::Float);
    p.GetFloat = [get](const TPersistent& o) { return static_cast<double>((Self<B>(o).*get)()); };
    p.SetFloat = [set](TPersistent& o, double v) { (Self<B>(o).*set)(static_cast<std::decay_t<S>>(v)); };
    return TPropBuilder(p);
  }
  template <class B, class T, class S>
  TPropBuilder String(std::string name, T (B::*get)() const, void (B::*set)(S)) {
    TPropInfo& p = Add(std::move(name), TTypeKind::String);
    p.GetString = [get](const TPersistent& o) { return std::string((Self<B>(o).*get)()); };
    p.SetString = [set](TPersistent& o, const std::string& v) { (Self<B>(o).*set)(v); };
    return TPropBuilder(p);
  }
  // A list of strings, set and read as a whole.
  template <class B, class T, class S>
  TPropBuilder Strings(std::string name, T (B::*get)() const, void (B::*set)(S)) {
    TPropInfo& p = Add(std::move(name), TTypeKind::Strings);
    p.GetStrings = [get](const TPersistent& o) { return std::vector<std::string>((Self<B>(o).*get)()); };
    p.SetStrings = [set](TPersistent& o, const std::vector<std::string>& v) { (Self<B>(o).*set)(v); };
    return TPropBuilder(p);
  }
  // Bytes in a layout of the class's own; check raises the library error
  // for bytes that set would refuse.
  template <class B, class S>
  TPropBuilder Binary(std::string name, std::string (B::*get)() const, void (B::*set)(S),
                      void (*check)(const std::string&)) {
    TPropInfo& p = Add(std::move(name), TTypeKind::Binary);
    p.GetString = [get](const TPersistent& o) { return (Self<B>(o).*get)(); };
    p.SetString = [set](TPersistent& o, const std::string& v) { (Self<B>(o).*set)(v); };
    p.CheckBinary = check;
    return TPropBuilder(p);
  }
  // A nested object or collection that the instance owns; the stream sets
  // its properties in place.
  template <class B, class T>
  TPropBuilder Object(std::string name, T* (B::*get)() const) {
    TPropInfo& p = Add(std::move(name), TTypeKind::Class);
    p.GetObject = [get](const TPersistent& o) -> TPersistent* { return (Self<B>(o).*get)(); };
    p.ObjectClass = &T::StaticClass;
    return TPropBuilder(p);
  }
  // Read-only properties: a getter alone.
  template <class B, class T>
  TPropBuilder Integer(std::string name, T (B::*get)() const) {
    return ReadOnlyOrdinal(std::move(name), TTypeKind::Integer, nullptr, get);
  }
  template <class B, class T>
  TPropBuilder Int64(std::string name, T (B::*get)() const) {
    return ReadOnlyOrdinal(std::move(name), TTypeKind::Int64, nullptr, get);
  }
  template <class B>
  TPropBuilder Boolean(std::string name, bool (B::*get)() const) {
    return ReadOnlyOrdinal(std::move(name), TTypeKind::Boolean, nullptr, get);
  }
  template <class B, class T>
  TPropBuilder Enum(std::string name, const TEnumType& type, T (B::*get)() const) {
    return ReadOnlyOrdinal(std::move(name), TTypeKind::Enumeration, &type, get);
  }
  template <class B, class T>
  TPropBuilder String(std::string name, T (B::*get)() const) {
    TPropInfo& p = Add(std::move(name), TTypeKind::String);
    p.ReadOnly = true;
    p.GetString = [get](const TPersistent& o) { return std::string((Self<B>(o).*get)()); };
    return TPropBuilder(p);
  }
  // An event of handler type E (a TEvent): read as the handler, written
  // through the class's setter; typeName names E for generic code. Never
  // stored. The getter and the setter may belong to different bases (a
  // base's getter with a subclass's override of the setter).
  template <class B, class T, class BS, class S>
  TPropBuilder Event(std::string name, std::string typeName, T (B::*get)() const, void (BS::*set)(S)) {
    using E = std::decay_t<T>;
    static_assert(std::is_same_v<E, std::decay_t<S>>, "the getter and the setter take the same event type");
    TPropInfo& p = Add(std::move(name), TTypeKind::Method);
    p.EventType = std::move(typeName);
    p.MethodAssigned = [get](const TPersistent& o) { return static_cast<bool>((Self<B>(o).*get)()); };
    p.GetMethod = [get](const TPersistent& o) { return std::any(E((Self<B>(o).*get)())); };
    p.SetMethod = [set](TPersistent& o, const std::any& handler) {
      if (!handler.has_value()) {
        (Self<BS>(o).*set)(E());
        return;
      }
      const E* typed = std::any_cast<E>(&handler);
      // A handler of another event type is an invalid value.
      if (!typed) throw EConvertError("Invalid property value");
      (Self<BS>(o).*set)(*typed);
    };
    return TPropBuilder(p);
  }
  // An event kept in a public data member of handler type E.
  template <class B, class E>
  TPropBuilder Event(std::string name, std::string typeName, E B::*member) {
    TPropInfo& p = Add(std::move(name), TTypeKind::Method);
    p.EventType = std::move(typeName);
    p.MethodAssigned = [member](const TPersistent& o) { return static_cast<bool>(Self<B>(o).*member); };
    p.GetMethod = [member](const TPersistent& o) { return std::any(Self<B>(o).*member); };
    p.SetMethod = [member](TPersistent& o, const std::any& handler) {
      if (!handler.has_value()) {
        Self<B>(o).*member = E();
        return;
      }
      const E* typed = std::any_cast<E>(&handler);
      if (!typed) throw EConvertError("Invalid property value");
      Self<B>(o).*member = *typed;
    };
    return TPropBuilder(p);
  }
  // A reference to a component that the instance does not own.
  template <class B, class T, class S>
  TPropBuilder Component(std::string name, T* (B::*get)() const, void (B::*set)(S*)) {
    TPropInfo& p = Add(std::move(name), TTypeKind::Component);
    p.GetObject = [get](const TPersistent& o) -> TPersistent* { return (Self<B>(o).*get)(); };
    p.AcceptsComponent = [](const TComponent* c) { return dynamic_cast<const S*>(c) != nullptr; };
    p.SetComponent = [set](TPersistent& o, TComponent* c) {
      // A reference of the wrong class is an invalid value.
      S* typed = c ? dynamic_cast<S*>(c) : nullptr;
      if (c && !typed) throw EConvertError("Invalid property value");
      (Self<B>(o).*set)(typed);
    };
    return TPropBuilder(p);
  }

 private:
  // The instance as C, then as the base B that declares the accessor.
  template <class B>
  static B& Self(TPersistent& o) {
    static_assert(std::is_base_of_v<B, C>, "the accessor must belong to the class or one of its bases");
    return static_cast<B&>(static_cast<C&>(o));
  }
  template <class B>
  static const B& Self(const TPersistent& o) {
    static_assert(std::is_base_of_v<B, C>, "the accessor must belong to the class or one of its bases");
    return static_cast<const B&>(static_cast<const C&>(o));
  }

  TPropInfo& Add(std::string name, TTypeKind kind) {
    TPropInfo& p = meta_.props_.emplace_back();
    p.Name = std::move(name);
    p.Kind = kind;
    return p;
  }
  template <class B, class T, class S>
  TPropBuilder Ordinal(std::string name, TTypeKind kind, const TEnumType* type, T (B::*get)() const,
                       void (B::*set)(S)) {
    TPropInfo& p = Add(std::move(name), kind);
    p.Enum = type;
    p.GetOrd = [get](const TPersistent& o) { return static_cast<std::int64_t>((Self<B>(o).*get)()); };
    p.SetOrd = [set](TPersistent& o, std::int64_t v) { (Self<B>(o).*set)(static_cast<std::decay_t<S>>(v)); };
    return TPropBuilder(p);
  }

  template <class B, class T>
  TPropBuilder ReadOnlyOrdinal(std::string name, TTypeKind kind, const TEnumType* type, T (B::*get)() const) {
    TPropInfo& p = Add(std::move(name), kind);
    p.Enum = type;
    p.ReadOnly = true;
    p.GetOrd = [get](const TPersistent& o) { return static_cast<std::int64_t>((Self<B>(o).*get)()); };
    return TPropBuilder(p);
  }

  TMetaClass& meta_;
};

// Declares a class's published-property description.
#define QX_PUBLISHED()                                                                                \
  const ::qx::platform::TMetaClass& ClassInfo() const override { return StaticClass(); }             \
  static const ::qx::platform::TMetaClass& StaticClass()

}  // namespace qx::platform
