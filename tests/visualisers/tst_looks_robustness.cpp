// Tuning values reach the looks exactly as stored, frames and surfaces may be odd: every look draws, or
// draws nothing, for any value, without a crash, a hang, a warning from the painter or an unbounded
// allocation. Each field of each block is driven through the wild values in turn. The GPU look and the
// glow hold each stored number within its catalogue bounds: not a number draws the default's frame, a
// value past a bound the bound's frame, and no value floods the surface or, but where the formulas
// say so, leaves it empty.
#include "LookProbe.h"
#include "support/HarnessCheck.h"
#include "visualisers/GpuPost.h"
#include "visualisers/Looks.h"
#include "visualisers/StrandRenderer.h"

#include <QGuiApplication>
#include <QTest>

#include <climits>
#include <functional>
#include <limits>
#include <memory>

using namespace sonarglow;
using namespace sonarglow::test;

namespace {

// NaN compares unequal to everything, itself included, so checkBounds has to pick it out with
// std::isnan and not with ==.
const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
// The list mixes values that fail in different ways: NaN slips through plain comparisons, 1e300 is
// finite as a double but beyond the range of a float, and 1e-300 is greater than zero as a double
// but becomes 0 once narrowed to float.
const double kWildDoubles[] = {kNan, kInf, -kInf, 1e8, -1e8, 1e300, -1e300, -1.0, 0.0, 1e-300};
// INT_MIN cannot be negated and INT_MAX cannot be incremented without overflow, while 100000000 is
// a valid count that would be ruinous as an array size or loop length.
const int kWildInts[] = {INT_MIN, -1, 0, 1, 2, 100000000, INT_MAX};

// Shared by every test function and never set back to 0, so one warning also fails the checks that
// come after it. Look for the cause at the first failure.
int warnings = 0;

// Installed in place of Qt's own handler, so it must print what it counts or the text of the
// warning would be lost. Debug and info messages are dropped without a trace.
void countWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type != QtDebugMsg && type != QtInfoMsg) {
        ++warnings;
        fprintf(stderr, "%s\n", qPrintable(message));
    }
}

using Edit = std::function<void(RenderStyle&)>;

// One tuning value, reachable without knowing its block or type. Exactly one of the two setters is
// filled by field(); the other stays an empty std::function, which tests as false, and
// wildTuningValues uses that to choose between the wild doubles and the wild ints.
struct Field
{
    QString name;
    std::function<void(RenderStyle&, double)> setDouble;
    std::function<void(RenderStyle&, int)> setInt;
};

// Joins two member pointers, the block within RenderStyle and the value within that block, so
// field("count", &S::lines, &S::Lines::count) yields a setter for style.lines.count. T is deduced
// from the member: exactly double fills setDouble, and any other type, float included, would go to
// setInt.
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

// Written out by hand, so a value added to one of these blocks is not tested until it is listed
// here. The ids must match those in kLooks; an id that matches none of the three comparisons gets
// the ridge fields.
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

// These ids serve makeLook, fieldsOf and the row names of the data-driven tests alike, so a new
// look needs an entry here and its own branch in fieldsOf.
const QStringList kLooks = {QStringLiteral("lines"), QStringLiteral("mirror"), QStringLiteral("ring"),
                            QStringLiteral("ridge")};

// A few frames of one look with one edit, at a strip's size and a square one; a picture must come out
// every time, transparent or not, and no warning may be logged.
void drawWild(const QString& id, const Edit& edit, const QString& what)
{
    // The two presets differ in gradient mode, 0 for signature and 1 for rainbow, so a wild value
    // meets both ways of colouring.
    for (const QString& preset : {QStringLiteral("signature"), QStringLiteral("rainbow")}) {
        RenderStyle style = styleFor(preset);
        edit(style);
        // A fresh look for each preset keeps state spoilt by one edit out of the next case. It is
        // kept across both sizes on purpose: the 1 x 1 frames then meet whatever the 182 x 44
        // frames left behind.
        std::unique_ptr<Visualiser> look = makeLook(id);
        for (const QSize size : {QSize(182, 44), QSize(1, 1)}) {
            QImage image(size, QImage::Format_ARGB32_Premultiplied);
            for (std::uint32_t seq = 1; seq <= 2; ++seq)
                look->render(restlessFrame(seq), style, 22.0, 2.0, image);
            QVERIFY2(!image.isNull(), qPrintable(what));
        }
    }
    // A failing QVERIFY2 returns from this helper only, so the caller carries on with its next
    // value. As the count is cumulative, those later calls fail here too.
    QVERIFY2(warnings == 0, qPrintable(id + ": " + what));
}

// The share of a frame's pixels that are (nearly) opaque; a flooded surface is almost all of them.
double opaqueShare(const QImage& image)
{
    // Alpha of 250 and above counts as opaque, which leaves a little room for rounding at full
    // coverage.
    int opaque = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            opaque += qAlpha(image.pixel(x, y)) >= 250 ? 1 : 0;
    // The cast comes before the division; whole-number division would give 0 for every image that
    // is not completely opaque. The image must have at least one pixel.
    return double(opaque) / (image.width() * image.height());
}

