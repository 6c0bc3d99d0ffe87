// The set-up of a test of a dialog that posts to the provider's form-mail script: the simulator,
// the message recorder and the dialog, whose reply viewer only records what it is handed.
#pragma once

#include "Messages.h"
#include "ProviderSim.h"
#include "TestFiles.h"
#include "WebPost.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace testsupport {

// Dialog is made with the viewer of the saved reply and posts with its Post1. A test class
// derives from QObject first and from this fixture second.
template<class Dialog>
class PostingDialogFixture {
protected:
    // For initTestCase: the user's config folder inside the work folder, and only loopback
    // reached, with no proxy between the dialog and the simulator.
    bool setUpRun()
    {
        if (!m_work.isValid())
            return false;
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_work.filePath(QStringLiteral("config"))));
        ProviderSim::bypassProxies();
        return true;
    }

    // For init: no reply file, and a new dialog posting to the simulator (not started yet) on
    // 127.0.0.1, with ten seconds for the answer.
    void setUpDialog()
    {
        removeReply();
        m_shown.clear();
        m_visibleAtShow = false;
        m_messages = std::make_unique<tarvik::MessageRecorder>();
        m_dialog = std::make_unique<Dialog>([this](const QString &path) {
            m_shown << path;
            m_visibleAtShow = m_dialog->isVisible();
        });
        m_dialog->Post1->Server = QStringLiteral("127.0.0.1");
        m_dialog->Post1->ReceiveTimeout = 10000;
        m_sim = std::make_unique<ProviderSim>(m_work.filePath(QStringLiteral("requests.log")));
    }

    // For cleanup.
    void tearDownDialog()
    {
        m_dialog.reset();
        m_sim.reset();
        m_messages.reset();
        removeReply();
    }

    // For a _data function: the columns "server" (the poster's host), "fail" (the simulator's
    // way to fail, empty where it is not started) and "boxStart" (how the error box begins), a row
    // for each way a post can fail.
    static void addPostFailureRows()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("fail");
        QTest::addColumn<QString>("boxStart");
        const QString notSent =
            QStringLiteral("Your message was NOT sent. It stays in this window, so you can send it again.\n\n");
        QTest::newRow("connection refused")
            << "127.0.0.1"
            << "" << notSent + "The server 127.0.0.1 could not be reached: the connection was refused.\n\n";
        QTest::newRow("unresolvable name")
            << "nonexistent.invalid"
            << "" << notSent + "The server nonexistent.invalid could not be reached: name not found.\n\n";
        // The request went out: whether it arrived is not known, so no "not sent".
        QTest::newRow("connection reset") << "127.0.0.1"
                                          << "reset"
                                          << "Failure when receiving data from the peer";
    }

    QTemporaryDir m_work;
    std::unique_ptr<ProviderSim> m_sim;
    std::unique_ptr<tarvik::MessageRecorder> m_messages;
    std::unique_ptr<Dialog> m_dialog;
    QStringList m_shown;          // paths handed to the reply viewer
    bool m_visibleAtShow = false; // whether the dialog was still visible then
};

} // namespace testsupport
