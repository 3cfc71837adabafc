/*
 * Tests the shell Core, which checks each page call's source, arguments and grants. It then gives
 * the call to the command handler, to the component named before '|', or to its own window, app,
 * event and resources operations. RecordingWindow queues posted tasks until drain(), which stands
 * in for the main thread. CoreTest builds a Core with two recording components and a handler that
 * takes only mcp_configuration, and call() sends one call and drains so that its answer is
 * recorded.
 */
#include "shell/core.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <thread>

#include "hub/permissions.hpp"
#include "shell/opener.hpp"

namespace jorv::shell {
namespace {

using nlohmann::json;

// The window side: records what the core asked of it; posted tasks wait for drain().
class RecordingWindow final : public WindowBackend {
 public:
  void minimize() override { calls.push_back("minimize"); }
  void toggle_maximize() override {
    calls.push_back("toggle_maximize");
    maximized = !maximized;
  }
  bool is_maximized() override { return maximized; }
  void close() override { calls.push_back("close"); }
  Status start_dragging() override {
    calls.push_back("start_dragging");
    return {};
  }
  void run_page_script(std::string script) override { scripts.push_back(std::move(script)); }
  // Tasks may be posted from other threads, as the emit tests do, hence the mutex.
  void post(std::function<void()> fn) override {
    std::lock_guard lock(mutex);
    posted.push_back(std::move(fn));
  }
  void exit_process(int status) override { exit_status = status; }
  // Takes one task at a time under the lock and runs it unlocked, so a task that posts another is
  // run in the same drain without deadlocking.
  void drain() {
    for (;;) {
      std::function<void()> fn;
      {
        std::lock_guard lock(mutex);
        if (posted.empty()) return;
        fn = std::move(posted.front());
        posted.pop_front();
      }
      fn();
    }
  }

  std::vector<std::string> calls, scripts;
  bool maximized = false;
  std::optional<int> exit_status;
  std::mutex mutex;
  std::deque<std::function<void()>> posted;
};

// answers counts resolves and rejects alike, so a test can see that a call was answered exactly
// once.
struct Answer final : Responder {
  void resolve(std::string json_text) override {
    ++answers;
    resolved = json::parse(json_text);
  }
  void reject(json value) override {
    ++answers;
    rejected = std::move(value);
  }
  int answers = 0;
  std::optional<json> resolved, rejected;
};

// Answers every operation of its area with the JSON string "handled". setup keeps the host so
// tests can reach add_resource, resource and send_to_channel.
class RecordingComponent final : public Component {
 public:
  explicit RecordingComponent(std::string area) : area_(std::move(area)) {}
  std::string_view area() const override { return area_; }
  Status setup(ComponentHost& host) override {
    this->host = &host;
    return {};
  }
  void handle(std::string_view operation, const json& args, std::shared_ptr<Responder> responder) override {
    operations.emplace_back(operation);
    last_args = args;
    responder->resolve("\"handled\"");
  }
  std::string area_;
  ComponentHost* host = nullptr;
  std::vector<std::string> operations;
  json last_args;
};

class CoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HubContext context;
    context.package.name = "JORV Hub";
    context.package.version = *parse_semantic_version("0.2.7");
    context.permissions = hub::hub_permissions("https://corvilane.example");
    auto opener = std::make_unique<RecordingComponent>("opener");
    auto updater = std::make_unique<RecordingComponent>("updater");
    opener_ = opener.get();
    updater_ = updater.get();
    std::vector<std::unique_ptr<Component>> components;
    components.push_back(std::move(updater));
    components.push_back(std::move(opener));
    // Records every command it is offered and claims only mcp_configuration. Returning false
    // leaves the call to the core, which answers unknown names with not found.
    core_ = std::make_unique<Core>(
        std::move(context), std::move(components),
        [this](Call& call) {
          handled_.push_back(call.command);
          if (call.command != "mcp_configuration") return false;
          last_args_ = call.args;
          call.responder->resolve("{\"ok\":true}");
          return true;
        },
        window_);
    ASSERT_TRUE(core_->setup());
  }

  // The defaults make an embedded call from the window labeled main. Draining afterwards runs what
  // the core posted, so an answer sent through the main loop is in by the time call returns.
  std::shared_ptr<Answer> call(std::string_view name, json args = json::object(), bool embedded = true,
                               std::string label = "main") {
    auto answer = std::make_shared<Answer>();
    core_->handle_call(name, std::move(args), {std::move(label), embedded}, answer);
    window_.drain();
    return answer;
  }

  RecordingWindow window_;
  RecordingComponent* opener_ = nullptr;
  RecordingComponent* updater_ = nullptr;
  std::unique_ptr<Core> core_;
  std::vector<std::string> handled_;
  json last_args_;
};

