/*
 * Drives a VisualiserControls panel through its child widgets and setters, and checks what it
 * shows and which request signals it emits. Two directions are covered: an edit in a widget must
 * emit one signal carrying the whole settings block, while a value handed in through a setter must
 * update the widgets and emit nothing. Widgets are found by object name, so names such as
 * "ring.reach" and "ring.reach.value" tie the tests to the panel. Blocks are flattened into
 * name-to-number maps so that one table of rows can test sliders and whole-number boxes alike.
 * Spies count emissions from the moment they are built, so set-up that may emit has to come before
 * them.
 */
#include "tools/VisualiserControls.h"
#include "visualisers/Looks.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTest>

#include <cmath>
#include <limits>
#include <memory>

using namespace sonarglow;

namespace {

// Every field of each block by name, so a test can tell which one an edit touched.
using Fields = QMap<QString, double>;

// The keys must equal the field column of the everyRow table, which is also the second half of the
// widget's object name. pointsPerStrand has no row there but is listed so that an edit which
// disturbs it is noticed. A field left out of such a map would go unchecked, because the
// comparison walks only the listed keys.
Fields fieldsOf(const RenderStyle::Strands& b)
{
    return {{"count", b.count},           {"pointsPerStrand", b.pointsPerStrand}, {"radius", b.radius},
            {"thicknessPt", b.thicknessPt}, {"fill", b.fill},                     {"tiltDegrees", b.tiltDegrees},
            {"twists", b.twists},         {"opacity", b.opacity},                 {"audioGain", b.audioGain},
            {"spinRate", b.spinRate}};
}

// Eight of these fields, among them pushInterval, horizon and skew, have no row in the table. They
// are here to prove that moving a row leaves them at their defaults.
Fields fieldsOf(const RenderStyle::Ridge& b)
{
    return {{"rows", b.rows},           {"pushInterval", b.pushInterval}, {"antialias", b.antialias},
            {"columnStride", b.columnStride}, {"columnOpacity", b.columnOpacity}, {"subdivision", b.subdivision},
            {"depth", b.depth},         {"nearWidth", b.nearWidth},       {"amplitude", b.amplitude},
            {"baseline", b.baseline},   {"horizon", b.horizon},           {"skew", b.skew},
            {"fadeExponent", b.fadeExponent}, {"lineWidthPt", b.lineWidthPt}};
}

Fields fieldsOf(const RenderStyle::Lines& b)
{
    return {{"count", b.count},         {"widthPt", b.widthPt},       {"verticalInset", b.verticalInset},
            {"heightResponse", b.heightResponse}, {"floorLevel", b.floorLevel}, {"gamma", b.gamma},
            {"attack", b.attack},       {"release", b.release}};
}

Fields fieldsOf(const RenderStyle::Mirror& b)
{
    return {{"count", b.count},         {"widthPt", b.widthPt},     {"verticalInset", b.verticalInset},
            {"minHalfPt", b.minHalfPt}, {"stiffness", b.stiffness}, {"damping", b.damping}};
}

Fields fieldsOf(const RenderStyle::Ring& b)
{
    return {{"segments", b.segments},       {"baseRadius", b.baseRadius},   {"reach", b.reach},
            {"lineWidthPt", b.lineWidthPt}, {"layerOpacity", b.layerOpacity}, {"fillOpacity", b.fillOpacity},
            {"separation", b.separation},   {"constantOffset", b.constantOffset}, {"margin", b.margin},
            {"stiffness", b.stiffness},     {"damping", b.damping}};
}

// The flag enabled becomes 0 or 1 so that it fits the map of doubles. It is edited by a check box
// and not by a table row.
Fields fieldsOf(const RenderStyle::Bloom& b)
{
    return {{"enabled", b.enabled},       {"threshold", b.threshold},   {"knee", b.knee},
            {"intensity", b.intensity},   {"radius", b.radius},         {"dispersion", b.dispersion},
            {"radialBlur", b.radialBlur}, {"rayLength", b.rayLength},   {"rayDecay", b.rayDecay}};
}

// The request signals of the panel, by block name, and how to read a block out of a spied signal.
struct Spies {
    // Recording starts here, so anything the panel emitted earlier is not counted. An argument
    // type the spy cannot store in a QVariant would make the reads in carried() fall back to a
    // default-constructed block.
    explicit Spies(VisualiserControls* panel)
        : visualiser(panel, &VisualiserControls::visualiserRequested)
        , previewScale(panel, &VisualiserControls::previewScaleRequested)
        , strands(panel, &VisualiserControls::strandsRequested)
        , ridge(panel, &VisualiserControls::ridgeRequested)
        , lines(panel, &VisualiserControls::linesRequested)
        , mirror(panel, &VisualiserControls::mirrorRequested)
        , ring(panel, &VisualiserControls::ringRequested)
        , bloom(panel, &VisualiserControls::bloomRequested)
        , reset(panel, &VisualiserControls::resetRequested)
    {
    }

