// Tests of the title bar a fixed-size window draws itself: the contents keep their size and their
// places below it, the bar follows the window, and its one button closes the window. Run a second
// time natively on Wayland under a compositor that draws no title bars (weston): there every
// fixed-size window and box carries it, and Qt's own title bar is gone.
#include "Messages.h"
#include "TitleBar.h"
#include "WindowPlacement.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <functional>
#include <memory>

using namespace tarvik;

namespace {

using MakeWindow = std::function<std::unique_ptr<QDialog>(bool withBar)>;

QWidget *bar(QWidget *window)
{
    return window->findChild<QWidget *>(QStringLiteral("TitleBar"), Qt::FindDirectChildrenOnly);
}

// A form laid out by hand, as the start screen and the settings dialog are; its fixed size given
// before or after the bar.
std::unique_ptr<QDialog> handLaidForm(bool withBar, bool fixedFirst)
{
    auto form = std::make_unique<QDialog>();
    form->setWindowTitle(QStringLiteral("Settings"));
    auto *label = new QLabel(QStringLiteral("&Domain name:"), form.get());
    label->setObjectName(QStringLiteral("label"));
    label->setGeometry(12, 10, 120, 20);
    auto *button = new QPushButton(QStringLiteral("OK"), form.get());
    button->setObjectName(QStringLiteral("button"));
    button->setGeometry(200, 160, 80, 28);
    if (fixedFirst)
        form->setFixedSize(300, 200);
    if (withBar)
        AddTitleBar(form.get());
    if (!fixedFirst)
        form->setFixedSize(300, 200);
    return form;
}

// A box that sizes itself from its layout when it is shown.
std::unique_ptr<QDialog> box(bool withBar)
{
    auto box = std::make_unique<QMessageBox>(QMessageBox::Information, QStringLiteral("Tarvik"),
                                             QStringLiteral("Your settings were saved."), QMessageBox::Ok);
    box->setObjectName(QStringLiteral("box"));
    if (withBar)
        AddTitleBar(box.get());
    return box;
}

} // namespace

class TestTitleBar : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void contentsKeepTheirPlaces_data();
    void contentsKeepTheirPlaces();
    void barFollowsItsWindow();
    void closeButtonClosesAsTheWindowManagerWould_data();
    void closeButtonClosesAsTheWindowManagerWould();
    void programDrawsTheTitleBarsOnWayland();
};

void TestTitleBar::contentsKeepTheirPlaces_data()
{
    QTest::addColumn<MakeWindow>("make");
    QTest::newRow("hand-laid form, fixed size given after the bar")
        << MakeWindow([](bool withBar) { return handLaidForm(withBar, false); });
    QTest::newRow("hand-laid form, fixed size given before the bar")
        << MakeWindow([](bool withBar) { return handLaidForm(withBar, true); });
    QTest::newRow("box sized by its layout") << MakeWindow(box);
}

void TestTitleBar::contentsKeepTheirPlaces()
{
    QFETCH(MakeWindow, make);
    const std::unique_ptr<QDialog> plain = make(false);
    const std::unique_ptr<QDialog> barred = make(true);
    plain->show();
    barred->show();
    QVERIFY(QTest::qWaitForWindowExposed(plain.get()));
    QVERIFY(QTest::qWaitForWindowExposed(barred.get()));

    QWidget *titleBar = bar(barred.get());
    QVERIFY(titleBar);
    const int height = titleBar->height();
    QVERIFY(height >= titleBar->fontMetrics().height());
    QCOMPARE(titleBar->geometry(), QRect(0, 0, barred->width(), height));
    QCOMPARE(barred->size(), plain->size() + QSize(0, height));
    QVERIFY(barred->windowFlags() & Qt::FramelessWindowHint);

    // Every control of the contents where it stood in the window without the bar, moved down by it.
    const QList<QWidget *> controls = plain->findChildren<QWidget *>();
    QVERIFY(!controls.isEmpty());
    for (QWidget *control : controls) {
        if (control->objectName().isEmpty() || !control->isVisible())
            continue;
        auto *twin = barred->findChild<QWidget *>(control->objectName());
        QVERIFY2(twin, qPrintable(control->objectName()));
        const QRect expected = control->geometry().translated(0, control->parentWidget() == plain.get() ? height : 0);
        QCOMPARE(twin->geometry(), expected);
    }
}

