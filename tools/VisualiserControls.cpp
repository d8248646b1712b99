/*
 * Builds a column of form groups in which a row ties one widget to one field of the panel's own
 * blocks. A row sets up two paths: a user edit writes the field and then emits the whole block,
 * and a stored callback copies the field back into the widget. The setters replace a block and run
 * those callbacks with m_syncing set, which keeps the widgets' change signals from going out as
 * requests. The callbacks hold references to the fields, so the blocks must not move while the
 * panel lives.
 */
#include "tools/VisualiserControls.h"

#include "visualisers/Looks.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace sonarglow {

namespace {

constexpr int kSliderSteps = 1000;

QString twoDecimals(double value)
{
    return QString::number(value, 'f', 2);
}

} // namespace

// Request lambdas read their block at the moment they run, so a row handler has to store its value
// before calling one. The final two calls bring the widgets in line with the default blocks.
VisualiserControls::VisualiserControls(Options options, QWidget* parent)
    : QWidget(parent)
    , m_options(options)
{
    registerRenderStyleMetaTypes();
    // addGroup casts the panel's layout back to QVBoxLayout, so this layout has to be of that type
    // and in place before the first group is added.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    auto* top = new QFormLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->setFormAlignment(Qt::AlignLeft | Qt::AlignTop);
    top->setLabelAlignment(Qt::AlignRight);
    // Adding the first entry makes it current, which would count as a user's choice; the box is
    // therefore filled before its change signal is connected further down.
    m_lookBox = new QComboBox(this);
    m_lookBox->setObjectName(QStringLiteral("look"));
    // The looks that need the GPU are offered also without one; the app then draws bars.
    for (const Look& look : Looks::all())
        m_lookBox->addItem(look.title, look.id);
    top->addRow(QStringLiteral("Look"), m_lookBox);
    if (m_options.showPreviewScale) {
        m_magnifyBox = new QSpinBox(this);
        m_magnifyBox->setObjectName(QStringLiteral("magnify"));
        // setPreviewScale clamps to the same 1 to 16, so the two limits have to change together.
        m_magnifyBox->setRange(1, 16);
        m_magnifyBox->setSuffix(QStringLiteral("x"));
        // Typing "12" must not ask for 1x on the way.
        m_magnifyBox->setKeyboardTracking(false);
        top->addRow(QStringLiteral("Magnify"), m_magnifyBox);
    }
    layout->addLayout(top);

    // Emits the block as it stands when called, unchanged fields included, so a receiver can
    // replace its own block as a whole.
    auto strandsChanged = [this] { Q_EMIT strandsRequested(m_strands); };
    Rows rows = addLookGroup(Looks::tunedWith<RenderStyle::Strands>());
    addWholeNumberRow(rows, QStringLiteral("Count"), QStringLiteral("count"), m_strands.count, 1, 2048,
                      strandsChanged);
    addSliderRow(rows, QStringLiteral("Radius"), QStringLiteral("radius"), m_strands.radius, 0.01, 0.4,
                 strandsChanged);
    addSliderRow(rows, QStringLiteral("Thickness pt"), QStringLiteral("thicknessPt"), m_strands.thicknessPt,
                 0.1, 4, strandsChanged);
    addSliderRow(rows, QStringLiteral("Fill"), QStringLiteral("fill"), m_strands.fill, 0.4, 4, strandsChanged);
    addSliderRow(rows, QStringLiteral("Tilt"), QStringLiteral("tiltDegrees"), m_strands.tiltDegrees, 0, 80,
                 strandsChanged);
    addSliderRow(rows, QStringLiteral("Twists"), QStringLiteral("twists"), m_strands.twists, 0, 4,
                 strandsChanged);
    addSliderRow(rows, QStringLiteral("Spin"), QStringLiteral("spinRate"), m_strands.spinRate, 0, 2,
                 strandsChanged);
    addSliderRow(rows, QStringLiteral("Opacity"), QStringLiteral("opacity"), m_strands.opacity, 0.05, 1,
                 strandsChanged);
    addSliderRow(rows, QStringLiteral("Audio gain"), QStringLiteral("audioGain"), m_strands.audioGain, 0.5, 4,
                 strandsChanged);

    auto ridgeChanged = [this] { Q_EMIT ridgeRequested(m_ridge); };
    rows = addLookGroup(Looks::tunedWith<RenderStyle::Ridge>());
    addWholeNumberRow(rows, QStringLiteral("Rows"), QStringLiteral("rows"), m_ridge.rows, 2, 96, ridgeChanged);
    addWholeNumberRow(rows, QStringLiteral("Subdivision"), QStringLiteral("subdivision"), m_ridge.subdivision, 1,
                      8, ridgeChanged);
    addWholeNumberRow(rows, QStringLiteral("Column stride"), QStringLiteral("columnStride"),
                      m_ridge.columnStride, 0, 24, ridgeChanged);
    addSliderRow(rows, QStringLiteral("Depth"), QStringLiteral("depth"), m_ridge.depth, 0.2, 4, ridgeChanged);
    addSliderRow(rows, QStringLiteral("Amplitude"), QStringLiteral("amplitude"), m_ridge.amplitude, 0.1, 1,
                 ridgeChanged);
    addSliderRow(rows, QStringLiteral("Line width pt"), QStringLiteral("lineWidthPt"), m_ridge.lineWidthPt, 0.2,
                 3, ridgeChanged);

    auto linesChanged = [this] { Q_EMIT linesRequested(m_lines); };
    rows = addLookGroup(Looks::tunedWith<RenderStyle::Lines>());
    addWholeNumberRow(rows, QStringLiteral("Count"), QStringLiteral("count"), m_lines.count, 4, 512,
                      linesChanged);
    addSliderRow(rows, QStringLiteral("Width pt"), QStringLiteral("widthPt"), m_lines.widthPt, 0.2, 4,
                 linesChanged);
    addSliderRow(rows, QStringLiteral("Inset"), QStringLiteral("verticalInset"), m_lines.verticalInset, 0, 0.4,
                 linesChanged);
    addSliderRow(rows, QStringLiteral("Height response"), QStringLiteral("heightResponse"),
                 m_lines.heightResponse, 0, 1, linesChanged);
    addSliderRow(rows, QStringLiteral("Floor"), QStringLiteral("floorLevel"), m_lines.floorLevel, 0, 0.5,
                 linesChanged);
    addSliderRow(rows, QStringLiteral("Gamma"), QStringLiteral("gamma"), m_lines.gamma, 0.5, 4, linesChanged);
    addSliderRow(rows, QStringLiteral("Attack"), QStringLiteral("attack"), m_lines.attack, 0.05, 1,
                 linesChanged);
    addSliderRow(rows, QStringLiteral("Release"), QStringLiteral("release"), m_lines.release, 0.02, 1,
                 linesChanged);

    auto mirrorChanged = [this] { Q_EMIT mirrorRequested(m_mirror); };
    rows = addLookGroup(Looks::tunedWith<RenderStyle::Mirror>());
    addWholeNumberRow(rows, QStringLiteral("Count"), QStringLiteral("count"), m_mirror.count, 4, 512,
                      mirrorChanged);
    addSliderRow(rows, QStringLiteral("Width pt"), QStringLiteral("widthPt"), m_mirror.widthPt, 0.3, 6,
                 mirrorChanged);
    addSliderRow(rows, QStringLiteral("Inset"), QStringLiteral("verticalInset"), m_mirror.verticalInset, 0,
                 0.4, mirrorChanged);
    addSliderRow(rows, QStringLiteral("Stiffness"), QStringLiteral("stiffness"), m_mirror.stiffness, 0.05, 0.8,
                 mirrorChanged);
    // The label differs from the field: this row edits damping and its object name ends in
    // damping, so a lookup by name must not use the visible text.
    addSliderRow(rows, QStringLiteral("Bounce"), QStringLiteral("damping"), m_mirror.damping, 0.6, 0.98,
                 mirrorChanged);
    addSliderRow(rows, QStringLiteral("Rest height pt"), QStringLiteral("minHalfPt"), m_mirror.minHalfPt, 0, 3,
                 mirrorChanged);

    auto ringChanged = [this] { Q_EMIT ringRequested(m_ring); };
    rows = addLookGroup(Looks::tunedWith<RenderStyle::Ring>());
    addWholeNumberRow(rows, QStringLiteral("Segments"), QStringLiteral("segments"), m_ring.segments, 24, 720,
                      ringChanged);
    addSliderRow(rows, QStringLiteral("Base radius"), QStringLiteral("baseRadius"), m_ring.baseRadius, 0.1, 0.9,
                 ringChanged);
    addSliderRow(rows, QStringLiteral("Reach"), QStringLiteral("reach"), m_ring.reach, 0.05, 0.8, ringChanged);
    addSliderRow(rows, QStringLiteral("Line width pt"), QStringLiteral("lineWidthPt"), m_ring.lineWidthPt, 0.3, 4,
                 ringChanged);
    addSliderRow(rows, QStringLiteral("Separation"), QStringLiteral("separation"), m_ring.separation, 0, 0.8,
                 ringChanged);
    addSliderRow(rows, QStringLiteral("Offset"), QStringLiteral("constantOffset"), m_ring.constantOffset, 0, 0.15,
                 ringChanged);
    addSliderRow(rows, QStringLiteral("Fill"), QStringLiteral("fillOpacity"), m_ring.fillOpacity, 0, 1,
                 ringChanged);
    addSliderRow(rows, QStringLiteral("Margin"), QStringLiteral("margin"), m_ring.margin, 0, 0.4, ringChanged);
    addSliderRow(rows, QStringLiteral("Layer opacity"), QStringLiteral("layerOpacity"), m_ring.layerOpacity, 0.1,
                 1, ringChanged);
    addSliderRow(rows, QStringLiteral("Stiffness"), QStringLiteral("stiffness"), m_ring.stiffness, 0.05, 0.8,
                 ringChanged);
    addSliderRow(rows, QStringLiteral("Bounce"), QStringLiteral("damping"), m_ring.damping, 0.6, 0.98,
                 ringChanged);

    auto bloomChanged = [this] { Q_EMIT bloomRequested(m_bloom); };
    // addGroup is called directly so that the group is not entered in m_lookGroups, and
    // showRelevantControls leaves it visible whatever look is chosen.
    rows = addGroup(QStringLiteral("Glow"), QStringLiteral("bloom"));
    auto* enabled = new QCheckBox(QStringLiteral("Enabled"), this);
    enabled->setObjectName(rows.prefix + QStringLiteral("enabled"));
    rows.form->addRow(QString(), enabled);
    connect(enabled, &QCheckBox::toggled, this, [this, bloomChanged](bool on) {
        if (m_syncing)
            return;
        m_bloom.enabled = on;
        bloomChanged();
    });
    m_syncCallbacks.push_back([this, enabled] { enabled->setChecked(m_bloom.enabled); });
    addSliderRow(rows, QStringLiteral("Threshold"), QStringLiteral("threshold"), m_bloom.threshold, 0, 0.8,
                 bloomChanged);
    addSliderRow(rows, QStringLiteral("Knee"), QStringLiteral("knee"), m_bloom.knee, 0, 0.8, bloomChanged);
    addSliderRow(rows, QStringLiteral("Intensity"), QStringLiteral("intensity"), m_bloom.intensity, 0, 4,
                 bloomChanged);
    addSliderRow(rows, QStringLiteral("Radius"), QStringLiteral("radius"), m_bloom.radius, 0.5, 8, bloomChanged);
    addSliderRow(rows, QStringLiteral("Dispersion"), QStringLiteral("dispersion"), m_bloom.dispersion, 0, 0.15,
                 bloomChanged);
    addSliderRow(rows, QStringLiteral("Rays"), QStringLiteral("radialBlur"), m_bloom.radialBlur, 0, 0.4,
                 bloomChanged);
    addSliderRow(rows, QStringLiteral("Ray length"), QStringLiteral("rayLength"), m_bloom.rayLength, 0, 1,
                 bloomChanged);
    addSliderRow(rows, QStringLiteral("Ray decay"), QStringLiteral("rayDecay"), m_bloom.rayDecay, 0.7, 0.99,
                 bloomChanged);

    if (m_options.showReset) {
        auto* row = new QHBoxLayout;
        row->addStretch();
        auto* reset = new QPushButton(QStringLiteral("Reset to defaults"), this);
        reset->setObjectName(QStringLiteral("reset"));
        // The button changes nothing in the panel: the widgets keep their values until new blocks
        // are handed in through the setters.
        connect(reset, &QPushButton::clicked, this, &VisualiserControls::resetRequested);
        row->addWidget(reset);
        layout->addLayout(row);
    }

    // The visible group follows the chooser for user and programmatic changes alike, but the
    // request is held back for the latter, as setVisualiser sets m_syncing around its change.
    connect(m_lookBox, &QComboBox::currentIndexChanged, this, [this](int index) {
        showRelevantControls();
        if (!m_syncing)
            Q_EMIT visualiserRequested(m_lookBox->itemData(index).toString());
    });
    if (m_magnifyBox) {
        connect(m_magnifyBox, &QSpinBox::valueChanged, this, [this](int value) {
            if (!m_syncing)
                Q_EMIT previewScaleRequested(double(value));
        });
    }

    // The widgets still show their starting values here, such as 0 on the sliders. The visibility
    // call is needed because no index change has reached the handler above yet.
    syncAll();
    showRelevantControls();
}

