// Capabilities: giving up, at start-up, every capability the program was started with.
#pragma once

#include <string>

namespace tarvik {

// Gives up every capability of the process: effective, permitted, inheritable and ambient. A
// GUI program loads code the environment names (the toolkit's plugins, input methods, themes),
// so whoever may start it would run that code with whatever the executable's file capabilities
// or its parent handed it. Call it first thing in main(): capabilities belong to a thread, so
// no other thread may have been started yet. Run by real root (uid 0) it leaves them alone:
// there they are the norm, and dropping them would change nothing of what root may do.
// Returns an empty string when the process holds no capability afterwards, else what failed.
std::string DropCapabilities();

} // namespace tarvik