    // A name that matches none of the five tests falls through to bloom, so a misspelt block name
    // yields the bloom spy and not an error. carried(), drawn() and defaults() end the same way
    // and must keep the same names.
    QSignalSpy* forBlock(const QString& block)
    {
        if (block == "strands") return &strands;
        if (block == "ridge") return &ridge;
        if (block == "lines") return &lines;
        if (block == "mirror") return &mirror;
        if (block == "ring") return &ring;
        return &bloom;
    }

    // Tests pair this with the count of one spy: if that count is 1 and the total is 1, no other
    // signal left the panel. A newly spied signal has to be added here and in clear(), or stray
    // emissions of it go unnoticed.
    int total() const
    {
        return visualiser.count() + previewScale.count() + strands.count() + ridge.count() + lines.count()
            + mirror.count() + ring.count() + bloom.count() + reset.count();
    }

    // Empties the spies but leaves them connected, so first() afterwards gives the first emission
    // of the next action.
    void clear()
    {
        for (QSignalSpy* spy : {&visualiser, &previewScale, &strands, &ridge, &lines, &mirror, &ring, &bloom, &reset})
            spy->clear();
    }

    // The block carried by the last emission on that block's signal, as fields, and the defaults.
    static Fields carried(const QString& block, const QVariant& value)
    {
        if (block == "strands") return fieldsOf(value.value<RenderStyle::Strands>());
        if (block == "ridge") return fieldsOf(value.value<RenderStyle::Ridge>());
        if (block == "lines") return fieldsOf(value.value<RenderStyle::Lines>());
        if (block == "mirror") return fieldsOf(value.value<RenderStyle::Mirror>());
        if (block == "ring") return fieldsOf(value.value<RenderStyle::Ring>());
        return fieldsOf(value.value<RenderStyle::Bloom>());
    }

    // The same block as its look draws it, within the catalogue's bounds.
    static Fields drawn(const QString& block, const QVariant& value)
    {
        if (block == "strands") return fieldsOf(Looks::bounded(value.value<RenderStyle::Strands>()));
        if (block == "ridge") return fieldsOf(Looks::bounded(value.value<RenderStyle::Ridge>()));
        if (block == "lines") return fieldsOf(Looks::bounded(value.value<RenderStyle::Lines>()));
        if (block == "mirror") return fieldsOf(Looks::bounded(value.value<RenderStyle::Mirror>()));
        if (block == "ring") return fieldsOf(Looks::bounded(value.value<RenderStyle::Ring>()));
        return fieldsOf(Looks::bounded(value.value<RenderStyle::Bloom>()));
    }

    // Default-constructed blocks are the baseline for everyRow, which relies on a fresh panel
    // holding these same values before any setter is called.
    static Fields defaults(const QString& block)
    {
        if (block == "strands") return fieldsOf(RenderStyle::Strands{});
        if (block == "ridge") return fieldsOf(RenderStyle::Ridge{});
        if (block == "lines") return fieldsOf(RenderStyle::Lines{});
        if (block == "mirror") return fieldsOf(RenderStyle::Mirror{});
        if (block == "ring") return fieldsOf(RenderStyle::Ring{});
        return fieldsOf(RenderStyle::Bloom{});
    }

