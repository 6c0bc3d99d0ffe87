// ProgramStart: the first steps of both programs' start-up, taken before the application exists.
#pragma once

#include "WindowPlacement.h"

namespace tarvik {

// In this order: gives up the capabilities the program was started with (before anything the
// environment can steer is loaded: no plugin runs with a capability the executable was given by
// setcap or its parent passed on); answers --help and --version and a missing display
// (PrepareStart); says once on standard error why config.ini is kept per user when the program's
// folder may be written by others. Returns the status to end with, or -1: go on.
int BeginStart(int &argc, char **&argv, const ProgramIdentity &program);

} // namespace tarvik
