// Self-describing trees of typed values and their streamed images.
//
// Nodes carry a numeric Id; fields hold one typed value; structures hold
// child nodes; a streamed structure writes its whole tree into one image
// ("QUBstm") and reads it back, optionally with the body deflated. A
// registry maps node classes to class ids, so that an image names the class
// of every node (and a fallback class) and a reader can create the nodes it
// lacks.
//
// Image (little-endian):
//   0   6  "QUBstm"
//   6   1  major version (1)          7  1  minor version (0)
//   8   4  length of the plain body   12 1  1 when the body is a zlib stream
//   13 56  zero
//   69     body: one record per node, depth first
// Record: length (4, 14 + the node's own data), class id (2), fallback class
// id (2, -1 when not registered), Id (2), owner's Id (2, -1 none), children
// (2); then the node's data: its ReadOnly byte, and for a field its kind (1),
// size (2) and value bytes.
//
// Reading distrusts the image: every record stays inside the body and its
// own length, trees are at most kMaxDepth deep and kMaxNodes large, and a
// record whose class is unknown is skipped with its whole subtree.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/byte_reader.h"
#include "foundation/object.h"
#include "platform/number_text.h"

namespace qx {

class TQXStructureIdentifier;
class TQXStructure;

// A node class as images name it: its name, the class it falls back on and
// its virtual constructor (Id, ReadOnly, Owner).
struct TQXStructureClass {
  const char* Name;
  const TQXStructureClass* Parent;
  TQXStructureIdentifier* (*Create)(std::int16_t id, bool readOnly, TQXStructure* owner);
};

enum TQXStructureFieldKind : std::uint8_t {
  qsfUnknown = 0,
  qsfCardinal = 1,
  qsfInteger = 2,
  qsfFloat = 3,
  qsfDateTime = 4,
  qsfCurrency = 5,
  qsfBoolean = 6,
  qsfLongString = 7,
  qsfWideString = 8,
  qsfBytes = 9,
  qsfPointer = 10,
  qsfMethod = 11,
};

class TQXStructureIdentifier : public platform::TObject {
 public:
  static const TQXStructureClass Class;
  static constexpr std::size_t kRecordHeaderSize = 14;

  TQXStructureIdentifier(std::int16_t id = -1, bool readOnly = false, TQXStructure* owner = nullptr)
      : Id(id), Owner(owner), ReadOnly(readOnly) {}
  ~TQXStructureIdentifier() override = default;
  TQXStructureIdentifier(const TQXStructureIdentifier&) = delete;
  TQXStructureIdentifier& operator=(const TQXStructureIdentifier&) = delete;

  virtual const TQXStructureClass& StructureClass() const { return Class; }
  const TQXStructureClass* StructureParentClass() const { return StructureClass().Parent; }
  virtual void UpgradeVersion(std::uint8_t /*major*/, std::uint8_t /*minor*/, bool& failed) { failed = false; }
  virtual bool IsVersionSupported(std::uint8_t /*major*/, std::uint8_t /*minor*/) const { return true; }
  // Bytes of the node's own data in an image.
  virtual std::int64_t DataSize() const { return 1; }
  virtual void WriteData(std::string& out) const;
  virtual void ReadData(TQXByteReader& in);
  virtual void Assign(const TQXStructureIdentifier& source);
  virtual void ClearValue() {}
  virtual TQXStructureIdentifier* FindIdentifier(std::int16_t id, std::int16_t ownerId);

  std::int16_t GetOwnerId() const;
  void CheckVersion(std::uint8_t major, std::uint8_t minor);
  [[noreturn]] void RaiseError(const std::string& message) const;
  [[noreturn]] void RaiseErrorFmt(const std::string& fmt, const TQXArgs& args) const;
  [[noreturn]] void RaiseErrorId(const std::string& fmt) const;

