// Unit4: the support ticket dialog (TForm4), which composes a support request and sends it.
#pragma once

#include "AccountStore.h"
#include "FormMail.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <memory>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;

namespace tarvik {

class TWebPost;

namespace Ui {
class TForm4;
}

// A fresh dialog for each use, shown modally and freed by its caller. The contact and account
// fields are read from config.ini when it is shown and written back whenever it closes, however
// it closes. "Submit Ticket" posts the ticket to the provider's form-mail script; after a
// successful post the reply is saved as r.htm, the dialog closes and showReply is handed the
// file's full path. A failed post leaves the dialog open with everything typed.
class TForm4 : public QDialog {
    Q_OBJECT
public:
    explicit TForm4(ReplyPageViewer showReply, QWidget *parent = nullptr);
    ~TForm4() override;

    TWebPost *Post1; // the form poster, a child of the dialog

public slots:
    void FormShow();
    void FormClose();
    void BitBtn1Click(); // Submit Ticket
    void BitBtn2Click(); // Preview
    void BitBtn3Click(); // Cancel
    void BitBtn4Click(); // Clear All
    void BitBtn5Click(); // Help
    // Every close ends here: a post still running is aborted, then FormClose saves the fields.
    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void submit();
    bool fieldsComplete();
    QString ticketMessage(bool maskPassword, const QString &question) const;
    // The remembered fields: the name a message gives each, its edit, its place in the record.
    struct RememberedField {
        const char *label;
        QLineEdit *edit;
        std::string TicketDefaults::*value;
    };
    std::vector<RememberedField> rememberedFields() const;

    std::unique_ptr<Ui::TForm4> ui;
    QLabel *m_statusPanel;
    ReplyPageViewer m_showReply;
    bool m_closing = false;
    // Set while a submit runs: what the close of a sent ticket cannot remember waits for the reply,
    // so that it is not taken for a failed send.
    bool m_submitting = false;
    QStringList m_afterReply;
    // The fields as last loaded: one left as shown saves these very bytes.
    TicketDefaults m_loaded;
};

} // namespace tarvik
