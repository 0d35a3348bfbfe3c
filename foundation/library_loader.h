// A registry of shared libraries from which procedure addresses are taken by
// library name or by file name. TQXSafeLibrary itself loads nothing (its
// handle is assigned by whoever loaded the module); TQXLoadedLibrary loads
// its file with the system loader on first use.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/object.h"

namespace qx {

class TQXSafeLibrary : public platform::TObject {
 public:
  TQXSafeLibrary() { Reset(); }
  ~TQXSafeLibrary() override = default;

  std::u16string FileName;
  std::u16string LibraryName;

  void Reset();
  bool IsLoaded() const { return handle_ != nullptr; }
  void* ModuleHandle() const { return handle_; }
  void SetModuleHandle(void* handle) { handle_ = handle; }
  // Loads nothing here; true when a handle is assigned.
  virtual bool Load() { return IsLoaded(); }
  // Forgets the handle; the module is not freed here.
  virtual void Unload() { Reset(); }
  // Loads when needed; null when still not loaded or the name is unknown.
  void* GetProc(const std::string& procName);
  void Assign(const TQXSafeLibrary& other);
  // How often GetProc found a procedure since the last Reset.
  std::int32_t ProcsFound() const { return procsFound_; }

 private:
  void* handle_ = nullptr;
  std::int32_t procsFound_ = 0;
};

// Loads FileName (ANSI on the system side) with the system loader.
class TQXLoadedLibrary : public TQXSafeLibrary {
 public:
  ~TQXLoadedLibrary() override { TQXLoadedLibrary::Unload(); }
  bool Load() override;
  void Unload() override;
};

class TQXSafeLibrarian : public platform::TObject {
 public:
  TQXSafeLibrarian() = default;
  TQXSafeLibrarian(const TQXSafeLibrarian&) = delete;
  TQXSafeLibrarian& operator=(const TQXSafeLibrarian&) = delete;

  std::int16_t Count() const { return static_cast<std::int16_t>(libraries_.size()); }
  TQXSafeLibrary* Item(std::int16_t index) const;
  // Takes ownership; returns the index.
  std::int16_t Add(std::unique_ptr<TQXSafeLibrary> library);
  void Clear() { libraries_.clear(); }

  std::int16_t IndexOfLibrary(const std::u16string& wideName) const;
  // Upper-cased, with ".DLL" appended unless it occurs anywhere in the name.
  std::int16_t IndexOfLibraryName(const std::string& name) const;
  std::int16_t IndexOfFile(const std::u16string& wideName) const;
  // Upper-cased and trimmed.
  std::int16_t IndexOfFileName(const std::string& name) const;

  void* GetProcByLibrary(const std::string& name, const std::string& procName);
  void* GetProcByFile(const std::string& name, const std::string& procName);
  void* FindProc(const std::string& name, const std::string& procName);
  // A copy of every library of other, in order; copies do not own modules.
  void Assign(const TQXSafeLibrarian& other);

 private:
  std::vector<std::unique_ptr<TQXSafeLibrary>> libraries_;
};

}  // namespace qx