  std::int16_t Id;
  TQXStructure* Owner;
  bool ReadOnly;
};

class TQXStructureItem : public TQXStructureIdentifier {
 public:
  static const TQXStructureClass Class;
  using TQXStructureIdentifier::TQXStructureIdentifier;
  const TQXStructureClass& StructureClass() const override { return Class; }
};

class TQXStructureCollection : public TQXStructureIdentifier {
 public:
  static const TQXStructureClass Class;
  using TQXStructureIdentifier::TQXStructureIdentifier;
  const TQXStructureClass& StructureClass() const override { return Class; }

  int Count() const { return static_cast<int>(children_.size()); }
  // Nil outside 0 to Count - 1.
  TQXStructureIdentifier* Items(int index) const;
  // Takes ownership.
  void Add(TQXStructureIdentifier* node);
  void FreeChildren() { children_.clear(); }
  void ClearValue() override;
  TQXStructureIdentifier* FindIdentifier(std::int16_t id, std::int16_t ownerId) override;

 private:
  std::vector<std::unique_ptr<TQXStructureIdentifier>> children_;
};

class TQXStructureField : public TQXStructureItem {
 public:
  static const TQXStructureClass Class;
  static constexpr std::size_t kMaxSize = 65535;
  using TQXStructureItem::TQXStructureItem;
  const TQXStructureClass& StructureClass() const override { return Class; }

  // Fixed kinds take their own size; 7, 8 and 9 the size given. The value
  // is zeroed.
  void SetKind(TQXStructureFieldKind kind, std::size_t size = 0);
  void Clear();
  bool IsEmpty() const { return data_.empty(); }

  // Value setters: an unknown field takes the setter's kind; a field of
  // another kind 1 to 8 stores the value converted to its kind; a bytes,
  // pointer or method field takes only the integer setters' 8 bytes.
  void SetAsCardinal(std::uint64_t v);
  void SetAsInteger(std::int64_t v);
  void SetAsFloat(platform::TExtended v);
  void SetAsCurrency(platform::TCurrencyValue v);
  void SetAsDateTime(double v);
  void SetAsBoolean(bool v);
  void SetAsString(const std::string& v);
  void SetAsWideString(const std::u16string& v);
  void SetAsBytes(const void* data, std::size_t size);
  void SetAsPointer(const void* p);
  void SetAsMethod(const void* code, const void* data);

  // The stored value in its own kind (0, False or empty for other kinds).
  std::uint64_t AsCardinal() const;
  std::int64_t AsInteger() const;
  platform::TExtended AsFloat() const;
  double AsDateTime() const;
  platform::TCurrencyValue AsCurrency() const;
  bool AsBoolean() const;
  std::string AsString() const;
  std::u16string AsWideString() const;

  void ClearValue() override;
  std::int64_t DataSize() const override { return 4 + static_cast<std::int64_t>(data_.size()); }
  void WriteData(std::string& out) const override;
  void ReadData(TQXByteReader& in) override;
  void Assign(const TQXStructureIdentifier& source) override;

  TQXStructureFieldKind Kind() const { return kind_; }
  std::size_t Size() const { return data_.size(); }
  const std::vector<std::uint8_t>& Data() const { return data_; }

 private:
  void CheckWritable() const;
  void StoreOwn(TQXStructureFieldKind kind, const void* bytes, std::size_t size);

  TQXStructureFieldKind kind_ = qsfUnknown;
  std::vector<std::uint8_t> data_;
};

class TQXStructure : public TQXStructureCollection {
 public:
  static const TQXStructureClass Class;
  using TQXStructureCollection::TQXStructureCollection;
  const TQXStructureClass& StructureClass() const override { return Class; }
  // Copies Id, ReadOnly, the flags byte and, recursively, the field and
  // structure children (other children are not copied).
  void Assign(const TQXStructureIdentifier& source) override;