TEST_F(CoreTest, HubCommandsGoToTheHandlerAndUnknownNamesAreNotFound) {
  auto ok = call("mcp_configuration", {{"x", 1}});
  EXPECT_EQ(ok->resolved, json({{"ok", true}}));
  EXPECT_EQ(last_args_, json({{"x", 1}}));

  auto unknown = call("no_such_command");
  EXPECT_EQ(unknown->rejected, json(not_found_error("no_such_command")));
  EXPECT_EQ(unknown->answers, 1);
  EXPECT_EQ(handled_, (std::vector<std::string>{"mcp_configuration", "no_such_command"}));
}

// embedded false marks a call from another page; it is refused before any handler or window call.
TEST_F(CoreTest, NothingRunsForCallsFromAnotherPage) {
  for (const char* name : {"mcp_configuration", "window|minimize", "app|version"}) {
    auto answer = call(name, json::object(), /*embedded=*/false);
    EXPECT_TRUE(answer->rejected) << name;
  }
  EXPECT_TRUE(handled_.empty());
  EXPECT_TRUE(window_.calls.empty());
}

TEST_F(CoreTest, RefusesNonObjectArguments) {
  EXPECT_TRUE(call("mcp_configuration", json::array())->rejected);
  EXPECT_TRUE(handled_.empty());
}

// The first four operations lack a grant for main, and minimize lacks one for a window labeled
// other. The expected error splits the name at '|': dialog|save expects permission_error("dialog",
// "save").
TEST_F(CoreTest, ShellOperationsNeedAGrantForTheCallingWindow) {
  struct Case {
    const char* name;
    const char* label;
  };
  for (auto c : {Case{"window|set_size", "main"}, Case{"window|set_title", "main"}, Case{"dialog|save", "main"},
                 Case{"opener|open_path", "main"}, Case{"window|minimize", "other"}}) {
    auto answer = call(c.name, {{"url", "https://corvilane.example/"}}, true, c.label);
    ASSERT_TRUE(answer->rejected) << c.name;
    std::string name = c.name;
    auto sep = name.find('|');
    EXPECT_EQ(*answer->rejected, json(permission_error(name.substr(0, sep), name.substr(sep + 1))));
  }
  EXPECT_TRUE(window_.calls.empty());
  EXPECT_TRUE(opener_->operations.empty());
  EXPECT_TRUE(handled_.empty()) << "shell operation names never reach the command handler";
}

// toggle_maximize answers null and flips the recorded state, so is_maximized reads false and then
// true. internal_toggle_maximize makes the same window call, hence the two toggle_maximize
// entries.
TEST_F(CoreTest, WindowAndAppOperations) {
  EXPECT_EQ(call("window|is_maximized")->resolved, json(false));
  EXPECT_EQ(call("window|toggle_maximize")->resolved, json(nullptr));
  EXPECT_EQ(call("window|is_maximized")->resolved, json(true));
  call("window|internal_toggle_maximize");
  call("window|minimize");
  call("window|start_dragging");
  call("window|close");
  EXPECT_EQ(window_.calls,
            (std::vector<std::string>{"toggle_maximize", "toggle_maximize", "minimize", "start_dragging", "close"}));
  EXPECT_EQ(call("app|version")->resolved, json("0.2.7"));
  EXPECT_EQ(call("app|name")->resolved, json("JORV Hub"));
}

// Another host, another scheme and localhost are refused with scope_error naming the URL. A url
// that is not a string is refused too, and none of them reaches the opener.
TEST_F(CoreTest, OpenUrlRunsOnlyInsideItsScope) {
  for (const char* url : {"https://elsewhere.example/", "mailto:help@corvilane.example", "http://localhost:8080/"}) {
    auto answer = call("opener|open_url", {{"url", url}});
    EXPECT_EQ(answer->rejected, json(scope_error("opener", "open_url", url))) << url;
  }
  EXPECT_TRUE(call("opener|open_url", {{"url", 5}})->rejected);
  EXPECT_TRUE(opener_->operations.empty());

  auto allowed = call("opener|open_url", {{"url", "https://corvilane.example/account"}});
  EXPECT_EQ(allowed->resolved, json("handled"));
  EXPECT_EQ(opener_->operations, std::vector<std::string>{"open_url"});
}

