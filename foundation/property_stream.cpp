#include "foundation/property_stream.h"

#include <cmath>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "foundation/byte_order.h"
#include "foundation/byte_reader.h"
#include "foundation/object.h"
#include "platform/class_info.h"
#include "platform/codepage.h"

namespace qx::platform {

namespace {

constexpr char kSignature[4] = {'T', 'P', 'F', '0'};
constexpr char kReadMethod[] = "ReadComponent";
constexpr char kWriteMethod[] = "WriteComponent";
// Prefix byte of an object: high nibble F, low nibble the flags.
constexpr std::uint8_t kPrefixMask = 0xF0;
constexpr std::uint8_t kFlagChildPos = 0x02;
// The stream name of a string list's strings, after the property's name.
constexpr char kStringsSuffix[] = "Strings";

// ---------------------------------------------------------------------------
// 80-bit extended precision: sign bit and 15-bit exponent (bias 16383) in
// the top two bytes, a 64-bit significand with an explicit integer bit.

void PutExtended(std::vector<std::uint8_t>& out, double value) {
  std::uint8_t bytes[10] = {};
  if (value != 0.0 && std::isfinite(value)) {
    int exponent = 0;
    double fraction = std::frexp(std::fabs(value), &exponent);  // [0.5, 1)
    // Significand with the integer bit at bit 63: fraction * 2^64.
    std::uint64_t significand = static_cast<std::uint64_t>(std::ldexp(fraction, 64));
    int biased = exponent - 1 + 16383;
    PutLE64(bytes, significand);
    PutLE16(bytes + 8, static_cast<std::uint16_t>(biased | (value < 0 ? 0x8000 : 0)));
  } else if (std::isinf(value)) {
    PutLE64(bytes, 0x8000000000000000ULL);
    PutLE16(bytes + 8, static_cast<std::uint16_t>(0x7FFF | (value < 0 ? 0x8000 : 0)));
  } else if (std::isnan(value)) {
    PutLE64(bytes, 0xC000000000000000ULL);
    PutLE16(bytes + 8, 0x7FFF);
  } else if (std::signbit(value)) {
    PutLE16(bytes + 8, 0x8000);
  }
  out.insert(out.end(), bytes, bytes + 10);
}

double GetExtended(const std::uint8_t* p) {
  std::uint64_t significand = GetLE64(p);
  std::uint16_t top = GetLE16(p + 8);
  bool negative = (top & 0x8000) != 0;
  int biased = top & 0x7FFF;
  double value;
  if (biased == 0x7FFF)
    value = (significand << 1) == 0 ? HUGE_VAL : NAN;
  else
    value = std::ldexp(static_cast<double>(significand), biased - 16383 - 63);
  return negative ? -value : value;
}

// ---------------------------------------------------------------------------
// Checking against the published properties.

[[noreturn]] void ReadError(const std::string& fmt, const TQXArgs& args) { RaiseQXErrorFmt(kReadMethod, nullptr, fmt, args); }

bool IsInteger(TValueType t) { return t == vaInt8 || t == vaInt16 || t == vaInt32 || t == vaInt64; }
bool IsString(TValueType t) { return t == vaString || t == vaLString || t == vaWString || t == vaUTF8String; }
bool IsFloat(TValueType t) {
  return t == vaExtended || t == vaSingle || t == vaDouble || t == vaDate || t == vaCurrency || IsInteger(t);
}

// Where a (dotted) property name leads: the property and the object that
// holds it (nullptr while checking objects that do not exist yet).
struct Target {
  const TPropInfo* prop;
  const TMetaClass* meta;
  TPersistent* instance;
};

Target Resolve(const TMetaClass& meta, TPersistent* instance, const std::string& path) {
  const TMetaClass* m = &meta;
  TPersistent* obj = instance;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = path.find('.', start);
    std::string segment = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    const TPropInfo* p = m->FindProperty(segment);
    if (!p) ReadError("Property %s does not exist", {path});
    // A component's name travels in its object header, where it is checked
    // against its siblings; as a property it would bypass that check.
    if (p == TComponent::StaticClass().FindProperty("Name")) ReadError("Property %s does not exist", {path});
    // A string list is stored as its list of strings, "Name.Strings".
    if (p->Kind == TTypeKind::Strings) {
      if (dot == std::string::npos || !SameIdent(std::string_view(path).substr(dot + 1), kStringsSuffix))
        ReadError("Property %s does not exist", {path});
      return {p, m, obj};
    }
    if (dot == std::string::npos) return {p, m, obj};
    if (p->Kind != TTypeKind::Class) ReadError("Property %s does not exist", {path});
    TPersistent* nested = obj ? p->GetObject(*obj) : nullptr;
    if (obj && !nested) ReadError("Property %s does not exist", {path});
    m = nested ? &nested->ClassInfo() : &p->ObjectClass();
    obj = nested;
    start = dot + 1;
  }
}

// The collection a collection property holds (nullptr when its owner does
// not exist yet), and whether the property can hold one at all.
bool CollectionOf(const TPropInfo& p, TPersistent* owner, TCollection*& collection) {
  TPersistent* nested = owner ? p.GetObject(*owner) : nullptr;
  collection = dynamic_cast<TCollection*>(nested);
  if (owner) return collection != nullptr;
  return p.ObjectClass().InheritsFrom(TCollection::StaticClass());
}

// Whether a value of that type can be meant for the property at all: known
// from the type byte alone, before the value is read.
bool TypeFits(const TPropInfo& p, TValueType t, TPersistent* owner) {
  if (p.ReadOnly) return false;  // nothing to set it through
  switch (p.Kind) {
    case TTypeKind::Integer:
    case TTypeKind::Int64: return IsInteger(t) || (t == vaIdent && p.Idents);
    case TTypeKind::Float: return IsFloat(t);
    case TTypeKind::Boolean: return t == vaFalse || t == vaTrue;
    case TTypeKind::Enumeration: return t == vaIdent;
    case TTypeKind::Set: return t == vaSet && p.Enum->Count() <= 64;
    case TTypeKind::String: return IsString(t);
    case TTypeKind::Component: return t == vaIdent || t == vaNil;
    case TTypeKind::Strings: return t == vaList;
    case TTypeKind::Binary: return t == vaBinary;
    case TTypeKind::Class: {
      TCollection* collection = nullptr;
      return t == vaCollection && CollectionOf(p, owner, collection);
    }
    // A handler's name cannot be bound to code here: a stream that sets
    // an event is refused rather than read with the event left out.
    case TTypeKind::Method: return false;
  }
  return false;
}

// The class a stream's object is read into: the root's, an existing
// component's of that name, or the registered class that will be created
// (instance nullptr).
const TMetaClass& ClassToRead(TComponent& root, const std::string& className, const std::string& name, bool isRoot,
                              TPersistent*& instance) {
  instance = nullptr;
  if (isRoot) {
    // The root takes the stream's name, so the name must be one it can have.
    if (!name.empty() && !IsValidIdent(name)) ReadError("Invalid stream format: bad component name %s", {name});
    instance = &root;
    return root.ClassInfo();
  }
  if (TComponent* existing = name.empty() ? nullptr : root.FindComponent(name)) {
    instance = existing;
    return existing->ClassInfo();
  }
  const TMetaClass* meta = FindClass(className);
  if (!meta || !meta->Creatable()) ReadError("Class %s not found", {className});
  if (!name.empty() && !IsValidIdent(name)) ReadError("Invalid stream format: bad component name %s", {name});
  return *meta;
}

// ---------------------------------------------------------------------------
// The parsed stream. Every property is resolved against the class it is
// read into, and its value's type byte checked, before the value is read:
// a stream can only describe what its target can hold (lists only of
// strings, each property once per object or item), so the parsed form stays
// within a bounded multiple of the stream's size: a property costs about
// 150 bytes here and at least 4 in the stream, a string of a list 32 here
// and at least 2 there. Items of a collection inside
// a collection item are resolved only when read, as their class is known
// only then.

struct Property;

struct Value {
  TValueType type = vaNull;
  std::int64_t integer = 0;
  double real = 0;
  std::string text;                          // strings (ANSI), identifiers, binary bytes
  std::vector<std::string> members;          // set members, the strings of a list
  std::vector<std::vector<Property>> items;  // collection items
};

struct Property {
  std::string name;
  Value value;
};

struct Object {
  std::uint8_t flags = 0;
  std::string className;
  std::string name;
  std::vector<Property> props;
  std::vector<Object> children;
};

class Parser {
 public:
  Parser(TQXByteReader& in, TComponent& root) : in_(in), root_(root) {}

