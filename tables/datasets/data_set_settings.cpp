// Settings that reach the table files and every tag's QI file, and the
// names of those files (data_set.h).
#include "foundation/value_conversions.h"
#include "tables/datasets/data_set.h"

namespace qx {

void TQXDataSet::SetReadOnly(bool value) {
  if (value == GetReadOnly()) return;
  TQXSafeDataArray::SetReadOnly(value);
  for (auto& tag : tags_) tag->GetIndex().SetReadOnly(GetReadOnly());
}

void TQXDataSet::SetExclusive(bool value) {
  if (value == GetExclusive()) return;
  TQXSafeDataArray::SetExclusive(value);
  for (auto& tag : tags_) tag->GetIndex().SetExclusive(value);
}

void TQXDataSet::SetCaching(bool value) {
  if (value == GetCaching()) return;
  TQXSafeDataArray::SetCaching(value);
  // A memory image keeps its own: caching would send it to the disk.
  if (!OnMemoryDevice())
    for (auto& tag : tags_) tag->GetIndex().SetCaching(value);
}

void TQXDataSet::SetCollisionQuery(bool value) {
  TQXSafeDataArray::SetCollisionQuery(value);
  for (auto& tag : tags_) tag->GetIndex().SetCollisionQuery(value);
}

void TQXDataSet::SetOnCollisionQuery(TQXBaseFile::TCollisionQuery value) {
  TQXSafeDataArray::SetOnCollisionQuery(value);
  for (auto& tag : tags_) tag->GetIndex().SetOnCollisionQuery(value);
}

void TQXDataSet::SetTableName(const std::string& name) {
  const std::string before = GetTableName();
  if (UpperTrim(name) == UpperTrim(before)) return;
  // Another table's tags are not this one's; naming a table for the first
  // time keeps the index chosen for it.
  if (name.empty() || !before.empty()) SetIndexName("");
  TQXSafeDataArray::SetTableName(name);
  if (GetPasswordMatches()) ReloadTags();
}

void TQXDataSet::SetLocation(const std::string& folder) {
  if (UpperTrim(folder) == UpperTrim(GetLocation())) return;
  TQXSafeDataArray::SetLocation(folder);
  if (GetPasswordMatches()) ReloadTags();
}

void TQXDataSet::SetPassword(const std::string& password) {
  if (password == GetPassword()) return;
  TQXSafeDataArray::SetPassword(password);
  if (!password.empty() && GetPasswordMatches()) ReloadTags();
}

void TQXDataSet::ReloadTags() {
  // An open table keeps the tags it opened with.
  if (!GetActive()) ReadIndexesInfo();
}

std::vector<std::string> TQXDataSet::GetFileNames() {
  std::vector<std::string> names = TQXSafeDataArray::GetFileNames();
  ReadIndexesInfo();
  for (auto& tag : tags_)
    if (IndexFileExists(tag->GetIndexFileBaseName())) names.push_back(tag->GetIndexFileBaseName() + ".QI");
  return names;
}

void TQXDataSet::FlushToDisk(const char* method) {
  if (!GetActive() || OnMemoryDevice() || GetReadOnly() || InTransaction()) return;
  auto flush = [method](TQXFile& file) {
    if (file.IsOpen() && !file.ReadOnly() && !file.Flush()) file.RaiseFileError(method, kMsgUncertain);
  };
  flush(QDFile());
  flush(QEFile());
  for (auto& tag : tags_)
    if (tag->IsOpen()) tag->GetIndex().FlushToDisk(method);
}

void TQXDataSet::FlushBuffers() {
  TQXSafeDataArray::FlushBuffers();
  for (auto& tag : tags_)
    if (tag->IsOpen()) tag->GetIndex().SafeFlushBuffers();
}

}  // namespace qx
