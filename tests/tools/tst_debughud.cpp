/*
 * Checks the text and the enlarged preview picture that DebugHud shows for diagnostics. The text
 * cases call its static functions with a hand-made FrameState, some with a FixedSource, and
 * compare the exact strings. The window cases feed the same data through setSource(), setFrame(),
 * refresh() and setPreview(), then read the labels, which they find by object name: "figures",
 * "spectrum" and "preview". Renaming one of those labels therefore breaks these tests.
 */
#include "tools/DebugHud.h"

#include "capture/AudioSource.h"
#include "support/HarnessCheck.h"
#include "tools/VisualiserControls.h"
#include "visualisers/Looks.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <limits>

using namespace sonarglow;

namespace {

// A capture source with fixed counters; the diagnostics only read them.
class FixedSource : public AudioSource {
public:
    bool start() override { return true; }
    void stop() override {}
    bool isRunning() const override { return true; }
    double sampleRate() const override { return 48000.0; }
    uint formatEpoch() const override { return 3; }
    PermissionState permissionState() const override { return PermissionState::Granted; }
    SampleRing* ring() override { return nullptr; }
    quint64 callbackCount() const override { return 1234; }
    quint64 overrunCount() const override { return 0; }
    QString captureDescription() const override { return m_description; }
    quint64 micBacklogFrames() const override { return 256; }
    bool soundServerUnreachable() const override { return m_noServer; }

    // Public so that a test can change it between two refreshes. The text holds what could go
    // wrong on the way to the screen: a later QString::arg() call would replace the %1, and a
    // label that accepts rich text would swallow the tags.
    QString m_description = QStringLiteral("tap %5 of %1 <b>mix</b>");
    bool m_noServer = false;
};

// Levels are copied without a bounds check, so a caller must not pass more of them than
// frame.bands can hold.
FrameState frameWithBands(std::initializer_list<float> levels)
{
    FrameState frame;
    frame.bandCount = int(levels.size());
    int i = 0;
    for (float level : levels)
        frame.bands[i++] = level;
    return frame;
}

// Pads to eight characters but does not cut: the nine digits of 123456789 in figuresWithSource
// come out whole and push the column one place wider.
QString figure(const QString& text) { return text.rightJustified(8, ' '); }

} // namespace

class TestDebugHud : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void spectrumCharacters_data();
    void spectrumCharacters();
    void spectrumLength_data();
    void spectrumLength();
    void figuresWithoutSource();
    void figuresWithSource();
    void permissionNames_data();
    void permissionNames();
    void noSoundServerState();
    void previewMagnification_data();
    void previewMagnification();
    void magnificationWithinRoom_data();
    void magnificationWithinRoom();
    void previewFitsTheWindow_data();
    void previewFitsTheWindow();
    void previewBlocks();
    void nullPreviewKeepsTheLast();
    void window();
};

// 0.999 still gives "%", so a level just short of full is not rounded up to "@". Finite levels
// outside 0 to 1 are clamped, while NaN and both infinities are blank. Converting those to an
// integer index is undefined in C++, so they must be caught first. 3e38 is close to the largest
// float, and scaling it before clamping could turn it into infinity.
void TestDebugHud::spectrumCharacters_data()
{
    QTest::addColumn<float>("level");
    QTest::addColumn<QString>("character");
    const float inf = std::numeric_limits<float>::infinity();
    QTest::newRow("0") << 0.0f << " ";
    QTest::newRow("0.11") << 0.11f << " ";
    QTest::newRow("0.12") << 0.12f << ".";
    QTest::newRow("0.5") << 0.5f << "=";
    QTest::newRow("0.999") << 0.999f << "%";
    QTest::newRow("1.0") << 1.0f << "@";
    QTest::newRow("-0.2") << -0.2f << " ";
    QTest::newRow("above 1") << 7.5f << "@";
    QTest::newRow("huge") << 3e38f << "@";
    QTest::newRow("nan") << std::numeric_limits<float>::quiet_NaN() << " ";
    QTest::newRow("+inf") << inf << " ";
    QTest::newRow("-inf") << -inf << " ";
}

void TestDebugHud::spectrumCharacters()
{
    QFETCH(float, level);
    QFETCH(QString, character);
    QCOMPARE(DebugHud::spectrumText(frameWithBands({level})), '[' + character + ']');
}

