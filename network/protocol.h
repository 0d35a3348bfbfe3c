// The data protocol's vocabulary shared by the data client and the data
// server: message types, remote-call modes and the error texts both sides
// report.
#pragma once

#include <cstdint>

namespace qx {

// The type byte of a message header.
enum TQXNWMessageType : std::uint8_t {
  qnmError = 1,            // server: error, one string item per line
  qnmConnect = 2,          // client: login
  qnmDisconnect = 3,       // client: logout
  qnmAccepted = 4,         // server: final reply taken without the object checks
  qnmCreateAgent = 5,      // client: create a server object by class name
  qnmFreeAgent = 6,        // client: free a server object
  qnmObjectMethod = 7,     // client: a method of a server object
  qnmReply = 8,            // server: ordinary final reply
  qnmRemoteCall = 9,       // client: remote procedure call; server: final reply
  qnmProgress = 10,        // server: progress step; client: terminate flag
  qnmConfirm = 11,         // server: confirmation prompt; client: OK or not
  qnmFinalReply = 12,      // server: final reply
  qnmClose = 13,           // server: the server closes the connection
  qnmServerQuery = 14,     // client: server-level query, client handle -1
  qnmDialog = 15,          // server: dialog; client: the button
  qnmProcedureError = 16,  // server: procedure error; client: the handler's answer
  qnmSoftError = 17,       // server: soft error, one string item per line
};

// The subcode of a remote-call message.
enum TQXNWRemoteCallMode : std::uint16_t {
  qrmValues = 102,         // value list in, success and value list out
  qrmBuffer = 103,         // value list and a block in, success and a block out
  qrmTransferStart = 108,  // first message of a transfer
  qrmTransferChunk = 109,  // a chunk of the input; an acknowledgement of a piece
  qrmTransferEnd = 110,    // end of the input (finish) or cancel
};

// The subcode of every answer to a server callback and of the simple
// client requests.
inline constexpr std::uint16_t kPlainSubcode = 1;
// The server-level property query.
inline constexpr std::uint16_t kUpdatePropertiesCode = 310;

inline constexpr char kCannotConnect[] = "Cannot connect";
inline constexpr char kAccessForbidden[] = "Access is forbidden";
inline constexpr char kUndefinedClientHandle[] = "Undefined client handle";
inline constexpr char kConnectionClosed[] = "Connection is closed";
inline constexpr char kUnexpectedManagerHandle[] = "Unexpected manager handle";
inline constexpr char kUnexpectedObjectHandle[] = "Unexpected object handle";
inline constexpr char kUndefinedObjectHandle[] = "Undefined object handle";
inline constexpr char kUndefinedMessageClientManager[] = "Undefined message client-manager";
inline constexpr char kUndefinedClass[] = "Undefined class of objects";
inline constexpr char kUndefinedClassFmt[] = "Undefined class of objects: \"%s\"";
inline constexpr char kIndexOutOfBounds[] = "Index out of bounds";
inline constexpr char kUndefinedObjectMessage[] = "Undefined object message";
inline constexpr char kTransferMismatch[] = "Transfer sizes do not match";
inline constexpr char kBlockTooLarge[] = "Block is too large to be sent";
inline constexpr char kTextTooLongFmt[] = "%s is longer than %d characters";

}  // namespace qx
