// EngineLogging: default logging rules for the web engine, left to the user where they set any.
#include "EngineLogging.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QtGlobal>

namespace tarvik {

void QuietWebEngineLogging()
{
    // A user who sets logging rules gets exactly what they ask for, the engine's report included.
    if (!qEnvironmentVariableIsEmpty("QT_LOGGING_RULES"))
        return;
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webengine*=false\nqt.webenginecontext*=false"));

    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (flags.contains("--log-level") || flags.contains("--enable-logging"))
        return;
    if (!flags.isEmpty())
        flags += ' ';
    flags += "--log-level=3";
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
}

} // namespace tarvik
