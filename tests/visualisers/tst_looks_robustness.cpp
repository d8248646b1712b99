// Tuning values reach the looks exactly as stored, frames and surfaces may be odd: every look draws, or
// draws nothing, for any value, without a crash, a hang, a warning from the painter or an unbounded
// allocation. Each field of each block is driven through the wild values in turn.
#include "LookProbe.h"


#include <QGuiApplication>
#include <QTest>

#include <climits>
#include <functional>
#include <limits>
#include <memory>

using namespace sonarglow;
using namespace sonarglow::test;

namespace {

const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
const double kWildDoubles[] = {kNan, kInf, -kInf, 1e8, -1e8, 1e300, -1e300, -1.0, 0.0, 1e-300};
const int kWildInts[] = {INT_MIN, -1, 0, 1, 2, 100000000, INT_MAX};

int warnings = 0;

void countWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type != QtDebugMsg && type != QtInfoMsg) {
        ++warnings;
        fprintf(stderr, "%s\n", qPrintable(message));
    }
}

using Edit = std::function<void(RenderStyle&)>;

struct Field
{
    QString name;
    std::function<void(RenderStyle&, double)> setDouble;
    std::function<void(RenderStyle&, int)> setInt;
};

template<typename Block, typename T>
Field field(const char* name, Block RenderStyle::*block, T Block::*member)
{
    Field f;
    f.name = QString::fromLatin1(name);
    if constexpr (std::is_same_v<T, double>)
        f.setDouble = [block, member](RenderStyle& style, double value) { (style.*block).*member = value; };
    else
        f.setInt = [block, member](RenderStyle& style, int value) { (style.*block).*member = value; };
    return f;
}

QList<Field> fieldsOf(const QString& id)
{
    using S = RenderStyle;
    if (id == QLatin1String("lines"))
        return {field("count", &S::lines, &S::Lines::count), field("widthPt", &S::lines, &S::Lines::widthPt),
                field("verticalInset", &S::lines, &S::Lines::verticalInset),
                field("heightResponse", &S::lines, &S::Lines::heightResponse),
                field("floorLevel", &S::lines, &S::Lines::floorLevel), field("gamma", &S::lines, &S::Lines::gamma),
                field("attack", &S::lines, &S::Lines::attack), field("release", &S::lines, &S::Lines::release)};
    if (id == QLatin1String("mirror"))
        return {field("count", &S::mirror, &S::Mirror::count), field("widthPt", &S::mirror, &S::Mirror::widthPt),
                field("verticalInset", &S::mirror, &S::Mirror::verticalInset),
                field("minHalfPt", &S::mirror, &S::Mirror::minHalfPt),
                field("stiffness", &S::mirror, &S::Mirror::stiffness), field("damping", &S::mirror, &S::Mirror::damping)};
    if (id == QLatin1String("ring"))
        return {field("segments", &S::ring, &S::Ring::segments), field("baseRadius", &S::ring, &S::Ring::baseRadius),
                field("reach", &S::ring, &S::Ring::reach), field("lineWidthPt", &S::ring, &S::Ring::lineWidthPt),
                field("layerOpacity", &S::ring, &S::Ring::layerOpacity),
                field("fillOpacity", &S::ring, &S::Ring::fillOpacity),
                field("separation", &S::ring, &S::Ring::separation),
                field("constantOffset", &S::ring, &S::Ring::constantOffset), field("margin", &S::ring, &S::Ring::margin),
                field("stiffness", &S::ring, &S::Ring::stiffness), field("damping", &S::ring, &S::Ring::damping)};
    return {field("rows", &S::ridge, &S::Ridge::rows), field("pushInterval", &S::ridge, &S::Ridge::pushInterval),
            field("columnStride", &S::ridge, &S::Ridge::columnStride),
            field("columnOpacity", &S::ridge, &S::Ridge::columnOpacity),
            field("subdivision", &S::ridge, &S::Ridge::subdivision), field("depth", &S::ridge, &S::Ridge::depth),
            field("nearWidth", &S::ridge, &S::Ridge::nearWidth), field("amplitude", &S::ridge, &S::Ridge::amplitude),
            field("baseline", &S::ridge, &S::Ridge::baseline), field("horizon", &S::ridge, &S::Ridge::horizon),
            field("skew", &S::ridge, &S::Ridge::skew), field("fadeExponent", &S::ridge, &S::Ridge::fadeExponent),
            field("lineWidthPt", &S::ridge, &S::Ridge::lineWidthPt)};
}

