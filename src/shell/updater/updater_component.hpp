#pragma once
// The shell's self-update component, area "updater":
//
//   check {timeout?: ms}            -> null, or {rid, version, currentVersion, date, notes}
//   download {rid, onEvent}         -> null once the package is downloaded and verified (at
//                                      once, without events, when it already is)
//   install {rid}                   -> null; the installer starts and the hub ends with status 0
//   download_and_install {rid, onEvent}
//
// `rid` is the update handle, a resource the page releases with resources "close".
// `onEvent` is a callback channel ({"__channel": id}); it receives {"event":"start","contentLength":N|null},
// one {"event":"progress","chunkLength":N} per received chunk and {"event":"finish"}.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "shell/component.hpp"

namespace jorv::shell {

struct UpdaterOptions {
  // Where the installer puts the new hub files; the running program's folder when empty.
  std::filesystem::path install_dir;
  // The largest package taken (updater::kMaxPackageBytes unless set).
  std::optional<std::uint64_t> max_package_bytes;
};

std::unique_ptr<Component> make_updater_component(UpdaterOptions options = {});

}  // namespace jorv::shell
