#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/headless/headless_shell.hpp"

namespace jorv::shell::headless {
namespace {

using namespace std::chrono_literals;

TEST(HeadlessApp, EmitsOneCompactLinePerEventAndRefusesWhatIsNotJson) {
  std::ostringstream out;
  LineWriter writer(out);
  App app(writer);

  EXPECT_TRUE(app.emit("jorv:install-progress", "{\n  \"name\": \"a\\nb\",\n  \"downloaded\": 0, \"total\": 10\n}"));
  EXPECT_TRUE(app.emit("jorv:\"quoted\"", "null"));
  EXPECT_FALSE(app.emit("jorv:install-progress", "{\"name\":"));
  EXPECT_FALSE(app.emit("jorv:install-progress", ""));
  EXPECT_FALSE(app.emit("\xff", "{}"));

  EXPECT_EQ(out.str(),
            "{\"event\":\"jorv:install-progress\",\"payload\":{\"name\":\"a\\nb\",\"downloaded\":0,\"total\":10}}\n"
            "{\"event\":\"jorv:\\\"quoted\\\"\",\"payload\":null}\n");
}

TEST(HeadlessApp, LinesFromManyThreadsNeverInterleave) {
  std::ostringstream out;
  LineWriter writer(out);
  App app(writer);
  constexpr int kThreads = 8;
  constexpr int kEach = 200;
  const std::string filler(300, 'x');
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kEach; ++i) {
          nlohmann::json payload = {{"thread", t}, {"i", i}, {"filler", filler}};
          EXPECT_TRUE(app.emit("e", payload.dump()));
        }
      });
    }
  }
  std::istringstream lines(out.str());
  std::map<int, int> next;
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    const auto parsed = nlohmann::json::parse(line);
    const int t = parsed["payload"]["thread"];
    EXPECT_EQ(parsed["payload"]["i"], next[t]++) << "one thread's events keep their order";
    ++count;
  }
  EXPECT_EQ(count, kThreads * kEach);
}

TEST(HeadlessResponder, KeepsTheFirstAnswer) {
  Responder resolved;
  EXPECT_FALSE(resolved.wait_for(0ms));
  resolved.resolve("{\"z\":1,\"a\":2}");
  resolved.reject("late");
  resolved.resolve("null");
  const Answer first = resolved.wait();
  EXPECT_TRUE(first.resolved);
  EXPECT_EQ(first.json_text, "{\"z\":1,\"a\":2}");

  Responder rejected;
  std::jthread answerer([&] { rejected.reject("Install stopped unexpectedly."); });
  const Answer answer = rejected.wait();
  EXPECT_FALSE(answer.resolved);
  EXPECT_EQ(answer.json_text, "\"Install stopped unexpectedly.\"");
}

}  // namespace
}  // namespace jorv::shell::headless
