#pragma once

#include "platform/shell/StatusItem.h"

#include <QBackingStore>
#include <QWindow>

#include <memory>

namespace sonarglow {

// The status item on X11: a small frameless, always-on-top tool window that never takes the focus,
// placed at the right end of the top edge of the top-bar display. It paints its image straight into
// the window's backing store, the only copy of the pixels. Where the window system does not let it sit
// at that place (no X11, a window manager that moves it, an unmapped window) it reports itself not
// visible.
class QtStatusItem : public StatusItem {
    Q_OBJECT
public:
    QtStatusItem(const QString& name, double lengthPt, double heightPt, QObject* parent = nullptr);
    ~QtStatusItem() override;

    void setLength(double lengthPt) override;
    double length() const override;
    bool isVisible() const override;
    std::optional<QRectF> windowFrame() const override;
    std::optional<ShellScreen> screen() const override;
    void setContents(const QImage& image) override;

    QWindow* window() const;

private:
    class Window;

    QRect wantedGeometry() const;
    void place();
    void reviewPlacement();
    void paint();

    std::unique_ptr<Window> m_window;
    std::unique_ptr<QBackingStore> m_store;
    QImage m_contents;
    double m_lengthPt;
    double m_heightPt;
    bool m_placed = false;
};

} // namespace sonarglow
