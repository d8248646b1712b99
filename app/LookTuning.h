#pragma once

#include "app/AppOptions.h"
#include "app/RenderStyle.h"

#include <QHash>
#include <QString>

namespace sonarglow {

class Settings;

// Which look is in force and how the looks are tuned: the five tuning blocks and each look's glow
// block, read from the preferences once and stored there whenever one of them is changed. Every
// surface's style takes its blocks from here. Main thread only.
class LookTuning {
public:
    // Starts with the block defaults and no glow blocks; nothing is read yet.
    LookTuning(const AppOptions& options, Settings& settings);

    // Reads the blocks and every look's glow from the preferences, then the environment's strand count
    // ("SONARGLOW_STRANDS", a whole number of at least 1), which lives in memory only.
    void load();

    // The option's look for this run, else the saved one.
    QString activeVizId() const;
    // The glow defaults of a look: on only for the looks that glow out of the box.
    static RenderStyle::Bloom defaultBloomFor(const QString& id);
    // The look's glow block in force, else its defaults.
    RenderStyle::Bloom bloomFor(const QString& id) const;
    // The glow block of each look, by look id; empty after a reset.
    const QHash<QString, RenderStyle::Bloom>& blooms() const { return m_blooms; }

    const RenderStyle::Strands& strands() const { return m_strands; }
    const RenderStyle::Ridge& ridge() const { return m_ridge; }
    const RenderStyle::Lines& lines() const { return m_lines; }
    const RenderStyle::Mirror& mirror() const { return m_mirror; }
    const RenderStyle::Ring& ring() const { return m_ring; }
    // Copies the five blocks and the active look's glow into a style.
    void applyTo(RenderStyle& style) const;

    // Each puts a block in force and stores every field of it.
    void setStrands(const RenderStyle::Strands& block);
    void setRidge(const RenderStyle::Ridge& block);
    void setLines(const RenderStyle::Lines& block);
    void setMirror(const RenderStyle::Mirror& block);
    void setRing(const RenderStyle::Ring& block);
    void setBloom(const QString& id, const RenderStyle::Bloom& block);
    // Forgets all tuning, stored and in force: every block back to its defaults, every look to its
    // default glow, and the environment's strand count gone.
    void reset();

private:
    template <typename Block>
    void putInForce(Block& inForce, const Block& block, void (Settings::*store)(const Block&));

    const AppOptions& m_options;
    Settings& m_settings;
    RenderStyle::Strands m_strands;
    RenderStyle::Ridge m_ridge;
    RenderStyle::Lines m_lines;
    RenderStyle::Mirror m_mirror;
    RenderStyle::Ring m_ring;
    QHash<QString, RenderStyle::Bloom> m_blooms;
};

} // namespace sonarglow
