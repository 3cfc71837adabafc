#pragma once
// A credential store held in memory, for the faults a real store cannot be made to
// produce on demand: an unreachable store, a secret of odd length, a refused write or
// delete, and hooks that run inside an operation to order concurrent callers.
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "platform/credential_store.hpp"

namespace jorv::platform {

class MemoryCredentialStore : public CredentialStore {
 public:
  enum class Op { read, write, remove };
  // Runs right after each operation of an opened entry, outside the store's lock.
  using Hook = std::function<void(Op op, const std::string& target)>;

  std::unique_ptr<CredentialEntry> open(std::string_view service, std::string_view account) override;

  // Fault switches.
  void set_unavailable(bool unavailable);
  void refuse_writes(bool refuse);
  void refuse_removes(bool refuse);
  void set_hook(Hook hook);

  // Direct access by target name, bypassing faults and hooks.
  void put(const std::string& target, std::string secret);
  void erase(const std::string& target);
  std::optional<std::string> get(const std::string& target) const;
  std::size_t size() const;
  std::size_t write_count() const;

 private:
  friend class MemoryCredentialEntry;
  void run_hook(Op op, const std::string& target);

  mutable std::mutex mutex_;
  std::map<std::string, std::string> entries_;
  bool unavailable_ = false;
  bool refuse_writes_ = false;
  bool refuse_removes_ = false;
  std::size_t writes_ = 0;
  Hook hook_;
};

}  // namespace jorv::platform
