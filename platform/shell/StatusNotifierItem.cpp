/*
 * Keeps a live picture in the desktop's tray over the session bus and hands the tray's clicks to
 * the program. The constructor claims a bus name, exports the adaptor and registers with the
 * watcher, whose answer arrives asynchronously. Pictures go from setContents to offerIcon, which
 * squares and compares them and holds them to the host's rate, and on to sendIcon, which publishes
 * the pixmaps the adaptor reads. Registration is possible only once the export succeeded, and
 * sending only while registered.
 */
#include "platform/shell/StatusNotifierItem.h"

#include "platform/shell/StatusNotifierAdaptor.h"
#include "platform/shell/TrayHosts.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace sonarglow {

namespace {

// Counts the items made in this process, so that a second one gets its own bus name: with process
// 4242 the names end in -4242-1 and -4242-2.
int nextItemNumber = 0;

// Reads both images as 32-bit pixels, which holds because the callers pass pictures made by
// StatusNotifierPixmap::squared.
bool visiblyDifferent(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return true;
    for (int y = 0; y < a.height(); ++y) {
        const auto* lineA = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* lineB = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = lineA[x];
            const QRgb q = lineB[x];
            if (p == q)
                continue;
            // The largest single channel counts, not the sum: with a threshold of 6, a pixel that
            // moves by 6 in all four channels is unchanged, while 7 in one channel is a change.
            const int distance = std::max({std::abs(qAlpha(p) - qAlpha(q)), std::abs(qRed(p) - qRed(q)),
                                           std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
            if (distance > StatusNotifierItem::visibleChange)
                return true;
        }
    }
    return false;
}

// The name of a process from its id, as the kernel keeps it (cut to 15 characters).
QString processName(uint pid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    // A process that has already ended has no such file; the name is then empty, as for a host not
    // known yet.
    if (!comm.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(comm.readAll()).trimmed();
}

} // namespace

StatusNotifierItem::StatusNotifierItem(const QDBusConnection& bus, Screens screens, QObject* parent)
    : StatusItem(parent)
    , m_bus(bus)
    , m_screens(std::move(screens))
    , m_serviceName(QStringLiteral("org.kde.StatusNotifierItem-%1-%2")
                        .arg(QCoreApplication::applicationPid())
                        .arg(++nextItemNumber))
    , m_watcherOwner(new QDBusServiceWatcher(QString::fromLatin1(watcherService), bus,
                                             QDBusServiceWatcher::WatchForOwnerChange, this))
    , m_rateTimer(new QTimer(this))
{
    registerStatusNotifierTypes();
    // A child of the item, deleted with it. It has to exist before registerObject below, which
    // exports the adaptors attached to the object.
    new StatusNotifierAdaptor(this);
    m_rateTimer->setSingleShot(true);
    connect(m_rateTimer, &QTimer::timeout, this, &StatusNotifierItem::sendIcon);
    if (!m_bus.isConnected())
        return;
    if (!m_bus.registerService(m_serviceName) || !m_bus.registerObject(QString::fromLatin1(objectPath), this,
                                                                      QDBusConnection::ExportAdaptors)) {
        // Gives the name back when it was obtained but the object could not be exported.
        // m_exported stays false, so the item never registers and is never visible.
        m_bus.unregisterService(m_serviceName);
        qWarning("sonarglow: the status item could not be put on the session bus");
        return;
    }
    m_exported = true;
    // A watcher that restarts, or another that takes over, knows nothing of the item: it registers again.
    connect(m_watcherOwner, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) {
                // An empty new owner means the watcher left the bus. The signal goes out only if
                // the item was registered until then.
                if (newOwner.isEmpty()) {
                    if (m_registered) {
                        m_registered = false;
                        emit backingPropertiesChanged();
                    }
                    return;
                }
                learnHostProcess(newOwner);
                registerWithWatcher();
            });
    // A tray that starts later asks the watcher for the items it has; one that lost them gets this one.
    m_bus.connect(QString::fromLatin1(watcherService), QString::fromLatin1(watcherPath),
                  QString::fromLatin1(watcherService), QStringLiteral("StatusNotifierHostRegistered"), this,
                  SLOT(onHostRegistered()));
    // The service watcher reports only later changes, so the present owner is asked for once. An
    // error, as when no watcher runs, leaves the host process unknown until an owner appears.
    auto* owner = new QDBusPendingCallWatcher(
        m_bus.asyncCall(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                       QStringLiteral("/org/freedesktop/DBus"),
                                                       QStringLiteral("org.freedesktop.DBus"),
                                                       QStringLiteral("GetNameOwner"))
                        << QString::fromLatin1(watcherService)),
        this);
    connect(owner, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        const QDBusPendingReply<QString> reply = *call;
        if (!reply.isError())
            learnHostProcess(reply.value());
    });
    registerWithWatcher();
}

