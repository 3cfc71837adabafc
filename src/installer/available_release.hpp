#pragma once
// The offered release, asked of the account service: part of jorv_installer, not of the
// verification library that the launcher links.
#include "common/result.hpp"
#include "installer/release.hpp"

namespace jorv::installer {

// The release the account service offers now, verified; nothing is written.
[[nodiscard]] Result<Release> available_release();

}  // namespace jorv::installer
