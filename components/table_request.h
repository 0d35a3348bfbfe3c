// The two small value objects of the application-server client: the request
// packet a client table sends with its dump requests, and the values
// property that holds the parameters and results of a remote call.
//
// TQXTableRequest keeps its state in a memory book of three sheets so that
// the whole packet travels as the book's image: sheet 0 is the header, a
// row of Boolean flags; sheets 1 and 2 carry the request's data, of which
// one is selected. The server reads the flags from the image, so their
// columns are fixed here:
//   column 0  a request is present
//   column 3  the request was reset
//   column 4  the second data sheet is selected
//   column 5  the first data sheet is selected (the second mode of a dump)
#pragma once

#include <cstdint>
#include <string>

#include "foundation/memory_book.h"
#include "foundation/utils.h"

namespace qx::components {

class TQXTableRequest {
 public:
  enum : std::int32_t { kPresentColumn = 0, kResetColumn = 3, kSecondSheetColumn = 4, kFirstSheetColumn = 5 };

  TQXTableRequest();
  virtual ~TQXTableRequest() = default;
  TQXTableRequest(const TQXTableRequest&) = delete;
  TQXTableRequest& operator=(const TQXTableRequest&) = delete;

  // The book's image, exactly its stream size.
  virtual std::string SaveToString() const;
  // An empty text resets the request; otherwise the book is read from the
  // bytes. Bytes that are no book image raise the library's error and
  // leave a reset request behind.
  virtual void LoadFromString(const std::string& text);
  // Data sheet 1, and the flags of the first-sheet mode.
  virtual void SelectFirstSheet();
  // Data sheet 1, flags unchanged.
  virtual void SelectSheet1();
  // Data sheet 2, and the flags of the second-sheet mode.
  virtual void SelectSecondSheet();
  virtual void MarkPresent();
  // Every sheet cleared (names stay); not present, reset, no mode.
  virtual void Reset();

  bool IsPresent() const { return Flag(kPresentColumn); }
  bool IsSecondMode() const { return Flag(kFirstSheetColumn); }
  bool Flag(std::int32_t column) const;
  void SetFlag(std::int32_t column, bool value);
  void SetPresent(bool value) { SetFlag(kPresentColumn, value); }
  void SetResetFlag(bool value) { SetFlag(kResetColumn, value); }
  void SetSecondSheetFlag(bool value) { SetFlag(kSecondSheetColumn, value); }
  void SetFirstSheetFlag(bool value) { SetFlag(kFirstSheetColumn, value); }

  TQXMemoryBook& Book() { return book_; }
  TQXMemorySheet* Header() { return book_.GetSheet(0); }
  // The selected data sheet, or null when none is.
  TQXMemorySheet* DataSheet() { return dataSheet_ > 0 ? book_.GetSheet(dataSheet_) : nullptr; }
  std::int32_t DataSheetIndex() const { return dataSheet_; }

 private:
  TQXMemoryBook book_;
  std::int32_t dataSheet_ = 0;  // 0: none, else 1 or 2
};

// What a client table request needs of its table: a refresh that moves it
// to the first record, with the table's loading flag kept as it was.
class TQXRequestTable {
 public:
  virtual ~TQXRequestTable() = default;
  virtual bool Loading() const = 0;
  virtual void SetLoading(bool loading) = 0;
  virtual void Refresh() = 0;
  virtual void First() = 0;
};

// A request bound to its client table: marking it present or resetting it
// fetches the table again from its first record.
class TQXClientTableRequest : public TQXTableRequest {
 public:
  explicit TQXClientTableRequest(TQXRequestTable* table) : table_(table) {}

  void MarkPresent() override;
  void Reset() override;
  TQXRequestTable* Table() const { return table_; }

 private:
  void RefreshTable();
  TQXRequestTable* table_;
};

class TQXValuesProperty;

// An object that takes a call's values property, with an argument that
// says what for (a parameter set, a result set, a slot of its own).
class TQXValuesPropertyTarget {
 public:
  virtual ~TQXValuesPropertyTarget() = default;
  virtual void TakeValuesProperty(const TQXValuesProperty& values, std::int32_t argument) = 0;
};

// A values array of a remote call, with a lock that keeps its count as it
// is (the results of a call are locked).
class TQXValuesProperty {
 public:
  explicit TQXValuesProperty(bool locked = false) : locked_(locked) {}
  virtual ~TQXValuesProperty() = default;

  virtual void Clear() { values_.clear(); }
  virtual void SetCount(std::int32_t n);
  // A negative index is ignored; one at or beyond the count grows the
  // array to index + 1 (the new elements unassigned).
  virtual void SetValue(std::int32_t index, const platform::TVariant& value);
  virtual void AssignValues(const TQXValues& values) { values_ = values; }
  virtual void AssignToValues(TQXValues& target) const { target = values_; }
  virtual void AssignProperty(const TQXValuesProperty& other) { values_ = other.values_; }
  // Hands this property to the target's operation for it.
  virtual void ApplyTo(TQXValuesPropertyTarget& target, std::int32_t argument) const {
    target.TakeValuesProperty(*this, argument);
  }

  std::int32_t Count() const { return static_cast<std::int32_t>(values_.size()); }
  // SetCount, only while unlocked.
  void SetCountChecked(std::int32_t n) {
    if (!locked_) SetCount(n);
  }
  bool Locked() const { return locked_; }
  void SetLocked(bool locked) { locked_ = locked; }
  const TQXValues& Values() const { return values_; }
  const platform::TVariant& operator[](std::int32_t index) const { return values_.at(static_cast<std::size_t>(index)); }

 private:
  TQXValues values_;
  bool locked_;
};

class TQXClientParameters : public TQXValuesProperty {
 public:
  TQXClientParameters() : TQXValuesProperty(false) {}
};

class TQXClientResults : public TQXValuesProperty {
 public:
  TQXClientResults() : TQXValuesProperty(true) {}
};

// target := source, unless the target is locked.
void AssignResults(TQXValuesProperty& target, const TQXValuesProperty& source);

}  // namespace qx::components
