// A small platform dataset over records held in memory, for the tests of
// what shows and edits a dataset (the data-aware grid and its routines).
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dataset.h"

namespace qx::platform::testing {

// Records of (CODE integer, NAME text) in a vector; a record's bookmark is
// its id, so bookmarks outlive inserts and deletes of other records. A
// record buffer's bytes are the id and the bookmark flag.
class TListDataSet : public TDataSet {
 public:
  // Values are held in field order, CODE at 0 and NAME at 1, because the field accessors below use
  // a field's Index() straight into a vector of the same layout.
  struct Rec {
    std::int32_t id;
    std::vector<TVariant> values;
  };
  explicit TListDataSet(int count) {
    // Ids and codes differ: a count of 3 gives ids 1 to 3 with codes 10, 20 and 30.
    for (int i = 1; i <= count; ++i) Add(i * 10, "Item " + std::to_string(i));
  }
  void Add(int code, const std::string& name) { records.push_back({nextId++, {TVariant(code), TVariant(name)}}); }
  std::string NameAt(std::size_t i) const { return records.at(i).values.at(1).ToString(); }
  void CountAfter(TDataSet*) { ++afterScroll; }

  std::vector<Rec> records;
  std::int32_t nextId = 1;
  bool canModify = true;
  int afterScroll = 0;

  std::int64_t RecordCount() override { return static_cast<std::int64_t>(records.size()); }
  // Counts from 1 on a record; before the first record it is 0.
  std::int64_t RecNo() override { return cursor_ + 1; }
  TVariant GetFieldData(const TField* field) override {
    // Reads the dataset's buffer, not the records, so an edit shows here before InternalPost
    // stores it. A buffer with no value for the field reads as null.
    const auto& values = CurrentBuffer().Values;
    const auto i = static_cast<std::size_t>(field->Index());
    return i < values.size() ? values[i] : TVariant::Null();
  }
  void SetFieldData(TField* field, const TVariant& value) override {
    // Unlike the read above, at() throws when the buffer has no slot for the field.
    CurrentBuffer().Values.at(static_cast<std::size_t>(field->Index())) = value;
    FieldChanged(field);
  }

 protected:
  bool IsCursorOpen() const override { return open_; }
  void InternalOpen() override {
    InternalInitFieldDefs();
    CreateFields();
    open_ = true;
    cursor_ = -1;
  }
  void InternalClose() override { open_ = false; }
  void InternalFirst() override { cursor_ = -1; }
  void InternalLast() override { cursor_ = static_cast<int>(records.size()); }
  // The cursor runs from -1, before the first record, to the record count, past the last. With 3
  // records, gmNext from 2 sets 3 and returns grEOF, and gmPrior from 3 then lands on 2. Any other
  // mode rereads the record under the cursor, and is an error at either end.
  TGetResult GetRecord(TRecordBuffer& buffer, TGetMode mode, bool) override {
    const int count = static_cast<int>(records.size());
    if (mode == gmNext) {
      if (cursor_ + 1 >= count) {
        cursor_ = count;
        return grEOF;
      }
      ++cursor_;
    } else if (mode == gmPrior) {
      if (cursor_ - 1 < 0) {
        cursor_ = -1;
        return grBOF;
      }
      --cursor_;
    } else if (cursor_ < 0 || cursor_ >= count) {
      return grError;
    }
    const Rec& rec = records[static_cast<std::size_t>(cursor_)];
    // Four bytes of id, then the flag. Assigning afresh clears the flag a reused buffer had.
    buffer.Bytes.assign(5, 0);
    std::memcpy(buffer.Bytes.data(), &rec.id, 4);
    buffer.Values = rec.values;
    return grOK;
  }
  std::int32_t GetRecordSize() override { return 5; }
  TBookmarkFlag GetBookmarkFlag(const TRecordBuffer& buffer) override {
    return buffer.Bytes.size() > 4 ? static_cast<TBookmarkFlag>(buffer.Bytes[4]) : bfCurrent;
  }
  void SetBookmarkFlag(TRecordBuffer& buffer, TBookmarkFlag flag) override {
    buffer.Bytes.resize(5, 0);
    buffer.Bytes[4] = flag;
  }
  TBookmark GetBookmarkData(const TRecordBuffer& buffer) override {
    return TBookmark(buffer.Bytes.begin(), buffer.Bytes.begin() + std::min<std::size_t>(4, buffer.Bytes.size()));
  }
  // The bookmark of a deleted record is not found, which puts the cursor at -1, before the first
  // record.
  void InternalGotoBookmark(const TBookmark& bookmark) override { cursor_ = IndexOf(bookmark); }
  void InternalSetToRecord(const TRecordBuffer& buffer) override { cursor_ = IndexOf(buffer.Bytes); }
  void InternalInitFieldDefs() override {
    FieldDefs().Clear();
    TFieldDef& code = FieldDefs().Add();
    code.FieldNo = 1;
    code.Name = "CODE";
    code.DataType = ftInteger;
    TFieldDef& name = FieldDefs().Add();
    name.FieldNo = 2;
    name.Name = "NAME";
    name.DataType = ftString;
    name.Size = 20;
  }
  bool GetCanModify() override { return canModify; }
  void InternalPost() override {
    TDataSet::InternalPost();
    if (State() == dsInsert) {
      // A new record goes before the one it was inserted at, or last when
      // it was appended.
      const int count = static_cast<int>(records.size());
      const int at = GetBookmarkFlag(ActiveBuffer()) == bfEOF ? count : std::clamp(cursor_, 0, count);
      records.insert(records.begin() + at, {nextId++, ActiveBuffer().Values});
      // The cursor follows the new record. Inserting at index 1 of 3 puts it at 1 and moves the
      // old one to 2.
      cursor_ = at;
    } else {
      records.at(static_cast<std::size_t>(cursor_)).values = ActiveBuffer().Values;
    }
  }
  void InternalDelete() override {
    records.erase(records.begin() + cursor_);
    // The cursor keeps its index and so lands on the record that followed. Deleting the last of 3
    // steps back to 1, and deleting the only record leaves -1.
    cursor_ = std::min(cursor_, static_cast<int>(records.size()) - 1);
  }

 private:
  // Uses just the first four bytes, so a bookmark and a whole record buffer both work. Fewer bytes
  // leave id 0, which matches no record as ids start at 1.
  int IndexOf(const std::vector<std::uint8_t>& bytes) const {
    std::int32_t id = 0;
    if (bytes.size() >= 4) std::memcpy(&id, bytes.data(), 4);
    for (std::size_t i = 0; i < records.size(); ++i)
      if (records[i].id == id) return static_cast<int>(i);
    return -1;
  }
  bool open_ = false;
  int cursor_ = -1;
};

}  // namespace qx::platform::testing
