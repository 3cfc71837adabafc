/*
 * Serves credential entries from a map held in memory, with one mutex taken by every store method
 * and every entry operation. open checks the unavailable switch and returns an entry bound to the
 * store and to one target built by credential_target. Each read, write or remove on that entry
 * does its map work under the store's lock, releases the lock, and only then runs the hook. A hook
 * may therefore call back into the store or block to order other threads. An entry holds a
 * reference to the store, so the store must outlive every entry it opened.
 */
#include "platform/credential_store_memory.hpp"

#include <openssl/crypto.h>

namespace jorv::platform {

class MemoryCredentialEntry : public CredentialEntry {
 public:
  MemoryCredentialEntry(MemoryCredentialStore& store, std::string target) : store_(store), target_(std::move(target)) {}

  std::expected<std::string, CredentialOutcome> read_secret() override {
    // read_locked has already released the lock when the hook runs, and its result is returned
    // unchanged after the hook, whether it was the secret or no_such_entry.
    auto result = read_locked();
    store_.run_hook(MemoryCredentialStore::Op::read, target_);
    return result;
  }

  CredentialOutcome write_secret(std::string_view secret) override {
    const auto result = write_locked(secret);
    store_.run_hook(MemoryCredentialStore::Op::write, target_);
    return result;
  }

  CredentialOutcome remove() override {
    const auto result = remove_locked();
    store_.run_hook(MemoryCredentialStore::Op::remove, target_);
    return result;
  }

 private:
  std::expected<std::string, CredentialOutcome> read_locked() {
    std::scoped_lock lock(store_.mutex_);
    const auto it = store_.entries_.find(target_);
    if (it == store_.entries_.end()) return std::unexpected(CredentialOutcome::no_such_entry);
    return it->second;
  }

  CredentialOutcome write_locked(std::string_view secret) {
    std::scoped_lock lock(store_.mutex_);
    // A refused or oversized write fails before the map is touched, so it neither creates an empty
    // slot nor adds to the write count.
    if (store_.refuse_writes_ || secret.size() > kMaxSecretBytes) return CredentialOutcome::failure;
    // operator[] creates an empty string for a new target, so the wipe below covers zero bytes in
    // that case.
    auto& slot = store_.entries_[target_];
    // The old secret's bytes are wiped before assign can reuse or free its buffer.
    OPENSSL_cleanse(slot.data(), slot.size());
    slot.assign(secret);
    // Only successful writes through entries are counted; put does not add to this count.
    ++store_.writes_;
    return CredentialOutcome::done;
  }

  CredentialOutcome remove_locked() {
    std::scoped_lock lock(store_.mutex_);
    // The refusal is checked before the lookup, so removing a missing target while removes are
    // refused gives failure, not no_such_entry.
    if (store_.refuse_removes_) return CredentialOutcome::failure;
    const auto it = store_.entries_.find(target_);
    if (it == store_.entries_.end()) return CredentialOutcome::no_such_entry;
    OPENSSL_cleanse(it->second.data(), it->second.size());
    store_.entries_.erase(it);
    return CredentialOutcome::done;
  }

  MemoryCredentialStore& store_;
  std::string target_;
};

std::unique_ptr<CredentialEntry> MemoryCredentialStore::open(std::string_view service, std::string_view account) {
  std::scoped_lock lock(mutex_);
  // Entries opened before the store became unavailable keep working, because only open reads this
  // switch.
  if (unavailable_) return nullptr;
  return std::make_unique<MemoryCredentialEntry>(*this, credential_target(service, account));
}

void MemoryCredentialStore::set_unavailable(bool unavailable) {
  std::scoped_lock lock(mutex_);
  unavailable_ = unavailable;
}
void MemoryCredentialStore::refuse_writes(bool refuse) {
  std::scoped_lock lock(mutex_);
  refuse_writes_ = refuse;
}
void MemoryCredentialStore::refuse_removes(bool refuse) {
  std::scoped_lock lock(mutex_);
  refuse_removes_ = refuse;
}
void MemoryCredentialStore::set_hook(Hook hook) {
  std::scoped_lock lock(mutex_);
  hook_ = std::move(hook);
}

void MemoryCredentialStore::put(const std::string& target, std::string secret) {
  std::scoped_lock lock(mutex_);
  // put skips the size limit, the refusal switches, the hook and the write count, and it does not
  // wipe the value it replaces.
  entries_[target] = std::move(secret);
}
void MemoryCredentialStore::erase(const std::string& target) {
  std::scoped_lock lock(mutex_);
  entries_.erase(target);
}
std::optional<std::string> MemoryCredentialStore::get(const std::string& target) const {
  std::scoped_lock lock(mutex_);
  const auto it = entries_.find(target);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}
std::size_t MemoryCredentialStore::size() const {
  std::scoped_lock lock(mutex_);
  return entries_.size();
}
std::size_t MemoryCredentialStore::write_count() const {
  std::scoped_lock lock(mutex_);
  return writes_;
}

void MemoryCredentialStore::run_hook(Op op, const std::string& target) {
  // The hook is copied under the lock and called after the lock is released. A set_hook that runs
  // meanwhile cannot replace the function during the call, and the hook can lock the store without
  // deadlock.
  Hook hook;
  {
    std::scoped_lock lock(mutex_);
    hook = hook_;
  }
  if (hook) hook(op, target);
}

}  // namespace jorv::platform