// The opener receives the URL as the scope check read it, with other keys kept: scheme and host
// lower-cased, port 443 dropped, dot segments resolved, the quote percent-encoded, backslashes
// read as slashes, and host 0x7f.1 read as 127.0.0.1. In the refused URL the backslash ends the
// host, leaving evil.example, so the text after @ does not bring it into scope.
TEST_F(CoreTest, OpenerGetsTheUrlAsItWasChecked) {
  struct Case {
    const char* sent;
    const char* handed;
  };
  for (const auto& c :
       {Case{"HTTPS://Corvilane.Example:443/a/./b/../c?x=\"y\"", "https://corvilane.example/a/c?x=%22y%22"},
        Case{"https:\\\\corvilane.example\\account", "https://corvilane.example/account"},
        Case{"http://0x7f.1:5173/cb", "http://127.0.0.1:5173/cb"}}) {
    auto answer = call("opener|open_url", {{"url", c.sent}, {"with", "other keys"}});
    EXPECT_EQ(answer->resolved, json("handled")) << c.sent;
    EXPECT_EQ(opener_->last_args, json({{"url", c.handed}, {"with", "other keys"}})) << c.sent;
  }
  auto refused = call("opener|open_url", {{"url", "https://evil.example\\@corvilane.example/"}});
  EXPECT_EQ(refused->rejected, json(scope_error("opener", "open_url", "https://evil.example\\@corvilane.example/")));
  EXPECT_EQ(opener_->operations.size(), 3u);
}

TEST_F(CoreTest, ComponentsAnswerTheirOwnArea) {
  EXPECT_EQ(call("updater|check", {{"timeout", 5}})->resolved, json("handled"));
  EXPECT_EQ(updater_->operations, std::vector<std::string>{"check"});
  EXPECT_EQ(updater_->last_args, json({{"timeout", 5}}));
  // Granted, but nobody answers it: not found rather than silence.
  EXPECT_EQ(call("tray|new")->rejected, json(not_found_error("tray|new")));
}

// The listen answer is an event id, and deliveries go to the handler's __channel number, written
// as deliver(4, ...). An emit from another thread only posts, so no script exists before drain().
// Payload text that is not JSON makes emit return false. After unlisten, emits of that event add
// no script. A handler that is not an object, or a missing event name, is refused.
TEST_F(CoreTest, EventsReachListenersOnTheMainThreadUntilUnlisten) {
  auto listened = call("event|listen", {{"event", "jorv:install-progress"}, {"handler", {{"__channel", 4}}}});
  ASSERT_TRUE(listened->resolved && listened->resolved->is_number_unsigned());
  auto event_id = listened->resolved->get<std::uint32_t>();
  call("event|listen", {{"event", "other"}, {"handler", {{"__channel", 9}}}});

  std::thread([&] {
    core_->app_handle()->emit("jorv:install-progress", R"({"name":"a","downloaded":1,"total":2})");
  }).join();
  EXPECT_TRUE(window_.scripts.empty()) << "delivery waits for the main thread";
  window_.drain();
  ASSERT_EQ(window_.scripts.size(), 1u);
  EXPECT_NE(window_.scripts[0].find("deliver(4, "), std::string::npos);
  // The record keeps the order in which its fields were written.
  EXPECT_NE(window_.scripts[0].find(R"("payload":{"name":"a","downloaded":1,"total":2})"), std::string::npos);
  EXPECT_FALSE(core_->app_handle()->emit("x", "{not json"));

  // The page's own emit reaches listeners too.
  call("event|emit", {{"event", "other"}, {"payload", 3}});
  ASSERT_EQ(window_.scripts.size(), 2u);
  EXPECT_NE(window_.scripts[1].find("deliver(9, "), std::string::npos);

  EXPECT_EQ(call("event|unlisten", {{"event", "jorv:install-progress"}, {"eventId", event_id}})->resolved,
            json(nullptr));
  core_->emit("jorv:install-progress", 1);
  window_.drain();
  EXPECT_EQ(window_.scripts.size(), 2u);

  EXPECT_TRUE(call("event|listen", {{"event", "x"}, {"handler", 4}})->rejected);
  EXPECT_TRUE(call("event|listen", {{"handler", {{"__channel", 4}}}})->rejected);
}

// Answers the way the window's channel does: through the main loop.
struct PostedAnswer final : Responder {
  explicit PostedAnswer(RecordingWindow& w) : window(w) {}
  // When the posted task runs, it records how many scripts had run by then, which tells whether
  // the event's delivery came first.
  void resolve(std::string) override {
    window.post([this] { scripts_before_answer = window.scripts.size(); });
  }
  void reject(json) override { resolve(""); }
  RecordingWindow& window;
  std::optional<std::size_t> scripts_before_answer;
};

// Both the event and the answer go through the main loop. The answer's task must find exactly one
// script, the event's, already run.
TEST_F(CoreTest, AnEventReachesThePageBeforeTheAnswerMadeAfterIt) {
  call("event|listen", {{"event", "jorv:install-progress"}, {"handler", {{"__channel", 4}}}});
  auto answer = std::make_shared<PostedAnswer>(window_);
  // A body's last progress event, then its answer, from the worker that ran it.
  std::thread([&] {
    core_->app_handle()->emit("jorv:install-progress", R"({"name":"a","downloaded":2,"total":2})");
    answer->resolve("\"1.0\"");
  }).join();
  window_.drain();
  EXPECT_EQ(answer->scripts_before_answer, 1u);
}

