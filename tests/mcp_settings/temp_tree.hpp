#pragma once
// A private temporary folder with LOCALAPPDATA pointing into it, for tests that work on
// real files. Both are undone when the object goes.
#include <stdlib.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

namespace jorv::testing {

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    old_ = get();
    set(value);
  }
  ~ScopedEnv() { set(old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

#ifdef _WIN32
  // The system's own environment, which the platform layer reads; UTF-8 values.
  void set(const std::optional<std::string>& value) {
    SetEnvironmentVariableW(wide(name_).c_str(), value ? wide(*value).c_str() : nullptr);
  }

 private:
  static std::wstring wide(const std::string& s) {
    std::wstring out(s.size() + 1, L'\0');
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), static_cast<int>(out.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
  }
  std::optional<std::string> get() const {
    std::wstring v(32768, L'\0');
    const DWORD n = GetEnvironmentVariableW(wide(name_).c_str(), v.data(), static_cast<DWORD>(v.size()));
    if (n == 0) return std::nullopt;
    std::string out(4 * n, '\0');
    out.resize(static_cast<std::size_t>(WideCharToMultiByte(CP_UTF8, 0, v.data(), static_cast<int>(n), out.data(),
                                                            static_cast<int>(out.size()), nullptr, nullptr)));
    return out;
  }
#else
  void set(const std::optional<std::string>& value) {
    if (value)
      setenv(name_.c_str(), value->c_str(), 1);
    else
      unsetenv(name_.c_str());
  }

 private:
  std::optional<std::string> get() const {
    if (const char* old = getenv(name_.c_str())) return std::string(old);
    return std::nullopt;
  }
#endif

  std::string name_;
  std::optional<std::string> old_;
};

class TempTree {
 public:
  TempTree() {
#ifdef _WIN32
    // A name of its own: the process id and a counter.
    static int count = 0;
    root_ = std::filesystem::temp_directory_path() /
            ("jorv-test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++count));
    std::filesystem::create_directories(root_);
#else
    std::string pattern = (std::filesystem::temp_directory_path() / "jorv-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
#endif
    std::filesystem::create_directories(local());
    env_.emplace("LOCALAPPDATA", local().string());
  }
  ~TempTree() {
    env_.reset();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path local() const { return root_ / "local"; }
  std::filesystem::path settings_file() const { return local() / "Corvilane" / "mcp-settings.json"; }
  std::filesystem::path settings_temp() const { return local() / "Corvilane" / "mcp-settings.new"; }
  ScopedEnv& env() { return *env_; }

  // A new folder below the tree's root.
  std::filesystem::path folder(const std::string& name) const {
    const auto path = root_ / name;
    std::filesystem::create_directories(path);
    return path;
  }

 private:
  std::filesystem::path root_;
  std::optional<ScopedEnv> env_;
};

inline void write_text(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace jorv::testing
