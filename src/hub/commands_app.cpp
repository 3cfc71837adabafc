#include "hub/command_table.hpp"

namespace jorv::hub {

void add_app_commands(CommandTable& table) { (void)table; }

}  // namespace jorv::hub
