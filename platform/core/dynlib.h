// Loading a shared library by path and finding its symbols (what LoadLibrary,
// GetProcAddress and FreeLibrary stand for).
#pragma once

#include <string>

namespace core {

class DynamicLibrary {
 public:
  DynamicLibrary() = default;
  ~DynamicLibrary();  // closes the library
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  // Loads `path` (RTLD_NOW | RTLD_LOCAL). False with Error() set on failure.
  bool Open(const std::string& path);
  bool IsOpen() const { return handle_ != nullptr; }
  // The address of `name`, or null.
  void* Symbol(const char* name) const;
  template <typename Fn>
  Fn Function(const char* name) const {
    return reinterpret_cast<Fn>(Symbol(name));
  }
  void Close();
  const std::string& Error() const { return error_; }

 private:
  void* handle_ = nullptr;
  std::string error_;
};

}  // namespace core
