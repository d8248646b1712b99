#pragma once

#include "app/RenderStyle.h"
#include "visualisers/Visualiser.h"

#include <QString>

#include <memory>
#include <span>
#include <variant>
#include <vector>

namespace sonarglow {

// One persisted field of a tuning block: its key name under the block's settings group and the member
// it fills. The field's default is that member's initialiser in RenderStyle.
template <typename Block>
struct TuningField
{
    constexpr TuningField(const char* name, int Block::*member) : name(name), intMember(member) {}
    constexpr TuningField(const char* name, double Block::*member) : name(name), doubleMember(member) {}
    constexpr TuningField(const char* name, bool Block::*member) : name(name), boolMember(member) {}

    const char* name;
    // Exactly one of the three is set.
    int Block::*intMember = nullptr;
    double Block::*doubleMember = nullptr;
    bool Block::*boolMember = nullptr;
};

// The persisted fields of one block, in the order their keys are read and written.
template <typename Block>
using TuningFields = std::span<const TuningField<Block>>;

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

} // namespace sonarglow
