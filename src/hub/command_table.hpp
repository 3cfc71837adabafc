#pragma once
// The table of page commands: each entry reads its arguments from the call, runs its
// body as one blocking job and answers with the body's value as JSON or its sentence.
//
// Each area registers its commands in its own file, a few lines per command:
//
//   void add_native_commands(CommandTable& table) {
//     table.add("native_begin_pairing", "Device setup stopped unexpectedly.",
//               [](std::string label) { return native::begin_pairing(label); },
//               string_arg("label"));
//   }
//
//   void add_app_commands(CommandTable& table) {
//     // The page's `deleteModels`, then the user's Desktop folder, looked up through the
//     // call's application handle after every page argument has been read.
//     table.add("lumenframe_remove", "Removal stopped unexpectedly.",
//               [](bool delete_models, std::filesystem::path desktop) {
//                 return app_management::remove_app(delete_models, desktop);
//               },
//               bool_arg("deleteModels"), desktop_arg());
//     // No fixed sentence: an abnormal end is answered with the runtime's description.
//     table.add("lumenframe_create_desktop_shortcut", AbnormalEnd::runtime_description(),
//               [](std::filesystem::path desktop) { return create_desktop_shortcut(desktop); },
//               desktop_arg());
//   }
//
// The body's parameters follow the argument specs in order: string_arg gives
// std::string, bool_arg bool, string_list_arg std::vector<std::string>, app_arg the
// call's std::shared_ptr<shell::AppHandle>, desktop_arg std::filesystem::path.
// The body returns Result<T>. T is written as JSON: void and an empty optional as null,
// a string as a JSON string, a list of strings as an array, and anything else through
// its nlohmann to_json (write records with nlohmann::ordered_json in their key order).
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.hpp"
#include "hub/runtime.hpp"
#include "shell/call.hpp"

namespace jorv::hub {

// Argument specs, in the order the command reads them.
struct StringArg {
  using type = std::string;
  std::string key;
};
struct BoolArg {
  using type = bool;
  std::string key;
};
struct StringListArg {
  using type = std::vector<std::string>;
  std::string key;
};
// The calling window's application handle; never fails.
struct AppArg {
  using type = std::shared_ptr<shell::AppHandle>;
};
// The user's Desktop folder from the call's path resolver; its error text rejects the call.
struct DesktopArg {
  using type = std::filesystem::path;
};

inline StringArg string_arg(std::string key) { return {std::move(key)}; }
inline BoolArg bool_arg(std::string key) { return {std::move(key)}; }
inline StringListArg string_list_arg(std::string key) { return {std::move(key)}; }
inline AppArg app_arg() { return {}; }
inline DesktopArg desktop_arg() { return {}; }

// Each reader gives the value or the call's rejection text.
[[nodiscard]] Result<std::string> read_arg(const shell::Call& call, const StringArg& spec);
[[nodiscard]] Result<bool> read_arg(const shell::Call& call, const BoolArg& spec);
[[nodiscard]] Result<std::vector<std::string>> read_arg(const shell::Call& call, const StringListArg& spec);
[[nodiscard]] Result<std::shared_ptr<shell::AppHandle>> read_arg(const shell::Call& call, const AppArg& spec);
[[nodiscard]] Result<std::filesystem::path> read_arg(const shell::Call& call, const DesktopArg& spec);

// What a command answers when its job ends without a result: a fixed sentence, or the
// runtime's own description of how the job ended.
class AbnormalEnd {
 public:
  AbnormalEnd(const char* sentence) : sentence_(sentence) {}             // NOLINT: implicit on purpose
  AbnormalEnd(std::string sentence) : sentence_(std::move(sentence)) {}  // NOLINT
  static AbnormalEnd runtime_description() { return AbnormalEnd(); }

  const std::optional<std::string>& sentence() const { return sentence_; }

 private:
  AbnormalEnd() = default;
  std::optional<std::string> sentence_;
};

// The body with its values bound, run once on the blocking pool.
using Job = BlockingJob;

struct CommandEntry {
  AbnormalEnd abnormal_end;
  // Reads the arguments (and the desktop folder) from the call; gives the job, or the
  // call's rejection text when an argument fails.
  std::function<Result<Job>(const shell::Call&)> prepare;
};

namespace detail {

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <typename T>
nlohmann::ordered_json to_result_json(const T& value) {
  if constexpr (IsOptional<T>::value) {
    if (!value) return nullptr;
    return to_result_json(*value);
  } else if constexpr (std::is_constructible_v<nlohmann::ordered_json, const T&>) {
    return nlohmann::ordered_json(value);
  } else {
    // Records whose to_json is written for the sorted json type.
    return nlohmann::ordered_json(nlohmann::json(value));
  }
}

template <typename Body, typename... Specs>
Result<nlohmann::ordered_json> run_body(Body& body, std::tuple<typename Specs::type...>& values) {
  using Out = std::invoke_result_t<Body&, typename Specs::type&&...>;
  Out out = std::apply([&](auto&... v) { return std::invoke(body, std::move(v)...); }, values);
  if (!out) return std::unexpected(std::move(out.error()));
  if constexpr (std::is_void_v<typename Out::value_type>) {
    return nlohmann::ordered_json(nullptr);
  } else {
    return to_result_json(*out);
  }
}

}  // namespace detail

class CommandTable {
 public:
  // Registers one command. Returns false, and keeps the first entry, when the name is
  // already taken.
  template <typename Body, typename... Specs>
  bool add(std::string name, AbnormalEnd abnormal_end, Body body, Specs... specs) {
    static_assert(std::is_invocable_v<Body&, typename Specs::type&&...>,
                  "the body's parameters must follow the argument specs");
    auto prepare = [body = std::move(body),
                    specs = std::make_tuple(std::move(specs)...)](const shell::Call& call) -> Result<Job> {
      std::tuple<typename Specs::type...> values;
      std::optional<Sentence> failure;
      // In order; the first failing argument decides and later ones are not read.
      [[maybe_unused]] auto read_one = [&](const auto& spec, auto& out) {
        if (failure) return;
        auto read = read_arg(call, spec);
        if (read) {
          out = std::move(*read);
        } else {
          failure = std::move(read.error());
        }
      };
      [&]<std::size_t... I>(std::index_sequence<I...>) {
        (read_one(std::get<I>(specs), std::get<I>(values)), ...);
      }(std::index_sequence_for<Specs...>{});
      if (failure) return fail(std::move(*failure));
      return Job(
          [body, values = std::move(values)]() mutable { return detail::run_body<Body, Specs...>(body, values); });
    };
    return entries_.emplace(std::move(name), CommandEntry{std::move(abnormal_end), std::move(prepare)}).second;
  }

  // Exact byte match on the whole name.
  const CommandEntry* find(std::string_view name) const;
  std::vector<std::string> names() const;

 private:
  std::map<std::string, CommandEntry, std::less<>> entries_;
};

// The product's areas, each in its own file.
void add_native_commands(CommandTable& table);
void add_installer_commands(CommandTable& table);
void add_app_commands(CommandTable& table);
void add_mcp_commands(CommandTable& table);

// The product's table, built once from the four areas.
const CommandTable& product_commands();

}  // namespace jorv::hub
