/*
 * Stands in for a replaceable form: setters store what they are given and pass it on, getters ask
 * the form or answer with an empty value when there is none. review() takes the current offer, has
 * StatusItemPlace decide and calls moveTo() to swap forms when needed; reviewSoon() gets there
 * through the single-shot timer.
 */
#include "platform/shell/SwitchingStatusItem.h"

#include <QTimer>
#include <QtGlobal>

namespace sonarglow {

SwitchingStatusItem::SwitchingStatusItem(Offer offer, Maker maker, double lengthPt, double heightPt, QObject* parent)
    : StatusItem(parent)
    , m_offer(std::move(offer))
    , m_maker(std::move(maker))
    , m_settle(new QTimer(this))
    , m_lengthPt(lengthPt)
    , m_heightPt(heightPt)
{
    m_settle->setSingleShot(true);
    m_settle->setInterval(settleMs);
    connect(m_settle, &QTimer::timeout, this, &SwitchingStatusItem::review);
    // The first decision runs inside the constructor, so both callbacks must be ready to be called
    // by then.
    review();
}

SwitchingStatusItem::~SwitchingStatusItem() = default;

void SwitchingStatusItem::review()
{
    const StatusItemPlace::Offer offer = m_offer();
    const Place place = StatusItemPlace::decide(offer);
    // m_place holds the place reached, not the one wanted: after the maker returned null it is
    // Nowhere, so the next review that decides on a real place tries again.
    if (m_decided && place == m_place)
        return;
    moveTo(place, offer);
}

void SwitchingStatusItem::reviewSoon()
{
    // Starting a running timer restarts it: a burst of changes gives one review.
    m_settle->start();
}

void SwitchingStatusItem::moveTo(Place place, const StatusItemPlace::Offer& offer)
{
    // The old form leaves first: a tray must never hold the item twice.
    if (m_form) {
        // Cut off first, so nothing the old form emits while being destroyed is passed on.
        m_form->disconnect(this);
        m_form.reset();
    }
    // m_decided is still false on the first call, which tells the maker that this is the first
    // form; it must be set only afterwards.
    if (place != Place::Nowhere)
        m_form = m_maker(place, m_lengthPt, m_heightPt, m_decided);
    const Place reached = m_form ? place : Place::Nowhere;
    // A retry that fails again goes from Nowhere to Nowhere and is not logged twice.
    const bool moved = !m_decided || reached != m_place;
    m_place = reached;
    m_decided = true;
    if (m_form) {
        connect(m_form.get(), &StatusItem::activated, this, &StatusItem::activated);
        connect(m_form.get(), &StatusItem::backingPropertiesChanged, this, &StatusItem::backingPropertiesChanged);
        if (!m_contents.isNull())
            m_form->setContents(m_contents);
    }
    if (moved)
        qInfo("%s", qPrintable(StatusItemPlace::describe(m_place, offer)));
    emit backingPropertiesChanged();
}

void SwitchingStatusItem::setLength(double lengthPt)
{
    m_lengthPt = lengthPt;
    if (m_form)
        m_form->setLength(lengthPt);
}

double SwitchingStatusItem::length() const
{
    return m_lengthPt;
}

void SwitchingStatusItem::setHeight(double heightPt)
{
    m_heightPt = heightPt;
    if (m_form)
        m_form->setHeight(heightPt);
}

bool SwitchingStatusItem::isVisible() const
{
    return m_form && m_form->isVisible();
}

std::optional<QRectF> SwitchingStatusItem::windowFrame() const
{
    return m_form ? m_form->windowFrame() : std::nullopt;
}

std::optional<ShellScreen> SwitchingStatusItem::screen() const
{
    return m_form ? m_form->screen() : std::nullopt;
}

void SwitchingStatusItem::setContents(const QImage& image)
{
    m_contents = image;
    if (m_form)
        m_form->setContents(image);
}

double SwitchingStatusItem::cellSize() const
{
    return m_form ? m_form->cellSize() : 0.0;
}

int SwitchingStatusItem::maxFrameRate() const
{
    return m_form ? m_form->maxFrameRate() : 0;
}

std::optional<QColor> SwitchingStatusItem::background() const
{
    return m_form ? m_form->background() : std::nullopt;
}

std::optional<QPointF> SwitchingStatusItem::menuAnchor() const
{
    return m_form ? m_form->menuAnchor() : std::nullopt;
}

bool SwitchingStatusItem::isShownNowhere() const
{
    // Asks the form rather than m_place, which still names the old place while moveTo() is making
    // a new form.
    return !m_form;
}

} // namespace sonarglow
