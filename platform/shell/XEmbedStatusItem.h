#pragma once

#include "platform/shell/StatusItem.h"

#include <QBackingStore>
#include <QWindow>

#include <memory>

namespace sonarglow {

class XEmbedTray;

// The status item as an icon in an XEmbed system tray: a small window of ours that the tray embeds and
// sizes, showing the picture centred and clipped over the tray's own colour, and reporting button
// releases over it. The tray decides the cell: the window's size is the cell size. When the tray goes
// away the window goes with it (never left on the root, where the server would map it), and a tray
// that takes the selection later embeds a new one.
class XEmbedStatusItem : public StatusItem {
    Q_OBJECT
public:
    XEmbedStatusItem(XEmbedTray& tray, const QString& name, QObject* parent = nullptr);
    ~XEmbedStatusItem() override;

    // A tray sizes its icons itself: the length and the height asked for are kept, not applied.
    void setLength(double lengthPt) override;
    double length() const override;
    void setHeight(double heightPt) override;
    bool isVisible() const override;
    std::optional<QRectF> windowFrame() const override;
    std::optional<ShellScreen> screen() const override;
    void setContents(const QImage& image) override;
    double cellSize() const override;
    std::optional<QColor> background() const override;
    // The corner of the icon that faces the middle of its display: its bottom-left in a tray at the top,
    // its top-left in a tray at the bottom.
    std::optional<QPointF> menuAnchor() const override;

    // The icon window while a tray holds it; null between trays.
    QWindow* window() const;

private:
    class Window;

    void followTray();
    void dock();
    void undock();
    // Learns the icon's place, cell and colour from the window system; true when the colour changed.
    bool review();
    void paint();

    XEmbedTray& m_tray;
    QString m_name;
    std::unique_ptr<Window> m_window;
    std::unique_ptr<QBackingStore> m_store;
    QImage m_contents;
    double m_lengthPt;
    double m_heightPt = 0.0;
    // The icon window in global points while it is embedded.
    std::optional<QRectF> m_frame;
    double m_cellSize = 0.0;
    std::optional<QColor> m_background;
    bool m_visible = false;
};

// The status item in the display's XEmbed system tray; null when no tray owns its selection or there is
// no X11 display.
std::unique_ptr<StatusItem> createXEmbedStatusItem(XEmbedTray& tray, const QString& name,
                                                   QObject* parent = nullptr);

} // namespace sonarglow
