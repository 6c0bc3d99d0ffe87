// Shell: opens an address or a document with the desktop's default application.
#pragma once

#include <QString>

namespace tarvik::Shell {

// An address with a scheme (http:, https:, mailto:) goes to the default application for it; a
// plain path opens the file with the system's viewer for its type. The result is not reported.
void open(const QString &addressOrPath);

} // namespace tarvik::Shell