VisualiserControls::~VisualiserControls() = default;

// Appends a titled box to the panel's column; the block "bloom" gives the prefix "bloom.", from
// which a row makes the name "bloom.knee".
VisualiserControls::Rows VisualiserControls::addGroup(const QString& title, const QString& block)
{
    auto* group = new QGroupBox(title, this);
    auto* form = new QFormLayout(group);
    form->setFormAlignment(Qt::AlignLeft | Qt::AlignTop);
    form->setLabelAlignment(Qt::AlignRight);
    static_cast<QVBoxLayout*>(layout())->addWidget(group);
    return {group, form, block + QLatin1Char('.')};
}

VisualiserControls::Rows VisualiserControls::addLookGroup(const Look& look)
{
    Rows rows = addGroup(look.title, look.id);
    m_lookGroups.emplace_back(look.id, rows.group);
    return rows;
}

// Ties a spin box to an int field. A stored value outside the range is shown at the nearest limit
// but kept: with a range of 1 to 2048, a field of 5000 shows 2048 and is still sent as 5000 when
// another row of the block is edited.
void VisualiserControls::addWholeNumberRow(const Rows& rows, const QString& label, const QString& name, int& field,
                                           int min, int max, std::function<void()> request)
{
    auto* box = new QSpinBox(rows.group);
    box->setObjectName(rows.prefix + name);
    // The range goes in before the connection: a new box holds 0, and a minimum of 4 moves it to
    // 4, which the handler would otherwise write into the field.
    box->setRange(min, max);
    // The value is taken when the edit is finished or an arrow is used, not on every keystroke.
    box->setKeyboardTracking(false);
    rows.form->addRow(label, box);
    connect(box, &QSpinBox::valueChanged, this, [this, &field, request](int value) {
        if (m_syncing)
            return;
        field = value;
        request();
    });
    m_syncCallbacks.push_back([box, &field] { box->setValue(field); });
}

