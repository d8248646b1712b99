// The coverage filler and the stroke outlines behind the mirror, ring and terrain looks: covered areas
// are exact, overlaps count once, parts outside the image are cut off, and an outline has the shape of a
// pen of that width with round joins and square or round caps.
#include "visualisers/CoverageRaster.h"
#include "visualisers/StrokeOutline.h"

#include <QGuiApplication>
#include <QImage>
#include <QTest>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

using namespace sonarglow;

namespace {

constexpr QRgb kWhite = 0xffffffff;

QImage blank(int width = 64, int height = 48)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

double coverage(const QImage& image)
{
    double sum = 0.0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            sum += qAlpha(image.pixel(x, y)) / 255.0;
    return sum;
}

std::vector<QPointF> rectangle(double x0, double y0, double x1, double y1)
{
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

QImage filled(const std::vector<std::vector<QPointF>>& polygons, int width = 64, int height = 48)
{
    QImage image = blank(width, height);
    CoverageRaster raster;
    raster.begin(width, height);
    for (const auto& polygon : polygons)
        raster.addPolygon(polygon.data(), int(polygon.size()));
    raster.blend(image, kWhite, 1.0f);
    return image;
}

QImage stroked(const std::vector<QPointF>& line, double width, StrokeOutline::Cap cap)
{
    StrokeOutline outline;
    const std::vector<QPointF>& shape = outline.build(line.data(), int(line.size()), width, cap);
    return filled({shape});
}

} // namespace

class TestCoverage : public QObject
{
    Q_OBJECT

private slots:
    void areaIsExact_data()
    {
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::addColumn<double>("side");
        QTest::newRow("on the grid") << 10.0 << 10.0 << 8.0;
        QTest::newRow("a quarter off") << 10.25 << 10.75 << 8.0;
        QTest::newRow("inside one pixel") << 20.2 << 20.3 << 0.5;
        QTest::newRow("thin") << 3.6 << 4.1 << 0.3;
    }

    void areaIsExact()
    {
        QFETCH(double, x);
        QFETCH(double, y);
        QFETCH(double, side);
        const QImage image = filled({rectangle(x, y, x + side, y + side)});
        // Each pixel holds its coverage to the nearest 1/255.
        QVERIFY(std::abs(coverage(image) - side * side) < 0.03);
        // A pixel inside is covered whole, one on the edge by its share.
        if (side >= 2.0) {
            QCOMPARE(qAlpha(image.pixel(int(x) + 1, int(y) + 1)), 255);
            const double share = (std::floor(x) + 1.0 - x);
            QVERIFY(std::abs(qAlpha(image.pixel(int(x), int(y) + 1)) / 255.0 - share) <= 1.0 / 255.0);
        }
    }

    void overlapsCountOnce()
    {
        // Two squares over each other cover their union; a second turn the other way cuts a hole, as the
        // nonzero rule does.
        const QImage same = filled({rectangle(10, 10, 30, 30), rectangle(20, 20, 40, 40)});
        QVERIFY(std::abs(coverage(same) - (400 + 400 - 100)) < 0.01);
        std::vector<QPointF> inner = rectangle(15, 15, 25, 25);
        std::reverse(inner.begin(), inner.end());
        const QImage holed = filled({rectangle(10, 10, 30, 30), inner});
        QVERIFY(std::abs(coverage(holed) - (400 - 100)) < 0.01);
        QCOMPARE(qAlpha(holed.pixel(20, 20)), 0);
    }

    void partsOutsideTheImageAreCut()
    {
        const QImage all = filled({rectangle(-100, -50, 500, 300)});
        QVERIFY(std::abs(coverage(all) - 64 * 48) < 0.01);
        QCOMPARE(coverage(filled({rectangle(-30, 5, -10, 20)})), 0.0);
        QCOMPARE(coverage(filled({rectangle(70, 5, 90, 20)})), 0.0);
        const QImage part = filled({rectangle(-10.5, -3.0, 5.5, 10.0)});
        QVERIFY(std::abs(coverage(part) - 5.5 * 10.0) < 0.03);
        // A slanted edge leaving the image to the side.
        const QImage slanted = filled({{{-20.0, 0.0}, {20.0, 0.0}, {-20.0, 40.0}}});
        QVERIFY2(std::abs(coverage(slanted) - 200.0) < 0.05, qPrintable(QString::number(coverage(slanted)))); // x >= 0
    }

