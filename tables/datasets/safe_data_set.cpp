/*
 * Puts a transaction test in front of the data set's structural and refreshing operations. A
 * structural call first runs CheckNoTransaction under its own name, then hands its arguments on to
 * the TQXDataSet method of the same name, so a refusal comes before the operation has begun.
 * FlushBuffers and Refresh ask InTransaction instead and return quietly. No state is kept here.
 */
#include "tables/datasets/safe_data_set.h"

namespace qx {

void TQXSafeDataSet::EmptyTable() {
  CheckNoTransaction("EmptyTable");
  TQXDataSet::EmptyTable();
}

void TQXSafeDataSet::CopyTable(const std::string& dest) {
  CheckNoTransaction("CopyTable");
  TQXDataSet::CopyTable(dest);
}

void TQXSafeDataSet::PackTable() {
  CheckNoTransaction("PackTable");
  // The base call must stay qualified: PackTable is virtual, and a plain call would come straight
  // back here.
  TQXDataSet::PackTable();
}

void TQXSafeDataSet::MoveTable(const std::string& dest) {
  CheckNoTransaction("MoveTable");
  TQXDataSet::MoveTable(dest);
}

void TQXSafeDataSet::DropTable() {
  CheckNoTransaction("DropTable");
  TQXDataSet::DropTable();
}

void TQXSafeDataSet::AddIndex(const std::string& fileName, const std::string& tagName, const std::string& expression,
                              std::uint8_t options, const TQXCharSet& stripSet, std::uint8_t blockKind,
                              std::uint8_t buildMode) {
  CheckNoTransaction("AddIndex");
  TQXDataSet::AddIndex(fileName, tagName, expression, options, stripSet, blockKind, buildMode);
}

void TQXSafeDataSet::DropIndex(const std::string& tagName) {
  CheckNoTransaction("DropIndex");
  TQXDataSet::DropIndex(tagName);
}

void TQXSafeDataSet::AlterIndex(const std::string& tagName, const std::string& fileName,
                                const std::string& newTagName, const std::string& expression, std::uint8_t options,
                                const TQXCharSet& stripSet, std::uint8_t blockKind, std::uint8_t buildMode) {
  CheckNoTransaction("AlterIndex");
  TQXDataSet::AlterIndex(tagName, fileName, newTagName, expression, options, stripSet, blockKind, buildMode);
}

void TQXSafeDataSet::Reindex(const std::string& tagName) {
  CheckNoTransaction("Reindex");
  TQXDataSet::Reindex(tagName);
}

void TQXSafeDataSet::AddField(std::string name, TQXFieldType type, std::uint16_t size, bool scrambled, bool required,
                              std::uint16_t precision) {
  CheckNoTransaction("AddField");
  // The name is moved on, so nothing added after this call may read it.
  TQXDataSet::AddField(std::move(name), type, size, scrambled, required, precision);
}

void TQXSafeDataSet::DropField(std::string name) {
  CheckNoTransaction("DropField");
  TQXDataSet::DropField(std::move(name));
}

void TQXSafeDataSet::AlterField(std::string fieldName, std::string newName, TQXFieldType type, std::uint16_t size,
                                bool coded, bool required, std::uint16_t parameter) {
  CheckNoTransaction("AlterField");
  TQXDataSet::AlterField(std::move(fieldName), std::move(newName), type, size, coded, required, parameter);
}

void TQXSafeDataSet::FlushBuffers() {
  // Inside a transaction the request is dropped, not queued, and the caller gets no error.
  if (!InTransaction()) TQXDataSet::FlushBuffers();
}

void TQXSafeDataSet::Refresh() {
  // Resynchronize in the soft data set re-reads through this method, so within a transaction it
  // carries on with the data already held.
  if (!InTransaction()) TQXDataSet::Refresh();
}

}  // namespace qx
