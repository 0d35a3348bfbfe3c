/*
 * Implements the typed value tree and turns it into a byte image and back. Saving walks the tree
 * depth first, putting each node's own data behind a record header that takes its class id from
 * the registry, and then fills in the image header and optionally deflates the body. Loading
 * inflates when needed, checks the header and the root record against the receiving object, and
 * then merges the remaining records into the tree, updating nodes found by Id and owner Id and
 * creating the others through their class's Create function. Field setters convert to the kind a
 * field already has, so a field's kind survives most assignments.
 */
#include "network/structures.h"

#include <bit>
#include <cstring>
#include <limits>

#include "foundation/byte_order.h"
#include "foundation/char_sets.h"
#include "foundation/raw_memory.h"
#include "foundation/value_conversions.h"
#include "network/zlib_stream.h"

namespace qx {

namespace {

constexpr char kReadOnly[] = "Cannot modify a read-only object";
constexpr char kNotRegistered[] = "Identifier \"%s\" does not exists";
constexpr char kAlreadyRegistered[] = "Identifier \"%s\" already exists";
constexpr char kUnknownFormat[] = "Unknown format";
constexpr char kIncompatible[] = "Incompatible version for %s";
constexpr char kTooLarge[] = "Value is too large";
constexpr char kTooManyNodes[] = "Structure is too large";

// The node comes back as a raw pointer that nobody owns yet. The caller has to pass it to Add,
// which puts it under a unique_ptr; the owner argument only sets the back link.
template <class T>
TQXStructureIdentifier* Make(std::int16_t id, bool readOnly, TQXStructure* owner) {
  return new T(id, readOnly, owner);
}

// Fixed data sizes of the field kinds; 7, 8 and 9 are sized by their value.
std::size_t KindSize(TQXStructureFieldKind kind) {
  switch (kind) {
    case qsfCardinal:
    case qsfInteger:
    case qsfDateTime:
    case qsfCurrency:
    case qsfPointer:
    case qsfMethod: return 8;
    case qsfFloat: return 10;
    case qsfBoolean: return 1;
    // An unknown field has no bytes, so its size is 0 and ReadData accepts a record of kind 0 only
    // with size 0.
    default: return 0;
  }
}

// A value of one of the conversion domains, converted to another through
// the library's conversion matrix.
struct Value {
  explicit Value(TQXStructureFieldKind k) : kind(k) {}
  TQXStructureFieldKind kind;  // 1 to 8: the domain
  // Only the member that belongs to kind is meaningful; the others keep their zero. Whoever builds
  // a Value must set that matching member, or the conversions below work on zero or an empty
  // string.
  std::uint64_t u = 0;
  std::int64_t i = 0;
  platform::TExtended f = 0;
  double dt = 0;
  platform::TCurrencyValue c = 0;
  bool b = false;
  std::string s;  // strings as ANSI text