  std::uint8_t Flags = 0;
};

class TQXStructureArray : public TQXStructure {
 public:
  static const TQXStructureClass Class;
  using TQXStructure::TQXStructure;
  const TQXStructureClass& StructureClass() const override { return Class; }
};

class TQXVersionStructure : public TQXStructure {
 public:
  static const TQXStructureClass Class;
  using TQXStructure::TQXStructure;
  const TQXStructureClass& StructureClass() const override { return Class; }
};

// The 69-byte header in front of a structure image's body.
struct TQXStructureImageHeader {
  static constexpr std::size_t kSize = 69;
  static constexpr std::size_t kSignatureSize = 6;
  static constexpr char kSignature[kSignatureSize + 1] = "QUBstm";

  std::array<char, kSignatureSize> Signature{'Q', 'U', 'B', 's', 't', 'm'};
  std::uint8_t Major = 1;
  std::uint8_t Minor = 0;
  // The bytes of the plain body, whether or not it is stored compressed.
  std::uint32_t BodyLength = 0;
  // 1 when the body is one zlib stream of the plain body.
  std::uint8_t Compressed = 0;

  bool SignatureMatches() const { return std::string_view(Signature.data(), kSignatureSize) == kSignature; }
  void EncodeTo(std::uint8_t* out) const;  // kSize bytes; the rest is zero
  // Raises "Structure image is truncated" under operation when fewer than
  // kSize bytes are given.
  static TQXStructureImageHeader Decode(std::span<const std::uint8_t> bytes, const char* operation,
                                        const TObject* sender = nullptr);
};

class TQXStreamedStructure : public TQXStructure {
 public:
  static const TQXStructureClass Class;
  static constexpr std::size_t kHeaderSize = TQXStructureImageHeader::kSize;
  static constexpr std::size_t kMaxNodes = 65535;
  static constexpr int kMaxDepth = 256;
  // An image is never inflated beyond this.
  static constexpr std::size_t kMaxImage = 256u * 1024 * 1024;

  using TQXStructure::TQXStructure;
  const TQXStructureClass& StructureClass() const override { return Class; }
  bool IsVersionSupported(std::uint8_t major, std::uint8_t minor) const override;

  std::int64_t GetStreamSize() const;
  // The plain image.
  std::string WriteToString() const;
  // The image, its body deflated when compress is set.
  std::string SaveToString(bool compress) const;
  // Reads an image (plain or deflated) into this tree; answers the bytes
  // consumed of the plain image.
  std::int64_t LoadFromBuffer(const void* block, std::size_t size);
  std::int64_t ReadFromBuffer(const void* block, std::size_t size);

  // Block forms: the block belongs to the caller, who frees it with
  // FreeBuffer.
  void SaveToBuffer(void*& block, std::int64_t& size, bool compress) const;
  void* AllocBuffer(std::int64_t size) const;
  void FreeBuffer(void*& block) const;

  bool GlobalMemory = false;
};

// The parameter block of remote procedures; nothing of its own.
class TQXRemoteProcedureParameters : public TQXStreamedStructure {
 public:
  static const TQXStructureClass Class;
  using TQXStreamedStructure::TQXStreamedStructure;
  const TQXStructureClass& StructureClass() const override { return Class; }
};

class TQXStructuresRegistry : public platform::TObject {
 public:
  void Register(const TQXStructureClass& cls, std::int16_t id);
  const TQXStructureClass* ClassById(std::int16_t id) const;
  std::int16_t IdOfClass(const TQXStructureClass* cls) const;
  int Count() const { return static_cast<int>(entries_.size()); }
  void Clear() { entries_.clear(); }

 private:
  struct Entry {
    const TQXStructureClass* cls;
    std::int16_t id;
  };
  std::vector<Entry> entries_;
};

// The process-wide registry: classes 1 to 6 (field, structure, array,
// streamed structure, version structure, remote procedure parameters).
TQXStructuresRegistry& StructuresRegistry();

}  // namespace qx
