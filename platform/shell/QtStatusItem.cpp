#include "platform/shell/QtStatusItem.h"

#include "platform/shell/QtShell.h"

#include <QExposeEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QMoveEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include <cmath>

namespace sonarglow {

class QtStatusItem::Window : public QWindow {
public:
    explicit Window(QtStatusItem* item)
        : m_item(item)
    {
    }

protected:
    void exposeEvent(QExposeEvent*) override
    {
        m_item->reviewPlacement();
        const bool nowExposed = isExposed();
        if (nowExposed)
            m_item->paint();
        if (nowExposed != m_exposed) {
            m_exposed = nowExposed;
            emit m_item->backingPropertiesChanged();
            QtShell::reportOcclusionChange();
        }
    }

    void moveEvent(QMoveEvent*) override
    {
        m_item->reviewPlacement();
    }

    void resizeEvent(QResizeEvent*) override
    {
        m_item->reviewPlacement();
        m_item->m_store->resize(size());
        if (isExposed())
            m_item->paint();
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton || event->button() == Qt::RightButton)
            emit m_item->activated();
    }

private:
    QtStatusItem* m_item;
    bool m_exposed = false;
};

QtStatusItem::QtStatusItem(QtShell& shell, const QString& name, double lengthPt, double heightPt,
                           bool desktopJustChanged, QObject* parent)
    : StatusItem(parent)
    , m_shell(shell)
    , m_window(std::make_unique<Window>(this))
    , m_reread(new QTimer(this))
    , m_lookAgain(new QTimer(this))
    , m_lengthPt(lengthPt)
    , m_heightPt(heightPt)
{
    m_window->setTitle(name);
    m_window->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                       | Qt::WindowDoesNotAcceptFocus | Qt::X11BypassWindowManagerHint);
    QSurfaceFormat format = m_window->format();
    format.setAlphaBufferSize(8);
    m_window->setFormat(format);
    m_window->setScreen(QGuiApplication::primaryScreen());
    m_store = std::make_unique<QBackingStore>(m_window.get());
    m_reread->setInterval(rereadIntervalMs);
    connect(m_reread, &QTimer::timeout, this, &QtStatusItem::place);
    m_lookAgain->setSingleShot(true);
    m_lookAgain->setInterval(lookAgainDelayMs);
    connect(m_lookAgain, &QTimer::timeout, this, &QtStatusItem::place);
    connect(m_window.get(), &QWindow::screenChanged, this, [this] {
        place();
        emit backingPropertiesChanged();
    });
    // The item belongs at the top right of whichever display is the primary one, at its current size.
    connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, [this](QScreen* primary) {
        if (primary)
            m_window->setScreen(primary);
        place();
    });
    for (QScreen* screen : QGuiApplication::screens())
        connect(screen, &QScreen::geometryChanged, this, &QtStatusItem::place);
    connect(qGuiApp, &QGuiApplication::screenAdded, this,
            [this](QScreen* screen) { connect(screen, &QScreen::geometryChanged, this, &QtStatusItem::place); });
    if (desktopJustChanged)
        m_lookAgain->start();
    else
        place();
}

QtStatusItem::~QtStatusItem()
{
    m_store.reset();
    m_window.reset();
}

QRect QtStatusItem::wantedGeometry() const
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int width = int(std::lround(m_lengthPt));
    const int height = int(std::lround(m_heightPt));
    const int top = screen ? screen->geometry().top() : 0;
    return QRect(int(std::lround(m_rightPt)) - width, top, width, height);
}

namespace {
bool sameBar(const StripPlacement::Bar& a, const StripPlacement::Bar& b)
{
    return a.screen == b.screen && a.thicknessPt == b.thicknessPt && a.devicePixelRatio == b.devicePixelRatio;
}
} // namespace

