// bench_dispatch: time from a double-click on a task row to the web engine's request for its page.
//
// Builds the control center's windows as the program's start-up does, with a complete account on
// 127.0.0.1 written to config.ini beside this executable, and a small HTTP server on
// 127.0.0.1:2082 that answers every request with a short page. A request interceptor on the web
// view's profile stamps the first request for the task's page; each repetition double-clicks the
// row's centre and measures up to that stamp. Prints one line per repetition and a summary line
// "dispatch_ms median=<ms> max=<ms> n=<count> handler_median=<ms> engine_median=<ms>": handler is the
// part spent in the double-click handler itself, before the web engine takes over; engine is the
// time from a bare setUrl on the same view to the same request, the web engine's own share.
#include "Fonts.h"
#include "Messages.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Stamps the first request whose path is the armed one.
class Stamp : public QWebEngineUrlRequestInterceptor {
public:
    // Called while no request for the page can be pending.
    void arm(const QString &path)
    {
        m_path = path;
        m_hit.store(false);
    }
    bool hit() const { return m_hit.load(); }
    Clock::time_point when() const { return m_when; }

    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        const auto now = Clock::now();
        if (!m_hit.load() && !m_path.isEmpty() && info.requestUrl().path() == m_path) {
            m_when = now;
            m_hit.store(true);
        }
    }

private:
    QString m_path;
    std::atomic<bool> m_hit{false};
    Clock::time_point m_when;
};

// Answers every request on 127.0.0.1:2082 with a short page and closes the connection.
class PageServer : public QTcpServer {
public:
    bool start() { return listen(QHostAddress::LocalHost, 2082); }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QTcpSocket(this);
        socket->setSocketDescriptor(descriptor);
        auto *buffer = new QByteArray;
        connect(socket, &QTcpSocket::readyRead, socket, [socket, buffer] {
            buffer->append(socket->readAll());
            if (!buffer->contains("\r\n\r\n"))
                return;
            const QByteArray body = "<html><head><title>Page</title></head><body>page</body></html>";
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: "
                          + QByteArray::number(body.size()) + "\r\n\r\n" + body);
            socket->disconnectFromHost();
        });
        connect(socket, &QTcpSocket::disconnected, socket, [socket, buffer] {
            delete buffer;
            socket->deleteLater();
        });
    }
};

