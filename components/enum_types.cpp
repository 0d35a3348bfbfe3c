/*
 * Builds the name tables of four enumerations, each inside a function as a static made on the
 * first call, so other static initialisers can ask for them in any order and every caller gets the
 * same object. A name's place in its list is its ordinal, so the lists must keep the order of the
 * enumerations.
 */
#include "components/enum_types.h"

namespace qx::components {

const platform::TEnumType& CodePageInfo() {
  static const platform::TEnumType type("TQXCodePage",
                                        {"qcpDefault", "qcpWindows1251", "qcpKOI8_UNI", "qcpWindows1250",
                                         "qcpISO8859_2", "qcpWindows1252", "qcpISO8859_1", "qcpWindows1257",
                                         "qcpISO8859_4"});
  return type;
}

const platform::TEnumType& DataSourceTypeInfo() {
  static const platform::TEnumType type("TQXDataSourceType", {"qstLocal", "qstRemote"});
  return type;
}

const platform::TEnumType& FieldTypeInfo() {
  // Counting from 0, qftCurrency is 18, qftLongMemo 22 and qftGUID 33. The field component tests
  // these codes as bare numbers, such as 21 to 25, so an entry moved or inserted here would part
  // the names from those tests.
  static const platform::TEnumType type(
      "TQXFieldType",
      {"qftUnknown",   "qftByte",        "qftWord",      "qftLongWord",  "qftShortInt",      "qftSmallInt",
       "qftLongInt",   "qftInt64",       "qftAutoInc64", "qftDate",      "qftTime",          "qftSmallTime",
       "qftDateTime",  "qftSingle",      "qftReal48",    "qftDouble",    "qftExtended",      "qftComp",
       "qftCurrency",  "qftBoolean",     "qftLongString", "qftBytes",    "qftLongMemo",      "qftVarBytes",
       "qftBitmap",    "qftFmtText",     "qftWideString", "qftWideMemo", "qftSmallDateTime", "qftUInt64",
       "qftAutoInc32", "qftAutoInc16",   "qftAutoInc8",  "qftGUID"});
  return type;
}

const platform::TEnumType& StdFieldTypeInfo() {
  // Counting from 0, ftWideMemo is 39.
  static const platform::TEnumType type(
      "TFieldType",
      {"ftUnknown",     "ftString",     "ftSmallint",  "ftInteger",   "ftWord",       "ftBoolean",   "ftFloat",
       "ftCurrency",    "ftBCD",        "ftDate",      "ftTime",      "ftDateTime",   "ftBytes",     "ftVarBytes",
       "ftAutoInc",     "ftBlob",       "ftMemo",      "ftGraphic",   "ftFmtMemo",    "ftParadoxOle", "ftDBaseOle",
       "ftTypedBinary", "ftCursor",     "ftFixedChar", "ftWideString", "ftLargeint",  "ftADT",       "ftArray",
       "ftReference",   "ftDataSet",    "ftOraBlob",   "ftOraClob",   "ftVariant",    "ftInterface", "ftIDispatch",
       "ftGuid",        "ftTimeStamp",  "ftFMTBcd",    "ftFixedWideChar", "ftWideMemo"});
  return type;
}

}  // namespace qx::components
