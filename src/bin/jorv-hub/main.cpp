#include "bin/jorv-hub/run_hub.hpp"
#include "common/build_config.hpp"

int main(int argc, char** argv) {
  jorv::install_build_config(jorv::compiled_build_config());
  jorv::hub::run_hub(argc, argv);
  return 0;
}
