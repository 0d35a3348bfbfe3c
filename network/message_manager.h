// Messages of the data protocol: a 21-byte header followed by typed items.
//
// Header (little-endian):
//   0  4  client handle (signed; -1 none)
//   4  1  message type
//   5  8  reserved message size minus one (signed; informative only)
//   13 4  object handle of the target (stored by the sender after the items)
//   17 2  subcode
//   19 2  item count
// Each item: kind (1 byte), data size (32-bit), data. Nothing follows the
// last item.
//
// TQXMessageManager builds a message in two passes over a TQXDynamicBuffer:
// a sizing pass (Register...) adds up the room every item needs, the header
// step sizes the buffer once, and the writing pass copies each value into
// place. WriteItems runs one list of Write... calls as both passes, so that
// a message names each of its items once. Reading takes items strictly in order; every read is bounded by the
// received message, and an item whose kind or size does not fit the reader
// is refused ("Types mismatch") with the position left at its header.
// TQXMessageAnalyser owns a buffer (4 bytes of room in front for the frame
// length) and a manager, and adds one-call writers and readers.
#pragma once

#include <bitset>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "foundation/char_sets.h"
#include "foundation/dynamic_buffer.h"
#include "foundation/utils.h"
#include "platform/guid.h"
#include "platform/number_text.h"
#include "platform/variant.h"
#include "tables/datasets/data_set.h"
#include "tables/storage/data_array.h"

namespace qx {

enum TQXMessageItemKind : std::uint8_t {
  qikByte = 1,
  qikWord = 2,
  qikLongWord = 3,
  qikShortInt = 4,
  qikSmallInt = 5,
  qikInteger = 6,
  qikInt64 = 7,
  qikDateTime = 10,
  qikDouble = 13,
  qikExtended = 14,
  qikCurrency = 15,
  qikBoolean = 16,
  qikString = 17,
  qikComp = 18,
  qikCodePage = 19,
  qikGUID = 20,
  qikFieldType = 21,
  qikIndexOptions = 22,
  qikCharSet = 23,
  qikVariant = 24,
  qikBuffer = 25,
  qikFieldKind = 26,
  qikLocateFlag = 27,
  qikLocateOptions = 28,
  qikIndexCreateMode = 30,
  qikView = 31,
  qikDeviceType = 33,
  qikWideString = 34,
  qikDataSetState = 35,
  qikViewEntry = 36,
  qikUInt64 = 37,
  qikIndexFlags = 38,
};

// The header at the start of every message; the layout is described at the
// top of this file.
struct TQXNWMessageHeader {
  static constexpr std::size_t kSize = 21;
  static constexpr std::size_t kTypeOffset = 4;
  static constexpr std::size_t kTargetOffset = 13;
  static constexpr std::size_t kItemCountOffset = 19;

  std::int32_t ClientHandle = -1;
  std::uint8_t MessageType = 0;
  // The room the sender reserved for the whole message, minus one.
  std::int64_t ReservedSizeMinusOne = 0;
  std::int32_t TargetHandle = -1;
  std::uint16_t Subcode = 0;
  std::uint16_t ItemCount = 0;

