#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QThread>
#include <QUrl>

#include <memory>

class QTcpServer;
class QTcpSocket;

namespace sonarglow::test {

// An HTTP/1.1 server on a loopback address (127.0.0.1 unless given) with a thread of its own, answering
// each path as its route says. Unknown paths get 404. One request per connection; it keeps every request
// it received.
class LoopbackHttpServer {
public:
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    struct Request {
        QByteArray method;
        QByteArray target; // the path with its query
        QHash<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;

        QByteArray path() const { return target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?')); }
    };

    struct Route {
        enum class Mode {
            Answer,   // the status, headers and body, then the connection closes
            Endless,  // the status and headers, then body bytes without end
            Chunked,  // the status and headers, then chunks of a chunked body without end
            HeadOnly, // the status and headers as given (a Content-Length, say), then nothing more
            Silent,   // reads the request and never answers
        };
        Mode mode = Mode::Answer;
        QByteArray status = "200 OK";
        Headers headers;
        QByteArray body;

        static Route answer(const QByteArray& body, const QByteArray& status = "200 OK",
                            const Headers& headers = {});
        // Reads the request and never answers.
        static Route silent();
    };

    explicit LoopbackHttpServer(const QHostAddress& address = QHostAddress(QHostAddress::LocalHost));
    ~LoopbackHttpServer();

    // Empty when the server listens, else why not.
    QString problem() const { return m_problem; }
    quint16 port() const { return m_port; }
    // http://<address>:<port>
    QUrl origin() const;
    // http://<address>:<port><path>
    QUrl url(const QString& path) const;

    // The route of a target; a route given without a query also serves the path with any query.
    void setRoute(const QByteArray& path, const Route& route);
    // Requests for the target so far (a target without a query counts the path with any query).
    int requests(const QByteArray& path) const;
    // Every request so far, in the order they arrived.
    QList<Request> received() const;

private:
    void serve(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const Route& route);

    const QHostAddress m_address;
    mutable QMutex m_lock;
    QHash<QByteArray, Route> m_routes;
    QList<Request> m_received;
    QThread m_thread;
    QObject m_context; // lives in m_thread, as does everything of the server
    QTcpServer* m_server = nullptr;
    quint16 m_port = 0;
    QString m_problem;
};

} // namespace sonarglow::test
