/*
 * Keeps the looks' tuning in memory and mirrors each change into the preferences. load() fills the
 * memory copy and has to run before saved values can show up; after that, styles are filled from
 * memory alone. A setter changes no surface by itself: the new block is seen when a surface's
 * style is next rebuilt.
 */
#include "app/LookTuning.h"

#include "app/IntegerSwitch.h"
#include "app/Settings.h"
#include "visualisers/Looks.h"

namespace sonarglow {

LookTuning::LookTuning(const AppOptions& options, Settings& settings)
    : m_options(options)
    , m_settings(settings)
{
}

void LookTuning::load()
{
    m_strands = m_settings.strands();
    m_ridge = m_settings.ridge();
    m_lines = m_settings.lines();
    m_mirror = m_settings.mirror();
    m_ring = m_settings.ring();

    // Gives every look an entry, with its own glow defaults passed along for what the preferences
    // do not hold.
    for (const Look& look : Looks::all())
        m_blooms.insert(look.id, m_settings.bloom(look.id, defaultBloomFor(look.id)));

    // A run-only override of the strand count; it reaches the preferences only through the tuning panel.
    int strandCount = 0;
    // Has to follow the reading of the strands block, which would otherwise overwrite it. "12"
    // sets 12 strands; "0" or "many" keeps the saved count.
    if (integerSwitch("SONARGLOW_STRANDS", &strandCount) && strandCount >= 1)
        m_strands.count = strandCount;
}

QString LookTuning::activeVizId() const
{
    return m_options.viz.isEmpty() ? m_settings.vizStyle() : m_options.viz;
}

RenderStyle::Bloom LookTuning::defaultBloomFor(const QString& id)
{
    const Look* look = Looks::find(id);
    RenderStyle::Bloom bloom;
    // An unknown id has no look and so gets no glow.
    bloom.enabled = look && look->glowsByDefault;
    return bloom;
}

RenderStyle::Bloom LookTuning::bloomFor(const QString& id) const
{
    const auto found = m_blooms.constFind(id);
    return found != m_blooms.cend() ? *found : defaultBloomFor(id);
}

void LookTuning::applyTo(RenderStyle& style) const
{
    style.strands = m_strands;
    style.ridge = m_ridge;
    style.lines = m_lines;
    style.mirror = m_mirror;
    style.ring = m_ring;
    style.bloom = bloomFor(activeVizId());
}

template <typename Block>
void LookTuning::putInForce(Block& inForce, const Block& block, void (Settings::*store)(const Block&))
{
    // Takes effect in memory first, then goes through the given Settings setter, so both hold the
    // same block.
    inForce = block;
    (m_settings.*store)(block);
}

void LookTuning::setStrands(const RenderStyle::Strands& block)
{
    putInForce(m_strands, block, &Settings::setStrands);
}

void LookTuning::setRidge(const RenderStyle::Ridge& block)
{
    putInForce(m_ridge, block, &Settings::setRidge);
}

void LookTuning::setLines(const RenderStyle::Lines& block)
{
    putInForce(m_lines, block, &Settings::setLines);
}

void LookTuning::setMirror(const RenderStyle::Mirror& block)
{
    putInForce(m_mirror, block, &Settings::setMirror);
}

void LookTuning::setRing(const RenderStyle::Ring& block)
{
    putInForce(m_ring, block, &Settings::setRing);
}

void LookTuning::setBloom(const QString& id, const RenderStyle::Bloom& block)
{
    m_blooms.insert(id, block);
    m_settings.setBloom(id, block);
}

void LookTuning::reset()
{
    m_settings.resetVisualiserParameters();
    m_strands = {};
    m_ridge = {};
    m_lines = {};
    m_mirror = {};
    m_ring = {};
    // With no entries left, bloomFor() falls back to each look's defaults until setBloom() or
    // load() adds entries again.
    m_blooms.clear();
}

} // namespace sonarglow