  void EncodeTo(std::uint8_t* out) const;  // kSize bytes
  // Raises "Message header is truncated" when fewer than kSize bytes are given.
  static TQXNWMessageHeader Decode(std::span<const std::uint8_t> bytes);
  // The fields single writes patch in place.
  static void PutTargetHandle(std::uint8_t* header, std::int32_t handle);
  static std::int32_t GetTargetHandle(const std::uint8_t* header);
  static void PutClientHandle(std::uint8_t* header, std::int32_t handle);
  static void PutItemCount(std::uint8_t* header, std::uint16_t count);
};

// What a string item from a peer stands for, and so the longest it may be
// (TextRoleLimit, in characters). A reader that names the role refuses a
// longer item before copying it ("Class name is longer than 64
// characters"), so that neither the copy nor an error that quotes the text
// costs more than the role needs. Field values are data: their limit is
// the frame's.
enum class TQXTextRole : std::uint8_t {
  kClassName,      // an agent class
  kLoginField,     // the login's application title, session, user and password
  kName,           // table, file, field, index, tag, alias, view and library names
  kPassword,       // a table's or database's password
  kLocation,       // a folder or an alias
  kProcedureName,  // a remote call's module and procedure
  kQualifier,      // a remote call's free text
  kExpression,     // key and filter expressions, locate keys, key-field lists
};
std::int64_t TextRoleLimit(TQXTextRole role);

// The start of a peer's text as an error message quotes it: at most
// kQuotedTextLength characters, "..." marking a cut.
inline constexpr std::size_t kQuotedTextLength = 64;
std::string QuotedText(const std::string& text);

// The kinds a reader accepts; codes above 39 are never accepted.
using TQXMessageItemKinds = std::bitset<40>;
TQXMessageItemKinds ItemKinds(std::initializer_list<TQXMessageItemKind> kinds);

class TQXMessageManager : public platform::TObject {
 public:
  static constexpr int kHeaderSize = TQXNWMessageHeader::kSize;
  static constexpr int kItemHeaderSize = 5;
  static constexpr int kTargetOffset = TQXNWMessageHeader::kTargetOffset;
  static constexpr int kExtendedSize = 10;
  // The largest item: its size travels in 32 bits.
  static constexpr std::int64_t kMaxItemSize = 0xFFFFFFFFLL - 1;

  explicit TQXMessageManager(TQXDynamicBuffer* buffer);

  void BeginSend(std::int32_t handle, std::uint8_t messageType, std::uint16_t subcode);
  void BeginReceive();
  void RegisterItem(std::int64_t size);
  void PrepareHeader();
  void WriteItem(std::uint8_t kind, const void* data, std::int64_t size);
  // Sizes and writes the items that items() writes: it runs twice, first
  // with every Write... only adding its item's room as the matching
  // Register... does, then writing. items() must do nothing but write items
  // (it may raise in either run).
  template <class Items>
  void WriteItems(Items&& items) {
    SizeItems(items);
    items();
  }
  // The sizing run alone, for a caller that checks the size before writing.
  template <class Items>
  void SizeItems(Items&& items) {
    TSizingPass pass(*this);
    items();
  }
  // The kind of the next item, leaving the position at its data.
  std::uint8_t ReadItem(const TQXMessageItemKinds& accepted, std::int64_t& size);
  // The next item's data into dest, which holds capacity bytes; an item
  // larger than that is refused before anything is copied.
  std::int64_t ReadItem(const TQXMessageItemKinds& accepted, void* dest, std::int64_t capacity);

  std::uint8_t* GetHeaderData() const { return buffer_->GetDataStart(); }
  std::uint8_t* GetTargetHeader() const { return buffer_->GetDataStart() + kTargetOffset; }
  static int GetHeaderSize() { return kHeaderSize; }
  // The object handle in the header of the message held.
  std::int32_t GetTargetHandle() const;
  void SetTargetHandle(std::int32_t handle);
  // The client handle in the header of the message being sent.
  void SetClientHandle(std::int32_t handle);
  [[noreturn]] void Error(const char* operation, const std::string& message) const;

