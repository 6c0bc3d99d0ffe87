// Shell: opens an address or a document with the desktop's default application.
#pragma once

#include <QString>

class QUrl;

namespace tarvik::Shell {

// An address with a scheme (http:, https:, mailto:) goes to the default application for it; a
// plain path opens the file with the system's viewer for its type. When no opener can be started
// at all (no xdg-open, and for a web address no browser either), an error box names what is
// missing; when xdg-open finds no program for a document's type, a box says so (NoViewerText),
// once xdg-open has ended. What a program it started does then is its own affair.
void open(const QString &addressOrPath);
void openUrl(const QUrl &url);

// The error box's text when nothing could open url.
QString NoOpenerText();
// The error box's text when no program for the type of the document at path was found, with
// what xdg-open said about it.
QString NoViewerText(const QString &path, const QString &openerSaid);

} // namespace tarvik::Shell
