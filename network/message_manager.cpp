/*
 * Turns values into the messages of the network protocol and back. A message is a fixed header
 * followed by items, each made of a kind byte, a 32-bit size and the data, with numbers in
 * little-endian order. Sending runs as BeginSend, then registering the item sizes, then writing;
 * the first write makes PrepareHeader size the buffer to the registered sum and put the header in
 * it. Receiving runs as BeginReceive, then reads in the order the sender wrote. The mode, the
 * reserved size, the pending-header flag and the buffer's cursor are shared by these calls, so a
 * manager handles one message at a time. The analyser owns a buffer with its manager and adds
 * one-call writers, replies and readers that return values.
 */
#include "network/message_manager.h"

#include <bit>
#include <cstring>
#include <limits>

#include "foundation/byte_order.h"
#include "foundation/byte_reader.h"
#include "foundation/object.h"
#include "foundation/raw_memory.h"
#include "foundation/char_sets.h"
#include "foundation/memory_buffer.h"
#include "foundation/value_kinds.h"
#include "network/protocol.h"
#include "platform/os_error.h"

namespace qx {

using platform::TVariant;

namespace {

constexpr char kCannotRegister[] = "Cannot register";
constexpr char kOperationNotSupported[] = "Not supported operation";
constexpr char kNotSendMode[] = "Not in \"send\" mode";
constexpr char kNotReceiveMode[] = "Not in \"receive\" mode";
constexpr char kTypesMismatch[] = "Types mismatch";
// The highest kind number ReadItem accepts; a larger byte from the peer is refused before the set
// of accepted kinds is asked about it.
constexpr int kMaxKind = 39;
constexpr int kVarTypeSize = 2;

// Payload width of a fixed-size variant type; -1 for the strings, -2 for a
// type the protocol does not carry.
int VariantPayloadWidth(platform::TVarType t) {
  // The callers use the two negative results differently: RegisterVariant and WriteVariant refuse
  // only -2, while ReadVariant has already dealt with the texts and refuses any negative width.
  // Width 0 means that the type tag alone is the whole value.
  switch (t) {
    case platform::varEmpty:
    case platform::varNull: return 0;
    case platform::varSmallint:
    case platform::varWord: return 2;
    case platform::varInteger:
    case platform::varSingle:
    case platform::varLongWord: return 4;
    case platform::varDouble:
    case platform::varCurrency:
    case platform::varDate:
    case platform::varInt64: return 8;
    case platform::varBoolean:
    case platform::varShortInt:
    case platform::varByte: return 1;
    case platform::varOleStr:
    case platform::varStrArg:
    case platform::varString: return -1;
    default: return -2;
  }
}

// Type tags whose payload ReadVariant takes as UTF-16 text. All of them are rebuilt as OleStr, so
// a value that arrives with tag 74 or 258 is not stored under that tag.
bool IsWideVarType(platform::TVarType t) { return t == platform::varOleStr || t == 74 || t == 258; }
bool IsAnsiVarType(platform::TVarType t) { return t == platform::varStrArg || t == platform::varString; }

// The payload bytes of a variant the protocol carries.
std::string VariantPayload(const TVariant& v) {
  // Empty and Null come out as an empty payload, and so does a type the protocol does not carry.
  // The result cannot tell these apart, so WriteVariant checks VariantPayloadWidth first.
  std::string out;
  std::uint8_t b[8];
  switch (v.VarType()) {
    case platform::varSmallint:
    // The cast keeps the low 16 bits, so a negative SmallInt travels as two's complement: -2
    // becomes the bytes FE FF, which ReadVariant turns back into -2 by the type tag.
    case platform::varWord: PutLE16(b, static_cast<std::uint16_t>(v.RawInt())); return std::string(reinterpret_cast<char*>(b), 2);
    case platform::varInteger:
    case platform::varLongWord: PutLE32(b, static_cast<std::uint32_t>(v.RawInt())); return std::string(reinterpret_cast<char*>(b), 4);
    case platform::varSingle: PutLEFloat(b, static_cast<float>(v.RawReal())); return std::string(reinterpret_cast<char*>(b), 4);
    case platform::varDouble:
    case platform::varDate: PutLEDouble(b, v.RawReal()); return std::string(reinterpret_cast<char*>(b), 8);
    // Currency goes out as its raw 64-bit integer, not through a floating-point value, so no digit
    // is rounded on the way.
    case platform::varCurrency:
    case platform::varInt64: PutLE64(b, static_cast<std::uint64_t>(v.RawInt())); return std::string(reinterpret_cast<char*>(b), 8);
    case platform::varBoolean: return std::string(1, v.RawInt() != 0 ? '\1' : '\0');
    case platform::varShortInt:
    case platform::varByte: return std::string(1, static_cast<char>(v.RawInt()));
    case platform::varOleStr: {
      const std::u16string& w = v.RawWide();
      out.reserve(w.size() * 2);
      for (char16_t c : w) AppendLE16(out, c);
      return out;
    }
    case platform::varStrArg:
    case platform::varString: return v.RawString();
    default: return out;
  }
}

// Joins byte pairs, low byte first, into UTF-16 units. The halved length drops an odd last byte (5
// bytes give 2 units); ReadWideString and ReadVariant refuse odd lengths before they get here.
std::u16string WideFromBytes(const std::string& bytes) {
  std::u16string w(bytes.size() / 2, u'\0');
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  for (std::size_t i = 0; i < w.size(); ++i) w[i] = GetLE16(p + 2 * i);
  return w;
}

}  // namespace

TQXMessageItemKinds ItemKinds(std::initializer_list<TQXMessageItemKind> kinds) {
  TQXMessageItemKinds set;
  for (auto k : kinds) set.set(k);
  return set;
}

// Writes the fields at fixed offsets that have to agree with the order in which Decode reads them.
// The caller supplies room for the whole header.
void TQXNWMessageHeader::EncodeTo(std::uint8_t* out) const {
  PutClientHandle(out, ClientHandle);
  out[kTypeOffset] = MessageType;
  PutLE64(out + 5, static_cast<std::uint64_t>(ReservedSizeMinusOne));
  PutTargetHandle(out, TargetHandle);
  PutLE16(out + 17, Subcode);
  PutItemCount(out, ItemCount);
}

// Reads the fields one after another with no padding: client handle in bytes 0-3, type in 4, size
// in 5-12, target handle in 13-16, subcode in 17-18 and item count in 19-20. Moving one read
// shifts all that follow it.
TQXNWMessageHeader TQXNWMessageHeader::Decode(std::span<const std::uint8_t> bytes) {
  TQXByteReader in(bytes, "ReadMessage");
  TQXNWMessageHeader h;
  h.ClientHandle = in.I32("Message header");
  h.MessageType = in.U8("Message header");
  h.ReservedSizeMinusOne = in.I64("Message header");
  h.TargetHandle = in.I32("Message header");
  h.Subcode = in.U16("Message header");
  h.ItemCount = in.U16("Message header");
  return h;
}

// Changes one field of a header that is already encoded, which lets the manager set handles and
// the item count after PrepareHeader without encoding the rest again.
void TQXNWMessageHeader::PutTargetHandle(std::uint8_t* header, std::int32_t handle) {
  PutLE32(header + kTargetOffset, static_cast<std::uint32_t>(handle));
}
std::int32_t TQXNWMessageHeader::GetTargetHandle(const std::uint8_t* header) {
  return GetLEI32(header + kTargetOffset);
}
void TQXNWMessageHeader::PutClientHandle(std::uint8_t* header, std::int32_t handle) {
  PutLE32(header, static_cast<std::uint32_t>(handle));
}
void TQXNWMessageHeader::PutItemCount(std::uint8_t* header, std::uint16_t count) {
  PutLE16(header + kItemCountOffset, count);
}

// The buffer is borrowed and must outlive the manager; the analyser, which creates both, deletes
// the buffer itself.
TQXMessageManager::TQXMessageManager(TQXDynamicBuffer* buffer) : buffer_(buffer) {}

// Copies the header fields the manager works with into its members. The target handle is not among
// them: GetTargetHandle reads it from the buffer when asked.
void TQXMessageManager::TakeHeader() {
  // A message shorter than its header has no header to read.
  if (buffer_->EndOffset() < kHeaderSize) Error(nullptr, kMsgOutOfBuffer);
  const TQXNWMessageHeader h =
      TQXNWMessageHeader::Decode(std::span<const std::uint8_t>(GetHeaderData(), TQXNWMessageHeader::kSize));
  handle_ = h.ClientHandle;
  messageType_ = h.MessageType;
  subcode_ = h.Subcode;
  itemCount_ = h.ItemCount;
}

// The checks that call this go straight on to use the value they have just tested, so it must not
// return to them.
void TQXMessageManager::Error(const char* operation, const std::string& message) const {
  RaiseQXErrorMsg(operation, this, message);
}

// Sets state only and leaves the buffer alone until PrepareHeader, so a received message is still
// there after this call. The reservation starts again at the bare header, which is why items have
// to be registered after BeginSend and not before.
void TQXMessageManager::BeginSend(std::int32_t handle, std::uint8_t messageType, std::uint16_t subcode) {
  reservedSize_ = kHeaderSize;
  handle_ = handle;
  messageType_ = messageType;
  subcode_ = subcode;
  itemCount_ = 0;
  sendMode_ = true;
  headerPending_ = true;
}

// Reads the header at once, so that the handle, type and subcode are known before any item is
// read. The header stays pending, and the first ReadItem moves the cursor past it.
void TQXMessageManager::BeginReceive() {
  reservedSize_ = kHeaderSize;
  sendMode_ = false;
  headerPending_ = true;
  buffer_->Rewind();
  TakeHeader();
}

// Adds the item header and the data to the reservation: a 4-byte integer adds kItemHeaderSize + 4.
// Registering ends with the first write, because PrepareHeader then fixes the buffer's size and
// clears headerPending_; a later call is an error.
void TQXMessageManager::RegisterItem(std::int64_t size) {
  if (!headerPending_) Error("RegisterItem", kCannotRegister);
  std::int64_t room = platform::CheckedAdd(kItemHeaderSize, size);
  // A negative reservation counts as not set, and the sum then starts from the header size.
  reservedSize_ = platform::CheckedAdd(reservedSize_ < 0 ? kHeaderSize : reservedSize_, room);
}

// Does its work once per message and returns at once afterwards, so WriteItemHeader and ReadItem
// can call it for every item. A sender with no items must call it directly, as EmptyReply does.
void TQXMessageManager::PrepareHeader() {
  if (!headerPending_) return;
  if (reservedSize_ < 0) reservedSize_ = kHeaderSize;
  if (sendMode_) {
    // The size is set before the header is encoded, since the block must have room for the header
    // by then.
    buffer_->SetSize(reservedSize_);
    // Only what was reserved may be written, whatever the block holds.
    buffer_->SetEndOffset(reservedSize_);
    TQXNWMessageHeader h;
    h.ClientHandle = handle_;
    h.MessageType = messageType_;
    // The field carries the reserved size less one: 100 reserved bytes are sent as 99. It tells
    // the room reserved, which can exceed what the items fill, because a text variant reserves
    // more than it writes.
    h.ReservedSizeMinusOne = reservedSize_ - 1;
    // No object until the sender names one (-1): every byte of the header
    // is written, so a message never carries what the block held before.
    h.Subcode = subcode_;
    // Still zero after a BeginSend; WriteItemHeader raises the count in the encoded header with
    // each item.
    h.ItemCount = itemCount_;
    h.EncodeTo(GetHeaderData());
  } else {
    TakeHeader();
  }
  // Both modes leave here with the cursor on the first item, which the next write or read relies
  // on.
  buffer_->Rewind();
  buffer_->Skip(kHeaderSize);
  headerPending_ = false;
}

std::int32_t TQXMessageManager::GetTargetHandle() const { return TQXNWMessageHeader::GetTargetHandle(GetHeaderData()); }
// Writes straight into the encoded header. When sending, call it after PrepareHeader: a handle set
// earlier is overwritten when the new header is encoded.
void TQXMessageManager::SetTargetHandle(std::int32_t handle) {
  TQXNWMessageHeader::PutTargetHandle(GetHeaderData(), handle);
}
// While a header to be sent is pending, storing the handle is enough, because PrepareHeader
// encodes it. Once the header is written, its bytes have to be changed as well.
void TQXMessageManager::SetClientHandle(std::int32_t handle) {
  handle_ = handle;
  if (!headerPending_) TQXNWMessageHeader::PutClientHandle(GetHeaderData(), handle);
}

void TQXMessageManager::WriteItemHeader(std::uint8_t kind, std::int64_t size) {
  if (!sendMode_) Error("WriteItem", kNotSendMode);
  // Tested before PrepareHeader, which raises a negative reservation to the header size and would
  // hide that nothing was set.
  if (reservedSize_ < kHeaderSize) Error("WriteItem", kMsgOutOfBuffer);
  PrepareHeader();
  if (!buffer_->HasRoom(kItemHeaderSize)) Error("WriteItem", kMsgOutOfBuffer);
  // The item header carries a 32-bit size: a larger item cannot be sent.
  if (size < 0 || size > kMaxItemSize) {
    throw platform::EIntOverflow();
  }
  std::uint8_t h[kItemHeaderSize];
  h[0] = kind;
  PutLE32(h + 1, static_cast<std::uint32_t>(size));
  buffer_->Write(h, kItemHeaderSize);
  // The count field has 16 bits, so the 65536th item throws instead of wrapping the count to 0.
  if (itemCount_ == std::numeric_limits<std::uint16_t>::max()) throw platform::EIntOverflow();
  ++itemCount_;
  // Updated after every item, so the header agrees with the items begun so far and needs no
  // closing call.
  TQXNWMessageHeader::PutItemCount(GetHeaderData(), itemCount_);
}

// Has two passes: while sizing_ is set it only registers the size and does not touch the data,
// otherwise it writes. The same sequence of calls can therefore first measure a message and then
// fill it, which requires it to give the same sizes both times.
void TQXMessageManager::WriteItem(std::uint8_t kind, const void* data, std::int64_t size) {
  if (sizing_) {
    RegisterItem(size);
    return;
  }
  WriteItemHeader(kind, size);
  buffer_->Write(data, size);
}

// Takes the item header and leaves the cursor on the data, which the caller must then read or step
// back from. The size comes from the peer, anything up to 4294967295, and is not compared with the
// message here. On a mismatch the cursor has not moved, so the item can still be read as another
// kind.
std::uint8_t TQXMessageManager::ReadItem(const TQXMessageItemKinds& accepted, std::int64_t& size) {
  if (sendMode_) Error("ReadItem", kNotReceiveMode);
  PrepareHeader();
  if (!buffer_->HasRoom(kItemHeaderSize)) Error(nullptr, kMsgOutOfBuffer);
  const std::uint8_t* h = buffer_->Position();
  std::uint8_t kind = h[0];
  if (kind > kMaxKind || !accepted.test(kind)) Error(nullptr, kTypesMismatch);
  size = GetLE32(h + 1);
  buffer_->Skip(kItemHeaderSize);
  return kind;
}

std::int64_t TQXMessageManager::ReadItem(const TQXMessageItemKinds& accepted, void* dest, std::int64_t capacity) {
  std::int64_t size = 0;
  ReadItem(accepted, size);
  if (size > capacity) {
    // Steps back over the item header, so that the same item can be read again with a larger
    // destination.
    buffer_->Skip(-kItemHeaderSize);
    Error(nullptr, kMsgOutOfBuffer);
  }
  buffer_->Read(dest, size);
  return size;
}

// For use right after ReadItem has taken an item header and before any data is read; only then
// does one step back land on the start of the item.
void TQXMessageManager::RefuseItem() {
  buffer_->Skip(-kItemHeaderSize);
  Error(nullptr, kTypesMismatch);
}

// The limits count characters, not bytes; ReadBytes doubles them for wide text. A value outside
// the enumeration gets 0, which lets only an empty text pass.
std::int64_t TextRoleLimit(TQXTextRole role) {
  switch (role) {
    case TQXTextRole::kClassName: return 64;
    case TQXTextRole::kLoginField: return 256;
    case TQXTextRole::kName: return 255;
    case TQXTextRole::kPassword: return 255;
    case TQXTextRole::kLocation: return 1024;
    case TQXTextRole::kProcedureName: return 255;
    case TQXTextRole::kQualifier: return 4096;
    case TQXTextRole::kExpression: return 64 * 1024;
  }
  return 0;
}

namespace {

const char* TextRoleCaption(TQXTextRole role) {
  switch (role) {
    case TQXTextRole::kClassName: return "Class name";
    case TQXTextRole::kLoginField: return "Login text";
    case TQXTextRole::kName: return "Name";
    case TQXTextRole::kPassword: return "Password";
    case TQXTextRole::kLocation: return "Location";
    case TQXTextRole::kProcedureName: return "Procedure name";
    case TQXTextRole::kQualifier: return "Call qualifier";
    case TQXTextRole::kExpression: return "Expression";
  }
  return "Text";
}

}  // namespace

// Shortens text for display. The three dots come on top of the limit, so the result can be
// kQuotedTextLength + 3 bytes long.
std::string QuotedText(const std::string& text) {
  if (text.size() <= kQuotedTextLength) return text;
  return text.substr(0, kQuotedTextLength) + "...";
}

// The common reader for items of variable size. Without a role no text limit applies, and kindRead
// may be null when the caller accepts a single kind. Each refusal here puts the cursor back on the
// item header; after success it stands behind the data, so a caller that refuses the content
// itself has to step back over both.
std::string TQXMessageManager::ReadBytes(const TQXMessageItemKinds& accepted, std::uint8_t* kindRead,
                                         const TQXTextRole* role) {
  std::int64_t size = 0;
  std::uint8_t kind = ReadItem(accepted, size);
  if (role) {
    const std::int64_t limit = TextRoleLimit(*role);
    // Wide text takes two bytes per unit: a kName of at most 255 characters may bring 255 bytes as
    // qikString and 510 as qikWideString.
    if (size > (kind == qikWideString ? 2 * limit : limit)) {
      buffer_->Skip(-kItemHeaderSize);
      RaiseQXErrorFmt(nullptr, this, kTextTooLongFmt, {std::string(TextRoleCaption(*role)), static_cast<int>(limit)});
    }
  }
  // The data must lie inside the message before anything is allocated for
  // it: a size from the peer is not a reason to reserve gigabytes.
  if (!buffer_->HasRoom(size)) {
    buffer_->Skip(-kItemHeaderSize);
    Error(nullptr, kMsgOutOfBuffer);
  }
  std::string out(static_cast<std::size_t>(size), '\0');
  buffer_->Read(out.data(), size);
  if (kindRead) *kindRead = kind;
  return out;
}

// Reads an item whose size must match exactly. A shorter one is refused like a longer one, since
// otherwise part of dest would stay unset or the cursor would stop inside the item.
void TQXMessageManager::ReadFixed(std::uint8_t kind, std::uint8_t* dest, std::int64_t width) {
  std::int64_t size = 0;
  TQXMessageItemKinds accepted;
  accepted.set(kind);
  ReadItem(accepted, size);
  if (size != width) RefuseItem();
  buffer_->Read(dest, width);
}

// The value goes through a byte array because the wire order is little-endian whatever the host
// uses: 0x1234 is sent as 34 12.
void TQXMessageManager::WriteU16(std::uint8_t kind, std::uint16_t v) {
  std::uint8_t b[2];
  PutLE16(b, v);
  WriteItem(kind, b, 2);
}
void TQXMessageManager::WriteU32(std::uint8_t kind, std::uint32_t v) {
  std::uint8_t b[4];
  PutLE32(b, v);
  WriteItem(kind, b, 4);
}
void TQXMessageManager::WriteU64(std::uint8_t kind, std::uint64_t v) {
  std::uint8_t b[8];
  PutLE64(b, v);
  WriteItem(kind, b, 8);
}
std::uint8_t TQXMessageManager::ReadU8(std::uint8_t kind) {
  std::uint8_t b = 0;
  ReadFixed(kind, &b, 1);
  return b;
}
std::uint16_t TQXMessageManager::ReadU16(std::uint8_t kind) {
  std::uint8_t b[2];
  ReadFixed(kind, b, 2);
  return GetLE16(b);
}
std::uint32_t TQXMessageManager::ReadU32(std::uint8_t kind) {
  std::uint8_t b[4];
  ReadFixed(kind, b, 4);
  return GetLE32(b);
}
std::uint64_t TQXMessageManager::ReadU64(std::uint8_t kind) {
  std::uint8_t b[8];
  ReadFixed(kind, b, 8);
  return GetLE64(b);
}

// Dates and doubles travel as their unchanged 64-bit pattern, so no value is rounded: 1.0 is sent
// as 0x3FF0000000000000. A numeric conversion to an integer would lose the fraction.
void TQXMessageManager::WriteDateTime(double v) { WriteU64(qikDateTime, std::bit_cast<std::uint64_t>(v)); }
void TQXMessageManager::WriteDouble(double v) { WriteU64(qikDouble, std::bit_cast<std::uint64_t>(v)); }
void TQXMessageManager::ReadDateTime(double& v) { v = std::bit_cast<double>(ReadU64(qikDateTime)); }
void TQXMessageManager::ReadDouble(double& v) { v = std::bit_cast<double>(ReadU64(qikDouble)); }

// The x87 80-bit image: the first ten bytes of long double on x86-64.
static_assert(std::numeric_limits<platform::TExtended>::digits == 64, "80-bit extended long double expected");

// The type takes more room in memory than its value needs, so only the first kExtendedSize bytes
// are sent and the padding stays out of the message.
void TQXMessageManager::WriteExtended(platform::TExtended v) {
  std::uint8_t b[sizeof(platform::TExtended)] = {};
  std::memcpy(b, &v, sizeof v);
  WriteItem(qikExtended, b, kExtendedSize);
}

void TQXMessageManager::ReadExtended(platform::TExtended& v) {
  // Zeroed because the item fills only the first kExtendedSize bytes while the copy below takes
  // the full size of the type.
  std::uint8_t b[sizeof(platform::TExtended)] = {};
  ReadFixed(qikExtended, b, kExtendedSize);
  std::memcpy(&v, b, sizeof v);
}

void TQXMessageManager::WriteWideString(const std::u16string& s) {
  if (sizing_) {
    RegisterWideString(s);
    return;
  }
  std::string bytes;
  bytes.reserve(s.size() * 2);
  for (char16_t c : s) AppendLE16(bytes, c);
  // The item's size counts bytes and not units: a text of 3 units is sent with size 6.
  WriteItem(qikWideString, bytes.data(), static_cast<std::int64_t>(bytes.size()));
}

void TQXMessageManager::ReadWideString(std::u16string& s) {
  std::string bytes = ReadBytes(ItemKinds({qikWideString}));
  if (bytes.size() % 2 != 0) {
    // ReadBytes has already passed the header and the data, so both are stepped back over. The
    // size is made signed before it is negated; negating the unsigned value would wrap to a huge
    // number.
    buffer_->Skip(-static_cast<std::int64_t>(bytes.size()) - kItemHeaderSize);
    Error(nullptr, kTypesMismatch);
  }
  s = WideFromBytes(bytes);
}

// Accepts both text kinds, so a sender may use either. Wide text is converted to ANSI, and narrow
// text is taken over as it came.
void TQXMessageManager::ReadString(std::string& s) {
  std::uint8_t kind = 0;
  std::string bytes = ReadBytes(ItemKinds({qikString, qikWideString}), &kind);
  s = kind == qikWideString ? WideToAnsi(WideFromBytes(bytes)) : std::move(bytes);
}

// Here the role's limit is checked on the item's size before the data is read or converted.
void TQXMessageManager::ReadString(std::string& s, TQXTextRole role) {
  std::uint8_t kind = 0;
  std::string bytes = ReadBytes(ItemKinds({qikString, qikWideString}), &kind, &role);
  s = kind == qikWideString ? WideToAnsi(WideFromBytes(bytes)) : std::move(bytes);
}

void TQXMessageManager::WriteGUID(const platform::TGUID& g) {
  auto bytes = g.ToBytes();
  WriteItem(qikGUID, bytes.data(), 16);
}

void TQXMessageManager::ReadGUID(platform::TGUID& g) {
  std::uint8_t b[16];
  ReadFixed(qikGUID, b, 16);
  g = platform::TGUID::FromBytes(b);
}

// Measures the same CharSetToStr result that WriteCharSet sends, which keeps the reservation and
// the written size equal.
void TQXMessageManager::RegisterCharSet(const TQXCharSet& set) {
  RegisterItem(static_cast<std::int64_t>(CharSetToStr(set).size()));
}

void TQXMessageManager::WriteCharSet(const TQXCharSet& set) {
  std::string members = CharSetToStr(set);
  WriteItem(qikCharSet, members.data(), static_cast<std::int64_t>(members.size()));
}

void TQXMessageManager::ReadCharSet(TQXCharSet& set) {
  std::string members = ReadBytes(ItemKinds({qikCharSet}));
  // Every byte of the item is a member; StrToCharSet looks at no more than
  // 255 characters, and a set has 256 members.
  set = TQXCharSet{};
  // The loop variable is unsigned so that members from 128 up do not turn negative. Duplicates and
  // order do not matter, and the previous members of the set are gone.
  for (unsigned char c : members) set.Include(c);
}

// Refuses an unsupported type while the message is still being measured, before any of it is
// written.
void TQXMessageManager::RegisterVariant(const TVariant& v) {
  platform::TVarType t = v.VarType();
  if (VariantPayloadWidth(t) == -2) Error("RegisterItem", kOperationNotSupported);
  std::int64_t size = GetVariantStreamSize(v);
  // A wide text needs two bytes for each of its UTF-16 units, which its
  // ANSI conversion need not count the same way.
  if (t == platform::varOleStr) size = kVarTypeSize + 4 + 2 * static_cast<std::int64_t>(v.RawWide().size());
  RegisterItem(size);
}

void TQXMessageManager::WriteVariant(const TVariant& v) {
  // The room a variant reserves is its stream size, which for a text counts
  // a length the item does not carry.
  if (sizing_) {
    RegisterVariant(v);
    return;
  }
  platform::TVarType t = v.VarType();
  if (VariantPayloadWidth(t) == -2) Error("WriteItem", kOperationNotSupported);
  std::string payload = VariantPayload(v);
  std::string data;
  // The type tag comes first and counts in the item's size, so an Integer makes an item of 6
  // bytes: 2 for the tag and 4 for the value.
  AppendLE16(data, t);
  data += payload;
  WriteItem(qikVariant, data.data(), static_cast<std::int64_t>(data.size()));
}

// Takes the whole item first and then interprets it by its tag. A text has no length of its own
// and gets all the bytes behind the tag; other types must have exactly their width. When the item
// is refused, v keeps its old value.
void TQXMessageManager::ReadVariant(TVariant& v) {
  std::string data = ReadBytes(ItemKinds({qikVariant}));
  // The whole item has been read by now, so a refusal goes back over data and header together and
  // leaves the cursor where it was before the call.
  auto refuse = [&](const char* message) {
    buffer_->Skip(-static_cast<std::int64_t>(data.size()) - kItemHeaderSize);
    Error("ReadItem", message);
  };
  if (data.size() < kVarTypeSize) refuse(kTypesMismatch);
  TQXByteReader r(data.data(), data.size(), "ReadItem");
  platform::TVarType t = r.U16("Variant");
  std::size_t n = r.Remaining();
  if (IsWideVarType(t)) {
    if (n % 2 != 0) refuse(kTypesMismatch);
    v = TVariant::OleStr(WideFromBytes(std::string(r.Chars(n, "Variant"))));
    return;
  }
  if (IsAnsiVarType(t)) {
    std::string s(r.Chars(n, "Variant"));
    v = t == platform::varStrArg ? TVariant::StrArg(std::move(s)) : TVariant::String(std::move(s));
    return;
  }
  int width = VariantPayloadWidth(t);
  // The text types have returned above, so only -2 can be negative here. This has to come before
  // the comparison below, where the cast would turn -2 into a huge width and report the wrong
  // error.
  if (width < 0) refuse(kOperationNotSupported);
  if (n != static_cast<std::size_t>(width)) refuse(kTypesMismatch);
  switch (t) {
    case platform::varEmpty: v = TVariant(); break;
    case platform::varNull: v = TVariant::Null(); break;
    case platform::varSmallint: v = TVariant::SmallInt(r.I16("Variant")); break;
    case platform::varWord: v = TVariant::Word(r.U16("Variant")); break;
    case platform::varInteger: v = TVariant::Integer(r.I32("Variant")); break;
    case platform::varLongWord: v = TVariant::LongWord(r.U32("Variant")); break;
    case platform::varSingle: v = TVariant::Single(r.F32("Variant")); break;
    case platform::varDouble: v = TVariant::Double(r.F64("Variant")); break;
    case platform::varDate: v = TVariant::Date(r.F64("Variant")); break;
    case platform::varCurrency: v = TVariant::Currency(r.I64("Variant")); break;
    case platform::varInt64: v = TVariant::Int64(r.I64("Variant")); break;
    case platform::varBoolean: v = TVariant::Boolean(r.U8("Variant") != 0); break;
    case platform::varShortInt: v = TVariant::ShortInt(r.I8("Variant")); break;
    case platform::varByte: v = TVariant::Byte(r.U8("Variant")); break;
    // VariantPayloadWidth has already turned away the types not listed here. A type added there
    // needs a case here too, or it ends in this refusal.
    default: refuse(kOperationNotSupported);
  }
}

// Sends 14 items in a fixed order that ReadFieldInfo must follow exactly. Items carry a kind but
// no field name, so swapping two Booleans on one side would pass every check and exchange their
// values.
void TQXMessageManager::WriteFieldInfo(const TQXFieldInfo& info) {
  WriteAnsiString(info.Name);
  WriteFieldType(info.FieldType);
  WriteBoolean(info.Changed);
  WriteBoolean(info.Scrambled);
  WriteBoolean(info.IsEmpty);
  WriteSmallInt(info.FieldNo);
  WriteFieldKind(info.DBType);
  WriteWord(info.Size);
  WriteBoolean(info.Required);
  WriteWord(info.Precision);
  // The unsigned index is sent as a signed byte and cast back by the reader: 200 travels as -56
  // and arrives as 200.
  WriteShortInt(static_cast<std::int8_t>(info.TypeIndex));
  WriteWord(info.BufferSize);
  // A negative offset survives the unsigned item: -1 travels as 4294967295 and is cast back to -1
  // by the reader.
  WriteLongWord(static_cast<std::uint32_t>(info.FlatOffset));
  WriteWord(info.CharCount);
}

// Fills info item by item, so a refusal halfway leaves the earlier fields already replaced.
void TQXMessageManager::ReadFieldInfo(TQXFieldInfo& info) {
  ReadString(info.Name);
  ReadFieldType(info.FieldType);
  ReadBoolean(info.Changed);
  ReadBoolean(info.Scrambled);
  ReadBoolean(info.IsEmpty);
  ReadSmallInt(info.FieldNo);
  ReadFieldKind(info.DBType);
  ReadWord(info.Size);
  ReadBoolean(info.Required);
  ReadWord(info.Precision);
  std::int8_t typeIndex = 0;
  ReadShortInt(typeIndex);
  info.TypeIndex = static_cast<std::uint8_t>(typeIndex);
  ReadWord(info.BufferSize);
  std::uint32_t flat = 0;
  ReadLongWord(flat);
  info.FlatOffset = static_cast<std::int32_t>(flat);
  ReadWord(info.CharCount);
}

// The run carries the block kind in its device-type item; the build mode
// stays with the table.
void TQXMessageManager::WriteIndexInfo(const TQXIndexInfo& info) {
  WriteAnsiString(info.FileName);
  WriteAnsiString(info.TagName);
  WriteAnsiString(info.Expression);
  WriteIndexOptions(info.Options);
  WriteCharSet(info.StripSet);
  WriteDeviceType(info.BlockKind);
}

// Follows the order of WriteIndexInfo. The three texts at the start are of the same kind, so a
// change of order on one side would go unnoticed.
void TQXMessageManager::ReadIndexInfo(TQXIndexInfo& info) {
  ReadString(info.FileName);
  ReadString(info.TagName);
  ReadString(info.Expression);
  ReadIndexOptions(info.Options);
  ReadCharSet(info.StripSet);
  ReadDeviceType(info.BlockKind);
}

// ---- analyser ----------------------------------------------------------

TQXMessageAnalyser::TQXMessageAnalyser()
    : buffer_(new TQXDynamicBuffer(true, kFrameRoom)), manager_(new TQXMessageManager(buffer_)) {}

// The manager goes first because it holds a pointer to the buffer.
TQXMessageAnalyser::~TQXMessageAnalyser() {
  delete manager_;
  delete buffer_;
}

// Each kind a one-item body or reply can carry: the writer registers and
// writes in one call, the reply begins the reply first.
#define QX_ONE_ITEM(K, T)                                   \
  void TQXMessageAnalyser::Write##K(T v) {                  \
    manager_->WriteItems([&] { manager_->Write##K(v); });   \
  }                                                         \
  void TQXMessageAnalyser::Reply##K(T v) {                  \
    BeginReply();                                           \
    Write##K(v);                                            \
  }
// In each Reply, BeginReply has to run before the write, because it resets the reservation and the
// item count that the write then builds on.
QX_ONE_ITEM(Byte, std::uint8_t)
QX_ONE_ITEM(Word, std::uint16_t)
QX_ONE_ITEM(UInt64, std::uint64_t)
QX_ONE_ITEM(ShortInt, std::int8_t)
QX_ONE_ITEM(SmallInt, std::int16_t)
QX_ONE_ITEM(Integer, std::int32_t)
QX_ONE_ITEM(Int64, std::int64_t)
QX_ONE_ITEM(DateTime, double)
QX_ONE_ITEM(Double, double)
QX_ONE_ITEM(Extended, platform::TExtended)
QX_ONE_ITEM(Currency, platform::TCurrencyValue)
QX_ONE_ITEM(Boolean, bool)
QX_ONE_ITEM(AnsiString, const std::string&)
QX_ONE_ITEM(RawString, const std::string&)
QX_ONE_ITEM(WideString, const std::u16string&)
QX_ONE_ITEM(UnicodeString, const std::u16string&)
QX_ONE_ITEM(Comp, std::int64_t)
QX_ONE_ITEM(CodePage, std::uint8_t)
QX_ONE_ITEM(GUID, const platform::TGUID&)
QX_ONE_ITEM(Variant, const platform::TVariant&)
QX_ONE_ITEM(DataSetState, std::uint8_t)
#undef QX_ONE_ITEM

void TQXMessageAnalyser::WriteRaw(std::uint8_t kind, const void* data, std::int64_t size) {
  // Sends the block under the kind the caller names, with no check that the content suits that
  // kind.
  manager_->WriteItems([&] { manager_->WriteItem(kind, data, size); });
}

void TQXMessageAnalyser::WriteBuffer(const void* data, std::int64_t size) { WriteRaw(qikBuffer, data, size); }


#define QX_VALUE_READER(K, T)      \
  T TQXMessageAnalyser::Read##K() { \
    T v{};                         \
    manager_->Read##K(v);          \
    return v;                      \
  }
