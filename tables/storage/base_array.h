// The abstract classes between the root object and the table engine:
// TQXBaseArray, the named-value interface of anything that holds records
// (fields, properties and methods reachable by name and number; the
// expression language reads and writes tables through it alone),
// TQXBaseField, the common base of every field class, and TQXBaseStorage,
// the base of the database classes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "foundation/object.h"
#include "foundation/utils.h"
#include "platform/variant.h"
#include "tables/storage/field_types.h"

namespace qx {

using platform::TVariant;

class TQXBaseArray : public TQXObject {
 public:
  using TQXObject::TQXObject;

  // The base knows no names: every lookup answers -1, every read
  // unassigned, and writes and calls do nothing.
  virtual std::int16_t IndexOfField(const std::string& name);
  virtual std::string GetFieldName(std::int16_t index);
  virtual TVariant GetFieldValue(std::int16_t index);
  virtual void SetFieldValue(std::int16_t index, const TVariant& value);
  virtual std::int16_t IndexOfProperty(const std::string& name);
  virtual std::string GetPropertyName(std::int16_t index);
  virtual TVariant GetPropertyValue(std::int16_t index);
  virtual void SetPropertyValue(std::int16_t index, const TVariant& value);
  virtual std::int16_t IndexOfMethod(const std::string& name, int argCount);
  virtual std::string GetMethodName(std::int16_t index);
  // lastArg is the index of the last argument, -1 for none.
  virtual void CallMethod(std::int16_t index, const TQXValues& args, TVariant& result, int lastArg);
};

class TQXBaseField : public TQXObject {
 public:
  TQXBaseField() = default;
  explicit TQXBaseField(int handle) : TQXObject(handle) {}

  // The name is not empty and kind and type are known; derived classes
  // add their own conditions.
  virtual bool IsDefined() const;
  // Recomputes what a derived class derives from type, size and kind.
  virtual void Update(bool fullReset) { (void)fullReset; }
  void Create(int handle) override;

  const std::string& Name() const { return name_; }
  // A changed name (compared with regard to case) is stored, fills an
  // empty Alias and Caption, and fires OnDefinitionChange.
  void SetName(const std::string& name);
  // Raises "Types mismatch" when other is another field of another kind.
  void CheckAssign(const TQXBaseField& other) const;
  // Copies Name, Alias, Caption, Owner, FieldType and DataSize (not the
  // kind, the ownership flag or the hook; no hook fires).
  void Assign(const TQXBaseField& other);

  TObject* Owner = nullptr;  // the data set, table or table client
  std::string Alias;
  std::string Caption;
  // Set by a table's field list on the objects it creates: the list frees
  // exactly those.
  bool OwnedByList = false;
  TQXFieldKind FieldKind = qfkUnknown;
  TQXFieldType FieldType = qftUnknown;
  std::uint16_t DataSize = 0;  // bytes of the native value
  // The definition-change hook: fired when the name changes (and, by the
  // field classes, when the data set changes); a stored field finds its
  // column again there.
  std::function<void()> OnDefinitionChange;

 private:
  std::string name_;
};

class TQXBaseStorage : public TQXObject {
 public:
  using TQXObject::TQXObject;
};

}  // namespace qx
