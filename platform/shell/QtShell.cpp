#include "platform/shell/QtShell.h"

#include "platform/shell/PreciseFrameClock.h"
#include "platform/shell/QtPanelWindow.h"
#include "platform/shell/QtStatusItem.h"
#include "platform/shell/StatusNotifierItem.h"
#include "platform/shell/StatusNotifierWatch.h"
#include "platform/shell/SwitchingStatusItem.h"
#include "platform/shell/X11Desktop.h"
#include "platform/shell/XEmbedStatusItem.h"
#include "platform/shell/XEmbedTray.h"

#include <QCursor>
#include <QDBusConnection>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QStandardPaths>

#include <cmath>
#include <limits>

namespace sonarglow {

namespace {
QPointer<QtShell> liveShell;

// The Icon= value of the desktop entry named after the key, if there is one.
QString desktopEntryIcon(const QString& appKey)
{
    const QString path = QStandardPaths::locate(QStandardPaths::ApplicationsLocation,
                                                appKey + QStringLiteral(".desktop"));
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    bool inMainGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(u'['))
            inMainGroup = line == QLatin1String("[Desktop Entry]");
        else if (inMainGroup && line.startsWith(QLatin1String("Icon=")))
            return line.mid(5).trimmed();
    }
    return {};
}
} // namespace

QtShell::QtShell(QObject* parent)
    : Shell(parent)
{
    liveShell = this;
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app)
        return;
    connect(app, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
        watchScreen(screen);
        emit screenParametersChanged();
    });
    connect(app, &QGuiApplication::screenRemoved, this, &Shell::screenParametersChanged);
    connect(app, &QGuiApplication::primaryScreenChanged, this, &Shell::screenParametersChanged);
    for (QScreen* screen : QGuiApplication::screens())
        watchScreen(screen);
    if (!canPlaceWindows())
        return;
    // Panels reserve their edges in the window manager's work area, which Qt does not follow for
    // every arrangement of screens: a panel that starts later changes where the item goes.
    m_desktop = new X11Desktop(this);
    connect(m_desktop, &X11Desktop::desktopChanged, this, &QtShell::onDesktopChanged);
    m_xwayland = m_desktop->hasXWaylandExtension();
    for (const QScreen* screen : QGuiApplication::screens())
        m_xwayland = m_xwayland || screen->name().startsWith(QLatin1String("XWAYLAND"));
    m_announcedTop = statusBarThickness();
    m_announcedWindowManager = m_desktop->windowManagerName();
}

void QtShell::onDesktopChanged()
{
    // A switch of desktops that keeps the bar as it was changes nothing for the item.
    const double top = statusBarThickness();
    const QString windowManager = m_desktop->windowManagerName();
    if (top == m_announcedTop && windowManager == m_announcedWindowManager)
        return;
    m_announcedTop = top;
    m_announcedWindowManager = windowManager;
    emit screenParametersChanged();
}

void QtShell::watchScreen(QScreen* screen)
{
    connect(screen, &QScreen::geometryChanged, this, &Shell::screenParametersChanged);
    connect(screen, &QScreen::logicalDotsPerInchChanged, this, &Shell::screenParametersChanged);
}

QList<ShellScreen> QtShell::screens() const
{
    QList<ShellScreen> result;
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (const std::optional<ShellScreen> described = describe(primary))
        result.append(*described);
    for (const QScreen* screen : QGuiApplication::screens()) {
        if (screen == primary)
            continue;
        if (const std::optional<ShellScreen> described = describe(screen))
            result.append(*described);
    }
    return result;
}

