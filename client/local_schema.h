// The client's local schema as data: every table of the data module with
// its stored fields, index tags and the calculated and lookup fields that
// exist only as field components. The data module builds both the engine's
// table definitions and its field components from this one list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tables/storage/field_types.h"

namespace qx::client {

struct TSchemaField {
  std::string Name;
  TQXFieldType Type;
  // Characters of a string field, 0 otherwise.
  std::uint16_t Size = 0;
  // A string field whose component is a long-string field.
  bool Long = false;
};

// A field that exists only as a component.
struct TSchemaCalcField {
  enum Kind { Currency, String, LongString };
  std::string Name;
  Kind FieldKind;
  std::uint16_t Length = 0;
};

struct TSchemaTag {
  std::string Name;
  std::string Expression;
  std::uint8_t Options = 0;
};

// Index tag option bits of the memory tables' tags.
inline constexpr std::uint8_t kTagUpper = 2;
inline constexpr std::uint8_t kTagStrip = 4;
inline constexpr std::uint8_t kTagDescending = 8;

struct TSchemaTable {
  std::string TableName;
  // The table component's name; its fields are named after it.
  std::string Component;
  // The file tables live on disk; the rest are memory tables.
  bool FileTable = false;
  std::vector<TSchemaField> Fields;
  std::vector<TSchemaTag> Tags;
  std::vector<TSchemaCalcField> Calcs;
  std::string IndexName;
  bool AutoCalcFields = false;
};

// The three file tables (the basket, the connection settings and the
// reserve request on its way), then the twenty memory tables, each list in
// the order the tables are defined and opened.
const std::vector<TSchemaTable>& FileTablesSchema();
const std::vector<TSchemaTable>& MemoryTablesSchema();

}  // namespace qx::client
