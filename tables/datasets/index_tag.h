// Index tags: the named, persistent orders of a table's records. A tag owns
// one QI file (a B+-tree index), a key expression cut into key elements, and
// the key buffers the data set works with.
//
// Key expression. Brackets ("[", "]", "{", "}") only cut the text into
// parts. A part without "#" is a list of field names separated by ";"; a
// part with "#" is one calculated element: "#" is followed by a type code
// (the field type's one-character code, "S20" or "U20" for strings with
// their size in characters) and ";", and the expression stands before the
// "#" or after the ";":
//   "ID; PRC_ID"                        two field elements
//   "[#B; NOT PARTNER]; SORT_PRICE"     a Boolean element and a field
//   "ANALOG; PARTNER; [#C; 10000 - SORT_PRICE]"
//
// Key layout. A key is its elements back to back, each exactly its size:
// a field element holds the field's key form (the record store's IGetField
// family: packed dates and times, and for the other types a form in which
// an empty field sorts lowest); a calculated element holds its value in the
// stored form of its declared type. String elements may have characters of
// the tag's strip set removed (the rest closing up, zeros after) and then be
// upper-cased. A tag with coded keys stores its keys through the table's
// block codec.
//
// Comparison is element by element by type; equal keys are ordered by
// record number, a record number of 0 or less matching any. A descending
// tag negates both.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "foundation/char_sets.h"
#include "platform/object.h"
#include "tables/storage/data_array.h"
#include "tables/storage/expression.h"
#include "tables/storage/index_file.h"

namespace qx {

class TQXDataSet;
class TQXBuiltInIndex;

// Option bits of a tag, as the options byte holds them.
enum : std::uint8_t {
  kTagUnique = 1,
  kTagCaseInsensitive = 2,
  kTagStripChars = 4,
  kTagDescending = 8,
  kTagCodedKeys = 16,
};

inline constexpr std::size_t kMaxTagNameLength = 31;
inline constexpr std::size_t kMaxTagCount = 255;
// The AutoInc key value that stands for "not assigned" in key editing.
inline constexpr std::int64_t kUnassignedAutoInc = static_cast<std::int64_t>(0x8000000000000001ull);

// A tag name as the tag list keeps it: cut to the longest name a tag may
// have, in capitals.
std::string CutTagName(const std::string& name);

// One key element.
struct TQXIndexExprItem {
  std::string Text;                 // field name, or the expression text
  std::uint16_t Size = 0;           // bytes in the key
  TQXFieldType FieldType = qftUnknown;
  bool IsField = false;
  std::int16_t FieldNo = -1;        // -1 until the tag is opened
  std::unique_ptr<TQXExpression> Expression;  // compiled while the tag is open
  std::uint16_t ResultVarType = 1;  // variant type of the expression result
  std::int64_t Offset = 0;          // where the element starts in the key
};

// The QI file of a tag; its owner is the tag, which the key callbacks get.
class TQXInternalSoftIndex : public TQXSoftIndex {
 public:
  explicit TQXInternalSoftIndex(TQXBuiltInIndex* tag);
};

class TQXBuiltInIndex : public platform::TObject {
 public:
  explicit TQXBuiltInIndex(TQXDataSet* dataSet);
  ~TQXBuiltInIndex() override;
  TQXBuiltInIndex(const TQXBuiltInIndex&) = delete;
  TQXBuiltInIndex& operator=(const TQXBuiltInIndex&) = delete;

  // ---- elements ------------------------------------------------------
  // Fills Elements from Expression against the table's fields.
  void DecomposeExpression(const std::vector<TQXIntField>& fields);
  // KeyLength := the sum of the element sizes; the six key buffers sized.
  void AllocateKeyBuffers();
  void FreeKeyBuffers();
  int GetElementCount() const { return static_cast<int>(Elements.size()); }
  int LastElement() const { return GetElementCount() - 1; }
  const TQXIndexExprItem& GetElement(int n) const;
  void ClearElements();
  // Field numbers for field elements, compiled expressions for the others.
  void ResolveElements();
  void ReleaseElements();
  bool ElementsResolved() const { return resolved_; }

  // ---- the QI file ---------------------------------------------------
  void Open();
  void Close(bool save);
  void Empty();
  void DeleteIndexFile();
  void CreateIndexFile(std::uint8_t blockKind);
  std::string GetIndexFileName() const;
  TQXInternalSoftIndex& GetIndex() { return *Index; }
  bool IsOpen() const { return Index->GetActive(); }
  std::uint8_t GetOptions() const;
  void SetOptions(std::uint8_t options);

