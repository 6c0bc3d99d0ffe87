// ReplyPage: sending a dialog's message and showing the provider's reply page.
#include "ReplyPage.h"

#include "AccountStore.h"
#include "WebPost.h"

#include <QDialog>
#include <QPointer>

#include <string>

namespace tarvik {

void PostAndShowReply(QDialog &dialog, TWebPost &post, const ReplyPageViewer &showReply)
{
    // The event loop runs while the reply is read: the dialog (and the poster, its child) may be
    // closed or even freed before Post() returns.
    const QPointer<QDialog> alive(&dialog);
    const bool sent = post.Post();
    if (!alive || !sent)
        return;

    const std::string replyFile = ReplyFilePath();
    post.SaveToFile(replyFile);
    dialog.accept();
    if (showReply)
        showReply(QString::fromStdString(replyFile));
}

} // namespace tarvik
