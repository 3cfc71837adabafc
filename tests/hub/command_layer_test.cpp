/*
 * Tests the hub's command layer through the headless shell. A CommandTable maps an exact command
 * name to an abnormal-end sentence, a body and argument readers; dispatch finds a call's entry,
 * reads its arguments in order, runs the body on a Runtime and answers through the call's
 * Responder. A call either resolves with the body's result as JSON text or is rejected with a JSON
 * string giving the reason. The tests check the order of steps (arguments, then the Desktop
 * lookup, then the body), how each outcome and abnormal end becomes the answer, and that bodies
 * run off the dispatching thread and side by side.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/build_config.hpp"
#include "hub/command_table.hpp"
#include "hub/dispatcher.hpp"
#include "hub/runtime.hpp"
#include "shell/desktop_folder.hpp"
#include "shell/headless/headless_shell.hpp"

namespace jorv::hub {
namespace {

using namespace std::chrono_literals;
using shell::headless::Answer;
using ::testing::MatchesRegex;

// Nothing here reads the build's constants; the test bodies get none of them.
class NoBuildConstants : public ::testing::Environment {
  // Installs an empty build configuration once, before any test runs.
  void SetUp() override { install_build_config({}); }
};
[[maybe_unused]] const auto* const kNoBuildConstants = ::testing::AddGlobalTestEnvironment(new NoBuildConstants);

// Hang guard only; nothing here depends on how fast a body runs.
constexpr auto kGuard = 30s;

// An application handle whose Desktop lookup can be made to fail, which the real
// resolver cannot be made to do; counts lookups.
class TestApp final : public shell::AppHandle {
 public:
  // desktop_ is returned on every lookup, whether it holds a path or a failure.
  explicit TestApp(Result<std::filesystem::path> desktop) : desktop_(std::move(desktop)) {}
  bool emit(std::string_view, std::string_view) override { return true; }
  // Counts every lookup, so tests can show that a failing argument stops the call before the
  // Desktop is looked up.
  Result<std::filesystem::path> desktop_dir() override {
    ++lookups;
    return desktop_;
  }
  std::atomic<int> lookups{0};

 private:
  Result<std::filesystem::path> desktop_;
};

// Waits for the other side without hanging the test forever.
bool arrive_and_wait(std::latch& latch) {
  // The caller's own arrival counts first; the wait then polls every millisecond until every party
  // has arrived or the guard expires.
  latch.count_down();
  const auto until = std::chrono::steady_clock::now() + kGuard;
  while (!latch.try_wait()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// A call whose argument fails, and the key and reason its rejection names.
struct ArgumentCase {
  std::string command;
  nlohmann::json args;
  std::string key;
  std::string reason;
};

class CommandLayer : public ::testing::Test {
 protected:
  // Dispatches a call on the fixture's table and runtime and returns its responder without
  // waiting; handle defaults to the fixture's headless app, and dispatch must accept the name.
  std::shared_ptr<shell::headless::Responder> start(const std::string& name, nlohmann::json args,
                                                    std::shared_ptr<shell::AppHandle> handle = nullptr) {
    auto responder = std::make_shared<shell::headless::Responder>();
    shell::Call call{name, std::move(args), handle ? handle : app, responder};
    EXPECT_TRUE(dispatch(table, *runtime, call)) << name;
    return responder;
  }

  Answer run(const std::string& name, nlohmann::json args = nlohmann::json::object(),
             std::shared_ptr<shell::AppHandle> handle = nullptr) {
    // Waits up to the guard; an unanswered call records a failure and yields a default Answer.
    auto answer = start(name, std::move(args), std::move(handle))->wait_for(kGuard);
    if (!answer) {
      ADD_FAILURE() << name << " was not answered";
      return {};
    }
    return *answer;
  }

  // A rejection's text is a JSON string, so expected sentences are compared in their quoted form.
  static std::string quoted(const std::string& text) { return nlohmann::json(text).dump(); }

  std::ostringstream events;
  // Events emitted through the app are written as lines into events.
  shell::headless::LineWriter writer{events};
  std::shared_ptr<shell::headless::App> app = std::make_shared<shell::headless::App>(writer);
  std::atomic<int> body_runs{0};
  CommandTable table;
  // Last, so that it drains every task before the table and handles go away.
  std::unique_ptr<Runtime> runtime = std::make_unique<Runtime>(2, 8);
};

TEST_F(CommandLayer, ArgumentErrorsRejectBeforeAnythingRuns) {
  table.add(
      "native_begin_pairing", "Device setup stopped unexpectedly.",
      [this](std::string label) -> Result<std::string> {
        ++body_runs;
        return label;
      },
      string_arg("label"));
  table.add(
      "lumenframe_remove", "Removal stopped unexpectedly.",
      [this](bool, std::filesystem::path) -> Status {
        ++body_runs;
        return {};
      },
      bool_arg("deleteModels"), desktop_arg());
  table.add(
      "mcp_set_roots", "MCP folder update stopped unexpectedly.",
      [this](std::vector<std::string> roots) -> Result<std::vector<std::string>> {
        ++body_runs;
        return roots;
      },
      string_list_arg("roots"));
  table.add(
      "two_args", "Stopped unexpectedly.",
      [this](std::string, bool) -> Status {
        ++body_runs;
        return {};
      },
      string_arg("first"), bool_arg("second"));

  // The cases cover a missing key, wrong types and a key that differs only in case. An args of {}
  // here is a JSON null, which is turned into an empty object below.
  const std::vector<ArgumentCase> cases = {
      {"native_begin_pairing", {}, "label", "missing required key label"},
      {"native_begin_pairing", {{"label", 5}}, "label", "invalid type: number, expected a string"},
      {"native_begin_pairing", {{"label", nullptr}}, "label", "invalid type: null, expected a string"},
      {"native_begin_pairing", {{"Label", "x"}}, "label", "missing required key label"},
      {"lumenframe_remove", {}, "deleteModels", "missing required key deleteModels"},
      {"lumenframe_remove", {{"deleteModels", "true"}}, "deleteModels", "invalid type: string, expected a boolean"},
      {"lumenframe_remove", {{"deleteModels", 1}}, "deleteModels", "invalid type: number, expected a boolean"},
      {"mcp_set_roots", {{"roots", "/tmp"}}, "roots", "invalid type: string, expected a sequence of strings"},
      {"mcp_set_roots", {{"roots", {"/tmp", 1}}}, "roots", "invalid type: number, expected a string in the sequence"},
      // The first failing argument decides.
      {"two_args", {{"first", 1}}, "first", "invalid type: number, expected a string"},
      {"two_args", {{"first", "a"}, {"second", "b"}}, "second", "invalid type: string, expected a boolean"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.args.dump());
    auto desktop = std::make_shared<TestApp>(std::filesystem::path("/home/u/Desktop"));
    const Answer answer = run(c.command, c.args.is_null() ? nlohmann::json::object() : c.args, desktop);
    EXPECT_FALSE(answer.resolved);
    // The rejection text is the shell's argument error for the command, key and reason.
    EXPECT_EQ(answer.json_text, quoted(shell::argument_error(c.command, c.key, c.reason)));
    EXPECT_EQ(desktop->lookups, 0);
  }
  // No body ran across all the cases.
  EXPECT_EQ(body_runs, 0);
}

TEST_F(CommandLayer, DesktopFolderIsLookedUpAfterArgumentsAndItsFailureStopsTheCall) {
  table.add(
      "lumenframe_remove", "Removal stopped unexpectedly.",
      [this](bool delete_models, std::filesystem::path desktop) -> Result<nlohmann::ordered_json> {
        ++body_runs;
        return nlohmann::ordered_json{{"deleteModels", delete_models}, {"desktop", desktop.string()}};
      },
      bool_arg("deleteModels"), desktop_arg());

  // The Desktop lookup fails with the unknown-path error. Arguments have already been read, so the
  // lookup runs once and its error becomes the rejection.
  auto no_desktop = std::make_shared<TestApp>(fail(shell::unknown_path_error()));
  Answer answer = run("lumenframe_remove", {{"deleteModels", true}}, no_desktop);
  EXPECT_FALSE(answer.resolved);
  EXPECT_EQ(answer.json_text, quoted(shell::unknown_path_error()));
  EXPECT_EQ(no_desktop->lookups, 1);
  EXPECT_EQ(body_runs, 0);

  // The headless shell's own resolver reaches the body, with the page's argument.
  auto expected = shell::desktop_folder();
  // The path the headless app's resolver should give; the test stops if it cannot be resolved
  // here.
  ASSERT_TRUE(expected) << expected.error();
  // No handle is passed, so the fixture's headless app resolves the Desktop; the extra key is
  // ignored.
  answer = run("lumenframe_remove", {{"deleteModels", false}, {"extra", 1}});
  EXPECT_TRUE(answer.resolved);
  // ordered_json keeps key order, so the text can be compared exactly.
  EXPECT_EQ(answer.json_text,
            nlohmann::ordered_json({{"deleteModels", false}, {"desktop", expected->string()}}).dump());
  EXPECT_EQ(body_runs, 1);
}

TEST_F(CommandLayer, BodyOutcomesBecomeTheAnswer) {
  // An empty Status and an empty optional both resolve to null; strings are quoted, the list keeps
  // its order and the record keeps its key order.
  table.add("nothing", "x", []() -> Status { return {}; });
  table.add("absent", "x", []() -> Result<std::optional<std::string>> { return std::nullopt; });
  table.add("present", "x", []() -> Result<std::optional<std::string>> { return "1.4.0"; });
  table.add("text", "x", []() -> Result<std::string> { return "/home/u/Desktop/Lumenframe.lnk"; });
  table.add("list", "x", []() -> Result<std::vector<std::string>> { return std::vector<std::string>{"/b", "/a"}; });
  table.add("record", "x", []() -> Result<nlohmann::ordered_json> {
    return nlohmann::ordered_json{{"removedApp", true}, {"removedModels", false}, {"warning", nullptr}};
  });
  // A failure rejects with its message as a JSON string, non-ASCII characters and the line feed
  // included.
  table.add("sentence", "x", []() -> Status { return fail("Too many requests (429) — try again “later”.\n"); });
  // These bytes are not UTF-8, so they cannot be written as JSON text.
  table.add("bad_utf8", "x", []() -> Result<std::string> { return std::string("\xff\xfe"); });

  struct Case {
    std::string command;
    bool resolved;
    std::string json_text;
  };
  const std::vector<Case> cases = {
      {"nothing", true, "null"},
      {"absent", true, "null"},
      {"present", true, "\"1.4.0\""},
      {"text", true, "\"/home/u/Desktop/Lumenframe.lnk\""},
      {"list", true, R"(["/b","/a"])"},
      {"record", true, R"({"removedApp":true,"removedModels":false,"warning":null})"},
      {"sentence", false, quoted("Too many requests (429) — try again “later”.\n")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const Answer answer = run(c.command);
    EXPECT_EQ(answer.resolved, c.resolved);
    EXPECT_EQ(answer.json_text, c.json_text);
  }

  // A result the writer refuses is rejected with the writer's own description.
  const Answer answer = run("bad_utf8");
  EXPECT_FALSE(answer.resolved);
  EXPECT_THAT(nlohmann::json::parse(answer.json_text).get<std::string>(), MatchesRegex(".*invalid UTF-8.*"));
}

TEST_F(CommandLayer, AbnormalEndsUseTheFixedSentenceOrTheRuntimesDescription) {
  // An entry with a fixed sentence answers a throw with that sentence and drops the exception's
  // text.
  table.add("lumenframe_rollback", "Rollback stopped unexpectedly.",
            []() -> Result<std::string> { throw std::runtime_error("disk on fire"); });
  // With the runtime's description, a standard exception gives "job N failed:" followed by its
  // text, N being the job number.
  table.add(
      "lumenframe_create_desktop_shortcut", AbnormalEnd::runtime_description(),
      [](std::filesystem::path) -> Result<std::string> { throw std::runtime_error("disk on fire"); }, desktop_arg());
  // A thrown value that is not an exception gives only "job N failed".
  table.add("odd_throw", AbnormalEnd::runtime_description(), []() -> Status { throw 42; });

  Answer answer = run("lumenframe_rollback");
  EXPECT_FALSE(answer.resolved);
  EXPECT_EQ(answer.json_text, quoted("Rollback stopped unexpectedly."));

  answer = run("lumenframe_create_desktop_shortcut", {}, std::make_shared<TestApp>(std::filesystem::path("/d")));
  EXPECT_FALSE(answer.resolved);
  EXPECT_THAT(nlohmann::json::parse(answer.json_text).get<std::string>(),
              MatchesRegex("job [0-9]+ failed: disk on fire"));

  answer = run("odd_throw");
  EXPECT_FALSE(answer.resolved);
  EXPECT_THAT(nlohmann::json::parse(answer.json_text).get<std::string>(), MatchesRegex("job [0-9]+ failed"));
}

TEST_F(CommandLayer, ARuntimeWhoseThreadsCannotStartStillAnswersOnce) {
  table.add("lumenframe_install", "Install stopped unexpectedly.", [this]() -> Status {
    ++body_runs;
    return {};
  });
  table.add("lumenframe_create_desktop_shortcut", AbnormalEnd::runtime_description(), [this]() -> Status {
    ++body_runs;
    return {};
  });
  // Stands for a runtime whose threads cannot be created: asking for it throws system_error.
  const std::function<Runtime&()> no_threads = []() -> Runtime& {
    throw std::system_error(EAGAIN, std::generic_category(), "thread");
  };
  struct Case {
    const char* name;
    const char* sentence;
  };
  // The entry using the runtime's description falls back to "the command could not be started";
  // the other uses its own sentence.
  for (const auto& c : {Case{"lumenframe_install", "Install stopped unexpectedly."},
                        Case{"lumenframe_create_desktop_shortcut", "the command could not be started"}}) {
    auto responder = std::make_shared<shell::headless::Responder>();
    shell::Call call{c.name, nlohmann::json::object(), app, responder};
    // dispatch still accepts the call, since the name matched.
    EXPECT_TRUE(dispatch(table, no_threads, call)) << c.name;
    const auto answer = responder->wait_for(0ms);  // answered on the spot
    ASSERT_TRUE(answer) << c.name;
    EXPECT_FALSE(answer->resolved);
    EXPECT_EQ(answer->json_text, quoted(c.sentence));
  }
  // A name that matches nothing never asks for the runtime.
  auto responder = std::make_shared<shell::headless::Responder>();
  shell::Call call{"no_such_command", nlohmann::json::object(), app, responder};
  // A name with no entry is refused before the runtime is asked for, so the throwing getter never
  // runs.
  EXPECT_FALSE(dispatch(table, no_threads, call));
  EXPECT_EQ(body_runs, 0);
}

TEST(BlockingJob, DroppedUnrunCompletesAsCancelled) {
  // Both executors are driven by this thread, so each step is deterministic.
  asio::io_context workers;
  std::optional<JobOutcome> got;
  bool ran = false;
  {
    asio::io_context blocking;
    asio::co_spawn(
        workers,
        [&]() -> asio::awaitable<void> {
          // run_blocking posts the function to the blocking executor as job 7 and resumes with its
          // JobOutcome.
          got = co_await run_blocking(blocking.get_executor(), 7, [&]() -> Result<nlohmann::ordered_json> {
            ran = true;
            return nullptr;
          });
        },
        asio::detached);
    workers.poll();  // the task starts and posts its job
    ASSERT_FALSE(got);
  }  // the blocking executor goes away without running the job
  // This poll resumes the coroutine with the outcome of the job the destroyed context never ran.
  workers.poll();
  ASSERT_TRUE(got);
  EXPECT_FALSE(ran);
  // No result was produced, and the end is described as cancelled, with the job number.
  EXPECT_FALSE(got->finished.has_value());
  EXPECT_EQ(got->end.description(), "job 7 was cancelled");
}

TEST_F(CommandLayer, CallsOfOneCommandRunSideBySideWithoutHoldingAWorker) {
  // One worker: if awaiting a job held it, the second and third calls could not start.
  runtime = std::make_unique<Runtime>(1, 4);
  // Each body waits until all three have entered, so the test passes only if the three bodies run
  // at the same time.
  std::latch all_inside(3);
  table.add(
      "lumenframe_installed_version", "Install check stopped unexpectedly.",
      [&](std::string label) -> Result<std::string> {
        // On timeout the body fails instead of hanging, and the call is rejected with this text.
        if (!arrive_and_wait(all_inside)) return fail("bodies did not overlap");
        return label;
      },
      string_arg("label"));

  std::vector<std::shared_ptr<shell::headless::Responder>> responders;
  for (const char* label : {"a", "b", "c"})
    responders.push_back(start("lumenframe_installed_version", {{"label", label}}));
  std::vector<std::string> answers;
  for (auto& responder : responders) {
    const auto answer = responder->wait_for(kGuard);
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->resolved) << answer->json_text;
    answers.push_back(answer->json_text);
  }
  // Answers are read in call order, each carrying its own label.
  EXPECT_EQ(answers, (std::vector<std::string>{"\"a\"", "\"b\"", "\"c\""}));
}

TEST_F(CommandLayer, DispatcherReturnsBeforeASlowBodyRuns) {
  std::promise<void> gate;
  // The shared future is captured by value, so the body holds its own copy of the gate.
  auto opened = gate.get_future().share();
  std::atomic<bool> body_started{false};
  table.add(
      "lumenframe_install", "Install stopped unexpectedly.",
      [&, opened](std::shared_ptr<shell::AppHandle> handle) -> Result<std::string> {
        body_started = true;
        if (opened.wait_for(kGuard) != std::future_status::ready) return fail("gate never opened");
        // app_arg hands the body the call's handle, and the event goes to the headless writer.
        handle->emit("jorv:install-progress", R"({"name":"model.bin","downloaded":1,"total":2})");
        return "1.4.0";
      },
      app_arg());

  auto responder = start("lumenframe_install", nlohmann::json::object());
  // Still unanswered: the body waits for the gate, which only this thread opens.
  EXPECT_FALSE(responder->wait_for(0ms));
  gate.set_value();
  const auto answer = responder->wait_for(kGuard);
  ASSERT_TRUE(answer);
  EXPECT_TRUE(body_started);
  EXPECT_TRUE(answer->resolved);
  EXPECT_EQ(answer->json_text, "\"1.4.0\"");
  // The headless app writes each event as one JSON line holding its name and payload.
  EXPECT_EQ(
      events.str(),
      "{\"event\":\"jorv:install-progress\",\"payload\":{\"name\":\"model.bin\",\"downloaded\":1,\"total\":2}}\n");
}

TEST_F(CommandLayer, OnlyTheExactNameIsDispatched) {
  table.add("native_sign_out", "Account sign-out stopped unexpectedly.", [this]() -> Status {
    ++body_runs;
    return {};
  });
  // Names that differ by case, a trailing space, a missing underscore, a trailing NUL byte (16
  // characters) or a lost last letter.
  for (const std::string& name :
       std::vector<std::string>{"Native_sign_out", "native_sign_out ", "nativesign_out", "native_signout", "",
                                std::string("native_sign_out\0", 16), "native_sign_ou"}) {
    SCOPED_TRACE("'" + name + "'");
    auto responder = std::make_shared<shell::headless::Responder>();
    shell::Call call{name, nlohmann::json::object(), app, responder};
    EXPECT_FALSE(dispatch(table, *runtime, call));
    // The dispatcher gives a refused name no answer.
    EXPECT_FALSE(responder->wait_for(0ms)) << "left for the shell to answer";
  }
  // Extra keys are ignored.
  const Answer answer = run("native_sign_out", {{"label", "x"}, {"deleteModels", 3}});
  EXPECT_TRUE(answer.resolved);
  EXPECT_EQ(answer.json_text, "null");
  // Resetting the runtime drains its tasks, so the count below is final.
  runtime.reset();
  EXPECT_EQ(body_runs, 1);
}

TEST(CommandTable, KeepsTheFirstOfTwoEntriesOfOneName) {
  CommandTable table;
  EXPECT_TRUE(table.add("native_sign_out", "first", []() -> Status { return {}; }));
  // add returns false for a name already present and keeps the first entry with its sentence.
  EXPECT_FALSE(table.add("native_sign_out", "second", []() -> Status { return {}; }));
  ASSERT_NE(table.find("native_sign_out"), nullptr);
  EXPECT_EQ(table.find("native_sign_out")->abnormal_end.sentence(), "first");
}

TEST(ProductCommands, RegistersTheSixteenPageCommandsWithTheirAbnormalEndSentences) {
  struct Row {
    std::string name;
    std::optional<std::string> abnormal_end;  // none: the runtime's description
  };
  const std::vector<Row> rows = {
      {"native_begin_pairing", "Device setup stopped unexpectedly."},
      {"native_poll_pairing", "Device check stopped unexpectedly."},
      {"native_pending_pairing", "Saved pairing check stopped unexpectedly."},
      {"native_connection_state", "Saved connection check stopped unexpectedly."},
      {"native_catalog", "Catalog check stopped unexpectedly."},
      {"native_sign_out", "Account sign-out stopped unexpectedly."},
      {"lumenframe_available_release", "Release check stopped unexpectedly."},
      {"lumenframe_installed_version", "Install check stopped unexpectedly."},
      {"lumenframe_previous_version", "Previous install check stopped unexpectedly."},
      {"lumenframe_install", "Install stopped unexpectedly."},
      {"lumenframe_rollback", "Rollback stopped unexpectedly."},
      {"lumenframe_launch", "Launch stopped unexpectedly."},
      {"lumenframe_remove", "Removal stopped unexpectedly."},
      {"lumenframe_create_desktop_shortcut", std::nullopt},
      {"mcp_configuration", "MCP setup stopped unexpectedly."},
      {"mcp_set_roots", "MCP folder update stopped unexpectedly."},
  };
  std::vector<std::string> expected;
  for (const auto& row : rows) {
    expected.push_back(row.name);
    // Each product row must be present with its sentence; sentence() is empty where the runtime's
    // description is used.
    const CommandEntry* entry = product_commands().find(row.name);
    ASSERT_NE(entry, nullptr) << row.name;
    EXPECT_EQ(entry->abnormal_end.sentence(), row.abnormal_end) << row.name;
  }
  // names() is compared against the sorted list, so the product table holds exactly these sixteen
  // names.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(product_commands().names(), expected);

  auto responder = std::make_shared<shell::headless::Responder>();
  // The product dispatcher refuses a near-miss name too, and the null handle is never used.
  shell::Call call{"native_sign_out ", nlohmann::json::object(), nullptr, responder};
  EXPECT_FALSE(dispatch_ipc_command(call));
}

// The product's rows read their page arguments by these keys and types; a failing
// argument rejects before any body or Desktop lookup runs, so nothing here touches state.
TEST(ProductCommands, ReadTheirArgumentsByKeyAndType) {
  const std::vector<ArgumentCase> cases = {
      {"native_begin_pairing", nlohmann::json::object(), "label", "missing required key label"},
      {"native_begin_pairing", {{"label", 5}}, "label", "invalid type: number, expected a string"},
      {"lumenframe_remove", {{"delete_models", true}}, "deleteModels", "missing required key deleteModels"},
      {"lumenframe_remove", {{"deleteModels", "true"}}, "deleteModels", "invalid type: string, expected a boolean"},
      {"mcp_set_roots", {{"roots", "/tmp"}}, "roots", "invalid type: string, expected a sequence of strings"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.args.dump());
    auto desktop = std::make_shared<TestApp>(std::filesystem::path("/home/u/Desktop"));
    auto responder = std::make_shared<shell::headless::Responder>();
    shell::Call call{c.command, c.args, desktop, responder};
    // Every case is refused before any body runs, the snake_case key delete_models included.
    ASSERT_TRUE(dispatch_ipc_command(call));
    const auto answer = responder->wait_for(kGuard);
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->resolved);
    EXPECT_EQ(answer->json_text, nlohmann::json(shell::argument_error(c.command, c.key, c.reason)).dump());
    EXPECT_EQ(desktop->lookups, 0);
  }
}

}  // namespace
}  // namespace jorv::hub
