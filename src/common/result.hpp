#pragma once
// The one error type of every fallible operation: a short user-facing sentence.
#include <expected>
#include <string>

namespace jorv {

using Sentence = std::string;

template <typename T>
using Result = std::expected<T, Sentence>;

// Result of an operation that yields no value.
using Status = Result<void>;

inline std::unexpected<Sentence> fail(Sentence sentence) { return std::unexpected(std::move(sentence)); }

}  // namespace jorv