  // This and the six functions after it are the columns of the matrix. Each switches on the source
  // kind, returns the member untouched when source and target agree, and lets default handle text,
  // which is held in s.
  std::uint64_t ToCardinal() const {
    switch (kind) {
      case qsfCardinal: return u;
      case qsfInteger: return ConvertInt64ToUInt64(i);
      case qsfFloat: return ConvertExtendedToUInt64(f);
      case qsfDateTime: return ConvertDateTimeToUInt64(dt);
      case qsfCurrency: return ConvertCurrencyToUInt64(c);
      case qsfBoolean: return ConvertBooleanToUInt64(b);
      default: return ConvertStringToUInt64(s);
    }
  }
  std::int64_t ToInteger() const {
    switch (kind) {
      case qsfCardinal: return ConvertUInt64ToInt64(u);
      case qsfInteger: return i;
      case qsfFloat: return ConvertExtendedToInt64(f);
      case qsfDateTime: return ConvertDateTimeToInt64(dt);
      case qsfCurrency: return ConvertCurrencyToInt64(c);
      case qsfBoolean: return ConvertBooleanToInt64(b);
      default: return ConvertStringToInt64(s);
    }
  }
  platform::TExtended ToFloat() const {
    switch (kind) {
      case qsfCardinal: return ConvertUInt64ToExtended(u);
      case qsfInteger: return ConvertInt64ToExtended(i);
      case qsfFloat: return f;
      case qsfDateTime: return ConvertDateTimeToExtended(dt);
      case qsfCurrency: return ConvertCurrencyToExtended(c);
      case qsfBoolean: return ConvertBooleanToExtended(b);
      default: return ConvertStringToExtended(s);
    }
  }
  double ToDateTime() const {
    switch (kind) {
      case qsfCardinal: return ConvertUInt64ToDateTime(u);
      case qsfInteger: return ConvertInt64ToDateTime(i);
      case qsfFloat: return ConvertExtendedToDateTime(f);
      case qsfDateTime: return dt;
      case qsfCurrency: return ConvertCurrencyToDateTime(c);
      case qsfBoolean: return ConvertBooleanToDateTime(b);
      default: return ConvertStringToDateTime(s);
    }
  }
  platform::TCurrencyValue ToCurrency() const {
    switch (kind) {
      case qsfCardinal: return ConvertUInt64ToCurrency(u);
      case qsfInteger: return ConvertInt64ToCurrency(i);
      case qsfFloat: return ConvertExtendedToCurrency(f);
      case qsfDateTime: return ConvertDateTimeToCurrency(dt);
      case qsfCurrency: return c;
      case qsfBoolean: return ConvertBooleanToCurrency(b);
      default: return ConvertStringToCurrency(s);
    }
  }
  bool ToBoolean() const {
    switch (kind) {
      case qsfCardinal: return ConvertUInt64ToBoolean(u);
      case qsfInteger: return ConvertInt64ToBoolean(i);
      case qsfFloat: return ConvertExtendedToBoolean(f);
      case qsfDateTime: return ConvertDateTimeToBoolean(dt);
      case qsfCurrency: return ConvertCurrencyToBoolean(c);
      case qsfBoolean: return b;
      default: return ConvertStringToBoolean(s);
    }
  }
  std::string ToText() const {
    switch (kind) {
      case qsfCardinal: return ConvertUInt64ToString(u);
      case qsfInteger: return ConvertInt64ToString(i);
      case qsfFloat: return ConvertExtendedToString(f);
      case qsfDateTime: return ConvertDateTimeToString(dt);
      case qsfCurrency: return ConvertCurrencyToString(c);
      case qsfBoolean: return ConvertBooleanToString(b);
      default: return s;
    }
  }
};

// Writes each unit low byte first whatever the host's byte order, so the letter A (0x0041) becomes
// 41 00. AsWideString reverses this.
std::string WideBytes(const std::u16string& w) {
  std::string out;
  out.reserve(w.size() * 2);
  for (char16_t ch : w) AppendLE16(out, ch);
  return out;
}

}  // namespace

// The parent pointers supply the fallback class id written to images. The identifier, item and
// collection classes have no Create, so a reader can never build a node of them. Classes are
// compared by the address of these objects, not by name, so there must be exactly one such object
// per class.
const TQXStructureClass TQXStructureIdentifier::Class = {"TQXStructureIdentifier", nullptr, nullptr};
const TQXStructureClass TQXStructureItem::Class = {"TQXStructureItem", &TQXStructureIdentifier::Class, nullptr};
const TQXStructureClass TQXStructureCollection::Class = {"TQXStructureCollection", &TQXStructureIdentifier::Class,
                                                         nullptr};
const TQXStructureClass TQXStructureField::Class = {"TQXStructureField", &TQXStructureItem::Class,
                                                    &Make<TQXStructureField>};
const TQXStructureClass TQXStructure::Class = {"TQXStructure", &TQXStructureCollection::Class, &Make<TQXStructure>};
const TQXStructureClass TQXStructureArray::Class = {"TQXStructureArray", &TQXStructure::Class,
                                                    &Make<TQXStructureArray>};
const TQXStructureClass TQXStreamedStructure::Class = {"TQXStreamedStructure", &TQXStructure::Class,
                                                       &Make<TQXStreamedStructure>};
const TQXStructureClass TQXVersionStructure::Class = {"TQXVersionStructure", &TQXStructure::Class,
                                                      &Make<TQXVersionStructure>};
const TQXStructureClass TQXRemoteProcedureParameters::Class = {
    "TQXRemoteProcedureParameters", &TQXStreamedStructure::Class, &Make<TQXRemoteProcedureParameters>};

// ---- identifier ----------------------------------------------------------

void TQXStructureIdentifier::WriteData(std::string& out) const { out.push_back(ReadOnly ? 1 : 0); }

void TQXStructureIdentifier::ReadData(TQXByteReader& in) { ReadOnly = in.U8("Structure node") != 0; }

// Owner is left alone: the copy stays in its own tree while taking over the source's Id.
void TQXStructureIdentifier::Assign(const TQXStructureIdentifier& source) {
  Id = source.Id;
  ReadOnly = source.ReadOnly;
}

TQXStructureIdentifier* TQXStructureIdentifier::FindIdentifier(std::int16_t id, std::int16_t ownerId) {
  // A negative Id marks a node that cannot be looked up, so several nodes may carry the default -1
  // without being mistaken for one another.
  if (id < 0) return nullptr;
  return Id == id && GetOwnerId() == ownerId ? this : nullptr;
}

// Without an owner the answer is -1, the same value the image stores for none. The cast to the
// base class reaches Id while keeping the expression const.
std::int16_t TQXStructureIdentifier::GetOwnerId() const {
  return Owner ? static_cast<const TQXStructureIdentifier*>(Owner)->Id : -1;
}

// A version that IsVersionSupported refuses is handed to UpgradeVersion, and an error is raised
// only if that call sets failed.
void TQXStructureIdentifier::CheckVersion(std::uint8_t major, std::uint8_t minor) {
  if (IsVersionSupported(major, minor)) return;
  bool failed = false;
  UpgradeVersion(major, minor, failed);
  if (failed) RaiseErrorId(kIncompatible);
}

void TQXStructureIdentifier::RaiseError(const std::string& message) const { RaiseQXErrorMsg(nullptr, this, message); }

void TQXStructureIdentifier::RaiseErrorFmt(const std::string& fmt, const TQXArgs& args) const {
  RaiseQXErrorFmt(nullptr, this, fmt, args);
}

void TQXStructureIdentifier::RaiseErrorId(const std::string& fmt) const { RaiseErrorFmt(fmt, {std::to_string(Id)}); }

// ---- collection ----------------------------------------------------------

TQXStructureIdentifier* TQXStructureCollection::Items(int index) const {
  return index >= 0 && index < Count() ? children_[static_cast<std::size_t>(index)].get() : nullptr;
}

// Add does not touch the node's Owner. The caller passes the owner when constructing the node, and
// the two should agree because lookups compare the owner's Id.
void TQXStructureCollection::Add(TQXStructureIdentifier* node) { children_.emplace_back(node); }

void TQXStructureCollection::ClearValue() {
  for (auto& c : children_) c->ClearValue();
}

// Searches depth first, testing the collection itself before its children, and returns the first
// match. Callers that want only descendants must rule out the collection itself, as
// ImageReader::Children does.
TQXStructureIdentifier* TQXStructureCollection::FindIdentifier(std::int16_t id, std::int16_t ownerId) {
  if (auto* self = TQXStructureIdentifier::FindIdentifier(id, ownerId)) return self;
  if (id < 0) return nullptr;
  for (auto& c : children_) {
    if (auto* found = c->FindIdentifier(id, ownerId)) return found;
  }
  return nullptr;
}

// ---- field -----------------------------------------------------------------

void TQXStructureField::SetKind(TQXStructureFieldKind kind, std::size_t size) {
  // A size passed for a fixed kind is ignored: asking for a boolean with size 20 still gives 1
  // byte.
  if (kind != qsfLongString && kind != qsfWideString && kind != qsfBytes) size = KindSize(kind);
  // Images store the size in 16 bits, so 65535 is the largest value that WriteData can describe.
  if (size > kMaxSize) RaiseError(kTooLarge);
  kind_ = kind;
  data_.assign(size, 0);
}

void TQXStructureField::Clear() {
  data_.clear();
  kind_ = qsfUnknown;
}

void TQXStructureField::CheckWritable() const {
  if (ReadOnly) RaiseError(kReadOnly);
}

// Replaces kind and bytes together. The size is checked first, so an oversized value raises before
// the field changes.
void TQXStructureField::StoreOwn(TQXStructureFieldKind kind, const void* bytes, std::size_t size) {
  if (size > kMaxSize) RaiseError(kTooLarge);
  kind_ = kind;
  const auto* p = static_cast<const std::uint8_t*>(bytes);
  data_.assign(p, p + size);
}


// Converts v to the kind the field already has and stores the result in image form, so a float
// given to an integer field ends up as an 8-byte integer. The buffer has 16 bytes because the
// extended type can occupy more memory than the 10 bytes that are kept. Kinds 0 and 9 to 11 fall
// to default and store nothing, so callers settle those beforehand.
#define QX_STORE_KINDS(field, v)                                                          \
  do {                                                                                    \
    std::uint8_t b[16] = {};                                                              \
    switch ((field).kind_) {                                                              \
      case qsfCardinal: PutLE64(b, (v).ToCardinal()); (field).StoreOwn(qsfCardinal, b, 8); break; \
      case qsfInteger: PutLE64(b, static_cast<std::uint64_t>((v).ToInteger())); (field).StoreOwn(qsfInteger, b, 8); break; \
      case qsfFloat: { platform::TExtended x = (v).ToFloat(); std::memcpy(b, &x, sizeof x); (field).StoreOwn(qsfFloat, b, 10); break; } \
      case qsfDateTime: PutLEDouble(b, (v).ToDateTime()); (field).StoreOwn(qsfDateTime, b, 8); break; \
      case qsfCurrency: PutLE64(b, static_cast<std::uint64_t>((v).ToCurrency())); (field).StoreOwn(qsfCurrency, b, 8); break; \
      case qsfBoolean: b[0] = (v).ToBoolean() ? 1 : 0; (field).StoreOwn(qsfBoolean, b, 1); break; \
      case qsfLongString: { std::string t = (v).ToText(); (field).StoreOwn(qsfLongString, t.data(), t.size()); break; } \
      case qsfWideString: { std::string t = WideBytes(AnsiStrToWide((v).ToText())); (field).StoreOwn(qsfWideString, t.data(), t.size()); break; } \
      default: break;                                                                     \
    }                                                                                     \
  } while (0)

void TQXStructureField::SetAsCardinal(std::uint64_t x) {
  CheckWritable();
  // The kind has to be fixed before the store macro runs, since the macro switches on it and would
  // ignore an unknown field.
  if (kind_ == qsfUnknown) kind_ = qsfCardinal;
  // Kinds 9 to 11 have no conversion, so the raw 8 bytes replace the value and the kind stays. A
  // bytes field of 20 bytes shrinks to 8 here.
  if (kind_ >= qsfBytes) {
    std::uint8_t b[8];
    PutLE64(b, x);
    StoreOwn(kind_, b, 8);
    return;
  }
  Value v{qsfCardinal};
  v.u = x;
  QX_STORE_KINDS(*this, v);
}

void TQXStructureField::SetAsInteger(std::int64_t x) {
  CheckWritable();
  if (kind_ == qsfUnknown) kind_ = qsfInteger;
  // Same rule as in SetAsCardinal; a negative number is kept in two's complement, so -1 becomes
  // eight FF bytes.
  if (kind_ >= qsfBytes) {
    std::uint8_t b[8];
    PutLE64(b, static_cast<std::uint64_t>(x));
    StoreOwn(kind_, b, 8);
    return;
  }
  Value v{qsfInteger};
  v.i = x;
  QX_STORE_KINDS(*this, v);
}

// Generates a setter whose member argument must name the Value member belonging to Kind. On a
// bytes, pointer or method field the setter returns without an error and leaves the value as it
// was.
#define QX_CONVERTING_SETTER(Name, T, Kind, member)        \
  void TQXStructureField::Name(T x) {                      \
    CheckWritable();                                       \
    if (kind_ == qsfUnknown) kind_ = Kind;                 \
    if (kind_ >= qsfBytes) return;                         \
    Value v{Kind};                                         \
    v.member = x;                                          \
    QX_STORE_KINDS(*this, v);                              \
  }
QX_CONVERTING_SETTER(SetAsFloat, platform::TExtended, qsfFloat, f)
QX_CONVERTING_SETTER(SetAsCurrency, platform::TCurrencyValue, qsfCurrency, c)
QX_CONVERTING_SETTER(SetAsDateTime, double, qsfDateTime, dt)
QX_CONVERTING_SETTER(SetAsBoolean, bool, qsfBoolean, b)
QX_CONVERTING_SETTER(SetAsString, const std::string&, qsfLongString, s)
#undef QX_CONVERTING_SETTER

void TQXStructureField::SetAsWideString(const std::u16string& x) {
  CheckWritable();
  // A wide or unknown field takes the units directly. The conversion route below carries text as
  // ANSI, and characters that ANSI cannot represent would not survive the trip.
  if (kind_ == qsfUnknown || kind_ == qsfWideString) {
    std::string bytes = WideBytes(x);
    StoreOwn(qsfWideString, bytes.data(), bytes.size());
    return;
  }
  if (kind_ >= qsfBytes) return;
  Value v{qsfLongString};
  v.s = WideToAnsi(x);
  QX_STORE_KINDS(*this, v);
}
#undef QX_STORE_KINDS

// Turns the field into a bytes field whatever its kind was. A null data pointer with a non-zero
// size gives that many zero bytes. The data must not point into this field's own storage, which is
// zeroed or reallocated before the copy.
void TQXStructureField::SetAsBytes(const void* data, std::size_t size) {
  CheckWritable();
  if (size > kMaxSize) RaiseError(kTooLarge);
  kind_ = qsfBytes;
  data_.assign(size, 0);
  if (data && size) std::memcpy(data_.data(), data, size);
}

// Like SetAsMethod, this always switches the field to its own kind. The stored number is an
// address and means something only inside the process that stored it.
void TQXStructureField::SetAsPointer(const void* p) {
  CheckWritable();
  std::uint8_t b[8] = {};
  PutLE64(b, reinterpret_cast<std::uintptr_t>(p));
  StoreOwn(qsfPointer, b, 8);
}

void TQXStructureField::SetAsMethod(const void* code, const void* data) {
  CheckWritable();
  // Two pointers of the 32-bit layout the image was defined for do not fit
  // 64-bit ones: the code pointer takes the 8 bytes, the data pointer is
  // dropped from the image.
  (void)data;
  std::uint8_t b[8] = {};
  PutLE64(b, reinterpret_cast<std::uintptr_t>(code));
  StoreOwn(qsfMethod, b, 8);
}

// Goes by size and not by kind: any 8-byte value comes back as its raw bits, and other sizes give
// 0. A date-time field holding 1.0 therefore answers 0x3FF0000000000000, which AsDateTime relies
// on when it turns the bits back into a double.
std::uint64_t TQXStructureField::AsCardinal() const { return data_.size() == 8 ? GetLE64(data_.data()) : 0; }
std::int64_t TQXStructureField::AsInteger() const { return static_cast<std::int64_t>(AsCardinal()); }
// Needs both the float kind and exactly 10 bytes; anything else gives 0. The variable is zeroed
// first because the copy may not fill all of its storage.
platform::TExtended TQXStructureField::AsFloat() const {
  platform::TExtended x = 0;
  if (kind_ == qsfFloat && data_.size() == 10) std::memcpy(&x, data_.data(), 10);
  return x;
}
double TQXStructureField::AsDateTime() const { return std::bit_cast<double>(AsCardinal()); }
platform::TCurrencyValue TQXStructureField::AsCurrency() const { return AsInteger(); }
bool TQXStructureField::AsBoolean() const { return !data_.empty() && data_[0] != 0; }
// Non-wide kinds return their stored bytes unchanged, so an integer field yields its 8 raw bytes
// and not decimal digits. The wide case calls AsWideString, which calls back here only for other
// kinds, so the two cannot loop.
std::string TQXStructureField::AsString() const {
  if (kind_ == qsfWideString) return WideToAnsi(AsWideString());
  return std::string(data_.begin(), data_.end());
}
std::u16string TQXStructureField::AsWideString() const {
  if (kind_ != qsfWideString) return AnsiStrToWide(AsString());
  // The division drops an odd last byte: 5 stored bytes give 2 units.
  std::u16string w(data_.size() / 2, u'\0');
  for (std::size_t i = 0; i < w.size(); ++i) w[i] = GetLE16(data_.data() + 2 * i);
  return w;
}

// Empties the value but keeps the kind. Text and bytes shrink to size 0, while fixed kinds keep
// their size and become zeros, because ReadData rejects a fixed kind of any other size. A
// read-only field is skipped silently, so clearing a whole collection does not stop at it.
void TQXStructureField::ClearValue() {
  if (ReadOnly || IsEmpty()) return;
  switch (kind_) {
    case qsfLongString:
    case qsfWideString:
    case qsfBytes: data_.clear(); break;
    default: std::fill(data_.begin(), data_.end(), 0); break;
  }
}

// Must stay in step with DataSize and ReadData. A writable cardinal holding 1 gives 00, 01, 08 00,
// and then 01 with seven zeros, 12 bytes in all, which matches 4 + 8 from DataSize.
void TQXStructureField::WriteData(std::string& out) const {
  TQXStructureItem::WriteData(out);
  out.push_back(static_cast<char>(kind_));
  AppendLE16(out, static_cast<std::uint16_t>(data_.size()));
  out.append(data_.begin(), data_.end());
}

void TQXStructureField::ReadData(TQXByteReader& in) {
  TQXStructureItem::ReadData(in);
  std::uint8_t kind = in.U8("Structure field");
  if (kind > qsfMethod) in.Fail(kUnknownFormat);
  std::uint16_t size = in.U16("Structure field");
  auto bytes = in.Bytes(size, "Structure field");
  // The lookup is done after the kind has been range checked, so the cast always yields a declared
  // kind. Kind and bytes are assigned only after every check, so a rejected record leaves the old
  // value in place.
  std::size_t fixed = KindSize(static_cast<TQXStructureFieldKind>(kind));
  bool sized = kind == qsfLongString || kind == qsfWideString || kind == qsfBytes;
  // A fixed kind with another size would be read past its value later.
  if (!sized && size != fixed) in.Fail(kUnknownFormat);
  kind_ = static_cast<TQXStructureFieldKind>(kind);
  data_.assign(bytes.begin(), bytes.end());
}

// A source that is not a field passes on only Id and ReadOnly; kind and value stay.
void TQXStructureField::Assign(const TQXStructureIdentifier& source) {
  TQXStructureItem::Assign(source);
  if (auto* f = dynamic_cast<const TQXStructureField*>(&source)) {
    kind_ = f->kind_;
    data_ = f->data_;
  }
}

// ---- structure -----------------------------------------------------------

void TQXStructure::Assign(const TQXStructureIdentifier& source) {
  // The old children are freed before anything is copied, so source must not be this node or lie
  // inside its tree. They are gone even when source turns out not to be a structure.
  FreeChildren();
  TQXStructureCollection::Assign(source);
  const auto* s = dynamic_cast<const TQXStructure*>(&source);
  if (!s) return;
  Flags = s->Flags;
  for (int i = 0; i < s->Count(); ++i) {
    const TQXStructureIdentifier* child = s->Items(i);
    if (dynamic_cast<const TQXStructureField*>(child)) {
      auto* copy = new TQXStructureField(child->Id, child->ReadOnly, this);
      // The copy is added before it is filled, so the tree already owns it if the nested Assign
      // throws.
      Add(copy);
      copy->Assign(*child);
    } else if (dynamic_cast<const TQXStructure*>(child)) {
      // Every structure child becomes a plain TQXStructure, whatever its derived class, so an
      // array child is written with class id 2 and not 3 when the copy is saved.
      auto* copy = new TQXStructure(child->Id, child->ReadOnly, this);
      Add(copy);
      copy->Assign(*child);
    }
  }
}

// ---- streamed images -------------------------------------------------------

namespace {

// Appends records to out and counts them over the whole recursion, so one writer serves one image.
struct ImageWriter {
  std::string out;
  std::size_t nodes = 0;