std::optional<QRect> QtShell::usableGeometry(const QScreen* screen)
{
    if (!screen)
        return std::nullopt;
    const double ratio = screen->devicePixelRatio();
    const QRect geometry = screen->geometry();
    // The sides are worked out wide: from a ratio that is not a number Qt makes a geometry spanning the
    // whole int range, where QRect's own width overflows.
    const qint64 width = qint64(geometry.right()) - geometry.left() + 1;
    const qint64 height = qint64(geometry.bottom()) - geometry.top() + 1;
    const qint64 largest = std::numeric_limits<int>::max();
    if (!std::isfinite(ratio) || !(ratio > 0.0) || width <= 0 || height <= 0 || width > largest || height > largest)
        return std::nullopt;
    return geometry;
}

std::optional<ShellScreen> QtShell::describe(const QScreen* screen)
{
    const std::optional<QRect> geometry = usableGeometry(screen);
    if (!geometry)
        return std::nullopt;
    ShellScreen described;
    described.name = screen->name();
    described.frame = QRectF(*geometry);
    const QRect available = screen->availableGeometry();
    if (available.isValid() && available != *geometry && geometry->contains(available))
        described.workArea = QRectF(available);
    described.devicePixelRatio = screen->devicePixelRatio();
    return described;
}

bool QtShell::canPlaceWindows()
{
    static const bool placeable = QGuiApplication::platformName() == QLatin1String("xcb");
    return placeable;
}

bool QtShell::hasWindowSystem()
{
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

void QtShell::reportOcclusionChange()
{
    if (liveShell)
        emit liveShell->windowOcclusionChanged();
}

double QtShell::reservedTop(const QScreen* screen) const
{
    const std::optional<QRect> usable = usableGeometry(screen);
    if (!usable || !m_desktop)
        return 0.0;
    // Qt keeps a display's origin in device pixels and divides only its size by the ratio.
    const double ratio = screen->devicePixelRatio();
    const QRect points = *usable;
    const QRect pixels(points.topLeft(), QSize(int(std::lround(points.width() * ratio)),
                                               int(std::lround(points.height() * ratio))));
    const std::optional<QRect> area = m_desktop->workArea(pixels);
    if (!area)
        return 0.0;
    const int top = area->top() - pixels.top();
    // Only a bar along the top edge counts; an area that leaves less than half the display is no bar.
    if (top <= 0 || top >= pixels.height() / 2)
        return 0.0;
    return top / ratio;
}

double QtShell::statusBarThickness() const
{
    return reservedTop(QGuiApplication::primaryScreen());
}

StripPlacement::Bar QtShell::topBar() const
{
    StripPlacement::Bar bar;
    const QScreen* primary = QGuiApplication::primaryScreen();
    const std::optional<QRect> usable = usableGeometry(primary);
    if (!usable)
        return bar;
    bar.screen = QRectF(*usable);
    bar.devicePixelRatio = primary->devicePixelRatio();
    bar.thicknessPt = reservedTop(primary);
    // XWayland's root holds only the X11 windows, so the shell's own bar would read as empty.
    bar.pixelsReadable = canPlaceWindows() && !m_xwayland;
    if (m_desktop)
        bar.windowManager = m_desktop->windowManagerName();
    return bar;
}

QImage QtShell::readScreen(const QRectF& area)
{
    QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary)
        return {};
    // The root is read in device pixels, at the position given times the ratio; the display's origin is
    // kept in device pixels, so the position is the device-pixel one divided by the ratio.
    const double ratio = primary->devicePixelRatio();
    const QPointF origin = primary->geometry().topLeft();
    const QPointF position = (origin + (area.topLeft() - origin) * ratio) / ratio;
    return primary
        ->grabWindow(0, int(std::lround(position.x())), int(std::lround(position.y())),
                     int(std::lround(area.width())), int(std::lround(area.height())))
        .toImage();
}