  Object ParseRoot() {
    auto sig = in_.Chars(4, "Stream signature");
    if (std::memcmp(sig.data(), kSignature, 4) != 0) in_.Fail("Invalid stream format");
    return ParseObject(0, true);
  }

 private:
  void Enter(int depth) {
    if (depth > kMaxStreamDepth) in_.Fail("Invalid stream format: nesting deeper than %d", {kMaxStreamDepth});
  }

  Object ParseObject(int depth, bool isRoot) {
    Enter(depth);
    Object obj;
    in_.Need(1, "Object");
    std::uint8_t first = *in_.Current();
    if ((first & kPrefixMask) == kPrefixMask) {
      obj.flags = in_.U8("Object prefix") & 0x0F;
      if (obj.flags & kFlagChildPos) {
        std::uint8_t t = in_.U8("Value type");
        if (t == vaInt8)
          in_.I8("Integer");
        else if (t == vaInt16)
          in_.I16("Integer");
        else if (t == vaInt32)
          in_.I32("Integer");
        else
          in_.Fail("Invalid stream format");
      }
    }
    obj.className = in_.ShortString("Class name");
    obj.name = in_.ShortString("Object name");
    TPersistent* instance = nullptr;
    const TMetaClass& meta = ClassToRead(root_, obj.className, obj.name, isRoot, instance);
    obj.props = ParseProps(&meta, instance, depth);
    in_.U8("End of properties");
    while (!EndOfList()) obj.children.push_back(ParseObject(depth + 1, false));
    in_.U8("End of children");
    obj.children.shrink_to_fit();
    return obj;
  }

