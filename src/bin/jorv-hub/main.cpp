#include "bin/jorv-hub/run_hub.hpp"
#include "common/build_config.hpp"
#include "platform/process.hpp"

int main(int argc, char** argv) {
  jorv::install_build_config(jorv::compiled_build_config());
  // Before any thread: the shortcut's PowerShell run is waited for, also when whatever
  // started the hub ignores SIGCHLD.
  jorv::platform::reap_own_children();
  jorv::hub::run_hub(argc, argv);
  return 0;
}