// Stricter than the opposite of opaqueShare: a single pixel of alpha 1 is enough to make the frame
// count as drawn.
bool isBlank(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0)
                return false;
    return true;
}

// Drives every number field of a block through the wild values, one at a time, with the others at
// `base`. `draw` gives the frame of a block; `mayBeBlank` names the values whose formula draws nothing.
template <typename Block>
void checkBounds(const Block& base, const std::function<QImage(const Block&)>& draw,
                 const std::function<bool(const QString& field, double value)>& mayBeBlank)
{
    // Taken from the block's own initialisers and not from `base`, which may carry a preset's
    // values or a switch turned on. NaN must lead to the default, so the reference for it needs
    // this second block.
    const Block defaults{};
    for (const TuningField<Block>& field : Looks::fieldsOf<Block>()) {
        // Fields without a double member, such as switches and whole numbers, are passed over and
        // keep the value they have in `base`.
        if (!field.doubleMember)
            continue;
        const QString name = QString::fromLatin1(field.name);
        // Starts from a new copy of `base` each time, so no wild value stays behind when the next
        // one is tried.
        const auto with = [&](double value) {
            Block block = base;
            block.*field.doubleMember = value;
            return draw(block);
        };
        // The frames are compared pixel for pixel below, so `draw` must give the same picture for
        // the same block however often it was called before.
        const QImage standard = with(defaults.*field.doubleMember);
        const QImage lowest = with(field.lowest);
        const QImage highest = with(field.highest);
        for (const double value : kWildDoubles) {
            const QString what = name + " = " + QString::number(value);
            const QImage frame = with(value);
            // Only NaN and the two infinities have a fixed reference frame. A finite value such as
            // -1 or 0 may lie within the bounds of one field and outside those of another, so it
            // gets only the flood and blank checks.
            if (std::isnan(value))
                QVERIFY2(frame == standard, qPrintable(what + " does not draw the default's frame"));
            else if (value == kInf)
                QVERIFY2(frame == highest, qPrintable(what + " does not draw the upper bound's frame"));
            else if (value == -kInf)
                QVERIFY2(frame == lowest, qPrintable(what + " does not draw the lower bound's frame"));
            // On a 182 x 44 image of 8008 pixels the limit is reached at 7208 opaque ones.
            QVERIFY2(opaqueShare(frame) < 0.9, qPrintable(what + " floods the surface"));
            QVERIFY2(!isBlank(frame) || mayBeBlank(name, value), qPrintable(what + " draws nothing"));
        }
        QVERIFY2(warnings == 0, qPrintable(name));
    }
    // Every number of the block wild at once: no flood, no warning.
    for (const double value : kWildDoubles) {
        // The members that are not doubles keep their values from `base`, so a glow that was
        // enabled stays enabled. A blank frame passes here, since an opacity of 0 is among the
        // combinations.
        Block block = base;
        for (const TuningField<Block>& field : Looks::fieldsOf<Block>())
            if (field.doubleMember)
                block.*field.doubleMember = value;
        QVERIFY2(opaqueShare(draw(block)) < 0.9, qPrintable("every field = " + QString::number(value)));
    }
    QCOMPARE(warnings, 0);
}

} // namespace