// The length is the band count held within 0 to 32, plus two for the brackets: 28 gives 30, -4
// gives 2 and 40 gives 34. The huge count guards against reading past the bands array.
void TestDebugHud::spectrumLength_data()
{
    QTest::addColumn<int>("bandCount");
    QTest::addColumn<int>("length");
    QTest::newRow("28") << 28 << 30;
    QTest::newRow("0") << 0 << 2;
    QTest::newRow("-4") << -4 << 2;
    QTest::newRow("32") << 32 << 34;
    QTest::newRow("40 cut to 32") << 40 << 34;
    QTest::newRow("huge cut to 32") << std::numeric_limits<int>::max() << 34;
}

void TestDebugHud::spectrumLength()
{
    QFETCH(int, bandCount);
    QFETCH(int, length);
    FrameState frame;
    frame.bandCount = bandCount;
    // The whole array is filled, whatever the band count says, so each character between the
    // brackets must be "=" and the count below can equal length - 2.
    for (float& band : frame.bands)
        band = 0.5f;
    const QString text = DebugHud::spectrumText(frame);
    QCOMPARE(text.size(), length);
    QVERIFY(text.startsWith('[') && text.endsWith(']'));
    QCOMPARE(text.count('='), length - 2);
}

// Without a source there are six lines, and the state line comes last. Levels and gain have one
// decimal, presence has two.
void TestDebugHud::figuresWithoutSource()
{
    FrameState frame;
    frame.seq = 121;
    frame.levelDb = -120.0f;
    frame.agcGainDb = 3.5f;
    frame.presence = 0.5f;
    frame.formatEpoch = 1;
    frame.permissionState = 2;
    const QString expected = "frame     " + figure("121") + "\nrms       " + figure("-120.0")
        + " dB   (silence below -68)\nagc       " + figure("3.5") + " dB\npresence  " + figure("0.50")
        + "\nepoch     " + figure("1") + "\nstate     granted";
    const QString text = DebugHud::figuresText(frame, nullptr);
    QCOMPARE(text, expected);
    QCOMPARE(text.split('\n').size(), 6);
    // Written out in full instead of through figure(), so that a mistake in that helper cannot
    // hide in both the expected and the actual text.
    QVERIFY(text.contains("rms         -120.0 dB"));
}

// The capture description is outside text: placeholders and markup in it are shown as they are.
void TestDebugHud::figuresWithSource()
{
    // Declared before the window, which keeps a pointer to it and reads it again at each refresh.
    // A source adds five lines to the six, hence 11.
    FixedSource source;
    FrameState frame;
    frame.seq = 123456789;
    const QString text = DebugHud::figuresText(frame, &source);
    const QStringList lines = text.split('\n');
    QCOMPARE(lines.size(), 11);
    QCOMPARE(lines.at(0), "frame     123456789");
    QCOMPARE(lines.at(6), "rate      " + figure("48000") + " Hz");
    QCOMPARE(lines.at(7), "callbacks " + figure("1234"));
    QCOMPARE(lines.at(8), "overruns  " + figure("0"));
    QCOMPARE(lines.at(9), "capture   tap %5 of %1 <b>mix</b>");
    QCOMPARE(lines.at(10), "mic queue " + figure("256") + " frames");

    // Through the window the same text, shown as plain text and read fresh at each refresh.
    DebugHud hud;
    auto* figures = hud.findChild<QLabel*>("figures");
    QVERIFY(figures);
    QCOMPARE(figures->textFormat(), Qt::PlainText);
    QCOMPARE(hud.findChild<QLabel*>("spectrum")->textFormat(), Qt::PlainText);
    QVERIFY(figures->text().isEmpty());
    QVERIFY(hud.findChild<QLabel*>("spectrum")->text().isEmpty());
    hud.setSource(&source);
    hud.setFrame(frame);
    QCOMPARE(figures->text(), text);
    // Changing the source alone does not alter the label; refresh() fetches the new text. After
    // setSource(nullptr) the five source lines are gone again.
    source.m_description = QStringLiteral("device %2");
    hud.refresh();
    QVERIFY(figures->text().contains("capture   device %2\n"));
    hud.setSource(nullptr);
    hud.refresh();
    QCOMPARE(figures->text().split('\n').size(), 6);
}

// The frame carries the state as a plain int, so numbers outside 0 to 4 can occur. They must give
// "?" and not index past the names.
void TestDebugHud::permissionNames_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("name");
    QTest::newRow("0") << 0 << "unknown";
    QTest::newRow("1") << 1 << "probing";
    QTest::newRow("2") << 2 << "granted";
    QTest::newRow("3") << 3 << "likely denied";
    QTest::newRow("4") << 4 << "unsupported";
    QTest::newRow("5") << 5 << "?";
    QTest::newRow("7") << 7 << "?";
    QTest::newRow("-1") << -1 << "?";
}

