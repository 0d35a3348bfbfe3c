// The application-server module of the data server: the far end of the
// application client and its client tables. It is offered under the name
// the client's data client uses as its session name (the settings' "module
// = NAME" line), and it serves the tables of our engine in the server's
// data folder by name.
//
// Five procedures carry the same requests and differ only in how the
// request's book and the answer travel:
//   ExecuteMemBook      input block: a memory book image; output: the answer
//                       book's image (the way a client table calls)
//   ExecuteMemBuffer    the same
//   ExecuteTransBuffer  the same, moved as a chunked transfer
//   ExecuteRepSheet     no input; output: the answer's "Advance" sheet as
//                       the image of a formatted report sheet
//                       (documents/sheet_report_formatted.h)
//   ExecuteVarArray     no input; results: [the image of the answer's
//                       "Advance" sheet as a byte string]
// The values end with the client handle and the request's name upper-cased
// (network/advance_protocol.h); what comes before them is the request's:
//
// RPC_ADVANCEGETDUMP: 0 table, 1 index tag (empty: record order), 2 key
//   field, 3 key value, 4 mode (advance::TQXDumpMode), 5 frame size (rows
//   of a page; 0 or less: every record), 6 request packet (empty, or the
//   image of a client table's request book: checked, not interpreted, as
//   the module has no queries of its own), then
//   the fields to answer (none: every field). Answer sheet "Advance": one
//   row per record, one column per field, in the tag's order; then a row
//   with the server's date and time in column 0, and a row with the
//   end-reached flag (no record lies beyond the page in the direction of
//   the move) in column 0. Next and prior pages include the key's record,
//   so the client finds where it was; a key with no record gives the first
//   page (next, refresh) or the last (prior).
// RPC_ADVANCEDELETERECORD: 0 table, 1 tag, 2 key field, 3 key value,
//   4 frame size, 5 the client's record number, then the fields. Deletes
//   the key's record and answers the rows of the page that now holds its
//   place (the page from the record after it, else the last page), without
//   the two trailing rows.
// RPC_ADVANCEPOSTFIELDS: 0 table, 1 tag, 2 state (1 edit, 2 insert), 3 key
//   field, 4 key value, 5 frame size, 6 record number, then the fields; the
//   book's "Advance" sheet has one row per changed field: its name, its
//   value. An edit changes the key's record; an insert appends one, with
//   the next key (the largest plus one) when the rows give none. Answers a
//   page from the posted record, as a dump does.
// RPC_ADVANCEREFLECTION: 0 the reflection's name (may be empty). Cell
//   (0, i) of the book's "Advance" sheet is the image of a sheet whose row
//   0 holds a dump request's values 0 to 6 and its fields (an empty cell:
//   a table that was not ready). The answer has one sheet per table,
//   named advance::ReflectionSheetName(table), holding its dump answer.
//
// A request that cannot be served (an unknown table, field or tag, a key
// with no record, values of the wrong shape, bytes that are no image)
// answers False with its reason in cell (0, 0) of "Advance" (results[0]
// for ExecuteVarArray); the session goes on. A table name is a plain
// identifier: it names a table of the data folder and nothing else.
//
// The module opens each table on its first use and keeps it open, the
// only user of those files, and serves one request at a time.
#pragma once

#include <string>

#include "network/data_server.h"

namespace qx {

// Registers the module under name over the tables in dataFolder; requests
// that fail are written to log.
void RegisterAdvanceModule(const std::string& name, const std::string& dataFolder, TQXServerLog log);

}  // namespace qx
