/*
 * Registers the device commands: starting a pairing under a label, polling it, reading a saved
 * pending pairing and the saved connection state, fetching the catalog and signing out.
 */
#include "hub/command_table.hpp"
#include "native/account_summary.hpp"
#include "native/pairing.hpp"

namespace jorv::hub {

void add_native_commands(CommandTable& table) {
  // Only this command reads an argument, the "label" string; each of the others takes none.
  table.add(
      "native_begin_pairing", "Device setup stopped unexpectedly.",
      [](std::string label) { return native::begin_pairing(label); }, string_arg("label"));
  table.add("native_poll_pairing", "Device check stopped unexpectedly.", [] { return native::poll_pairing(); });
  table.add("native_pending_pairing", "Saved pairing check stopped unexpectedly.",
            [] { return native::pending_pairing(); });
  table.add("native_connection_state", "Saved connection check stopped unexpectedly.",
            [] { return native::connection_state(); });
  table.add("native_catalog", "Catalog check stopped unexpectedly.", [] { return native::fetch_catalog(); });
  table.add("native_sign_out", "Account sign-out stopped unexpectedly.", [] { return native::disconnect_device(); });
}

}  // namespace jorv::hub
