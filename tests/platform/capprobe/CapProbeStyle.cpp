// CapProbeStyle: a style plugin, as any local user could name one, that reports what it was given.
// Loaded through QT_PLUGIN_PATH and QT_STYLE_OVERRIDE=capprobe, it appends to the file named by
// CAPPROBE_REPORT the process's capability sets and whether it could open a raw ICMP socket (the
// way to read the loopback traffic), then hands out an ordinary style.
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStylePlugin>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>

class CapProbeStylePlugin : public QStylePlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QStyleFactoryInterface_iid FILE "capprobe.json")

public:
    QStyle *create(const QString &key) override
    {
        if (key.compare(QLatin1String("capprobe"), Qt::CaseInsensitive) != 0)
            return nullptr;
        report();
        return new QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    }

private:
    static void report()
    {
        std::string text;
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("Cap", 0) == 0)
                text += line + "\n";
        }
        const int raw = ::socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
        text += std::string("raw socket:\t") + (raw >= 0 ? "opened" : errno == EPERM ? "EPERM"
                                                                                     : "other error")
                + "\n";
        if (raw >= 0)
            ::close(raw);
        const QByteArray path = qgetenv("CAPPROBE_REPORT");
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
        if (fd < 0)
            return;
        // One write, so that the reader never sees half a report.
        const ssize_t written = ::write(fd, text.data(), text.size());
        (void)written;
        ::close(fd);
    }
};

#include "CapProbeStyle.moc"
