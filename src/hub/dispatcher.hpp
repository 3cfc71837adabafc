#pragma once
// The shell's command handler for the page's named commands.
#include <functional>

#include "hub/command_table.hpp"
#include "hub/runtime.hpp"
#include "shell/call.hpp"

namespace jorv::hub {

// Called on the main thread. When the name is one of the product's commands, starts
// its command function on the async runtime with the whole call and returns true at
// once; the task answers later. Any other name returns false and leaves the call
// unanswered.
bool dispatch_ipc_command(shell::Call& call) noexcept;

// The same against any table and runtime (tests build their own). The runtime is asked
// for only once the name has matched, and a runtime that cannot be had (a thread that
// cannot be started) still gets the call its one answer.
bool dispatch(const CommandTable& table, const std::function<Runtime&()>& runtime, shell::Call& call) noexcept;
bool dispatch(const CommandTable& table, Runtime& runtime, shell::Call& call) noexcept;

}  // namespace jorv::hub
