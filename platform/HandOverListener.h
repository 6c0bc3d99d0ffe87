// HandOverListener: the running copy of a program takes the requests of its later starts.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>
#include <string>

namespace tarvik {

class SingleInstance;

// Where a program keeps its single-instance lock: the user's runtime folder ($XDG_RUNTIME_DIR, else
// the private folder Qt makes in its place), empty when there is none.
std::string RuntimeFolder();

// Serves the socket of the first start (SingleInstance::start answered First) from the event
// loop: each request of a later start of the same user goes to onRequest, and is answered once
// onRequest has returned. A request must arrive within 2 s of its connection; at most 8 are read
// at a time, the oldest dropped for a newer one.
class HandOverListener : public QObject {
    Q_OBJECT
public:
    HandOverListener(SingleInstance &instance, std::function<void(const std::string &)> onRequest,
                     QObject *parent = nullptr);

private:
    void onConnection();

    SingleInstance &m_instance;
    std::function<void(const std::string &)> m_onRequest;
    QList<QPointer<QObject>> m_pending; // the requests being read, oldest first
};

} // namespace tarvik