    // The order here is the order of construction, and the initialiser list above follows it.
    QSignalSpy visualiser, previewScale, strands, ridge, lines, mirror, ring, bloom, reset;
};

// The unique_ptr owns the panel, so each test gets a fresh one that is destroyed when the test
// returns. By default the magnify row is present and the reset button is not.
std::unique_ptr<VisualiserControls> makePanel(bool previewScale = true, bool reset = false)
{
    VisualiserControls::Options options;
    options.showPreviewScale = previewScale;
    options.showReset = reset;
    return std::make_unique<VisualiserControls>(options, nullptr);
}

// Looks up the caption through the form layout, which knows only the widget that was added as the
// field. Problems come back as strings, "<no form>" or an empty one, because QVERIFY contains a
// plain return and cannot be used in a function that returns a value. The caller's comparison then
// fails and prints that string.
QString labelOf(QWidget* field)
{
    // A slider row's field in the form is the widget holding the slider and its value label.
    QWidget* row = qobject_cast<QSlider*>(field) ? field->parentWidget() : field;
    auto* form = qobject_cast<QFormLayout*>(row->parentWidget()->layout());
    if (!form)
        return QStringLiteral("<no form>");
    auto* label = qobject_cast<QLabel*>(form->labelForField(row));
    return label ? label->text() : QString();
}

// Tests isHidden and not isVisible, because most tests never show the panel and a child of an
// unshown parent is never visible. The titles come in the order of the object tree, which the
// callers compare as well.
QStringList visibleGroups(VisualiserControls& panel)
{
    QStringList titles;
    for (QGroupBox* group : panel.findChildren<QGroupBox*>())
        if (!group->isHidden())
            titles << group->title();
    return titles;
}

} // namespace

// Qt Test runs the private slots and finds them by name: a slot X is run once for each row added
// by X_data, so a pair has to be renamed together. The tests share no state, as each builds its
// own panel.
class TestVisualiserControls : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everyRow_data();
    void everyRow();
    void panelHasExactlyTheTableRows();
    void setVisualiserShowsGroups_data();
    void setVisualiserShowsGroups();
    void choosingALookRequestsIt();
    void setPreviewScale_data();
    void setPreviewScale();
    void withoutMagnifyRow();
    void sliderPositionOnTheGrid();
    void settersAreSilentAndKeepExactValues();
    void nonFiniteValuesStayOffTheSlider_data();
    void nonFiniteValuesStayOffTheSlider();
    void wholeNumberBoxTakesValueOnEnter();
    void magnifyTakesValueOnEnter();
    void glowToggleCarriesLastSetBlock();
    void resetButton();
};