  // Typed items: Register adds the room, Write writes the item, Read reads
  // an item of exactly that kind.
  void RegisterByte(std::uint8_t) { RegisterItem(1); }
  void RegisterWord(std::uint16_t) { RegisterItem(2); }
  void RegisterLongWord(std::uint32_t) { RegisterItem(4); }
  void RegisterUInt64(std::uint64_t) { RegisterItem(8); }
  void RegisterShortInt(std::int8_t) { RegisterItem(1); }
  void RegisterSmallInt(std::int16_t) { RegisterItem(2); }
  void RegisterInteger(std::int32_t) { RegisterItem(4); }
  void RegisterInt64(std::int64_t) { RegisterItem(8); }
  void RegisterDateTime(double) { RegisterItem(8); }
  void RegisterDouble(double) { RegisterItem(8); }
  void RegisterExtended(platform::TExtended) { RegisterItem(kExtendedSize); }
  void RegisterCurrency(platform::TCurrencyValue) { RegisterItem(8); }
  void RegisterBoolean(bool) { RegisterItem(1); }
  void RegisterAnsiString(const std::string& s) { RegisterItem(static_cast<std::int64_t>(s.size())); }
  void RegisterRawString(const std::string& s) { RegisterItem(static_cast<std::int64_t>(s.size())); }
  void RegisterWideString(const std::u16string& s) { RegisterItem(2 * static_cast<std::int64_t>(s.size())); }
  void RegisterUnicodeString(const std::u16string& s) { RegisterWideString(s); }
  void RegisterComp(std::int64_t) { RegisterItem(8); }
  void RegisterCodePage(std::uint8_t) { RegisterItem(1); }
  void RegisterFieldType(std::uint8_t) { RegisterItem(1); }
  void RegisterFieldKind(std::uint8_t) { RegisterItem(1); }
  void RegisterDeviceType(std::uint8_t) { RegisterItem(1); }
  void RegisterGUID(const platform::TGUID&) { RegisterItem(16); }
  void RegisterIndexOptions(std::uint8_t) { RegisterItem(1); }
  void RegisterIndexFlags(std::uint8_t) { RegisterItem(1); }
  void RegisterLocateFlag(std::uint8_t) { RegisterItem(1); }
  void RegisterLocateOptions(std::uint8_t) { RegisterItem(1); }
  void RegisterDataSetState(std::uint8_t) { RegisterItem(1); }
  void RegisterCharSet(const TQXCharSet& set);
  void RegisterVariant(const platform::TVariant& v);
  void RegisterViewEntry() { RegisterItem(8); }

  void WriteByte(std::uint8_t v) { WriteU8(qikByte, v); }
  void WriteWord(std::uint16_t v) { WriteU16(qikWord, v); }
  void WriteLongWord(std::uint32_t v) { WriteU32(qikLongWord, v); }
  void WriteUInt64(std::uint64_t v) { WriteU64(qikUInt64, v); }
  void WriteShortInt(std::int8_t v) { WriteU8(qikShortInt, static_cast<std::uint8_t>(v)); }
  void WriteSmallInt(std::int16_t v) { WriteU16(qikSmallInt, static_cast<std::uint16_t>(v)); }
  void WriteInteger(std::int32_t v) { WriteU32(qikInteger, static_cast<std::uint32_t>(v)); }
  void WriteInt64(std::int64_t v) { WriteU64(qikInt64, static_cast<std::uint64_t>(v)); }
  void WriteDateTime(double v);
  void WriteDouble(double v);
  void WriteExtended(platform::TExtended v);
  void WriteCurrency(platform::TCurrencyValue v) { WriteU64(qikCurrency, static_cast<std::uint64_t>(v)); }
  void WriteBoolean(bool v) { WriteU8(qikBoolean, v ? 1 : 0); }
  void WriteAnsiString(const std::string& s) { WriteItem(qikString, s.data(), static_cast<std::int64_t>(s.size())); }
  void WriteRawString(const std::string& s) { WriteAnsiString(s); }
  void WriteWideString(const std::u16string& s);
  void WriteUnicodeString(const std::u16string& s) { WriteWideString(s); }
  void WriteComp(std::int64_t v) { WriteU64(qikComp, static_cast<std::uint64_t>(v)); }
  void WriteCodePage(std::uint8_t v) { WriteU8(qikCodePage, v); }
  void WriteFieldType(std::uint8_t v) { WriteU8(qikFieldType, v); }
  void WriteFieldKind(std::uint8_t v) { WriteU8(qikFieldKind, v); }
  void WriteDeviceType(std::uint8_t v) { WriteU8(qikDeviceType, v); }
  void WriteGUID(const platform::TGUID& g);
  void WriteIndexOptions(std::uint8_t v) { WriteU8(qikIndexOptions, v); }
  void WriteIndexFlags(std::uint8_t v) { WriteU8(qikIndexFlags, v); }
  void WriteLocateFlag(std::uint8_t v) { WriteU8(qikLocateFlag, v); }
  void WriteLocateOptions(std::uint8_t v) { WriteU8(qikLocateOptions, v); }
  void WriteDataSetState(std::uint8_t v) { WriteU8(qikDataSetState, v); }
  void WriteCharSet(const TQXCharSet& set);
  void WriteVariant(const platform::TVariant& v);
  void WriteViewEntry(const void* entry8) { WriteItem(qikViewEntry, entry8, 8); }
  void WriteBuffer(const void* data, std::int64_t size) { WriteItem(qikBuffer, data, size); }
  void WriteFieldInfo(const TQXFieldInfo& info);
  void WriteIndexInfo(const TQXIndexInfo& info);