// Each of these hands a local variable to the manager's reader of the same name and returns it, so
// the manager's checks on kind and size apply unchanged.
QX_VALUE_READER(Byte, std::uint8_t)
QX_VALUE_READER(Word, std::uint16_t)
QX_VALUE_READER(LongWord, std::uint32_t)
QX_VALUE_READER(UInt64, std::uint64_t)
QX_VALUE_READER(ShortInt, std::int8_t)
QX_VALUE_READER(SmallInt, std::int16_t)
QX_VALUE_READER(Integer, std::int32_t)
QX_VALUE_READER(Int64, std::int64_t)
QX_VALUE_READER(DateTime, double)
QX_VALUE_READER(Double, double)
QX_VALUE_READER(Extended, platform::TExtended)
QX_VALUE_READER(Currency, platform::TCurrencyValue)
QX_VALUE_READER(Boolean, bool)
QX_VALUE_READER(AnsiString, std::string)
QX_VALUE_READER(RawString, std::string)
QX_VALUE_READER(WideString, std::u16string)
QX_VALUE_READER(UnicodeString, std::u16string)
QX_VALUE_READER(String, std::string)
QX_VALUE_READER(CodePage, std::uint8_t)
QX_VALUE_READER(FieldType, std::uint8_t)
QX_VALUE_READER(FieldKind, std::uint8_t)
QX_VALUE_READER(DeviceType, std::uint8_t)
QX_VALUE_READER(GUID, platform::TGUID)
QX_VALUE_READER(IndexOptions, std::uint8_t)
QX_VALUE_READER(IndexFlags, std::uint8_t)
QX_VALUE_READER(LocateFlag, std::uint8_t)
QX_VALUE_READER(LocateOptions, std::uint8_t)
QX_VALUE_READER(DataSetState, std::uint8_t)
QX_VALUE_READER(IndexCreateMode, std::uint8_t)
QX_VALUE_READER(CharSet, TQXCharSet)
QX_VALUE_READER(Variant, platform::TVariant)
#undef QX_VALUE_READER

