#pragma once

#include <QByteArray>
#include <QHash>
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

// An HTTP/1.1 server on 127.0.0.1 with a thread of its own, answering each path as its route says.
// Unknown paths get 404. One request per connection; it keeps every request it received.
class LoopbackHttpServer {
public:
    struct Request {
        QByteArray method;
        QByteArray target; // the path with its query
        QHash<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
    };

    struct Route {
        enum class Mode {
            Answer,  // the status, headers and body, then the connection closes
            Endless, // the status and headers, then body bytes without end
            Silent,  // reads the request and never answers
        };
        Mode mode = Mode::Answer;
        QByteArray status = "200 OK";
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;

        static Route answer(const QByteArray& body, const QByteArray& status = "200 OK",
                            const QList<QPair<QByteArray, QByteArray>>& headers = {});
        // Reads the request and never answers.
        static Route silent();
    };

    LoopbackHttpServer();
    ~LoopbackHttpServer();

    // Empty when the server listens, else why not.
    QString problem() const { return m_problem; }
    quint16 port() const { return m_port; }
    // http://127.0.0.1:<port><path>
    QUrl url(const QString& path) const;

    void setRoute(const QByteArray& path, const Route& route);
    // Requests for the path so far.
    int requests(const QByteArray& path) const;
    // Every request so far, in the order they arrived.
    QList<Request> received() const;

private:
    void serve(QTcpSocket* socket);

    mutable QMutex m_lock;
    QHash<QByteArray, Route> m_routes;
    QHash<QByteArray, int> m_requests;
    QList<Request> m_received;
    QThread m_thread;
    QObject m_context; // lives in m_thread, as does everything of the server
    QTcpServer* m_server = nullptr;
    quint16 m_port = 0;
    QString m_problem;
};

} // namespace sonarglow::test