    void pointsThatAreNotNumbersDropThePolygon()
    {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QCOMPARE(coverage(filled({{{1, 1}, {nan, 5}, {9, 9}}})), 0.0);
        QCOMPARE(coverage(filled({{{1, 1}, {1e300, 5}, {9, 9}, {-1e300, 1e300}}}, 8, 8)) >= 0.0, true);
    }

    void colourAndOpacityBlendSourceOver()
    {
        QImage image = blank();
        image.fill(qRgba(0, 0, 200, 255));
        CoverageRaster raster;
        raster.begin(image.width(), image.height());
        const std::vector<QPointF> square = rectangle(10, 10, 20, 20);
        raster.addPolygon(square.data(), 4);
        raster.blend(image, qRgba(255, 0, 0, 255), 0.5f);
        const QRgb p = image.pixel(15, 15);
        QVERIFY(std::abs(qRed(p) - 128) <= 1 && std::abs(qBlue(p) - 100) <= 1 && qAlpha(p) == 255);
        QCOMPARE(image.pixel(5, 5), qRgba(0, 0, 200, 255));
    }

    void bufferServesEverySize()
    {
        CoverageRaster raster;
        QImage large = blank(200, 100);
        raster.begin(200, 100);
        const std::vector<QPointF> big = rectangle(0, 0, 200, 100);
        raster.addPolygon(big.data(), 4);
        raster.begin(10, 10); // shapes never poured are dropped with the size change
        QImage small = blank(10, 10);
        const std::vector<QPointF> dot = rectangle(2, 2, 4, 4);
        raster.addPolygon(dot.data(), 4);
        raster.blend(small, kWhite, 1.0f);
        QVERIFY(std::abs(coverage(small) - 4.0) < 0.01);
        raster.begin(200, 100);
        raster.blend(large, kWhite, 1.0f);
        QCOMPARE(coverage(large), 0.0);
    }

    void withoutAntialiasingPixelsAreWholeOrEmpty()
    {
        QImage image = blank();
        CoverageRaster raster;
        raster.begin(image.width(), image.height(), false);
        const std::vector<QPointF> square = rectangle(10.3, 10.7, 20.6, 20.2);
        raster.addPolygon(square.data(), 4);
        raster.blend(image, kWhite, 1.0f);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                QVERIFY(qAlpha(image.pixel(x, y)) == 0 || qAlpha(image.pixel(x, y)) == 255);
        // Whole where the pixel's centre is inside: columns 10 to 20, rows 11 to 19.
        QCOMPARE(coverage(image), 11.0 * 9.0);
    }

    void colourAlongALine()
    {
        QImage image = blank(100, 10);
        const QRgb table[2] = {qRgba(255, 0, 0, 255), qRgba(0, 0, 255, 255)};
        CoverageRaster raster;
        raster.begin(100, 10);
        const std::vector<QPointF> strip = rectangle(0, 0, 100, 10);
        raster.addPolygon(strip.data(), 4);
        raster.blendAlong(image, table, 2, QPointF(10, 0), QPointF(90, 0), 1.0f);
        QCOMPARE(image.pixel(5, 5), table[0]);
        QCOMPARE(image.pixel(95, 5), table[1]);
    }

    void hairlines_data()
    {
        QTest::addColumn<double>("y");
        QTest::addColumn<double>("upper");
        // Through the pixel centres all of a column's share lands in one row; on a row boundary it splits.
        QTest::newRow("through the centres") << 10.5 << 1.0;
        QTest::newRow("on the boundary") << 10.0 << 0.5;
    }