// Ties a slider to a double field by a linear mapping, with a label for the value. In a range of
// 0.5 to 4, position 400 stores 0.5 + 3.5 * 400 / 1000 = 1.9.
void VisualiserControls::addSliderRow(const Rows& rows, const QString& label, const QString& name, double& field,
                                      double min, double max, std::function<void()> request)
{
    auto* holder = new QWidget(rows.group);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    auto* slider = new QSlider(Qt::Horizontal, holder);
    slider->setObjectName(rows.prefix + name);
    slider->setRange(0, kSliderSteps);
    slider->setMinimumWidth(220);
    slider->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* value = new QLabel(holder);
    value->setObjectName(rows.prefix + name + QStringLiteral(".value"));
    value->setMinimumWidth(52);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(slider, 1);
    row->addWidget(value);
    rows.form->addRow(label, holder);

    connect(slider, &QSlider::valueChanged, this, [this, &field, min, max, value, request](int position) {
        // While syncing the field keeps its exact value; the slider only shows where it lies.
        if (!m_syncing)
            field = min + (max - min) * position / kSliderSteps;
        value->setText(twoDecimals(field));
        if (!m_syncing)
            request();
    });
    // Runs inside syncAll, so moving the slider neither rounds the field to a step nor sends a
    // request.
    m_syncCallbacks.push_back([slider, value, &field, min, max] {
        slider->setValue(sliderPosition(field, min, max));
        // Needed besides the handler, because setValue is silent when the position stays the same:
        // going from 4 to 9 in a range that ends at 4 leaves the slider at 1000, yet the label has
        // to change.
        value->setText(twoDecimals(field));
    });
}

