// The frame path of App: looks, surface styles, buffers and what one tick of a surface does.
#include "app/App.h"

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

namespace sonarglow {

namespace {

// A presenter that records what App asks of it. Like the real ones it keeps the last two images it was
// given (shared, no pixel copy), so a frame drawn into either of them would detach it.
class FakePresenter : public PanelPresenter {
public:
    using PanelPresenter::PanelPresenter;

    bool install() override { return true; }
    void remove() override { clockRunning = false; }
    double heightPt() const override { return height; }
    double devicePixelRatio() const override { return ratio; }
    void setWidthPt(double widthPt) override { requestedWidthPt = widthPt; }
    void present(const QImage& image) override
    {
        ++presented;
        held[presented % 2] = image;
        lastBits = image.constBits();
    }
    bool prefersCompact() const override { return compact; }
    bool isVisibleOnScreen() const override { return visible; }
    void setPreferredFps(int) override {}
    void startClock() override { clockRunning = true; ++clockStarts; }
    void stopClock() override { clockRunning = false; ++clockStops; }
    bool isClockRunning() const override { return clockRunning; }
    void setTabVisible(bool visibleTab) override { tabVisible = visibleTab; }
    void setDevices(const QList<AudioDevice>&, const QString&) override {}
    double availableWidthPt() const override { return availableWidth; }
    bool isExpanded() const override { return expanded; }

    double height = 24.0;
    double ratio = 1.0;
    bool compact = false;
    bool visible = true;
    bool clockRunning = true;
    bool expanded = false;
    bool tabVisible = true;
    double availableWidth = 300.0;
    double requestedWidthPt = -1.0;
    int presented = 0;
    int clockStarts = 0;
    int clockStops = 0;
    const uchar* lastBits = nullptr;
    QImage held[2];
};

// Frames published by a real analysis worker, driven tick by tick on this thread.
class FrameFeed {
public:
    FrameFeed()
        : ring(std::make_unique<SampleRing>())
    {
        worker.ring = ring.get();
        worker.setFormat(48000.0, 1);
        worker.tick(); // takes the format; publishes nothing yet
        block.resize(std::size_t(worker.spectrumAnalyzer().fftSize()));
    }

    // One new frame of a loud tone, or of digital silence.
    FrameState publish(bool loud)
    {
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = loud ? float(0.5 * std::sin(2.0 * M_PI * 1000.0 * double(phase++) / 48000.0)) : 0.0f;
        ring->push(block.data(), std::uint32_t(block.size()));
        worker.tick();
        FrameState frame;
        worker.latestFrame(frame);
        return frame;
    }

    std::unique_ptr<SampleRing> ring;
    DspWorker worker;
    std::vector<float> block;
    std::uint64_t phase = 0;
};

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

} // namespace

class TestFramePath : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_config;
    std::unique_ptr<FrameFeed> m_feed;

    // An App that is not started, reading frames from the test's own worker.
    std::unique_ptr<App> makeApp(App::Options options = {})
    {
        auto app = std::make_unique<App>(options, nullptr);
        m_feed = std::make_unique<FrameFeed>();
        app->m_dspWorker = &m_feed->worker;
        return app;
    }

    // A surface made the way the review makes one: measured, styled, sized, then drawn once.
    App::Surface& addSurface(App& app, FakePresenter** presenter, bool isNotch = false)
    {
        auto surface = std::make_unique<App::Surface>();
        auto* fake = new FakePresenter(&app);
        surface->presenter.reset(fake);
        surface->isNotch = isNotch;
        surface->visualiser = App::makeVisualiser(app.activeVizId());
        App::Surface& made = *surface;
        app.m_surfaces.push_back(std::move(surface));
        if (isNotch)
            app.m_notchSurface = &made;
        app.onGeometryChanged(made);
        if (presenter)
            *presenter = fake;
        return made;
    }

    static void release(App& app)
    {
        // The worker belongs to the test, not to the App.
        app.m_dspWorker = nullptr;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_config.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
    }

    void init()
    {
        QSettings(QStringLiteral("Quarrytone"), QStringLiteral("sonarglow")).clear();
    }

