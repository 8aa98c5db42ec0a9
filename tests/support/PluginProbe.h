// The test's view of one loaded frame-hook plug-in copy: its inspection
// functions (counters the example plug-ins export), called by name.
#pragma once

#include <dlfcn.h>

#include <stdexcept>
#include <string>

namespace vidora::test {

class PluginProbe {
 public:
  // Finds the copy at `path` only when it is loaded already.
  explicit PluginProbe(const std::string& path)
      : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD)) {}
  ~PluginProbe() {
    if (handle_) dlclose(handle_);
  }
  PluginProbe(const PluginProbe&) = delete;
  PluginProbe& operator=(const PluginProbe&) = delete;

  bool Loaded() const { return handle_ != nullptr; }
  // Calls the plug-in's function `name` without arguments; throws when the
  // plug-in has none.
  template <typename R>
  R Call(const char* name) const {
    auto fn = reinterpret_cast<R (*)()>(dlsym(handle_, name));
    if (!fn) throw std::runtime_error(std::string("no ") + name);
    return fn();
  }

 private:
  void* handle_;
};

}  // namespace vidora::test
