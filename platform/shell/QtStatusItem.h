#pragma once

#include "platform/shell/StatusItem.h"
#include "platform/shell/StripPlacement.h"

#include <QBackingStore>
#include <QWindow>

#include <memory>

class QTimer;

namespace sonarglow {

class QtShell;

// The status item on X11: a small frameless, always-on-top tool window that never takes the focus, on
// the top edge of the top-bar display at the right end of the free part of the desktop's bar, left of
// the desktop's own indicators. Where the bar has no room for it, its window is unmapped, so it neither
// covers those indicators nor takes their clicks; the first decision is made before it is first mapped,
// and a bar whose pixels can be read is read again every few seconds, since indicators come and go. It
// paints its image straight into the window's backing store, the only copy of the pixels. Where the
// window system does not let it sit at its place (no X11, a window manager that moves it, no room) it
// reports itself not visible.
class QtStatusItem : public StatusItem {
    Q_OBJECT
public:
    // How often a readable bar is read again while the item is on it or waits for room.
    static constexpr int rereadIntervalMs = 3000;
    // How long the desktop is given to redraw its bar once the item left it, before it is read whole.
    static constexpr int lookAgainDelayMs = 250;

    // `desktopJustChanged`: the item comes because a panel has just come, which is given time to draw
    // its bar before it is read.
    QtStatusItem(QtShell& shell, const QString& name, double lengthPt, double heightPt,
                 bool desktopJustChanged = false, QObject* parent = nullptr);
    ~QtStatusItem() override;

    void setLength(double lengthPt) override;
    double length() const override;
    void setHeight(double heightPt) override;
    bool isVisible() const override;
    std::optional<QRectF> windowFrame() const override;
    std::optional<ShellScreen> screen() const override;
    void setContents(const QImage& image) override;
    // The bar's colour beside the item, read with its pixels or known for the desktop's bar.
    std::optional<QColor> background() const override;

    QWindow* window() const;

private:
    class Window;

    QRect wantedGeometry() const;
    void place();
    void reviewPlacement();
    void paint();

    QtShell& m_shell;
    std::unique_ptr<Window> m_window;
    std::unique_ptr<QBackingStore> m_store;
    QTimer* m_reread;
    QTimer* m_lookAgain;
    QImage m_contents;
    double m_lengthPt;
    double m_heightPt;
    double m_rightPt = 0.0;
    // The bar whose pixels placed the item where it is; while it stays the same, the item need not
    // leave it to read it again.
    std::optional<StripPlacement::Bar> m_readBar;
    std::optional<QColor> m_background;
    bool m_hasRoom = false;
    bool m_placed = false;
};

} // namespace sonarglow
