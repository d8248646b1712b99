#include "visualisers/Looks.h"

#include "visualisers/BarRenderer.h"
#include "visualisers/LineRenderer.h"
#include "visualisers/MirrorRenderer.h"
#include "visualisers/RidgeRenderer.h"
#include "visualisers/RingRenderer.h"
#include "visualisers/StrandRenderer.h"

namespace sonarglow {

namespace {

using Strands = RenderStyle::Strands;
using Ridge = RenderStyle::Ridge;
using Lines = RenderStyle::Lines;
using Mirror = RenderStyle::Mirror;
using Ring = RenderStyle::Ring;
using Bloom = RenderStyle::Bloom;

template <typename Renderer>
std::unique_ptr<Visualiser> make()
{
    return std::make_unique<Renderer>();
}

// Fields a table leaves out are not persisted: they always keep their defaults.
constexpr TuningField<Strands> kStrandsFields[] = {
    {"count", &Strands::count},
    {"radius", &Strands::radius},
    {"thicknessPt", &Strands::thicknessPt},
    {"fill", &Strands::fill},
    {"tiltDegrees", &Strands::tiltDegrees},
    {"twists", &Strands::twists},
    {"opacity", &Strands::opacity},
    {"audioGain", &Strands::audioGain},
    {"spinRate", &Strands::spinRate},
};

constexpr TuningField<Ridge> kRidgeFields[] = {
    {"rows", &Ridge::rows},
    {"columnStride", &Ridge::columnStride},
    {"subdivision", &Ridge::subdivision},
    {"depth", &Ridge::depth},
    {"amplitude", &Ridge::amplitude},
    {"lineWidthPt", &Ridge::lineWidthPt},
};

constexpr TuningField<Lines> kLinesFields[] = {
    {"count", &Lines::count},
    {"widthPt", &Lines::widthPt},
    {"verticalInset", &Lines::verticalInset},
    {"heightResponse", &Lines::heightResponse},
    {"floorLevel", &Lines::floorLevel},
    {"gamma", &Lines::gamma},
    {"attack", &Lines::attack},
    {"release", &Lines::release},
};

constexpr TuningField<Mirror> kMirrorFields[] = {
    {"count", &Mirror::count},
    {"widthPt", &Mirror::widthPt},
    {"verticalInset", &Mirror::verticalInset},
    {"minHalfPt", &Mirror::minHalfPt},
    {"stiffness", &Mirror::stiffness},
    {"damping", &Mirror::damping},
};

constexpr TuningField<Ring> kRingFields[] = {
    {"segments", &Ring::segments},
    {"baseRadius", &Ring::baseRadius},
    {"reach", &Ring::reach},
    {"lineWidthPt", &Ring::lineWidthPt},
    {"layerOpacity", &Ring::layerOpacity},
    {"fillOpacity", &Ring::fillOpacity},
    {"separation", &Ring::separation},
    {"constantOffset", &Ring::constantOffset},
    {"margin", &Ring::margin},
    {"stiffness", &Ring::stiffness},
    {"damping", &Ring::damping},
};

constexpr TuningField<Bloom> kBloomFields[] = {
    {"enabled", &Bloom::enabled},
    {"threshold", &Bloom::threshold},
    {"knee", &Bloom::knee},
    {"intensity", &Bloom::intensity},
    {"radius", &Bloom::radius},
    {"dispersion", &Bloom::dispersion},
    {"radialBlur", &Bloom::radialBlur},
    {"rayLength", &Bloom::rayLength},
    {"rayDecay", &Bloom::rayDecay},
};

} // namespace

const std::vector<Look>& Looks::all()
{
    static const std::vector<Look> looks = {
        {.id = QStringLiteral("bars"),
         .title = QStringLiteral("Bars"),
         .make = &make<BarRenderer>,
         .tuning = std::monostate()}, // the bars have no tuning block
        {.id = QStringLiteral("mirror"),
         .title = QStringLiteral("Mirror"),
         .make = &make<MirrorRenderer>,
         .tuning = TuningFields<Mirror>(kMirrorFields)},
        {.id = QStringLiteral("lines"),
         .title = QStringLiteral("Lines"),
         .make = &make<LineRenderer>,
         .glowsByDefault = true,
         .tuning = TuningFields<Lines>(kLinesFields)},
        {.id = QStringLiteral("ring"),
         .title = QStringLiteral("Ring"),
         .make = &make<RingRenderer>,
         .glowsByDefault = true,
         .tuning = TuningFields<Ring>(kRingFields)},
        {.id = QStringLiteral("strands"),
         .title = QStringLiteral("Strands"),
         .make = &make<StrandRenderer>,
         .needsGpu = true,
         .tuning = TuningFields<Strands>(kStrandsFields)},
        {.id = QStringLiteral("ridge"),
         .title = QStringLiteral("Terrain"),
         .make = &make<RidgeRenderer>,
         .tuning = TuningFields<Ridge>(kRidgeFields)},
    };
    return looks;
}

const Look* Looks::find(const QString& id)
{
    for (const Look& look : all()) {
        if (look.id == id)
            return &look;
    }
    return nullptr;
}

const Look& Looks::fallback()
{
    return all().front();
}

TuningFields<RenderStyle::Bloom> Looks::glowFields()
{
    return kBloomFields;
}

} // namespace sonarglow