  void Node(const TQXStructureIdentifier& node) {
    const TQXStructuresRegistry& reg = StructuresRegistry();
    std::int16_t classId = reg.IdOfClass(&node.StructureClass());
    // The node's own class has to be registered, but its parent need not be: a missing parent is
    // written as -1 and the reader then has no fallback.
    if (classId < 0) node.RaiseErrorFmt(kNotRegistered, {node.StructureClass().Name});
    // The limit also protects the 16-bit child count below. A collection with more than 65535
    // children trips it during the recursion, so no image with a cut-off count is returned.
    if (++nodes > TQXStreamedStructure::kMaxNodes) node.RaiseError(kTooManyNodes);
    const auto* coll = dynamic_cast<const TQXStructureCollection*>(&node);
    std::string data;
    // The data goes to a separate string first because the record length stands in front of it.
    // For the 12 bytes of a cardinal field the length is 14 + 12 = 26.
    node.WriteData(data);
    AppendLE32(out, static_cast<std::uint32_t>(TQXStructureIdentifier::kRecordHeaderSize + data.size()));
    AppendLE16(out, static_cast<std::uint16_t>(classId));
    AppendLE16(out, static_cast<std::uint16_t>(reg.IdOfClass(node.StructureParentClass())));
    AppendLE16(out, static_cast<std::uint16_t>(node.Id));
    AppendLE16(out, static_cast<std::uint16_t>(node.GetOwnerId()));
    AppendLE16(out, static_cast<std::uint16_t>(coll ? coll->Count() : 0));
    out += data;
    if (coll) {
      for (int i = 0; i < coll->Count(); ++i) Node(*coll->Items(i));
    }
  }
};

struct Record {
  // One record header taken apart. cls is null when neither class id is registered, and data
  // covers just the bytes after the header.
  std::int16_t classId, fallbackId, id, ownerId;
  std::uint16_t children;
  const TQXStructureClass* cls;
  TQXByteReader data;
};

// Walks the body once from front to back. All recursion levels share body_ and nodes_, so the
// order of the calls to Next is what ties records to their parents, and every record has to be
// consumed, even an unwanted one.
class ImageReader {
 public:
  explicit ImageReader(TQXByteReader& body) : body_(body) {}

