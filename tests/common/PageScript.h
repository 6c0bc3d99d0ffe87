// PageScript: a script run in a web page by the tests that drive the web view.
#pragma once

#include <QString>
#include <QTest>
#include <QVariant>
#include <QWebEnginePage>

namespace testsupport {

// The result of script run in page, waited for with the event loop running; "<no result>" when
// none came within 10 s.
inline QVariant runScript(QWebEnginePage *page, const QString &script)
{
    QVariant result;
    bool done = false;
    page->runJavaScript(script, [&](const QVariant &v) {
        result = v;
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, 10000))
        return QStringLiteral("<no result>");
    return result;
}

} // namespace testsupport