void TestVisualiserControls::everyRow_data()
{
    // Values are streamed into a row in the order of these addColumn calls, and QFETCH looks them
    // up by name and type. Group, block, field and label are all strings, so swapping two of them
    // would not be caught as a type mismatch.
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("block");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("label");
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::addColumn<bool>("whole");

    // The member order suits reading the table and differs from the column order: label stands
    // before field, and whole before min and max. The loop below puts them into column order.
    struct Row {
        const char* group; const char* block; const char* label; const char* field; bool whole; double min, max;
    };
    // Ranges here are the ends the panel's widgets must reach. Captions may repeat between groups,
    // such as "Count" or "Bounce", but not within one, which keeps the "group label" row names
    // distinct. A row added to the panel also needs an entry here and a new total in
    // panelHasExactlyTheTableRows.
    const Row rows[] = {
        {"Strands", "strands", "Count", "count", true, 1, 2048},
        {"Strands", "strands", "Radius", "radius", false, 0.01, 0.4},
        {"Strands", "strands", "Thickness pt", "thicknessPt", false, 0.1, 4},
        {"Strands", "strands", "Fill", "fill", false, 0.4, 4},
        {"Strands", "strands", "Tilt", "tiltDegrees", false, 0, 80},
        {"Strands", "strands", "Twists", "twists", false, 0, 4},
        {"Strands", "strands", "Spin", "spinRate", false, 0, 2},
        {"Strands", "strands", "Opacity", "opacity", false, 0.05, 1},
        {"Strands", "strands", "Audio gain", "audioGain", false, 0.5, 4},
        {"Terrain", "ridge", "Rows", "rows", true, 2, 96},
        {"Terrain", "ridge", "Subdivision", "subdivision", true, 1, 8},
        {"Terrain", "ridge", "Column stride", "columnStride", true, 0, 24},
        {"Terrain", "ridge", "Depth", "depth", false, 0.2, 4},
        {"Terrain", "ridge", "Amplitude", "amplitude", false, 0.1, 1},
        {"Terrain", "ridge", "Line width pt", "lineWidthPt", false, 0.2, 3},
        {"Lines", "lines", "Count", "count", true, 4, 512},
        {"Lines", "lines", "Width pt", "widthPt", false, 0.2, 4},
        {"Lines", "lines", "Inset", "verticalInset", false, 0, 0.4},
        {"Lines", "lines", "Height response", "heightResponse", false, 0, 1},
        {"Lines", "lines", "Floor", "floorLevel", false, 0, 0.5},
        {"Lines", "lines", "Gamma", "gamma", false, 0.5, 4},
        {"Lines", "lines", "Attack", "attack", false, 0.05, 1},
        {"Lines", "lines", "Release", "release", false, 0.02, 1},
        {"Mirror", "mirror", "Count", "count", true, 4, 512},
        {"Mirror", "mirror", "Width pt", "widthPt", false, 0.3, 6},
        {"Mirror", "mirror", "Inset", "verticalInset", false, 0, 0.4},
        {"Mirror", "mirror", "Stiffness", "stiffness", false, 0.05, 0.8},
        {"Mirror", "mirror", "Bounce", "damping", false, 0.6, 0.98},
        {"Mirror", "mirror", "Rest height pt", "minHalfPt", false, 0, 3},
        {"Ring", "ring", "Segments", "segments", true, 24, 720},
        {"Ring", "ring", "Base radius", "baseRadius", false, 0.1, 0.9},
        {"Ring", "ring", "Reach", "reach", false, 0.05, 0.8},
        {"Ring", "ring", "Line width pt", "lineWidthPt", false, 0.3, 4},
        {"Ring", "ring", "Separation", "separation", false, 0, 0.8},
        {"Ring", "ring", "Offset", "constantOffset", false, 0, 0.15},
        {"Ring", "ring", "Fill", "fillOpacity", false, 0, 1},
        {"Ring", "ring", "Margin", "margin", false, 0, 0.4},
        {"Ring", "ring", "Layer opacity", "layerOpacity", false, 0.1, 1},
        {"Ring", "ring", "Stiffness", "stiffness", false, 0.05, 0.8},
        {"Ring", "ring", "Bounce", "damping", false, 0.6, 0.98},
        {"Glow", "bloom", "Threshold", "threshold", false, 0, 0.8},
        {"Glow", "bloom", "Knee", "knee", false, 0, 0.8},
        {"Glow", "bloom", "Intensity", "intensity", false, 0, 4},
        {"Glow", "bloom", "Radius", "radius", false, 0.5, 8},
        {"Glow", "bloom", "Dispersion", "dispersion", false, 0, 0.15},
        {"Glow", "bloom", "Rays", "radialBlur", false, 0, 0.4},
        {"Glow", "bloom", "Ray length", "rayLength", false, 0, 1},
        {"Glow", "bloom", "Ray decay", "rayDecay", false, 0.7, 0.99},
    };
    for (const Row& r : rows)
        QTest::addRow("%s %s", r.group, r.label) << QString(r.group) << QString(r.block) << QString(r.field)
                                                 << QString(r.label) << r.min << r.max << r.whole;
}

