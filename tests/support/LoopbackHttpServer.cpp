/*
 * Serves canned HTTP answers from a thread of its own. The constructor starts listening there,
 * serve gathers a connection's bytes until one whole request is in, and answer writes what the
 * matching route asks for. The test's thread and the server thread share the routes and the
 * received requests under m_lock, while sockets and timers stay on the server thread.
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

// The request at the start of `bytes` once its head and its body (by Content-Length) are complete.
bool parseRequest(const QByteArray& bytes, LoopbackHttpServer::Request& request)
{
    const int headEnd = bytes.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return false;
    // Splitting at the line feed leaves a carriage return on each line, which the trimmed calls
    // below remove.
    const QList<QByteArray> lines = bytes.left(headEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    request.headers.clear();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    const qsizetype length = request.headers.value("content-length", "0").toLongLong();
    // The 4 is the blank line's "\r\n\r\n". With a head of 35 bytes and Content-Length 5 the
    // request is complete at 44 bytes; at 41 this returns false and the next readyRead tries
    // again.
    if (bytes.size() < headEnd + 4 + length)
        return false;
    request.body = bytes.mid(headEnd + 4, length);
    return true;
}
} // namespace

LoopbackHttpServer::Route LoopbackHttpServer::Route::answer(const QByteArray& body, const QByteArray& status,
                                                         const Headers& headers)
{
    Route route;
    route.status = status;
    route.headers = headers;
    route.body = body;
    return route;
}

LoopbackHttpServer::Route LoopbackHttpServer::Route::silent()
{
    Route route;
    route.mode = Mode::Silent;
    return route;
}

LoopbackHttpServer::LoopbackHttpServer(const QHostAddress& address) : m_address(address)
{
    m_thread.setObjectName("loopback-http");
    m_context.moveToThread(&m_thread);
    m_thread.start();
    // Blocks until the lambda has run on the server thread, so m_port and m_problem are settled
    // before the constructor returns. The thread must already be running, or this would wait
    // forever.
    QMetaObject::invokeMethod(
        &m_context,
        [this] {
            m_server = new QTcpServer;
            if (!m_server->listen(m_address, 0)) {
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
    // The server and its child sockets must be deleted on the thread they live in, and before
    // quit, while its event loop can still run the call.
    QMetaObject::invokeMethod(&m_context, [this] { delete m_server; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

QUrl LoopbackHttpServer::origin() const
{
    return QUrl(QString("http://%1:%2").arg(m_address.toString()).arg(m_port));
}

QUrl LoopbackHttpServer::url(const QString& path) const
{
    return QUrl(origin().toString() + path);
}

void LoopbackHttpServer::setRoute(const QByteArray& path, const Route& route)
{
    QMutexLocker locker(&m_lock);
    m_routes.insert(path, route);
}

int LoopbackHttpServer::requests(const QByteArray& path) const
{
    QMutexLocker locker(&m_lock);
    int count = 0;
    // "/i" counts both "/i" and "/i?a=1", but "/i?a=1" counts only that exact target.
    for (const Request& request : m_received)
        count += request.target == path || (!path.contains('?') && request.path() == path) ? 1 : 0;
    return count;
}

QList<LoopbackHttpServer::Request> LoopbackHttpServer::received() const
{
    QMutexLocker locker(&m_lock);
    return m_received;
}

// Server thread: waits for the whole request, then answers by the route of its path.
void LoopbackHttpServer::serve(QTcpSocket* socket)
{
    socket->setParent(m_server);
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // Shared by the successive readyRead calls of one connection, and freed with the lambda when
    // the socket goes.
    auto bytes = std::make_shared<QByteArray>();
    auto answered = std::make_shared<bool>(false);
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, bytes, answered] {
        if (*answered)
            return; // ignore anything further
        bytes->append(socket->readAll());
        Request request;
        if (!parseRequest(*bytes, request))
            return;
        *answered = true;
        Route route;
        {
            QMutexLocker locker(&m_lock);
            m_received.append(request);
            // The full target is tried first, so a route for "/i?a=1" wins over one for "/i".
            auto found = m_routes.constFind(request.target);
            if (found == m_routes.constEnd())
                found = m_routes.constFind(request.path());
            if (found == m_routes.constEnd()) {
                route.status = "404 Not Found";
                route.body = "not here";
            } else {
                // Copied under the lock, so the answer is written without holding it and a later
                // setRoute cannot change it midway.
                route = *found;
            }
        }
        answer(socket, route);
    });
}

void LoopbackHttpServer::answer(QTcpSocket* socket, const Route& route)
{
    // The socket stays open, so the client waits until it gives up itself.
    if (route.mode == Route::Mode::Silent)
        return;
    QByteArray response = "HTTP/1.1 " + route.status + "\r\n";
    for (const auto& [name, value] : route.headers)
        response += name + ": " + value + "\r\n";
    switch (route.mode) {
    case Route::Mode::Answer:
        response += "Content-Length: " + QByteArray::number(route.body.size()) + "\r\nConnection: close\r\n\r\n"
            + route.body;
        socket->write(response);
        // Closes only after the bytes still queued have been written.
        socket->disconnectFromHost();
        return;
    case Route::Mode::HeadOnly:
        // Only the blank line is added: with a Content-Length of 10 among the route's headers, the
        // client waits for ten bytes that never come.
        socket->write(response + "\r\n");
        return;
    case Route::Mode::Chunked:
        response += "Transfer-Encoding: chunked\r\n";
        break;
    default:
        break;
    }
    socket->write(response + "Connection: close\r\n\r\n");
    // A chunk is its size in hex (16384 gives 4000), a line break, the bytes and another line
    // break. The zero-sized chunk that would end the body is never sent.
    const QByteArray chunk = route.mode == Route::Mode::Chunked
        ? QByteArray::number(kEndlessChunk, 16) + "\r\n" + QByteArray(kEndlessChunk, ' ') + "\r\n"
        : QByteArray(kEndlessChunk, ' ');
    // Owned by the socket, so the pumping ends with the connection.
    auto* pump = new QTimer(socket);
    QObject::connect(pump, &QTimer::timeout, socket, [socket, chunk] {
        // Tops up only while less than 256 KiB waits to be sent, so a client that stops reading
        // does not make the buffer grow without end.
        if (socket->bytesToWrite() < kEndlessBacklog)
            socket->write(chunk);
    });
    pump->start(0);
}

} // namespace sonarglow::test