  // A property list up to (not including) its end byte, for an object or a
  // collection item of class meta (nullptr: an item of a collection that
  // does not exist yet, checked when it is read into one).
  std::vector<Property> ParseProps(const TMetaClass* meta, TPersistent* instance, int depth) {
    std::vector<Property> props;
    // Each property at most once, so that a list is never longer than its
    // class's properties.
    std::set<std::string> seen;
    while (!EndOfList()) {
      Property p;
      p.name = in_.ShortString("Property name");
      if (p.name.empty()) in_.Fail("Invalid stream format: empty property name");
      if (!seen.insert(AnsiUpperCase(p.name)).second) ReadError("Property %s is stored twice", {p.name});
      const TMetaClass* itemMeta = nullptr;
      if (meta) {
        Target t = Resolve(*meta, instance, p.name);
        in_.Need(1, "Value type");
        if (!TypeFits(*t.prop, static_cast<TValueType>(*in_.Current()), t.instance))
          ReadError("Invalid property value of %s", {t.prop->Name});
        TCollection* collection = nullptr;
        if (t.prop->Kind == TTypeKind::Class && CollectionOf(*t.prop, t.instance, collection) && collection)
          itemMeta = &collection->ItemClassInfo();
      }
      p.value = ParseValue(depth + 1, itemMeta);
      props.push_back(std::move(p));
    }
    props.shrink_to_fit();
    return props;
  }

  bool EndOfList() {
    in_.Need(1, "List");
    return *in_.Current() == vaNull;
  }

  std::string Text(std::size_t n, const char* what) { return std::string(in_.Chars(n, what)); }

