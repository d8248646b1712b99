// The adaptive accent: the text colour where it reads over the item's background, else white over dark
// and black over light.
#include "visualisers/AdaptiveAccent.h"

#include <QTest>

#include <optional>

using namespace sonarglow;

// Qt Test carries column values as meta types, so this type has to be declared before addColumn
// and QFETCH use it.
Q_DECLARE_METATYPE(std::optional<QColor>)

class TestAdaptiveAccent : public QObject
{
    Q_OBJECT

private slots:
    void luminanceAndContrast_data()
    {
        // QColor built from a number such as 0x777777 ignores the alpha byte, so these colours are
        // all opaque.
        QTest::addColumn<QColor>("a");
        QTest::addColumn<QColor>("b");
        QTest::addColumn<double>("luminanceA");
        QTest::addColumn<double>("ratio");
        // The ratio is (lighter + 0.05) / (darker + 0.05), here 1.05 / 0.05 = 21, the largest
        // possible.
        QTest::newRow("black on white") << QColor(Qt::black) << QColor(Qt::white) << 0.0 << 21.0;
        QTest::newRow("white on white") << QColor(Qt::white) << QColor(Qt::white) << 1.0 << 1.0;
        // Published figures of the formula: #777777 on white reads 4.48 : 1.
        QTest::newRow("#777 on white") << QColor(0x777777) << QColor(Qt::white) << 0.1845 << 4.48;
        // A pure channel's luminance is its weight alone: 0.7652 / 0.05 gives 15.3 here, and
        // 0.1222 / 0.05 gives 2.44 for blue.
        QTest::newRow("pure green on black") << QColor(0x00ff00) << QColor(Qt::black) << 0.7152 << 15.3;
        QTest::newRow("blue on black") << QColor(0x0000ff) << QColor(Qt::black) << 0.0722 << 2.44;
        // The dark end of the curve is linear: 0x0a / 255 / 12.92.
        QTest::newRow("near black") << QColor(0x0a0a0a) << QColor(0x0a0a0a) << 0.003035 << 1.0;
    }

    void luminanceAndContrast()
    {
        QFETCH(QColor, a);
        QFETCH(QColor, b);
        QFETCH(double, luminanceA);
        QFETCH(double, ratio);
        // The tolerances allow for the rounding of the expected figures in the table.
        QVERIFY2(std::abs(AdaptiveAccent::relativeLuminance(a) - luminanceA) < 5e-4,
                 qPrintable(QString::number(AdaptiveAccent::relativeLuminance(a))));
        QVERIFY2(std::abs(AdaptiveAccent::contrastRatio(a, b) - ratio) < 0.01,
                 qPrintable(QString::number(AdaptiveAccent::contrastRatio(a, b))));
        // The order of the arguments must not matter; the rows have the darker colour first in
        // some cases and the lighter in others.
        QCOMPARE(AdaptiveAccent::contrastRatio(a, b), AdaptiveAccent::contrastRatio(b, a));
    }

    void accentOverBackground_data()
    {
        QTest::addColumn<QColor>("text");
        QTest::addColumn<std::optional<QColor>>("background");
        QTest::addColumn<QColor>("accent");
        const std::optional<QColor> unknown;
        QTest::newRow("unknown: the text colour, black") << QColor(Qt::black) << unknown << QColor(Qt::black);
        QTest::newRow("unknown: the text colour, blue") << QColor(0x0000ff) << unknown << QColor(0x0000ff);
        // This optional holds a value, but an invalid colour. Its channels read as black, so
        // taking them at face value would turn the black text white.
        QTest::newRow("invalid background counts as unknown")
            << QColor(Qt::black) << std::optional<QColor>(QColor()) << QColor(Qt::black);
        QTest::newRow("black text on a black panel") << QColor(Qt::black) << std::optional(QColor(Qt::black))
                                                     << QColor(Qt::white);
        QTest::newRow("black text on a dark grey bar") << QColor(Qt::black) << std::optional(QColor(0x1d1d1d))
                                                       << QColor(Qt::white);
        // Text that reads is returned as it is, not snapped to pure white.
        QTest::newRow("light text on a dark bar stays") << QColor(0xeeeeec) << std::optional(QColor(0x1d1d1d))
                                                        << QColor(0xeeeeec);
        QTest::newRow("black text on a light bar stays") << QColor(Qt::black) << std::optional(QColor(0xf0f0f0))
                                                         << QColor(Qt::black);
        QTest::newRow("white text on a light bar") << QColor(Qt::white) << std::optional(QColor(0xf0f0f0))
                                                   << QColor(Qt::black);
        // Blue on black reaches only 2.44 : 1, so it gives way to white; on white, in the next
        // row, it reaches about 8.6 : 1 and stays.
        QTest::newRow("blue text on black: under 3 : 1") << QColor(0x0000ff) << std::optional(QColor(Qt::black))
                                                         << QColor(Qt::white);
        QTest::newRow("blue text on white reads") << QColor(0x0000ff) << std::optional(QColor(Qt::white))
                                                  << QColor(0x0000ff);
        // Grey text on grey bars either side of luminance 0.18 (0x757575 is 0.178, 0x777777 0.185).
        QTest::newRow("grey on a bar just darker than 0.18")
            << QColor(0x808080) << std::optional(QColor(0x757575)) << QColor(Qt::white);
        // The text fails on both bars, at under 1.2 : 1, so the bar alone decides. Near 0.18 white
        // and black read equally well: on 0x757575 white leads by 4.61 to 4.56, on 0x777777 black
        // leads by 4.69 to 4.48.
        QTest::newRow("grey on a bar just lighter than 0.18")
            << QColor(0x808080) << std::optional(QColor(0x777777)) << QColor(Qt::black);
        // From 3 : 1 up the text colour holds: black on #5a5a5a reads 3.04 : 1, on #595959 2.998 : 1.
        QTest::newRow("black on #5a5a5a, just over 3 : 1")
            << QColor(Qt::black) << std::optional(QColor(0x5a5a5a)) << QColor(Qt::black);
        // One grey level darker and the text colour is dropped; the bar's luminance is about 0.1,
        // well under 0.18, so white replaces it.
        QTest::newRow("black on #595959, just under 3 : 1")
            << QColor(Qt::black) << std::optional(QColor(0x595959)) << QColor(Qt::white);
        // Fully transparent black is still a valid colour, unlike QColor() above, so it counts as
        // a black background.
        QTest::newRow("background alpha is ignored")
            << QColor(Qt::black) << std::optional(QColor(0, 0, 0, 0)) << QColor(Qt::white);
    }

    void accentOverBackground()
    {
        QFETCH(QColor, text);
        QFETCH(std::optional<QColor>, background);
        QFETCH(QColor, accent);
        // QColor equality includes alpha, so the accent has to match in opacity as well as in
        // colour.
        QCOMPARE(AdaptiveAccent::over(text, background), accent);
    }
};

// No application object is needed, as the tests work on colour values only.
QTEST_APPLESS_MAIN(TestAdaptiveAccent)
#include "tst_adaptiveaccent.moc"
