// Unit6: the start screen (TForm6): hides itself, then runs the shortcut's command of the main window.
#include "Unit6.h"
#include "ui_Unit6.h"

#include "Messages.h"
#include "Unit1.h"
#include "WindowPlacement.h"

#include <QApplication>
#include <QShowEvent>
#include <QToolButton>

namespace tarvik::cc {

TForm6::TForm6(TForm1 *mainWindow, QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::TForm6)
    , m_main(mainWindow)
{
    ui->setupUi(this);
    UseDialogBorder(this);
    setFixedSize(600, 398);
    // Above the main window as its transient child, on every desktop (Wayland has no keep-above),
    // and beneath the program's own boxes and dialogs, which a keep-above window would cover.
    KeepAbove(this, parent ? parent : mainWindow);
    // Only the main window's closing ends the program, also while the start screen is up.
    setAttribute(Qt::WA_QuitOnClose, false);

    // Every handler runs behind the error boundary (ConnectHandled). "Hosting Manual" has none.
    auto on = [this](QToolButton *button, void (TForm6::*handler)()) {
        ConnectHandled(button, &QToolButton::clicked, this, handler);
    };
    on(ui->webmail_btn, &TForm6::webmail_btnClick);
    on(ui->cpanel_btn, &TForm6::cpanel_btnClick);
    on(ui->ticket_btn, &TForm6::ticket_btnClick);
    on(ui->speedtest_btn, &TForm6::speedtest_btnClick);
    on(ui->support_btn, &TForm6::support_btnClick);
    on(ui->status_btn, &TForm6::status_btnClick);
}

TForm6::~TForm6()
{
    delete ui;
}

void TForm6::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        CentreOnScreen(this);
}

// Each shortcut hides the start screen before its action, so that the window which stays on top
// is gone before a dialog, the settings window or the page comes up, and stays hidden while a
// modal dialog runs.

void TForm6::webmail_btnClick()
{
    close();
    if (m_main)
        m_main->AccessWebmail1Click();
}

void TForm6::cpanel_btnClick()
{
    close();
    if (m_main)
        m_main->AccessControlPanel1Click();
}

void TForm6::ticket_btnClick()
{
    close();
    // A fresh dialog, freed when it ends, an error included; its reply page goes to the web view.
    if (m_main)
        m_main->OpenaSupportTicket1Click();
}

void TForm6::speedtest_btnClick()
{
    close();
    if (m_main)
        m_main->BenchmarkTool1Click();
}

void TForm6::support_btnClick()
{
    close();
    if (m_main)
        m_main->supportcenter();
}

void TForm6::status_btnClick()
{
    close();
    if (m_main)
        m_main->NetworkStatusPage1Click();
}

} // namespace tarvik::cc
