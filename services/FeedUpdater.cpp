/*
 * Runs one update check at a time and reports the result in a message window. checkForUpdates()
 * starts a fetch, whose finished signal leads to onFetched(); that turns the body into a Verdict
 * with judge(), or a fetch error into a failed one, and passes it to show(). m_fetch doubles as
 * the busy flag, so it must be cleared before canCheckForUpdatesChanged(true) goes out. judge()
 * and isAcceptableFeed() depend only on their arguments.
 */
#include "services/FeedUpdater.h"

#include "platform/services/FeedFetch.h"

#include <QDesktopServices>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QPushButton>

namespace sonarglow {

namespace {

FeedUpdater::Verdict failed(const QString& reason)
{
    FeedUpdater::Verdict verdict;
    verdict.reason = reason;
    return verdict;
}

bool isLoopback(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace

FeedUpdater::FeedUpdater(const QUrl& feed, const QString& currentVersion, int timeoutMs, QObject* parent)
    : AppUpdater(parent)
    , m_feed(feed)
    , m_current(QVersionNumber::fromString(currentVersion))
    , m_timeoutMs(timeoutMs)
{
}

FeedUpdater::~FeedUpdater()
{
    // Deleted here because it was given m_network: left to QObject's child cleanup, it would go
    // only after the members, m_network included, were destroyed.
    delete m_fetch;
    // The window has no parent, so nothing else would close it with the updater.
    delete m_window.data();
}

bool FeedUpdater::isAcceptableFeed(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    return url.scheme() == QLatin1String("http") && isLoopback(url.host());
}

FeedUpdater::Verdict FeedUpdater::judge(const QByteArray& body, const QUrl& feed, const QVersionNumber& current)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    // A body that does not parse gives a null document, so this covers broken JSON as well as an
    // array.
    if (!document.isObject())
        return failed(QStringLiteral("the update feed is not a JSON object"));
    const QJsonObject object = document.object();

    const QString versionText = object.value(QLatin1String("version")).toString();
    qsizetype end = 0;
    const QVersionNumber version = QVersionNumber::fromString(versionText, &end);
    // The parse must use up the whole text: for "0.4.0-beta" it stops at 5 of 10 characters, and
    // the feed fails.
    if (versionText.isEmpty() || version.isNull() || end != versionText.size())
        return failed(QStringLiteral("the update feed names no version number"));

    Verdict verdict;
    verdict.version = versionText;
    // Compared number by number, so 0.10.0 is newer than 0.9.0; an equal or older feed version
    // counts as up to date.
    if (QVersionNumber::compare(version, current) <= 0) {
        verdict.kind = Verdict::Kind::UpToDate;
        return verdict;
    }
    // The check itself succeeded: a page that cannot be offered only takes the button away.
    const QString pageText = object.value(QLatin1String("page")).toString();
    const QUrl page(pageText, QUrl::StrictMode);
    if (pageText.isEmpty()) {
        verdict.kind = Verdict::Kind::NewerWithoutPage;
        verdict.reason = QStringLiteral("the update feed gives no address for it");
        return verdict;
    }
    // The whole host must match, so a subdomain of the feed's host is declined; the port is not
    // compared.
    if (!page.isValid() || page.scheme() != QLatin1String("https")
        || page.host().compare(feed.host(), Qt::CaseInsensitive) != 0) {
        verdict.kind = Verdict::Kind::NewerWithoutPage;
        verdict.reason = QStringLiteral("it is not an https address on %1").arg(feed.host());
        return verdict;
    }
    verdict.kind = Verdict::Kind::Newer;
    verdict.page = page;
    return verdict;
}

void FeedUpdater::checkForUpdates()
{
    if (m_fetch)
        return;
    m_fetch = new FeedFetch(&m_network, m_feed, m_timeoutMs, this);
    connect(m_fetch, &FeedFetch::finished, this, &FeedUpdater::onFetched);
    emit canCheckForUpdatesChanged(false);
}

void FeedUpdater::setAutomaticChecksEnabled(bool enabled)
{
    m_automaticChecks = enabled;
}

void FeedUpdater::onFetched(const QByteArray& body, const QString& error)
{
    // The fetch is done reporting; it goes once control has left its signal.
    m_fetch->deleteLater();
    m_fetch = nullptr;
    show(error.isEmpty() ? judge(body, m_feed, m_current) : failed(error));
    emit canCheckForUpdatesChanged(true);
}

void FeedUpdater::show(const Verdict& verdict)
{
    // At most one result window exists; the pointer clears itself once a closed window has been
    // deleted.
    delete m_window.data();
    auto* window = new QMessageBox;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowModality(Qt::NonModal);
    window->setTextFormat(Qt::PlainText);
    window->setWindowTitle(QStringLiteral("Software Update"));
    switch (verdict.kind) {
    case Verdict::Kind::Newer: {
        window->setIcon(QMessageBox::Information);
        window->setText(QStringLiteral("sonarglow %1 is available; you have %2.")
                            .arg(verdict.version, m_current.toString()));
        QPushButton* open = window->addButton(QStringLiteral("Open Release Page"), QMessageBox::AcceptRole);
        const QUrl page = verdict.page;
        // The address is copied into the handler: the verdict is gone by the time the button is
        // clicked.
        connect(open, &QPushButton::clicked, window, [page] { QDesktopServices::openUrl(page); });
        window->addButton(QMessageBox::Close);
        break;
    }
    case Verdict::Kind::NewerWithoutPage:
        window->setIcon(QMessageBox::Information);
        window->setText(QStringLiteral("sonarglow %1 is available; you have %2. Its release page cannot be opened: %3.")
                            .arg(verdict.version, m_current.toString(), verdict.reason));
        window->addButton(QMessageBox::Close);
        break;
    case Verdict::Kind::UpToDate:
        window->setIcon(QMessageBox::Information);
        window->setText(QStringLiteral("sonarglow %1 is up to date.").arg(m_current.toString()));
        window->addButton(QMessageBox::Close);
        break;
    case Verdict::Kind::Failed:
        window->setIcon(QMessageBox::Warning);
        window->setText(QStringLiteral("Could not check for updates: %1.").arg(verdict.reason));
        window->addButton(QMessageBox::Close);
        break;
    }
    m_window = window;
    window->show();
}

} // namespace sonarglow
