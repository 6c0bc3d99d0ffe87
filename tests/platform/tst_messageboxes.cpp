// Tests of the message boxes as a user sees them on a screen at twice the scale: every kind's
// icon drawn at the screen's pixels, not a small picture scaled up.
#include "Messages.h"

#include <QApplication>
#include <QMessageBox>
#include <QStyle>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace tarvik;

// Checks that each message kind shown through Messages carries an icon drawn at screen pixels when
// the screen scales by two. initMain sets the scale before the application exists. Each data row
// pairs the expected QMessageBox icon with a function that shows the box over an owner window. The
// test then polls for the modal box, records its icon and sizes, and closes it.
class TestMessageBoxes : public QObject {
    Q_OBJECT
public:
    // A screen that scales by two, as a HiDPI desktop sets it.
    static void initMain() { qputenv("QT_SCALE_FACTOR", "2"); }

private Q_SLOTS:
    void iconAtScreenPixels_data();
    void iconAtScreenPixels();
};

void TestMessageBoxes::iconAtScreenPixels_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<std::function<void(QWidget *)>>("show");

    // Builds a show function for a question box with the given icon and Yes and No answers with
    // empty texts.
    const auto ask = [](QMessageBox::Icon icon) {
        return [icon](QWidget *owner) {
            Question question;
            question.icon = icon;
            question.text = QStringLiteral("Go on?");
            question.answers = {{QMessageBox::Yes, QString(), QMessageBox::YesRole},
                                {QMessageBox::No, QString(), QMessageBox::NoRole}};
            Messages::question(question, owner);
        };
    };
    QTest::newRow("information") << int(QMessageBox::Information)
                                 << std::function<void(QWidget *)>(
                                        [](QWidget *owner) { Messages::information(QStringLiteral("Saved."), owner); });
    QTest::newRow("error") << int(QMessageBox::Critical)
                           << std::function<void(QWidget *)>(
                                  [](QWidget *owner) { Messages::error(QStringLiteral("Not sent."), owner); });
    QTest::newRow("question") << int(QMessageBox::Question) << std::function<void(QWidget *)>(ask(QMessageBox::Question));
    QTest::newRow("warning") << int(QMessageBox::Warning) << std::function<void(QWidget *)>(ask(QMessageBox::Warning));
}

void TestMessageBoxes::iconAtScreenPixels()
{
    QFETCH(int, kind);
    QFETCH(std::function<void(QWidget *)>, show);
    // Confirms the scale took effect; at ratio 1 the size checks below would prove nothing.
    QCOMPARE(qApp->devicePixelRatio(), 2.0);

    QWidget owner;
    owner.resize(400, 300);
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));

    int shownKind = -1;
    QPixmap pixmap;
    int logicalSize = 0;
    QTimer poll;
    // The box is modal, so it is read from a timer while show runs; stopping on the first visible
    // box reads and closes it once.
    connect(&poll, &QTimer::timeout, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        poll.stop();
        shownKind = int(box->icon());
        pixmap = box->iconPixmap();
        logicalSize = box->style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, box);
        box->close();
    });
    poll.start(20);
    show(&owner);

    QCOMPARE(shownKind, kind);
    QVERIFY(logicalSize > 0);
    QCOMPARE(pixmap.devicePixelRatio(), 2.0);
    // At ratio 2, a logical size of 32 needs a 64 by 64 pixmap rather than 32 by 32.
    QCOMPARE(pixmap.size(), QSize(2 * logicalSize, 2 * logicalSize));
    // A picture, not an empty square.
    const QImage image = pixmap.toImage();
    QVERIFY(image.pixelColor(image.width() / 2, image.height() / 2).alpha() > 0);
}

// QTEST_MAIN calls initMain before it creates the QApplication, so the scale factor is in place.
QTEST_MAIN(TestMessageBoxes)
#include "tst_messageboxes.moc"