std::string TQXMessageAnalyser::ReadString(TQXTextRole role) {
  std::string s;
  manager_->ReadString(s, role);
  return s;
}

// Returns a newly allocated block that the caller owns and must release. The block is requested
// only after the item has passed its checks, so an item refused by them allocates nothing.
void* TQXMessageAnalyser::ReadBuffer(std::int64_t& size) {
  void* block = nullptr;
  size = ReadBufferTo([&](std::int64_t n) {
    block = GetMemBlock(n);
    return block;
  });
  return block;
}

// Lets the caller choose the destination once the size is known. The place function is called
// after the data is found to lie inside the message, and it must return room for at least the size
// it is given.
std::int64_t TQXMessageAnalyser::ReadBufferTo(const std::function<void*(std::int64_t size)>& place) {
  std::int64_t itemSize = 0;
  manager_->ReadItem(ItemKinds({qikBuffer}), itemSize);
  if (!buffer_->HasRoom(itemSize)) {
    buffer_->Skip(-TQXMessageManager::kItemHeaderSize);
    manager_->Error(nullptr, kMsgOutOfBuffer);
  }
  void* dest = place(itemSize);
  buffer_->Read(dest, itemSize);
  return itemSize;
}

// Copies into a block the caller already has. The result can be smaller than capacity, and the
// bytes behind it are left as they were.
std::int64_t TQXMessageAnalyser::ReadView(void* dest, std::int64_t capacity) {
  std::int64_t size = 0;
  manager_->ReadItem(ItemKinds({qikView}), size);
  if (size > capacity) {
    buffer_->Skip(-TQXMessageManager::kItemHeaderSize);
    manager_->Error("ReadView", kMsgOutOfBuffer);
  }
  buffer_->Read(dest, size);
  return size;
}