  Value ParseValue(int depth, const TMetaClass* itemMeta) {
    Enter(depth);
    Value v;
    v.type = static_cast<TValueType>(in_.U8("Value type"));
    switch (v.type) {
      case vaNull: in_.Fail("Invalid stream format: a value is missing");
      // Only string lists take a list, and its values are strings only.
      case vaList:
        while (!EndOfList()) {
          if (!IsString(static_cast<TValueType>(*in_.Current())))
            in_.Fail("Invalid stream format: a list holds strings only");
          v.members.push_back(ParseValue(depth + 1, nullptr).text);
        }
        in_.U8("End of list");
        v.members.shrink_to_fit();
        break;
      case vaInt8: v.integer = in_.I8("Integer"); break;
      case vaInt16: v.integer = in_.I16("Integer"); break;
      case vaInt32: v.integer = in_.I32("Integer"); break;
      case vaInt64: v.integer = in_.I64("Integer"); break;
      case vaExtended: v.real = GetExtended(in_.Bytes(10, "Extended").data()); break;
      case vaSingle: v.real = in_.F32("Single"); break;
      case vaDouble:
      case vaDate: v.real = in_.F64("Double"); break;
      case vaCurrency: v.real = static_cast<double>(in_.I64("Currency")) / 10000.0; break;
      // Byte strings are ANSI text; a byte the code page does not define
      // reads as "?", as it would after any conversion.
      case vaString: v.text = WideToAnsi(AnsiToWide(in_.ShortString("String"))); break;
      case vaLString: v.text = WideToAnsi(AnsiToWide(Text(in_.U32("String length"), "String"))); break;
      case vaUTF8String: v.text = Utf8ToAnsi(in_.Chars(in_.U32("String length"), "String")); break;
      case vaWString: {
        std::uint32_t units = in_.U32("String length");
        if (units > in_.Remaining() / 2) in_.Need(std::size_t{units} * 2, "Wide string");
        auto bytes = in_.Bytes(std::size_t{units} * 2, "Wide string");
        std::u16string wide(units, u'\0');
        for (std::uint32_t i = 0; i < units; ++i) wide[i] = static_cast<char16_t>(GetLE16(bytes.data() + 2 * i));
        v.text = WideToAnsi(wide);
        break;
      }
      case vaIdent: v.text = in_.ShortString("Identifier"); break;
      case vaFalse: v.integer = 0; break;
      case vaTrue: v.integer = 1; break;
      case vaNil: break;
      case vaBinary: v.text = Text(in_.U32("Binary length"), "Binary"); break;
      case vaSet:
        for (;;) {
          std::string member = in_.ShortString("Set member");
          if (member.empty()) break;
          // A set holds each of at most 64 members once.
          if (v.members.size() >= 64) in_.Fail("Invalid stream format: a set with more than 64 members");
          v.members.push_back(std::move(member));
        }
        break;
      case vaCollection:
        while (!EndOfList()) {
          // An item may carry its order as an integer before its list.
          std::uint8_t t = *in_.Current();
          if (t == vaInt8 || t == vaInt16 || t == vaInt32) ParseValue(depth + 1, nullptr);
          if (in_.U8("Collection item") != vaList) in_.Fail("Invalid stream format: collection item expected");
          Enter(depth + 1);
          v.items.push_back(ParseProps(itemMeta, nullptr, depth + 1));
          in_.U8("End of item");
        }
        in_.U8("End of collection");
        v.items.shrink_to_fit();
        break;
      default: in_.Fail("Invalid stream format: unknown value type %d", {static_cast<int>(v.type)});
    }
    return v;
  }

  TQXByteReader& in_;
  TComponent& root_;
};

// ---------------------------------------------------------------------------
// Checking and applying.

struct Fixup {
  TPersistent* instance;
  const TPropInfo* prop;
  std::string ident;
};

class Applier {
 public:
  explicit Applier(TComponent& root) : root_(root) {}

  // Phase 1: everything the stream names must exist and every value must
  // fit its property; nothing is changed.
  void CheckObject(const Object& obj, bool isRoot) {
    TPersistent* instance = nullptr;
    const TMetaClass* meta = &ClassToRead(root_, obj.className, obj.name, isRoot, instance);
    CheckProps(obj.props, *meta, instance);
    std::set<std::string> names;
    for (const Object& child : obj.children) {
      if (!child.name.empty() && !names.insert(AnsiUpperCase(child.name)).second)
        ReadError("A component named %s already exists", {child.name});
      CheckObject(child, false);
    }
  }

  // (The parser has refused a property stored twice.)
  void CheckProps(const std::vector<Property>& props, const TMetaClass& meta, TPersistent* instance) {
    for (const Property& prop : props) {
      Target t = Resolve(meta, instance, prop.name);
      CheckValue(*t.prop, prop.value, t.instance);
    }
  }

  void CheckValue(const TPropInfo& p, const Value& v, TPersistent* owner) {
    bool ok = TypeFits(p, v.type, owner);
    if (ok) switch (p.Kind) {
        case TTypeKind::Integer:
        case TTypeKind::Int64:
          if (v.type == vaIdent) ok = p.Idents->ValueOf(v.text).has_value();
          if (p.Kind == TTypeKind::Integer && v.type == vaInt64) ok = v.integer >= INT32_MIN && v.integer <= INT32_MAX;
          break;
        case TTypeKind::Enumeration: ok = p.Enum->OrdinalOf(v.text) >= 0; break;
        case TTypeKind::Set:
          for (const std::string& m : v.members) ok = ok && p.Enum->OrdinalOf(m) >= 0;
          break;
        case TTypeKind::Binary:
          if (p.CheckBinary) p.CheckBinary(v.text);
          break;
        case TTypeKind::Class: {
          // Items are checked against the item class when the collection
          // exists; a collection inside an item not made yet is checked
          // when it is read.
          TCollection* collection = nullptr;
          CollectionOf(p, owner, collection);
          if (collection)
            for (const auto& item : v.items) CheckProps(item, collection->ItemClassInfo(), nullptr);
          break;
        }
        default: break;
      }
    if (!ok) ReadError("Invalid property value of %s", {p.Name});
  }

