/*
 * Puts a tray icon on the session bus and keeps redrawing it at a steady rate. The constructor
 * draws the first picture and sets the timer's period; start() then claims the bus name, exports
 * the parent object and registers with the watcher. From there the event loop drives everything:
 * the timer replaces the picture in pixmap_ and signals it, and a host reads it back through
 * IconPixmap. Clicks from the host are only printed.
 */
#include "bench/surfaces/ChurningTrayItem.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>

#include <cmath>
#include <cstdio>

namespace sonarglow {

namespace {
const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString itemPath = QStringLiteral("/StatusNotifierItem");
} // namespace

ChurningTrayItem::ChurningTrayItem(QObject* parent, double changesPerSecond, int sidePx)
    : QDBusAbstractAdaptor(parent)
    , side_(sidePx)
{
    registerStatusNotifierTypes();
    draw();
    if (changesPerSecond > 0) {
        timer_.setTimerType(Qt::PreciseTimer);
        // Whole milliseconds, so the rate is approximate: 60 a second asks for 16.67 ms and gets
        // 17, about 58.8 changes. A rate of 0 leaves the interval at 0, which start() takes as
        // never.
        timer_.setInterval(int(std::lround(1000.0 / changesPerSecond)));
        connect(&timer_, &QTimer::timeout, this, &ChurningTrayItem::change);
    }
}

bool ChurningTrayItem::start()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "tray_icon_churn: no session bus\n");
        return false;
    }
    serviceName_ = QStringLiteral("org.kde.StatusNotifierItem-%1-1").arg(QCoreApplication::applicationPid());
    // The adaptor is exported through its parent, and before the watcher hears of it, so that a
    // host can read the item as soon as it is announced.
    if (!bus.registerService(serviceName_) || !bus.registerObject(itemPath, parent(), QDBusConnection::ExportAdaptors)) {
        std::fprintf(stderr, "tray_icon_churn: the item's name or path is taken\n");
        return false;
    }
    // Watching begins before the check below, so a watcher that appears in between is not missed.
    // Having none yet is no failure: start() still returns true.
    auto* watcher = new QDBusServiceWatcher(watcherService, bus, QDBusServiceWatcher::WatchForRegistration, this);
    connect(watcher, &QDBusServiceWatcher::serviceRegistered, this, &ChurningTrayItem::registerWithWatcher);
    if (bus.interface()->isServiceRegistered(watcherService))
        registerWithWatcher();
    if (timer_.interval() > 0)
        timer_.start();
    return true;
}

void ChurningTrayItem::registerWithWatcher()
{
    QDBusMessage call = QDBusMessage::createMethodCall(watcherService, QStringLiteral("/StatusNotifierWatcher"),
        watcherService, QStringLiteral("RegisterStatusNotifierItem"));
    call << serviceName_;
    // Asynchronous, so a slow watcher does not hold up the timer. A refusal is only reported; the
    // next try comes when a watcher registers again.
    auto* pending = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* done) {
        if (done->isError())
            std::fprintf(stderr, "tray_icon_churn: the watcher refused %s: %s\n", qPrintable(serviceName_),
                qPrintable(done->error().message()));
        else
            std::printf("tray_icon_churn: registered %s\n", qPrintable(serviceName_));
        std::fflush(stdout);
        done->deleteLater();
    });
}

void ChurningTrayItem::change()
{
    // Drawn before the signal, because a host answers NewIcon by reading the pixmap.
    draw();
    ++changes_;
    emit NewIcon();
}

// Eight bars of new random heights over a transparent square: every change is a visible one.
void ChurningTrayItem::draw()
{
    pixmap_.width = side_;
    pixmap_.height = side_;
    pixmap_.pixels = QByteArray(side_ * side_ * 4, '\0');
    const int bars = 8;
    const int barWidth = std::max(1, side_ / bars);
    for (int bar = 0; bar < bars; ++bar) {
        // Wraps at 32 bits, and the fixed first seed makes each run draw the same sequence. The
        // first step gives 87628868, whose upper half is 1337; with a side of 22 the height is 1 +
        // 1337 % 22 = 18, so rows 4 to 21 are filled.
        seed_ = seed_ * 1664525u + 1013904223u;
        const int height = 1 + int((seed_ >> 16) % std::uint32_t(side_));
        for (int y = side_ - height; y < side_; ++y) {
            for (int x = bar * barWidth; x < std::min(side_, bar * barWidth + barWidth - 1); ++x) {
                char* pixel = pixmap_.pixels.data() + (y * side_ + x) * 4;
                // Bytes go alpha, red, green, blue, the order the tray protocol uses; green climbs
                // from 0xc0 to 0xf8 across the bars.
                pixel[0] = char(0xff);
                pixel[1] = char(0x40);
                pixel[2] = char(0xc0 + (bar * 8));
                pixel[3] = char(0xff);
            }
        }
    }
}

void ChurningTrayItem::Activate(int x, int y)
{
    std::printf("tray_icon_churn: Activate %d %d\n", x, y);
    std::fflush(stdout);
}

void ChurningTrayItem::SecondaryActivate(int x, int y)
{
    std::printf("tray_icon_churn: SecondaryActivate %d %d\n", x, y);
    std::fflush(stdout);
}

void ChurningTrayItem::ContextMenu(int x, int y)
{
    std::printf("tray_icon_churn: ContextMenu %d %d\n", x, y);
    std::fflush(stdout);
}

void ChurningTrayItem::Scroll(int, const QString&) {}

} // namespace sonarglow