StatusNotifierItem::~StatusNotifierItem()
{
    // Leaving the bus is how an item leaves the tray: the watcher follows the name's owner.
    if (m_exported) {
        m_bus.unregisterObject(QString::fromLatin1(objectPath));
        m_bus.unregisterService(m_serviceName);
    }
}

void StatusNotifierItem::onHostRegistered()
{
    registerWithWatcher();
}

void StatusNotifierItem::registerWithWatcher()
{
    // Without an exported object the watcher would be given a name that nothing answers under.
    if (!m_exported)
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(watcherService),
                                                       QString::fromLatin1(watcherPath),
                                                       QString::fromLatin1(watcherService),
                                                       QStringLiteral("RegisterStatusNotifierItem"));
    call << m_serviceName;
    auto* pending = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        const bool registered = !done->isError();
        // Registration is repeated for each new owner and each new host; a repeat with the same
        // outcome stays silent.
        if (registered == m_registered)
            return;
        // Set before the signal and offerIcon, since both isVisible and the sending of a picture
        // depend on it. offerIcon then delivers a picture that arrived before the tray did.
        m_registered = registered;
        emit backingPropertiesChanged();
        if (m_registered)
            offerIcon();
    });
}

// Turns the watcher's bus owner into a process name, from which TrayHosts gives the host's rate
// and whether it reads icons from files.
void StatusNotifierItem::learnHostProcess(const QString& owner)
{
    if (owner.isEmpty())
        return;
    auto* pending = new QDBusPendingCallWatcher(
        m_bus.asyncCall(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                       QStringLiteral("/org/freedesktop/DBus"),
                                                       QStringLiteral("org.freedesktop.DBus"),
                                                       QStringLiteral("GetConnectionUnixProcessID"))
                        << owner),
        this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        const QDBusPendingReply<uint> reply = *done;
        if (reply.isError())
            return;
        const QString process = processName(reply.value());
        if (process == m_hostProcess)
            return;
        m_hostProcess = process;
        // The first picture may have gone out before the host was known, so the file is written
        // here too; without a sent picture the call does nothing.
        if (TrayHosts::readsIconFiles(m_hostProcess))
            writeStillIcon();
        // The frame-rate cap follows the host process, so listeners have to read it again.
        emit backingPropertiesChanged();
    });
}

void StatusNotifierItem::setLength(double lengthPt)
{
    // Only kept for length(); the icon's size comes from iconSidePt.
    m_lengthPt = lengthPt;
}

double StatusNotifierItem::length() const
{
    return m_lengthPt;
}

void StatusNotifierItem::setHeight(double)
{
}

bool StatusNotifierItem::isVisible() const
{
    return m_registered;
}

std::optional<QRectF> StatusNotifierItem::windowFrame() const
{
    return std::nullopt;
}

std::optional<ShellScreen> StatusNotifierItem::screen() const
{
    // Calling an empty std::function throws, so an unset one counts as no displays.
    const QList<ShellScreen> screens = m_screens ? m_screens() : QList<ShellScreen>();
    if (screens.isEmpty())
        return std::nullopt;
    return screens.first();
}

double StatusNotifierItem::cellSize() const
{
    return iconSidePt;
}

int StatusNotifierItem::maxFrameRate() const
{
    return TrayHosts::changesPerSecond(m_hostProcess);
}

std::optional<QPointF> StatusNotifierItem::menuAnchor() const
{
    return m_anchor;
}

// Finds the display that holds the pixel and scales only the offset within it. With an origin of
// (1920,0), a size of 1280x720 points and ratio 2, the display covers 2560x1440 pixels; host point
// (2120,100) lies (200,100) inside it and becomes (2020,50).
std::optional<QPointF> StatusNotifierItem::menuPointOf(const QPoint& hostPoint, const QList<ShellScreen>& screens)
{
    if (hostPoint.isNull())
        return std::nullopt;
    for (const ShellScreen& screen : screens) {
        // Trays report root pixels; a display keeps its origin in pixels and divides its size by its ratio.
        const double ratio = screen.devicePixelRatio > 0.0 ? screen.devicePixelRatio : 1.0;
        const QPointF origin = screen.frame.topLeft();
        const QSizeF size = screen.frame.size() * ratio;
        const double x = hostPoint.x() - origin.x();
        const double y = hostPoint.y() - origin.y();
        // Right and bottom edges are exclusive, so a point on the seam of two displays belongs to
        // the next one.
        if (x < 0.0 || y < 0.0 || x >= size.width() || y >= size.height())
            continue;
        const QPointF point = origin + (QPointF(hostPoint) - origin) / ratio;
        const QRectF& frame = screen.frame;
        // Keeps the point at least one point inside the right and bottom edges: in a
        // 1280-point-wide display, pixel 2559 at ratio 2 gives 1279.5 and is drawn back to 1279.
        return QPointF(std::clamp(point.x(), frame.left(), frame.right() - 1.0),
                       std::clamp(point.y(), frame.top(), frame.bottom() - 1.0));
    }
    return std::nullopt;
}

