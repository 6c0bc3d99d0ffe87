// PageScript: a script run in a web page by the tests that drive the web view.
#pragma once

#include <QString>
#include <QTest>
#include <QVariant>
#include <QWebEnginePage>

#include <memory>

namespace testsupport {

// The result of script run in page, waited for with the event loop running; "<no result>" when
// none came within 10 s. An answer that comes later (the engine answers every question, at the
// latest as the page goes) finds its holder still there.
inline QVariant runScript(QWebEnginePage *page, const QString &script)
{
    struct Answer {
        QVariant result;
        bool done = false;
    };
    const auto answer = std::make_shared<Answer>();
    page->runJavaScript(script, [answer](const QVariant &v) {
        answer->result = v;
        answer->done = true;
    });
    if (!QTest::qWaitFor([&] { return answer->done; }, 10000))
        return QStringLiteral("<no result>");
    return answer->result;
}

} // namespace testsupport