    void cleanup() { m_feed.reset(); }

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
        QTest::newRow("strands") << "strands" << (StrandRenderer::isAvailable() ? "strands" : "bars");
    }
    void makeVisualiserTable()
    {
        QFETCH(QString, id);
        QFETCH(QString, kind);
        if (id == "strands" && !StrandRenderer::isAvailable())
            QTest::ignoreMessage(QtWarningMsg, "sonarglow: no GPU available for the strands look, using bars");
        const auto visualiser = App::makeVisualiser(id);
        QVERIFY(visualiser);
        QCOMPARE(kindOf(visualiser.get()), kind);
    }

    void activeLookAndGlow()
    {
        auto app = makeApp();
        app->settings().setVizStyle(QStringLiteral("ring"));
        QCOMPARE(app->activeVizId(), QStringLiteral("ring"));
        app->m_options.viz = QStringLiteral("lines");
        QCOMPARE(app->activeVizId(), QStringLiteral("lines"));
        RenderStyle::Bloom own;
        own.intensity = 1.25;
        app->m_blooms.insert(QStringLiteral("lines"), own);
        QCOMPARE(app->bloomFor(QStringLiteral("lines")).intensity, 1.25);
        app->m_blooms.clear();
        QVERIFY(app->bloomFor(QStringLiteral("ring")).enabled);
        QVERIFY(!app->bloomFor(QStringLiteral("nothing")).enabled);
        release(*app);
    }

    void notchGeometry_data()
    {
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
        QVERIFY(std::abs(style.peakRadius - std::max(bar * 0.45, 1.0)) < 1e-9);
        QVERIFY(std::abs(style.padLeft - pad) < 1e-9);
        QCOMPARE(style.padRight, style.padLeft);
        QCOMPARE(style.padTop, expanded ? 4.0 : 2.0);
        QCOMPARE(style.padBottom, expanded ? 5.0 : 3.0);
        QCOMPARE(style.minBarHeight, expanded ? style.barWidth : RenderStyle().minBarHeight);
    }

    void notchSurfaceStyle()
    {
        auto app = makeApp();
        app->settings().setCompact(true);
        FakePresenter* panel = nullptr;
        App::Surface& surface = addSurface(*app, &panel, true);
        panel->availableWidth = 220.0;
        panel->expanded = true;
        app->rebuildStyle(surface);
        QCOMPARE(surface.style.barCount, 28); // the compact strip does not apply to the panel
        QVERIFY(std::abs(surface.style.barWidth - 4.0) < 1e-9);
        QCOMPARE(surface.style.padTop, 4.0);
        QVERIFY(!surface.style.shadow);
        release(*app);
    }

    void compactRule_data()
    {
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
        auto app = makeApp();
        app->settings().setCompact(preference);
        App::Surface surface;
        if (presenter) {
            auto* fake = new FakePresenter(app.get());
            fake->compact = prefersCompact;
            surface.presenter.reset(fake);
        }
        app->rebuildStyle(surface);
        QCOMPARE(surface.style.barCount, bars);
        QVERIFY(surface.style.shadow);
        QCOMPARE(surface.style.padLeft, RenderStyle().padLeft);
        release(*app);
    }

    void styleCarriesBlocksColoursAndGlow()
    {
        App::Options options;
        options.gradient = QStringLiteral("lagoon");
        auto app = makeApp(options);
        app->settings().setGradientId(QStringLiteral("ember"));
        app->settings().setVizStyle(QStringLiteral("ring"));
        app->m_lines.gamma = 2.25;
        app->m_ring.reach = 0.5;
        App::Surface surface;
        surface.style.barWidth = 99.0; // rebuilt from the defaults
        app->rebuildStyle(surface);
        QCOMPARE(surface.style.barWidth, RenderStyle().barWidth);
        QCOMPARE(surface.style.lines.gamma, 2.25);
        QCOMPARE(surface.style.ring.reach, 0.5);
        QVERIFY(surface.style.bloom.enabled); // the ring look glows out of the box
        QCOMPARE(surface.style.idleOpacity, 0.35);
        // The option's preset wins over the saved one.
        RenderStyle lagoon, ember;
        const QColor accent = QGuiApplication::palette().color(QPalette::WindowText);
        Palette::applyTo(lagoon, QStringLiteral("lagoon"), accent);
        Palette::applyTo(ember, QStringLiteral("ember"), accent);
        QVERIFY(lagoon.topColour != ember.topColour);
        QCOMPARE(surface.style.topColour, lagoon.topColour);
        QCOMPARE(surface.style.bottomColour, lagoon.bottomColour);
        QCOMPARE(surface.style.peakColour, lagoon.peakColour);
        release(*app);
    }

    void measuringFollowsThePresenter()
    {
        App::Options options;
        options.previewScale = 1.5;
        auto app = makeApp(options);
        FakePresenter* strip = nullptr;
        App::Surface& surface = addSurface(*app, &strip);
        strip->height = 30.0;
        strip->ratio = 2.0;
        app->onGeometryChanged(surface);
        QCOMPARE(surface.heightPt, 30.0);
        QCOMPARE(surface.devicePixelRatio, 3.0);
        const double widthPt = surface.visualiser->widthPt(surface.style, 30.0);
        QCOMPARE(strip->requestedWidthPt, widthPt);
        const QSize size = surface.visualiser->pixelSize(surface.style, 30.0, 3.0);
        for (const QImage& image : surface.frames) {
            QCOMPARE(image.size(), size);
            QCOMPARE(image.format(), QImage::Format_ARGB32_Premultiplied);
        }
        release(*app);
    }

    void skipsInvisibleSurfaces()
    {
        auto app = makeApp();
        FakePresenter* strip = nullptr;
        App::Surface& surface = addSurface(*app, &strip);
        const int drawn = strip->presented;
        strip->visible = false;
        m_feed->publish(true);
        app->onFrameDue(surface);
        QCOMPARE(strip->presented, drawn);
        strip->visible = true;
        app->onFrameDue(surface);
        QCOMPARE(strip->presented, drawn + 1);
        release(*app);
    }

    // A display faster than the analysis draws each analysed frame once.
    void skipsUnchangedFrames()
    {
        auto app = makeApp();
        FakePresenter* strip = nullptr;
        App::Surface& surface = addSurface(*app, &strip);
        const FrameState first = m_feed->publish(true);
        QVERIFY(first.seq > 0);
        app->onFrameDue(surface);
        const int drawn = strip->presented;
        for (int i = 0; i < 5; ++i)
            app->onFrameDue(surface);
        QCOMPARE(strip->presented, drawn);
        QCOMPARE(surface.lastFrameSeq, first.seq);
        m_feed->publish(true);
        app->onFrameDue(surface);
        app->onFrameDue(surface);
        QCOMPARE(strip->presented, drawn + 1);
        release(*app);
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
        if (shot)
            options.shotPath = m_config.filePath(QStringLiteral("never.png"));
        auto app = makeApp(options);
        FakePresenter* strip = nullptr;
        App::Surface& surface = addSurface(*app, &strip);
        FrameState frame = m_feed->publish(true);
        app->onFrameDue(surface);
        QVERIFY(!app->frameIsAtRest(frame));
        QCOMPARE(surface.restFrames, 0);

        // Loud frames decay before they rest; count from the first frame at rest.
        int guard = 0;
        do {
            frame = m_feed->publish(false);
            app->onFrameDue(surface);
        } while (!app->frameIsAtRest(frame) && ++guard < 2000);
        QVERIFY(app->frameIsAtRest(frame));
        QCOMPARE(surface.restFrames, 1);
        for (int i = 2; i <= 4; ++i) {
            m_feed->publish(false);
            app->onFrameDue(surface);
            QCOMPARE(surface.restFrames, i);
            QVERIFY(strip->clockRunning);
        }
        const int drawn = strip->presented;
        m_feed->publish(false);
        app->onFrameDue(surface);
        QCOMPARE(strip->presented, drawn + 1); // the fifth frame at rest is still drawn
        QCOMPARE(strip->clockRunning, shot);
        QCOMPARE(surface.restFrames, shot ? 5 : 0);
        QVERIFY(!QFile::exists(options.shotPath) || !shot); // no frame with sequence 121 yet

        if (!shot) {
            app->onAudioBecameActive();
            QVERIFY(strip->clockRunning);
            QCOMPARE(strip->clockStarts, 1);
        }
        release(*app);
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
        QTest::newRow("band just below") << 0.0f << 28 << 0.001f << 0.0f << true;
        QTest::newRow("band above") << 0.0f << 28 << 0.0011f << 0.0f << false;
        QTest::newRow("peak above") << 0.0f << 28 << 0.0f << 0.002f << false;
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
        auto app = makeApp();
        FrameState frame;
        frame.presence = presence;
        frame.bandCount = bandCount;
        if (band < 0.0f) {
            frame.bands[27] = 0.5f; // outside the count
        } else {
            frame.bands[3] = band;
            frame.peaks[5] = peak;
        }
        QCOMPARE(app->frameIsAtRest(frame), rest);
        release(*app);
    }

    void notchTabAtRest_data()
    {
        QTest::addColumn<bool>("autoHide");
        QTest::addColumn<bool>("obscured");
        QTest::addColumn<bool>("tab");
        QTest::newRow("auto-hide") << true << false << false;
        QTest::newRow("auto-hide off") << false << false << true;
        QTest::newRow("strip obscured") << true << true << true;
    }
    void notchTabAtRest()
    {
        QFETCH(bool, autoHide);
        QFETCH(bool, obscured);
        QFETCH(bool, tab);
        auto app = makeApp();
        app->settings().setNotchAutoHide(autoHide);
        app->m_barObscured = obscured;
        FakePresenter* panel = nullptr;
        App::Surface& surface = addSurface(*app, &panel, true);
        for (int i = 0; i < 5; ++i) {
            m_feed->publish(false);
            app->onFrameDue(surface);
        }
        QVERIFY(!panel->clockRunning);
        QCOMPARE(panel->tabVisible, tab);
        app->onAudioBecameActive();
        QVERIFY(panel->clockRunning);
        QVERIFY(panel->tabVisible);
        release(*app);
    }

    // With the glow off the three images are drawn in turn, in place: none is ever reallocated or
    // detached, although the presenter holds the last two it was given.
    void buffersCycleWithoutDetaching()
    {
        auto app = makeApp();
        app->m_blooms.insert(QStringLiteral("bars"), App::defaultBloomFor(QStringLiteral("bars")));
        FakePresenter* strip = nullptr;
        App::Surface& surface = addSurface(*app, &strip);
        QVERIFY(!surface.style.bloom.enabled);
        const uchar* bits[App::Surface::kBuffers];
        for (int i = 0; i < App::Surface::kBuffers; ++i) {
            QVERIFY(!surface.frames[i].isNull());
            bits[i] = surface.frames[i].constBits();
        }
        QSet<const uchar*> shown;
        for (int n = 0; n < 60; ++n) {
            const int drawnInto = surface.front;
            m_feed->publish(n % 2 == 0);
            app->onFrameDue(surface);
            QCOMPARE(strip->lastBits, bits[drawnInto]);
            shown.insert(strip->lastBits);
        }
        QCOMPARE(shown.size(), 3);
        for (int i = 0; i < App::Surface::kBuffers; ++i)
            QCOMPARE(surface.frames[i].constBits(), bits[i]);
        // A bare rebuild keeps images that already fit.
        app->ensureBuffers(surface);
        for (int i = 0; i < App::Surface::kBuffers; ++i)
            QCOMPARE(surface.frames[i].constBits(), bits[i]);
        release(*app);
    }

    // Before any frame exists the sequence stays 0; a new or refreshed surface still draws that blank
    // frame, once.
    void blankFrameDrawnOnce()
    {
        auto app = makeApp();
        FakePresenter* strip = nullptr;
        App::Surface& surface = addSurface(*app, &strip);
        QCOMPARE(strip->presented, 1);
        QCOMPARE(surface.lastFrameSeq, 0u);
        for (int i = 0; i < 3; ++i)
            app->onFrameDue(surface);
        QCOMPARE(strip->presented, 1);
        app->refreshSurface(surface);
        QCOMPARE(strip->presented, 2);
        app->onGeometryChanged(surface);
        QCOMPARE(strip->presented, 3);
        app->onFrameDue(surface);
        QCOMPARE(strip->presented, 3);
        // A bare restyle does not force a drawing.
        app->rebuildStyle(surface);
        app->onFrameDue(surface);
        QCOMPARE(strip->presented, 3);
        release(*app);
    }

    void diagnosticsGetTheFirstSurface()
    {
        auto app = makeApp();
        app->m_hud = std::make_unique<DebugHud>(nullptr);
        FakePresenter* strip = nullptr;
        App::Surface& first = addSurface(*app, &strip);
        FakePresenter* other = nullptr;
        App::Surface& second = addSurface(*app, &other);
        auto* figures = app->m_hud->findChild<QLabel*>("figures");
        const QString before = figures->text();
        const FrameState frame = m_feed->publish(true);
        QVERIFY(frame.seq > 0);
        app->onFrameDue(second);
        QCOMPARE(figures->text(), before);
        app->onFrameDue(first);
        QVERIFY(app->m_hud->findChild<QLabel*>("figures")->text().startsWith(
            "frame     " + QString::number(frame.seq).rightJustified(8, ' ')));
        QVERIFY(!app->m_hud->findChild<QLabel*>("preview")->pixmap().isNull());
        release(*app);
    }

    // The diagnostics window's panel and the settings panel edit one state and follow each other.
    void tuningPanelsStayInStep()
    {
        auto app = makeApp();
        app->m_hud = std::make_unique<DebugHud>(nullptr);
        app->connectControls(app->m_hud->controls());
        app->showSettings();
        VisualiserControls* hud = app->m_hud->controls();
        VisualiserControls* settings = app->m_settingsPanel;
        QVERIFY(settings);
        FakePresenter* strip = nullptr;
        App::Surface& surface = addSurface(*app, &strip);
        strip->clockRunning = false;
        const int drawn = strip->presented;

        hud->findChild<QSlider*>("lines.gamma")->setValue(1000);
        QCOMPARE(app->m_lines.gamma, 4.0);
        QCOMPARE(app->settings().lines().gamma, 4.0);
        QCOMPARE(surface.style.lines.gamma, 4.0);
        QCOMPARE(strip->presented, drawn + 1); // redrawn at once
        QVERIFY(strip->clockRunning);
        QCOMPARE(settings->findChild<QSlider*>("lines.gamma")->value(), 1000);

        settings->findChild<QSpinBox*>("ring.segments")->setValue(360);
        QCOMPARE(app->m_ring.segments, 360);
        QCOMPARE(hud->findChild<QSpinBox*>("ring.segments")->value(), 360);

        // The glow belongs to the current look.
        app->m_options.viz = QStringLiteral("mirror");
        hud->findChild<QSlider*>("bloom.intensity")->setValue(0);
        QCOMPARE(app->m_blooms.value(QStringLiteral("mirror")).intensity, 0.0);
        QCOMPARE(app->m_blooms.value(QStringLiteral("ring")).intensity, RenderStyle::Bloom().intensity);

        hud->findChild<QComboBox*>("look")->setCurrentIndex(
            hud->findChild<QComboBox*>("look")->findData(QStringLiteral("ring")));
        QCOMPARE(app->m_options.viz, QStringLiteral("ring"));
        QCOMPARE(app->settings().vizStyle(), QStringLiteral("ring"));
        QCOMPARE(settings->findChild<QComboBox*>("look")->currentData().toString(), QStringLiteral("ring"));
        QVERIFY(settings->findChild<QCheckBox*>("bloom.enabled")->isChecked()); // the ring's own glow

        settings->findChild<QPushButton*>("reset")->click();
        QCOMPARE(app->m_ring.segments, RenderStyle::Ring().segments);
        QCOMPARE(app->m_lines.gamma, RenderStyle::Lines().gamma);
        QVERIFY(app->m_blooms.isEmpty());
        QCOMPARE(hud->findChild<QSpinBox*>("ring.segments")->value(), RenderStyle::Ring().segments);
        QCOMPARE(app->settings().ring().segments, RenderStyle::Ring().segments);
        release(*app);
    }

    void previewScaleResizesTheWindowedSurface()
    {
        App::Options options;
        options.windowed = true;
        auto app = makeApp(options);
        app->m_hud = std::make_unique<DebugHud>(nullptr);
        app->connectControls(app->m_hud->controls());
        app->makeWindowedSurface();
        QCOMPARE(app->m_surfaces.size(), std::size_t(1));
        App::Surface& surface = *app->m_surfaces.front();
        QCOMPARE(surface.devicePixelRatio, 2.0);
        const QSize before = surface.frames[0].size();
        QCOMPARE(before.height(), 44);
        app->m_hud->controls()->findChild<QSpinBox*>("magnify")->setValue(3);
        QCOMPARE(app->m_options.previewScale, 3.0);
        QCOMPARE(surface.devicePixelRatio, 6.0);
        QCOMPARE(surface.frames[0].height(), 132);
        QVERIFY(std::abs(surface.frames[0].width() - 3 * before.width()) <= 2);
        release(*app);
    }
};

} // namespace sonarglow

QTEST_MAIN(sonarglow::TestFramePath)
#include "tst_framepath.moc"
