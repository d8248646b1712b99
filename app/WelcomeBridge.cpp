#include "app/WelcomeBridge.h"

#include "app/Settings.h"
#include "qml/SiteNetworkAccessFactory.h"
#include "services/Analytics.h"
#include "services/LoginItem.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrlQuery>

#include <memory>

namespace sonarglow {

namespace {

QString cacheKey(const QString& url)
{
    return QString::fromLatin1(QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha1).toHex().left(16));
}

// The suffix of the address's decoded path, kept only when it is plain: a decoded path can carry a NUL,
// a newline or anything else into a file name.
QString plainSuffix(const QString& url)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9]{1,8}$"));
    const QString suffix = QFileInfo(QUrl(url, QUrl::TolerantMode).path(QUrl::FullyDecoded)).suffix();
    return plain.match(suffix).hasMatch() ? suffix : QString();
}

} // namespace

WelcomeBridge::WelcomeBridge(SiteNetworkAccessFactory& network, QObject* parent)
    : QObject(parent), m_factory(network), m_siteHost(network.siteHost())
{
}

bool WelcomeBridge::analyticsEnabled() const
{
    return m_analytics && m_analytics->enabled();
}

void WelcomeBridge::setAnalyticsEnabled(bool on)
{
    // The service's enabledChanged reaches analyticsChanged through the connection of setAnalytics.
    if (m_analytics && m_analytics->enabled() != on)
        m_analytics->setEnabled(on);
}

QString WelcomeBridge::version() const
{
    return QCoreApplication::applicationVersion();
}

bool WelcomeBridge::showAtStartup() const
{
    return m_settings ? m_settings->welcomeAtStartup() : true;
}

void WelcomeBridge::setShowAtStartup(bool on)
{
    if (m_settings)
        m_settings->setWelcomeAtStartup(on);
}

bool WelcomeBridge::openAtLoginAvailable() const
{
    return launchAtLogin::supported();
}

bool WelcomeBridge::openAtLogin() const
{
    return launchAtLogin::supported() && launchAtLogin::isEnabled();
}

void WelcomeBridge::setOpenAtLogin(bool on)
{
    if (!launchAtLogin::supported())
        return;
    // Every write records and notifies, also one that changes nothing: the state read back is what the
    // system now holds, and the switch shows it.
    const bool state = launchAtLogin::setEnabled(on);
    event("login_item_toggled", {{QStringLiteral("on"), state ? QStringLiteral("1") : QStringLiteral("0")}});
    emit openAtLoginChanged();
}

void WelcomeBridge::setAnalytics(Analytics* analytics)
{
    m_analytics = analytics;
    if (analytics) {
        connect(analytics, &Analytics::enabledChanged, this, &WelcomeBridge::analyticsChanged);
        connect(analytics, &QObject::destroyed, this, &WelcomeBridge::analyticsChanged);
    }
    emit analyticsChanged();
}

void WelcomeBridge::setSettings(Settings* settings)
{
    m_settings = settings;
    if (settings)
        connect(settings, &Settings::welcomeAtStartupChanged, this, &WelcomeBridge::showAtStartupChanged);
    emit showAtStartupChanged();
}

void WelcomeBridge::setCaptureStatus(const QString& text)
{
    if (text == m_captureStatus)
        return;
    m_captureStatus = text;
    emit captureStatusChanged();
}

void WelcomeBridge::shown(const QString& mode)
{
    event("welcome_shown", {{QStringLiteral("mode"), mode}});
}

void WelcomeBridge::newsletterSubmitted()
{
    event("newsletter_submitted", {});
}

void WelcomeBridge::promoClicked(const QString& product)
{
    event("promo_clicked", {{QStringLiteral("product"), product}});
}

void WelcomeBridge::event(const char* name, const QMap<QString, QVariant>& properties)
{
    if (m_analytics)
        m_analytics->event(QString::fromLatin1(name), properties);
}

// ---- links

QUrl WelcomeBridge::tagSiteLink(const QString& link, const QString& campaign) const
{
    QUrl url(link, QUrl::TolerantMode);
    if (url.isRelative())
        url = QUrl(QStringLiteral("https://%1/").arg(m_siteHost)).resolved(url);
    if (!isSiteLink(url) || campaign.isEmpty())
        return url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(m_siteHost);
    QUrlQuery query(url);
    for (const QString& key : {QStringLiteral("utm_source"), QStringLiteral("utm_medium"), QStringLiteral("utm_campaign")})
        query.removeAllQueryItems(key);
    query.addQueryItem(QStringLiteral("utm_source"), QStringLiteral("sonarglow"));
    query.addQueryItem(QStringLiteral("utm_medium"), QStringLiteral("app"));
    query.addQueryItem(QStringLiteral("utm_campaign"), campaign);
    url.setQuery(query);
    return url;
}