  Record Next() {
    std::uint32_t length = body_.U32("Structure record");
    if (length < TQXStructureIdentifier::kRecordHeaderSize) body_.Fail(kUnknownFormat);
    if (++nodes_ > TQXStreamedStructure::kMaxNodes) body_.Fail(kUnknownFormat);
    // The length counts its own 4 bytes, which have been read already. A length of 26 leaves 22
    // bytes: 10 of header fields and 12 of node data.
    TQXByteReader rec = body_.Sub(length - 4, "Structure record");
    // Braces evaluate their items from left to right, so the reads follow the order of the image.
    // Constructor parentheses would not guarantee that.
    Record r{rec.I16("Structure record"), rec.I16("Structure record"), rec.I16("Structure record"),
             rec.I16("Structure record"), rec.U16("Structure record"), nullptr,
             rec.Sub(rec.Remaining(), "Structure record")};
    const TQXStructuresRegistry& reg = StructuresRegistry();
    r.cls = reg.ClassById(r.classId);
    // The fallback lets a node of an unregistered class load as its parent class, for example an
    // array as a plain structure.
    if (!r.cls) r.cls = reg.ClassById(r.fallbackId);
    return r;
  }

  // The record r itself has been consumed already; this reads and drops its descendants so that
  // the next call to Next lands on r's sibling. Skipped records count towards the node limit too.
  void SkipSubtree(const Record& r, int depth) {
    if (depth > TQXStreamedStructure::kMaxDepth) body_.Fail(kUnknownFormat);
    for (unsigned i = 0; i < r.children; ++i) SkipSubtree(Next(), depth + 1);
  }

