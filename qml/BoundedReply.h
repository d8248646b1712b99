#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QPointer>

namespace sonarglow {

// Passes another reply's answer on, at most `maxBytes` of its body (by its declared length or by what
// arrives): past that the transfer is aborted and this reply fails without a status, as a lost
// connection does, and keeps none of the body. The other reply reads at most a small buffer ahead of
// this one, which takes what arrives at once, so no buffer grows past the bound however long the
// answer and however busy the reader. The other reply stays its manager's child (the manager deletes
// every reply it holds when it goes, in no fixed order); this one deletes it when done with it.
class BoundedReply : public QNetworkReply {
    Q_OBJECT
public:
    static constexpr qint64 kReadAheadBytes = 64 * 1024;

    BoundedReply(QNetworkReply* inner, qint64 maxBytes, QObject* parent);
    ~BoundedReply() override;

    void abort() override;
    qint64 bytesAvailable() const override;
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;

private:
    void takeMetaData();
    // False when the bound was passed (and this reply has failed).
    bool takeArrived();
    void onInnerFinished();
    void failTooLarge();
    void finishWith(NetworkError error, const QString& text);
    void dropInner();

    QPointer<QNetworkReply> m_inner;
    const qint64 m_maxBytes;
    qint64 m_arrived = 0;
    QByteArray m_unread;
};

} // namespace sonarglow
