#pragma once

#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

namespace sonarglow {

// The only network the welcome window may use: https to the maker's site host or one of its
// subdomains. Everything else is refused with a reply that fails at once (qrc: and file: stay local).
// Redirects are never followed here: XMLHttpRequest and the image loader follow each hop themselves,
// so every hop comes back through createRequest and its host is checked again. A transfer that moves
// no bytes for the idle time-out is ended, and one whose body passes its bound (kMaxReplyBytes, or what
// the request's kMaxBytesAttribute says) is cut off and fails. An empty site host refuses every request.
class SiteNetworkAccess : public QNetworkAccessManager {
    Q_OBJECT
public:
    // Maps an allowed origin ("https://site.test") to the loopback origin that serves it
    // ("http://127.0.0.1:40123"). For tests only; the program routes nothing.
    using Routes = QHash<QString, QUrl>;

    static constexpr int kIdleTimeoutMs = 30000;
    // The most a reply's body may bring: far above a catalogue answer or a mark, far below what would
    // weigh on the program.
    static constexpr qint64 kMaxReplyBytes = 1024 * 1024;
    // A request's own bound on its body (a qint64 in bytes), for readers that expect more.
    static constexpr QNetworkRequest::Attribute kMaxBytesAttribute = QNetworkRequest::User;

    SiteNetworkAccess(const QString& siteHost, const Routes& routes, int idleTimeoutMs, QObject* parent);

    // https, and the host (in lower case) is the site host or ends with "." + the site host.
    static bool isSiteAddress(const QUrl& url, const QString& siteHost);

protected:
    QNetworkReply* createRequest(Operation operation, const QNetworkRequest& request,
                                 QIODevice* outgoingData) override;

private:
    // The address as the site knows it: a routed loopback address maps back to its origin.
    QUrl siteAddressOf(const QUrl& url) const;

    QString m_siteHost;
    Routes m_routes;
};

} // namespace sonarglow