  // Reads the children of a collection node into it.
  void Children(TQXStructureCollection& into, unsigned count, int depth) {
    if (depth > TQXStreamedStructure::kMaxDepth) body_.Fail(kUnknownFormat);
    for (unsigned i = 0; i < count; ++i) {
      Record r = Next();
      if (!r.cls || !r.cls->Create) {
        SkipSubtree(r, depth + 1);
        continue;
      }
      // Existing nodes are updated in place, so pointers to them stay valid and nodes the image
      // does not mention are kept. With a record of Id 5 and owner 2, a node 5 owned by structure
      // 2 takes the data, and otherwise a new one is created. A negative Id never matches and
      // always adds a node.
      TQXStructureIdentifier* node = into.FindIdentifier(r.id, r.ownerId);
      if (node == &into) node = nullptr;
      if (!node) {
        auto* owner = dynamic_cast<TQXStructure*>(&into);
        node = r.cls->Create(r.id, false, owner);
        into.Add(node);
      }
      // Bytes that ReadData leaves unread are ignored, so a parent class can load the longer
      // record of a derived class as long as the data begins the same way.
      node->ReadData(r.data);
      auto* coll = dynamic_cast<TQXStructureCollection*>(node);
      if (coll) {
        Children(*coll, r.children, depth + 1);
      } else if (r.children) {
        // An item cannot hold children: the image does not describe this
        // tree.
        body_.Fail(kUnknownFormat);
      }
    }
  }