  void ReadByte(std::uint8_t& v) { v = ReadU8(qikByte); }
  void ReadWord(std::uint16_t& v) { v = ReadU16(qikWord); }
  void ReadLongWord(std::uint32_t& v) { v = ReadU32(qikLongWord); }
  void ReadUInt64(std::uint64_t& v) { v = ReadU64(qikUInt64); }
  void ReadShortInt(std::int8_t& v) { v = static_cast<std::int8_t>(ReadU8(qikShortInt)); }
  void ReadSmallInt(std::int16_t& v) { v = static_cast<std::int16_t>(ReadU16(qikSmallInt)); }
  void ReadInteger(std::int32_t& v) { v = static_cast<std::int32_t>(ReadU32(qikInteger)); }
  void ReadInt64(std::int64_t& v) { v = static_cast<std::int64_t>(ReadU64(qikInt64)); }
  void ReadDateTime(double& v);
  void ReadDouble(double& v);
  void ReadExtended(platform::TExtended& v);
  void ReadCurrency(platform::TCurrencyValue& v) { v = static_cast<std::int64_t>(ReadU64(qikCurrency)); }
  void ReadBoolean(bool& v) { v = ReadU8(qikBoolean) != 0; }
  void ReadAnsiString(std::string& s) { s = ReadBytes(ItemKinds({qikString})); }
  void ReadRawString(std::string& s) { ReadAnsiString(s); }
  void ReadWideString(std::u16string& s);
  void ReadUnicodeString(std::u16string& s) { ReadWideString(s); }
  // An 8-bit or a wide item, as 8-bit text (a wide one in the ANSI code page).
  void ReadString(std::string& s);
  // The same within the limit of its role.
  void ReadString(std::string& s, TQXTextRole role);
  void ReadCodePage(std::uint8_t& v) { v = ReadU8(qikCodePage); }
  void ReadFieldType(std::uint8_t& v) { v = ReadU8(qikFieldType); }
  void ReadFieldKind(std::uint8_t& v) { v = ReadU8(qikFieldKind); }
  void ReadDeviceType(std::uint8_t& v) { v = ReadU8(qikDeviceType); }
  void ReadGUID(platform::TGUID& g);
  void ReadIndexOptions(std::uint8_t& v) { v = ReadU8(qikIndexOptions); }
  void ReadIndexFlags(std::uint8_t& v) { v = ReadU8(qikIndexFlags); }
  void ReadLocateFlag(std::uint8_t& v) { v = ReadU8(qikLocateFlag); }
  void ReadLocateOptions(std::uint8_t& v) { v = ReadU8(qikLocateOptions); }
  void ReadDataSetState(std::uint8_t& v) { v = ReadU8(qikDataSetState); }
  void ReadIndexCreateMode(std::uint8_t& v) { v = ReadU8(qikIndexCreateMode); }
  void ReadCharSet(TQXCharSet& set);
  void ReadVariant(platform::TVariant& v);
  void ReadViewEntry(void* entry8) { ReadFixed(qikViewEntry, static_cast<std::uint8_t*>(entry8), 8); }
  void ReadFieldInfo(TQXFieldInfo& info);
  void ReadIndexInfo(TQXIndexInfo& info);

  TQXDynamicBuffer* Buffer() const { return buffer_; }
  std::int64_t ReservedSize() const { return reservedSize_; }
  bool SendMode() const { return sendMode_; }
  bool HeaderPending() const { return headerPending_; }
  std::uint8_t MessageType() const { return messageType_; }
  std::uint16_t Subcode() const { return subcode_; }
  std::uint16_t ItemCount() const { return itemCount_; }
  std::int32_t Handle() const { return handle_; }

