// ReplyPage: how a program shows the provider's reply page after a message was sent.
#pragma once

#include <QString>

#include <functional>

namespace tarvik {

// Shows the reply file (its full path): the control center in its web view, the tray launcher
// in the default browser.
using ReplyPageViewer = std::function<void(const QString &replyFilePath)>;

} // namespace tarvik
