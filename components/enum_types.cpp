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

}  // namespace qx::components
