// ProgramFolder: the folder of the running executable, where config.ini and the local pages live.
#pragma once

#include <string>

namespace tarvik {

// The folder of the running executable, with its trailing '/'.
std::string ProgramFolder();

} // namespace tarvik
