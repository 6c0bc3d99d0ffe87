// ProgramFixture: the control center's long-lived windows as its start-up makes them, with recorders of
// the web engine's requests and of what the desktop is asked to open, for the window tests.
#pragma once

#include "AccountStore.h"
#include "IniFile.h"
#include "Messages.h"
#include "ProgramFolder.h"
#include "StartWindows.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Unit6.h"

#include <QAction>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QMutex>
#include <QObject>
#include <QSettings>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>
#include <QtTest>

#include <memory>

namespace tarvik::cc {

// Records (and blocks) every main-frame request of the web engine, so no request leaves the machine.
class RequestRecorder : public QWebEngineUrlRequestInterceptor {
public:
    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        if (info.resourceType() != QWebEngineUrlRequestInfo::ResourceTypeMainFrame)
            return;
        QMutexLocker lock(&mutex);
        urls.append(info.requestUrl());
        if (blockAll && !info.requestUrl().isLocalFile())
            info.block(true);
    }
    QList<QUrl> take()
    {
        QMutexLocker lock(&mutex);
        QList<QUrl> out = urls;
        urls.clear();
        return out;
    }
    bool contains(const QUrl &url)
    {
        QMutexLocker lock(&mutex);
        return urls.contains(url);
    }
    int count()
    {
        QMutexLocker lock(&mutex);
        return urls.size();
    }
    QMutex mutex;
    QList<QUrl> urls;
    bool blockAll = true;
};

// The recorder of the running test (set by ProgramTestBase): also put on the web view's account
// profile, which is not the engine's default profile.
inline RequestRecorder *&CurrentRequestRecorder()
{
    static RequestRecorder *recorder = nullptr;
    return recorder;
}

// Records what the desktop would be asked to open: addresses through Qt's opener, documents
// through the xdg-open that the program finds first on its PATH, a stand-in that notes them.
class OpenRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
    // Puts the stand-in first on PATH; false when it cannot be written.
    bool standIn()
    {
        if (!m_bin.isValid())
            return false;
        QFile script(m_bin.filePath("xdg-open"));
        if (!script.open(QIODevice::WriteOnly))
            return false;
        script.write("#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + QFile::encodeName(m_bin.filePath("opened")) + "'\n");
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("PATH", QFile::encodeName(m_bin.path()) + ":" + qgetenv("PATH"));
        return true;
    }
    // The documents handed to xdg-open so far, in order.
    QStringList documents() const
    {
        QFile log(m_bin.filePath("opened"));
        if (!log.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLocal8Bit(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
public Q_SLOTS:
    void open(const QUrl &url) { opened.append(url); }

private:
    QTemporaryDir m_bin;
};

inline QString configPath()
{
    return QString::fromStdString(ConfigFilePath());
}

inline void writeAccount(const char *domain, const char *user, const char *password)
{
    QFile::remove(configPath());
    IniFile ini(ConfigFilePath());
    ini.WriteString("Account Information", "domain", domain);
    ini.WriteString("Account Information", "username", user);
    ini.WriteString("Account Information", "p", password);
}

// Notes the object names of the watched windows as they are shown, in order.
class ShowRecorder : public QObject {
public:
    ShowRecorder(QStringList *shown, std::initializer_list<QWidget *> windows)
        : m_shown(shown)
    {
        for (QWidget *w : windows)
            w->installEventFilter(this);
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            m_shown->append(watched->objectName());
        return false;
    }

private:
    QStringList *m_shown;
};

// The long-lived windows as the program's start-up creates them.
struct Program : StartWindows {
    TForm2 *form2 = new TForm2;
    Program()
    {
        form1.setWebView(form2);
        recordRequests();
    }
    // Puts the test's recorder on the profile the web view uses now (again after an account change).
    void recordRequests()
    {
        if (CurrentRequestRecorder())
            form2->browser->page()->profile()->setUrlRequestInterceptor(CurrentRequestRecorder());
    }
    // After the account on file was changed: waits for the web view to take it up (it watches the
    // file) and to load its page again, then records the requests of its new profile.
    void takeUpAccount()
    {
        QWebEngineProfile *before = form2->browser->page()->profile();
        QSignalSpy loaded(form2->browser, &QWebEngineView::loadFinished);
        QVERIFY(QTest::qWaitFor([&] { return form2->browser->page()->profile() != before; }, 5000));
        recordRequests();
        // The page on screen is loaded again in the new profile: not a request of the test's.
        if (QTest::qWaitFor([&] { return loaded.size() > 0; }, 5000) && CurrentRequestRecorder())
            CurrentRequestRecorder()->take();
    }
    QTreeWidget *list() { return form1.findChild<QTreeWidget *>("AdvListView1"); }
    QTreeWidget *side() { return form1.findChild<QTreeWidget *>("sidetree"); }
    QToolButton *button(const char *name) { return form1.findChild<QToolButton *>(name); }
    QAction *action(const char *name) { return form1.findChild<QAction *>(name); }
    void selectRow(const QString &caption)
    {
        const auto rows = list()->findItems(caption, Qt::MatchExactly, 0);
        QVERIFY(!rows.isEmpty());
        list()->setCurrentItem(rows.first());
    }
};

// What the window tests share around their Program: an about page in the program folder, the web
// engine's requests and the desktop's opens recorded, and a message recorder so no real box blocks.
class ProgramTestBase {
protected:
    static QUrl aboutUrl() { return QUrl::fromLocalFile(QString::fromStdString(ProgramFolder()) + "about.htm"); }

    // For initTestCase: names the application, writes the about page and installs the recorders;
    // false (with nothing installed) when the page cannot be written.
    bool setUpRecorders(const char *applicationName)
    {
        QCoreApplication::setOrganizationName("TarvikTest");
        QCoreApplication::setApplicationName(applicationName);
        QFile about(aboutUrl().toLocalFile());
        if (!about.open(QIODevice::WriteOnly))
            return false;
        about.write("<html><head><title>About Test</title></head><body>about</body></html>");
        about.close();
        m_requests = std::make_unique<RequestRecorder>();
        QWebEngineProfile::defaultProfile()->setUrlRequestInterceptor(m_requests.get());
        CurrentRequestRecorder() = m_requests.get();
        for (const char *scheme : {"http", "https", "file"})
            QDesktopServices::setUrlHandler(scheme, &m_opener, "open");
        return m_opener.standIn();
    }

    // For cleanupTestCase.
    void removeRecorders()
    {
        for (const char *scheme : {"http", "https", "file"})
            QDesktopServices::unsetUrlHandler(scheme);
        QWebEngineProfile::defaultProfile()->setUrlRequestInterceptor(nullptr);
        CurrentRequestRecorder() = nullptr;
    }

    // For init: a fresh message recorder, no configuration and nothing recorded.
    void resetRecorders()
    {
        m_messages = std::make_unique<MessageRecorder>();
        QFile::remove(configPath());
        QSettings().clear();
        m_requests->take();
        m_requests->blockAll = true;
        m_opener.opened.clear();
    }

    // Forgets the requests and messages of the program's start-up.
    void forgetStartUp()
    {
        m_requests->take();
        m_messages->informations.clear();
        m_messages->errors.clear();
    }

    std::unique_ptr<RequestRecorder> m_requests;
    std::unique_ptr<MessageRecorder> m_messages; // no real box ever blocks a test
    OpenRecorder m_opener;
};

} // namespace tarvik::cc
