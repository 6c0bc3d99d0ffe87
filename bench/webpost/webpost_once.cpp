// webpost_once: posts a support ticket once with TWebPost to 127.0.0.1 (port 80) and reports the
// size of the reply and the process's peak memory, for the form poster's benchmark.
//
//   webpost_once --write-body FILE   writes the urlencoded body it posts to FILE and exits
//   webpost_once [--server HOST]     posts once; prints "bytes=N maxrss_kib=M"; exit 1 on failure
#include "WebPost.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>
#include <cstring>
#include <sys/resource.h>

using tarvik::TWebPost;

namespace {

// The five pairs of a support ticket, with a message of a few lines.
void fillTicket(TWebPost &post)
{
    std::string message;
    for (int i = 0; i < 40; ++i)
        message += "Line " + std::to_string(i) + " of the message: the site shows an error 500 & more.\r\n";
    const std::pair<const char *, std::string> pairs[] = {
        {"name", "Jo Smith"},
        {"from", "jo@example.org"},
        {"to", "support@brellic.example"},
        {"subject", "Ticket from the control center"},
        {"message", message},
    };
    post.Items().Clear();
    for (const auto &p : pairs) {
        post.Items().Add(p.first, p.second);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    TWebPost post;
    post.Server = QStringLiteral("127.0.0.1");
    post.Action = QStringLiteral("z33orove.pl");
    fillTicket(post);

    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--write-body") == 0 && i + 1 < argc) {
            QFile file(QString::fromLocal8Bit(argv[i + 1]));
            const std::string body = TWebPost::EncodeBody(post.Items());
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
                || file.write(body.data(), qint64(body.size())) != qint64(body.size())) {
                std::fprintf(stderr, "webpost_once: cannot write %s\n", argv[i + 1]);
                return 2;
            }
            return 0;
        }
        if (std::strcmp(argv[i], "--server") == 0 && i + 1 < argc)
            post.Server = QString::fromLocal8Bit(argv[++i]);
    }

    post.OnError = [](TWebPost *, const QString &text, int code) {
        std::fprintf(stderr, "webpost_once: error %d: %s\n", code, qPrintable(text));
    };
    if (!post.Post())
        return 1;
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("bytes=%zu maxrss_kib=%ld\n", post.Response().size(), usage.ru_maxrss);
    return 0;
}
