// Store faults and orderings that only the in-memory store can produce on demand, with
// the operations talking to the development service.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "native/account_summary.hpp"
#include "native/pairing.hpp"
#include "platform/credential_store_memory.hpp"
#include "service_test.hpp"

namespace jorv::native {
namespace {

using Op = platform::MemoryCredentialStore::Op;

const std::string kPendingTarget = "pending-hub-pairing.com.corvilane.native";
const std::string kActiveTarget = "active-hub-device.com.corvilane.native";

class StoreFaultTest : public ServiceTest {
 protected:
  void SetUp() override {
    platform::testing::use_credential_store(store_);
    ServiceTest::SetUp();
  }
  void TearDown() override {
    store_->set_hook({});
    platform::testing::use_credential_store(nullptr);
  }

  void approve_pending() {
    ASSERT_TRUE(begin_pairing("PC"));
    service_->control("/dev/approve");
  }

  void pair() {
    approve_pending();
    ASSERT_TRUE(poll_pairing());
  }

  std::shared_ptr<platform::MemoryCredentialStore> store_ = std::make_shared<platform::MemoryCredentialStore>();
};

TEST_F(StoreFaultTest, SignOutDuringSummarySaveLeavesTheHubSignedOut) {
  pair();
  service_->control("/dev/account", {{"email", "new@example.com"}});
  const auto summary_thread = std::this_thread::get_id();
  int summary_reads = 0;
  std::future<Status> sign_out;
  // The summary has read the record (its second read: the first one signs the request)
  // and has not yet written it back. A sign-out now runs as far as it can get.
  store_->set_hook([&](Op op, const std::string& target) {
    if (op != Op::read || target != kActiveTarget || std::this_thread::get_id() != summary_thread) return;
    if (++summary_reads != 2) return;
    sign_out = std::async(std::launch::async, [] { return disconnect_device(); });
    (void)sign_out.wait_for(std::chrono::seconds(3));
  });
  auto catalog = fetch_catalog();
  ASSERT_EQ(summary_reads, 2);
  const auto signed_out = sign_out.get();
  ASSERT_TRUE(signed_out) << signed_out.error();
  // A sign-out that reported success leaves no device behind.
  EXPECT_FALSE(store_->get(kActiveTarget));
  EXPECT_FALSE(connection_state()->linked);
  EXPECT_TRUE(catalog) << "the summary finished before the sign-out deleted the record";
}

TEST_F(StoreFaultTest, SummaryWritesOnlyWhenTheAccountChanged) {
  pair();
  service_->control("/dev/account", {{"email", "a@example.com"}, {"username", "A"}, {"avatar_url", "https://x/a.png"}});
  ASSERT_TRUE(fetch_catalog());
  const auto writes = store_->write_count();
  ASSERT_TRUE(fetch_catalog());
  EXPECT_EQ(store_->write_count(), writes) << "same account, no write";

  struct Change {
    nlohmann::json account;
  };
  const Change changes[] = {
      {{{"email", "a@example.com"}, {"username", "A"}, {"avatar_url", "https://x/b.png"}}},
      {{{"email", "A@example.com"}, {"username", "A"}, {"avatar_url", "https://x/b.png"}}},
  };
  for (const auto& c : changes) {
    service_->control("/dev/account", c.account);
    const auto before = store_->write_count();
    auto catalog = fetch_catalog();
    ASSERT_TRUE(catalog);
    EXPECT_EQ(store_->write_count(), before + 1);
    EXPECT_EQ(connection_state()->account->email, c.account["email"]);
  }

  service_->control("/dev/account", {{"email", "c@example.com"}});
  store_->refuse_writes(true);
  EXPECT_EQ(fetch_catalog().error(), "Device data could not be saved securely.");
  store_->refuse_writes(false);
  EXPECT_EQ(connection_state()->account->email, "A@example.com");
}

TEST_F(StoreFaultTest, ApprovalWithAPendingEntryThatCannotBeCleared) {
  approve_pending();
  store_->refuse_removes(true);
  auto status = poll_pairing();
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(status->status, "approved");
  // Both entries now; the pending one is still read, the active one decides the state.
  EXPECT_TRUE(store_->get(kPendingTarget));
  EXPECT_TRUE(pending_pairing().value());
  EXPECT_TRUE(connection_state()->linked);
  EXPECT_EQ(begin_pairing("PC").error(), "This Hub is already connected to a Corvilane account.");
}

TEST_F(StoreFaultTest, ApprovalWhenTheStoreGoesAwayBeforeTheDelete) {
  approve_pending();
  store_->set_hook([&](Op op, const std::string& target) {
    if (op == Op::write && target == kActiveTarget) store_->set_unavailable(true);
  });
  EXPECT_EQ(poll_pairing().error(), "Windows Credential Manager is unavailable.");
  EXPECT_TRUE(store_->get(kActiveTarget)) << "the computer stays linked";
  EXPECT_TRUE(store_->get(kPendingTarget));
}

TEST_F(StoreFaultTest, PendingSaveFailureLeavesNothingAndTheNextCallStartsAfresh) {
  store_->refuse_writes(true);
  EXPECT_EQ(begin_pairing("PC").error(), "Device data could not be saved securely.");
  EXPECT_EQ(store_->size(), 0u);
  store_->refuse_writes(false);
  ASSERT_TRUE(begin_pairing("PC"));
  const auto starts = requests_to("/api/native/start");
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_NE(starts[0]["body"], starts[1]["body"]) << "a new key for the new pairing";
}

TEST_F(StoreFaultTest, ExpiredPairingThatCannotBeCleared) {
  ASSERT_TRUE(begin_pairing("PC"));
  auto record = *load_pending_device().value();
  record.expires_at = 0;
  ASSERT_TRUE(save_pending_device(record));

  store_->refuse_removes(true);
  EXPECT_EQ(pending_pairing().error(), "Could not clear expired pairing.");
  EXPECT_EQ(begin_pairing("PC").error(), "Could not clear expired pairing.");
  store_->refuse_removes(false);

  store_->set_hook([&](Op op, const std::string&) {
    if (op == Op::read) store_->set_unavailable(true);
  });
  EXPECT_EQ(pending_pairing().error(), "Windows Credential Manager is unavailable.");
  EXPECT_TRUE(store_->get(kPendingTarget));
}

TEST_F(StoreFaultTest, SignOutWhenTheLocalEntryCannotBeCleared) {
  pair();
  // The entry vanishes after the sign-out request has read it.
  store_->set_hook([&](Op op, const std::string& target) {
    if (op == Op::read && target == kActiveTarget) store_->erase(kActiveTarget);
  });
  EXPECT_EQ(disconnect_device().error(), "Windows could not clear the saved Corvilane connection.");
  store_->set_hook({});

  pair();
  store_->refuse_removes(true);
  EXPECT_EQ(disconnect_device().error(), "Windows could not clear the saved Corvilane connection.");
  store_->refuse_removes(false);

  clear_entries();
  pair();
  store_->set_hook([&](Op op, const std::string& target) {
    if (op == Op::read && target == kActiveTarget) store_->set_unavailable(true);
  });
  EXPECT_EQ(disconnect_device().error(), "Windows Credential Manager is unavailable.");
  EXPECT_TRUE(store_->get(kActiveTarget));
}

}  // namespace
}  // namespace jorv::native
