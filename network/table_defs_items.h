// The table definitions of a database as message items: what the remote
// database client sends (after the database's settings) and what the
// database agent answers when asked for its definitions.
//
//   SmallInt n, then per table definition, in list order:
//     String Location, String TableName, String Password, CodePage, GUID;
//     SmallInt m, then per field definition: String Name, FieldType,
//       Word Size, Boolean Coded, Boolean Required, Word Param;
//     SmallInt k, then per index definition: String FileName,
//       String TagName, String Expression, IndexOptions, CharSet StripSet,
//       DeviceType BlockKind, IndexFlags BuildMode.
//
// A count of 0 (or below, from a peer) is followed by no items for that
// list. Field and index numbers and the database's own identity do not
// travel.
#pragma once

#include <functional>
#include <string>

#include "network/message_manager.h"
#include "tables/datasets/database.h"

namespace qx {

// Writes the items (an item-list writer: run it under WriteItems). A list
// longer than a SmallInt counts raises the integer overflow error.
void WriteTableDefs(TQXMessageManager& m, const TQXDataBase& db);

// Reads the items and appends the definitions to db. location gives the
// folder a definition's location stands for; checkFileName sees every table
// and index file name before it is used (both may raise).
void ReadTableDefs(TQXMessageAnalyser& analyser, TQXDataBase& db,
                   const std::function<std::string(const std::string& location)>& location,
                   const std::function<void(const std::string& name)>& checkFileName);

}  // namespace qx