std::unique_ptr<StatusItem> QtShell::createStatusItem(const QString& name, double lengthPt,
                                                      double heightPt)
{
    // Without a window system there is no desktop to live in.
    if (!QGuiApplication::primaryScreen() || !hasWindowSystem())
        return nullptr;
    if (!m_trayWatch)
        m_trayWatch = new StatusNotifierWatch(QDBusConnection::sessionBus(), this);
    if (!m_xembedTray && canPlaceWindows())
        m_xembedTray = new XEmbedTray(this);
    auto item = std::make_unique<SwitchingStatusItem>(
        [this] { return statusItemOffer(); },
        [this, name](StatusItemPlace::Place place, double length, double height, bool desktopChanged) {
            return makeStatusItemForm(place, name, length, height, desktopChanged);
        },
        lengthPt, heightPt);
    // Trays and panels start, stop and restart; the item follows once the desktop has settled.
    SwitchingStatusItem* switching = item.get();
    connect(m_trayWatch, &StatusNotifierWatch::hostRegisteredChanged, switching, &SwitchingStatusItem::reviewSoon);
    if (m_xembedTray)
        connect(m_xembedTray, &XEmbedTray::ownerChanged, switching, &SwitchingStatusItem::reviewSoon);
    connect(this, &Shell::screenParametersChanged, switching, &SwitchingStatusItem::reviewSoon);
    return item;
}

std::unique_ptr<StatusItem> QtShell::makeStatusItemForm(StatusItemPlace::Place place, const QString& name,
                                                        double lengthPt, double heightPt, bool desktopChanged)
{
    switch (place) {
    case StatusItemPlace::Place::StatusTray:
        return std::make_unique<StatusNotifierItem>(QDBusConnection::sessionBus(), [this] { return screens(); });
    case StatusItemPlace::Place::TopBar:
        return std::make_unique<QtStatusItem>(*this, name, lengthPt, heightPt, desktopChanged);
    case StatusItemPlace::Place::SystemTray:
        return m_xembedTray ? createXEmbedStatusItem(*m_xembedTray, name) : nullptr;
    case StatusItemPlace::Place::Nowhere:
        break;
    }
    return nullptr;
}

StatusItemPlace::Offer QtShell::statusItemOffer() const
{
    const StripPlacement::Bar bar = topBar();
    StatusItemPlace::Offer offer;
    offer.statusNotifierHost = m_trayWatch && m_trayWatch->isHostRegistered();
    offer.topBar = StatusItemPlace::topBarOf(bar, canPlaceWindows());
    offer.xembedTray = m_xembedTray && m_xembedTray->hasOwner();
    offer.windowManager = bar.windowManager;
    return offer;
}

std::unique_ptr<PanelWindow> QtShell::createPanelWindow(const QRectF& frame)
{
    if (!hasWindowSystem())
        return nullptr;
    return std::make_unique<QtPanelWindow>(frame);
}

std::unique_ptr<FrameClock> QtShell::createFrameClock()
{
    return std::make_unique<PreciseFrameClock>();
}

QPointF QtShell::pointerPosition() const
{
    return QCursor::pos();
}

void QtShell::popUpMenu(QMenu* menu, const QPointF& globalPos)
{
    menu->popup(globalPos.toPoint());
}

QIcon QtShell::applicationIcon(const QString& appKey) const
{
    // The key comes from any audio client: it names an entry or an icon, never a path.
    if (appKey.isEmpty() || appKey.contains(u'/') || appKey.startsWith(u'.'))
        return {};
    const auto cached = m_iconCache.constFind(appKey);
    if (cached != m_iconCache.constEnd())
        return *cached;
    QIcon icon;
    for (const QString& key : {appKey, appKey.toLower()}) {
        const QString entryIcon = desktopEntryIcon(key);
        if (!entryIcon.isEmpty())
            icon = entryIcon.startsWith(u'/') ? QIcon(entryIcon) : QIcon::fromTheme(entryIcon);
        if (icon.isNull())
            icon = QIcon::fromTheme(key);
        if (!icon.isNull())
            break;
    }
    // Keys come from any audio client: the cache is bounded, emptied when full like the probe's.
    if (m_iconCache.size() >= kMaxCachedIcons)
        m_iconCache.clear();
    m_iconCache.insert(appKey, icon);
    return icon;
}

} // namespace sonarglow
