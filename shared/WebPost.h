// WebPost: the form poster (TWebPost), which sends name/value pairs to a web server as one
// urlencoded HTML form POST, keeps the reply and can save it to a file.
#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <string>
#include <vector>

namespace tarvik {

class TWebPost;

// One pair of the form. Texts are bytes (8-bit strings); a pair with an empty name is still sent.
class TWebPostItem {
public:
    std::string Name;
    std::string Value;
};

// The pairs to send, in order. Owned by its TWebPost.
class TWebPostItems {
public:
    explicit TWebPostItems(TWebPost *owner = nullptr);

    void Clear();
    // Appends a new, empty pair and returns it (valid until the next Add or Clear).
    TWebPostItem &Add();
    // Appends the pair name=value and returns it.
    TWebPostItem &Add(std::string name, std::string value);
    int Count() const;
    TWebPostItem &operator[](int index);
    const TWebPostItem &operator[](int index) const;
    TWebPost *Owner() const;

    // Copies the pairs of other; the owner stays.
    TWebPostItems &operator=(const TWebPostItems &other);

private:
    TWebPost *m_owner;
    std::vector<TWebPostItem> m_items;
};

// Receives network errors instead of the error box; ErrorCode is libcurl's (CURLcode).
using TWebPostError = std::function<void(TWebPost *Sender, const QString &ErrorStr, int ErrorCode)>;

// Sends Items to http://Server:80/Action as application/x-www-form-urlencoded and keeps the reply
// in Response. An error's text gives the reason in plain words first (the host, "could not be
// reached", "name not found", "timed out"), then libcurl's own text. Runs in the GUI thread: Post() returns when the reply has been read, processing the
// GUI's pending events before each block of at most 4,096 bytes it adds to Response. Every post
// goes over a new connection that is closed after it, so a request is never sent twice; the proxy
// is the system's (environment or desktop) for each post. A reply larger than 128 MiB fails the
// post ("The reply is larger than 128 MiB..."); redirections are followed up to 5 times, only on
// the script's own origin (http, Server, port 80): one elsewhere fails the post, and nothing is
// sent there.
class TWebPost : public QObject {
    Q_OBJECT
public:
    explicit TWebPost(QObject *parent = nullptr);
    ~TWebPost() override;

    QString Server;        // host name; the port is always 80
    QString Action;        // path of the script on the server ("z33orove.pl": at the server's root)
    TWebPostError OnError; // unset: errors are shown in an error box
    // Put first in the error text, before the reason, when the request certainly never left
    // (the server's or proxy's name not found, no connection, timed out before connecting):
    // what that means for the caller's own data. Empty: the reason alone.
    QString NotSentNote;
    // How long the server may stay silent (connecting, or between two pieces of the reply) before
    // the post fails as timed out, in milliseconds; zero or less waits without a limit.
    int ReceiveTimeout = 60000;

    TWebPostItems &Items();
    const TWebPostItems &Items() const;
    void setItems(const TWebPostItems &items);

    // The body of the last reply, byte for byte; emptied when a post starts.
    const std::string &Response() const;
    // The address the last reply came from (the script's, or where it redirected to).
    QUrl ResponseUrl() const;

    // Sends the pairs; true once the whole reply was read, whatever its HTTP status. False when
    // the request could not be sent or a read failed (the error reported first), the post was
    // aborted (also by the program ending meanwhile: nothing reported), or a post of this poster
    // is already running (then nothing is sent). It waits in a ServicedWait (AntiFreeze.h): any
    // slot may run meanwhile, this poster's destructor and Abort() included.
    bool Post();
    // True while Post() is running (between its start and its return).
    bool Posting() const;
    // Ends a running post: it returns false, reporting nothing. Safe to call at any time.
    void Abort();

    // Writes Response to fileName exactly, replacing the file. Throws std::runtime_error
    // "Cannot create file" when the file cannot be created; other write errors throw with the
    // system's text.
    void SaveToFile(const std::string &fileName) const;

    // The urlencoded body of items: "name=value" pairs joined by "&"; letters, digits and "*-._"
    // as they are, space as "+", every other byte as "%XX" (upper-case hex).
    static std::string EncodeBody(const TWebPostItems &items);

signals:
    // The post has ended, whatever its outcome, before any error is reported: a caller's
    // "sending" notice goes before the error box comes up.
    void Ended();

private:
    struct Run;
    TWebPostItems m_items;
    std::string m_response;
    QUrl m_responseUrl;
    Run *m_run = nullptr;
};

} // namespace tarvik