// Runs the event loop until pred holds or the time is up. It sleeps between events rather than
// spinning, so the web engine's threads keep the machine's cores.
template<typename Pred>
bool waitFor(Pred pred, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    QTimer ticker;
    ticker.start(2);
    while (!pred()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

} // namespace

int main(int argc, char *argv[])
{
    int repetitions = 20;
    if (argc > 1)
        repetitions = std::max(1, atoi(argv[1]));

    tarvik::Application app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Tarvik"));
    QCoreApplication::setApplicationName(QStringLiteral("tarvik"));
    tarvik::Messages::setTitle(QStringLiteral("Tarvik XP Client r1.00"));
    tarvik::InstallFontSubstitutions();

    {
        QFile ini(QCoreApplication::applicationDirPath() + QStringLiteral("/config.ini"));
        if (!ini.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(ini.fileName()));
            return 1;
        }
        ini.write("[Account Information]\r\ndomain=127.0.0.1\r\nusername=bench\r\np=bench\r\n");
    }

    PageServer server;
    if (!server.start()) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1:2082: %s\n", qPrintable(server.errorString()));
        return 1;
    }

    // The start-up's windows, in its order.
    tarvik::cc::TForm1 form1;
    tarvik::TForm3 form3;
    form3.setAttribute(Qt::WA_QuitOnClose, false);
    form1.setSettingsDialog(&form3);
    auto *form2 = new tarvik::cc::TForm2;
    form1.setWebView(form2);

    Stamp stamp;
    form2->browser->page()->profile()->setUrlRequestInterceptor(&stamp);

    bool loaded = false;
    QObject::connect(form2->browser, &QWebEngineView::loadFinished, [&loaded](bool) { loaded = true; });
    form1.showMaximized();
    if (!waitFor([&] { return loaded; }, 60000)) {
        std::fprintf(stderr, "the first page never finished loading\n");
        return 1;
    }

    auto *list = form1.findChild<QTreeWidget *>(QStringLiteral("AdvListView1"));
    if (!list) {
        std::fprintf(stderr, "no task list AdvListView1\n");
        return 1;
    }
    struct Target {
        const char *caption;
        const char *path;
    };
    const Target targets[] = {
        {"File Manager", "/frontend/corporate/tarvik/files/index.html"},
        {"Backup Website", "/frontend/corporate/tarvik/backup/index.html"},
    };

    int doubleClicks = 0;
    QObject::connect(list, &QTreeWidget::itemDoubleClicked, [&doubleClicks] { ++doubleClicks; });

    const int warmup = 2;
    std::vector<double> times;
    std::vector<double> handlerTimes;
    for (int i = 0; i < warmup + repetitions; ++i) {
        const Target &target = targets[i % 2];
        const auto found = list->findItems(QString::fromUtf8(target.caption), Qt::MatchExactly, 0);
        if (found.isEmpty()) {
            std::fprintf(stderr, "no task row \"%s\"\n", target.caption);
            return 1;
        }
        QTreeWidgetItem *row = found.first();
        list->scrollToItem(row);
        list->setCurrentItem(row);
        const QPoint centre = list->visualItemRect(row).center();
        waitFor([] { return false; }, 50); // let the view settle

        // A real double-click: press and release, a pause in which the window repaints, then the
        // second press (delivered as the double-click event) and its release. The time runs from
        // the second press.
        QTest::mousePress(list->viewport(), Qt::LeftButton, Qt::NoModifier, centre);
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, Qt::NoModifier, centre);
        waitFor([] { return false; }, 60);
        stamp.arm(QString::fromUtf8(target.path));
        loaded = false;
        const auto start = Clock::now();
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, centre);
        const auto handled = Clock::now(); // the handler has run and handed the address over
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, Qt::NoModifier, centre);
        if (!waitFor([&] { return stamp.hit(); }, 5000)) {
            std::fprintf(stderr, "no request for %s after the double-click on \"%s\" at (%d,%d) (%d double-clicks seen; the browser shows %s)\n",
                         target.path, target.caption, centre.x(), centre.y(), doubleClicks,
                         qPrintable(form2->browser->url().toString()));
            return 1;
        }
        const double ms = std::chrono::duration<double, std::milli>(stamp.when() - start).count();
        if (i >= warmup) {
            times.push_back(ms);
            const double inHandler = std::chrono::duration<double, std::milli>(handled - start).count();
            handlerTimes.push_back(inHandler);
            std::printf("repetition %d %s: %.3f ms (handler %.3f ms)\n", i - warmup + 1, target.caption, ms, inHandler);
            std::fflush(stdout);
        }
        waitFor([&] { return loaded; }, 10000);
    }
    // The web engine's own share: the same view, asked directly for the same addresses.
    std::vector<double> engineTimes;
    for (int i = 0; i < warmup + repetitions; ++i) {
        const Target &target = targets[i % 2];
        const QUrl url(QStringLiteral("http://127.0.0.1:2082") + QString::fromUtf8(target.path));
        waitFor([] { return false; }, 50);
        stamp.arm(QString::fromUtf8(target.path));
        loaded = false;
        const auto start = Clock::now();
        form2->browser->setUrl(url);
        if (!waitFor([&] { return stamp.hit(); }, 5000)) {
            std::fprintf(stderr, "no request for %s after setUrl\n", target.path);
            return 1;
        }
        if (i >= warmup)
            engineTimes.push_back(std::chrono::duration<double, std::milli>(stamp.when() - start).count());
        waitFor([&] { return loaded; }, 10000);
    }
    stamp.arm(QString());
    form2->browser->page()->profile()->setUrlRequestInterceptor(nullptr);

    std::printf("dispatch_ms median=%.3f max=%.3f n=%zu handler_median=%.3f engine_median=%.3f\n", median(times),
                *std::max_element(times.begin(), times.end()), times.size(), median(handlerTimes),
                median(engineTimes));
    return 0;
}
