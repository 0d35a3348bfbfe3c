// The binary component stream ("TPF0"): a component's stored published
// properties and the components it contains, as the platform's form files
// and the grids' column layouts hold them.
//
// Layout: the signature "TPF0", then one object:
//   [prefix]      optional: F0h | flags (1 inherited, 2 child position,
//                 4 inline), followed by the position as an integer value
//                 when flag 2 is set
//   class name    short string (one length byte, then the characters)
//   object name   short string
//   properties    each: name (short string, dotted for nested objects)
//                 and one value; a 00h byte ends the list
//   children      objects as above; a 00h byte ends the list
// A value starts with its type byte (TValueType); integers take the
// smallest of 1, 2, 4 or 8 little-endian bytes, strings hold ASCII text as
// short or long strings and other text as UTF-8, identifiers name
// enumeration members, colours, character sets and component references,
// sets list their member names up to an empty name, collections list their
// items as property lists, a string list (property "Lines" is stored as
// "Lines.Strings") is a list of string values up to a 00h byte, and a binary
// value is a 32-bit length and that many bytes in a layout its class owns.
// Events are never written, and a stream that sets one is refused.
//
// Reading is two-phase: the whole object is parsed from a bounded view
// first (every length, count and nesting depth checked), then every
// property name, value type and class name is checked against the target's
// published properties, and only then is anything set. A stream that fails
// either check raises the library error and leaves the target as it was.
#pragma once

#include <cstdint>

#include "platform/components.h"
#include "platform/streams.h"

namespace qx::platform {

enum TValueType : std::uint8_t {
  vaNull = 0,
  vaList = 1,
  vaInt8 = 2,
  vaInt16 = 3,
  vaInt32 = 4,
  vaExtended = 5,
  vaString = 6,
  vaIdent = 7,
  vaFalse = 8,
  vaTrue = 9,
  vaBinary = 10,
  vaSet = 11,
  vaLString = 12,
  vaNil = 13,
  vaCollection = 14,
  vaSingle = 15,
  vaCurrency = 16,
  vaDate = 17,
  vaWString = 18,
  vaInt64 = 19,
  vaUTF8String = 20,
  vaDouble = 21,
};

// Writes "TPF0" and root at the stream's position; the stream ends up
// after the last byte written.
void WriteComponent(TStream& stream, const TComponent& root);

// Reads one object from the stream's position into root (its class name is
// not checked) and leaves the position right after it. Children are found
// among root's components by name or created by their registered class,
// owned by root. Component references ("Owner.Name", or "Name" for one of
// root's components) are resolved after reading, through the registered
// forms and data modules; a reference that resolves to nothing leaves the
// property empty. Loaded runs for root and every child read, in reading
// order. Raises the library error for a stream that cannot be read.
void ReadComponent(TStream& stream, TComponent& root);

// Nesting depth of lists, collections and objects a reader accepts.
inline constexpr int kMaxStreamDepth = 32;

}  // namespace qx::platform
