#pragma once
// The value of a Result that a test goes on with. A failure ends the test with its sentence
// (GoogleTest reports the exception) instead of reading a value that is not there.
#include <stdexcept>
#include <utility>

#include "common/result.hpp"

namespace jorv::testing {

template <typename T>
T checked(Result<T> result) {
  if (!result) throw std::runtime_error("unexpected failure: " + result.error());
  return std::move(*result);
}

}  // namespace jorv::testing