// The look tests go through drawWild or call render directly and check for warnings alone, while
// the two tuning tests of the GPU classes compare pictures through checkBounds. All of them rely
// on the message handler that initTestCase installs.
class TestLooksRobustness : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Qt Test runs initTestCase before the other test functions, so no warning from them goes
        // uncounted.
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
            // An empty setDouble marks a field that is not a double, and then setInt is the one
            // that is filled.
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
                         // Whole-number fields have no setDouble and stay at the preset's values
                         // in this pass.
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

    // Covers the inputs outside the tuning blocks: idle opacity, the numbers passed to render,
    // presence, band levels, band count and unset colours.
    void wildStyleAndFrames()
    {
        QFETCH(QString, look);
        for (const double value : kWildDoubles) {
            drawWild(look, [&](RenderStyle& s) { s.idleOpacity = value; }, "idleOpacity = " + QString::number(value));
            RenderStyle style = styleFor(QStringLiteral("signature"));
            std::unique_ptr<Visualiser> visualiser = makeLook(look);
            QImage image(182, 44, QImage::Format_ARGB32_Premultiplied);
            // The wild value stands where the other calls pass 2.0. The same look then draws a
            // second frame with 2.0 again, so anything the first one left in its state is carried
            // into an ordinary call.
            visualiser->render(restlessFrame(1), style, 22.0, value, image);
            FrameState frame = restlessFrame(2);
            frame.presence = float(value);
            frame.bands[3] = float(value);
            frame.bands[0] = float(value);
            visualiser->render(frame, style, 22.0, 2.0, image);
        }
        for (const int bands : {INT_MIN, -1, 0, 1, 33, INT_MAX}) {
            std::unique_ptr<Visualiser> visualiser = makeLook(look);
            QImage image(182, 44, QImage::Format_ARGB32_Premultiplied);
            FrameState frame = restlessFrame(1);
            // Only the count changes and the band data stays as it was, so a look may not take the
            // count as proof of how many levels it can read.
            frame.bandCount = bands;
            visualiser->render(frame, styleFor(QStringLiteral("signature")), 22.0, 2.0, image);
        }
        // Colours that no preset filled in.
        std::unique_ptr<Visualiser> visualiser = makeLook(look);
        QImage image(182, 44, QImage::Format_ARGB32_Premultiplied);
        visualiser->render(restlessFrame(1), RenderStyle(), 22.0, 2.0, image);
        QCOMPARE(warnings, 0);
    }

    void strandsTuningValues()
    {
        SONARGLOW_REQUIRE(test::displayProblem());
        const RenderStyle style = styleFor(QStringLiteral("signature"));
        StrandRenderer strands;
        // The clock is held at one moment because checkBounds compares frames drawn at different
        // times by this single renderer.
        strands.setAnimationTime(1.5);
        const auto draw = [&](const RenderStyle::Strands& block) {
            RenderStyle tuned = style;
            tuned.strands = block;
            QImage image(182, 44, QImage::Format_ARGB32_Premultiplied);
            for (std::uint32_t seq = 1; seq <= 2; ++seq)
                strands.render(restlessFrame(seq), tuned, 22.0, 2.0, image);
            return image;
        };
        // Has to come before checkBounds: if nothing were drawn at all, every frame would be
        // equally blank and the comparisons with the reference frames would prove nothing.
        QVERIFY2(!isBlank(draw(style.strands)), "the GPU draws no strands here");
        // A ribbon of no width (or next to none) or no opacity is not drawn.
        const auto mayBeBlank = [](const QString& field, double value) {
            // True for these three fields at -inf, -1e300, -1e8, -1, 0 and 1e-300. NaN compares
            // false, so it is not excused and must still draw something, as the default does.
            return (field == QLatin1String("opacity") || field == QLatin1String("thicknessPt")
                    || field == QLatin1String("fill"))
                && value < 1e-6;
        };
        checkBounds<RenderStyle::Strands>(style.strands, draw, mayBeBlank);
    }

    void strandsWildStyleAndFrames()
    {
        SONARGLOW_REQUIRE(test::displayProblem());
        // One renderer serves all the values, so each frame also follows on from the wild one
        // before it.
        StrandRenderer strands;
        QImage image(182, 44, QImage::Format_ARGB32_Premultiplied);
        for (const double value : kWildDoubles) {
            RenderStyle style = styleFor(QStringLiteral("signature"));
            style.idleOpacity = value;
            strands.render(restlessFrame(1), style, 22.0, value, image);
            FrameState frame = restlessFrame(2);
            frame.presence = float(value);
            frame.bands[0] = float(value);
            strands.render(frame, style, 22.0, 2.0, image);
        }
        // The same whole number goes into the strand count and the band count, so the two are
        // extreme together.
        for (const int count : kWildInts) {
            RenderStyle style = styleFor(QStringLiteral("rainbow"));
            style.strands.count = count;
            FrameState frame = restlessFrame(1);
            frame.bandCount = count;
            strands.render(frame, style, 22.0, 2.0, image);
        }
        QCOMPARE(warnings, 0);
    }

    void glowTuningValues_data()
    {
        QTest::addColumn<QString>("look");
        QTest::addColumn<QSize>("size");
        QTest::newRow("ring") << QStringLiteral("ring") << QSize(44, 44);
        QTest::newRow("lines") << QStringLiteral("lines") << QSize(182, 44);
    }

    void glowTuningValues()
    {
        SONARGLOW_REQUIRE(test::displayProblem());
        QFETCH(QString, look);
        QFETCH(QSize, size);
        // The glow over what the look drew, as the frame path applies it.
        std::unique_ptr<Visualiser> visualiser = makeLook(look);
        // Drawn once, before any glow, so the frames compared later differ only in their glow
        // settings.
        QImage source(size, QImage::Format_ARGB32_Premultiplied);
        for (std::uint32_t seq = 1; seq <= 3; ++seq)
            visualiser->render(restlessFrame(seq), styleFor(QStringLiteral("signature")), 22.0, 2.0, source);
        GpuPost glow;
        const auto draw = [&](const RenderStyle::Bloom& block) {
            // The glow is applied in place, so each call works on a deep copy and `source` stays
            // fit for the next one.
            QImage image = source.copy();
            glow.apply(image, block);
            return image;
        };
        RenderStyle::Bloom on;
        on.enabled = true;
        // draw(on) stands first so that a glow has been tried by the time hasFailed() is asked.
        QVERIFY2(draw(on) != source && !glow.hasFailed(), "the GPU draws no glow here");
        // No value is excused: the look's own picture lies under the glow, so even a glow of no
        // strength must not leave the surface empty.
        checkBounds<RenderStyle::Bloom>(on, draw, [](const QString&, double) { return false; });
    }
};

QTEST_MAIN(TestLooksRobustness)
#include "tst_looks_robustness.moc"
