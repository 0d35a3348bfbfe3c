// The table reply: what a table agent answers and its remote table client
// reads, built and read here for both sides.
//
// The record view (the content of a View item) is the table's state block,
// then, when the block says so, one layout entry per view, then, when the
// table is active, each view's value:
//
//   0   1      data set state (TQXDataArrayState)
//   1   8      current record number, 0 when the table is not active
//   9   1      flags (TQXNWStateBlock::kEof ...)
//   10  1      flags (TQXNWStateBlock::kPasswordAccepted ...)
//   11  8 x n  the layout, only with kLayoutFollows
//   then       only with kValuesFollow (and views): per view a flag byte
//              (bit 7: empty), then its value slot of the view's data size
//              (none for a data size of 0); a non-empty lookup value is
//              followed by the looked-up record number (8 bytes).
//
// The agent keeps the whole reply image in a state buffer sized for the
// layout, a flag byte per view, every data size and the lookup record
// numbers; a plain state reply without the layout leaves its room out.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "foundation/byte_reader.h"
#include "network/message_manager.h"
#include "platform/guid.h"
#include "tables/storage/data_array.h"

namespace qx {

struct TQXNWStateBlock {
  static constexpr std::size_t kSize = 11;

  // Flags (byte 9).
  enum : std::uint8_t {
    kEof = 0x01,
    kFiltered = 0x02,
    kLinksApplied = 0x04,
    kModified = 0x08,
    kHasPrimaryKey = 0x10,  // an auto-increment field serves as primary key
    kRanged = 0x20,
    kInTransaction = 0x40,
    kHasViews = 0x80,
  };
  // Flags2 (byte 10); bits 0 and 1 are unused.
  enum : std::uint8_t {
    kPasswordAccepted = 0x04,  // the table's field information is loaded
    kValuesFollow = 0x08,      // the table is active
    kLayoutFollows = 0x10,
    kBof = 0x20,
    kDeleted = 0x40,
    kEmpty = 0x80,
  };

  std::uint8_t State = qdsInactive;
  std::int64_t RecordNo = 0;
  std::uint8_t Flags = 0;
  std::uint8_t Flags2 = 0;

  bool Has(std::uint8_t flag) const { return (Flags & flag) != 0; }
  bool Has2(std::uint8_t flag) const { return (Flags2 & flag) != 0; }
  void Encode(std::uint8_t* out) const;
  static TQXNWStateBlock Decode(TQXByteReader& reader);
  bool operator==(const TQXNWStateBlock&) const = default;
};

// One view's layout entry; the same 8 bytes travel as a ViewEntry item.
struct TQXNWViewEntry {
  static constexpr std::size_t kSize = 8;

  std::uint32_t Handle = 0;   // the object handle of the view's field agent
  std::int16_t FieldNo = -1;  // the stored field's number; -1 calculated, lookup
  std::uint16_t DataSize = 0;

  void Encode(std::uint8_t* out) const;
  static TQXNWViewEntry Decode(TQXByteReader& reader);
  bool operator==(const TQXNWViewEntry&) const = default;
};

// A view as the state buffer lays it out.
struct TQXNWView {
  TQXNWViewEntry Entry;
  bool Lookup = false;
};

// The agent's reply image.
class TQXNWStateBuffer {
 public:
  // Fills a view's value slot: answers false for an empty value (the slot
  // is then left blank); otherwise writes the value (a lookup value also
  // its record number in the slot's last 8 bytes) and answers true. A view
  // of data size 0 gets an empty slot and only tells whether it is empty.
  using TValueWriter = std::function<bool(std::size_t view, std::span<std::uint8_t> slot)>;

  TQXNWStateBuffer() : bytes_(TQXNWStateBlock::kSize, 0) {}

  // 11 + 9 n + the data sizes + 8 per lookup view.
  static std::size_t SizeFor(std::span<const TQXNWView> views);
  // Sizes the buffer for the views (blank) when its size differs.
  void Resize(std::span<const TQXNWView> views);
  std::size_t Size() const { return bytes_.size(); }
  std::span<const std::uint8_t> Bytes() const { return bytes_; }

