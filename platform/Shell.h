// Shell: opens an address or a document with the desktop's default application.
#pragma once

#include <QString>

class QUrl;

namespace tarvik::Shell {

// An address with a scheme (http:, https:, mailto:) goes to the default application for it; a
// plain path opens the file with the system's viewer for its type. What the desktop's opener then
// does is its own affair; only when no opener can be started at all (no xdg-open, and for a web
// address no browser either) does the program say so, in an error box naming what is missing.
void open(const QString &addressOrPath);
void openUrl(const QUrl &url);

// The error box's text when nothing could open url.
QString NoOpenerText();

} // namespace tarvik::Shell
