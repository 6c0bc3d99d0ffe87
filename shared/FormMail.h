// FormMail: what the two message dialogs share: the provider's form-mail script, the text of a
// memo as sent, and showing the reply page.
#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <string>

class QDialog;
class QPlainTextEdit;

namespace tarvik {

class TWebPost;

// Points post at the provider's form-mail script; an error that leaves the message unsent says
// so first.
void UseFormMail(TWebPost &post);

// A memo's text as the messages carry it: lines broken by CR LF, every other character as typed.
QString MemoText(const QPlainTextEdit *memo);

// A reply saved as the reply file: its full path, and the address it came from (where its own
// relative pictures, style sheets and links point). A viewer that only opens the file may take
// it as the path.
struct ReplyPage {
    QString filePath;
    QUrl sourceUrl;
    operator QString() const { return filePath; }
};

// Shows the reply: the control center in its web view, the tray launcher in the default browser.
using ReplyPageViewer = std::function<void(const ReplyPage &reply)>;

// Saves reply as the reply file at path: owner-only, replacing whatever stands there (a link is
// replaced, not followed). Throws std::runtime_error when it cannot.
void SaveReplyFile(const std::string &path, const std::string &reply);

// Posts what the dialog put into post. Once the whole reply is in, saves it as the reply file
// (r.htm beside the program), closes the dialog and hands the file to showReply. A failed post
// (already reported by the poster), or a dialog closed while the post ran, leaves everything as
// it is. A reply file that cannot be written throws before the dialog closes.
void PostAndShowReply(QDialog &dialog, TWebPost &post, const ReplyPageViewer &showReply);

} // namespace tarvik
