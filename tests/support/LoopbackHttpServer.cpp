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
    if (bytes.size() < headEnd + 4 + length)
        return false;
    request.body = bytes.mid(headEnd + 4, length);
    return true;
}
} // namespace

LoopbackHttpServer::Route LoopbackHttpServer::Route::answer(const QByteArray& body, const QByteArray& status,
                                                         const QList<QPair<QByteArray, QByteArray>>& headers)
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

LoopbackHttpServer::LoopbackHttpServer()
{
    m_thread.setObjectName("loopback-http");
    m_context.moveToThread(&m_thread);
    m_thread.start();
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
        const QByteArray& path = request.target;
        Route route;
        {
            QMutexLocker locker(&m_lock);
            ++m_requests[path];
            m_received.append(request);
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
            if (socket->bytesToWrite() < kEndlessBacklog)
                socket->write(QByteArray(kEndlessChunk, ' '));
        });
        pump->start(0);
    });
}

} // namespace sonarglow::test
