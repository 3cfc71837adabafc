// A process whose shared client cannot be created: every request fails the same way,
// and a signed request without a device never creates the client.
#include <gtest/gtest.h>

#include "common/build_config.hpp"
#include "crypto/ecdsa_sign.hpp"
#include "native/device_records.hpp"
#include "native/release_requests.hpp"
#include "native/signed_request.hpp"
#include "net/account_service.hpp"
#include "net/http_client.hpp"
#include "platform/credential_store_memory.hpp"
#include "platform/random.hpp"

namespace jorv {
namespace {

// Client creation is made to fail, then requests run in one process. A signed request with no
// device is refused before the client is created. After the first unsigned request, every request
// gets the same setup error.
TEST(NetworkSetupFailure, IsKeptForTheLifeOfTheProcess) {
  install_build_config({"https://127.0.0.1:9", "", "", "", true});
  platform::testing::use_credential_store(std::make_shared<platform::MemoryCredentialStore>());
  net::testing::fail_client_creation();

  // With no saved device, the signed request fails with the connect-first message before touching
  // the network layer.
  EXPECT_EQ(native::signed_json_post("/api/native/catalog").error(),
            "Connect this Hub to your Corvilane account first.");
  EXPECT_FALSE(net::testing::client_cell_filled()) << "no device, no client";

  // The first request that needs the client tries to create it. The failure is stored, so the cell
  // is filled and later calls repeat the same error.
  EXPECT_EQ(net::unsigned_post("/api/native/start", "{}").error(), "Network setup failed.");
  EXPECT_TRUE(net::testing::client_cell_filled());
  EXPECT_EQ(net::unsigned_post("/api/native/poll", "{}").error(), "Network setup failed.");

  const auto key = crypto::P256PrivateKey::generate(platform::secure_random);
  // A saved device lets signed requests get past the device check and reach the failed client.
  ASSERT_TRUE(native::save_active_device({"d", "t", *key.pkcs8_pem(), std::nullopt}));
  EXPECT_EQ(native::fetch_release_envelope().error(), "Network setup failed.");
  EXPECT_EQ(native::request_download("1.0.0", "lumenframe.exe", 5).error(), "Network setup failed.");
  // Clears the test credential store so later tests in the process do not see this device.
  platform::testing::use_credential_store(nullptr);
}

}  // namespace
}  // namespace jorv
