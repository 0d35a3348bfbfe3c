// The message texts of the data set layer, each in one place. Texts with
// "%s" are formats; the others are used as they stand.
#pragma once

namespace qx::dsmsg {

// Key expressions.
inline constexpr char kUndefinedType[] = "Expression has undefined type \"%s\"";
inline constexpr char kNoTypeCode[] = "Key element has no type: \"%s\"";
inline constexpr char kForbiddenTypeInIndex[] = "Forbidden type in index: \"%s\"";
inline constexpr char kForbiddenType[] = "Forbidden type: \"%s\"";
inline constexpr char kForbiddenElement[] = "Forbidden index \"%s:%s";
inline constexpr char kKeyElementContext[] = " (tag: \"%s\", record \"%s\", expression: \"%s\")";

// Tags.
inline constexpr char kTagNotFound[] = "Tag \"%s\" not found";
inline constexpr char kPredefinedIndex[] = "Predefined index \"%s\" does not exist";
inline constexpr char kUnmountQuestion[] = "Some QI files are not present. Unmount QI files?";
inline constexpr char kIndexParameters[] = "Index parameters are not defined";
inline constexpr char kBrackets[] = "Brackets does not match";
inline constexpr char kTagDuplicated[] = "Tag duplicated: \"%s\"";
inline constexpr char kIndexCorrupted[] = "Index is corrupted";
inline constexpr char kFileNameDuplicated[] = "Index file name duplicated: \"%s\"";
inline constexpr char kTagIsPrimaryKey[] = "Tag \"%s\" is primary key (AutoInc field)";
inline constexpr char kKeyExpressionError[] = "Error \"%s\" in key expression of tag \"%s\"";
inline constexpr char kCurrentIndexRemoved[] = "Current index can not be removed";
inline constexpr char kTooManyTags[] = "A table holds at most 255 index tags";
inline constexpr char kFieldUsedByTag[] = "Field \"%s\" used by index tag \"%s\"";

// Tables and records.
inline constexpr char kNetworkAccess[] = "Network access";
inline constexpr char kSyncQuestion[] = "Synchronization error. Try to synchronize again?";

// Keys, ranges and bookmarks.
inline constexpr char kPrimaryKeyForbidden[] = "Forbidden operation with primary key";
inline constexpr char kNoAssociatedIndex[] = "No associated index";
inline constexpr char kNotRangeIndex[] = "The current index is not a range index";
inline constexpr char kWrongKeyElementType[] = "Wrong index key element type";
inline constexpr char kWrongKeySize[] = "Wrong index key size";
inline constexpr char kBookmarkIndex[] = "Bookmark index does not correspond";

// Fields.
inline constexpr char kFieldKindUnknown[] = "Field kind is unknown";
inline constexpr char kFieldTypeUnknown[] = "Field type is unknown";
inline constexpr char kFieldNameUnknown[] = "Field name is unknown";
inline constexpr char kFieldUnknown[] = "Field unknown";
inline constexpr char kReadOnlyField[] = "Cannot modify a read-only field";
inline constexpr char kValueRange[] = "Field \"%s\" value %s must be in range from %s to %s";
inline constexpr char kValueSizeRange[] = "Field \"%s\" value size %s must be in range from %s to %s";

// Tables: views, relations, defaults, locating and loading.
inline constexpr char kAliasDuplicated[] = "Field alias duplicated: \"%s\"";
inline constexpr char kCircularLinks[] = "Circular links are not allowed";
inline constexpr char kAliasNotExists[] = "Alias \"%s\" does not exist";
inline constexpr char kIncompatibleSizes[] = "Incompatible sizes";
inline constexpr char kSourceUnknown[] = "Source unknown";
inline constexpr char kResultUnknown[] = "Result unknown";

}  // namespace qx::dsmsg

#include <exception>
#include <string>

namespace qx {

// The message of an error without the decoration the library's error texts
// carry (title, class and operation, information lines, the record's
// identification, the "!.." end and the system error); a plain exception's
// whole text.
inline std::string ErrorMessageOf(const std::exception& error) {
  std::string text = error.what();
  const auto end = text.find("!..");
  if (end == std::string::npos) return text;
  const auto cr = text.rfind('\r', end);
  auto start = cr == std::string::npos ? 0 : cr + 1;
  if (text.compare(start, 8, "Record #") == 0) {
    const auto colon = text.find(": ", start);
    if (colon != std::string::npos && colon < end) start = colon + 2;
  }
  return text.substr(start, end - start);
}

}  // namespace qx
