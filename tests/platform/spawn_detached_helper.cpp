// spawn_detached_helper PROGRAM [ARGS...]: starts PROGRAM detached and exits 0, or
// prints the error and exits 1.
#include <iostream>

#include "platform/process.hpp"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  jorv::platform::SpawnOptions options;
  options.program = argv[1];
  for (int i = 2; i < argc; ++i) options.args.emplace_back(argv[i]);
  auto started = jorv::platform::spawn_detached(options);
  if (!started) {
    std::cerr << started.error() << "\n";
    return 1;
  }
  return 0;
}
