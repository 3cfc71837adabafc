#pragma once
// The account summary of a paired hub, and sign-out.
#include "common/result.hpp"
#include "native/account_records.hpp"

namespace jorv::native {

// Asks the service for the connected account and keeps the stored copy current.
[[nodiscard]] Result<Catalog> fetch_catalog();

// Tells the service this computer signs out, then forgets the device locally.
[[nodiscard]] Status disconnect_device();

}  // namespace jorv::native
