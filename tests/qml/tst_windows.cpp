// The welcome and splash windows under Qt Quick Test, on the display: the engine reaches a loopback
// site through the site-only network (https://site.test is routed to it), the real bridge is the context
// object "welcome", and the context object "site" lets the tests script the site's answers, read what it
// received, and see the bridge's events and opened links; "frames" waits for a window to draw.
#include "app/Settings.h"
#include "app/WelcomeBridge.h"
#include "qml/SiteNetworkAccessFactory.h"
#include "support/HarnessCheck.h"
#include "support/LoopbackHttpServer.h"
#include "support/ProgramIdentity.h"
#include "support/RecordingAnalytics.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QNetworkProxy>
#include <QPainter>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QtQuickTest>

#include <memory>

using namespace sonarglow;
using sonarglow::test::LoopbackHttpServer;

namespace {

QVariantMap mapOf(const LoopbackHttpServer::Request& request)
{
    QVariantMap headers;
    for (auto it = request.headers.begin(); it != request.headers.end(); ++it)
        headers.insert(QString::fromLatin1(it.key()), QString::fromUtf8(it.value()));
    return {{"method", QString::fromLatin1(request.method)},
            {"target", QString::fromUtf8(request.target)},
            {"body", QString::fromUtf8(request.body)},
            {"headers", headers}};
}

// A picture of the given size in one colour, as an image file of the format.
QByteArray picture(int width, int height, const char* format)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.fillRect(QRect(0, height / 4, width, height / 2), QColor("#ff00ff"));
    painter.end();
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.write(image);
    return buffer.data();
}

void appendLittleEndian(QByteArray& out, quint32 value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(char((value >> (8 * i)) & 0xff));
}

QByteArray chunk(const QByteArray& tag, const QByteArray& data)
{
    QByteArray out = tag;
    appendLittleEndian(out, quint32(data.size()), 4);
    out += data;
    if (data.size() % 2)
        out.append('\0');
    return out;
}

// An animated WebP of two frames (the picture and its mirror), built around Qt's single-frame WebP
// encoding: the frames' image chunks go into ANMF chunks of an animation container.
QByteArray animatedWebp(int width, int height)
{
    QByteArray frames;
    for (int frame = 0; frame < 2; ++frame) {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(frame ? QColor("#00ffff") : QColor("#ff00ff"));
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QImageWriter(&buffer, "webp").write(image);
        // The file: "RIFF", its size, "WEBP", then chunks; keep the image chunks.
        const QByteArray file = buffer.data();
        QByteArray imageChunks;
        for (qsizetype at = 12; at + 8 <= file.size();) {
            const QByteArray tag = file.mid(at, 4);
            const quint32 size = quint32(uchar(file[at + 4])) | quint32(uchar(file[at + 5])) << 8
                | quint32(uchar(file[at + 6])) << 16 | quint32(uchar(file[at + 7])) << 24;
            const qsizetype whole = 8 + size + (size % 2);
            if (tag != "VP8X")
                imageChunks += file.mid(at, whole);
            at += whole;
        }
        QByteArray header;
        appendLittleEndian(header, 0, 3); // x / 2
        appendLittleEndian(header, 0, 3); // y / 2
        appendLittleEndian(header, quint32(width - 1), 3);
        appendLittleEndian(header, quint32(height - 1), 3);
        appendLittleEndian(header, 100, 3); // ms
        header.append(char(0));
        frames += chunk("ANMF", header + imageChunks);
    }
    QByteArray canvas;
    canvas.append(char(0x02)); // animation
    appendLittleEndian(canvas, 0, 3);
    appendLittleEndian(canvas, quint32(width - 1), 3);
    appendLittleEndian(canvas, quint32(height - 1), 3);
    QByteArray animation;
    appendLittleEndian(animation, 0, 4); // background colour
    appendLittleEndian(animation, 0, 2); // loop for ever
    const QByteArray body = "WEBP" + chunk("VP8X", canvas) + chunk("ANIM", animation) + frames;
    QByteArray out = "RIFF";
    appendLittleEndian(out, quint32(body.size()), 4);
    return out + body;
}

} // namespace

// What the QML tests see of the loopback site and of the bridge's surroundings.
class SiteProbe : public QObject {
    Q_OBJECT
public:
    SiteProbe(LoopbackHttpServer& site, LoopbackHttpServer& elsewhere, WelcomeBridge& bridge,
              test::RecordingAnalytics& analytics, const QString& home)
        : m_site(site), m_elsewhere(elsewhere), m_bridge(bridge), m_analytics(analytics), m_home(home)
    {
    }

