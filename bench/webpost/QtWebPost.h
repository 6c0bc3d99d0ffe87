// QtWebPost: the form poster as it was on Qt Network, kept only as the benchmark's yardstick.
#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <string>

class QNetworkAccessManager;

namespace bench {

// Posts an urlencoded body to http://Server/Action over QNetworkAccessManager and keeps the reply,
// handing it over in blocks of at most 4,096 bytes with the events processed before each.
class QtWebPost {
public:
    QtWebPost();
    ~QtWebPost();

    QString Server;
    QString Action;
    int ReceiveTimeout = 60000;
    std::function<void(const QString &text, int code)> OnError;

    bool Post(const std::string &body);
    const std::string &Response() const { return m_response; }

private:
    struct Run;
    std::string m_response;
    Run *m_run = nullptr;
    std::unique_ptr<QNetworkAccessManager> m_manager;
};

} // namespace bench
