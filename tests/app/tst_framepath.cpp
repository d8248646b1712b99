// The frame path: looks, surface styles, buffers and what one tick of a surface does; and how the
// controller's tuning panels redraw the surfaces.
#include "app/App.h"
#include "app/FramePath.h"
#include "app/LookTuning.h"
#include "app/Settings.h"
#include "app/Surfaces.h"

#include "analysis/DspWorker.h"
#include "capture/SampleRing.h"
#include "surfaces/PanelPresenter.h"
#include "tools/DebugHud.h"
#include "tools/VisualiserControls.h"
#include "visualisers/BarRenderer.h"
#include "visualisers/LineRenderer.h"
#include "visualisers/MirrorRenderer.h"
#include "visualisers/Palette.h"
#include "visualisers/RidgeRenderer.h"
#include "visualisers/RingRenderer.h"
#include "visualisers/SquareCell.h"
#include "visualisers/StrandRenderer.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>
#include <vector>

// Makes the optional colour usable as a test column, where an empty optional means that the
// background is unknown.
Q_DECLARE_METATYPE(std::optional<QColor>)

namespace sonarglow {

namespace {

// A presenter that records what App asks of it. Like the real ones it keeps the last two images it was
// given (shared, no pixel copy), so a frame drawn into either of them would detach it.
class FakePresenter : public PanelPresenter {
public:
    using PanelPresenter::PanelPresenter;

    bool install() override { return true; }
    void remove() override { m_clockRunning = false; }
    double heightPt() const override { return m_height; }
    double devicePixelRatio() const override { return m_ratio; }
    // Only records the request. The field starts at -1, so a width that was never asked for can't
    // be mistaken for a real one.
    void setWidthPt(double widthPt) override { m_requestedWidthPt = widthPt; }
    void present(const QImage& image) override
    {
        // The counter goes up before it picks the slot, so lastPresented() finds the newest image
        // with the same expression. Image 1 goes to slot 1, image 2 to slot 0, and image 3
        // replaces image 1.
        ++m_presented;
        m_held[m_presented % 2] = image;
        // constBits() reads the address without detaching; bits() would copy the shared pixels and
        // spoil the comparison of addresses.
        m_lastBits = image.constBits();
    }
    bool prefersCompact() const override { return m_compact; }
    bool isVisibleOnScreen() const override { return m_visible; }
    void setPreferredFps(int) override {}
    // Each call is counted, even when the clock is already running, so a test can also see a
    // needless start.
    void startClock() override { m_clockRunning = true; ++m_clockStarts; }
    void stopClock() override { m_clockRunning = false; ++m_clockStops; }
    bool isClockRunning() const override { return m_clockRunning; }
    void setTabVisible(bool visibleTab) override { m_tabVisible = visibleTab; }
    void setDevices(const QList<AudioDevice>&, const QString&) override {}
    double availableWidthPt() const override { return m_availableWidth; }
    bool isExpanded() const override { return m_expanded; }
    double cellSizePt() const override { return m_cell; }
    std::optional<QColor> backgroundColour() const override { return m_background; }
    // Before the first present() this is a null image.
    const QImage& lastPresented() const { return m_held[m_presented % 2]; }

    double m_height = 24.0;
    double m_ratio = 1.0;
    bool m_compact = false;
    bool m_visible = true;
    bool m_clockRunning = true;
    bool m_expanded = false;
    bool m_tabVisible = true;
    double m_availableWidth = 300.0;
    // Zero means that the surface is not a tray cell and has its look's own width.
    double m_cell = 0.0;
    std::optional<QColor> m_background;
    double m_requestedWidthPt = -1.0;
    int m_presented = 0;
    int m_clockStarts = 0;
    int m_clockStops = 0;
    const uchar* m_lastBits = nullptr;
    QImage m_held[2];
};

// Frames published by a real analysis worker, driven tick by tick on this thread.
class FrameFeed {
public:
    // Mono at 48 kHz. The block is as long as the analyser's transform, so one push supplies a
    // full window of new samples for the tick that follows.
    FrameFeed()
        : m_ring(std::make_unique<SampleRing>())
    {
        m_worker.ring = m_ring.get();
        m_worker.setFormat(48000.0, 1);
        m_worker.tick(); // takes the format; publishes nothing yet
        m_block.resize(std::size_t(m_worker.spectrumAnalyzer().fftSize()));
    }

    // One new frame of a loud tone, or of digital silence.
    FrameState publish(bool loud)
    {
        // The phase runs on from call to call, so successive loud blocks join without a jump. At
        // 48000 samples a second the 1000 Hz tone has a period of 48 samples; silent blocks leave
        // the phase where it was.
        for (std::size_t i = 0; i < m_block.size(); ++i)
            m_block[i] = loud ? float(0.5 * std::sin(2.0 * M_PI * 1000.0 * double(m_phase++) / 48000.0)) : 0.0f;
        // The push has to come before the tick, which analyses what is in the ring at that moment.
        // The frame is then copied out, so the caller can compare its sequence number with the one
        // the surface has drawn.
        m_ring->push(m_block.data(), std::uint32_t(m_block.size()));
        m_worker.tick();
        FrameState frame;
        m_worker.latestFrame(frame);
        return frame;
    }

