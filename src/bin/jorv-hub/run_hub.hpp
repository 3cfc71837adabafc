#pragma once

namespace jorv::hub {

// The hub's start-up. Returns only when the launch switch started Lumenframe; otherwise
// the shell's event loop keeps the thread until the process ends.
void run_hub(int argc, char** argv);

}  // namespace jorv::hub
