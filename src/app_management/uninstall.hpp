#pragma once
// Uninstall of everything the installer made, the managed shortcut and, on request,
// the model cache.
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "common/result.hpp"

namespace jorv::app_management {

struct RemoveResult {
  bool removed_app = true;
  bool removed_models = false;
  std::optional<std::string> warning;
};

// Compact, keys in record order: removedApp, removedModels, warning.
void to_json(nlohmann::ordered_json& out, const RemoveResult& result);

// Deletes the version, staging, repair and removal folders, then the version record.
// Refuses before deleting anything when an executable below them is in use.
[[nodiscard]] Status uninstall_app();

// uninstall_app, then the managed shortcut on desktop, then the model cache when asked.
// Problems after the uninstall become the result's warning.
[[nodiscard]] Result<RemoveResult> remove_app(bool delete_models, const std::filesystem::path& desktop);

}  // namespace jorv::app_management
