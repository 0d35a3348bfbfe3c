// TQXSafeDataSet: the data set whose structural operations refuse to run
// inside a transaction ("Transaction must not be started" under the
// operation's name), so that a journal never has to undo a rebuilt file,
// and whose flush and refresh wait for the transaction's end. Editing that
// another user's transaction holds, and the transactions over the table
// files and every QI file, are the data set's own (data_set.h). The filtered
// data set and the table build on it.
#pragma once

#include <string>

#include "tables/datasets/data_set.h"

namespace qx {

class TQXSafeDataSet : public TQXDataSet {
 public:
  TQXSafeDataSet() = default;

  void EmptyTable();
  void CopyTable(const std::string& dest);
  void PackTable() override;
  void MoveTable(const std::string& dest);
  void DropTable();
  void AddIndex(const std::string& fileName, const std::string& tagName, const std::string& expression,
                std::uint8_t options, const TQXCharSet& stripSet, std::uint8_t blockKind, std::uint8_t buildMode);
  void DropIndex(const std::string& tagName);
  void AlterIndex(const std::string& tagName, const std::string& fileName, const std::string& newTagName,
                  const std::string& expression, std::uint8_t options, const TQXCharSet& stripSet,
                  std::uint8_t blockKind, std::uint8_t buildMode);
  void Reindex(const std::string& tagName);
  void AddField(std::string name, TQXFieldType type, std::uint16_t size, bool scrambled, bool required,
                std::uint16_t precision) override;
  void DropField(std::string name) override;
  void AlterField(std::string fieldName, std::string newName, TQXFieldType type, std::uint16_t size, bool coded,
                  bool required, std::uint16_t parameter) override;

  void FlushBuffers() override;
  void Refresh() override;
};

}  // namespace qx