void TestTitleBar::barFollowsItsWindow()
{
    const std::unique_ptr<QDialog> form = handLaidForm(true, false);
    QPixmap logo(32, 32);
    logo.fill(Qt::darkBlue);
    form->setWindowIcon(QIcon(logo));
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    auto *title = form->findChild<QLabel *>(QStringLiteral("TitleBarTitle"));
    auto *icon = form->findChild<QLabel *>(QStringLiteral("TitleBarIcon"));
    QVERIFY(title && icon);
    QCOMPARE(title->text(), QStringLiteral("Settings"));
    QVERIFY(icon->isVisible() && !icon->pixmap().isNull());
    // Not clipped: the whole title fits the bar.
    QVERIFY(title->width() >= title->fontMetrics().horizontalAdvance(title->text()));

    form->setWindowTitle(QStringLiteral("Account Settings"));
    QCOMPARE(title->text(), QStringLiteral("Account Settings"));

    // One button: close, named for assistive technology, not in the Tab order (Escape closes).
    const QList<QAbstractButton *> buttons = bar(form.get())->findChildren<QAbstractButton *>();
    QCOMPARE(buttons.size(), 1);
    QCOMPARE(buttons.first()->accessibleName(), QStringLiteral("Close"));
    QCOMPARE(buttons.first()->focusPolicy(), Qt::NoFocus);
}

void TestTitleBar::closeButtonClosesAsTheWindowManagerWould_data()
{
    QTest::addColumn<bool>("withEscape");
    QTest::addColumn<bool>("closes");
    QTest::newRow("dialog") << false << true;
    QTest::newRow("box with a way out") << true << true;
    QTest::newRow("box that needs an answer") << true << false;
}

void TestTitleBar::closeButtonClosesAsTheWindowManagerWould()
{
    QFETCH(bool, withEscape);
    QFETCH(bool, closes);
    std::unique_ptr<QDialog> window;
    if (!withEscape) {
        window = handLaidForm(true, false);
    } else {
        // A box whose answers include none for going back (no Cancel, no No) cannot be closed: the
        // window manager's close does nothing there, and neither does the bar's.
        auto *question = new QMessageBox(QMessageBox::Question, QStringLiteral("Tarvik"), QStringLiteral("Go on?"),
                                         closes ? QMessageBox::Ok : (QMessageBox::Yes | QMessageBox::Apply));
        AddTitleBar(question);
        window.reset(question);
    }
    bool clicked = false;
    QTimer::singleShot(0, window.get(), [&] {
        auto *close = bar(window.get())->findChild<QToolButton *>(QStringLiteral("TitleBarClose"));
        QTest::mouseClick(close, Qt::LeftButton);
        clicked = true;
        if (window->isVisible())
            window->done(-7);
    });
    const int result = window->exec();
    QVERIFY(clicked);
    QCOMPARE(result == -7, !closes);
}

void TestTitleBar::programDrawsTheTitleBarsOnWayland()
{
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        QSKIP("natively on Wayland only (tst_titlebar_weston)");
    // The real entries: a fixed-size dialog border and a box.
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Settings"));
    dialog.resize(300, 200);
    UseDialogBorder(&dialog);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QVERIFY(bar(&dialog));
    // Qt's own title bar (with minimize and maximize) would show as frame margins.
    QCOMPARE(dialog.windowHandle()->frameMargins(), QMargins());

    bool seen = false;
    QTimer::singleShot(0, &dialog, [&] {
        QWidget *box = QApplication::activeModalWidget();
        for (int i = 0; i < 100 && !box; ++i) {
            QTest::qWait(20);
            box = QApplication::activeModalWidget();
        }
        QVERIFY(box && QTest::qWaitForWindowExposed(box));
        seen = bar(box) && box->windowHandle()->frameMargins() == QMargins();
        box->close();
    });
    Messages::information(QStringLiteral("Your settings were saved."), &dialog);
    QVERIFY(seen);
}

QTEST_MAIN(TestTitleBar)
#include "tst_titlebar.moc"
