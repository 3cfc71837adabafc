#include "bin/jorv-mcp/launcher.hpp"
#include "common/build_config.hpp"

int main(int argc, char** argv) {
  jorv::install_build_config(jorv::compiled_build_config());
  return jorv::launcher::run_launcher(argc, argv);
}
