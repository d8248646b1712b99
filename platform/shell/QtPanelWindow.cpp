/*
 * Shows a black panel with an image strip in a raw QWindow, drawn by hand into a backing store.
 * The inner Window class receives the system's events: it forwards mouse events as the panel's
 * signals, and on resize and expose it brings the store and mask up to date and calls paint().
 * Setters only record state and repaint if the window is exposed; otherwise the next expose event
 * draws what was recorded. Moves, animated or not, all pass through applyGeometry().
 */
#include "platform/shell/QtPanelWindow.h"

#include "platform/shell/QtShell.h"

#include <QEasingCurve>
#include <QExposeEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>

namespace sonarglow {

namespace {
constexpr double cornerRadius = 14.0;

// The window's shape: its rectangle with the two bottom corners rounded.
QRegion shapeFor(const QSize& size)
{
    QPainterPath path;
    const QRectF r(QPointF(0, 0), QSizeF(size));
    path.moveTo(r.topLeft());
    path.lineTo(r.topRight());
    path.lineTo(r.right(), r.bottom() - cornerRadius);
    // The square corner is the control point: the curve leaves the right edge 14 above the bottom
    // and meets the bottom edge 14 in from the right.
    path.quadTo(r.bottomRight(), QPointF(r.right() - cornerRadius, r.bottom()));
    path.lineTo(r.left() + cornerRadius, r.bottom());
    path.quadTo(r.bottomLeft(), QPointF(r.left(), r.bottom() - cornerRadius));
    path.closeSubpath();
    // A region needs whole coordinates, so the curves are flattened to line segments and their
    // points rounded.
    return QRegion(path.toFillPolygon().toPolygon());
}
} // namespace

class QtPanelWindow::Window : public QWindow {
public:
    explicit Window(QtPanelWindow* panel)
        : m_panel(panel)
    {
    }

protected:
    bool event(QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Enter:
            emit m_panel->mouseEntered();
            break;
        case QEvent::Leave:
            emit m_panel->mouseExited();
            break;
        default:
            break;
        }
        return QWindow::event(event);
    }

    void exposeEvent(QExposeEvent*) override
    {
        // This event also comes when the window stops being exposed; then there is nothing to
        // draw, but the change of occlusion is still reported.
        if (isExposed())
            m_panel->paint();
        QtShell::reportOcclusionChange();
    }

    void resizeEvent(QResizeEvent*) override
    {
        // The store has to have the new size before paint() draws over the whole window.
        m_panel->m_store->resize(size());
        setMask(shapeFor(size()));
        if (isExposed())
            m_panel->paint();
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton)
            emit m_panel->leftPressed();
        else if (event->button() == Qt::RightButton)
            emit m_panel->rightPressed();
    }

private:
    QtPanelWindow* m_panel;
};

QtPanelWindow::QtPanelWindow(const QRectF& frame, QObject* parent)
    : PanelWindow(parent)
    , m_window(std::make_unique<Window>(this))
{
    m_window->setTitle(QStringLiteral("sonarglow notch panel"));
    m_window->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                       | Qt::WindowDoesNotAcceptFocus | Qt::X11BypassWindowManagerHint);
    // Made before the first geometry is applied and before the window can be shown, because the
    // event handlers use the store without a check.
    m_store = std::make_unique<QBackingStore>(m_window.get());

    QEasingCurve curve(QEasingCurve::BezierSpline);
    // Two control points, then the end point, which must be (1, 1) for the curve to end at the
    // target.
    curve.addCubicBezierSegment(QPointF(0.2, 0.0), QPointF(0.0, 1.0), QPointF(1.0, 1.0));
    m_animation.setEasingCurve(curve);
    connect(&m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { applyGeometry(value.toRectF()); });
    applyGeometry(frame);
}

QtPanelWindow::~QtPanelWindow()
{
    // Stopped first so that no further value moves a window that is gone; the store goes before
    // the window it was made for.
    m_animation.stop();
    m_store.reset();
    m_window.reset();
}

QRectF QtPanelWindow::frame() const
{
    return m_shownFrame;
}

void QtPanelWindow::setFrame(const QRectF& target, int durationMs)
{
    m_animation.stop();
    if (durationMs <= 0) {
        applyGeometry(target);
        return;
    }
    m_animation.setDuration(durationMs);
    // Starts from the frame shown now, not from the old target: a panel growing from height 30 to
    // 130 and redirected at 80 goes on from 80 without a jump.
    m_animation.setStartValue(m_shownFrame);
    m_animation.setEndValue(target);
    m_animation.start();
}

void QtPanelWindow::applyGeometry(const QRectF& frame)
{
    // Kept unrounded for frame() and the next animation's start: x = 100.5 stays so here while the
    // window sits at 101.
    m_shownFrame = frame;
    // Whole pixels of the same size as asked, so that a half-point centre does not widen the window.
    m_window->setGeometry(QRect(qRound(frame.x()), qRound(frame.y()), qRound(frame.width()), qRound(frame.height())));
}

void QtPanelWindow::orderFront()
{
    m_window->show();
    m_window->raise();
}

void QtPanelWindow::orderOut()
{
    m_window->hide();
}

double QtPanelWindow::devicePixelRatio() const
{
    return m_window->devicePixelRatio();
}

void QtPanelWindow::setStripHidden(bool hidden)
{
    if (hidden == m_stripHidden)
        return;
    m_stripHidden = hidden;
    if (m_window->isExposed())
        paint();
}

void QtPanelWindow::setStrip(const QRectF& rect, const QImage& contents)
{
    m_stripRect = rect;
    m_stripContents = contents;
    if (m_window->isExposed())
        paint();
}

void QtPanelWindow::paint()
{
    const QRect area(QPoint(0, 0), m_window->size());
    m_store->beginPaint(area);
    {
        // The inner block ends the painter before endPaint(), which must not find one still active
        // on the store's device.
        QPainter painter(m_store->paintDevice());
        painter.fillRect(area, Qt::black);
        if (!m_stripHidden && !m_stripContents.isNull()) {
            // The strip layer shows its image centred in its rectangle, clipped, never scaled.
            painter.setClipRect(m_stripRect);
            const double ratio = m_store->paintDevice()->devicePixelRatioF();
            // The image's size is in device pixels and the painter works in points: 300 x 40
            // pixels at ratio 2 take 150 x 20 points, and in a strip 170 wide they start 10 from
            // its left edge.
            const QSizeF sizePt(m_stripContents.width() / ratio, m_stripContents.height() / ratio);
            const QPointF origin(m_stripRect.center().x() - sizePt.width() / 2.0,
                                 m_stripRect.center().y() - sizePt.height() / 2.0);
            painter.drawImage(QRectF(origin, sizePt), m_stripContents);
        }
    }
    m_store->endPaint();
    m_store->flush(area);
}

// The panel keeps ownership; the pointer is valid only as long as the panel lives.
QWindow* QtPanelWindow::window() const
{
    return m_window.get();
}

} // namespace sonarglow
