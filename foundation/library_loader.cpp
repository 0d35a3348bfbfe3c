/*
 * Finds procedure addresses in shared libraries kept in an indexed list. A lookup converts the
 * requested name to its stored form, finds the entry and calls its GetProc, which loads the module
 * on demand before asking the system for the address. TQXLoadedLibrary loads and frees its own
 * module, while the base class works with a handle assigned from outside. An unknown library name
 * gives null.
 */
#include "foundation/library_loader.h"

#include "foundation/value_conversions.h"
#include "platform/codepage.h"
#include "platform/files.h"

namespace qx {

void TQXSafeLibrary::Reset() {
  handle_ = nullptr;
  procsFound_ = 0;
}

void* TQXSafeLibrary::GetProc(const std::string& procName) {
  if (!IsLoaded()) Load();
  if (!IsLoaded()) return nullptr;
  void* p = platform::GetSharedLibraryProc(handle_, procName);
  if (p) ++procsFound_;
  return p;
}

void TQXSafeLibrary::Assign(const TQXSafeLibrary& other) {
  handle_ = other.handle_;
  FileName = other.FileName;
  LibraryName = other.LibraryName;
  procsFound_ = other.procsFound_;
}

bool TQXLoadedLibrary::Load() {
  if (!IsLoaded() && !FileName.empty()) SetModuleHandle(platform::LoadSharedLibrary(platform::WideToAnsi(FileName)));
  return IsLoaded();
}

void TQXLoadedLibrary::Unload() {
  if (IsLoaded()) platform::FreeSharedLibrary(ModuleHandle());
  Reset();
}

TQXSafeLibrary* TQXSafeLibrarian::Item(std::int16_t index) const {
  // The searches return -1 for no match, which becomes null here, so their results can be passed
  // in unchecked.
  return index >= 0 && index < Count() ? libraries_[index].get() : nullptr;
}

std::int16_t TQXSafeLibrarian::Add(std::unique_ptr<TQXSafeLibrary> library) {
  libraries_.push_back(std::move(library));
  return static_cast<std::int16_t>(libraries_.size() - 1);
}

std::int16_t TQXSafeLibrarian::IndexOfLibrary(const std::u16string& wideName) const {
  for (std::size_t i = 0; i < libraries_.size(); ++i)
    if (libraries_[i]->LibraryName == wideName) return static_cast<std::int16_t>(i);
  return -1;
}

std::int16_t TQXSafeLibrarian::IndexOfLibraryName(const std::string& name) const {
  std::string n = platform::AnsiUpperCase(name);
  // The comparison is exact, so LibraryName must be stored upper-cased with its extension:
  // "report" is looked up as REPORT.DLL, while "a.dll.bak" becomes A.DLL.BAK with nothing
  // appended.
  if (n.find(".DLL") == std::string::npos) n += ".DLL";
  return IndexOfLibrary(platform::AnsiToWide(n));
}

std::int16_t TQXSafeLibrarian::IndexOfFile(const std::u16string& wideName) const {
  for (std::size_t i = 0; i < libraries_.size(); ++i)
    if (libraries_[i]->FileName == wideName) return static_cast<std::int16_t>(i);
  return -1;
}

std::int16_t TQXSafeLibrarian::IndexOfFileName(const std::string& name) const {
  return IndexOfFile(platform::AnsiToWide(UpperTrim(name)));
}

void* TQXSafeLibrarian::GetProcByLibrary(const std::string& name, const std::string& procName) {
  TQXSafeLibrary* lib = Item(IndexOfLibraryName(name));
  return lib ? lib->GetProc(procName) : nullptr;
}

void* TQXSafeLibrarian::GetProcByFile(const std::string& name, const std::string& procName) {
  TQXSafeLibrary* lib = Item(IndexOfFileName(name));
  return lib ? lib->GetProc(procName) : nullptr;
}

void* TQXSafeLibrarian::FindProc(const std::string& name, const std::string& procName) {
  void* p = GetProcByLibrary(name, procName);
  // The file name is also tried when the library was found by name but did not yield the
  // procedure.
  return p ? p : GetProcByFile(name, procName);
}

void TQXSafeLibrarian::Assign(const TQXSafeLibrarian& other) {
  Clear();
  for (const auto& lib : other.libraries_) {
    // A copy is a plain TQXSafeLibrary even when its source loads its own file, so it cannot load
    // a module and relies on the owner keeping the shared one loaded.
    auto copy = std::make_unique<TQXSafeLibrary>();
    copy->Assign(*lib);
    libraries_.push_back(std::move(copy));
  }
}

}  // namespace qx
