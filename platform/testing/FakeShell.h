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
        using StatusItem::StatusItem;
        void setLength(double lengthPt) override { itemLength = lengthPt; }
        double length() const override { return itemLength; }
        bool isVisible() const override { return visible; }
        std::optional<QRectF> windowFrame() const override { return frame; }
        std::optional<ShellScreen> screen() const override { return onScreen; }
        void setContents(const QImage& image) override
        {
            contents = image;
            ++contentUpdates;
        }
        // A button released over the item.
        void click() { emit activated(); }

        double itemLength = 0.0;
        double heightPt = 0.0;
        QString name;
        bool visible = true;
        std::optional<QRectF> frame;
        std::optional<ShellScreen> onScreen;
        QImage contents;
        int contentUpdates = 0;
    };

    class Panel : public PanelWindow {
    public:
        using PanelWindow::PanelWindow;
        QRectF frame() const override { return frame_; }
        void setFrame(const QRectF& frame, int durationMs) override
        {
            frame_ = frame;
            lastDurationMs = durationMs;
            ++frameChanges;
        }
        void orderFront() override { shown = true; }
        void orderOut() override { shown = false; }
        double devicePixelRatio() const override { return ratio; }
        void setStripHidden(bool hidden) override { stripHidden = hidden; }
        void setStrip(const QRectF& rect, const QImage& contents) override
        {
            stripRect = rect;
            stripContents = contents;
        }
        void enter() { emit mouseEntered(); }
        void exit() { emit mouseExited(); }
        void pressLeft() { emit leftPressed(); }
        void pressRight() { emit rightPressed(); }

        QRectF frame_;
        int lastDurationMs = -1;
        int frameChanges = 0;
        bool shown = false;
        double ratio = 2.0;
        bool stripHidden = false;
        QRectF stripRect;
        QImage stripContents;
    };

    class Clock : public FrameClock {
    public:
        using FrameClock::FrameClock;
        void start(int fps) override
        {
            running = true;
            rate = fps;
            ++starts;
        }
        void stop() override { running = false; }
        bool isRunning() const override { return running; }
        void fire() { emit tick(); }

        bool running = false;
        int rate = 0;
        int starts = 0;
    };

    explicit FakeShell(QObject* parent = nullptr);

    QList<ShellScreen> screens() const override { return screenList; }
    double statusBarThickness() const override { return thickness; }
    std::unique_ptr<StatusItem> createStatusItem(const QString& name, double lengthPt,
                                                 double heightPt) override;
    std::unique_ptr<PanelWindow> createPanelWindow(const QRectF& frame) override;
    std::unique_ptr<FrameClock> createFrameClock() override;
    QPointF pointerPosition() const override { return pointer; }
    void popUpMenu(QMenu* menu, const QPointF& globalPos) override;
    QIcon applicationIcon(const QString& appKey) const override;

    // The displays changed; the test has set the new screenList first.
    void changeScreens() { emit screenParametersChanged(); }
    void changeOcclusion() { emit windowOcclusionChanged(); }

    // A plain 1280 x 800 display at the given ratio, without a housing.
    static ShellScreen plainScreen(double ratio = 1.0);
    // A 1512 x 982 display with a camera housing of the given width and height, centred.
    static ShellScreen housingScreen(double housingWidth = 200.0, double housingHeight = 32.0,
                                     double ratio = 2.0);

    QList<ShellScreen> screenList;
    double thickness = 24.0;
    bool statusItemsAvailable = true;
    bool panelsAvailable = true;
    // Where a new status item's window goes; unset: at the top right of the first screen.
    std::optional<QRectF> itemFrame;
    bool newItemsVisible = true;
    bool clocksAvailable = true;
    QPointF pointer{-1000.0, -1000.0};
    QHash<QString, QIcon> icons;

    QPointer<Item> lastItem;
    QPointer<Panel> lastPanel;
    QPointer<Clock> lastClock;
    int itemsCreated = 0;
    int panelsCreated = 0;
    int clocksCreated = 0;
    QPointer<QMenu> lastMenu;
    QPointF lastMenuPos;
    int menuPopUps = 0;
};

} // namespace sonarglow
