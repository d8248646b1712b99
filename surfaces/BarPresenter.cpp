#include "surfaces/BarPresenter.h"

namespace sonarglow {

BarPresenter::BarPresenter(QObject* parent)
    : QObject(parent)
{
}

BarPresenter::~BarPresenter() = default;

// The strip presenter is not built yet; App drops a null presenter.
std::unique_ptr<BarPresenter> BarPresenter::create(QObject*)
{
    return nullptr;
}

bool BarPresenter::prefersCompact() const
{
    return false;
}

bool BarPresenter::isObscured() const
{
    return false;
}

void BarPresenter::setMenu(const QList<MenuItem>&)
{
}

bool BarPresenter::isMenuOpen() const
{
    return false;
}

} // namespace sonarglow
