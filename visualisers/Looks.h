#pragma once

#include "app/RenderStyle.h"
#include "visualisers/TuningBounds.h"
#include "visualisers/Visualiser.h"

#include <QString>

#include <memory>
#include <span>
#include <type_traits>
#include <variant>
#include <vector>

namespace sonarglow {

// One persisted field of a tuning block: its key name under the block's settings group and the member
// it fills. The field's default is that member's initialiser in RenderStyle. A number field also carries
// the range in which its look's arithmetic holds (TuningBounds.h); the range always holds the tuning
// panel's, so it only ever changes hand-edited values.
template <typename Block>
struct TuningField
{
    constexpr TuningField(const char* name, int Block::*member) : name(name), intMember(member) {}
    constexpr TuningField(const char* name, double Block::*member, double lowest, double highest)
        : name(name), doubleMember(member), lowest(lowest), highest(highest)
    {
    }
    constexpr TuningField(const char* name, bool Block::*member) : name(name), boolMember(member) {}

    const char* name;
    // Exactly one of the three is set.
    int Block::*intMember = nullptr;
    double Block::*doubleMember = nullptr;
    bool Block::*boolMember = nullptr;
    double lowest = 0.0;  // bounds of a number field
    double highest = 0.0;
};

// The persisted fields of one block, in the order their keys are read and written.
template <typename Block>
using TuningFields = std::span<const TuningField<Block>>;

// The block with each number field held within its bounds: a value that is not a number takes the
// field's default, one past a bound takes that bound, and one between them stays as it is.
template <typename Block>
Block withinBounds(Block block, TuningFields<Block> fields)
{
    const Block defaults{};
    for (const TuningField<Block>& field : fields) {
        if (field.doubleMember)
            block.*field.doubleMember = tuning::bounded(block.*field.doubleMember, field.lowest, field.highest,
                                                        defaults.*field.doubleMember);
    }
    return block;
}

// The field table of the style's block that a look tunes, or nothing for a look without one.
using TuningTable = std::variant<std::monostate, TuningFields<RenderStyle::Strands>, TuningFields<RenderStyle::Ridge>,
                                 TuningFields<RenderStyle::Lines>, TuningFields<RenderStyle::Mirror>,
                                 TuningFields<RenderStyle::Ring>>;

// One entry of the catalogue of looks.
struct Look
{
    // Stored in "appearance/visualiser" and sent as "viz:" + id; also the settings group of its tuning
    // block and the look's part of its glow keys ("bloom/" + id).
    QString id;
    QString title;                          // its name in the menu and in the tuning panel
    std::unique_ptr<Visualiser> (*make)();  // a new renderer of the look, whether or not it can draw here
    bool needsGpu = false;                  // drawn on the GPU; the caller decides whether one is there
    bool glowsByDefault = false;            // its glow block is on out of the box
    TuningTable tuning;

    bool isTunable() const { return !std::holds_alternative<std::monostate>(tuning); }
    // The field table of Block when this look tunes that block, else empty.
    template <typename Block>
    TuningFields<Block> fields() const
    {
        const TuningFields<Block>* table = std::get_if<TuningFields<Block>>(&tuning);
        return table ? *table : TuningFields<Block>();
    }
};

// The catalogue of looks: the one place that names them. The menu, the tuning panel, the preferences
// and the renderer factory all read it; adding a look is one entry here plus its renderer. A scope of
// static functions over one table that is built on first use and never changes.
class Looks
{
public:
    Looks() = delete;

    // Every look, in the menu's order.
    static const std::vector<Look>& all();
    // The look with exactly this id (case-sensitive), or null.
    static const Look* find(const QString& id);
    // "bars": the saved look until another is chosen, and the one drawn for an id that names no look.
    static const Look& fallback();
    // The look that tunes the style's block of type Block (RenderStyle::Strands, ...).
    template <typename Block>
    static const Look& tunedWith();
    // The fields of every look's glow block, the switch first.
    static TuningFields<RenderStyle::Bloom> glowFields();
    // The field table of a block of the style: a look's tuning block or the glow.
    template <typename Block>
    static TuningFields<Block> fieldsOf();
    // The block as its look (or the glow) draws it: every number field within its bounds.
    template <typename Block>
    static Block bounded(const Block& block)
    {
        return withinBounds(block, fieldsOf<Block>());
    }
};

template <typename Block>
const Look& Looks::tunedWith()
{
    const std::vector<Look>& looks = all();
    for (const Look& look : looks) {
        if (!look.fields<Block>().empty())
            return look;
    }
    // Not reached: every block of the style has its look in the catalogue.
    return looks.front();
}

template <typename Block>
TuningFields<Block> Looks::fieldsOf()
{
    if constexpr (std::is_same_v<Block, RenderStyle::Bloom>)
        return glowFields();
    else
        return tunedWith<Block>().template fields<Block>();
}

} // namespace sonarglow