FrameState busyFrame(std::uint32_t seq)
{
    FrameState frame;
    frame.seq = seq;
    frame.presence = 1.0f;
    for (int i = 0; i < frame.bandCount; ++i)
        frame.bands[i] = float((i * 7 + seq * 3) % 11) / 10.0f;
    return frame;
}

const QStringList kLooks = {QStringLiteral("lines"), QStringLiteral("mirror"), QStringLiteral("ring"),
                            QStringLiteral("ridge")};

// A few frames of one look with one edit, at a strip's size and a square one; a picture must come out
// every time, transparent or not, and no warning may be logged.
void drawWild(const QString& id, const Edit& edit, const QString& what)
{
    for (const QString& preset : {QStringLiteral("signature"), QStringLiteral("rainbow")}) {
        RenderStyle style = styleFor(preset);
        edit(style);
        std::unique_ptr<Visualiser> look = makeLook(id);
        for (const QSize size : {QSize(182, 44), QSize(1, 1)}) {
            QImage image(size, QImage::Format_ARGB32_Premultiplied);
            for (std::uint32_t seq = 1; seq <= 2; ++seq)
                look->render(busyFrame(seq), style, 22.0, 2.0, image);
            QVERIFY2(!image.isNull(), qPrintable(what));
        }
    }
    QVERIFY2(warnings == 0, qPrintable(id + ": " + what));
}

} // namespace

class TestLooksRobustness : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qInstallMessageHandler(countWarnings);
    }

    void wildTuningValues_data()
    {
        QTest::addColumn<QString>("look");
        for (const QString& id : kLooks)
            QTest::newRow(qPrintable(id)) << id;
    }

    void wildTuningValues()
    {
        QFETCH(QString, look);
        for (const Field& f : fieldsOf(look)) {
            if (f.setDouble) {
                for (const double value : kWildDoubles)
                    drawWild(look, [&](RenderStyle& s) { f.setDouble(s, value); },
                             f.name + " = " + QString::number(value));
            } else {
                for (const int value : kWildInts)
                    drawWild(look, [&](RenderStyle& s) { f.setInt(s, value); }, f.name + " = " + QString::number(value));
            }
        }
        // Every double of the block wild at once.
        for (const double value : kWildDoubles)
            drawWild(look,
                     [&](RenderStyle& s) {
                         for (const Field& f : fieldsOf(look))
                             if (f.setDouble)
                                 f.setDouble(s, value);
                     },
                     "every field = " + QString::number(value));
    }

    void wildStyleAndFrames_data()
    {
        QTest::addColumn<QString>("look");
        for (const QString& id : kLooks)
            QTest::newRow(qPrintable(id)) << id;
    }

    void wildStyleAndFrames()
    {
        QFETCH(QString, look);
        for (const double value : kWildDoubles) {
            drawWild(look, [&](RenderStyle& s) { s.idleOpacity = value; }, "idleOpacity = " + QString::number(value));
            RenderStyle style = styleFor(QStringLiteral("signature"));
            std::unique_ptr<Visualiser> visualiser = makeLook(look);
            QImage image(182, 44, QImage::Format_ARGB32_Premultiplied);
            visualiser->render(busyFrame(1), style, 22.0, value, image);
            FrameState frame = busyFrame(2);
            frame.presence = float(value);
            frame.bands[3] = float(value);
            frame.bands[0] = float(value);
            visualiser->render(frame, style, 22.0, 2.0, image);
        }
        for (const int bands : {INT_MIN, -1, 0, 1, 33, INT_MAX}) {
            std::unique_ptr<Visualiser> visualiser = makeLook(look);
            QImage image(182, 44, QImage::Format_ARGB32_Premultiplied);
            FrameState frame = busyFrame(1);
            frame.bandCount = bands;
            visualiser->render(frame, styleFor(QStringLiteral("signature")), 22.0, 2.0, image);
        }
        // Colours that no preset filled in.
        std::unique_ptr<Visualiser> visualiser = makeLook(look);
        QImage image(182, 44, QImage::Format_ARGB32_Premultiplied);
        visualiser->render(busyFrame(1), RenderStyle(), 22.0, 2.0, image);
        QCOMPARE(warnings, 0);
    }
};

QTEST_MAIN(TestLooksRobustness)
#include "tst_looks_robustness.moc"
