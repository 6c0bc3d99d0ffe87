// StartWindows: the control center's long-lived windows up to the start screen, wired as the
// program's start-up wires them; the web view is each test's own business.
#pragma once

#include "Unit1.h"
#include "Unit3.h"
#include "Unit6.h"

namespace tarvik::cc {

struct StartWindows {
    TForm1 form1;
    TForm3 form3;
    TForm6 form6{&form1};
    StartWindows()
    {
        form3.setAttribute(Qt::WA_QuitOnClose, false);
        form1.setSettingsDialog(&form3);
        form1.setStartScreen(&form6);
    }
};

} // namespace tarvik::cc
