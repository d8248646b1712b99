/*
 * Supplies the answers of a presenter that overrides none of the optional operations: room enough,
 * not obscured, no cell, no known background, and a menu that is ignored and never open.
 */
#include "surfaces/BarPresenter.h"

namespace sonarglow {

BarPresenter::BarPresenter(QObject* parent)
    : QObject(parent)
{
}

BarPresenter::~BarPresenter() = default;

bool BarPresenter::prefersCompact() const
{
    return false;
}

bool BarPresenter::isObscured() const
{
    return false;
}

double BarPresenter::cellSizePt() const
{
    return 0.0;
}

std::optional<QColor> BarPresenter::backgroundColour() const
{
    return std::nullopt;
}

void BarPresenter::setMenu(const QList<MenuItem>&)
{
}

bool BarPresenter::isMenuOpen() const
{
    return false;
}

} // namespace sonarglow
