#pragma once
// The page permissions of the window "main": the operations of the shell the page may call.
#include <string_view>

#include "shell/permissions.hpp"

namespace jorv::hub {

// The 102 grants; open_url is scoped to https on website_origin and http on 127.0.0.1.
shell::PermissionTable hub_permissions(std::string_view website_origin);

}  // namespace jorv::hub
