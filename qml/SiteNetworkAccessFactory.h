#pragma once

#include "qml/SiteNetworkAccess.h"

#include <QQmlNetworkAccessManagerFactory>

namespace sonarglow {

// Hands the QML engine (and the welcome bridge) site-only network access. The engine calls create() on
// its own threads too (the image loader has one), so the factory only reads what it was built with.
// It must outlive the engine it is set on.
class SiteNetworkAccessFactory : public QQmlNetworkAccessManagerFactory {
public:
    explicit SiteNetworkAccessFactory(const QString& siteHost, const SiteNetworkAccess::Routes& routes = {},
                                      int idleTimeoutMs = SiteNetworkAccess::kIdleTimeoutMs);

    QNetworkAccessManager* create(QObject* parent) override;

    const QString& siteHost() const { return m_siteHost; }

private:
    const QString m_siteHost;
    const SiteNetworkAccess::Routes m_routes;
    const int m_idleTimeoutMs;
};

} // namespace sonarglow
