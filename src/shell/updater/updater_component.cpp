/*
 * Exposes the updater steps to the page as the "updater" component. A check creates an
 * UpdateHandle, registers it as a host resource and returns its rid. download, install and
 * download_and_install look the handle up and move it through kIdle, kDownloading, kDownloaded and
 * kInstalling. Argument checks and the claim on a handle run on the calling thread. Network and
 * installer work runs on a two-thread pool created on first use. A successful install resolves the
 * call, then ends the process with status 0.
 */
#include "shell/updater/updater_component.hpp"

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include <asio/post.hpp>

#include "common/worker_pool.hpp"
#include "platform/fs.hpp"
#include "shell/hub_context.hpp"
#include "shell/updater/updater.hpp"

namespace jorv::shell {
namespace {

using updater::DownloadedPackage;
using updater::Feed;
using updater::Update;

// Check time limit when no "timeout" argument is given: 30 seconds.
constexpr std::chrono::milliseconds kDefaultCheckLimit{30'000};

// One update offered by a check. The host's resource table and handles_ both refer to it; handles_
// holds only a weak_ptr. `mutex` guards `state` and `package`, which pool tasks and calling-thread
// claims both touch.
struct UpdateHandle {
  enum class State { kIdle, kDownloading, kDownloaded, kInstalling };

  explicit UpdateHandle(Update u) : update(std::move(u)) {}

  Update update;
  std::mutex mutex;
  State state = State::kIdle;
  std::unique_ptr<DownloadedPackage> package;
};

class UpdaterComponent final : public Component {
 public:
  explicit UpdaterComponent(UpdaterOptions options) : options_(std::move(options)) {}
  ~UpdaterComponent() override { pool_.reset(); }

  std::string_view area() const override { return "updater"; }

  Status setup(ComponentHost& host) override {
    auto feed = updater::make_feed(host.context().updater);
    if (!feed) return std::unexpected(feed.error());
    host_ = &host;
    feed_ = std::move(*feed);
    // Applied after make_feed, replacing the default package size limit.
    if (options_.max_package_bytes) feed_.max_package_bytes = *options_.max_package_bytes;
    // Captured once; every later check compares against this version.
    current_ = host.context().package.version;
    return {};
  }

  void handle(std::string_view operation, const nlohmann::json& args, std::shared_ptr<Responder> responder) override {
    const std::string command = "updater|" + std::string(operation);
    if (operation == "check") {
      auto limit = kDefaultCheckLimit;
      if (auto it = args.find("timeout"); it != args.end()) {
        // Accepts only non-negative integers: -5, 2.5 and "100" are refused.
        auto ms = whole_number(*it);
        if (!ms) return responder->reject(argument_error(command, "timeout", "expected a number of ms"));
        // Caps the timeout at 24 hours, so a huge unsigned value cannot overflow the signed
        // millisecond count. Example: 90,000,000 becomes 86,400,000.
        limit = std::chrono::milliseconds(std::min<std::uint64_t>(*ms, 24ull * 3600 * 1000));
      }
      return run(std::move(responder), [this, limit](Responder& r) { check(limit, r); });
    }
    const bool download = operation == "download" || operation == "download_and_install";
    const bool install = operation == "install" || operation == "download_and_install";
    if (!download && !install) return responder->reject(not_found_error(command));

    auto rid = id_arg(args, "rid");
    if (!rid) return responder->reject(argument_error(command, "rid", "expected an update handle"));
    std::optional<std::uint32_t> channel;
    if (download) {
      // Only operations that download need a channel; install alone ignores onEvent.
      channel = channel_arg(args, "onEvent");
      if (!channel) return responder->reject(argument_error(command, "onEvent", "expected a channel"));
    }
    auto handle = find_handle(*rid);
    if (!handle) return responder->reject("The update is no longer available.");
    // Claimed here, on the main thread, so a second call sees the first at once.
    bool fetch = false;
    if (download) {
      std::lock_guard lock(handle->mutex);
      // kIdle claims the download. kDownloaded leaves fetch false, so "download" resolves null at
      // once. kDownloading and kInstalling are refused. Plain install claims nothing here;
      // start_install checks the state under the same lock.
      if (handle->state == UpdateHandle::State::kIdle) {
        handle->state = UpdateHandle::State::kDownloading;
        fetch = true;
      } else if (handle->state != UpdateHandle::State::kDownloaded) {
        return responder->reject("The update is already being downloaded or installed.");
      }
    }
    // The task captures the shared_ptr, so the handle lives until the task ends even if the page
    // closes the resource meanwhile.
    run(std::move(responder), [this, handle, channel, fetch, install](Responder& r) {
      if (fetch) {
        if (auto done = download_package(*handle, *channel); !done) return r.reject(done.error());
      }
      if (install) {
        if (auto started = start_install(*handle); !started) return r.reject(started.error());
      }
      r.resolve("null");
      // Called only after resolve, so the page is answered before the process ends.
      if (install) host_->exit_process(0);
    });
  }

 private:
  // Runs off the main thread; a stray exception still gets the call its one answer. The
  // threads start with the first call that needs them, never with the hub.
  template <typename F>
  void run(std::shared_ptr<Responder> responder, F task) {
    try {
      // Pool creation happens on the calling thread. If it throws, the call is rejected instead of
      // the exception escaping handle.
      if (!pool_) pool_ = std::make_unique<WorkerPool>(2);
    } catch (...) {
      responder->reject("The update stopped unexpectedly.");
      return;
    }
    // The posted lambda is noexcept, so any exception thrown by the task is turned into a
    // rejection inside it.
    asio::post(pool_->get_executor(), [responder = std::move(responder), task = std::move(task)]() mutable noexcept {
      try {
        task(*responder);
      } catch (...) {
        responder->reject("The update stopped unexpectedly.");
      }
    });
  }

  static std::optional<std::uint64_t> whole_number(const nlohmann::json& value) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return value.get<std::uint64_t>();
    return std::nullopt;
  }

  // Only handles this component made count: a resource id of any other kind is refused.
  std::shared_ptr<UpdateHandle> find_handle(std::uint32_t rid) {
    // The host must still hold a resource under rid, and it must be the very object this component
    // registered. A rid now naming another resource, or a handle that has expired, yields nullptr.
    auto held = host_->resource(rid);
    std::lock_guard lock(handles_mutex_);
    auto it = handles_.find(rid);
    if (!held || it == handles_.end()) return nullptr;
    auto mine = it->second.lock();
    if (!mine || mine.get() != held.get()) return nullptr;
    return mine;
  }

  void check(std::chrono::milliseconds limit, Responder& responder) {
    auto found = updater::check_for_update(feed_, current_, limit);
    if (!found) return responder.reject(found.error());
    if (!*found) return responder.resolve("null");
    auto handle = std::make_shared<UpdateHandle>(std::move(**found));
    const auto rid = host_->add_resource(handle);
    {
      std::lock_guard lock(handles_mutex_);
      // Pruned on each new check, so entries for released handles do not pile up.
      std::erase_if(handles_, [](const auto& entry) { return entry.second.expired(); });
      handles_[rid] = handle;
    }
    const Update& u = handle->update;
    // ordered_json keeps the keys in the order listed here in the dumped answer.
    nlohmann::ordered_json answer = {{"rid", rid},
                                     {"version", u.version},
                                     {"currentVersion", u.current_version},
                                     {"date", u.date},
                                     {"notes", u.notes}};
    responder.resolve(answer.dump());
  }

  // The handle has been claimed for this download.
  Status download_package(UpdateHandle& handle, std::uint32_t channel) {
    updater::DownloadEvents events;
    // These callbacks run on the pool thread, inside download_update.
    events.on_start = [this, channel](std::optional<std::uint64_t> length) {
      nlohmann::json message = {{"event", "start"}, {"contentLength", nullptr}};
      // Stays null when the reply announced no length.
      if (length) message["contentLength"] = *length;
      host_->send_to_channel(channel, std::move(message));
    };
    events.on_progress = [this, channel](std::size_t n) {
      host_->send_to_channel(channel, {{"event", "progress"}, {"chunkLength", n}});
    };
    events.on_finish = [this, channel] { host_->send_to_channel(channel, {{"event", "finish"}}); };
    auto package = updater::download_update(feed_, handle.update, events);
    // The lock is taken only after the download ends, so a concurrent claim sees kDownloading
    // rather than blocking for the whole download.
    std::lock_guard lock(handle.mutex);
    if (!package) {
      // A failed download returns the handle to kIdle, so a later download can try again.
      handle.state = UpdateHandle::State::kIdle;
      return std::unexpected(package.error());
    }
    handle.package = std::move(*package);
    handle.state = UpdateHandle::State::kDownloaded;
    return {};
  }

  Status start_install(UpdateHandle& handle) {
    std::lock_guard lock(handle.mutex);
    // Refuses an install that has no finished download, or one made while another install is
    // underway.
    if (handle.state != UpdateHandle::State::kDownloaded) return fail("The update has not been downloaded.");
    auto dir = options_.install_dir;
    if (dir.empty()) {
      auto exe = platform::hub_executable();
      if (!exe) return std::unexpected(exe.error());
      dir = exe->parent_path();
    }
    // Set before spawning and put back to kDownloaded on failure, so a retry is possible. The lock
    // is held across the spawn.
    handle.state = UpdateHandle::State::kInstalling;
    if (auto started = updater::start_installer(*handle.package, dir); !started) {
      handle.state = UpdateHandle::State::kDownloaded;
      return started;
    }
    return {};
  }

  UpdaterOptions options_;
  ComponentHost* host_ = nullptr;
  Feed feed_;
  SemanticVersion current_;
  std::mutex handles_mutex_;
  std::map<std::uint32_t, std::weak_ptr<UpdateHandle>> handles_;
  // Created lazily by run() and reset in the destructor.
  std::unique_ptr<WorkerPool> pool_;  // main thread only
};

}  // namespace

std::unique_ptr<Component> make_updater_component(UpdaterOptions options) {
  return std::make_unique<UpdaterComponent>(std::move(options));
}

}  // namespace jorv::shell
