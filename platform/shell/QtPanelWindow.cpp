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
    path.quadTo(r.bottomRight(), QPointF(r.right() - cornerRadius, r.bottom()));
    path.lineTo(r.left() + cornerRadius, r.bottom());
    path.quadTo(r.bottomLeft(), QPointF(r.left(), r.bottom() - cornerRadius));
    path.closeSubpath();
    return QRegion(path.toFillPolygon().toPolygon());
}
} // namespace

class QtPanelWindow::Window : public QWindow {
public:
    explicit Window(QtPanelWindow* panel)
        : panel(panel)
    {
    }

protected:
    bool event(QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Enter:
            emit panel->mouseEntered();
            break;
        case QEvent::Leave:
            emit panel->mouseExited();
            break;
        default:
            break;
        }
        return QWindow::event(event);
    }

    void exposeEvent(QExposeEvent*) override
    {
        if (isExposed())
            panel->paint();
        QtShell::reportOcclusionChange();
    }

    void resizeEvent(QResizeEvent*) override
    {
        panel->store->resize(size());
        setMask(shapeFor(size()));
        if (isExposed())
            panel->paint();
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton)
            emit panel->leftPressed();
        else if (event->button() == Qt::RightButton)
            emit panel->rightPressed();
    }

private:
    QtPanelWindow* panel;
};

QtPanelWindow::QtPanelWindow(const QRectF& frame, QObject* parent)
    : PanelWindow(parent)
    , win(std::make_unique<Window>(this))
{
    win->setTitle(QStringLiteral("sonarglow notch panel"));
    win->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                  | Qt::WindowDoesNotAcceptFocus | Qt::X11BypassWindowManagerHint);
    store = std::make_unique<QBackingStore>(win.get());

    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.2, 0.0), QPointF(0.0, 1.0), QPointF(1.0, 1.0));
    animation.setEasingCurve(curve);
    connect(&animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { applyGeometry(value.toRectF()); });
    applyGeometry(frame);
}

QtPanelWindow::~QtPanelWindow()
{
    animation.stop();
    store.reset();
    win.reset();
}

QRectF QtPanelWindow::frame() const
{
    return shownFrame;
}

void QtPanelWindow::setFrame(const QRectF& target, int durationMs)
{
    animation.stop();
    if (durationMs <= 0) {
        applyGeometry(target);
        return;
    }
    animation.setDuration(durationMs);
    animation.setStartValue(shownFrame);
    animation.setEndValue(target);
    animation.start();
}

void QtPanelWindow::applyGeometry(const QRectF& frame)
{
    shownFrame = frame;
    // Whole pixels of the same size as asked, so that a half-point centre does not widen the window.
    win->setGeometry(QRect(qRound(frame.x()), qRound(frame.y()), qRound(frame.width()), qRound(frame.height())));
}

void QtPanelWindow::orderFront()
{
    win->show();
    win->raise();
}

void QtPanelWindow::orderOut()
{
    win->hide();
}

double QtPanelWindow::devicePixelRatio() const
{
    return win->devicePixelRatio();
}

void QtPanelWindow::setStripHidden(bool hidden)
{
    if (hidden == stripHidden)
        return;
    stripHidden = hidden;
    if (win->isExposed())
        paint();
}

void QtPanelWindow::setStrip(const QRectF& rect, const QImage& contents)
{
    stripRect = rect;
    stripContents = contents;
    if (win->isExposed())
        paint();
}

void QtPanelWindow::paint()
{
    const QRect area(QPoint(0, 0), win->size());
    store->beginPaint(area);
    {
        QPainter painter(store->paintDevice());
        painter.fillRect(area, Qt::black);
        if (!stripHidden && !stripContents.isNull()) {
            // The strip layer shows its image centred in its rectangle, clipped, never scaled.
            painter.setClipRect(stripRect);
            const double ratio = store->paintDevice()->devicePixelRatioF();
            const QSizeF sizePt(stripContents.width() / ratio, stripContents.height() / ratio);
            const QPointF origin(stripRect.center().x() - sizePt.width() / 2.0,
                                 stripRect.center().y() - sizePt.height() / 2.0);
            painter.drawImage(QRectF(origin, sizePt), stripContents);
        }
    }
    store->endPaint();
    store->flush(area);
}

QWindow* QtPanelWindow::window() const
{
    return win.get();
}

} // namespace sonarglow