  // Phase 2.
  void ApplyObject(const Object& obj, TComponent* component, TComponent* parent) {
    if (parent) component->SetParentComponent(parent);
    ApplyProps(obj.props, *component);
    for (const Object& child : obj.children) {
      TComponent* target = child.name.empty() ? nullptr : root_.FindComponent(child.name);
      if (target) {
        loader_->Add(target);
      } else {
        target = FindClass(child.className)->CreateComponent(&root_);
        target->SetName(child.name);
      }
      ApplyObject(child, target, component);
    }
  }

  void ApplyProps(const std::vector<Property>& props, TPersistent& instance) {
    for (const Property& prop : props) {
      Target t = Resolve(instance.ClassInfo(), &instance, prop.name);
      Apply(*t.prop, prop.value, *t.instance);
    }
  }

  void Apply(const TPropInfo& p, const Value& v, TPersistent& obj) {
    switch (p.Kind) {
      case TTypeKind::Integer:
      case TTypeKind::Int64:
        p.SetOrd(obj, v.type == vaIdent ? *p.Idents->ValueOf(v.text) : v.integer);
        break;
      case TTypeKind::Float: p.SetFloat(obj, IsInteger(v.type) ? static_cast<double>(v.integer) : v.real); break;
      case TTypeKind::Boolean: p.SetOrd(obj, v.integer); break;
      case TTypeKind::Enumeration: p.SetOrd(obj, p.Enum->OrdinalOf(v.text)); break;
      case TTypeKind::Set: {
        std::uint64_t bits = 0;
        for (const std::string& m : v.members) bits |= std::uint64_t{1} << p.Enum->OrdinalOf(m);
        p.SetOrd(obj, static_cast<std::int64_t>(bits));
        break;
      }
      case TTypeKind::String:
      case TTypeKind::Binary: p.SetString(obj, v.text); break;
      case TTypeKind::Strings: p.SetStrings(obj, v.members); break;
      case TTypeKind::Component:
        if (v.type == vaNil)
          p.SetComponent(obj, nullptr);
        else
          fixups_.push_back({&obj, &p, v.text});
        break;
      case TTypeKind::Class: {
        auto* collection = dynamic_cast<TCollection*>(p.GetObject(obj));
        if (!collection) ReadError("Invalid property value of %s", {p.Name});
        collection->BeginUpdate();
        try {
          if (!v.items.empty()) collection->Clear();
          for (const auto& item : v.items) {
            // A collection inside an item is checked only now.
            CheckProps(item, collection->ItemClassInfo(), nullptr);
            ApplyProps(item, *collection->Add());
          }
        } catch (...) {
          collection->EndUpdate();
          throw;
        }
        collection->EndUpdate();
        break;
      }
      case TTypeKind::Method: break;  // refused by the check before
    }
  }

  TComponent* Lookup(const std::string& ident) const {
    std::size_t dot = ident.find('.');
    if (dot == std::string::npos) return root_.FindComponent(ident);
    std::string ownerName = ident.substr(0, dot);
    TComponent* owner = !root_.Name().empty() && SameIdent(ownerName, root_.Name()) ? &root_
                                                                                     : FindGlobalComponent(ownerName);
    return owner ? owner->FindComponent(ident.substr(dot + 1)) : nullptr;
  }

  void ResolveFixups() {
    for (const Fixup& f : fixups_) {
      TComponent* c = Lookup(f.ident);
      // A reference to nothing, or to a component of another class, leaves
      // the property empty.
      if (c && f.prop->AcceptsComponent && !f.prop->AcceptsComponent(c)) c = nullptr;
      f.prop->SetComponent(*f.instance, c);
    }
  }

  void SetLoader(TComponentLoader* loader) { loader_ = loader; }

 private:
  TComponent& root_;
  TComponentLoader* loader_ = nullptr;
  std::vector<Fixup> fixups_;
};

// ---------------------------------------------------------------------------

class Writer {
 public:
  explicit Writer(const TComponent& root) : root_(root) {}