// Moving a row to either end sets exactly its field, and only its group's signal leaves, carrying the
// whole block.
void TestVisualiserControls::everyRow()
{
    QFETCH(QString, group);
    QFETCH(QString, block);
    QFETCH(QString, field);
    QFETCH(QString, label);
    QFETCH(double, min);
    QFETCH(double, max);
    QFETCH(bool, whole);

    auto panel = makePanel();
    Spies spies(panel.get());
    // Gives names like "mirror.damping", the object name of the editor; the value label of a
    // slider row adds ".value" to it.
    const QString name = block + '.' + field;
    auto* group_ = [&]() -> QGroupBox* {
        for (QGroupBox* g : panel->findChildren<QGroupBox*>())
            if (g->title() == group)
                return g;
        return nullptr;
    }();
    QVERIFY(group_);

    // The two kinds of editor are reduced to a pointer, a function that moves to either end, and a
    // flag for the starting place, so the checks after the branch need not know which kind they
    // have.
    QWidget* editor = nullptr;
    std::function<void(bool)> moveToEnd;
    bool atTop = false;
    if (whole) {
        auto* box = panel->findChild<QSpinBox*>(name);
        QVERIFY2(box, qPrintable(name));
        QCOMPARE(box->minimum(), int(min));
        QCOMPARE(box->maximum(), int(max));
        // With tracking off, typed digits do not emit until the entry is finished;
        // wholeNumberBoxTakesValueOnEnter tries this with real key presses.
        QVERIFY(!box->keyboardTracking());
        editor = box;
        moveToEnd = [box](bool top) { box->setValue(top ? box->maximum() : box->minimum()); };
        atTop = box->value() == box->maximum();
    } else {
        auto* slider = panel->findChild<QSlider*>(name);
        QVERIFY2(slider, qPrintable(name));
        // Sliders run over 0 to 1000 whatever the field's range. Position 0 stands for min and
        // 1000 for max, so the real range shows only in the value that is emitted.
        QCOMPARE(slider->minimum(), 0);
        QCOMPARE(slider->maximum(), 1000);
        editor = slider;
        moveToEnd = [slider](bool top) { slider->setValue(top ? 1000 : 0); };
        atTop = slider->value() == 1000;
    }
    QVERIFY(group_->isAncestorOf(editor));
    QCOMPARE(labelOf(editor), label);

    // Away from the end the default sits at first, so both moves change the row.
    for (const bool top : {!atTop, atTop}) {
        // Clearing for each move makes first() below the emission of this move and not of the one
        // before.
        spies.clear();
        moveToEnd(top);
        QSignalSpy* own = spies.forBlock(block);
        QCOMPARE(own->count(), 1);
        QCOMPARE(spies.total(), 1);
        const Fields carried = Spies::carried(block, own->first().first());
        // The expectation is rebuilt from the defaults for both moves. That holds on the second
        // pass too, since the same field is overwritten and the others were never touched.
        Fields expected = Spies::defaults(block);
        expected[field] = top ? max : min;
        // The tolerance absorbs rounding from mapping a slider position to a value. The message
        // names the field that differs, which may be another than the one moved.
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            QVERIFY2(std::abs(carried.value(it.key()) - it.value()) < 1e-9,
                     qPrintable(QStringLiteral("%1: %2 instead of %3").arg(it.key()).arg(carried.value(it.key()))
                                    .arg(it.value())));
        // The looks' bounds lie outside the row's range: what the panel sets is drawn as it is.
        QCOMPARE(Spies::drawn(block, own->first().first()).value(field), carried.value(field));
        if (!whole) {
            auto* value = panel->findChild<QLabel*>(name + ".value");
            QVERIFY(value);
            QCOMPARE(value->text(), QString::number(top ? max : min, 'f', 2));
        }
    }
}

void TestVisualiserControls::panelHasExactlyTheTableRows()
{
    auto panel = makePanel();
    int sliders = 0, boxes = 0, checks = 0;
    for (QWidget* w : panel->findChildren<QWidget*>()) {
        // Editors of block fields have a dot in their name. "look" and "magnify" have none and are
        // skipped, and the value labels are dropped by their suffix.
        if (!w->objectName().contains('.') || w->objectName().endsWith(".value"))
            continue;
        if (qobject_cast<QSlider*>(w)) ++sliders;
        else if (qobject_cast<QSpinBox*>(w)) ++boxes;
        else if (qobject_cast<QCheckBox*>(w)) ++checks;
    }
    // The 41 sliders and 7 boxes add up to the 48 rows of the everyRow table, so together the two
    // tests show that the panel has no row the table lacks. The one check box is "bloom.enabled".
    QCOMPARE(sliders, 41);
    QCOMPARE(boxes, 7);
    QCOMPARE(checks, 1);
    QStringList titles;
    for (QGroupBox* g : panel->findChildren<QGroupBox*>())
        titles << g->title();
    QCOMPARE(titles, QStringList({"Strands", "Terrain", "Lines", "Mirror", "Ring", "Glow"}));
    auto* look = panel->findChild<QComboBox*>("look");
    QVERIFY(look);
    // Captions and ids are gathered side by side because they are not always the same word: the
    // entry "Terrain" carries the id "ridge".
    QStringList entries, ids;
    for (int i = 0; i < look->count(); ++i) {
        entries << look->itemText(i);
        ids << look->itemData(i).toString();
    }
    QCOMPARE(entries, QStringList({"Bars", "Mirror", "Lines", "Ring", "Strands", "Terrain"}));
    QCOMPARE(ids, QStringList({"bars", "mirror", "lines", "ring", "strands", "ridge"}));
}