    // Declared before the worker, which keeps its bare address, so that the ring is destroyed
    // after the worker.
    std::unique_ptr<SampleRing> m_ring;
    DspWorker m_worker;
    std::vector<float> m_block;
    std::uint64_t m_phase = 0;
};

// Names a renderer by its dynamic type. Null or a type not listed gives "other". The first match
// wins, so a look derived from another one in this list would have to be tested before it.
QString kindOf(const Visualiser* visualiser)
{
    if (dynamic_cast<const StrandRenderer*>(visualiser))
        return QStringLiteral("strands");
    if (dynamic_cast<const RingRenderer*>(visualiser))
        return QStringLiteral("ring");
    if (dynamic_cast<const RidgeRenderer*>(visualiser))
        return QStringLiteral("ridge");
    if (dynamic_cast<const LineRenderer*>(visualiser))
        return QStringLiteral("lines");
    if (dynamic_cast<const MirrorRenderer*>(visualiser))
        return QStringLiteral("mirror");
    if (dynamic_cast<const BarRenderer*>(visualiser))
        return QStringLiteral("bars");
    return QStringLiteral("other");
}

// A frame path over the test's own preferences, tuning and analysis worker, with the surfaces it draws.
struct Drawing {
    // Members are built in the order they're declared, and the later ones take references to the
    // earlier ones, so the order below must stay: preferences before tuning, tuning before the
    // path, the path before the surfaces. The options are copied, so a later change to the
    // caller's object has no effect here.
    explicit Drawing(const AppOptions& given = {})
        : options(given)
    {
        tuning.load();
        path.setWorker(&feed.m_worker);
    }

