// The descriptor lists a structure rewrite (UpdateVersion) carries from the
// old QS image to the new one: the field descriptors, and the index-tag
// descriptors the dataset layer keeps beside them.
#pragma once

#include <vector>

#include "tables/storage/table_files.h"

namespace qx {

using TQSFldDescArray = std::vector<TQSFieldDesc>;
using TQSIndDescArray = std::vector<TQSIndexDesc>;

}  // namespace qx
