#include "platform/shell/QtStatusItem.h"

#include "platform/shell/QtShell.h"

#include <QExposeEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QMoveEvent>
#include <QPainter>
#include <QScreen>

#include <cmath>

namespace sonarglow {

class QtStatusItem::Window : public QWindow {
public:
    explicit Window(QtStatusItem* item)
        : item(item)
    {
    }

protected:
    void exposeEvent(QExposeEvent*) override
    {
        item->reviewPlacement();
        const bool nowExposed = isExposed();
        if (nowExposed)
            item->paint();
        if (nowExposed != exposed) {
            exposed = nowExposed;
            emit item->backingPropertiesChanged();
            QtShell::reportOcclusionChange();
        }
    }

    void moveEvent(QMoveEvent*) override
    {
        item->reviewPlacement();
    }

    void resizeEvent(QResizeEvent*) override
    {
        item->reviewPlacement();
        item->store->resize(size());
        if (isExposed())
            item->paint();
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton || event->button() == Qt::RightButton)
            emit item->activated();
    }

private:
    QtStatusItem* item;
    bool exposed = false;
};

QtStatusItem::QtStatusItem(const QString& name, double lengthPt, double heightPt, QObject* parent)
    : StatusItem(parent)
    , win(std::make_unique<Window>(this))
    , lengthPt(lengthPt)
    , heightPt(heightPt)
{
    win->setTitle(name);
    win->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                  | Qt::WindowDoesNotAcceptFocus | Qt::X11BypassWindowManagerHint);
    QSurfaceFormat format = win->format();
    format.setAlphaBufferSize(8);
    win->setFormat(format);
    win->setScreen(QGuiApplication::primaryScreen());
    store = std::make_unique<QBackingStore>(win.get());
    connect(win.get(), &QWindow::screenChanged, this, [this] {
        place();
        emit backingPropertiesChanged();
    });
    // The item belongs at the top right of whichever display is the primary one, at its current size.
    connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, [this](QScreen* primary) {
        if (primary)
            win->setScreen(primary);
        place();
    });
    for (QScreen* screen : QGuiApplication::screens())
        connect(screen, &QScreen::geometryChanged, this, &QtStatusItem::place);
    connect(qGuiApp, &QGuiApplication::screenAdded, this,
            [this](QScreen* screen) { connect(screen, &QScreen::geometryChanged, this, &QtStatusItem::place); });
    place();
    win->show();
}

QtStatusItem::~QtStatusItem()
{
    store.reset();
    win.reset();
}

QRect QtStatusItem::wantedGeometry() const
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int width = int(std::lround(lengthPt));
    const int height = int(std::lround(heightPt));
    if (!screen)
        return QRect(0, 0, width, height);
    const QRect area = screen->geometry();
    return QRect(area.x() + area.width() - width, area.y(), width, height);
}

void QtStatusItem::place()
{
    win->setGeometry(wantedGeometry());
    reviewPlacement();
}

void QtStatusItem::setLength(double length)
{
    lengthPt = length;
    place();
}

double QtStatusItem::length() const
{
    return lengthPt;
}

bool QtStatusItem::isVisible() const
{
    return placed;
}

void QtStatusItem::reviewPlacement()
{
    // Asked once per frame, so it is worked out here, when the window system moves, sizes or exposes it.
    placed = QtShell::canPlaceWindows() && win->isExposed() && win->geometry() == wantedGeometry();
}

std::optional<QRectF> QtStatusItem::windowFrame() const
{
    if (!win->isVisible())
        return std::nullopt;
    return QRectF(win->geometry());
}

std::optional<ShellScreen> QtStatusItem::screen() const
{
    if (!win->screen())
        return std::nullopt;
    return QtShell::describe(win->screen());
}

void QtStatusItem::setContents(const QImage& image)
{
    contents = image;
    if (win->isExposed())
        paint();
}

void QtStatusItem::paint()
{
    const QRect area(QPoint(0, 0), win->size());
    store->beginPaint(area);
    QPaintDevice* device = store->paintDevice();
    {
        QPainter painter(device);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        // Centred and clipped, never scaled: the image is drawn at the backing store's own ratio.
        const double ratio = device->devicePixelRatioF();
        const QSizeF sizePt(contents.width() / ratio, contents.height() / ratio);
        const QRectF target(QPointF((area.width() - sizePt.width()) / 2.0, (area.height() - sizePt.height()) / 2.0),
                            sizePt);
        // The image replaces every pixel it covers; only what it leaves free needs clearing.
        if (contents.isNull() || !target.contains(QRectF(area)))
            painter.fillRect(area, Qt::transparent);
        if (!contents.isNull())
            painter.drawImage(target, contents);
    }
    store->endPaint();
    store->flush(area);
}

QWindow* QtStatusItem::window() const
{
    return win.get();
}

} // namespace sonarglow