void TQXMessageAnalyser::ReadFieldInfo(TQXFieldInfo& info) { manager_->ReadFieldInfo(info); }
void TQXMessageAnalyser::ReadIndexInfo(TQXIndexInfo& info) { manager_->ReadIndexInfo(info); }

namespace {
// The count is sent as its highest index in a SmallInt, whose maximum of 32767 stands for 32768
// values.
constexpr std::size_t kMaxValues = 32768;
}

// Throws instead of wrapping to a negative count: 32767 passes, 32768 does not.
std::int16_t SmallIntCount(std::size_t n) {
  if (n > static_cast<std::size_t>(std::numeric_limits<std::int16_t>::max())) throw platform::EIntOverflow();
  return static_cast<std::int16_t>(n);
}

// An empty list gives -1 and three values give 2. The size becomes an int before 1 is taken away,
// so zero does not wrap around as an unsigned number.
std::int16_t ValuesHighIndex(const TQXValues& values) {
  if (values.size() > kMaxValues) throw platform::EIntOverflow();
  return static_cast<std::int16_t>(static_cast<int>(values.size()) - 1);
}

// Calls the manager directly, not through WriteItems, so the caller has to arrange the sizing and
// the writing around it.
void TQXMessageAnalyser::WriteValues(const TQXValues& values) {
  manager_->WriteSmallInt(ValuesHighIndex(values));
  for (const auto& v : values) manager_->WriteVariant(v);
}

