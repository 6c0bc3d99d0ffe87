// bare_view: the start-up yardstick, a bare web view that opens one local file and nothing else.
#include <QApplication>
#include <QFileInfo>
#include <QUrl>
#include <QWebEngineView>

#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    QWebEngineView view;
    view.resize(1280, 800);
    view.showMaximized();
    view.load(QUrl::fromLocalFile(QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath()));
    return app.exec();
}
