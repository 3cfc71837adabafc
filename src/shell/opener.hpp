#pragma once
// The opener component (area "opener"): opens URLs with the system's default handler, and
// takes over the page's link clicks that would leave the page.
#include <memory>

#include "shell/component.hpp"

namespace jorv::shell {

std::unique_ptr<Component> make_opener();

// The script that hands such link clicks to open_url.
std::string link_takeover_script();

}  // namespace jorv::shell
