#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

namespace sonarglow {

// One GET of a small document from the network, within bounds: at most kMaxBytes, a time-out over the
// whole transfer, redirects only within the same origin, TLS errors never ignored. It reports once,
// through `finished`, unless destroyed first: destruction cancels the transfer and reports nothing.
class FeedFetch : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kMaxBytes = 64 * 1024;

    // Starts the request at once on `network` (not owned, must outlive this object).
    FeedFetch(QNetworkAccessManager* network, const QUrl& url, int timeoutMs, QObject* parent = nullptr);
    ~FeedFetch() override;

Q_SIGNALS:
    // The document, or an empty body and the reason it could not be had (a sentence without a full stop).
    void finished(const QByteArray& body, const QString& error);

private:
    void onFinished();
    // Moves what arrived into the body; false when that made it too large (then reported as failed).
    bool takeArrived();
    void fail(const QString& error);
    static QString tooLarge();
    // Takes the reply out of service: no further signal of it reaches this object.
    void dropReply();

    QNetworkReply* m_reply = nullptr;
    QByteArray m_body;
    QTimer m_deadline;
    int m_timeoutMs;
};

} // namespace sonarglow
