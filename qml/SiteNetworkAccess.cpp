/*
 * Decides for each outgoing request whether it stays local, is refused or is sent. Local schemes
 * go straight to the base manager, addresses outside the site get a RefusedReply, and the rest are
 * sent with their reply wrapped in a BoundedReply. Routed addresses are first turned back into
 * their site origin, so the host check works on the address as the site knows it.
 */
#include "qml/SiteNetworkAccess.h"

#include "qml/BoundedReply.h"

#include <QMetaObject>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace sonarglow {

namespace {

// The answer to a request that may not leave the program: it fails with "access denied" on the next
// pass of the event loop, after the caller has connected to it, and carries no data.
class RefusedReply : public QNetworkReply {
public:
    RefusedReply(QNetworkAccessManager::Operation operation, const QNetworkRequest& request, QObject* parent)
        : QNetworkReply(parent)
    {
        setRequest(request);
        setUrl(request.url());
        setOperation(operation);
        setError(ContentAccessDenied, QStringLiteral("Only the maker's site may be reached"));
        open(ReadOnly | Unbuffered);
        setFinished(true);
        // The reply is finished from construction on; only its signals wait. With this as the
        // context object, deleting the reply first cancels them.
        QMetaObject::invokeMethod(this, [this] {
            emit errorOccurred(error());
            emit finished();
        }, Qt::QueuedConnection);
    }

    void abort() override {}
    qint64 bytesAvailable() const override { return 0; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
};

QString originOf(const QUrl& url)
{
    return url.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment)
        .toString();
}

bool sameOrigin(const QUrl& a, const QUrl& b)
{
    return a.scheme() == b.scheme() && a.host() == b.host() && a.port() == b.port();
}

QUrl withOrigin(QUrl url, const QUrl& origin)
{
    url.setScheme(origin.scheme());
    url.setHost(origin.host());
    url.setPort(origin.port());
    return url;
}

} // namespace

// The site host is lowered once here, because isSiteAddress lowers only the host of the URL.
SiteNetworkAccess::SiteNetworkAccess(const QString& siteHost, const Routes& routes, int idleTimeoutMs,
                                     QObject* parent)
    : QNetworkAccessManager(parent), m_siteHost(siteHost.toLower()), m_routes(routes)
{
    setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    setTransferTimeout(idleTimeoutMs);
}

bool SiteNetworkAccess::isSiteAddress(const QUrl& url, const QString& siteHost)
{
    if (siteHost.isEmpty() || url.scheme() != QLatin1String("https"))
        return false;
    const QString host = url.host(QUrl::FullyDecoded).toLower();
    // The leading dot keeps "notsite.test" from passing for "site.test", while "a.site.test"
    // passes.
    return host == siteHost || host.endsWith(QLatin1Char('.') + siteHost);
}

QUrl SiteNetworkAccess::siteAddressOf(const QUrl& url) const
{
    for (auto route = m_routes.constBegin(); route != m_routes.constEnd(); ++route) {
        if (sameOrigin(url, route.value()))
            return withOrigin(url, QUrl(route.key()));
    }
    return url;
}

QNetworkReply* SiteNetworkAccess::createRequest(Operation operation, const QNetworkRequest& request,
                                                QIODevice* outgoingData)
{
    const QString scheme = request.url().scheme();
    if (scheme == QLatin1String("qrc") || scheme == QLatin1String("file"))
        return QNetworkAccessManager::createRequest(operation, request, outgoingData);

    const QUrl address = siteAddressOf(request.url());
    if (!isSiteAddress(address, m_siteHost))
        return new RefusedReply(operation, request, this);

    QNetworkRequest sent(request);
    // A request may ask for its own redirect policy; here every hop is the caller's to follow.
    sent.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    const auto route = m_routes.constFind(originOf(address));
    sent.setUrl(route == m_routes.constEnd() ? address : withOrigin(address, route.value()));
    const QVariant bound = request.attribute(kMaxBytesAttribute);
    return new BoundedReply(QNetworkAccessManager::createRequest(operation, sent, outgoingData),
                            bound.isValid() ? bound.toLongLong() : kMaxReplyBytes, this);
}

} // namespace sonarglow