  TQXByteReader& body_;
  std::size_t nodes_ = 0;
};

}  // namespace

bool TQXStreamedStructure::IsVersionSupported(std::uint8_t major, std::uint8_t minor) const {
  // Accepts 0.0 and 1.0; a version such as 1.1 goes through UpgradeVersion instead.
  return (major == 0 || major == 1) && minor == 0;
}

// Gives the size of the plain image without building it, so it does not predict the size of a
// compressed one. A childless root needs 69 + 14 + 1 = 84 bytes. The order in which the stack
// yields nodes does not matter for a sum, but each DataSize must equal what WriteData appends.
std::int64_t TQXStreamedStructure::GetStreamSize() const {
  std::int64_t size = kHeaderSize;
  std::vector<const TQXStructureIdentifier*> stack{this};
  while (!stack.empty()) {
    const TQXStructureIdentifier* n = stack.back();
    stack.pop_back();
    size += static_cast<std::int64_t>(kRecordHeaderSize) + n->DataSize();
    if (const auto* c = dynamic_cast<const TQXStructureCollection*>(n)) {
      for (int i = 0; i < c->Count(); ++i) stack.push_back(c->Items(i));
    }
  }
  return size;
}

void TQXStructureImageHeader::EncodeTo(std::uint8_t* out) const {
  std::memset(out, 0, kSize);
  std::memcpy(out, Signature.data(), kSignatureSize);
  out[6] = Major;
  out[7] = Minor;
  PutLE32(out + 8, BodyLength);
  out[12] = Compressed;
}

// Checks only that enough bytes are present. Testing the signature and the version is left to the
// caller, and bytes 13 to 68 are not looked at.
TQXStructureImageHeader TQXStructureImageHeader::Decode(std::span<const std::uint8_t> bytes, const char* operation,
                                                        const TObject* sender) {
  TQXByteReader in(bytes, operation, sender);
  in.Need(kSize, "Structure image");
  TQXStructureImageHeader h;
  auto sig = in.Chars(kSignatureSize, "Structure image");
  std::copy(sig.begin(), sig.end(), h.Signature.begin());
  h.Major = in.U8("Structure image");
  h.Minor = in.U8("Structure image");
  h.BodyLength = in.U32("Structure image");
  h.Compressed = in.U8("Structure image");
  return h;
}

std::string TQXStreamedStructure::WriteToString() const {
  ImageWriter w;
  // Room for the header is reserved first, since the body length is known only after all nodes are
  // written. A childless root gives a BodyLength of 84 - 69 = 15.
  w.out.assign(kHeaderSize, '\0');
  w.Node(*this);
  TQXStructureImageHeader h;
  h.BodyLength = static_cast<std::uint32_t>(w.out.size() - kHeaderSize);
  h.EncodeTo(reinterpret_cast<std::uint8_t*>(w.out.data()));
  return w.out;
}

std::string TQXStreamedStructure::SaveToString(bool compress) const {
  std::string image = WriteToString();
  if (!compress) return image;
  std::vector<std::uint8_t> packed = ZlibCompress(image.data() + kHeaderSize, image.size() - kHeaderSize);
  image.resize(kHeaderSize);
  // Decoding the header just written keeps BodyLength at the plain size; only the compression flag
  // changes. ReadFromBuffer depends on this, because it sees the body after inflation.
  TQXStructureImageHeader h = TQXStructureImageHeader::Decode(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(image.data()), image.size()), "SaveToString");
  h.Compressed = 1;
  h.EncodeTo(reinterpret_cast<std::uint8_t*>(image.data()));
  image.append(packed.begin(), packed.end());
  return image;
}