void TestVisualiserControls::setVisualiserShowsGroups_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QStringList>("groups");
    QTest::newRow("ridge") << "ridge" << "Terrain" << QStringList({"Terrain", "Glow"});
    QTest::newRow("strands") << "strands" << "Strands" << QStringList({"Strands", "Glow"});
    QTest::newRow("lines") << "lines" << "Lines" << QStringList({"Lines", "Glow"});
    QTest::newRow("mirror") << "mirror" << "Mirror" << QStringList({"Mirror", "Glow"});
    QTest::newRow("ring") << "ring" << "Ring" << QStringList({"Ring", "Glow"});
    // The look "bars" has no group of its own, so only "Glow", which stays for every look, is
    // left.
    QTest::newRow("bars") << "bars" << "Bars" << QStringList({"Glow"});
    QTest::newRow("empty") << "" << "Bars" << QStringList({"Glow"});
    // An id that is not in the list falls back to "Bars", as the empty one does. "Ridge" with a
    // capital differs from a real id only in case, so this row also pins the match as
    // case-sensitive.
    QTest::newRow("unknown") << "Ridge" << "Bars" << QStringList({"Glow"});
}

void TestVisualiserControls::setVisualiserShowsGroups()
{
    QFETCH(QString, id);
    QFETCH(QString, entry);
    QFETCH(QStringList, groups);
    auto panel = makePanel();
    // Start from another look so every case moves the combo.
    panel->setVisualiser(id == "ring" ? "lines" : "ring");
    // Built after the first setVisualiser, so the total covers only the call under test.
    Spies spies(panel.get());
    panel->setVisualiser(id);
    QCOMPARE(panel->findChild<QComboBox*>("look")->currentText(), entry);
    QCOMPARE(visibleGroups(*panel), groups);
    QCOMPARE(spies.total(), 0);
}

void TestVisualiserControls::choosingALookRequestsIt()
{
    auto panel = makePanel();
    Spies spies(panel.get());
    auto* look = panel->findChild<QComboBox*>("look");
    // Setting the index from code emits the combo's change signal just as a user's choice does,
    // provided "Terrain" is not already current.
    look->setCurrentIndex(look->findText("Terrain"));
    QCOMPARE(spies.visualiser.count(), 1);
    QCOMPARE(spies.visualiser.first().first().toString(), QStringLiteral("ridge"));
    QCOMPARE(spies.total(), 1);
    // No setter has been called, so the panel must have switched its groups by itself and not
    // waited for the request to be answered.
    QCOMPARE(visibleGroups(*panel), QStringList({"Terrain", "Glow"}));
}

void TestVisualiserControls::setPreviewScale_data()
{
    QTest::addColumn<double>("scale");
    QTest::addColumn<int>("shown");
    // The box holds whole numbers from 1 to 16. A scale is rounded to the nearest, 2.6 to 3, and
    // then held in range, 40 to 16 and 0.2 to 1. NaN has no nearest number and is shown as 1,
    // while infinity goes to the upper end.
    QTest::newRow("2.6") << 2.6 << 3;
    QTest::newRow("40") << 40.0 << 16;
    QTest::newRow("0.2") << 0.2 << 1;
    QTest::newRow("7") << 7.0 << 7;
    QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << 1;
    QTest::newRow("inf") << std::numeric_limits<double>::infinity() << 16;
}

void TestVisualiserControls::setPreviewScale()
{
    QFETCH(double, scale);
    QFETCH(int, shown);
    auto panel = makePanel();
    auto* magnify = panel->findChild<QSpinBox*>("magnify");
    QVERIFY(magnify);
    QCOMPARE(magnify->suffix(), QStringLiteral("x"));
    // None of the expected results is 5, so a setter that did nothing would fail each row. It
    // comes before the spies so that whatever this edit emits is not counted.
    magnify->setValue(5);
    Spies spies(panel.get());
    panel->setPreviewScale(scale);
    QCOMPARE(magnify->value(), shown);
    QCOMPARE(spies.total(), 0);
}

void TestVisualiserControls::withoutMagnifyRow()
{
    auto panel = makePanel(false, false);
    QVERIFY(!panel->findChild<QSpinBox*>("magnify"));
    Spies spies(panel.get());
    // With no box to write to, the setter must still be callable and stay silent.
    panel->setPreviewScale(3.0);
    QCOMPARE(spies.total(), 0);
    QVERIFY(!panel->findChild<QPushButton*>("reset"));
}