  std::vector<std::uint8_t> out;

  void Root() {
    out.insert(out.end(), kSignature, kSignature + 4);
    WriteObject(root_);
  }

 private:
  void Byte(std::uint8_t b) { out.push_back(b); }
  void Bytes(const void* p, std::size_t n) {
    auto* b = static_cast<const std::uint8_t*>(p);
    out.insert(out.end(), b, b + n);
  }
  void ShortString(const std::string& s) {
    if (s.size() > 255) RaiseQXErrorFmt(kWriteMethod, nullptr, "Name %s is longer than 255 characters", {s});
    Byte(static_cast<std::uint8_t>(s.size()));
    Bytes(s.data(), s.size());
  }
  void U32(std::uint32_t v) {
    std::uint8_t b[4];
    PutLE32(b, v);
    Bytes(b, 4);
  }
  void Integer(std::int64_t v) {
    std::uint8_t b[8];
    if (v >= INT8_MIN && v <= INT8_MAX) {
      Byte(vaInt8);
      Byte(static_cast<std::uint8_t>(v));
    } else if (v >= INT16_MIN && v <= INT16_MAX) {
      Byte(vaInt16);
      PutLE16(b, static_cast<std::uint16_t>(v));
      Bytes(b, 2);
    } else if (v >= INT32_MIN && v <= INT32_MAX) {
      Byte(vaInt32);
      PutLE32(b, static_cast<std::uint32_t>(v));
      Bytes(b, 4);
    } else {
      Byte(vaInt64);
      PutLE64(b, static_cast<std::uint64_t>(v));
      Bytes(b, 8);
    }
  }
  void String(const std::string& ansi) {
    bool ascii = true;
    for (unsigned char c : ansi) ascii = ascii && c < 0x80;
    if (ascii && ansi.size() <= 255) {
      Byte(vaString);
      ShortString(ansi);
    } else if (ascii) {
      Byte(vaLString);
      U32(static_cast<std::uint32_t>(ansi.size()));
      Bytes(ansi.data(), ansi.size());
    } else {
      std::string utf8 = AnsiToUtf8(ansi);
      Byte(vaUTF8String);
      U32(static_cast<std::uint32_t>(utf8.size()));
      Bytes(utf8.data(), utf8.size());
    }
  }
  void Ident(const std::string& ident) {
    Byte(vaIdent);
    ShortString(ident);
  }

  std::string ReferenceName(const TComponent& c) const {
    if (c.Owner() == &root_) return c.Name();
    if (!c.Owner() || c.Owner()->Name().empty()) return c.Name() + ".Owner";
    return c.Owner()->Name() + "." + c.Name();
  }

  void Props(const TPersistent& obj, const std::string& prefix, int depth) {
    if (depth > kMaxStreamDepth) RaiseQXErrorMsg(kWriteMethod, nullptr, "Objects nest too deeply");
    for (const TPropInfo* p : obj.ClassInfo().Properties()) {
      if (!p->Stored(obj)) continue;
      std::string name = prefix + p->Name;
      switch (p->Kind) {
        case TTypeKind::Integer:
        case TTypeKind::Int64: {
          std::int64_t v = p->GetOrd(obj);
          if (p->Kind == TTypeKind::Integer) v = static_cast<std::int32_t>(v);
          ShortString(name);
          if (const char* ident = p->Idents ? p->Idents->IdentOf(v) : nullptr)
            Ident(ident);
          else
            Integer(v);
          break;
        }
        case TTypeKind::Float: {
          ShortString(name);
          Byte(vaExtended);
          PutExtended(out, p->GetFloat(obj));
          break;
        }
        case TTypeKind::Boolean:
          ShortString(name);
          Byte(p->GetOrd(obj) ? vaTrue : vaFalse);
          break;
        case TTypeKind::Enumeration:
          ShortString(name);
          Ident(p->Enum->NameOf(p->GetOrd(obj)));
          break;
        case TTypeKind::Set: {
          ShortString(name);
          Byte(vaSet);
          auto bits = static_cast<std::uint64_t>(p->GetOrd(obj));
          for (int i = 0; i < p->Enum->Count() && i < 64; ++i)
            if (bits & (std::uint64_t{1} << i)) ShortString(p->Enum->NameOf(i));
          Byte(0);
          break;
        }
        case TTypeKind::String:
          ShortString(name);
          String(p->GetString(obj));
          break;
        case TTypeKind::Strings:
          ShortString(name + "." + kStringsSuffix);
          Byte(vaList);
          for (const std::string& line : p->GetStrings(obj)) String(line);
          Byte(vaNull);
          break;
        case TTypeKind::Binary: {
          std::string bytes = p->GetString(obj);
          if (bytes.size() > UINT32_MAX) RaiseQXErrorFmt(kWriteMethod, nullptr, "Property %s is too large", {name});
          ShortString(name);
          Byte(vaBinary);
          U32(static_cast<std::uint32_t>(bytes.size()));
          Bytes(bytes.data(), bytes.size());
          break;
        }
        case TTypeKind::Component: {
          ShortString(name);
          auto* c = dynamic_cast<const TComponent*>(p->GetObject(obj));
          if (c)
            Ident(ReferenceName(*c));
          else
            Byte(vaNil);
          break;
        }
        case TTypeKind::Class: {
          TPersistent* nested = p->GetObject(obj);
          if (!nested) break;
          if (auto* collection = dynamic_cast<TCollection*>(nested)) {
            ShortString(name);
            Byte(vaCollection);
            for (int i = 0; i < collection->Count(); ++i) {
              Byte(vaList);
              Props(*collection->Items(i), "", depth + 1);
              Byte(vaNull);
            }
            Byte(vaNull);
          } else {
            Props(*nested, name + ".", depth + 1);
          }
          break;
        }
        case TTypeKind::Method: break;  // never stored
      }
    }
  }

