// The catalogue of looks: the six looks in the menu's order with their titles, renderers, GPU need and
// glow defaults; the id look-up; and which look tunes which block of the style.
#include "visualisers/Looks.h"

#include "visualisers/BarRenderer.h"
#include "visualisers/LineRenderer.h"
#include "visualisers/MirrorRenderer.h"
#include "visualisers/RidgeRenderer.h"
#include "visualisers/RingRenderer.h"
#include "visualisers/StrandRenderer.h"

#include <QSet>
#include <QTest>

#include <limits>

using namespace sonarglow;

namespace {

template <typename Renderer>
bool makes(const Look& look)
{
    const std::unique_ptr<Visualiser> made = look.make();
    return dynamic_cast<const Renderer*>(made.get()) != nullptr;
}

// The field names of a block's table, and whether each names exactly one member.
template <typename Block>
QStringList namesOf(TuningFields<Block> fields)
{
    QStringList names;
    for (const TuningField<Block>& field : fields) {
        const int members = int(field.intMember != nullptr) + int(field.doubleMember != nullptr)
                          + int(field.boolMember != nullptr);
        names << QString::fromLatin1(field.name) + (members == 1 ? "" : " (members: " + QString::number(members) + ")");
    }
    return names;
}

// The number fields whose default lies outside their bounds or whose bounds are empty.
template <typename Block>
QStringList badBounds()
{
    const Block defaults{};
    QStringList bad;
    for (const TuningField<Block>& field : Looks::fieldsOf<Block>()) {
        const double value = field.doubleMember ? defaults.*field.doubleMember : 0.0;
        if (field.doubleMember && !(field.lowest < field.highest && field.lowest <= value && value <= field.highest))
            bad << QString::fromLatin1(field.name);
    }
    return bad;
}

} // namespace

class TestLooks : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void catalogue()
    {
        QStringList entries;
        for (const Look& look : Looks::all()) {
            entries << look.id + " " + look.title + (look.needsGpu ? " gpu" : "") + (look.glowsByDefault ? " glow" : "")
                           + (look.isTunable() ? " tuned" : "");
        }
        QCOMPARE(entries, QStringList({"bars Bars", "mirror Mirror tuned", "lines Lines glow tuned",
                                       "ring Ring glow tuned", "strands Strands gpu tuned", "ridge Terrain tuned"}));
        QCOMPARE(Looks::fallback().id, QStringLiteral("bars"));
    }

    void renderers()
    {
        QVERIFY(makes<BarRenderer>(*Looks::find("bars")));
        QVERIFY(makes<MirrorRenderer>(*Looks::find("mirror")));
        QVERIFY(makes<LineRenderer>(*Looks::find("lines")));
        QVERIFY(makes<RingRenderer>(*Looks::find("ring")));
        QVERIFY(makes<RidgeRenderer>(*Looks::find("ridge")));
        // The catalogue makes the GPU look whether or not a GPU is there; the caller decides.
        QVERIFY(makes<StrandRenderer>(*Looks::find("strands")));
    }

    void find_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("found");
        QTest::newRow("ridge") << "ridge" << true;
        QTest::newRow("the menu's title is not an id") << "Terrain" << false;
        QTest::newRow("case-sensitive") << "Ring" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("padded") << " bars" << false;
    }
    void find()
    {
        QFETCH(QString, id);
        QFETCH(bool, found);
        const Look* look = Looks::find(id);
        QCOMPARE(look != nullptr, found);
        if (look)
            QCOMPARE(look->id, id);
    }

    // Each block of the style is tuned by exactly one look, and each table names its members once.
    void blocks()
    {
        QCOMPARE(Looks::tunedWith<RenderStyle::Strands>().id, QStringLiteral("strands"));
        QCOMPARE(Looks::tunedWith<RenderStyle::Ridge>().id, QStringLiteral("ridge"));
        QCOMPARE(Looks::tunedWith<RenderStyle::Lines>().id, QStringLiteral("lines"));
        QCOMPARE(Looks::tunedWith<RenderStyle::Mirror>().id, QStringLiteral("mirror"));
        QCOMPARE(Looks::tunedWith<RenderStyle::Ring>().id, QStringLiteral("ring"));
        QVERIFY(Looks::fallback().fields<RenderStyle::Strands>().empty());
        QVERIFY(Looks::find("ring")->fields<RenderStyle::Lines>().empty());

        QCOMPARE(namesOf(Looks::tunedWith<RenderStyle::Ridge>().fields<RenderStyle::Ridge>()),
                 QStringList({"rows", "columnStride", "subdivision", "depth", "amplitude", "lineWidthPt"}));
        QCOMPARE(namesOf(Looks::glowFields()),
                 QStringList({"enabled", "threshold", "knee", "intensity", "radius", "dispersion", "radialBlur",
                              "rayLength", "rayDecay"}));
        const QList<QStringList> tables = {
            namesOf(Looks::tunedWith<RenderStyle::Strands>().fields<RenderStyle::Strands>()),
            namesOf(Looks::tunedWith<RenderStyle::Lines>().fields<RenderStyle::Lines>()),
            namesOf(Looks::tunedWith<RenderStyle::Mirror>().fields<RenderStyle::Mirror>()),
            namesOf(Looks::tunedWith<RenderStyle::Ring>().fields<RenderStyle::Ring>()),
        };
        for (const QStringList& names : tables) {
            QVERIFY(!names.isEmpty());
            QCOMPARE(QSet<QString>(names.begin(), names.end()).size(), names.size());
            QVERIFY2(names.filter(" (members").isEmpty(), qPrintable(names.join(',')));
        }
    }

    // Every number field's default lies within its bounds, and bounding takes a value that is not a
    // number to the default, one past a bound to the bound, and keeps the rest.
    void bounds()
    {
        QCOMPARE(badBounds<RenderStyle::Strands>(), QStringList());
        QCOMPARE(badBounds<RenderStyle::Ridge>(), QStringList());
        QCOMPARE(badBounds<RenderStyle::Lines>(), QStringList());
        QCOMPARE(badBounds<RenderStyle::Mirror>(), QStringList());
        QCOMPARE(badBounds<RenderStyle::Ring>(), QStringList());
        QCOMPARE(badBounds<RenderStyle::Bloom>(), QStringList());

        RenderStyle::Bloom wild;
        wild.enabled = true;
        wild.threshold = std::numeric_limits<double>::quiet_NaN();
        wild.intensity = std::numeric_limits<double>::infinity();
        wild.rayDecay = -1e300;
        wild.radius = 0.7;
        const RenderStyle::Bloom held = Looks::bounded(wild);
        QCOMPARE(held.threshold, RenderStyle::Bloom().threshold);
        QCOMPARE(held.intensity, 8.0);
        QCOMPARE(held.rayDecay, -32.0);
        QCOMPARE(held.radius, 0.7);
        QVERIFY(held.enabled);
        RenderStyle::Strands strands;
        strands.count = 100000; // whole numbers are clamped by the look's own formulas
        QCOMPARE(Looks::bounded(strands), strands);
    }
};

QTEST_MAIN(TestLooks)
#include "tst_looks.moc"
