// ProgramStart: the capability drop, the terminal's answers and the file places' notice.
#include "ProgramStart.h"

#include "Capabilities.h"
#include "FilePlaces.h"

#include <cstdio>
#include <string>

namespace tarvik {

int BeginStart(int &argc, char **&argv, const ProgramIdentity &program)
{
    const std::string dropped = DropCapabilities();
    if (!dropped.empty()) {
        std::fprintf(stderr, "%s: cannot give up the capabilities it was started with: %s\n", program.command,
                     dropped.c_str());
        return 1;
    }
    // --help, --version and a missing display are answered before Qt needs a display.
    std::string out, err;
    const int status = PrepareStart(argc, argv, program, &out, &err);
    std::fputs(out.c_str(), stdout);
    std::fputs(err.c_str(), stderr);
    if (status >= 0)
        return status;
    // A copy in a folder that others may write keeps its files per user; it says so once.
    const std::string notice = PlacesNotice(PlacesFor(CurrentPlaceInputs()));
    if (!notice.empty())
        std::fprintf(stderr, "%s: %s\n", program.command, notice.c_str());
    return -1;
}

} // namespace tarvik
