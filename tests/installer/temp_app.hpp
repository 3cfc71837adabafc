#pragma once
// A private LOCALAPPDATA for one test, removed afterwards.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace jorv::testing {

// One named arrangement of a table of cases.
struct Arranged {
  const char* name;
  std::function<void()> arrange;
};

class TempAppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "jorv-installer-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    base_ = tmpl;
    local_ = base_ / "local";
    std::filesystem::create_directories(local_);
    ::setenv("LOCALAPPDATA", local_.c_str(), 1);
    app_ = local_ / "Corvilane" / "Apps" / "Lumenframe";
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(base_, ec);
  }

  static void write(const std::filesystem::path& path, std::string_view data) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
  }
  static std::string read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  std::filesystem::path base_;
  std::filesystem::path local_;
  std::filesystem::path app_;
};

}  // namespace jorv::testing
