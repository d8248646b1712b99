/*
 * Answers HTTP requests on a loopback port from a thread of its own, so a test may block or run
 * its event loop meanwhile. The constructor returns once the server listens or has recorded its
 * problem. After that the test's thread sets routes and reads counts while serve() looks routes up
 * and counts requests, all under m_lock. Each connection gets one answer: a complete one, none at
 * all, or a body without end.
 */
#include "LoopbackHttpServer.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace sonarglow::test {

namespace {
constexpr qint64 kEndlessChunk = 16 * 1024;
constexpr qint64 kEndlessBacklog = 256 * 1024;
} // namespace

LoopbackHttpServer::LoopbackHttpServer()
{
    m_thread.setObjectName("loopback-http");
    m_context.moveToThread(&m_thread);
    m_thread.start();
    // The blocking call lets the port and the problem be written before the constructor returns,
    // so they can be read later without the lock.
    QMetaObject::invokeMethod(
        &m_context,
        [this] {
            m_server = new QTcpServer;
            if (!m_server->listen(QHostAddress::LocalHost, 0)) {
                m_problem = "the loopback server could not listen: " + m_server->errorString();
                return;
            }
            m_port = m_server->serverPort();
            QObject::connect(m_server, &QTcpServer::newConnection, m_server, [this] {
                while (QTcpSocket* socket = m_server->nextPendingConnection())
                    serve(socket);
            });
        },
        Qt::BlockingQueuedConnection);
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    // Runs before quit(), because the call needs the thread's event loop; the sockets, children of
    // the server, go with it on their own thread.
    QMetaObject::invokeMethod(&m_context, [this] { delete m_server; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

QUrl LoopbackHttpServer::url(const QString& path) const
{
    return QUrl(QString("http://127.0.0.1:%1%2").arg(m_port).arg(path));
}

void LoopbackHttpServer::setRoute(const QByteArray& path, const Route& route)
{
    QMutexLocker locker(&m_lock);
    m_routes.insert(path, route);
}

int LoopbackHttpServer::requests(const QByteArray& path) const
{
    QMutexLocker locker(&m_lock);
    return m_requests.value(path);
}

// Server thread: waits for the whole request head, then answers by the route of its path.
void LoopbackHttpServer::serve(QTcpSocket* socket)
{
    socket->setParent(m_server);
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    auto head = std::make_shared<QByteArray>();
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, head] {
        if (head->endsWith("\r\n\r\n"))
            return; // answered already; ignore anything further
        head->append(socket->readAll());
        if (!head->contains("\r\n\r\n"))
            return;
        // Dropping anything after the blank line keeps the end of head as the mark for "answered";
        // otherwise later data would be counted as another request.
        head->truncate(head->indexOf("\r\n\r\n") + 4);
        const QByteArray path = head->split(' ').value(1);
        Route route;
        {
            QMutexLocker locker(&m_lock);
            ++m_requests[path];
            const auto found = m_routes.constFind(path);
            if (found == m_routes.constEnd()) {
                route.status = "404 Not Found";
                route.body = "not here";
            } else {
                route = *found;
            }
        }
        if (route.mode == Route::Mode::Silent)
            return;
        QByteArray response = "HTTP/1.1 " + route.status + "\r\n";
        for (const auto& [name, value] : route.headers)
            response += name + ": " + value + "\r\n";
        if (route.mode == Route::Mode::Answer)
            response += "Content-Length: " + QByteArray::number(route.body.size()) + "\r\nConnection: close\r\n\r\n"
                + route.body;
        else
            response += "Connection: close\r\n\r\n";
        socket->write(response);
        if (route.mode == Route::Mode::Answer) {
            socket->disconnectFromHost();
            return;
        }
        auto* pump = new QTimer(socket);
        QObject::connect(pump, &QTimer::timeout, socket, [socket] {
            // Writes only while less than 256 KiB wait, so a slow reader leaves at most about 272
            // KiB in memory.
            if (socket->bytesToWrite() < kEndlessBacklog)
                socket->write(QByteArray(kEndlessChunk, ' '));
        });
        pump->start(0);
    });
}

} // namespace sonarglow::test
