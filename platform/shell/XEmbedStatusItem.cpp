#include "platform/shell/XEmbedStatusItem.h"

#include "platform/shell/BackgroundColour.h"
#include "platform/shell/QtShell.h"
#include "platform/shell/XEmbedTray.h"

#include <QExposeEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace sonarglow {

namespace {
// Where the icon window waits for the tray to take it: off every display, so that a map that comes
// before the tray's reparenting shows nothing.
constexpr QPoint waitingPlace(-20000, -20000);
// The size of the icon window until the tray sizes it: the common tray icon.
constexpr int waitingSide = 22;

// Global device pixels of the root as Qt's global points: a display's origin is kept in device pixels
// and only distances are divided by its ratio.
QRectF toPoints(const QRect& pixels)
{
    const QScreen* screen = QGuiApplication::screenAt(pixels.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const double ratio = screen ? screen->devicePixelRatio() : 1.0;
    const QPointF origin = screen ? QPointF(screen->geometry().topLeft()) : QPointF();
    return QRectF(origin + (QPointF(pixels.topLeft()) - origin) / ratio, QSizeF(pixels.size()) / ratio);
}
} // namespace

class XEmbedStatusItem::Window : public QWindow {
public:
    explicit Window(XEmbedStatusItem* item)
        : m_item(item)
    {
    }

protected:
    void exposeEvent(QExposeEvent*) override
    {
        m_item->review();
        if (isExposed())
            m_item->paint();
    }

    void moveEvent(QMoveEvent*) override
    {
        // A new place may show a new colour round the icon.
        if (m_item->review() && isExposed())
            m_item->paint();
    }

    void resizeEvent(QResizeEvent*) override
    {
        m_item->m_store->resize(size());
        m_item->review();
        if (isExposed())
            m_item->paint();
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton || event->button() == Qt::RightButton)
            emit m_item->activated();
    }

private:
    XEmbedStatusItem* m_item;
};

XEmbedStatusItem::XEmbedStatusItem(XEmbedTray& tray, const QString& name, QObject* parent)
    : StatusItem(parent)
    , m_tray(tray)
    , m_name(name)
    , m_lengthPt(0.0)
{
    connect(&m_tray, &XEmbedTray::ownerChanged, this, &XEmbedStatusItem::followTray);
    followTray();
}

XEmbedStatusItem::~XEmbedStatusItem()
{
    undock();
}

void XEmbedStatusItem::followTray()
{
    // A new tray embeds a new window: the old one may have been left on the root by the one that went.
    undock();
    if (m_tray.hasOwner())
        dock();
    emit backingPropertiesChanged();
}

void XEmbedStatusItem::dock()
{
    m_window = std::make_unique<Window>(this);
    m_window->setTitle(m_name);
    m_window->setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint
                       | Qt::WindowDoesNotAcceptFocus);
    m_window->setGeometry(QRect(waitingPlace, QSize(waitingSide, waitingSide)));
    m_store = std::make_unique<QBackingStore>(m_window.get());
    m_store->resize(m_window->size());
    m_window->create();
    if (!m_tray.dock(quint32(m_window->winId()))) {
        undock();
        return;
    }
    m_window->show();
}

void XEmbedStatusItem::undock()
{
    m_store.reset();
    m_window.reset();
    m_frame.reset();
    m_cellSize = 0.0;
    m_background.reset();
    m_visible = false;
}

bool XEmbedStatusItem::review()
{
    if (!m_window)
        return false;
    const std::optional<QRect> pixels = m_tray.embeddedGeometry(quint32(m_window->winId()));
    const std::optional<QRectF> frame = pixels ? std::optional(toPoints(*pixels)) : std::nullopt;
    const double cell = frame ? std::min(frame->width(), frame->height()) : 0.0;
    const bool visible = frame && m_window->isExposed();
    std::optional<QColor> background = m_background;
    if (frame && frame != m_frame) {
        // The tray's colour round the icon, read once per place: the icon's own pixels are left out.
        const QRectF ring = frame->adjusted(-1, -1, 1, 1);
        background = dominantColour(QtShell::readScreen(ring), QRect(1, 1, int(std::lround(frame->width())),
                                                                     int(std::lround(frame->height()))));
    }
    const bool backgroundChanged = background != m_background;
    const bool changed = frame != m_frame || cell != m_cellSize || backgroundChanged || visible != m_visible;
    m_frame = frame;
    m_cellSize = cell;
    m_background = background;
    m_visible = visible;
    if (changed) {
        emit backingPropertiesChanged();
        QtShell::reportOcclusionChange();
    }
    return backgroundChanged;
}

void XEmbedStatusItem::paint()
{
    if (!m_window || !m_store)
        return;
    const QRect area(QPoint(0, 0), m_window->size());
    m_store->beginPaint(area);
    QPaintDevice* device = m_store->paintDevice();
    {
        QPainter painter(device);
        // The window has no alpha: the tray's own colour shows through where the picture is clear.
        painter.fillRect(area, m_background.value_or(QColor(Qt::black)));
        if (!m_contents.isNull()) {
            // Centred and clipped, never scaled: the picture is drawn at the backing store's own ratio.
            const double ratio = device->devicePixelRatioF();
            const QSizeF sizePt(m_contents.width() / ratio, m_contents.height() / ratio);
            const QPointF topLeft((area.width() - sizePt.width()) / 2.0, (area.height() - sizePt.height()) / 2.0);
            painter.drawImage(QRectF(topLeft, sizePt), m_contents);
        }
    }
    m_store->endPaint();
    m_store->flush(area);
}

void XEmbedStatusItem::setLength(double lengthPt)
{
    m_lengthPt = lengthPt;
}

double XEmbedStatusItem::length() const
{
    return m_lengthPt;
}

void XEmbedStatusItem::setHeight(double heightPt)
{
    m_heightPt = heightPt;
}

bool XEmbedStatusItem::isVisible() const
{
    return m_visible;
}

std::optional<QRectF> XEmbedStatusItem::windowFrame() const
{
    return m_frame;
}

std::optional<ShellScreen> XEmbedStatusItem::screen() const
{
    if (!m_window || !m_window->screen())
        return QtShell::describe(QGuiApplication::primaryScreen());
    return QtShell::describe(m_window->screen());
}

void XEmbedStatusItem::setContents(const QImage& image)
{
    m_contents = image;
    if (m_window && m_window->isExposed())
        paint();
}

double XEmbedStatusItem::cellSize() const
{
    return m_cellSize;
}

std::optional<QColor> XEmbedStatusItem::background() const
{
    return m_background;
}

std::optional<QPointF> XEmbedStatusItem::menuAnchor() const
{
    if (!m_frame)
        return std::nullopt;
    const QScreen* screen = QGuiApplication::screenAt(m_frame->center().toPoint());
    if (screen && m_frame->center().y() > screen->geometry().center().y())
        return m_frame->topLeft();
    return m_frame->bottomLeft();
}

QWindow* XEmbedStatusItem::window() const
{
    return m_window.get();
}

std::unique_ptr<StatusItem> createXEmbedStatusItem(XEmbedTray& tray, const QString& name, QObject* parent)
{
    if (!QtShell::canPlaceWindows() || !tray.hasOwner())
        return nullptr;
    return std::make_unique<XEmbedStatusItem>(tray, name, parent);
}

} // namespace sonarglow
