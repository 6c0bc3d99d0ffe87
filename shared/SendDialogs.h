// SendDialogs: how both programs open the dialogs that send to the provider: ticket and lost key.
#pragma once

#include "FormMail.h"

class QWidget;

namespace tarvik {

class TForm3;

// Creates a new support ticket dialog, shows it modally and frees it when it closes, however it
// ends. With an owner the dialog is modal to the whole program; without one (the tray launcher)
// it blocks no other window, so the rest of the program stays usable while it is up.
void OpenTicketDialog(const ReplyPageViewer &showReply, QWidget *owner);

// Makes the settings dialog's "&Lost Key" open a new lost key dialog the same way.
void WireLostKey(TForm3 *settings, const ReplyPageViewer &showReply, QWidget *owner);

} // namespace tarvik
