// FormMail: the form-mail script, memo texts, and sending a message to show the reply page.
#include "FormMail.h"

#include "AccountStore.h"
#include "FileIo.h"
#include "ProviderEndpoints.h"
#include "WebPost.h"

#include <QDialog>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextDocument>

#include <stdexcept>
#include <string>

namespace tarvik {

namespace {

// Said before the reason when the provider was never reached: the customer must not take the
// message for delivered, nor fear that what was typed is lost.
const char *const NotSentText = "Your message was NOT sent. It stays in this window, so you can send it again.";

} // namespace

void UseFormMail(TWebPost &post)
{
    post.Server = QString::fromUtf8(ProviderEndpoints::FormMailServer);
    post.Action = QStringLiteral("z33orove.pl");
    post.NotSentNote = QString::fromUtf8(NotSentText);
}

QString MemoText(const QPlainTextEdit *memo)
{
    QString text = memo->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1String("\r\n"));
    text.replace(QChar::LineSeparator, QLatin1String("\r\n"));
    return text;
}

void SaveReplyFile(const std::string &path, const std::string &reply)
{
    // The reply may echo what was sent, a password included: owner-only. A new file renamed
    // into place, so that whatever stands at the path (a link planted there) is replaced and
    // never written through.
    if (!ReplaceFile(path, reply.data(), reply.size(), 0600))
        throw std::runtime_error("Cannot create file");
}

void PostAndShowReply(QDialog &dialog, TWebPost &post, const ReplyPageViewer &showReply)
{
    // The event loop runs while the reply is read: the dialog (and the poster, its child) may be
    // closed or even freed before Post() returns.
    const QPointer<QDialog> alive(&dialog);
    const bool sent = post.Post();
    if (!alive || !sent)
        return;

    const std::string replyFile = ReplyFilePath();
    SaveReplyFile(replyFile, post.Response());
    dialog.accept();
    if (showReply)
        showReply(ReplyPage{QString::fromStdString(replyFile), post.ResponseUrl()});
}

} // namespace tarvik