std::int64_t TQXStreamedStructure::LoadFromBuffer(const void* block, std::size_t size) {
  const auto* p = static_cast<const std::uint8_t*>(block);
  const TQXStructureImageHeader h =
      TQXStructureImageHeader::Decode(std::span<const std::uint8_t>(p, size), "LoadFromBuffer");
  // Any non-zero flag is treated as compressed.
  if (h.Compressed == 0) return ReadFromBuffer(block, size);
  std::vector<std::uint8_t> body;
  if (!ZlibInflate(p + kHeaderSize, size - kHeaderSize, kMaxImage, body)) {
    TQXByteReader(block, size, "LoadFromBuffer").Fail(kTooLarge);
  }
  // The original header goes in front of the inflated body with its flag still set. That does no
  // harm, as ReadFromBuffer does not look at the flag and takes the body as plain.
  std::string plain(reinterpret_cast<const char*>(p), kHeaderSize);
  plain.append(body.begin(), body.end());
  return ReadFromBuffer(plain.data(), plain.size());
}

std::int64_t TQXStreamedStructure::ReadFromBuffer(const void* block, std::size_t size) {
  // No block means nothing to read: the tree stays unchanged and 0 bytes are reported.
  if (!block) return 0;
  TQXByteReader in(block, size, "ReadFromBuffer", this);
  const TQXStructureImageHeader h = TQXStructureImageHeader::Decode(in.Rest(), "ReadFromBuffer", this);
  if (!h.SignatureMatches()) RaiseError(kUnknownFormat);
  CheckVersion(h.Major, h.Minor);
  // Decode ran its own reader over the bytes, so this one still has to be moved past the header.
  in.Seek(kHeaderSize, "Structure image");
  // Confines all further reading to BodyLength bytes; whatever follows them in the block is not
  // touched.
  TQXByteReader body = in.Sub(h.BodyLength, "Structure image");
  ImageReader reader(body);
  Record root = reader.Next();
  // The root is never created or renamed. The receiving object must already have the class, Id and
  // owner Id of the image, so a TQXStreamedStructure cannot load the image of a
  // TQXRemoteProcedureParameters object while both classes are registered.
  if (root.cls != &StructureClass() || root.id != Id || root.ownerId != GetOwnerId()) RaiseError(kUnknownFormat);
  ReadData(root.data);
  reader.Children(*this, root.children, 1);
  // Counts the records actually read, which may be fewer bytes than BodyLength announces.
  return static_cast<std::int64_t>(kHeaderSize + body.Position());
}

