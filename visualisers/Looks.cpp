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
//
// The bounds of a number field lie outside the tuning panel's range, where the look's arithmetic stops
// holding: past them a formula overflows or divides by nothing, the single-precision numbers of a shader
// lose their meaning, or the picture can only flood the surface or leave it. 1e6 stands for "nothing
// breaks short of overflow"; 1e18 keeps a spring's single-precision step finite (its velocity is
// clamped after every step).
constexpr double kFar = 1e6;
constexpr double kSpring = 1e18;

// The strands are drawn in single precision on the GPU.
constexpr TuningField<Strands> kStrandsFields[] = {
    {"count", &Strands::count},
    // Past this the helix swings far beyond the surface at the default fill: only its pinched ends would
    // stay in the picture.
    {"radius", &Strands::radius, -1.0, 1.0},
    // A ribbon's width is in points whatever the surface's height: past this the ribbons cover the strip.
    {"thicknessPt", &Strands::thicknessPt, -8.0, 8.0},
    // The depth scale multiplies the swing as the radius does.
    {"fill", &Strands::fill, -32.0, 32.0},
    {"tiltDegrees", &Strands::tiltDegrees, -kFar, kFar},
    // The angle along a strand (2 pi x twists) keeps a fraction of a radian below about 1e5, and the
    // noise's lattice arithmetic stays exact.
    {"twists", &Strands::twists, -1e4, 1e4},
    {"opacity", &Strands::opacity, -kFar, kFar},
    {"audioGain", &Strands::audioGain, -kFar, kFar},
    // Radians a second: past this the helix turns a quarter turn between frames, and the angle (time x
    // rate) outgrows single precision within a day.
    {"spinRate", &Strands::spinRate, -100.0, 100.0},
};

constexpr TuningField<Ridge> kRidgeFields[] = {
    {"rows", &Ridge::rows},
    {"columnStride", &Ridge::columnStride},
    {"subdivision", &Ridge::subdivision},
    // Below a depth of -1 the farthest rows would pass through infinity.
    {"depth", &Ridge::depth, -0.95, kFar},
    // Fractions of the image's height: a few image sizes away nothing more of the terrain shows.
    {"amplitude", &Ridge::amplitude, -8.0, 8.0},
    {"lineWidthPt", &Ridge::lineWidthPt, 0.0, kFar},
};

constexpr TuningField<Lines> kLinesFields[] = {
    {"count", &Lines::count},
    {"widthPt", &Lines::widthPt, 0.0, kFar},
    // A half span below zero or a floor outside [0, 1] has no picture; the rates stay in [0, 1] so the
    // level never overshoots, and a positive gamma keeps 0^gamma at 0.
    {"verticalInset", &Lines::verticalInset, -kFar, 0.5},
    {"heightResponse", &Lines::heightResponse, -kFar, kFar},
    {"floorLevel", &Lines::floorLevel, 0.0, 1.0},
    {"gamma", &Lines::gamma, 1e-6, kFar},
    {"attack", &Lines::attack, 0.0, 1.0},
    {"release", &Lines::release, 0.0, 1.0},
};

constexpr TuningField<Mirror> kMirrorFields[] = {
    {"count", &Mirror::count},
    {"widthPt", &Mirror::widthPt, 0.0, kFar},
    {"verticalInset", &Mirror::verticalInset, -kFar, 1.0},
    {"minHalfPt", &Mirror::minHalfPt, 0.0, kFar},
    {"stiffness", &Mirror::stiffness, -kSpring, kSpring},
    {"damping", &Mirror::damping, -kSpring, kSpring},
};

constexpr TuningField<Ring> kRingFields[] = {
    {"segments", &Ring::segments},
    // The fit of the largest curve holds for a curve that grows outwards from a positive base.
    {"baseRadius", &Ring::baseRadius, 0.0, kFar},
    {"reach", &Ring::reach, 0.0, kFar},
    {"lineWidthPt", &Ring::lineWidthPt, 0.0, kFar},
    {"layerOpacity", &Ring::layerOpacity, -kFar, kFar},
    {"fillOpacity", &Ring::fillOpacity, -kFar, kFar},
    // The scales of the coloured copies stay in [0, 2]: beyond that a copy would turn inside out.
    {"separation", &Ring::separation, 0.0, 1.0},
    // Offsets and margins beyond the whole half extent leave no ring on the image.
    {"constantOffset", &Ring::constantOffset, -1.0, 1.0},
    {"margin", &Ring::margin, -1.0, 1.0},
    {"stiffness", &Ring::stiffness, -kSpring, kSpring},
    {"damping", &Ring::damping, -kSpring, kSpring},
};

// The glow's passes run in single precision over 8-bit textures.
constexpr TuningField<Bloom> kBloomFields[] = {
    {"enabled", &Bloom::enabled},
    // Brightness lies in [0, 1]; out to here the knee's least width (1e-4) still parts the two edges of
    // the soft threshold.
    {"threshold", &Bloom::threshold, -512.0, 512.0},
    {"knee", &Bloom::knee, -512.0, 512.0},
    // Past twice the panel's largest gain the glow no longer shades: it floods the surface white.
    {"intensity", &Bloom::intensity, -8.0, 8.0},
    // A spread below a tenth of a texel acts as a tenth; past the largest texture side every blur tap
    // but the centre lies beyond the edge.
    {"radius", &Bloom::radius, 0.1, 16384.0},
    {"dispersion", &Bloom::dispersion, -kFar, kFar},
    // The rays' gain, the same way.
    {"radialBlur", &Bloom::radialBlur, -0.8, 0.8},
    {"rayLength", &Bloom::rayLength, -kFar, kFar},
    // The 24 ray weights run up to rayDecay^23, which overflows single precision above about 47.
    {"rayDecay", &Bloom::rayDecay, -32.0, 32.0},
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