void QtStatusItem::place()
{
    // While the desktop is given time to redraw its bar, nothing is read; the wait ends in a reading.
    if (m_lookAgain->isActive())
        return;
    // A display whose geometry is no use has no bar: the item stays off it, as where there is no room.
    if (!QtShell::usableGeometry(QGuiApplication::primaryScreen())) {
        m_reread->stop();
        m_readBar.reset();
        m_hasRoom = false;
        m_window->hide();
        reviewPlacement();
        return;
    }
    const StripPlacement::Bar bar = m_shell.topBar();
    const bool reading = bar.thicknessPt > 0.0 && bar.pixelsReadable;
    if (reading) {
        if (!m_reread->isActive())
            m_reread->start();
    } else {
        m_reread->stop();
    }

    // While the window is mapped its own pixels lie on the bar: that span is never read. What lies
    // under it is known only when an earlier reading of this same bar put it there; a bar that has
    // just come (a panel starting) or changed is read whole, with the item off it.
    const bool shown = m_window->isVisible();
    StripPlacement::Decision decision{StripPlacement::Outcome::LookAgain, 0.0, std::nullopt};
    if (!shown || !reading || (m_readBar && sameBar(*m_readBar, bar))) {
        const std::optional<QRectF> frame = shown ? std::optional<QRectF>(QRectF(m_window->geometry())) : std::nullopt;
        decision = StripPlacement::decide(bar, m_lengthPt, frame, &QtShell::readScreen);
    }

    m_hasRoom = decision.outcome == StripPlacement::Outcome::Place;
    m_readBar.reset();
    const std::optional<QColor> background = m_hasRoom ? decision.background : std::nullopt;
    const bool backgroundChanged = background != m_background;
    m_background = background;
    if (m_hasRoom) {
        if (reading)
            m_readBar = bar;
        m_rightPt = decision.rightPt;
        m_window->setGeometry(wantedGeometry());
        if (!m_window->isVisible())
            m_window->show();
        // Nobody stacks a window the window manager does not manage: a panel mapped later would
        // cover it.
        m_window->raise();
    } else {
        m_window->hide();
        if (decision.outcome == StripPlacement::Outcome::LookAgain)
            m_lookAgain->start();
    }
    reviewPlacement();
    if (backgroundChanged)
        emit backingPropertiesChanged();
}

void QtStatusItem::setLength(double length)
{
    m_lengthPt = length;
    place();
}

double QtStatusItem::length() const
{
    return m_lengthPt;
}

void QtStatusItem::setHeight(double heightPt)
{
    m_heightPt = heightPt;
    place();
}

bool QtStatusItem::isVisible() const
{
    return m_placed;
}

void QtStatusItem::reviewPlacement()
{
    // Asked once per frame, so it is worked out here, when the window system moves, sizes or exposes it.
    m_placed = QtShell::canPlaceWindows() && m_hasRoom && m_window->isExposed()
        && m_window->geometry() == wantedGeometry();
}

std::optional<QColor> QtStatusItem::background() const
{
    return m_background;
}

std::optional<QRectF> QtStatusItem::windowFrame() const
{
    if (!m_window->isVisible())
        return std::nullopt;
    return QRectF(m_window->geometry());
}

std::optional<ShellScreen> QtStatusItem::screen() const
{
    if (!m_window->screen())
        return std::nullopt;
    return QtShell::describe(m_window->screen());
}

void QtStatusItem::setContents(const QImage& image)
{
    m_contents = image;
    if (m_window->isExposed())
        paint();
}

void QtStatusItem::paint()
{
    const QRect area(QPoint(0, 0), m_window->size());
    m_store->beginPaint(area);
    QPaintDevice* device = m_store->paintDevice();
    {
        QPainter painter(device);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        // Centred and clipped, never scaled: the image is drawn at the backing store's own ratio.
        const double ratio = device->devicePixelRatioF();
        const QSizeF sizePt(m_contents.width() / ratio, m_contents.height() / ratio);
        const QRectF target(QPointF((area.width() - sizePt.width()) / 2.0, (area.height() - sizePt.height()) / 2.0),
                            sizePt);
        if (m_background) {
            // The picture stands on the bar's own colour: where no compositor blends the window over
            // the bar, the pixels it leaves free would show black, not the colour the adaptive looks
            // read their accent against.
            painter.fillRect(area, *m_background);
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        } else if (m_contents.isNull() || !target.contains(QRectF(area))) {
            // The image replaces every pixel it covers; only what it leaves free needs clearing.
            painter.fillRect(area, Qt::transparent);
        }
        if (!m_contents.isNull())
            painter.drawImage(target, m_contents);
    }
    m_store->endPaint();
    m_store->flush(area);
}

QWindow* QtStatusItem::window() const
{
    return m_window.get();
}

} // namespace sonarglow
