// FormMail: what the two message dialogs share: the provider's form-mail script, the text of a
// memo as sent, and showing the reply page.
#pragma once

#include <QString>

#include <functional>
#include <string>

class QDialog;
class QPlainTextEdit;

namespace tarvik {

class TWebPost;

// Points post at the provider's form-mail script.
void UseFormMail(TWebPost &post);

// A memo's text as the messages carry it: lines broken by CR LF, every other character as typed.
QString MemoText(const QPlainTextEdit *memo);

// Shows the reply file (its full path): the control center in its web view, the tray launcher
// in the default browser.
using ReplyPageViewer = std::function<void(const QString &replyFilePath)>;

// Saves reply as the reply file at path: owner-only, replacing whatever stands there (a link is
// replaced, not followed). Throws std::runtime_error when it cannot.
void SaveReplyFile(const std::string &path, const std::string &reply);

// Posts what the dialog put into post. Once the whole reply is in, saves it as the reply file
// (r.htm beside the program), closes the dialog and hands the file to showReply. A failed post
// (already reported by the poster), or a dialog closed while the post ran, leaves everything as
// it is. A reply file that cannot be written throws before the dialog closes.
void PostAndShowReply(QDialog &dialog, TWebPost &post, const ReplyPageViewer &showReply);

} // namespace tarvik
