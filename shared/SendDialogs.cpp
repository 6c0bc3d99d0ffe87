// SendDialogs: a fresh ticket or lost key dialog, shown modally and freed when it closes.
#include "SendDialogs.h"

#include "Messages.h"
#include "Unit3.h"
#include "Unit4.h"
#include "Unit5.h"

#include <QPointer>

#include <memory>

namespace tarvik {

namespace {

template<class Dialog>
void runDialog(const ReplyPageViewer &showReply, QWidget *owner)
{
    // Freed however the dialog ends, an error included.
    auto dialog = std::make_unique<Dialog>(showReply, owner);
    if (!owner) {
        // Modal to itself alone: its own loop runs until it closes, and nothing else is blocked.
        dialog->setWindowModality(Qt::WindowModal);
    }
    dialog->exec();
}

} // namespace

void OpenTicketDialog(const ReplyPageViewer &showReply, QWidget *owner)
{
    runDialog<TForm4>(showReply, owner);
}

void WireLostKey(TForm3 *settings, const ReplyPageViewer &showReply, QWidget *owner)
{
    if (!settings)
        return;
    const QPointer<QWidget> guardedOwner(owner);
    const bool owned = owner != nullptr;
    settings->lostKeyHandler = [showReply, guardedOwner, owned] {
        if (owned && !guardedOwner)
            return;
        RunHandled(guardedOwner.data(), [&] { runDialog<TForm5>(showReply, guardedOwner.data()); });
    };
}

} // namespace tarvik
