#pragma once

#include "services/AppUpdater.h"

#include <QNetworkAccessManager>
#include <QPointer>
#include <QUrl>
#include <QVersionNumber>

class QMessageBox;

namespace sonarglow {

class FeedFetch;

// Updates from a small feed: a JSON object {"version": "0.4.0", "page": "https://…"} at a fixed
// address. A check fetches it and says in a window whether a newer version exists, offering to open its
// release page in the browser. It never downloads or runs anything itself.
class FeedUpdater : public AppUpdater {
    Q_OBJECT
public:
    static constexpr int kTimeoutMs = 15000;

    // What a feed says, judged against the running version.
    struct Verdict {
        // NewerWithoutPage: a newer version exists, but its release page is not one this updater opens.
        enum class Kind { Newer, NewerWithoutPage, UpToDate, Failed };
        Kind kind = Kind::Failed;
        QString version; // the feed's version, when it has one
        QUrl page;       // the release page, for Newer
        QString reason;  // why the check failed, or why the page cannot be opened
    };

    // `feed` must pass isAcceptableFeed; `currentVersion` is the running program's.
    FeedUpdater(const QUrl& feed, const QString& currentVersion, int timeoutMs, QObject* parent = nullptr);
    // Cancels a running check and closes its window; nothing is emitted from here on.
    ~FeedUpdater() override;

    // Whether an address may serve as the feed: https, or http on a loopback host.
    static bool isAcceptableFeed(const QUrl& url);
    // The verdict on a feed's body. Its version must be a version number as a whole; a newer version's
    // page is offered only when it is an https address on the feed's own host.
    static Verdict judge(const QByteArray& body, const QUrl& feed, const QVersionNumber& current);

    bool canCheckForUpdates() const override { return m_fetch == nullptr; }

public Q_SLOTS:
    // Starts a check unless one runs; the result appears in a window of its own, without blocking.
    void checkForUpdates() override;
    // Stored only: this updater checks when asked.
    void setAutomaticChecksEnabled(bool enabled) override;

private:
    void onFetched(const QByteArray& body, const QString& error);
    void show(const Verdict& verdict);

    QUrl m_feed;
    QVersionNumber m_current;
    int m_timeoutMs;
    bool m_automaticChecks = false;
    QNetworkAccessManager m_network;
    FeedFetch* m_fetch = nullptr; // a child while a check runs
    QPointer<QMessageBox> m_window;
};

} // namespace sonarglow