    void hairlines()
    {
        QFETCH(double, y);
        QFETCH(double, upper);
        QImage image = blank();
        CoverageRaster raster;
        const QPointF line[] = {{4.0, y}, {20.0, y}, {40.0, y}, {1e300, y}};
        raster.drawHairline(image, line, 3, 0.5f, kWhite, 1.0f);
        QVERIFY(std::abs(coverage(image) - 36.0 * 0.5) < 0.1);
        QVERIFY(std::abs(qAlpha(image.pixel(20, 10)) / 255.0 - 0.5 * upper) <= 1.0 / 255.0);
        QVERIFY(std::abs(qAlpha(image.pixel(20, 9)) / 255.0 - 0.5 * (1.0 - upper)) <= 1.0 / 255.0);
        // Far-off points draw what lies on the image, and nothing more.
        QImage far = blank();
        raster.drawHairline(far, line + 2, 2, 1.0f, kWhite, 1.0f);
        QVERIFY(std::abs(coverage(far) - 24.0) < 0.1);
    }

    void strokeAreas_data()
    {
        QTest::addColumn<int>("cap");
        QTest::addColumn<double>("area");
        // 40 px long and 4 px wide: square caps add 2 px at each end, round caps a disc.
        QTest::newRow("square caps") << int(StrokeOutline::Cap::Square) << 44.0 * 4.0;
        QTest::newRow("round caps") << int(StrokeOutline::Cap::Round) << 40.0 * 4.0 + std::numbers::pi * 4.0;
    }

    void strokeAreas()
    {
        QFETCH(int, cap);
        QFETCH(double, area);
        const QImage image = stroked({{10.0, 20.3}, {30.0, 20.3}, {50.0, 20.3}}, 4.0, StrokeOutline::Cap(cap));
        QVERIFY2(std::abs(coverage(image) - area) < 0.004 * area, qPrintable(QString::number(coverage(image))));
    }

    void roundJoin()
    {
        // An L of two 30 px legs, 6 px wide, square caps: two 33 x 6 rectangles overlapping by 3 x 3, and a
        // quarter disc of radius 3 outside the corner.
        const QImage image = stroked({{10.0, 10.0}, {40.0, 10.0}, {40.0, 40.0}}, 6.0, StrokeOutline::Cap::Square);
        const double expected = 198.0 + 198.0 - 9.0 + std::numbers::pi * 9.0 / 4.0;
        QVERIFY2(std::abs(coverage(image) - expected) < 0.5, qPrintable(QString::number(coverage(image))));
    }

    void sharpTurnsLeaveNoHoles()
    {
        const QImage image = stroked({{10.0, 30.0}, {30.0, 10.0}, {50.0, 30.0}}, 4.0, StrokeOutline::Cap::Round);
        QCOMPARE(qAlpha(image.pixel(29, 10)), 255);
        QCOMPARE(qAlpha(image.pixel(30, 10)), 255);
        QCOMPARE(qAlpha(image.pixel(30, 15)), 0);
        // Folding straight back on itself.
        const QImage folded = stroked({{10.0, 20.0}, {40.0, 20.0}, {20.0, 20.0}}, 4.0, StrokeOutline::Cap::Square);
        QCOMPARE(qAlpha(folded.pixel(30, 20)), 255);
    }

    void aLineWithoutLengthHasNoOutline()
    {
        StrokeOutline outline;
        const QPointF point(5.0, 5.0);
        QVERIFY(outline.build(&point, 1, 3.0, StrokeOutline::Cap::Round).empty());
        const QPointF same[] = {point, point, point};
        QVERIFY(outline.build(same, 3, 3.0, StrokeOutline::Cap::Square).empty());
        const QPointF line[] = {point, QPointF(9.0, 5.0)};
        QVERIFY(outline.build(line, 2, 0.0, StrokeOutline::Cap::Square).empty());
    }
};

QTEST_MAIN(TestCoverage)
#include "tst_coverage.moc"
