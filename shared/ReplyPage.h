// ReplyPage: how a program shows the provider's reply page after a message was sent.
#pragma once

#include <QString>

#include <functional>

class QDialog;

namespace tarvik {

class TWebPost;

// Shows the reply file (its full path): the control center in its web view, the tray launcher
// in the default browser.
using ReplyPageViewer = std::function<void(const QString &replyFilePath)>;

// Posts what the dialog put into post. Once the whole reply is in, saves it as the reply file
// (r.htm beside the program), closes the dialog and hands the file to showReply. A failed post
// (already reported by the poster), or a dialog closed while the post ran, leaves everything as
// it is. A reply file that cannot be written throws before the dialog closes.
void PostAndShowReply(QDialog &dialog, TWebPost &post, const ReplyPageViewer &showReply);

} // namespace tarvik