  // The whole data of the next item of one of the accepted kinds; an item
  // of a role refused above its limit (a wide item's characters are two
  // bytes each).
  std::string ReadBytes(const TQXMessageItemKinds& accepted, std::uint8_t* kindRead = nullptr,
                        const TQXTextRole* role = nullptr);

 private:
  // Within it every Write... only registers its item.
  class TSizingPass {
   public:
    explicit TSizingPass(TQXMessageManager& m) : m_(m) { m_.sizing_ = true; }
    ~TSizingPass() { m_.sizing_ = false; }
    TSizingPass(const TSizingPass&) = delete;
    TSizingPass& operator=(const TSizingPass&) = delete;

   private:
    TQXMessageManager& m_;
  };

  // Reads the header of the message held into the manager.
  void TakeHeader();
  // The item header; the caller writes the data that follows.
  void WriteItemHeader(std::uint8_t kind, std::int64_t size);
  void WriteU8(std::uint8_t kind, std::uint8_t v) { WriteItem(kind, &v, 1); }
  void WriteU16(std::uint8_t kind, std::uint16_t v);
  void WriteU32(std::uint8_t kind, std::uint32_t v);
  void WriteU64(std::uint8_t kind, std::uint64_t v);
  std::uint8_t ReadU8(std::uint8_t kind);
  std::uint16_t ReadU16(std::uint8_t kind);
  std::uint32_t ReadU32(std::uint8_t kind);
  std::uint64_t ReadU64(std::uint8_t kind);
  // An item of exactly that kind and width.
  void ReadFixed(std::uint8_t kind, std::uint8_t* dest, std::int64_t width);
  // Refuses the item whose header was just read: back to that header.
  [[noreturn]] void RefuseItem();

  TQXDynamicBuffer* buffer_;
  std::int64_t reservedSize_ = -1;
  bool sendMode_ = true;
  bool headerPending_ = false;
  bool sizing_ = false;
  std::uint8_t messageType_ = 0;
  std::uint16_t subcode_ = 0;
  std::uint16_t itemCount_ = 0;
  std::int32_t handle_ = -1;
};

class TQXMessageAnalyser : public platform::TObject {
 public:
  static constexpr int kFrameRoom = 4;

  TQXMessageAnalyser();
  ~TQXMessageAnalyser() override;
  TQXMessageAnalyser(const TQXMessageAnalyser&) = delete;
  TQXMessageAnalyser& operator=(const TQXMessageAnalyser&) = delete;

  TQXDynamicBuffer& Buffer() { return *buffer_; }
  TQXMessageManager& Manager() { return *manager_; }

  // One-item message bodies: register and write in one call.
  void WriteByte(std::uint8_t v);
  void WriteWord(std::uint16_t v);
  void WriteUInt64(std::uint64_t v);
  void WriteShortInt(std::int8_t v);
  void WriteSmallInt(std::int16_t v);
  void WriteInteger(std::int32_t v);
  void WriteInt64(std::int64_t v);
  void WriteDateTime(double v);
  void WriteDouble(double v);
  void WriteExtended(platform::TExtended v);
  void WriteCurrency(platform::TCurrencyValue v);
  void WriteBoolean(bool v);
  void WriteAnsiString(const std::string& s);
  void WriteRawString(const std::string& s);
  void WriteWideString(const std::u16string& s);
  void WriteUnicodeString(const std::u16string& s);
  void WriteComp(std::int64_t v);
  void WriteCodePage(std::uint8_t v);
  void WriteGUID(const platform::TGUID& g);
  void WriteVariant(const platform::TVariant& v);
  void WriteDataSetState(std::uint8_t v);
  void WriteRaw(std::uint8_t kind, const void* data, std::int64_t size);
  void WriteBuffer(const void* data, std::int64_t size);