void TestVisualiserControls::sliderPositionOnTheGrid()
{
    auto panel = makePanel();
    Spies spies(panel.get());
    auto* bounce = panel->findChild<QSlider*>("mirror.damping");
    // Halfway along the range 0.6 to 0.98 gives 0.6 + 0.38 * 0.5 = 0.79. The default must lie
    // elsewhere, as a slider already at 500 would emit nothing.
    bounce->setValue(500);
    QCOMPARE(spies.mirror.count(), 1);
    const auto mirror = spies.mirror.first().first().value<RenderStyle::Mirror>();
    QVERIFY(std::abs(mirror.damping - 0.79) < 1e-12);
    QCOMPARE(panel->findChild<QLabel*>("mirror.damping.value")->text(), QStringLiteral("0.79"));
}

// A value that arrives through a setter keeps its exact value; the slider shows where it lies.
void TestVisualiserControls::settersAreSilentAndKeepExactValues()
{
    auto panel = makePanel();
    Spies spies(panel.get());
    RenderStyle::Lines lines;
    // Neither value falls on a slider step, which is what makes the later check meaningful. Gamma
    // 1.5 sits at step 286, which reads back as 1.501, and release 0.71234 sits at step 706, which
    // reads back as 0.71188.
    lines.gamma = 1.5;
    lines.release = 0.71234;
    panel->setLines(lines);
    panel->setStrands(RenderStyle::Strands{});
    panel->setRidge(RenderStyle::Ridge{});
    panel->setMirror(RenderStyle::Mirror{});
    panel->setRing(RenderStyle::Ring{});
    RenderStyle::Bloom bloom;
    bloom.enabled = true;
    bloom.intensity = 3.3;
    panel->setBloom(bloom);
    QCOMPARE(spies.total(), 0);

    // The position is 1.0 / 3.5 * 1000 = 285.7, rounded to 286. The next line repeats it as a
    // plain number, so the formula itself is checked too.
    QCOMPARE(panel->findChild<QSlider*>("lines.gamma")->value(), int(std::lround((1.5 - 0.5) / 3.5 * 1000)));
    QCOMPARE(panel->findChild<QSlider*>("lines.gamma")->value(), 286);
    QCOMPARE(panel->findChild<QLabel*>("lines.gamma.value")->text(), QStringLiteral("1.50"));
    QVERIFY(panel->findChild<QCheckBox*>("bloom.enabled")->isChecked());

    // Another row's edit carries the exact values the setter gave, not the slider's grid.
    panel->findChild<QSpinBox*>("lines.count")->setValue(100);
    QCOMPARE(spies.lines.count(), 1);
    const auto carried = spies.lines.first().first().value<RenderStyle::Lines>();
    // Had the panel rebuilt the block from its sliders, this would be 1.501. The setter must
    // therefore keep the block as given and an edit must change only its own field.
    QCOMPARE(carried.gamma, 1.5);
    QCOMPARE(carried.release, 0.71234);
    QCOMPARE(carried.count, 100);

    // A value outside the row's range sits at the end while the label tells the truth.
    lines.gamma = 9.0;
    panel->setLines(lines);
    QCOMPARE(panel->findChild<QSlider*>("lines.gamma")->value(), 1000);
    QCOMPARE(panel->findChild<QLabel*>("lines.gamma.value")->text(), QStringLiteral("9.00"));
    // The one emission is still that of the count box, so the second setLines was silent although
    // it moved the slider and put count back to its default.
    QCOMPARE(spies.total(), 1);
}

void TestVisualiserControls::nonFiniteValuesStayOffTheSlider_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("position");
    // NaN compares false with everything, so a plain clamp may let it through; the expected place
    // for it is the lower end.
    QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << 0;
    QTest::newRow("+inf") << std::numeric_limits<double>::infinity() << 1000;
    QTest::newRow("-inf") << -std::numeric_limits<double>::infinity() << 0;
    // 1e300 is finite but far beyond an int, and converting such a double to int is undefined in
    // C++. The value has to be held in range before it is converted.
    QTest::newRow("huge") << 1e300 << 1000;
    QTest::newRow("-huge") << -1e300 << 0;
}