    // Answers the path with a status, a body and headers (name to value).
    Q_INVOKABLE void answer(const QString& path, int status, const QString& body, const QVariantMap& headers = {})
    {
        answerBytes(path, status, body.toUtf8(), headers);
    }
    // Answers the path with a picture of that size: "png", "webp", or "loop" (an animated WebP).
    Q_INVOKABLE void picture(const QString& path, int width, int height, const QString& format)
    {
        answerBytes(path, 200,
                    format == QLatin1String("loop") ? animatedWebp(width, height)
                                                   : ::picture(width, height, qPrintable(format)),
                    {});
    }
    Q_INVOKABLE void redirect(const QString& path, int status, const QString& location)
    {
        answer(path, status, QString(), {{QStringLiteral("Location"), location}});
    }
    // The path is read and never answered.
    Q_INVOKABLE void silent(const QString& path)
    {
        m_site.setRoute(path.toUtf8(), LoopbackHttpServer::Route::silent());
    }
    Q_INVOKABLE int count(const QString& path) const { return m_site.requests(path.toUtf8()); }
    // The requests for the path so far: method, target, body and headers (lower-case names).
    Q_INVOKABLE QVariantList requests(const QString& path) const
    {
        QVariantList found;
        for (const LoopbackHttpServer::Request& request : m_site.received()) {
            if (request.path() == path.toUtf8())
                found << mapOf(request);
        }
        return found;
    }
    // Every target the site received, in order.
    Q_INVOKABLE QStringList targets() const
    {
        QStringList all;
        for (const LoopbackHttpServer::Request& request : m_site.received())
            all << QString::fromUtf8(request.target);
        return all;
    }

    // Another host, 127.0.0.2, which answers every path it is given with a picture.
    Q_INVOKABLE QString elsewhere(const QString& path)
    {
        m_elsewhere.setRoute(path.toUtf8(), LoopbackHttpServer::Route::answer(::picture(40, 20, "png")));
        return m_elsewhere.url(path).toString();
    }
    Q_INVOKABLE int elsewhereCount(const QString& path) const { return m_elsewhere.requests(path.toUtf8()); }
    // A picture on the local disk, for an address with the file scheme.
    Q_INVOKABLE QString localPicture(const QString& name)
    {
        const QString path = m_home + QLatin1Char('/') + name;
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(::picture(40, 20, "png"));
        return QUrl::fromLocalFile(path).toString();
    }

    Q_INVOKABLE QStringList events() const { return m_analytics.m_events; }
    Q_INVOKABLE void clearEvents() { m_analytics.m_events.clear(); }
    Q_INVOKABLE QStringList opened() const { return m_opened; }
    Q_INVOKABLE void clearOpened() { m_opened.clear(); }
    Q_INVOKABLE void setCaptureStatus(const QString& text) { m_bridge.setCaptureStatus(text); }
    Q_INVOKABLE void setAnalyticsAvailable(bool available) { m_bridge.setAnalytics(available ? &m_analytics : nullptr); }
    // With a file where the autostart folder belongs, the login item cannot be switched on.
    Q_INVOKABLE void blockLoginItem(bool blocked)
    {
        const QString autostart = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/autostart");
        QDir(autostart).removeRecursively();
        QFile::remove(autostart);
        if (blocked) {
            QDir().mkpath(QFileInfo(autostart).absolutePath());
            QFile file(autostart);
            if (file.open(QIODevice::WriteOnly))
                file.write("in the way");
        }
    }
    // A key press sent to a window of ours (the test functions only reach the test's own window).
    Q_INVOKABLE void key(QObject* window, int key)
    {
        if (auto* quickWindow = qobject_cast<QQuickWindow*>(window))
            QTest::keyClick(quickWindow, Qt::Key(key));
    }

public Q_SLOTS:
    void open(const QUrl& url) { m_opened << url.toString(); }

private:
    void answerBytes(const QString& path, int status, const QByteArray& body, const QVariantMap& headers)
    {
        LoopbackHttpServer::Headers fields;
        for (auto it = headers.begin(); it != headers.end(); ++it)
            fields.append({it.key().toUtf8(), it.value().toString().toUtf8()});
        m_site.setRoute(path.toUtf8(), LoopbackHttpServer::Route::answer(body, QByteArray::number(status) + " Status", fields));
    }