void TestDebugHud::permissionNames()
{
    QFETCH(int, state);
    QFETCH(QString, name);
    FrameState frame;
    frame.permissionState = state;
    QVERIFY(DebugHud::figuresText(frame, nullptr).endsWith("\nstate     " + name));
}

// A source that finds no sound server is shown as that, whatever the permission state says.
void TestDebugHud::noSoundServerState()
{
    FixedSource source;
    source.m_noServer = true;
    FrameState frame;
    frame.permissionState = 3;
    QVERIFY(DebugHud::figuresText(frame, &source).contains("\nstate     no sound server\n"));
}

// The factor is the largest whole number that keeps the picture within 1200 pixels of width, and
// at least 1. 1200 / 182 gives 6, so 182 x 44 becomes 1092 x 264. 600 just fits twice, but 601
// would need 1202 and stays at 1x. A picture wider than 1200 is not shrunk.
void TestDebugHud::previewMagnification_data()
{
    QTest::addColumn<QSize>("image");
    QTest::addColumn<QSize>("shown");
    QTest::newRow("182 wide, 6x") << QSize(182, 44) << QSize(1092, 264);
    QTest::newRow("1300 wide, own size") << QSize(1300, 44) << QSize(1300, 44);
    QTest::newRow("1200 wide, 1x") << QSize(1200, 44) << QSize(1200, 44);
    QTest::newRow("600 wide, 2x") << QSize(600, 44) << QSize(1200, 88);
    QTest::newRow("601 wide, 1x") << QSize(601, 44) << QSize(601, 44);
    // Twice as tall would be 1000 px: more than the 800 px display leaves, so it stays at 1x.
    QTest::newRow("narrow and tall, within the display") << QSize(4, 500) << QSize(4, 500);
}

void TestDebugHud::previewMagnification()
{
    QFETCH(QSize, image);
    QFETCH(QSize, shown);
    DebugHud hud;
    QImage picture(image, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::red);
    hud.setPreview(picture);
    const QPixmap pixmap = hud.findChild<QLabel*>("preview")->pixmap();
    QCOMPARE(pixmap.size(), shown);
}

// room is the height available. The factor is the smaller of 1200 / width and room / height, both
// rounded down: 264 / 44 = 6, 263 / 44 = 5 and 110 / 44 = 2. Results below 1, from too little or
// negative room, are raised to 1 so that the picture does not vanish.
void TestDebugHud::magnificationWithinRoom_data()
{
    QTest::addColumn<QSize>("image");
    QTest::addColumn<int>("room");
    QTest::addColumn<int>("factor");
    QTest::newRow("room to spare") << QSize(182, 44) << 10000 << 6;
    QTest::newRow("just room for 6x") << QSize(182, 44) << 264 << 6;
    QTest::newRow("a pixel short of 6x") << QSize(182, 44) << 263 << 5;
    QTest::newRow("square ring, 800 px display") << QSize(44, 44) << 110 << 2;
    QTest::newRow("no room still 1x") << QSize(44, 44) << 43 << 1;
    QTest::newRow("less than none, 1x") << QSize(44, 44) << -50 << 1;
    QTest::newRow("wider than the preview") << QSize(1300, 44) << 10000 << 1;
}

void TestDebugHud::magnificationWithinRoom()
{
    QFETCH(QSize, image);
    QFETCH(int, room);
    QFETCH(int, factor);
    QCOMPARE(DebugHud::magnification(image.width(), image.height(), room), factor);
}

// Every look at the strip's size, on the 1280 x 800 test display: the window grows until the label holds
// the whole magnified picture, and all of it lies on the display. The bars leave room for the full 6x.
void TestDebugHud::previewFitsTheWindow_data()
{
    QTest::addColumn<QString>("look");
    QTest::addColumn<QSize>("image");
    // The rows come from the list of looks itself, so a look added there is tested without a
    // change here.
    for (const Look& look : Looks::all())
        QTest::newRow(qPrintable(look.id)) << look.id << look.make()->pixelSize(RenderStyle(), 22.0, 2.0);
}