  // Writes the state block (its bits 0 and 1 of byte 10 stay as they were;
  // kLayoutFollows is withLayout, kValuesFollow is active when there are
  // views), then, for a table with views, the layout when withLayout and
  // the values when active. Raises when the buffer was not sized for the
  // views.
  void Update(TQXNWStateBlock block, std::span<const TQXNWView> views, bool withLayout, bool active,
              const TValueWriter& value);
  TQXNWStateBlock Block() const;
  // What a state reply sends: the whole buffer with the layout, else the
  // buffer without the layout's room.
  std::span<const std::uint8_t> StateReply(std::size_t viewCount) const;

 private:
  std::vector<std::uint8_t> bytes_;
};

// One view's value as a record view carries it.
struct TQXNWViewValue {
  bool Empty = true;
  std::span<const std::uint8_t> Slot;  // the data size's bytes (none when empty)
  std::int64_t LookupRecordNo = 0;     // a non-empty lookup value's record
};

struct TQXNWRecordView {
  TQXNWStateBlock Block;
  bool HasValues = false;
  std::vector<TQXNWViewValue> Values;  // one per view when HasValues
};

// Reads the bytes of a View item. layout is the client's layout array, one
// entry per view: a view that carries its layout replaces it (only once the
// whole view has been read). Values are read when readValues, there are
// views and the block says they follow; isLookup tells a lookup view by its
// index. Bytes behind the values are not read. A view that ends early
// raises "Record view is truncated" and changes nothing.
TQXNWRecordView ReadRecordView(std::span<const std::uint8_t> bytes, std::vector<TQXNWViewEntry>& layout,
                               const std::function<bool(std::size_t view)>& isLookup, bool readValues = true);

// The views-information reply: the Boolean "field information loaded", the
// number of views, and, when loaded and there are views, their entries.
struct TQXNWViewsInfo {
  bool Loaded = false;
  std::int16_t Count = 0;
  std::vector<TQXNWViewEntry> Entries;
};
// The items, after the reply's header was begun.
void WriteViewsInfo(TQXMessageAnalyser& analyser, bool loaded, std::span<const TQXNWViewEntry> entries);
TQXNWViewsInfo ReadViewsInfo(TQXMessageAnalyser& analyser);

// The server-level property query: the request (four strings) and its
// reply.
struct TQXNWPropertiesQuery {
  std::string AgentClass;
  std::string Location;
  std::string TableName;
  std::string Password;

  void Write(TQXMessageAnalyser& analyser) const;
  static TQXNWPropertiesQuery Read(TQXMessageAnalyser& analyser);
};

struct TQXNWTableProperties {
  bool Exists = false;
  std::uint8_t CodePage = 0;
  std::string FileName;
  platform::TGUID GUID{};
  std::string PrimaryFieldName;
  double Version = 0;
  std::vector<TQXFieldInfo> Fields;   // travels with its count as a SmallInt
  std::vector<TQXIndexInfo> Indexes;  // travels with its count as a Byte

  void Write(TQXMessageAnalyser& analyser) const;
  static TQXNWTableProperties Read(TQXMessageAnalyser& analyser);
};

// The request of Locate: the field names and the texts, each list after its
// count (a count, not a highest index), then the two option bytes.
struct TQXNWLocateRequest {
  std::vector<std::string> FieldNames;
  std::vector<std::string> Texts;
  std::uint8_t Flag = 0;
  std::uint8_t Options = 0;

  void Write(TQXMessageAnalyser& analyser) const;
  static TQXNWLocateRequest Read(TQXMessageAnalyser& analyser);
};

// A bookmark as four items: the record number (Int64), the tag's name
// (String, empty in record order), the tag position's block (Int64) and its
// item number (SmallInt). Written after the reply's header was begun.
void WriteBookmark(TQXMessageManager& manager, const TQXBookmark& bookmark);
TQXBookmark ReadBookmark(TQXMessageAnalyser& analyser);

// Lists after a SmallInt count: field numbers (link fields) and values
// (link values). The writers are item-list writers (see WriteItems).
void WriteSmallIntList(TQXMessageManager& manager, std::span<const std::int16_t> list);
std::vector<std::int16_t> ReadSmallIntList(TQXMessageAnalyser& analyser);
void WriteCountedValues(TQXMessageManager& manager, const TQXValues& values);
TQXValues ReadCountedValues(TQXMessageAnalyser& analyser);

}  // namespace qx
