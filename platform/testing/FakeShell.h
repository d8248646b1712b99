#pragma once

#include "platform/shell/Shell.h"

#include <QHash>
#include <QPointer>

namespace sonarglow {

// A shell without windows for tests: the screens, the top bar's thickness, the pointer and what can be
// made are set by the test; the items, panels and clocks it made can be reached and driven by hand.
// A test that puts it in place with Shell::setInstance() and refuses status items and housings makes
// every surface installation fail.
class FakeShell : public Shell {
    Q_OBJECT
public:
    class Item : public StatusItem {
    public:
        Item(const QString& name, double lengthPt, double heightPt, bool visible, std::optional<QRectF> frame,
             std::optional<ShellScreen> screen);

        void setLength(double lengthPt) override { m_length = lengthPt; }
        void setHeight(double heightPt) override { m_heightPt = heightPt; }
        double length() const override { return m_length; }
        bool isVisible() const override { return m_visible; }
        std::optional<QRectF> windowFrame() const override { return m_frame; }
        std::optional<ShellScreen> screen() const override { return m_screen; }
        void setContents(const QImage& image) override
        {
            m_contents = image;
            ++m_contentUpdates;
        }
        double cellSize() const override { return m_cellSize; }
        int maxFrameRate() const override { return m_maxFrameRate; }
        std::optional<QColor> background() const override { return m_background; }
        std::optional<QPointF> menuAnchor() const override
        {
            return m_menuAnchorSet ? m_menuAnchor : StatusItem::menuAnchor();
        }
        // A button released over the item.
        void click() { emit activated(); }
        // What a tray or bar tells the item; each change is announced like the desktop's.
        void setCellSize(double sidePt)
        {
            m_cellSize = sidePt;
            emit backingPropertiesChanged();
        }
        void setMaxFrameRate(int fps)
        {
            m_maxFrameRate = fps;
            emit backingPropertiesChanged();
        }
        void setBackground(const std::optional<QColor>& colour)
        {
            m_background = colour;
            emit backingPropertiesChanged();
        }
        bool isShownNowhere() const override { return m_nowhere; }
        // The desktop offers the item no place at all.
        void setShownNowhere(bool nowhere)
        {
            m_nowhere = nowhere;
            emit backingPropertiesChanged();
        }
        // Where the menu opens; nullopt = at the pointer. Until set, the window frame's bottom-left.
        void setMenuAnchor(const std::optional<QPointF>& anchor)
        {
            m_menuAnchor = anchor;
            m_menuAnchorSet = true;
        }
        // The desktop took the item off its bar, or put it back.
        void setShown(bool visible)
        {
            m_visible = visible;
            emit backingPropertiesChanged();
        }

        const QString& name() const { return m_name; }
        double heightPt() const { return m_heightPt; }
        const QImage& contents() const { return m_contents; }
        int contentUpdates() const { return m_contentUpdates; }

    private:
        QString m_name;
        double m_length;
        double m_heightPt;
        bool m_visible;
        std::optional<QRectF> m_frame;
        std::optional<ShellScreen> m_screen;
        QImage m_contents;
        int m_contentUpdates = 0;
        double m_cellSize = 0.0;
        int m_maxFrameRate = 0;
        std::optional<QColor> m_background;
        std::optional<QPointF> m_menuAnchor;
        bool m_menuAnchorSet = false;
        bool m_nowhere = false;
    };

    class Panel : public PanelWindow {
    public:
        Panel(const QRectF& frame, double ratio);

        QRectF frame() const override { return m_frame; }
        void setFrame(const QRectF& frame, int durationMs) override
        {
            m_frame = frame;
            m_lastDurationMs = durationMs;
            ++m_frameChanges;
        }
        void orderFront() override { m_shown = true; }
        void orderOut() override { m_shown = false; }
        double devicePixelRatio() const override { return m_ratio; }
        void setStripHidden(bool hidden) override { m_stripHidden = hidden; }
        void setStrip(const QRectF& rect, const QImage& contents) override
        {
            m_stripRect = rect;
            m_stripContents = contents;
        }
        void enter() { emit mouseEntered(); }
        void exit() { emit mouseExited(); }
        void pressLeft() { emit leftPressed(); }
        void pressRight() { emit rightPressed(); }

        // The duration of the last frame change; -1 before the first.
        int lastDurationMs() const { return m_lastDurationMs; }
        int frameChanges() const { return m_frameChanges; }
        bool isShown() const { return m_shown; }
        bool isStripHidden() const { return m_stripHidden; }
        QRectF stripRect() const { return m_stripRect; }
        const QImage& stripContents() const { return m_stripContents; }