  std::uint8_t ReadByte();
  std::uint16_t ReadWord();
  std::uint32_t ReadLongWord();
  std::uint64_t ReadUInt64();
  std::int8_t ReadShortInt();
  std::int16_t ReadSmallInt();
  std::int32_t ReadInteger();
  std::int64_t ReadInt64();
  double ReadDateTime();
  double ReadDouble();
  platform::TExtended ReadExtended();
  platform::TCurrencyValue ReadCurrency();
  bool ReadBoolean();
  std::string ReadAnsiString();
  std::string ReadRawString();
  std::u16string ReadWideString();
  std::u16string ReadUnicodeString();
  std::string ReadString();
  std::string ReadString(TQXTextRole role);
  std::uint8_t ReadCodePage();
  std::uint8_t ReadFieldType();
  std::uint8_t ReadFieldKind();
  std::uint8_t ReadDeviceType();
  platform::TGUID ReadGUID();
  std::uint8_t ReadIndexOptions();
  std::uint8_t ReadIndexFlags();
  std::uint8_t ReadLocateFlag();
  std::uint8_t ReadLocateOptions();
  std::uint8_t ReadDataSetState();
  std::uint8_t ReadIndexCreateMode();
  TQXCharSet ReadCharSet();
  platform::TVariant ReadVariant();
  // A buffer item as a new block of exactly its size (nullptr for an empty
  // item) that the caller frees with FreeMemBlock.
  void* ReadBuffer(std::int64_t& size);
  // A buffer item copied straight to where place answers for its size
  // (place may refuse the size by raising); the item's data is first
  // checked to lie inside the message. Answers the size.
  std::int64_t ReadBufferTo(const std::function<void*(std::int64_t size)>& place);
  // A view item into dest of capacity bytes; "Out of memory buffer" under
  // "ReadView" when it is larger.
  std::int64_t ReadView(void* dest, std::int64_t capacity);
  void ReadFieldInfo(TQXFieldInfo& info);
  void ReadIndexInfo(TQXIndexInfo& info);

  // A value list: the highest index as a SmallInt, then one Variant each
  // (an item-list writer: see WriteItems).
  void WriteValues(const TQXValues& values);
  TQXValues ReadValues();

  // A reply to the message last received: type 8, subcode 1.
  void BeginReply();
  void EmptyReply();
  // One-item replies, one for each one-item writer. The caller computes the
  // value (and reads the request) before the reply overwrites the message.
  void ReplyByte(std::uint8_t v);
  void ReplyWord(std::uint16_t v);
  void ReplyUInt64(std::uint64_t v);
  void ReplyShortInt(std::int8_t v);
  void ReplySmallInt(std::int16_t v);
  void ReplyInteger(std::int32_t v);
  void ReplyInt64(std::int64_t v);
  void ReplyDateTime(double v);
  void ReplyDouble(double v);
  void ReplyExtended(platform::TExtended v);
  void ReplyCurrency(platform::TCurrencyValue v);
  void ReplyBoolean(bool v);
  void ReplyAnsiString(const std::string& s);
  void ReplyRawString(const std::string& s);
  void ReplyWideString(const std::u16string& s);
  void ReplyUnicodeString(const std::u16string& s);
  void ReplyComp(std::int64_t v);
  void ReplyCodePage(std::uint8_t v);
  void ReplyGUID(const platform::TGUID& g);
  void ReplyVariant(const platform::TVariant& v);
  void ReplyDataSetState(std::uint8_t v);
  void ReplyBuffer(const void* data, std::int64_t size);

 private:
  TQXDynamicBuffer* buffer_;
  TQXMessageManager* manager_;
};

// A count that travels as a SmallInt; EIntOverflow when it does not fit.
std::int16_t SmallIntCount(std::size_t n);

// The count of a value list as it travels: its highest index (-1 for an
// empty list); EIntOverflow for a list longer than a SmallInt can index.
std::int16_t ValuesHighIndex(const TQXValues& values);

// Chunks of a transfer (64-bit, the integer overflow error on overflow).
void SplitIntoChunks(std::int64_t total, std::int64_t chunkSize, std::int64_t& rest, std::int32_t& count);
std::uint8_t* TailChunkAddress(std::uint8_t* base, std::int64_t total, std::int64_t rest);
std::uint8_t* ChunkAddress(std::uint8_t* base, std::int64_t index, std::int64_t chunkSize);

}  // namespace qx
