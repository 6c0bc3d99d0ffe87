// Unit6: the start screen (TForm6), the welcome window with six shortcuts into the main window.
#pragma once

#include <QDialog>
#include <QPointer>

namespace tarvik::cc {

namespace Ui {
class TForm6;
}

class TForm1;

// The start screen: a fixed-size window that stays above the main window, as its transient child,
// and beneath the program's boxes and dialogs. Each shortcut hides it first and then hands over to
// the main window's commands; closing it only hides it, so it can be shown again with its state
// intact.
class TForm6 : public QDialog {
    Q_OBJECT
public:
    explicit TForm6(TForm1 *mainWindow, QWidget *parent = nullptr);
    ~TForm6() override;

public Q_SLOTS:
    void webmail_btnClick();
    void cpanel_btnClick();
    void ticket_btnClick();
    void speedtest_btnClick();
    void support_btnClick();
    void status_btnClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    Ui::TForm6 *ui;
    QPointer<TForm1> m_main;
};

} // namespace tarvik::cc
