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

void UseFormMail(TWebPost &post)
{
    post.Server = QString::fromUtf8(ProviderEndpoints::FormMailServer);
    post.Action = QStringLiteral("z33orove.pl");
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
        showReply(QString::fromStdString(replyFile));
}

} // namespace tarvik