  void WriteObject(const TComponent& c, int depth = 0) {
    if (depth > kMaxStreamDepth) RaiseQXErrorMsg(kWriteMethod, nullptr, "Objects nest too deeply");
    ShortString(c.ClassName());
    ShortString(c.Name());
    Props(c, "", depth);
    Byte(vaNull);
    std::vector<TComponent*> children;
    c.GetChildren(children, const_cast<TComponent*>(&root_));
    for (TComponent* child : children) WriteObject(*child, depth + 1);
    Byte(vaNull);
  }

  const TComponent& root_;
};

// The name, or the name with the first number _1, _2 ... that no other
// registered form or data module has.
std::string UniqueRootName(const std::string& name, const TComponent& root) {
  auto free = [&](const std::string& n) {
    TComponent* other = FindGlobalComponent(n);
    return !other || other == &root;
  };
  if (free(name)) return name;
  for (int i = 1;; ++i)
    if (std::string numbered = name + "_" + std::to_string(i); free(numbered)) return numbered;
}

}  // namespace

void WriteComponent(TStream& stream, const TComponent& root) {
  Writer w(root);
  w.Root();
  stream.WriteBuffer(w.out.data(), static_cast<std::int64_t>(w.out.size()));
}

void ReadComponent(TStream& stream, TComponent& root) {
  std::int64_t start = stream.Position();
  std::vector<std::uint8_t> copy;
  const std::uint8_t* data;
  std::size_t size;
  if (auto* memory = dynamic_cast<TMemoryStream*>(&stream)) {
    data = memory->Memory() + std::min(start, memory->Size());
    size = static_cast<std::size_t>(std::max<std::int64_t>(0, memory->Size() - start));
  } else {
    copy.resize(static_cast<std::size_t>(std::max<std::int64_t>(0, stream.Size() - start)));
    stream.ReadBuffer(copy.data(), static_cast<std::int64_t>(copy.size()));
    data = copy.data();
    size = copy.size();
  }
  TQXByteReader in(data, size, kReadMethod, nullptr, "Invalid stream format: %s is truncated");
  Object parsed = Parser(in, root).ParseRoot();
  std::size_t consumed = in.Position();

  Applier applier(root);
  applier.CheckObject(parsed, true);

  // The root takes the stream's name first (a name another form already
  // has gets a number), so that a failure there changes nothing.
  if (!parsed.name.empty() && !SameIdent(parsed.name, root.Name())) root.SetName(UniqueRootName(parsed.name, root));
  TComponentLoader loader(&root, false);
  applier.SetLoader(&loader);
  applier.ApplyObject(parsed, &root, nullptr);
  applier.ResolveFixups();
  stream.SetPosition(start + static_cast<std::int64_t>(consumed));
  loader.EndLoading();
}

}  // namespace qx::platform