    LoopbackHttpServer& m_site;
    LoopbackHttpServer& m_elsewhere;
    WelcomeBridge& m_bridge;
    test::RecordingAnalytics& m_analytics;
    QString m_home;
    QStringList m_opened;
};

// Waits for a window to draw. Qt 6.4's waitForRendering counts frames with a signal spy that the render
// thread appends to while this thread destroys it, which crashes now and then or loses a block to the
// leak check; here the frame's signal is queued to this thread instead.
class FrameProbe : public QObject {
    Q_OBJECT
public:
    // Asks the item's window for a frame and waits until it has been drawn; false at the time-out.
    Q_INVOKABLE bool waitForFrame(QQuickItem* item, int timeoutMs = 30000)
    {
        QQuickWindow* window = item ? item->window() : nullptr;
        if (!window)
            return false;
        bool drawn = false;
        QObject receiver;
        connect(window, &QQuickWindow::frameSwapped, &receiver, [&drawn] { drawn = true; }, Qt::QueuedConnection);
        window->update();
        const QDeadlineTimer deadline(timeoutMs);
        while (!drawn && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        return drawn;
    }
};

class Setup : public QObject {
    Q_OBJECT
public Q_SLOTS:
    void applicationAvailable()
    {
        // Without an alpha channel the splash's cut corners would be grabbed opaque.
        QQuickWindow::setDefaultAlphaBuffer(true);
        test::takeTheProgramsIdentity();
        m_home = std::make_unique<QTemporaryDir>();
        qputenv("XDG_CACHE_HOME", QFile::encodeName(m_home->filePath("cache")));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home->filePath("config")));
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
        m_site = std::make_unique<LoopbackHttpServer>();
        m_elsewhere = std::make_unique<LoopbackHttpServer>(QHostAddress(QStringLiteral("127.0.0.2")));
        // A short idle time-out, so a stalled request ends within a test.
        m_network = std::make_unique<SiteNetworkAccessFactory>(
            QStringLiteral("site.test"),
            SiteNetworkAccess::Routes{{QStringLiteral("https://site.test"), m_site->origin()}}, 1500);
        m_bridge = std::make_unique<WelcomeBridge>(*m_network);
        m_bridge->setAnalytics(&m_analytics);
        m_settings = std::make_unique<Settings>(nullptr, QStringLiteral("sonarglow-windows-test"));
        m_bridge->setSettings(m_settings.get());
        m_probe = std::make_unique<SiteProbe>(*m_site, *m_elsewhere, *m_bridge, m_analytics, m_home->path());
        for (const char* scheme : {"https", "http", "file"})
            QDesktopServices::setUrlHandler(scheme, m_probe.get(), "open");
    }

    // Each test file has an engine of its own; the site, the network and the bridge serve them all.
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        engine->setNetworkAccessManagerFactory(m_network.get());
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine->rootContext()->setContextProperty(QStringLiteral("welcome"), m_bridge.get());
        engine->rootContext()->setContextProperty(QStringLiteral("site"), m_probe.get());
        engine->rootContext()->setContextProperty(QStringLiteral("frames"), &m_frames);
        engine->rootContext()->setContextProperty(QStringLiteral("displayProblem"), test::displayProblem());
        engine->rootContext()->setContextProperty(QStringLiteral("inCi"), test::runningInCi());
    }

    // While the application object still exists: the servers' threads end through its event machinery.
    void cleanupTestCase()
    {
        for (const char* scheme : {"https", "http", "file"})
            QDesktopServices::unsetUrlHandler(scheme);
        m_probe.reset();
        m_bridge.reset();
        m_settings.reset();
        m_network.reset();
        m_elsewhere.reset();
        m_site.reset();
    }

private:
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<LoopbackHttpServer> m_site;
    std::unique_ptr<LoopbackHttpServer> m_elsewhere;
    std::unique_ptr<SiteNetworkAccessFactory> m_network;
    test::RecordingAnalytics m_analytics;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<WelcomeBridge> m_bridge;
    std::unique_ptr<SiteProbe> m_probe;
    FrameProbe m_frames;
};

QUICK_TEST_MAIN_WITH_SETUP(tst_windows, Setup)

#include "tst_windows.moc"