void StatusNotifierItem::activate(const QPoint& hostPoint)
{
    // Stored before the signal, so that a listener reading menuAnchor() gets the point of this
    // click. A click without a usable point clears the previous anchor.
    m_anchor = menuPointOf(hostPoint, m_screens ? m_screens() : QList<ShellScreen>());
    emit activated();
}

StatusNotifierToolTip StatusNotifierItem::toolTip() const
{
    StatusNotifierToolTip tip;
    tip.title = QStringLiteral("sonarglow");
    tip.text = QStringLiteral("Live audio spectrum. Click for the menu.");
    return tip;
}

void StatusNotifierItem::setContents(const QImage& image)
{
    // Kept even when it is not sent, because a later registration offers it again.
    m_latest = image;
    offerIcon();
}

void StatusNotifierItem::offerIcon()
{
    if (m_latest.isNull())
        return;
    const std::optional<ShellScreen> display = screen();
    const double ratio = display && display->devicePixelRatio > 0.0 ? display->devicePixelRatio : 1.0;
    const QImage picture = StatusNotifierPixmap::squared(m_latest, int(std::lround(iconSidePt * ratio)));
    // The comparison is with the picture last sent, not the last one offered, so slow drift adds
    // up: steps of 3 in a channel give 3, 6, then 9, and the third is sent. The first picture has
    // nothing to compare with and always passes.
    if (!m_sentPicture.isNull() && !visiblyDifferent(picture, m_sentPicture)) {
        // Back to what the tray shows: nothing is due.
        m_pending = QImage();
        m_rateTimer->stop();
        return;
    }
    m_pending = picture;
    // A running timer will send whatever is pending when it fires, so newer pictures simply
    // replace older ones and no queue builds up.
    if (!m_registered || m_rateTimer->isActive())
        return;
    const qint64 intervalMs = 1000 / std::max(1, maxFrameRate());
    const qint64 elapsedMs = m_sinceSent.isValid() ? m_sinceSent.elapsed() : intervalMs;
    // At 5 changes a second the interval is 200 ms: a picture 80 ms after the last send waits 120
    // ms, one after 250 ms goes out at once. Before the first send the full interval counts as
    // elapsed.
    if (elapsedMs >= intervalMs)
        sendIcon();
    else
        m_rateTimer->start(int(intervalMs - elapsedMs));
}

void StatusNotifierItem::sendIcon()
{
    // The timer can fire after the watcher has gone; the picture is then left to the offer that
    // follows the next registration.
    if (m_pending.isNull() || !m_registered)
        return;
    m_sentPicture = m_pending;
    m_pending = QImage();
    const int side = m_sentPicture.width();
    m_sentPixmaps = {StatusNotifierPixmap::of(m_sentPicture, side)};
    for (const int smaller : {22, 16}) {
        // Only sizes below the full one are added: side 32 gives 32, 22 and 16, while side 16
        // gives just itself.
        if (smaller < side)
            m_sentPixmaps.append(StatusNotifierPixmap::of(m_sentPicture, smaller));
    }
    m_sinceSent.start();
    if (TrayHosts::readsIconFiles(m_hostProcess))
        writeStillIcon();
    // Comes last, because hosts answer it by reading the pixmaps, icon name and theme path, which
    // must already be the new ones.
    emit newIcon();
}

void StatusNotifierItem::writeStillIcon()
{
    // Hosts that read icons only from files get one still picture, written once: never a file per frame.
    if (!m_iconName.isEmpty() || m_sentPicture.isNull())
        return;
    const QString base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (base.isEmpty())
        return;
    const QString folder = QDir(base).filePath(QStringLiteral("sonarglow-tray-%1").arg(QCoreApplication::applicationPid()));
    const QString name = QStringLiteral("sonarglow-still");
    // The name and path are set only after the file is saved. A failure leaves m_iconName empty,
    // so the next send tries again; success makes every later call return at the top.
    if (!QDir().mkpath(folder) || !m_sentPicture.save(QDir(folder).filePath(name + QStringLiteral(".png"))))
        return;
    m_iconThemePath = folder;
    m_iconName = name;
}

} // namespace sonarglow