  // ---- keys ----------------------------------------------------------
  // Writes element n of the current record at its offset in buffer; false
  // when it has no value. A search key (searchKey) being entered with
  // StrictSeek off keeps whatever an unassigned calculated element held;
  // every other key is zero-filled where there is no value.
  bool BuildKeyElement(std::uint8_t* buffer, int n, bool searchKey = false);
  // Writes a value into element n's slot in the form key building gives it
  // (a field element's key form, a calculated element's stored form);
  // false for an empty or null value, which leaves the slot as the form of
  // an empty field (zero bytes for a calculated element).
  bool StoreElementValue(std::uint8_t* buffer, int n, const TVariant& value);
  // Elements 0..last from the record, the later ones filled with their
  // lowest value (ascending) or highest (descending); the bytes of the
  // written elements that have a value. buffer nullptr means KeyBuffer.
  std::int64_t BuildPartialKey(std::uint8_t* buffer, int last, bool searchKey = false);
  // Every element from the record.
  void BuildKey(std::uint8_t* buffer);
  // Adds the current record's key unless a unique tag holds the key
  // already; true when it was added.
  bool AddRecordKey(std::uint8_t mark, std::int64_t recNo);
  // An unmarked item of another record than recNo holds the key. A unique
  // tag holds one unmarked record of a key: the first one added (the
  // lowest-numbered when the file is built); marked records stay in it.
  bool KeyHeldByOther(const std::uint8_t* key, std::int64_t recNo);
  bool UsesField(const std::string& name);
  // The last element assigned in key editing; -1 when none.
  std::int16_t LastAssignedElement();
  void ClearKeyElements();
  // Moves element n to its successor (ascending) or predecessor
  // (descending); n below 0 means RangeParts. A value at its bound stays.
  void StepKeyElement(std::uint8_t* buffer, int n);

  std::int8_t CompareKeyElement(const std::uint8_t* a, const std::uint8_t* b, int n) const;
  std::int8_t ComparePartialKey(const std::uint8_t* a, const std::uint8_t* b, int last) const;
  std::int8_t CompareKeysAndRecNo(const std::uint8_t* a, const std::uint8_t* b, int last, std::int64_t recNoA,
                                  std::int64_t recNoB) const;
  std::int8_t CompareKeys(const std::uint8_t* a, const std::uint8_t* b, std::int64_t recNoA,
                          std::int64_t recNoB) const {
    return CompareKeysAndRecNo(a, b, LastElement(), recNoA, recNoB);
  }
  // Positions the index on the current record's item, waiting for another
  // process to finish writing its key.
  void Synchronize(bool reread);

  TQXDataSet* GetDataSet() const { return DataSet; }
  // Bytes of a key: the sum of the element sizes.
  std::int64_t GetKeyLength() const { return KeyLength; }
  // The tag's key buffers, each GetKeyLength() bytes: the key being built
  // or sought, the record's key before an edit, the applied range's bounds
  // and two work keys.
  std::span<std::uint8_t> GetKeyBuffer() { return KeyBuffer; }
  std::span<std::uint8_t> GetOldKeyBuffer() { return OldKeyBuffer; }
  std::span<std::uint8_t> GetRangeStartKey() { return RangeStartKey; }
  std::span<std::uint8_t> GetRangeEndKey() { return RangeEndKey; }
  std::span<const std::uint8_t> GetRangeStartKey() const { return RangeStartKey; }
  std::span<const std::uint8_t> GetRangeEndKey() const { return RangeEndKey; }
  std::span<std::uint8_t> GetWorkKey() { return WorkKey; }
  std::span<std::uint8_t> GetWorkKey2() { return WorkKey2; }
  // The range's bounds from two keys of this tag (end nullptr: the start).
  void SetRangeKeys(const std::uint8_t* startKey, const std::uint8_t* endKey);

  // The option bits one by one (GetOptions gives them as a byte).
  bool GetUnique() const { return Unique; }
  bool GetCaseInsensitive() const { return CaseInsensitive; }
  bool GetStripChars() const { return StripChars; }
  bool GetDescending() const { return Descending; }
  bool GetCodedKeys() const { return CodedKeys; }
  const std::string& GetTagName() const { return TagName; }
  // The QI file's base name, as the tag descriptor holds it.
  const std::string& GetIndexFileBaseName() const { return IndexFileName; }
  const std::string& GetExpression() const { return Expression; }
  const TQXCharSet& GetStripSet() const { return StripSet; }
  std::uint8_t GetBlockKind() const { return BlockKind; }
  std::uint8_t GetBuildMode() const { return BuildMode; }