    // Stands first so that the worker, whose address the path is given, outlives the path and the
    // surfaces.
    FrameFeed feed;
    AppOptions options;
    Settings settings{nullptr, QStringLiteral("sonarglow")};
    LookTuning tuning{options, settings};
    FramePath path{options, settings, tuning};
    Surfaces surfaces{options, settings, tuning, path};
};

// A surface made by the review: measured, styled, sized, then drawn once. Clock starts are counted
// from here on.
Surface& addSurface(Surfaces& surfaces, FakePresenter** presenter, bool isNotch = false)
{
    // The surface takes ownership; the bare pointer handed back to the test is valid only as long
    // as that surface is. By the time this function returns the surface has been measured with the
    // fake's defaults (24 pt high, ratio 1, no cell), so a test that changes those fields must
    // have the path measure or restyle again.
    auto* fake = new FakePresenter(nullptr);
    surfaces.addSurface(std::unique_ptr<BarPresenter>(fake), isNotch);
    fake->m_clockStarts = 0;
    if (presenter)
        *presenter = fake;
    // The list holds pointers, so this reference stays good when a test adds a second surface.
    return *surfaces.all().back();
}

} // namespace

class TestFramePath : public QObject {
    Q_OBJECT
private:
    // Holds the preferences of this run and is removed along with the test object.
    QTemporaryDir m_config;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_config.isValid());
        // Has to happen before the first QSettings is made, since Qt settles on the location then.
        // From here on the tests read and write the temporary folder and not the user's own
        // preferences.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
    }

    void init()
    {
        // Runs before each test function and each table row, so a look or glow saved by one row
        // can't reach the next.
        QSettings(QStringLiteral("Quarrytone"), QStringLiteral("sonarglow")).clear();
    }

    void makeVisualiserTable_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("kind");
        QTest::newRow("bars") << "bars" << "bars";
        QTest::newRow("ring") << "ring" << "ring";
        QTest::newRow("ridge") << "ridge" << "ridge";
        QTest::newRow("lines") << "lines" << "lines";
        QTest::newRow("mirror") << "mirror" << "mirror";
        QTest::newRow("menu name is not an id") << "terrain" << "bars";
        QTest::newRow("upper case") << "Ring" << "bars";
        QTest::newRow("empty") << "" << "bars";
        QTest::newRow("unknown") << "glitter" << "bars";
        QTest::newRow("case-sensitive") << "Strands" << "bars";
        // The expected kind depends on the machine: without a usable GPU the strands look is
        // replaced by the bars.
        QTest::newRow("strands") << "strands" << (StrandRenderer::isAvailable() ? "strands" : "bars");
    }
    void makeVisualiserTable()
    {
        QFETCH(QString, id);
        QFETCH(QString, kind);
        // This must be registered before the call that logs. It also makes the message compulsory:
        // if the warning doesn't come, the test fails. Only the exact id warns; "Strands" falls
        // back to the bars silently.
        if (id == "strands" && !StrandRenderer::isAvailable())
            QTest::ignoreMessage(QtWarningMsg, "sonarglow: no GPU available for the strands look, using bars");
        const auto visualiser = App::makeVisualiser(id);
        QVERIFY(visualiser);
        QCOMPARE(kindOf(visualiser.get()), kind);
    }

    void notchGeometry_data()
    {
        // The divisor 55 is 28 bars plus the 27 gaps between them, each gap as wide as a bar. At
        // 500 pt, 500 / 55 is about 9.1 and is held to 7, the bars take 385 pt and each side gets
        // 57.5. At 100 pt the bar is raised to 2, the bars need 110 pt, and the negative remainder
        // gives way to the padding of 4.
        QTest::addColumn<double>("width");
        QTest::addColumn<bool>("expanded");
        QTest::addColumn<double>("bar");
        QTest::addColumn<double>("pad");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        // bar = width / 55 held to 2..7; pad = the larger of (width - 55 bar) / 2 and 4.
        QTest::newRow("300 pt") << 300.0 << false << 300.0 / 55 << 4.0;
        QTest::newRow("300 pt expanded") << 300.0 << true << 300.0 / 55 << 4.0;
        QTest::newRow("110 pt, smallest unclamped") << 110.0 << false << 2.0 << 4.0;
        QTest::newRow("100 pt clamps at 2") << 100.0 << false << 2.0 << 4.0;
        QTest::newRow("385 pt, largest unclamped") << 385.0 << false << 7.0 << 4.0;
        QTest::newRow("500 pt clamps at 7, centred") << 500.0 << false << 7.0 << (500.0 - 385.0) / 2;
        QTest::newRow("500 pt expanded") << 500.0 << true << 7.0 << 57.5;
        QTest::newRow("no width") << 0.0 << false << 2.0 << 4.0;
        // Comparisons with NaN are false, so a clamp can easily let it through. It's expected to
        // come out like a width of zero.
        QTest::newRow("not a number") << nan << false << 2.0 << 4.0;
    }
    void notchGeometry()
    {
        QFETCH(double, width);
        QFETCH(bool, expanded);
        QFETCH(double, bar);
        QFETCH(double, pad);
        RenderStyle style;
        App::applyNotchGeometry(style, width, expanded);
        QCOMPARE(style.barCount, 28);
        QVERIFY(std::abs(style.barWidth - bar) < 1e-9);
        QVERIFY(std::abs(style.gap - bar) < 1e-9);
        // The peak marker follows the bar but never falls below 1: a bar of 2 would give 0.9 and
        // gets 1, a bar of 7 gives 3.15.
        QVERIFY(std::abs(style.peakRadius - std::max(bar * 0.45, 1.0)) < 1e-9);
        QVERIFY(std::abs(style.padLeft - pad) < 1e-9);
        QCOMPARE(style.padRight, style.padLeft);
        QCOMPARE(style.padTop, expanded ? 4.0 : 2.0);
        QCOMPARE(style.padBottom, expanded ? 5.0 : 3.0);
        // Only the expanded panel ties the smallest bar height to the bar width; the collapsed one
        // keeps the default.
        QCOMPARE(style.minBarHeight, expanded ? style.barWidth : RenderStyle().minBarHeight);
    }

    void notchSurfaceStyle()
    {
        Drawing d;
        d.settings.setCompact(true);
        FakePresenter* panel = nullptr;
        Surface& surface = addSurface(d.surfaces, &panel, true);
        // These values are set after the surface was first styled, so they count only once
        // rebuildStyle() runs again. With 220 pt the bar width is 220 / 55 = 4.
        panel->m_availableWidth = 220.0;
        panel->m_expanded = true;
        d.path.rebuildStyle(surface);
        QCOMPARE(surface.style.barCount, 28); // the compact strip does not apply to the panel
        QVERIFY(std::abs(surface.style.barWidth - 4.0) < 1e-9);
        QCOMPARE(surface.style.padTop, 4.0);
        QVERIFY(!surface.style.shadow);
    }

    void compactRule_data()
    {
        // Either the preference or the presenter's wish is enough for 14 bars, and without both
        // it's 28. The rows without a presenter can follow the preference alone.
        QTest::addColumn<bool>("preference");
        QTest::addColumn<bool>("presenter");
        QTest::addColumn<bool>("prefersCompact");
        QTest::addColumn<int>("bars");
        QTest::newRow("windowed") << false << false << false << 28;
        QTest::newRow("windowed, compact preference") << true << false << false << 14;
        QTest::newRow("strip") << false << true << false << 28;
        QTest::newRow("strip on a notched display") << false << true << true << 14;
        QTest::newRow("strip, compact preference") << true << true << false << 14;
        QTest::newRow("both") << true << true << true << 14;
    }
    void compactRule()
    {
        QFETCH(bool, preference);
        QFETCH(bool, presenter);
        QFETCH(bool, prefersCompact);
        QFETCH(int, bars);
        Drawing d;
        d.settings.setCompact(preference);
        Surface surface;
        // With the pointer left null the surface is like the windowed one, so this also shows that
        // styling works without a presenter.
        if (presenter) {
            auto* fake = new FakePresenter(nullptr);
            fake->m_compact = prefersCompact;
            surface.presenter.reset(fake);
        }
        d.path.rebuildStyle(surface);
        QCOMPARE(surface.style.barCount, bars);
        QVERIFY(surface.style.shadow);
        QCOMPARE(surface.style.padLeft, RenderStyle().padLeft);
    }

    void styleCarriesBlocksColoursAndGlow()
    {
        App::Options options;
        options.gradient = QStringLiteral("lagoon");
        Drawing d(options);
        d.settings.setGradientId(QStringLiteral("ember"));
        d.settings.setVizStyle(QStringLiteral("ring"));
        RenderStyle::Lines lines;
        lines.gamma = 2.25;
        d.tuning.setLines(lines);
        RenderStyle::Ring ring;
        ring.reach = 0.5;
        d.tuning.setRing(ring);
        Surface surface;
        // A value no style would have. If a rebuild edited the old style and didn't start from the
        // defaults, it would survive.
        surface.style.barWidth = 99.0; // rebuilt from the defaults
        d.path.rebuildStyle(surface);
        QCOMPARE(surface.style.barWidth, RenderStyle().barWidth);
        QCOMPARE(surface.style.lines.gamma, 2.25);
        QCOMPARE(surface.style.ring.reach, 0.5);
        QVERIFY(surface.style.bloom.enabled); // the ring look glows out of the box
        QCOMPARE(surface.style.idleOpacity, 0.35);
        // The option's preset wins over the saved one.
        RenderStyle lagoon, ember;
        // The same palette colour that the path uses when no background is known, so both sides of
        // the comparisons below start from equal input.
        const QColor accent = QGuiApplication::palette().color(QPalette::WindowText);
        Palette::applyTo(lagoon, QStringLiteral("lagoon"), accent);
        Palette::applyTo(ember, QStringLiteral("ember"), accent);
        // Guards the checks that follow: if the two presets shared a top colour, a match with one
        // wouldn't show which of them was used.
        QVERIFY(lagoon.topColour != ember.topColour);
        QCOMPARE(surface.style.topColour, lagoon.topColour);
        QCOMPARE(surface.style.bottomColour, lagoon.bottomColour);
        QCOMPARE(surface.style.peakColour, lagoon.peakColour);
    }

    void measuringFollowsThePresenter()
    {
        App::Options options;
        options.previewScale = 1.5;
        Drawing d(options);
        FakePresenter* strip = nullptr;
        Surface& surface = addSurface(d.surfaces, &strip);
        strip->m_height = 30.0;
        strip->m_ratio = 2.0;
        // The presenter's ratio is multiplied by the preview scale: 2.0 * 1.5 = 3.0. The scale
        // affects pixels only, so the width asked of the presenter is still measured in points at
        // a height of 30.
        d.path.onGeometryChanged(surface);
        QCOMPARE(surface.heightPt, 30.0);
        QCOMPARE(surface.devicePixelRatio, 3.0);
        const double widthPt = surface.visualiser->widthPt(surface.style, 30.0);
        QCOMPARE(strip->m_requestedWidthPt, widthPt);
        const QSize size = surface.visualiser->pixelSize(surface.style, 30.0, 3.0);
        for (const QImage& image : surface.frames) {
            QCOMPARE(image.size(), size);
            QCOMPARE(image.format(), QImage::Format_ARGB32_Premultiplied);
        }
    }

    void cellSurfacesDrawSquares_data()
    {
        QTest::addColumn<QString>("look");
        QTest::addColumn<double>("cell");
        QTest::addColumn<double>("ratio");
        for (const char* look : {"bars", "mirror", "lines", "ring", "ridge"}) {
            QTest::addRow("%s in 16 px", look) << QString::fromLatin1(look) << 16.0 << 1.0;
            QTest::addRow("%s in 22 px", look) << QString::fromLatin1(look) << 22.0 << 1.0;
            QTest::addRow("%s in 16 pt at 2x", look) << QString::fromLatin1(look) << 16.0 << 2.0;
        }
    }

    // A tray's cell: every look is measured, styled and drawn into that square, not at its own width; out
    // of the tray again the look's own width comes back.
    void cellSurfacesDrawSquares()
    {
        QFETCH(QString, look);
        QFETCH(double, cell);
        QFETCH(double, ratio);
        Drawing d;
        d.settings.setVizStyle(look);
        FakePresenter* item = nullptr;
        Surface& surface = addSurface(d.surfaces, &item);
        QCOMPARE(kindOf(surface.visualiser.get()), look);
        // Differs from both cell sizes in the table, so the checks below can tell that the cell
        // replaces the presenter's height.
        item->m_height = 24.0;
        item->m_ratio = ratio;
        item->m_cell = cell;
        d.path.onGeometryChanged(surface);
        // A new frame is published for each tick, because a tick without one draws nothing.
        for (int n = 0; n < 30; ++n) {
            d.feed.publish(true);
            d.path.onFrameDue(surface);
        }

        QCOMPARE(surface.cellPt, cell);
        QCOMPARE(surface.heightPt, cell);
        QCOMPARE(item->m_requestedWidthPt, cell);
        // The cell is in points and the images are in pixels: 16 pt at ratio 2 makes a square of
        // 32.
        const int side = int(cell * ratio);
        for (const QImage& image : surface.frames)
            QCOMPARE(image.size(), QSize(side, side));
        QCOMPARE(item->lastPresented().size(), QSize(side, side));
        QVERIFY(!item->lastPresented().isNull());
        RenderStyle expected = surface.style;
        // Applying the fit a second time must change nothing. Had the path left out the fit, or
        // used another size or ratio, this call would alter the copy and the comparison would
        // fail.
        SquareCell::applyTo(expected, cell, ratio, false);
        QVERIFY(expected == surface.style); // the cell's fit, already in place
        QVERIFY(surface.style.barCount < 28);
        // Something of the look shows.
        double coverage = 0.0;
        // Adds up the alpha of the picture in units of one opaque pixel, so four pixels at a
        // quarter opacity count as 1.0. The sum has to pass 1.0, which an empty or almost empty
        // square can't do.
        const QImage& shown = item->lastPresented();
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                coverage += qAlpha(shown.pixel(x, y)) / 255.0;
        QVERIFY2(coverage > 1.0, qPrintable(QString::number(coverage)));

        // Back to no cell: the height returns to the presenter's 24 pt, and the width and the 28
        // bars come from the look again, with nothing left over from the fit.
        item->m_cell = 0.0;
        d.path.onGeometryChanged(surface);
        QCOMPARE(surface.cellPt, 0.0);
        QCOMPARE(surface.heightPt, 24.0);
        QCOMPARE(item->m_requestedWidthPt, surface.visualiser->widthPt(surface.style, 24.0));
        QCOMPARE(surface.frames[0].size(), surface.visualiser->pixelSize(surface.style, 24.0, ratio));
        QCOMPARE(surface.style.barCount, 28);
    }

    void monoFollowsTheBackground_data()
    {
        QTest::addColumn<QColor>("text");
        QTest::addColumn<std::optional<QColor>>("background");
        QTest::addColumn<QColor>("accent");
        const QColor black(Qt::black);
        const QColor white(Qt::white);
        // The text colour is kept where the background is unknown or contrasts with it. Where both
        // are dark or both are light it's replaced by plain white or black, as in the second and
        // fourth rows.
        QTest::newRow("unknown: the palette's colour") << black << std::optional<QColor>() << black;
        QTest::newRow("dark bar, dark text") << black << std::optional(QColor(0x1d1d1d)) << white;
        QTest::newRow("light bar, dark text") << black << std::optional(QColor(0xf2f2f2)) << black;
        QTest::newRow("light bar, light text") << QColor(0xeeeeec) << std::optional(QColor(0xf2f2f2)) << black;
        QTest::newRow("dark bar, light text") << QColor(0xeeeeec) << std::optional(QColor(0x1d1d1d))
                                              << QColor(0xeeeeec);
    }

    // "Adaptive mono" drawn on a dark and a light bar: the bars take the colour the bar's own text has.
    void monoFollowsTheBackground()
    {
        QFETCH(QColor, text);
        QFETCH(std::optional<QColor>, background);
        QFETCH(QColor, accent);
        const QPalette before = QGuiApplication::palette();
        QPalette palette = before;
        palette.setColor(QPalette::WindowText, text);
        QGuiApplication::setPalette(palette);
        // The palette belongs to the whole application, and a failing QCOMPARE returns from the
        // function at once. The guard puts the old palette back on that path too, so later rows
        // don't inherit the colour.
        const auto restore = qScopeGuard([&before] { QGuiApplication::setPalette(before); });

        Drawing d;
        d.settings.setGradientId(QStringLiteral("mono"));
        FakePresenter* item = nullptr;
        Surface& surface = addSurface(d.surfaces, &item);
        item->m_background = background;
        // The background was set after the surface had been styled, so the surface must be
        // measured and styled again to pick it up.
        d.path.onGeometryChanged(surface);
        for (int n = 0; n < 30; ++n) {
            d.feed.publish(true);
            d.path.onFrameDue(surface);
        }
        QCOMPARE(surface.style.topColour, accent);
        QCOMPARE(surface.style.peakColour, accent);

        // The most opaque pixel of the drawing carries the accent.
        const QImage& shown = item->lastPresented();
        // Starts fully transparent, so the first pixel with any opacity replaces it. An empty
        // drawing would stay at alpha 0 and fail the check after the loop.
        QRgb strongest = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                if (qAlpha(shown.pixel(x, y)) > qAlpha(strongest))
                    strongest = shown.pixel(x, y);
        QVERIFY(qAlpha(strongest) > 200);
        // The image stores colours multiplied by alpha, and pixel() returns them as stored. White
        // at alpha 204 reads as 204 per channel; only dividing the alpha out gives 255 again. The
        // tolerance of 6 leaves room for the rounding in this.
        const QColor drawn = QColor::fromRgba(qUnpremultiply(strongest));
        QVERIFY2(std::abs(drawn.red() - accent.red()) <= 6 && std::abs(drawn.green() - accent.green()) <= 6
                     && std::abs(drawn.blue() - accent.blue()) <= 6,
                 qPrintable(drawn.name()));

        // A preset of its own colours is drawn as it is over any background.
        d.settings.setGradientId(QStringLiteral("signature"));
        d.path.refreshSurface(surface);
        QCOMPARE(surface.style.topColour, Palette::byId(QStringLiteral("signature")).top);
    }

    void skipsInvisibleSurfaces()
    {
        Drawing d;
        FakePresenter* strip = nullptr;
        Surface& surface = addSurface(d.surfaces, &strip);
        // Adding the surface has already drawn once, so the tests count from the number reached
        // here and not from zero.
        const int drawn = strip->m_presented;
        strip->m_visible = false;
        d.feed.publish(true);
        d.path.onFrameDue(surface);
        QCOMPARE(strip->m_presented, drawn);
        strip->m_visible = true;
        // No new frame was published in between. The tick on the hidden surface must therefore not
        // mark the frame as drawn, or the surface would stay out of date after it reappears.
        d.path.onFrameDue(surface);
        QCOMPARE(strip->m_presented, drawn + 1);
    }

    // A display faster than the analysis draws each analysed frame once.
    void skipsUnchangedFrames()
    {
        Drawing d;
        FakePresenter* strip = nullptr;
        Surface& surface = addSurface(d.surfaces, &strip);
        // The surface remembers the sequence number it drew last. The first tick draws this frame,
        // and the five that follow find the same number and return without drawing.
        const FrameState first = d.feed.publish(true);
        QVERIFY(first.seq > 0);
        d.path.onFrameDue(surface);
        const int drawn = strip->m_presented;
        for (int i = 0; i < 5; ++i)
            d.path.onFrameDue(surface);
        QCOMPARE(strip->m_presented, drawn);
        QCOMPARE(surface.lastFrameSeq, first.seq);
        // One new frame and two ticks: the count may rise by one only.
        d.feed.publish(true);
        d.path.onFrameDue(surface);
        d.path.onFrameDue(surface);
        QCOMPARE(strip->m_presented, drawn + 1);
    }

    void stopsAtRest_data()
    {
        QTest::addColumn<bool>("shot");
        QTest::newRow("surface") << false;
        QTest::newRow("one-frame capture keeps the clock") << true;
    }
    void stopsAtRest()
    {
        QFETCH(bool, shot);
        App::Options options;
        // Just having a path set keeps the clock going at rest, since a capture still waits for
        // its frame.
        if (shot)
            options.shotPath = m_config.filePath(QStringLiteral("never.png"));
        Drawing d(options);
        FakePresenter* strip = nullptr;
        Surface& surface = addSurface(d.surfaces, &strip);
        FrameState frame = d.feed.publish(true);
        d.path.onFrameDue(surface);
        QVERIFY(!FramePath::frameIsAtRest(frame));
        QCOMPARE(surface.restFrames, 0);

        // Loud frames decay before they rest; count from the first frame at rest.
        int guard = 0;
        // The frame is tested after its tick and the loop ends at the first one at rest, so
        // exactly one has been counted by then. The limit of 2000 rounds turns a decay that never
        // ends into a failed check and not a hang.
        do {
            frame = d.feed.publish(false);
            d.path.onFrameDue(surface);
        } while (!FramePath::frameIsAtRest(frame) && ++guard < 2000);
        QVERIFY(FramePath::frameIsAtRest(frame));
        QCOMPARE(surface.restFrames, 1);
        // The second to fourth frames at rest only count up; the clock must not stop early.
        for (int i = 2; i <= 4; ++i) {
            d.feed.publish(false);
            d.path.onFrameDue(surface);
            QCOMPARE(surface.restFrames, i);
            QVERIFY(strip->m_clockRunning);
        }
        const int drawn = strip->m_presented;
        d.feed.publish(false);
        d.path.onFrameDue(surface);
        QCOMPARE(strip->m_presented, drawn + 1); // the fifth frame at rest is still drawn
        QCOMPARE(strip->m_clockRunning, shot);
        // Stopping the clock sets the count back to 0, so a restarted surface has to see five
        // frames at rest again. The capture doesn't stop, so its count stands at 5.
        QCOMPARE(surface.restFrames, shot ? 5 : 0);
        QVERIFY(!QFile::exists(options.shotPath) || !shot); // no frame with sequence 121 yet

        if (!shot) {
            d.surfaces.startStoppedClocks();
            QVERIFY(strip->m_clockRunning);
            // addSurface() set the counter to zero, so this is exactly the one start made by
            // startStoppedClocks().
            QCOMPARE(strip->m_clockStarts, 1);
        }
    }

    void frameIsAtRest_data()
    {
        QTest::addColumn<float>("presence");
        QTest::addColumn<int>("bandCount");
        QTest::addColumn<float>("band");
        QTest::addColumn<float>("peak");
        QTest::addColumn<bool>("rest");
        QTest::newRow("blank") << 0.0f << 28 << 0.0f << 0.0f << true;
        QTest::newRow("presence") << 0.01f << 28 << 0.0f << 0.0f << false;
        // The limit of 0.001 itself still counts as rest; the next row, at 0.0011, is past it. The
        // same limit is tried on the peaks.
        QTest::newRow("band just below") << 0.0f << 28 << 0.001f << 0.0f << true;
        QTest::newRow("band above") << 0.0f << 28 << 0.0011f << 0.0f << false;
        QTest::newRow("peak above") << 0.0f << 28 << 0.0f << 0.002f << false;
        // With a count of 0 the values of 0.5 lie outside the bands in use and must be ignored.
        QTest::newRow("no bands") << 0.0f << 0 << 0.5f << 0.5f << true;
        QTest::newRow("band past the count") << 0.0f << 27 << -1.0f << -1.0f << true;
    }
    void frameIsAtRest()
    {
        QFETCH(float, presence);
        QFETCH(int, bandCount);
        QFETCH(float, band);
        QFETCH(float, peak);
        QFETCH(bool, rest);
        Drawing d;
        FrameState frame;
        frame.presence = presence;
        frame.bandCount = bandCount;
        // A negative band is this table's marker for the row that fills a slot past the count:
        // with 27 bands the valid indices end at 26, so index 27 must not keep the frame awake.
        if (band < 0.0f) {
            frame.bands[27] = 0.5f; // outside the count
        } else {
            frame.bands[3] = band;
            frame.peaks[5] = peak;
        }
        QCOMPARE(FramePath::frameIsAtRest(frame), rest);
    }

    void notchTabAtRest_data()
    {
        QTest::addColumn<bool>("autoHide");
        QTest::addColumn<bool>("obscured");
        QTest::addColumn<bool>("tab");
        // The tab disappears at rest only when auto-hide is on and the strip can be seen. With the
        // strip obscured it stays, as it does with auto-hide off.
        QTest::newRow("auto-hide") << true << false << false;
        QTest::newRow("auto-hide off") << false << false << true;
        QTest::newRow("strip obscured") << true << true << true;
    }
    void notchTabAtRest()
    {
        QFETCH(bool, autoHide);
        QFETCH(bool, obscured);
        QFETCH(bool, tab);
        Drawing d;
        d.settings.setNotchAutoHide(autoHide);
        d.surfaces.setBarObscured(obscured);
        FakePresenter* panel = nullptr;
        Surface& surface = addSurface(d.surfaces, &panel, true);
        // Nothing loud came before, so these frames are at rest from the start and five of them
        // are enough to stop the clock.
        for (int i = 0; i < 5; ++i) {
            d.feed.publish(false);
            d.path.onFrameDue(surface);
        }
        QVERIFY(!panel->m_clockRunning);
        QCOMPARE(panel->m_tabVisible, tab);
        // Waking the panel also brings back the tab that resting may have hidden.
        d.surfaces.startStoppedClocks();
        QVERIFY(panel->m_clockRunning);
        QVERIFY(panel->m_tabVisible);
    }

    // With the glow off the three images are drawn in turn, in place: none is ever reallocated or
    // detached, although the presenter holds the last two it was given.
    void buffersCycleWithoutDetaching()
    {
        Drawing d;
        // Saves the default glow of the bars explicitly. The check below makes sure that it's off,
        // which the claim about drawing in place depends on.
        d.tuning.setBloom(QStringLiteral("bars"), App::defaultBloomFor(QStringLiteral("bars")));
        FakePresenter* strip = nullptr;
        Surface& surface = addSurface(d.surfaces, &strip);
        QVERIFY(!surface.style.bloom.enabled);
        // The addresses are taken with constBits() so that looking at the images doesn't itself
        // detach them.
        const uchar* bits[Surface::kBuffers];
        for (int i = 0; i < Surface::kBuffers; ++i) {
            QVERIFY(!surface.frames[i].isNull());
            bits[i] = surface.frames[i].constBits();
        }
        QSet<const uchar*> shown;
        for (int n = 0; n < 60; ++n) {
            // Read before the tick, because drawing moves on to the next image.
            const int drawnInto = surface.front;
            // Loud and silent frames alternate, so the picture keeps changing and there are never
            // five frames at rest in a row to stop the clock.
            d.feed.publish(n % 2 == 0);
            d.path.onFrameDue(surface);
            // Equal addresses prove that the image presented is the buffer itself. The presenter
            // still shares the last two, so the third is the only one that can be painted without
            // Qt making a copy; with fewer buffers, or another order, a new address would turn up
            // here.
            QCOMPARE(strip->m_lastBits, bits[drawnInto]);
            shown.insert(strip->m_lastBits);
        }
        QCOMPARE(shown.size(), 3);
        for (int i = 0; i < Surface::kBuffers; ++i)
            QCOMPARE(surface.frames[i].constBits(), bits[i]);
        // A bare rebuild keeps images that already fit.
        d.path.ensureBuffers(surface);
        for (int i = 0; i < Surface::kBuffers; ++i)
            QCOMPARE(surface.frames[i].constBits(), bits[i]);
    }

    // Before any frame exists the sequence stays 0; a new or refreshed surface still draws that blank
    // frame, once.
    void blankFrameDrawnOnce()
    {
        Drawing d;
        FakePresenter* strip = nullptr;
        Surface& surface = addSurface(d.surfaces, &strip);
        QCOMPARE(strip->m_presented, 1);
        QCOMPARE(surface.lastFrameSeq, 0u);
        for (int i = 0; i < 3; ++i)
            d.path.onFrameDue(surface);
        QCOMPARE(strip->m_presented, 1);
        // Refreshing and measuring again each force one drawing although the sequence is still 0.
        // The plain ticks between them add none.
        d.path.refreshSurface(surface);
        QCOMPARE(strip->m_presented, 2);
        d.path.onGeometryChanged(surface);
        QCOMPARE(strip->m_presented, 3);
        d.path.onFrameDue(surface);
        QCOMPARE(strip->m_presented, 3);
        // A bare restyle does not force a drawing.
        d.path.rebuildStyle(surface);
        d.path.onFrameDue(surface);
        QCOMPARE(strip->m_presented, 3);
    }

    void diagnosticsGetTheFirstSurface()
    {
        Drawing d;
        // Connected as the controller connects its diagnostics window.
        DebugHud hud(nullptr);
        // The window is the context of the connection and is declared after the surfaces, so it's
        // destroyed first and the connection goes with it.
        connect(&d.surfaces, &Surfaces::previewDrawn, &hud, [&hud](const FrameState& frame, const QImage& image) {
            hud.setFrame(frame);
            hud.setPreview(image);
        });
        FakePresenter* strip = nullptr;
        Surface& first = addSurface(d.surfaces, &strip);
        FakePresenter* other = nullptr;
        Surface& second = addSurface(d.surfaces, &other);
        auto* figures = hud.findChild<QLabel*>("figures");
        const QString before = figures->text();
        const FrameState frame = d.feed.publish(true);
        QVERIFY(frame.seq > 0);
        // Both surfaces get the same frame. Each keeps its own last sequence number, so the second
        // drawing it first doesn't make the first skip it, and only the first one's drawing
        // reaches the window.
        d.path.onFrameDue(second);
        QCOMPARE(figures->text(), before);
        d.path.onFrameDue(first);
        QVERIFY(hud.findChild<QLabel*>("figures")->text().startsWith(
            "frame     " + QString::number(frame.seq).rightJustified(8, ' ')));
        QVERIFY(!hud.findChild<QLabel*>("preview")->pixmap().isNull());
    }

    // The diagnostics window's panel and the settings panel edit one state and follow each other.
    void tuningPanelsStayInStep()
    {
        auto app = std::make_unique<App>(App::Options{}, nullptr);
        app->m_hud = std::make_unique<DebugHud>(nullptr);
        app->connectControls(app->m_hud->controls());
        app->showSettings();
        VisualiserControls* hud = app->m_hud->controls();
        VisualiserControls* settings = app->m_panels.settingsPanel();
        QVERIFY(settings);
        FakePresenter* strip = nullptr;
        Surface& surface = addSurface(app->m_surfaces, &strip);
        // Stopped by hand, so that the later check shows the edit itself starting the clock again.
        strip->m_clockRunning = false;
        const int drawn = strip->m_presented;

        // Position 1000 gives a gamma of 4.0. The one edit has to reach the shared tuning, the
        // saved settings, the surface's style and the other panel.
        hud->findChild<QSlider*>("lines.gamma")->setValue(1000);
        QCOMPARE(app->m_tuning.lines().gamma, 4.0);
        QCOMPARE(app->settings().lines().gamma, 4.0);
        QCOMPARE(surface.style.lines.gamma, 4.0);
        // Exactly one drawing: the other panel moving its slider to follow must not come back as a
        // second edit.
        QCOMPARE(strip->m_presented, drawn + 1); // redrawn at once
        QVERIFY(strip->m_clockRunning);
        QCOMPARE(settings->findChild<QSlider*>("lines.gamma")->value(), 1000);

        settings->findChild<QSpinBox*>("ring.segments")->setValue(360);
        QCOMPARE(app->m_tuning.ring().segments, 360);
        QCOMPARE(hud->findChild<QSpinBox*>("ring.segments")->value(), 360);

        // The glow belongs to the current look.
        app->m_options.viz = QStringLiteral("mirror");
        hud->findChild<QSlider*>("bloom.intensity")->setValue(0);
        QCOMPARE(app->m_tuning.blooms().value(QStringLiteral("mirror")).intensity, 0.0);
        // The ring has no stored entry, so value() returns a default glow; the edit to the
        // mirror's glow has left it alone.
        QCOMPARE(app->m_tuning.blooms().value(QStringLiteral("ring")).intensity, RenderStyle::Bloom().intensity);

        hud->findChild<QComboBox*>("look")->setCurrentIndex(
            hud->findChild<QComboBox*>("look")->findData(QStringLiteral("ring")));
        QCOMPARE(app->m_options.viz, QStringLiteral("ring"));
        QCOMPARE(app->settings().vizStyle(), QStringLiteral("ring"));
        QCOMPARE(settings->findChild<QComboBox*>("look")->currentData().toString(), QStringLiteral("ring"));
        QVERIFY(settings->findChild<QCheckBox*>("bloom.enabled")->isChecked()); // the ring's own glow

        settings->findChild<QPushButton*>("reset")->click();
        QCOMPARE(app->m_tuning.ring().segments, RenderStyle::Ring().segments);
        QCOMPARE(app->m_tuning.lines().gamma, RenderStyle::Lines().gamma);
        // A reset removes the stored glows and doesn't store defaults in their place, so each look
        // goes back to its own default glow.
        QVERIFY(app->m_tuning.blooms().isEmpty());
        QCOMPARE(hud->findChild<QSpinBox*>("ring.segments")->value(), RenderStyle::Ring().segments);
        QCOMPARE(app->settings().ring().segments, RenderStyle::Ring().segments);
    }

    // A look chosen in the menu, and a reset, reach both panels before any edit: the glow a slider then
    // stores is the chosen look's own, not the one the panel showed before.
    void tuningPanelsFollowTheMenu()
    {
        auto app = std::make_unique<App>(App::Options{}, nullptr);
        app->m_hud = std::make_unique<DebugHud>(nullptr);
        app->connectControls(app->m_hud->controls());
        app->showSettings();
        VisualiserControls* hud = app->m_hud->controls();
        VisualiserControls* settings = app->m_panels.settingsPanel();
        QVERIFY(settings);
        // Sums up a panel in one string, so a single comparison covers the chosen look, the rows
        // on show and the glow.
        const auto shows = [](VisualiserControls* panel) {
            // The look chosen, whether its own group is the one shown, and whether its glow is on.
            const QString look = panel->findChild<QComboBox*>("look")->currentData().toString();
            const QWidget* ringGroup = panel->findChild<QSpinBox*>("ring.segments")->parentWidget();
            // isHidden() tells whether the group itself was hidden. isVisible() would also be
            // false when the window around it isn't shown, and the diagnostics window is never
            // shown here.
            return look + (ringGroup->isHidden() ? "" : " +ring rows")
                + (panel->findChild<QCheckBox*>("bloom.enabled")->isChecked() ? " glowing" : "");
        };
        QCOMPARE(shows(settings), QString("bars"));
        QCOMPARE(shows(hud), QString("bars"));

        app->onMenuAction(QStringLiteral("viz:ring"));
        QCOMPARE(shows(settings), QString("ring +ring rows glowing"));
        QCOMPARE(shows(hud), QString("ring +ring rows glowing"));

        QSlider* threshold = settings->findChild<QSlider*>("bloom.threshold");
        // A slider reports only a changed value, so it's moved from where it stands. The stored
        // threshold is the position out of 1000 scaled to 0.8: position 500 would give 0.4, and
        // 100 steps are 0.08.
        threshold->setValue(threshold->value() + 100);
        const RenderStyle::Bloom stored = app->settings().bloom(QStringLiteral("ring"), RenderStyle::Bloom());
        QVERIFY(stored.enabled);
        QVERIFY(std::abs(stored.threshold - 0.8 * (threshold->value() / 1000.0)) < 1e-9);
        // A panel still set to the look before the menu action would have written its glow under
        // this key.
        QVERIFY(!QSettings(QStringLiteral("Quarrytone"), QStringLiteral("sonarglow")).contains("bloom/bars/enabled"));

        settings->findChild<QPushButton*>("reset")->click();
        QCOMPARE(shows(settings), QString("ring +ring rows glowing"));
        QCOMPARE(shows(hud), QString("ring +ring rows glowing"));
        QCOMPARE(settings->findChild<QSlider*>("bloom.threshold")->value(),
                 VisualiserControls::sliderPosition(RenderStyle::Bloom().threshold, 0, 0.8));
        // The first edit after a reset must again save the ring's glow as switched on, which shows
        // that the panel was refilled with the look's own values.
        hud->findChild<QSlider*>("bloom.knee")->setValue(0);
        QVERIFY(app->settings().bloom(QStringLiteral("ring"), RenderStyle::Bloom()).enabled);
    }

    void previewScaleResizesTheWindowedSurface()
    {
        App::Options options;
        options.windowed = true;
        auto app = std::make_unique<App>(options, nullptr);
        app->m_hud = std::make_unique<DebugHud>(nullptr);
        app->connectControls(app->m_hud->controls());
        app->m_surfaces.addWindowedSurface();
        QCOMPARE(app->m_surfaces.all().size(), std::size_t(1));
        Surface& surface = *app->m_surfaces.all().front();
        // The windowed surface has a ratio of 2 at the normal scale, so 44 pixels are 22 pt.
        // Magnified by 3 the ratio is 6 and the height 22 * 6 = 132.
        QCOMPARE(surface.devicePixelRatio, 2.0);
        const QSize before = surface.frames[0].size();
        QCOMPARE(before.height(), 44);
        app->m_hud->controls()->findChild<QSpinBox*>("magnify")->setValue(3);
        QCOMPARE(app->m_options.previewScale, 3.0);
        QCOMPARE(surface.devicePixelRatio, 6.0);
        QCOMPARE(surface.frames[0].height(), 132);
        // Widths are whole pixels, and tripling a rounded width triples its rounding error too, so
        // an exact match can't be expected.
        QVERIFY(std::abs(surface.frames[0].width() - 3 * before.width()) <= 2);
    }
};

} // namespace sonarglow

// Creates a full QApplication, which the widgets of both panels need and whose palette the colour
// tests replace.
QTEST_MAIN(sonarglow::TestFramePath)
#include "tst_framepath.moc"