void TestDebugHud::previewFitsTheWindow()
{
    SONARGLOW_REQUIRE(test::displayProblem());
    QFETCH(QString, look);
    QFETCH(QSize, image);
    DebugHud hud;
    hud.controls()->setVisualiser(look);
    hud.show();
    QVERIFY(QTest::qWaitForWindowExposed(&hud));
    QImage picture(image, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::red);
    hud.setPreview(picture);

    const QLabel* label = hud.findChild<QLabel*>("preview");
    const QSize shown = label->pixmap().size();
    // The factor is worked out from the width, and the next comparison then requires the height to
    // have grown by the same whole number, so the picture keeps its proportions.
    const int factor = shown.width() / image.width();
    QVERIFY(factor >= 1);
    QCOMPARE(shown, image * factor);
    if (look == QLatin1String("bars"))
        QCOMPARE(factor, 6);
    // The window is resized by way of the event loop and the window system, so the label may reach
    // its size some time after setPreview(). That is why this polls instead of checking once.
    QTRY_VERIFY2_WITH_TIMEOUT(label->height() >= shown.height() && label->width() >= shown.width(),
                              qPrintable(QStringLiteral("%1x%2 in %3x%4").arg(shown.width()).arg(shown.height())
                                             .arg(label->width()).arg(label->height())),
                              30000);
    const QRect onDisplay(label->mapToGlobal(QPoint(0, 0)), label->size());
    QTRY_VERIFY2_WITH_TIMEOUT(hud.screen()->availableGeometry().contains(onDisplay),
                              qPrintable(QStringLiteral("label at %1,%2 %3x%4").arg(onDisplay.x()).arg(onDisplay.y())
                                             .arg(onDisplay.width()).arg(onDisplay.height())),
                              30000);
}

// Each image pixel becomes an f x f block, with no smoothing between neighbours.
void TestDebugHud::previewBlocks()
{
    DebugHud hud;
    QImage picture(182, 44, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::black);
    picture.setPixelColor(0, 0, Qt::white);
    picture.setPixelColor(1, 0, QColor(0, 0, 255));
    hud.setPreview(picture);
    const QImage shown = hud.findChild<QLabel*>("preview")->pixmap().toImage();
    QCOMPARE(shown.pixelColor(0, 0), QColor(Qt::white));
    QCOMPARE(shown.pixelColor(5, 5), QColor(Qt::white));
    QCOMPARE(shown.pixelColor(6, 0), QColor(0, 0, 255));
    QCOMPARE(shown.pixelColor(11, 5), QColor(0, 0, 255));
    QCOMPARE(shown.pixelColor(12, 0), QColor(Qt::black));
    QCOMPARE(shown.pixelColor(0, 6), QColor(Qt::black));
}

// 1200 / 100 = 12, so the picture is shown at 1200 x 240. A null image must leave it there: its
// width of zero could not be used to work out a factor either.
void TestDebugHud::nullPreviewKeepsTheLast()
{
    DebugHud hud;
    QImage picture(100, 20, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::green);
    hud.setPreview(picture);
    hud.setPreview(QImage());
    QCOMPARE(hud.findChild<QLabel*>("preview")->pixmap().size(), QSize(1200, 240));
}

void TestDebugHud::window()
{
    DebugHud hud;
    QCOMPARE(hud.windowTitle(), QStringLiteral("sonarglow \u2014 debug"));
    QVERIFY(hud.isWindow());
    QCOMPARE(hud.size(), QSize(620, 780));
    QVERIFY(hud.controls());
    QVERIFY(hud.controls()->findChild<QSpinBox*>("magnify"));
    QVERIFY(!hud.controls()->findChild<QPushButton*>("reset"));
    // The named face is missing here; the face chosen instead must still keep the columns: a narrow,
    // a wide letter and a digit advance alike, whatever the face says of its own pitch.
    const QFont font = hud.findChild<QLabel*>("figures")->font();
    const QFontMetricsF metrics(font);
    const qreal advance = metrics.horizontalAdvance(QLatin1Char('0'));
    // The check for a positive advance comes first because a font that measures zero for all three
    // characters would otherwise pass as evenly spaced.
    QVERIFY2(advance > 0 && qFuzzyCompare(metrics.horizontalAdvance(QLatin1Char('i')), advance)
                 && qFuzzyCompare(metrics.horizontalAdvance(QLatin1Char('W')), advance),
             qPrintable(QFontInfo(font).family()));
    // QFontInfo describes the font that was really chosen, whereas QFont would just repeat the
    // size that was asked for.
    QCOMPARE(QFontInfo(font).pointSize(), 12);
    QVERIFY(hud.findChild<QLabel*>("figures")->textInteractionFlags() & Qt::TextSelectableByMouse);
}

QTEST_MAIN(TestDebugHud)
#include "tst_debughud.moc"