bool WelcomeBridge::isSiteLink(const QUrl& url) const
{
    if (m_siteHost.isEmpty())
        return false;
    if (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http"))
        return false;
    const QString host = url.host(QUrl::FullyDecoded);
    if (host != m_siteHost && host != QLatin1String("www.") + m_siteHost)
        return false;
    const QString path = url.path(QUrl::FullyDecoded);
    return path != QLatin1String("/activate") && !path.startsWith(QLatin1String("/activate/"))
        && !path.startsWith(QLatin1String("/api/"));
}

void WelcomeBridge::openLink(const QString& link, const QString& campaign)
{
    // An empty address (a link whose setting is empty) would resolve to the site's home page.
    if (link.trimmed().isEmpty())
        return;
    const QUrl url = tagSiteLink(link, campaign);
    // Addresses come from the network too (the catalogue's products): only web pages are opened, never
    // a file, a share or a custom scheme's handler. Without a site host a relative link has no host.
    if ((url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")) || url.host().isEmpty())
        return;
    if (QDesktopServices::openUrl(url) && isSiteLink(url) && !campaign.isEmpty())
        event("website_link_opened", {{QStringLiteral("source"), campaign}});
}

// ---- image cache

QString WelcomeBridge::cacheDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/store");
}

QString WelcomeBridge::cacheFileName(const QString& url, const QByteArray& content)
{
    const QString suffix = plainSuffix(url);
    return cacheKey(url) + QLatin1Char('-')
        + QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha1).toHex().left(12))
        + (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
}

bool WelcomeBridge::isSiteImage(const QString& url) const
{
    return SiteNetworkAccess::isSiteAddress(QUrl(url, QUrl::TolerantMode), m_siteHost);
}

QString WelcomeBridge::cachedFile(const QString& url)
{
    if (!isSiteImage(url))
        return QString();
    const QString directory = cacheDirectory();
    const QStringList copies = QDir(directory).entryList({cacheKey(url) + QStringLiteral("-*")}, QDir::Files, QDir::Unsorted);
    const QString existing = copies.isEmpty() ? QString() : directory + QLatin1Char('/') + copies.first();
    if (!m_refreshed.contains(url)) {
        m_refreshed.insert(url);
        refresh(url, existing);
    }
    return existing.isEmpty() ? QString() : QUrl::fromLocalFile(existing).toString();
}

void WelcomeBridge::refresh(const QString& url, const QString& existingPath)
{
    fetch(url, QUrl(url, QUrl::TolerantMode), existingPath, 0);
}

// Every failure here is silent and keeps the old copy: a refused or failed hop, a redirect off the site
// or past the limit, a status other than 2xx, an empty body, one past the size limit (by its declared
// length or by what arrives, so it is never buffered whole) and a stall past the idle time-out.
void WelcomeBridge::fetch(const QString& url, const QUrl& address, const QString& existingPath, int redirects)
{
    if (!m_network)
        m_network = m_factory.create(this);
    QNetworkRequest request(address);
    request.setAttribute(SiteNetworkAccess::kMaxBytesAttribute, kMaxImageBytes);
    QNetworkReply* reply = m_network->get(request);
    // Bounded, so a body that never ends waits in the server's socket, not in our memory, while this
    // thread is busy.
    reply->setReadBufferSize(kReadBufferBytes);
    auto body = std::make_shared<QByteArray>();
    connect(reply, &QNetworkReply::metaDataChanged, this, [reply] {
        if (reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > kMaxImageBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::readyRead, this, [reply, body] {
        body->append(reply->readAll());
        if (body->size() > kMaxImageBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, body, url, address, existingPath, redirects] {
        reply->deleteLater();
        if (reply->error() != QNetworkReply::NoError)
            return;
        const QVariant target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute);
        if (target.isValid()) {
            const QUrl next = address.resolved(target.toUrl());
            if (redirects < kMaxRedirects && SiteNetworkAccess::isSiteAddress(next, m_siteHost))
                fetch(url, next, existingPath, redirects + 1);
            return;
        }
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status < 200 || status > 299)
            return;
        body->append(reply->readAll());
        if (body->isEmpty() || body->size() > kMaxImageBytes)
            return;
        store(url, *body, existingPath);
    });
}

void WelcomeBridge::store(const QString& url, const QByteArray& content, const QString& existingPath)
{
    const QString path = cacheDirectory() + QLatin1Char('/') + cacheFileName(url, content);
    if (path == existingPath)
        return; // the cached copy is current
    if (!QDir().mkpath(cacheDirectory()))
        return;
    // Written through a temporary file and renamed, so a reader never sees part of it.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit())
        return;
    if (!existingPath.isEmpty())
        QFile::remove(existingPath);
    emit fileCached(url, QUrl::fromLocalFile(path).toString());
}

} // namespace sonarglow
