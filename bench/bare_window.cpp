// bare_window: the yardstick of the main window's first showing, a bare Qt Widgets window (a
// QMainWindow with a label) shown maximized, as the control center's main window is.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("bare window"));
    window.setCentralWidget(new QLabel(QStringLiteral("A bare Qt window"), &window));
    window.resize(1280, 800);
    window.showMaximized();
    return app.exec();
}
