#pragma once

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QVariant>

class QNetworkAccessManager;

namespace sonarglow {

class Analytics;
class Settings;
class SiteNetworkAccessFactory;

// The one object through which the welcome window reads and changes application state: the usage-data
// switch, the welcome-at-startup preference, the login item and the capture line. It opens links
// (tagging those to the maker's site with a campaign), keeps a disk cache of the catalogue's images
// (each downloaded at most once a run) and records the window's usage events. Published to QML as
// "welcome". Main thread only.
class WelcomeBridge : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool analyticsAvailable READ analyticsAvailable NOTIFY analyticsChanged)
    Q_PROPERTY(bool analyticsEnabled READ analyticsEnabled WRITE setAnalyticsEnabled NOTIFY analyticsChanged)
    Q_PROPERTY(QString version READ version CONSTANT)
    Q_PROPERTY(QString captureStatus READ captureStatus NOTIFY captureStatusChanged)
    Q_PROPERTY(bool showAtStartup READ showAtStartup WRITE setShowAtStartup NOTIFY showAtStartupChanged)
    Q_PROPERTY(bool openAtLoginAvailable READ openAtLoginAvailable CONSTANT)
    Q_PROPERTY(bool openAtLogin READ openAtLogin WRITE setOpenAtLogin NOTIFY openAtLoginChanged)

public:
    // A download larger than this is dropped; one of exactly this size is stored.
    static constexpr qint64 kMaxImageBytes = 8 * 1024 * 1024;
    // What a download holds before it is read; the rest waits in the socket.
    static constexpr qint64 kReadBufferBytes = 256 * 1024;
    // Redirects a download follows, each only to an address the cache accepts.
    static constexpr int kMaxRedirects = 5;

    // The site host is the network's: the same host the window's requests may reach. The factory
    // makes the bridge's own network access on the first download and must outlive the bridge.
    explicit WelcomeBridge(SiteNetworkAccessFactory& network, QObject* parent = nullptr);

    bool analyticsAvailable() const { return !m_analytics.isNull(); }
    bool analyticsEnabled() const;
    void setAnalyticsEnabled(bool on);
    QString version() const;
    QString captureStatus() const { return m_captureStatus; }
    bool showAtStartup() const;
    void setShowAtStartup(bool on);
    bool openAtLoginAvailable() const;
    bool openAtLogin() const;
    void setOpenAtLogin(bool on);

    // The file URL of the cached copy of an image on the maker's site (https on the site host or a
    // subdomain), or "" when there is none yet or the address is not one the cache accepts. The first
    // call for an address in a run also starts a download, which emits fileCached when it brings
    // something new.
    Q_INVOKABLE QString cachedFile(const QString& url);
    // Opens an http or https link in the browser; a link to the maker's site with a campaign gets the
    // campaign's tracking query and records that it was opened. Relative links are pages of the site.
    Q_INVOKABLE void openLink(const QString& link, const QString& campaign);
    Q_INVOKABLE void newsletterSubmitted();
    Q_INVOKABLE void promoClicked(const QString& product);
    // Whether an image address is one the cache accepts (https on the site host or a subdomain): the
    // only images the window loads, its products' marks included.
    Q_INVOKABLE bool isSiteImage(const QString& url) const;

    // For the hosting code.
    void setAnalytics(Analytics* analytics);
    void setSettings(Settings* settings);
    void setCaptureStatus(const QString& text);
    // Records that the window was shown: "menu", "first_run" or "startup".
    void shown(const QString& mode);

    // The cache's file name of a download: the address's key, the content's hash and the address's
    // suffix (only letters and digits, up to eight; else none).
    static QString cacheFileName(const QString& url, const QByteArray& content);
    // Where the cached images lie: the writable cache location's "store" folder.
    static QString cacheDirectory();

Q_SIGNALS:
    void analyticsChanged();
    void captureStatusChanged();
    void showAtStartupChanged();
    void openAtLoginChanged();
    void fileCached(const QString& url, const QString& localUrl);

private:
    void event(const char* name, const QMap<QString, QVariant>& properties);
    void refresh(const QString& url, const QString& existingPath);
    // One hop of a download of url, now at address.
    void fetch(const QString& url, const QUrl& address, const QString& existingPath, int redirects);
    void store(const QString& url, const QByteArray& content, const QString& existingPath);
    QUrl tagSiteLink(const QString& link, const QString& campaign) const;
    bool isSiteLink(const QUrl& url) const;

    SiteNetworkAccessFactory& m_factory;
    const QString m_siteHost;
    QPointer<Analytics> m_analytics;
    QPointer<Settings> m_settings;
    QString m_captureStatus;
    QNetworkAccessManager* m_network = nullptr;
    // The addresses, as passed to cachedFile, whose download was started in this run.
    QSet<QString> m_refreshed;
};

} // namespace sonarglow