// Any negative index means an empty list. The list gets its full length before the first variant
// is read, but the 16-bit index limits it to 32768 entries.
TQXValues TQXMessageAnalyser::ReadValues() {
  std::int16_t high = ReadSmallInt();
  TQXValues values;
  if (high < 0) return values;
  values.resize(static_cast<std::size_t>(high) + 1);
  for (auto& v : values) manager_->ReadVariant(v);
  return values;
}

// The reply uses the handle the manager holds, which after a receive is the one from the request's
// header. Read what is needed from the request first: this switches to sending, and PrepareHeader
// then reuses the same buffer.
void TQXMessageAnalyser::BeginReply() { manager_->BeginSend(manager_->Handle(), 8, 1); }

// With no item to trigger it, PrepareHeader has to be called here; otherwise the buffer would
// still hold the earlier message.
void TQXMessageAnalyser::EmptyReply() {
  BeginReply();
  manager_->PrepareHeader();
}

// The data must not lie in the message buffer itself, because PrepareHeader resizes that buffer
// and writes the new header before the data is copied.
void TQXMessageAnalyser::ReplyBuffer(const void* data, std::int64_t size) {
  BeginReply();
  WriteBuffer(data, size);
}

// Counts whole chunks and returns what is left over: a total of 1000 in chunks of 300 gives a
// count of 3 and a rest of 100. An exact multiple leaves a rest of 0 and so has no tail chunk.
void SplitIntoChunks(std::int64_t total, std::int64_t chunkSize, std::int64_t& rest, std::int32_t& count) {
  if (chunkSize <= 0) throw platform::EIntOverflow();
  rest = total % chunkSize;
  std::int64_t n = (total - rest) / chunkSize;
  if (n > std::numeric_limits<std::int32_t>::max()) throw platform::EIntOverflow();
  count = static_cast<std::int32_t>(n);
}

// The tail follows the whole chunks: with 1000 bytes and a rest of 100 it starts at offset 900. A
// rest of 0 gives the address just past the data, where nothing may be read.
std::uint8_t* TailChunkAddress(std::uint8_t* base, std::int64_t total, std::int64_t rest) {
  return base + platform::CheckedSub(total, rest);
}

// The index starts at 0, so index 2 with chunks of 300 bytes gives offset 600. The product is
// formed in 64 bits by a checked multiplication.
std::uint8_t* ChunkAddress(std::uint8_t* base, std::int64_t index, std::int64_t chunkSize) {
  return base + platform::CheckedMul(index, chunkSize);
}

}  // namespace qx
