// EngineLogging: keeps the web engine's set-up report and its own log lines off stderr by default.
#pragma once

namespace tarvik {

// Unless QT_LOGGING_RULES says what to log, turns the web engine's logging categories off and
// asks its browser core to log fatal errors only (QTWEBENGINE_CHROMIUM_FLAGS gains
// "--log-level=3" where it chooses no log level of its own). Call before the application object
// and the first web view exist.
void QuietWebEngineLogging();

} // namespace tarvik