// The test's own reference is moved in, so closing the id drops the last reference and frees the
// object at once, and the id then resolves to null. Closing it again, or passing the id as a
// string, is refused.
TEST_F(CoreTest, ResourcesCloseReleasesTheObjectOnce) {
  auto object = std::make_shared<int>(5);
  std::weak_ptr<int> watch = object;
  auto rid = updater_->host->add_resource(std::move(object));
  EXPECT_EQ(*std::static_pointer_cast<int>(updater_->host->resource(rid)), 5);

  EXPECT_EQ(call("resources|close", {{"rid", rid}})->resolved, json(nullptr));
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(updater_->host->resource(rid), nullptr);
  EXPECT_TRUE(call("resources|close", {{"rid", rid}})->rejected);
  EXPECT_TRUE(call("resources|close", {{"rid", "1"}})->rejected);
}

// A component's channel message and exit request only post. After drain() the message is delivered
// to channel 12 and exit status 0 is recorded.
TEST_F(CoreTest, ChannelsAndExitGoThroughTheMainThread) {
  updater_->host->send_to_channel(12, {{"event", "Progress"}});
  updater_->host->exit_process(0);
  EXPECT_TRUE(window_.scripts.empty());
  EXPECT_FALSE(window_.exit_status);
  window_.drain();
  ASSERT_EQ(window_.scripts.size(), 1u);
  EXPECT_NE(window_.scripts[0].find(R"(deliver(12, {"event":"Progress"}))"), std::string::npos);
  EXPECT_EQ(window_.exit_status, 0);
}

// channel_call_name takes what follows the base and decodes escapes once, but only for spellings a
// page's own encoding produces. Escapes of characters the page leaves as they are give no name, as
// do a raw '|', literal dot segments, a query, a fragment, a broken escape, an extra slash,
// another host case, a port or another scheme. %255F decodes to the text %5F, not to '_'.
TEST(ChannelCallName, OnlyTheNameAsThePageWritesItIsTaken) {
  constexpr const char* base = "ipc://localhost/";
  struct Case {
    const char* url;
    const char* name;  // nullptr: no call name
  };
  const Case cases[] = {
      {"ipc://localhost/native_sign_out", "native_sign_out"},
      {"ipc://localhost/opener%7Copen_url", "opener|open_url"},
      {"ipc://localhost/.%2Fnative_sign_out", "./native_sign_out"},
      {"ipc://localhost/x%2F..%2Fnative_sign_out", "x/../native_sign_out"},
      {"ipc://localhost/native%255Fsign%255Fout", "native%5Fsign%5Fout"},
      {"ipc://localhost/a%20b%C3%A9", "a b\xC3\xA9"},
      {"ipc://localhost/", ""},
      // Spellings the page never writes.
      {"ipc://localhost/native%5Fsign%5Fout", nullptr},
      {"ipc://localhost/native_sign%5fout", nullptr},
      {"ipc://localhost/./native_sign_out", nullptr},
      {"ipc://localhost/x/../native_sign_out", nullptr},
      {"ipc://localhost/opener|open_url", nullptr},
      {"ipc://localhost/native_sign_out?x=1", nullptr},
      {"ipc://localhost/native_sign_out#x", nullptr},
      {"ipc://localhost/native_sign_out%", nullptr},
      {"ipc://localhost/native_sign_out%2", nullptr},
      {"ipc://localhost/%E", nullptr},
      {"ipc://localhost//native_sign_out", nullptr},
      {"ipc://LOCALHOST/native_sign_out", nullptr},
      {"ipc://localhost:1/native_sign_out", nullptr},
      {"jorv://localhost/native_sign_out", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    const auto name = channel_call_name(c.url, base);
    if (c.name == nullptr)
      EXPECT_FALSE(name) << c.url << " -> " << *name;
    else
      EXPECT_EQ(name, std::optional<std::string>(c.name)) << c.url;
  }
}

// Setup with the real opener adds exactly one page script, the link takeover, and no command
// handler is passed. marker_script carries the channel base it is given.
TEST(PageScripts, OpenerAddsTheLinkTakeOverAfterSetup) {
  RecordingWindow window;
  std::vector<std::unique_ptr<Component>> components;
  components.push_back(make_opener());
  Core core(HubContext{}, std::move(components), nullptr, window);
  ASSERT_TRUE(core.setup());
  ASSERT_EQ(core.page_scripts().size(), 1u);
  EXPECT_EQ(core.page_scripts()[0], link_takeover_script());
  EXPECT_NE(marker_script("ipc://localhost/").find(R"(channel: "ipc://localhost/")"), std::string::npos);
}

}  // namespace
}  // namespace jorv::shell