// Inverse of the mapping in addSliderRow: 1.9 in a range of 0.5 to 4 gives 1.4 / 3.5 * 1000 = 400.
int VisualiserControls::sliderPosition(double value, double min, double max)
{
    // With min equal to max this divides by zero: a value equal to both gives NaN, handled next,
    // and a larger one gives infinity, which the clamp turns into 1000.
    const double position = (value - min) / (max - min) * kSliderSteps;
    if (std::isnan(position))
        return 0;
    // Held in range before the conversion, so a huge or infinite value cannot overflow it.
    return int(std::lround(std::clamp(position, 0.0, double(kSliderSteps))));
}

// Refreshes the rows of all blocks even if one block changed; the others just read their unchanged
// fields again. The guard restores the previous flag on leaving, so a nested call would not end an
// outer sync early.
void VisualiserControls::syncAll()
{
    const QScopedValueRollback<bool> guard(m_syncing, true);
    for (const auto& callback : m_syncCallbacks)
        callback();
}

void VisualiserControls::setVisualiser(const QString& id)
{
    {
        const QScopedValueRollback<bool> guard(m_syncing, true);
        // The first entry is the fallback look, also for an empty id.
        const int index = m_lookBox->findData(id, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
        m_lookBox->setCurrentIndex(index < 0 ? 0 : index);
    }
    showRelevantControls();
}

void VisualiserControls::setPreviewScale(double scale)
{
    if (!m_magnifyBox)
        return;
    const QScopedValueRollback<bool> guard(m_syncing, true);
    // NaN is caught first because clamp would let it through to lround. The clamp comes before the
    // rounding, so 40 becomes 16 and 2.5 becomes 3.
    const double held = std::isnan(scale) ? 1.0 : std::clamp(scale, 1.0, 16.0);
    m_magnifyBox->setValue(int(std::lround(held)));
}

// The block is taken as given, without limiting its fields to the ranges of the rows. It must be
// stored before syncAll, whose callbacks read it.
void VisualiserControls::setStrands(const RenderStyle::Strands& strands)
{
    m_strands = strands;
    syncAll();
}

void VisualiserControls::setRidge(const RenderStyle::Ridge& ridge)
{
    m_ridge = ridge;
    syncAll();
}

void VisualiserControls::setLines(const RenderStyle::Lines& lines)
{
    m_lines = lines;
    syncAll();
}

void VisualiserControls::setMirror(const RenderStyle::Mirror& mirror)
{
    m_mirror = mirror;
    syncAll();
}

void VisualiserControls::setRing(const RenderStyle::Ring& ring)
{
    m_ring = ring;
    syncAll();
}

void VisualiserControls::setBloom(const RenderStyle::Bloom& bloom)
{
    m_bloom = bloom;
    syncAll();
}

// Compares the chooser's item data with the ids stored by addLookGroup. A look without a group of
// its own matches none, so the look groups are then all hidden.
void VisualiserControls::showRelevantControls()
{
    const QString id = m_lookBox->currentData().toString();
    for (const auto& [lookId, group] : m_lookGroups)
        group->setVisible(lookId == id);
}

} // namespace sonarglow
