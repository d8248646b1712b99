/*
 * Relays an inner network reply through its signals while counting the body against a fixed bound.
 * Headers and attributes are copied across first, then arrived bytes move into m_unread, from
 * which readData serves the reader. Success, failure and cancelling all let go of the inner reply
 * through dropInner, which clears m_inner so that a late call to onInnerFinished finds nothing
 * left to do.
 */
#include "qml/BoundedReply.h"

#include <algorithm>
#include <cstring>

namespace sonarglow {

namespace {

// The attributes of an answer that its readers look at.
constexpr QNetworkRequest::Attribute kAnswerAttributes[] = {
    QNetworkRequest::HttpStatusCodeAttribute,      QNetworkRequest::HttpReasonPhraseAttribute,
    QNetworkRequest::RedirectionTargetAttribute,   QNetworkRequest::ConnectionEncryptedAttribute,
    QNetworkRequest::SourceIsFromCacheAttribute,   QNetworkRequest::HttpPipeliningWasUsedAttribute,
    QNetworkRequest::Http2WasUsedAttribute,        QNetworkRequest::OriginalContentLengthAttribute,
};

} // namespace

BoundedReply::BoundedReply(QNetworkReply* inner, qint64 maxBytes, QObject* parent)
    : QNetworkReply(parent), m_inner(inner), m_maxBytes(maxBytes)
{
    setRequest(m_inner->request());
    setUrl(m_inner->url());
    setOperation(m_inner->operation());
    open(ReadOnly | Unbuffered);
    m_inner->setReadBufferSize(kReadAheadBytes);
    // A POST starts its transfer from the event loop, after this; a size set before that start bounds
    // only the hand-over, not the transfer thread's reading, so it is set again once the transfer runs.
    QMetaObject::invokeMethod(m_inner, [inner = m_inner] { inner->setReadBufferSize(kReadAheadBytes); },
                              Qt::QueuedConnection);
    connect(m_inner, &QNetworkReply::metaDataChanged, this, [this] {
        takeMetaData();
        // Reads the length from the headers just copied. A missing length converts to 0 and passes
        // here, which leaves the bound to the byte count in takeArrived.
        if (header(QNetworkRequest::ContentLengthHeader).toLongLong() > m_maxBytes) {
            failTooLarge();
            return;
        }
        emit metaDataChanged();
    });
    connect(m_inner, &QNetworkReply::readyRead, this, [this] {
        if (takeArrived())
            emit readyRead();
    });
    connect(m_inner, &QNetworkReply::downloadProgress, this, &QNetworkReply::downloadProgress);
    connect(m_inner, &QNetworkReply::uploadProgress, this, &QNetworkReply::uploadProgress);
    connect(m_inner, &QNetworkReply::encrypted, this, &QNetworkReply::encrypted);
    connect(m_inner, &QNetworkReply::finished, this, &BoundedReply::onInnerFinished);
    // A reply that failed before it could be connected to (a refused address) has finished already.
    if (m_inner->isFinished())
        QMetaObject::invokeMethod(this, &BoundedReply::onInnerFinished, Qt::QueuedConnection);
}

BoundedReply::~BoundedReply()
{
    dropInner();
}

void BoundedReply::dropInner()
{
    if (!m_inner)
        return;
    QNetworkReply* inner = m_inner;
    m_inner = nullptr;
    // Disconnected first: abort() emits finished at once.
    inner->disconnect(this);
    if (!inner->isFinished())
        inner->abort();
    // Deletion is deferred because this can run inside a signal of the inner reply, which must
    // still exist when its emit returns.
    inner->deleteLater();
}

void BoundedReply::abort()
{
    if (isFinished())
        return;
    dropInner();
    m_unread.clear();
    finishWith(OperationCanceledError, QStringLiteral("Operation canceled"));
}

qint64 BoundedReply::bytesAvailable() const
{
    return QNetworkReply::bytesAvailable() + m_unread.size();
}

qint64 BoundedReply::readData(char* data, qint64 maxSize)
{
    const qint64 count = std::min<qint64>(maxSize, m_unread.size());
    // While the transfer runs, 0 means nothing has come yet; once finished, -1 tells the reader
    // that the data has ended.
    if (count == 0)
        return isFinished() ? -1 : 0;
    std::memcpy(data, m_unread.constData(), size_t(count));
    m_unread.remove(0, count);
    return count;
}

void BoundedReply::takeMetaData()
{
    for (const RawHeaderPair& header : m_inner->rawHeaderPairs())
        setRawHeader(header.first, header.second);
    for (QNetworkRequest::Attribute attribute : kAnswerAttributes)
        setAttribute(attribute, m_inner->attribute(attribute));
}

bool BoundedReply::takeArrived()
{
    // A reply that failed may be closed already.
    const QByteArray arrived = m_inner->isReadable() ? m_inner->readAll() : QByteArray();
    // Counts every byte taken, read or not, so reading does not make room for more. With a bound
    // of 1000, chunks of 600 and 400 pass and one further byte fails.
    m_arrived += arrived.size();
    if (m_arrived > m_maxBytes) {
        failTooLarge();
        return false;
    }
    m_unread += arrived;
    return true;
}

void BoundedReply::onInnerFinished()
{
    // The finished signal and the queued call from the constructor can both lead here; whichever
    // comes second returns.
    if (!m_inner || isFinished())
        return;
    takeMetaData();
    // Takes the last bytes before the inner reply is dropped. They are announced by finished
    // alone, without another readyRead.
    if (!takeArrived())
        return;
    const NetworkError error = m_inner->error();
    // Error and text are copied out first, since dropInner nulls m_inner.
    const QString text = m_inner->errorString();
    dropInner();
    if (error != NoError) {
        finishWith(error, text);
        return;
    }
    setFinished(true);
    emit finished();
}

void BoundedReply::failTooLarge()
{
    dropInner();
    m_unread.clear();
    // An invalid QVariant removes the attribute, so a status such as 200 copied earlier by
    // takeMetaData does not outlast the failure.
    setAttribute(QNetworkRequest::HttpStatusCodeAttribute, QVariant());
    setAttribute(QNetworkRequest::HttpReasonPhraseAttribute, QVariant());
    finishWith(UnknownContentError, QStringLiteral("The answer is larger than %1 KiB").arg(m_maxBytes / 1024));
}

void BoundedReply::finishWith(NetworkError error, const QString& text)
{
    // The state is set before the signals go out, so a slot that calls abort() from either one
    // returns at once.
    setError(error, text);
    setFinished(true);
    emit errorOccurred(error);
    emit finished();
}

} // namespace sonarglow
