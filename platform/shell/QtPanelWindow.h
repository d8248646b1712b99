#pragma once

#include "platform/shell/PanelWindow.h"

#include <QBackingStore>
#include <QVariantAnimation>
#include <QWindow>

#include <memory>

namespace sonarglow {

// The panel on X11: a borderless, always-on-top window that never takes the focus, shaped with a mask
// whose two bottom corners are rounded (radius 14), painted black with the strip image on top straight
// into the backing store. Frame changes can be animated along the curve (0.2, 0, 0, 1).
class QtPanelWindow : public PanelWindow {
    Q_OBJECT
public:
    explicit QtPanelWindow(const QRectF& frame, QObject* parent = nullptr);
    ~QtPanelWindow() override;

    QRectF frame() const override;
    void setFrame(const QRectF& frame, int durationMs) override;
    void orderFront() override;
    void orderOut() override;
    double devicePixelRatio() const override;
    void setStripHidden(bool hidden) override;
    void setStrip(const QRectF& rect, const QImage& contents) override;

    QWindow* window() const;

private:
    class Window;

    void applyGeometry(const QRectF& frame);
    void paint();

    std::unique_ptr<Window> m_window;
    std::unique_ptr<QBackingStore> m_store;
    QVariantAnimation m_animation;
    QRectF m_shownFrame;
    QRectF m_stripRect;
    QImage m_stripContents;
    bool m_stripHidden = false;
};

} // namespace sonarglow