    private:
        QRectF m_frame;
        double m_ratio;
        int m_lastDurationMs = -1;
        int m_frameChanges = 0;
        bool m_shown = false;
        bool m_stripHidden = false;
        QRectF m_stripRect;
        QImage m_stripContents;
    };

    class Clock : public FrameClock {
    public:
        using FrameClock::FrameClock;
        void start(int fps) override
        {
            m_running = true;
            m_rate = fps;
            ++m_starts;
        }
        void stop() override { m_running = false; }
        bool isRunning() const override { return m_running; }
        void fire() { emit tick(); }

        // The rate of the last start.
        int rate() const { return m_rate; }
        int starts() const { return m_starts; }

    private:
        bool m_running = false;
        int m_rate = 0;
        int m_starts = 0;
    };

    explicit FakeShell(QObject* parent = nullptr);

    QList<ShellScreen> screens() const override { return m_screens; }
    double statusBarThickness() const override { return m_thickness; }
    std::unique_ptr<StatusItem> createStatusItem(const QString& name, double lengthPt,
                                                 double heightPt) override;
    std::unique_ptr<PanelWindow> createPanelWindow(const QRectF& frame) override;
    std::unique_ptr<FrameClock> createFrameClock() override;
    QPointF pointerPosition() const override { return m_pointer; }
    void popUpMenu(QMenu* menu, const QPointF& globalPos) override;
    QIcon applicationIcon(const QString& appKey) const override;

    // The desktop the presenters see. A change of screens is announced by changeScreens().
    void setScreens(const QList<ShellScreen>& screens) { m_screens = screens; }
    void setStatusBarThickness(double thickness) { m_thickness = thickness; }
    void setPointer(const QPointF& pointer) { m_pointer = pointer; }
    void setIcon(const QString& appKey, const QIcon& icon) { m_icons.insert(appKey, icon); }
    // What can be made: refused items, panels or clocks come back null.
    void setStatusItemsAvailable(bool available) { m_statusItemsAvailable = available; }
    void setPanelsAvailable(bool available) { m_panelsAvailable = available; }
    void setClocksAvailable(bool available) { m_clocksAvailable = available; }
    // Where a new status item's window goes; unset: at the top right of the first screen.
    void setItemFrame(const std::optional<QRectF>& frame) { m_itemFrame = frame; }
    void setNewItemsVisible(bool visible) { m_newItemsVisible = visible; }

    // The displays changed; the test has set the new screens first.
    void changeScreens() { emit screenParametersChanged(); }
    void changeOcclusion() { emit windowOcclusionChanged(); }

    // What was made and asked for; the last item, panel and clock are null once destroyed.
    Item* lastItem() const { return m_lastItem; }
    Panel* lastPanel() const { return m_lastPanel; }
    Clock* lastClock() const { return m_lastClock; }
    int itemsCreated() const { return m_itemsCreated; }
    int panelsCreated() const { return m_panelsCreated; }
    int clocksCreated() const { return m_clocksCreated; }
    QMenu* lastMenu() const;
    QPointF lastMenuPos() const { return m_lastMenuPos; }
    int menuPopUps() const { return m_menuPopUps; }

    // A plain 1280 x 800 display at the given ratio, without a housing.
    static ShellScreen plainScreen(double ratio = 1.0);
    // A 1512 x 982 display with a camera housing of the given width and height, centred.
    static ShellScreen housingScreen(double housingWidth = 200.0, double housingHeight = 32.0,
                                     double ratio = 2.0);

private:
    QList<ShellScreen> m_screens;
    double m_thickness = 24.0;
    bool m_statusItemsAvailable = true;
    bool m_panelsAvailable = true;
    std::optional<QRectF> m_itemFrame;
    bool m_newItemsVisible = true;
    bool m_clocksAvailable = true;
    QPointF m_pointer{-1000.0, -1000.0};
    QHash<QString, QIcon> m_icons;

    QPointer<Item> m_lastItem;
    QPointer<Panel> m_lastPanel;
    QPointer<Clock> m_lastClock;
    int m_itemsCreated = 0;
    int m_panelsCreated = 0;
    int m_clocksCreated = 0;
    QPointer<QMenu> m_lastMenu;
    QPointF m_lastMenuPos;
    int m_menuPopUps = 0;
};

} // namespace sonarglow