// GlobalMemory selects the allocator here and in FreeBuffer, so it must not change between
// allocating a block and freeing it.
void* TQXStreamedStructure::AllocBuffer(std::int64_t size) const {
  return GlobalMemory ? GlobalAllocBlock(size) : GetMemBlock(size);
}

void TQXStreamedStructure::FreeBuffer(void*& block) const {
  if (GlobalMemory)
    GlobalFreeBlock(block);
  else
    FreeMemBlock(block);
}

// Overwrites block without freeing what it held, so release an earlier block before calling again.
void TQXStreamedStructure::SaveToBuffer(void*& block, std::int64_t& size, bool compress) const {
  std::string image = SaveToString(compress);
  size = static_cast<std::int64_t>(image.size());
  block = AllocBuffer(size);
  std::memcpy(block, image.data(), image.size());
}

// ---- registry --------------------------------------------------------------

void TQXStructuresRegistry::Register(const TQXStructureClass& cls, std::int16_t id) {
  for (const auto& e : entries_) {
    if (e.cls == &cls) RaiseQXErrorFmt(nullptr, this, kAlreadyRegistered, {cls.Name});
    if (e.id == id) RaiseQXErrorFmt(nullptr, this, kAlreadyRegistered, {std::to_string(id)});
  }
  entries_.push_back({&cls, id});
}

const TQXStructureClass* TQXStructuresRegistry::ClassById(std::int16_t id) const {
  if (id < 0) return nullptr;
  for (const auto& e : entries_) {
    if (e.id == id) return e.cls;
  }
  return nullptr;
}

std::int16_t TQXStructuresRegistry::IdOfClass(const TQXStructureClass* cls) const {
  if (!cls) return -1;
  for (const auto& e : entries_) {
    if (e.cls == cls) return e.id;
  }
  return -1;
}

TQXStructuresRegistry& StructuresRegistry() {
  // Built on first use and never deleted, so it can still be used by code that runs while other
  // static objects are being destroyed. The ids are written into images, so changing one makes
  // existing images load as other classes or not at all.
  static TQXStructuresRegistry* registry = [] {
    auto* r = new TQXStructuresRegistry;
    r->Register(TQXStructureField::Class, 1);
    r->Register(TQXStructure::Class, 2);
    r->Register(TQXStructureArray::Class, 3);
    r->Register(TQXStreamedStructure::Class, 4);
    r->Register(TQXVersionStructure::Class, 5);
    r->Register(TQXRemoteProcedureParameters::Class, 6);
    return r;
  }();
  return *registry;
}

}  // namespace qx
