#pragma once
// Release envelopes for the fuzz targets: the fixed key they verify with (the development
// release key's public half), signing with its private half, and a mutator that changes
// the payload and signs it again so that inputs get past the signature into the payload
// rules.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "installer/release.hpp"

namespace jorv::fuzz {

const installer::ReleaseKey& dev_release_key();

// "nrel1.<payload>.<signature>" over exactly these payload bytes.
std::string sign_envelope(std::string_view payload);

// A custom mutator's body. When data holds an envelope (with any text around it, which is
// kept), its payload is decoded, mutated with libFuzzer's own mutations and signed again;
// otherwise, and now and then anyway, the bytes themselves are mutated.
std::size_t mutate_envelope(std::uint8_t* data, std::size_t size, std::size_t max_size, unsigned int seed);

}  // namespace jorv::fuzz
