/*
 * Keeps the host, routes and time-out as constants and builds a new SiteNetworkAccess from them on
 * each create() call, owned by the given parent.
 */
#include "qml/SiteNetworkAccessFactory.h"

namespace sonarglow {

SiteNetworkAccessFactory::SiteNetworkAccessFactory(const QString& siteHost,
                                                   const SiteNetworkAccess::Routes& routes, int idleTimeoutMs)
    : m_siteHost(siteHost), m_routes(routes), m_idleTimeoutMs(idleTimeoutMs)
{
}

QNetworkAccessManager* SiteNetworkAccessFactory::create(QObject* parent)
{
    return new SiteNetworkAccess(m_siteHost, m_routes, m_idleTimeoutMs, parent);
}

} // namespace sonarglow
