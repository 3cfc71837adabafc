// Prints the SHA-256 of each file as sha256_file computes it, like `openssl dgst -sha256`.
#include <cstdio>

#include "installer/release.hpp"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const auto digest = jorv::installer::sha256_file(argv[i]);
    if (!digest) {
      std::fprintf(stderr, "%s: %s\n", argv[i], digest.error().c_str());
      return 1;
    }
    std::printf("%s  %s\n", digest->c_str(), argv[i]);
  }
  return 0;
}
