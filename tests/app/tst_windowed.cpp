// `sonarglow --windowed` with the synthetic signal on a real X display: the diagnostics window shows a
// live, moving preview.
#include "support/HarnessCheck.h"
#include "support/XdoTool.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Must equal the colour the program paints behind its preview; if the two differ, previewArea()
// finds nothing and the test times out.
const QRgb kPreviewBackground = qRgb(0x10, 0x10, 0x14);

// The preview label's area: the bounding box of its background colour.
QRect previewArea(const QImage& grab)
{
    // Starts null, and uniting a null rectangle with a pixel gives just that pixel. Background at
    // (3,4) and (10,9) yields an area 8 wide and 6 high; no match leaves width 0, which the
    // caller's width check rejects.
    QRect area;
    for (int y = 0; y < grab.height(); ++y)
        for (int x = 0; x < grab.width(); ++x)
            if ((grab.pixel(x, y) & 0xffffff) == (kPreviewBackground & 0xffffff))
                area |= QRect(x, y, 1, 1);
    return area;
}

// Counts pixels with a channel above 80. The background's highest channel is 20, so an empty
// preview scores zero, and so does a null area, whose loops never run.
int brightPixels(const QImage& grab, const QRect& area)
{
    int bright = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = grab.pixel(x, y);
            bright += std::max({qRed(p), qGreen(p), qBlue(p)}) > 80;
        }
    return bright;
}

// Both images must cover the area, as pixels are read without a bounds check; the caller compares
// the sizes first.
int differingPixels(const QImage& a, const QImage& b, const QRect& area)
{
    int differing = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            differing += a.pixel(x, y) != b.pixel(x, y);
    return differing;
}

WId visibleWindowNamed(const QString& pattern)
{
    const QString ids = sonarglow::test::xdotool(
        {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), pattern});
    // The first id if several windows match. No output, or text that is no number, gives 0, which
    // the caller takes as "not there yet".
    return ids.split('\n').value(0).toULongLong();
}

} // namespace

class TestWindowed : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void livePreview()
    {
        SONARGLOW_REQUIRE(sonarglow::test::displayProblem());
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QTemporaryDir config;
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("SONARGLOW_FAKE_AUDIO"), QStringLiteral("1"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        // No welcome window after the splash, and the splash waited out, so neither covers the preview.
        QVERIFY(QDir(config.path()).mkpath(QStringLiteral("Quarrytone")));
        QFile preferences(config.filePath(QStringLiteral("Quarrytone/sonarglow.conf")));
        QVERIFY(preferences.open(QIODevice::WriteOnly));
        preferences.write("[app]\nwelcomeAtStartup=false\n");
        preferences.close();
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(qEnvironmentVariable("SONARGLOW_BINARY"), {QStringLiteral("--windowed")});
        QVERIFY(program.waitForStarted());
        QVERIFY(sonarglow::test::splashPassed(program.processId()));

        WId window = 0;
        QTRY_VERIFY_WITH_TIMEOUT((window = visibleWindowNamed(QStringLiteral("^sonarglow — debug$"))) != 0, 30000);

        // The preview fills in once frames arrive; then it keeps moving.
        QScreen* screen = QGuiApplication::primaryScreen();
        QImage first;
        QRect area;
        QTRY_VERIFY_WITH_TIMEOUT(
            (first = screen->grabWindow(window).toImage().convertToFormat(QImage::Format_RGB32),
             area = previewArea(first), area.width() > 100 && brightPixels(first, area) > 50),
            10000);
        QImage second;
        QTRY_VERIFY_WITH_TIMEOUT(
            (second = screen->grabWindow(window).toImage().convertToFormat(QImage::Format_RGB32),
             second.size() == first.size() && differingPixels(first, second, area) > 20),
            10000);
        qInfo("preview %dx%d px, %d bright, %d changed", area.width(), area.height(), brightPixels(first, area),
              differingPixels(first, second, area));

        program.terminate();
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
    }
};

QTEST_MAIN(TestWindowed)
#include "tst_windowed.moc"