  // The index positions of the range's first and last items.
  const TQIPosition& GetRangeStartPos() const { return RangeStartPos; }
  const TQIPosition& GetRangeEndPos() const { return RangeEndPos; }
  void SetRangeStartPos(const TQIPosition& value) { RangeStartPos = value; }
  void SetRangeEndPos(const TQIPosition& value) { RangeEndPos = value; }
  void ClearRangePositions() { RangeStartPos = RangeEndPos = TQIPosition{}; }
  // The edit being posted changed this tag's key.
  bool GetKeyChanged() const { return KeyChanged; }
  void SetKeyChanged(bool value) { KeyChanged = value; }
  // The key elements a range covers and a search looks at; -1 for all.
  std::int16_t GetRangeParts() const { return RangeParts; }
  std::int16_t GetSearchParts() const { return SearchParts; }
  void SetRangeParts(std::int16_t value) { RangeParts = value; }
  void SetSearchParts(std::int16_t value) { SearchParts = value; }

  // A copy of the applied range kept for a later restore.
  void SaveRange();
  void ClearSavedRange();
  // The saved range is whole: both keys of this tag's length.
  bool HasSavedRange() const;
  const std::vector<std::uint8_t>& GetSavedRangeStartKey() const { return SavedRangeStartKey; }
  const std::vector<std::uint8_t>& GetSavedRangeEndKey() const { return SavedRangeEndKey; }
  std::int16_t GetSavedRangeParts() const { return SavedRangeParts; }
  std::int16_t GetSavedSearchParts() const { return SavedSearchParts; }

 private:
  bool BuildElement(std::uint8_t* slot, const TQXIndexExprItem& e, bool searchKey);
  // The value in the stored form of the element's type; keepEmptyText
  // leaves the slot alone for an empty text.
  void StoreValue(std::uint8_t* slot, const TQXIndexExprItem& e, const TVariant& v, bool keepEmptyText);
  void FinishString(std::uint8_t* slot, const TQXIndexExprItem& e) const;
  [[noreturn]] void ElementError(const TQXIndexExprItem& e, const std::exception& error);
  bool resolved_ = false;
  TQXDataSet* DataSet;
  std::int64_t KeyLength = 0;
  std::vector<std::uint8_t> KeyBuffer, OldKeyBuffer, RangeStartKey, RangeEndKey, WorkKey, WorkKey2;
  bool Unique = false;
  bool CaseInsensitive = false;
  bool StripChars = false;
  bool Descending = false;
  bool CodedKeys = false;
  std::string TagName;
  std::string IndexFileName;
  std::string Expression;
  std::vector<TQXIndexExprItem> Elements;
  TQXCharSet StripSet;
  std::uint8_t BlockKind = 0;
  std::uint8_t BuildMode = 0;
  std::unique_ptr<TQXInternalSoftIndex> Index;
  TQIPosition RangeStartPos, RangeEndPos;
  bool KeyChanged = false;
  std::int16_t RangeParts = -1;
  std::int16_t SearchParts = -1;
  std::vector<std::uint8_t> SavedRangeStartKey, SavedRangeEndKey;
  std::int16_t SavedRangeParts = -1;
  std::int16_t SavedSearchParts = -1;

  // The tag list sets the descriptor's values of a tag it adds.
  friend class TQXTQXBuiltInIndexes;
};

// The tags of one data set, in the order they were added, with a name
// order for the search and the current tag.
class TQXTQXBuiltInIndexes : public platform::TObject {
 public:
  explicit TQXTQXBuiltInIndexes(TQXDataSet* dataSet) : DataSet(dataSet) {}
  ~TQXTQXBuiltInIndexes() override { Clear(); }

  void Clear();
  std::uint8_t GetCount() const { return static_cast<std::uint8_t>(Tags.size()); }
  TQXBuiltInIndex* GetItem(int n) const { return Tags[static_cast<size_t>(n)].get(); }
  int IndexOf(const TQXBuiltInIndex* tag) const;
  int IndexOfName(const std::string& name) const;
  TQXBuiltInIndex* Add(const std::string& indexFileName, const std::string& tagName, const std::string& expression,
                       std::uint8_t options, const TQXCharSet& stripSet, std::uint8_t blockKind,
                       std::uint8_t buildMode);
  void Remove(TQXBuiltInIndex* tag);
  std::string GetIndexName() const;
  void SetIndexName(const std::string& name);
  // Makes the tag of that name current when the list holds one.
  void SelectIfPresent(const std::string& name);

  // The current tag; nullptr in record order.
  TQXBuiltInIndex* GetCurrent() const { return Current; }
  // The tags in the order they were added.
  auto begin() const { return Tags.begin(); }
  auto end() const { return Tags.end(); }

 private:
  void Sort();
  TQXDataSet* DataSet;
  std::vector<std::unique_ptr<TQXBuiltInIndex>> Tags;
  std::vector<std::uint16_t> NameOrder;
  TQXBuiltInIndex* Current = nullptr;
};

}  // namespace qx
