// Unit5: the lost key dialog (TForm5), which asks the provider to re-send the account details.
#pragma once

#include "FormMail.h"

#include <QDialog>

#include <memory>

namespace tarvik {

class TWebPost;

namespace Ui {
class TForm5;
}

// A fresh dialog for each use, shown modally and freed by its caller. "Send" posts the name, the
// e-mail addresses and the comments to the provider's form-mail script; after a successful post
// the reply is saved as r.htm, the dialog closes and showReply is handed the file's full path.
// A failed post leaves the dialog open with everything typed (the poster has reported it).
class TForm5 : public QDialog {
    Q_OBJECT
public:
    explicit TForm5(ReplyPageViewer showReply, QWidget *parent = nullptr);
    ~TForm5() override;

    TWebPost *Post1; // the form poster, a child of the dialog

public slots:
    void BitBtn1Click();
    // Every close ends here: a post still running is aborted, so it returns without a reply.
    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void send();

    std::unique_ptr<Ui::TForm5> ui;
    ReplyPageViewer m_showReply;
};

} // namespace tarvik
