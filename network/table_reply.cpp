/*
 * Converts table replies and requests to message items or packed bytes and back. On the agent's
 * side TQXNWStateBuffer packs the record state, the view layout and the view values into one
 * buffer: Resize must give it room before Update fills it, and StateReply then picks the part to
 * send. ReadRecordView unpacks those bytes on the client, using the layout kept from an earlier
 * reply when the new one brings none. The other functions are pairs of a writer and a reader that
 * must agree on the order of items.
 */
#include "network/table_reply.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "foundation/byte_order.h"
#include "platform/os_error.h"

namespace qx {

namespace {

constexpr char kRecordView[] = "Record view";
constexpr char kStateTooSmall[] = "State buffer is not sized for the views";
constexpr char kNegativeCount[] = "Negative count of items";
// The top bit of a value's flag byte. The reader tests this bit alone.
constexpr std::uint8_t kEmptyValue = 0x80;
constexpr std::size_t kLookupRecordSize = 8;

// The room a view's value takes after its flag byte when it is not empty.
std::size_t SlotSize(const TQXNWView& v) {
  // A view without data takes only its flag byte, even if it is a lookup; ReadRecordView likewise
  // reads nothing after the flag then. A lookup with 10 data bytes has a slot of 10 + 8 = 18.
  if (v.Entry.DataSize == 0) return 0;
  return v.Entry.DataSize + (v.Lookup ? kLookupRecordSize : 0);
}

std::int16_t ReadCount(TQXMessageAnalyser& analyser, const char* operation) {
  // A count of 0 is valid and gives an empty list; a negative one is reported under the
  // operation's name.
  std::int16_t n = analyser.ReadSmallInt();
  if (n < 0) analyser.Manager().Error(operation, kNegativeCount);
  return n;
}

}  // namespace

// ---- state block and layout entries ---------------------------------------

void TQXNWStateBlock::Encode(std::uint8_t* out) const {
  // The block takes bytes 0 to 10: the state, eight bytes of record number, then the two flag
  // bytes. Update and StateReply reach Flags2 directly as byte 10, so a change of this layout
  // affects them too.
  out[0] = State;
  PutLE64(out + 1, static_cast<std::uint64_t>(RecordNo));
  out[9] = Flags;
  out[10] = Flags2;
}

TQXNWStateBlock TQXNWStateBlock::Decode(TQXByteReader& reader) {
  TQXNWStateBlock b;
  b.State = reader.U8(kRecordView);
  b.RecordNo = reader.I64(kRecordView);
  b.Flags = reader.U8(kRecordView);
  b.Flags2 = reader.U8(kRecordView);
  return b;
}

void TQXNWViewEntry::Encode(std::uint8_t* out) const {
  PutLE32(out, Handle);
  // The cast keeps the bit pattern, so a FieldNo of -1 travels as FFFF hex and is read back as -1.
  PutLE16(out + 4, static_cast<std::uint16_t>(FieldNo));
  PutLE16(out + 6, DataSize);
}

TQXNWViewEntry TQXNWViewEntry::Decode(TQXByteReader& reader) {
  TQXNWViewEntry e;
  e.Handle = reader.U32(kRecordView);
  e.FieldNo = reader.I16(kRecordView);
  e.DataSize = reader.U16(kRecordView);
  return e;
}

// ---- the agent's state buffer ------------------------------------------------

std::size_t TQXNWStateBuffer::SizeFor(std::span<const TQXNWView> views) {
  // Counts the largest case: layout entries and every value filled. Besides its entry, a plain
  // view of 4 data bytes adds 1 + 4 = 5, a lookup of 10 adds 1 + 10 + 8 = 19.
  std::size_t size = TQXNWStateBlock::kSize;
  for (const auto& v : views) {
    size += TQXNWViewEntry::kSize + 1 + v.Entry.DataSize + (v.Lookup ? kLookupRecordSize : 0);
  }
  return size;
}

void TQXNWStateBuffer::Resize(std::span<const TQXNWView> views) {
  std::size_t size = SizeFor(views);
  // With an unchanged size the old bytes stay, which Update relies on for the bits it carries
  // over. A new size starts from zeros.
  if (size != bytes_.size()) bytes_.assign(size, 0);
}

TQXNWStateBlock TQXNWStateBuffer::Block() const {
  TQXByteReader reader(bytes_.data(), TQXNWStateBlock::kSize, "StateBuffer");
  return TQXNWStateBlock::Decode(reader);
}

void TQXNWStateBuffer::Update(TQXNWStateBlock block, std::span<const TQXNWView> views, bool withLayout, bool active,
                              const TValueWriter& value) {
  // Checked before the first write, so a buffer of the wrong size is left as it was.
  if (SizeFor(views) > bytes_.size()) RaiseQXErrorMsg("UpdateState", nullptr, kStateTooSmall);
  std::uint8_t* p = bytes_.data();
  // Bits 0 and 1 of byte 10 belong to nobody: they keep what they held.
  constexpr std::uint8_t kUnused = 0x03;
  // The layout bit follows withLayout, whatever the caller's block holds. The old byte 10 has to
  // be read here, before Encode overwrites it.
  block.Flags2 = static_cast<std::uint8_t>((block.Flags2 & ~(kUnused | TQXNWStateBlock::kLayoutFollows)) |
                                           (p[10] & kUnused) | (withLayout ? TQXNWStateBlock::kLayoutFollows : 0));
  if (!views.empty()) {
    block.Flags2 = static_cast<std::uint8_t>((block.Flags2 & ~TQXNWStateBlock::kValuesFollow) |
                                             (active ? TQXNWStateBlock::kValuesFollow : 0));
  } else {
    // Without views the client never reads the bit: it stays as it was.
    block.Flags2 = static_cast<std::uint8_t>((block.Flags2 & ~TQXNWStateBlock::kValuesFollow) |
                                             (p[10] & TQXNWStateBlock::kValuesFollow));
  }
  block.Encode(p);
  if (views.empty()) return;
  std::size_t pos = TQXNWStateBlock::kSize;
  if (withLayout) {
    for (const auto& v : views) {
      v.Entry.Encode(p + pos);
      pos += TQXNWViewEntry::kSize;
    }
  }
  // Without an active record no value bytes are written. Old ones may remain in the buffer, but
  // the cleared kValuesFollow bit keeps the client from reading them.
  if (!active) return;
  for (std::size_t i = 0; i < views.size(); ++i) {
    const TQXNWView& v = views[i];
    std::uint8_t* flag = p + pos++;
    // The callback writes straight into the buffer, and for a lookup its slot includes the room
    // for the record number.
    std::span<std::uint8_t> slot(p + pos, SlotSize(v));
    bool written = value(i, slot);
    *flag = written ? 0 : kEmptyValue;
    if (v.Entry.DataSize == 0) continue;
    if (written) {
      // Values are packed one after another, so an empty lookup makes the next value start
      // earlier: with 10 data bytes a written lookup takes 1 + 18 = 19 bytes, an empty one 1 + 10
      // = 11.
      pos += slot.size();
    } else {
      // An empty value takes its data size, blank; a lookup's record number
      // comes only with a value.
      std::memset(p + pos, 0, v.Entry.DataSize);
      pos += v.Entry.DataSize;
    }
  }
}

std::span<const std::uint8_t> TQXNWStateBuffer::StateReply(std::size_t viewCount) const {
  std::span<const std::uint8_t> all(bytes_);
  if ((bytes_[10] & TQXNWStateBlock::kLayoutFollows) != 0) return all;
  // Without a layout the values begin right after the state block, so the room kept for the
  // entries is unused at the tail and is cut off. The min keeps the state block whole even if
  // viewCount is larger than the buffer allows.
  return all.first(bytes_.size() - std::min(bytes_.size() - TQXNWStateBlock::kSize, TQXNWViewEntry::kSize * viewCount));
}

// ---- the client's reading -----------------------------------------------------

TQXNWRecordView ReadRecordView(std::span<const std::uint8_t> bytes, std::vector<TQXNWViewEntry>& layout,
                               const std::function<bool(std::size_t view)>& isLookup, bool readValues) {
  TQXByteReader reader(bytes, "ReadView");
  TQXNWRecordView view;
  view.Block = TQXNWStateBlock::Decode(reader);
  std::vector<TQXNWViewEntry> entries;
  const std::vector<TQXNWViewEntry>* current = &layout;
  if (view.Block.Has2(TQXNWStateBlock::kLayoutFollows)) {
    // The reply carries no view count, so the size of the layout passed in decides how many
    // entries are read. The caller must size it to its views beforehand.
    reader.Need(TQXNWViewEntry::kSize * layout.size(), kRecordView);
    entries.reserve(layout.size());
    for (std::size_t i = 0; i < layout.size(); ++i) entries.push_back(TQXNWViewEntry::Decode(reader));
    current = &entries;
  }
  // HasValues stays false and Values empty if the caller wants no values, there are no views, or
  // the agent sent none.
  if (readValues && !current->empty() && view.Block.Has2(TQXNWStateBlock::kValuesFollow)) {
    view.HasValues = true;
    view.Values.reserve(current->size());
    for (std::size_t i = 0; i < current->size(); ++i) {
      std::uint16_t dataSize = (*current)[i].DataSize;
      TQXNWViewValue value;
      value.Empty = (reader.U8(kRecordView) & kEmptyValue) != 0;
      if (dataSize != 0) {
        if (value.Empty) {
          // An empty value still takes its data size but carries no lookup record number, just as
          // Update writes it.
          reader.Skip(dataSize, kRecordView);
        } else {
          value.Slot = reader.Bytes(dataSize, kRecordView);
          // isLookup must agree with the agent's Lookup marks; a difference would shift every
          // value after it by eight bytes.
          if (isLookup && isLookup(i)) value.LookupRecordNo = reader.I64(kRecordView);
        }
      }
      view.Values.push_back(value);
    }
  }
  // The new layout replaces the old one only after all values were read, so a reply that breaks
  // off with an error leaves the caller's layout unchanged.
  if (current == &entries) layout = std::move(entries);
  return view;
}

// ---- views information ------------------------------------------------------

void WriteViewsInfo(TQXMessageAnalyser& analyser, bool loaded, std::span<const TQXNWViewEntry> entries) {
  TQXMessageManager& m = analyser.Manager();
  // The count is sent even when the views are not loaded; the entries follow only when they are. A
  // reader can thus get a Count above 0 with no Entries.
  std::int16_t count = SmallIntCount(entries.size());
  bool withEntries = loaded && count > 0;
  m.WriteItems([&] {
    m.WriteBoolean(loaded);
    m.WriteSmallInt(count);
    if (!withEntries) return;
    for (const auto& e : entries) {
      std::uint8_t bytes[TQXNWViewEntry::kSize];
      e.Encode(bytes);
      m.WriteViewEntry(bytes);
    }
  });
}

TQXNWViewsInfo ReadViewsInfo(TQXMessageAnalyser& analyser) {
  TQXNWViewsInfo info;
  info.Loaded = analyser.ReadBoolean();
  info.Count = ReadCount(analyser, "ReadViewsInfo");
  if (info.Loaded) {
    for (std::int16_t i = 0; i < info.Count; ++i) {
      std::uint8_t bytes[TQXNWViewEntry::kSize];
      analyser.Manager().ReadViewEntry(bytes);
      TQXByteReader reader(bytes, sizeof bytes, "ReadViewsInfo");
      info.Entries.push_back(TQXNWViewEntry::Decode(reader));
    }
  }
  return info;
}

// ---- the property query -------------------------------------------------------

void TQXNWPropertiesQuery::Write(TQXMessageAnalyser& analyser) const {
  TQXMessageManager& m = analyser.Manager();
  m.WriteItems([&] {
    for (const std::string* s : {&AgentClass, &Location, &TableName, &Password}) m.WriteAnsiString(*s);
  });
}

TQXNWPropertiesQuery TQXNWPropertiesQuery::Read(TQXMessageAnalyser& analyser) {
  TQXNWPropertiesQuery q;
  q.AgentClass = analyser.ReadString(TQXTextRole::kClassName);
  q.Location = analyser.ReadString(TQXTextRole::kLocation);
  q.TableName = analyser.ReadString(TQXTextRole::kName);
  q.Password = analyser.ReadString(TQXTextRole::kPassword);
  return q;
}

void TQXNWTableProperties::Write(TQXMessageAnalyser& analyser) const {
  TQXMessageManager& m = analyser.Manager();
  std::int16_t fieldCount = SmallIntCount(Fields.size());
  // The index count travels in one byte: 255 indexes pass, 256 raise the overflow. Both counts are
  // settled before WriteItems, so an overflow raises before any item is written.
  if (Indexes.size() > std::numeric_limits<std::uint8_t>::max()) throw platform::EIntOverflow();
  auto indexCount = static_cast<std::uint8_t>(Indexes.size());
  m.WriteItems([&] {
    m.WriteBoolean(Exists);
    m.WriteCodePage(CodePage);
    m.WriteAnsiString(FileName);
    m.WriteSmallInt(fieldCount);
    m.WriteByte(indexCount);
    m.WriteGUID(GUID);
    m.WriteAnsiString(PrimaryFieldName);
    m.WriteDouble(Version);
    for (const auto& f : Fields) m.WriteFieldInfo(f);
    for (const auto& x : Indexes) m.WriteIndexInfo(x);
  });
}

TQXNWTableProperties TQXNWTableProperties::Read(TQXMessageAnalyser& analyser) {
  TQXNWTableProperties p;
  p.Exists = analyser.ReadBoolean();
  p.CodePage = analyser.ReadCodePage();
  p.FileName = analyser.ReadString();
  std::int16_t fieldCount = ReadCount(analyser, "UpdateProperties");
  std::uint8_t indexCount = analyser.ReadByte();
  p.GUID = analyser.ReadGUID();
  p.PrimaryFieldName = analyser.ReadString();
  p.Version = analyser.ReadDouble();
  // Both counts came ahead of the GUID, while the lists themselves close the reply. Each new
  // element is added first and then filled in place.
  for (std::int16_t i = 0; i < fieldCount; ++i) analyser.ReadFieldInfo(p.Fields.emplace_back());
  for (int i = 0; i < indexCount; ++i) analyser.ReadIndexInfo(p.Indexes.emplace_back());
  return p;
}

// ---- Locate and the counted lists -------------------------------------------

void TQXNWLocateRequest::Write(TQXMessageAnalyser& analyser) const {
  TQXMessageManager& m = analyser.Manager();
  std::int16_t names = SmallIntCount(FieldNames.size());
  std::int16_t texts = SmallIntCount(Texts.size());
  m.WriteItems([&] {
    m.WriteSmallInt(names);
    for (const auto& s : FieldNames) m.WriteAnsiString(s);
    m.WriteSmallInt(texts);
    for (const auto& s : Texts) m.WriteAnsiString(s);
    m.WriteLocateFlag(Flag);
    m.WriteLocateOptions(Options);
  });
}

TQXNWLocateRequest TQXNWLocateRequest::Read(TQXMessageAnalyser& analyser) {
  TQXNWLocateRequest r;
  // One loop serves both lists because each is a count followed by its strings; names must come
  // before texts, as in Write.
  for (auto* list : {&r.FieldNames, &r.Texts}) {
    std::int16_t n = ReadCount(analyser, "Locate");
    for (std::int16_t i = 0; i < n; ++i) list->push_back(analyser.ReadString());
  }
  r.Flag = analyser.ReadLocateFlag();
  r.Options = analyser.ReadLocateOptions();
  return r;
}

void WriteSmallIntList(TQXMessageManager& manager, std::span<const std::int16_t> list) {
  // This and WriteCountedValues do not open WriteItems themselves, unlike WriteBookmark.
  manager.WriteSmallInt(SmallIntCount(list.size()));
  for (std::int16_t v : list) manager.WriteSmallInt(v);
}

std::vector<std::int16_t> ReadSmallIntList(TQXMessageAnalyser& analyser) {
  std::int16_t n = ReadCount(analyser, "ReadSmallIntList");
  std::vector<std::int16_t> list;
  for (std::int16_t i = 0; i < n; ++i) list.push_back(analyser.ReadSmallInt());
  return list;
}

void WriteCountedValues(TQXMessageManager& manager, const TQXValues& values) {
  manager.WriteSmallInt(SmallIntCount(values.size()));
  for (const auto& v : values) manager.WriteVariant(v);
}

TQXValues ReadCountedValues(TQXMessageAnalyser& analyser) {
  std::int16_t n = ReadCount(analyser, "ReadCountedValues");
  TQXValues values;
  for (std::int16_t i = 0; i < n; ++i) values.push_back(analyser.ReadVariant());
  return values;
}

// ---- bookmarks ---------------------------------------------------------------

void WriteBookmark(TQXMessageManager& m, const TQXBookmark& bookmark) {
  m.WriteItems([&] {
    m.WriteInt64(bookmark.RecNo);
    m.WriteAnsiString(bookmark.TagName);
    m.WriteInt64(bookmark.Position.Leaf);
    m.WriteSmallInt(bookmark.Position.Index);
  });
}

TQXBookmark ReadBookmark(TQXMessageAnalyser& analyser) {
  TQXBookmark bookmark;
  // The leaf and index of the position travel with the record number and tag name, in the order
  // WriteBookmark gives them.
  bookmark.RecNo = analyser.ReadInt64();
  bookmark.TagName = analyser.ReadString();
  bookmark.Position.Leaf = analyser.ReadInt64();
  bookmark.Position.Index = analyser.ReadSmallInt();
  return bookmark;
}

}  // namespace qx