void TestVisualiserControls::nonFiniteValuesStayOffTheSlider()
{
    QFETCH(double, value);
    QFETCH(int, position);
    // The static mapping is tried first with a range of 0.5 to 4. The same expected position
    // serves for the reach row below, with its range of 0.05 to 0.8, because these inputs land on
    // an end whatever the range.
    QCOMPARE(VisualiserControls::sliderPosition(value, 0.5, 4.0), position);
    auto panel = makePanel();
    Spies spies(panel.get());
    RenderStyle::Ring ring;
    ring.reach = value;
    panel->setRing(ring);
    QCOMPARE(panel->findChild<QSlider*>("ring.reach")->value(), position);
    // The label prints the value as it was given, so it reads "nan" or "inf" while the slider
    // rests at an end.
    QCOMPARE(panel->findChild<QLabel*>("ring.reach.value")->text(), QString::number(value, 'f', 2));
    QCOMPARE(spies.total(), 0);
}

void TestVisualiserControls::wholeNumberBoxTakesValueOnEnter()
{
    auto panel = makePanel();
    // The ring group has to be showing, since a hidden box cannot take the keyboard focus.
    panel->setVisualiser("ring");
    panel->show();
    QVERIFY(QTest::qWaitForWindowExposed(panel.get()));
    auto* segments = panel->findChild<QSpinBox*>("ring.segments");
    segments->setFocus();
    // Selecting the old text makes the typed digits replace it and not join it.
    segments->selectAll();
    Spies spies(panel.get());
    QTest::keyClicks(segments, "360");
    // With keyboard tracking on, typing "360" would already emit at "36", which lies within 24 to
    // 720, and the look would be rebuilt for a number the user is only passing through.
    QCOMPARE(spies.total(), 0);
    QTest::keyClick(segments, Qt::Key_Return);
    QCOMPARE(spies.ring.count(), 1);
    QCOMPARE(spies.total(), 1);
    QCOMPARE(spies.ring.first().first().value<RenderStyle::Ring>().segments, 360);
}

void TestVisualiserControls::magnifyTakesValueOnEnter()
{
    auto panel = makePanel();
    panel->show();
    QVERIFY(QTest::qWaitForWindowExposed(panel.get()));
    auto* magnify = panel->findChild<QSpinBox*>("magnify");
    magnify->setFocus();
    magnify->selectAll();
    Spies spies(panel.get());
    QTest::keyClicks(magnify, "12");
    // Here the digit "1" is itself a valid scale, so a tracking box would have asked for 1 on the
    // way to 12.
    QCOMPARE(spies.total(), 0);
    // This is the keypad's Enter, whereas the ring test presses Return; both must finish the
    // entry.
    QTest::keyClick(magnify, Qt::Key_Enter);
    QCOMPARE(spies.previewScale.count(), 1);
    QCOMPARE(spies.previewScale.first().first().toDouble(), 12.0);
    // A step arrow takes effect at once.
    QTest::keyClick(magnify, Qt::Key_Up);
    QCOMPARE(spies.previewScale.count(), 2);
    QCOMPARE(spies.previewScale.last().first().toDouble(), 13.0);
}

void TestVisualiserControls::glowToggleCarriesLastSetBlock()
{
    auto panel = makePanel();
    RenderStyle::Bloom bloom;
    // Both numbers lie between slider steps: 0.333 would read back as 0.3328 and 0.951 as 0.95114.
    // The block sent by the toggle can equal the expected one only if it comes from the stored
    // values.
    bloom.threshold = 0.333;
    bloom.rayDecay = 0.951;
    panel->setBloom(bloom);
    Spies spies(panel.get());
    // The click inverts the box, so the expectation of enabled being true depends on glow being
    // off in a default block.
    panel->findChild<QCheckBox*>("bloom.enabled")->click();
    QCOMPARE(spies.bloom.count(), 1);
    QCOMPARE(spies.total(), 1);
    RenderStyle::Bloom expected = bloom;
    expected.enabled = true;
    QVERIFY(spies.bloom.first().first().value<RenderStyle::Bloom>() == expected);
}

void TestVisualiserControls::resetButton()
{
    auto panel = makePanel(false, true);
    auto* reset = panel->findChild<QPushButton*>("reset");
    QVERIFY(reset);
    QCOMPARE(reset->text(), QStringLiteral("Reset to defaults"));
    Spies spies(panel.get());
    reset->click();
    QCOMPARE(spies.reset.count(), 1);
    // A click reports the request and nothing else: no block signal goes with it.
    QCOMPARE(spies.total(), 1);
}

// Supplies main(), with the application object that widgets need. The moc output is included after
// it because a class with Q_OBJECT defined in a .cpp file needs its generated code in the same
// translation unit.
QTEST_MAIN(TestVisualiserControls)
#include "tst_visualisercontrols.moc"
