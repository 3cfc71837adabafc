// The sample MCP companion reports its roots and keeps list_folder inside them.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/dev_service_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class SampleMcpTest : public ::testing::Test {
 protected:
  // A per-process temporary directory that holds the folder tree below and the companion's input
  // and output files.
  fs::path dir = fs::temp_directory_path() / ("sample-mcp-" + std::to_string(getpid()));

  void SetUp() override {
    fs::create_directories(dir / "a" / "sub");
    fs::create_directories(dir / "ab");
    fs::create_directories(dir / "semi;colon");
    // a/escape is a link inside root a that leads to ab, which lies outside it.
    fs::create_directory_symlink(dir / "ab", dir / "a" / "escape");
  }
  void TearDown() override { fs::remove_all(dir); }

  // Runs the companion on the given messages; one reply per line.
  std::vector<json> run(const std::string& roots, const std::vector<json>& messages) {
    {
      // The inner scope closes the file, so every message is on disk before the companion reads
      // it.
      std::ofstream in(dir / "in.jsonl");
      for (const auto& m : messages) in << m.dump() << "\n";
    }
    const fs::path exe = jorv::test::sample_release_dir("1.1.0") / "lumenframe-mcp.exe";
    // The roots reach the companion only through this environment variable, which stays set for
    // the rest of the process.
    setenv("LUMENFRAME_ALLOWED_ROOTS", roots.c_str(), 1);
    // Paths are single-quoted for the shell, and input and output go through the two files.
    const std::string cmd =
        "'" + exe.string() + "' < '" + (dir / "in.jsonl").string() + "' > '" + (dir / "out.jsonl").string() + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    std::vector<json> replies;
    std::ifstream out(dir / "out.jsonl");
    // Each output line is parsed as one JSON reply; a line that is not JSON makes json::parse
    // throw.
    for (std::string line; std::getline(out, line);) replies.push_back(json::parse(line));
    return replies;
  }

  // Builds a JSON-RPC tools/call request for the named tool.
  static json call(int id, const std::string& tool, json arguments = json::object()) {
    return {{"jsonrpc", "2.0"},
            {"id", id},
            {"method", "tools/call"},
            {"params", {{"name", tool}, {"arguments", arguments}}}};
  }
};

TEST_F(SampleMcpTest, ReportsRootsAndAnswersTheProtocol) {
  // Two roots separated by a semicolon. The second is quoted because its own name holds a
  // semicolon, and the reply lists it without quotes.
  const std::string roots = (dir / "a").string() + ";\"" + (dir / "semi;colon").string() + "\"";
  const auto replies =
      run(roots,
          {{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"}, {"params", {{"protocolVersion", "2025-03-26"}}}},
           {{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}},
           call(2, "allowed_roots"),
           {{"jsonrpc", "2.0"}, {"id", 3}, {"method", "resources/list"}}});
  ASSERT_EQ(replies.size(), 3u);  // the notification gets no reply
  EXPECT_EQ(replies[0]["result"]["protocolVersion"], "2025-03-26");
  EXPECT_EQ(replies[1]["result"]["structuredContent"]["allowed_roots"],
            json::array({(dir / "a").string(), (dir / "semi;colon").string()}));
  // -32601 is JSON-RPC's method-not-found code, returned here for resources/list.
  EXPECT_EQ(replies[2]["error"]["code"], -32601);
}

TEST_F(SampleMcpTest, ListFolderStaysInsideTheRoots) {
  struct Case {
    fs::path path;
    bool allowed;
  };
  // The ".." case reaches ab by way of root a, so it must be refused once the path is resolved; a
  // folder that does not exist is refused as well.
  const Case cases[] = {
      {dir / "a", true},
      {dir / "a" / "sub", true},
      {dir / "ab", false},            // shares the root's text as a prefix only
      {dir / "a" / "escape", false},  // a link inside the root to a folder outside
      {dir / "a" / ".." / "ab", false},
      {dir / "missing", false},
  };
  std::vector<json> messages;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // Ids follow the case order, so reply i belongs to case i.
    messages.push_back(call(static_cast<int>(i), "list_folder", {{"path", cases[i].path.string()}}));
  }
  const auto replies = run((dir / "a").string(), messages);
  ASSERT_EQ(replies.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].path.string());
    EXPECT_EQ(replies[i]["result"]["isError"], !cases[i].allowed);
  }
  // Root a lists escape/ and then sub/, each with a trailing slash; the link is listed even though
  // following it is refused.
  EXPECT_EQ(replies[0]["result"]["structuredContent"]["entries"], json::array({"escape/", "sub/"}));
}

}  // namespace
