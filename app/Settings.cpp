#include "app/Settings.h"

#include "visualisers/Palette.h"

namespace sonarglow {

namespace {

const QString kGradient = QStringLiteral("appearance/gradient");
const QString kVisualiser = QStringLiteral("appearance/visualiser");
const QString kCompact = QStringLiteral("appearance/compact");
const QString kInputEnabled = QStringLiteral("audio/inputEnabled");
const QString kSourceDeviceUid = QStringLiteral("audio/sourceDeviceUid");
const QString kHalfRateOnBattery = QStringLiteral("power/halfRateOnBattery");
const QString kNotchAutoHide = QStringLiteral("notch/autoHide");
const QString kNotchUsePanel = QStringLiteral("notch/usePanel");
const QString kWelcomeShown = QStringLiteral("app/welcomeShown");
const QString kWelcomeAtStartup = QStringLiteral("app/welcomeAtStartup");

// One persisted field of a tuning block: its key name and the member it fills.
template <typename Block>
struct BlockField
{
    const char* name;
    int Block::*intMember = nullptr;
    double Block::*doubleMember = nullptr;
};

using Strands = RenderStyle::Strands;
using Ridge = RenderStyle::Ridge;
using Lines = RenderStyle::Lines;
using Mirror = RenderStyle::Mirror;
using Ring = RenderStyle::Ring;
using Bloom = RenderStyle::Bloom;

const BlockField<Strands> kStrandsFields[] = {
    {"count", &Strands::count},
    {"radius", nullptr, &Strands::radius},
    {"thicknessPt", nullptr, &Strands::thicknessPt},
    {"fill", nullptr, &Strands::fill},
    {"tiltDegrees", nullptr, &Strands::tiltDegrees},
    {"twists", nullptr, &Strands::twists},
    {"opacity", nullptr, &Strands::opacity},
    {"audioGain", nullptr, &Strands::audioGain},
    {"spinRate", nullptr, &Strands::spinRate},
};

const BlockField<Ridge> kRidgeFields[] = {
    {"rows", &Ridge::rows},
    {"columnStride", &Ridge::columnStride},
    {"subdivision", &Ridge::subdivision},
    {"depth", nullptr, &Ridge::depth},
    {"amplitude", nullptr, &Ridge::amplitude},
    {"lineWidthPt", nullptr, &Ridge::lineWidthPt},
};

const BlockField<Lines> kLinesFields[] = {
    {"count", &Lines::count},
    {"widthPt", nullptr, &Lines::widthPt},
    {"verticalInset", nullptr, &Lines::verticalInset},
    {"heightResponse", nullptr, &Lines::heightResponse},
    {"floorLevel", nullptr, &Lines::floorLevel},
    {"gamma", nullptr, &Lines::gamma},
    {"attack", nullptr, &Lines::attack},
    {"release", nullptr, &Lines::release},
};

const BlockField<Mirror> kMirrorFields[] = {
    {"count", &Mirror::count},
    {"widthPt", nullptr, &Mirror::widthPt},
    {"verticalInset", nullptr, &Mirror::verticalInset},
    {"minHalfPt", nullptr, &Mirror::minHalfPt},
    {"stiffness", nullptr, &Mirror::stiffness},
    {"damping", nullptr, &Mirror::damping},
};

const BlockField<Ring> kRingFields[] = {
    {"segments", &Ring::segments},
    {"baseRadius", nullptr, &Ring::baseRadius},
    {"reach", nullptr, &Ring::reach},
    {"lineWidthPt", nullptr, &Ring::lineWidthPt},
    {"layerOpacity", nullptr, &Ring::layerOpacity},
    {"fillOpacity", nullptr, &Ring::fillOpacity},
    {"separation", nullptr, &Ring::separation},
    {"constantOffset", nullptr, &Ring::constantOffset},
    {"margin", nullptr, &Ring::margin},
    {"stiffness", nullptr, &Ring::stiffness},
    {"damping", nullptr, &Ring::damping},
};

// The eight number fields of a glow block, after its "enabled" switch.
const BlockField<Bloom> kBloomFields[] = {
    {"threshold", nullptr, &Bloom::threshold},
    {"knee", nullptr, &Bloom::knee},
    {"intensity", nullptr, &Bloom::intensity},
    {"radius", nullptr, &Bloom::radius},
    {"dispersion", nullptr, &Bloom::dispersion},
    {"radialBlur", nullptr, &Bloom::radialBlur},
    {"rayLength", nullptr, &Bloom::rayLength},
    {"rayDecay", nullptr, &Bloom::rayDecay},
};

template <typename Block, std::size_t N>
Block readFields(const QSettings& store, const QString& prefix, Block block,
                 const BlockField<Block> (&fields)[N])
{
    for (const BlockField<Block>& field : fields) {
        const QString key = prefix + QLatin1String(field.name);
        if (field.intMember)
            block.*field.intMember = store.value(key, block.*field.intMember).toInt();
        else
            block.*field.doubleMember = store.value(key, block.*field.doubleMember).toDouble();
    }
    return block;
}

template <typename Block, std::size_t N>
void writeFields(QSettings& store, const QString& prefix, const Block& block,
                 const BlockField<Block> (&fields)[N])
{
    for (const BlockField<Block>& field : fields) {
        const QString key = prefix + QLatin1String(field.name);
        if (field.intMember)
            store.setValue(key, block.*field.intMember);
        else
            store.setValue(key, block.*field.doubleMember);
    }
}

QString bloomPrefix(const QString& lookId)
{
    return QStringLiteral("bloom/") + lookId + QLatin1Char('/');
}

} // namespace

Settings::Settings(QObject* parent, const QString& application)
    : QObject(parent)
    , store(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Quarrytone"), application)
{
    registerRenderStyleMetaTypes();
}

QString Settings::gradientId() const
{
    return store.value(kGradient, Palette::defaultId()).toString();
}

void Settings::setGradientId(const QString& id)
{
    if (id == gradientId())
        return;
    store.setValue(kGradient, id);
    emit gradientIdChanged(id);
}

QString Settings::vizStyle() const
{
    return store.value(kVisualiser, QStringLiteral("bars")).toString();
}

void Settings::setVizStyle(const QString& id)
{
    if (id == vizStyle())
        return;
    store.setValue(kVisualiser, id);
    emit vizStyleChanged(id);
}

bool Settings::compact() const
{
    return store.value(kCompact, false).toBool();
}

void Settings::setCompact(bool compact)
{
    if (compact == this->compact())
        return;
    store.setValue(kCompact, compact);
    emit compactChanged(compact);
}

bool Settings::inputEnabled() const
{
    return store.value(kInputEnabled, true).toBool();
}

void Settings::setInputEnabled(bool enabled)
{
    if (enabled == inputEnabled())
        return;
    store.setValue(kInputEnabled, enabled);
}

QString Settings::sourceDeviceUid() const
{
    return store.value(kSourceDeviceUid, QString()).toString();
}

void Settings::setSourceDeviceUid(const QString& uid)
{
    if (uid == sourceDeviceUid())
        return;
    store.setValue(kSourceDeviceUid, uid);
    emit sourceDeviceUidChanged(uid);
}

bool Settings::halfRateOnBattery() const
{
    return store.value(kHalfRateOnBattery, true).toBool();
}

bool Settings::notchAutoHide() const
{
    return store.value(kNotchAutoHide, true).toBool();
}

void Settings::setNotchAutoHide(bool enabled)
{
    if (enabled == notchAutoHide())
        return;
    store.setValue(kNotchAutoHide, enabled);
    emit notchAutoHideChanged(enabled);
}

bool Settings::useNotchPanel() const
{
    return store.value(kNotchUsePanel, true).toBool();
}

void Settings::setUseNotchPanel(bool enabled)
{
    if (enabled == useNotchPanel())
        return;
    store.setValue(kNotchUsePanel, enabled);
    emit useNotchPanelChanged(enabled);
}

bool Settings::welcomeShown() const
{
    return store.value(kWelcomeShown, false).toBool();
}

void Settings::setWelcomeShown()
{
    store.setValue(kWelcomeShown, true);
    store.sync();
}

bool Settings::welcomeAtStartup() const
{
    return store.value(kWelcomeAtStartup, true).toBool();
}

void Settings::setWelcomeAtStartup(bool on)
{
    if (on == welcomeAtStartup())
        return;
    store.setValue(kWelcomeAtStartup, on);
    store.sync();
    emit welcomeAtStartupChanged(on);
}

RenderStyle::Strands Settings::strands() const
{
    return readFields(store, QStringLiteral("strands/"), Strands{}, kStrandsFields);
}

void Settings::setStrands(const RenderStyle::Strands& block)
{
    writeFields(store, QStringLiteral("strands/"), block, kStrandsFields);
    emit visualiserParametersChanged();
}

RenderStyle::Ridge Settings::ridge() const
{
    return readFields(store, QStringLiteral("ridge/"), Ridge{}, kRidgeFields);
}

void Settings::setRidge(const RenderStyle::Ridge& block)
{
    writeFields(store, QStringLiteral("ridge/"), block, kRidgeFields);
    emit visualiserParametersChanged();
}

RenderStyle::Lines Settings::lines() const
{
    return readFields(store, QStringLiteral("lines/"), Lines{}, kLinesFields);
}

void Settings::setLines(const RenderStyle::Lines& block)
{
    writeFields(store, QStringLiteral("lines/"), block, kLinesFields);
    emit visualiserParametersChanged();
}

RenderStyle::Mirror Settings::mirror() const
{
    return readFields(store, QStringLiteral("mirror/"), Mirror{}, kMirrorFields);
}

void Settings::setMirror(const RenderStyle::Mirror& block)
{
    writeFields(store, QStringLiteral("mirror/"), block, kMirrorFields);
    emit visualiserParametersChanged();
}

RenderStyle::Ring Settings::ring() const
{
    return readFields(store, QStringLiteral("ring/"), Ring{}, kRingFields);
}

void Settings::setRing(const RenderStyle::Ring& block)
{
    writeFields(store, QStringLiteral("ring/"), block, kRingFields);
    emit visualiserParametersChanged();
}

RenderStyle::Bloom Settings::bloom(const QString& lookId, const RenderStyle::Bloom& defaults) const
{
    const QString prefix = bloomPrefix(lookId);
    Bloom block = defaults;
    block.enabled = store.value(prefix + QStringLiteral("enabled"), defaults.enabled).toBool();
    return readFields(store, prefix, block, kBloomFields);
}

void Settings::setBloom(const QString& lookId, const RenderStyle::Bloom& block)
{
    const QString prefix = bloomPrefix(lookId);
    store.setValue(prefix + QStringLiteral("enabled"), block.enabled);
    writeFields(store, prefix, block, kBloomFields);
    emit visualiserParametersChanged();
}

void Settings::resetVisualiserParameters()
{
    for (const char* group : {"strands", "ridge", "lines", "mirror", "ring", "bloom"})
        store.remove(QLatin1String(group));
    emit visualiserParametersChanged();
}

} // namespace sonarglow
