#include "services/AppUpdater.h"

#include "capture/LogText.h"
#include "services/FeedUpdater.h"
#include "services/UpdateFeedAddress.h"

#include <QCoreApplication>

namespace sonarglow {

AppUpdater* AppUpdater::create(QObject* parent)
{
    // The feed address is a build setting; a build without one has no update service.
    const QUrl feed(QString::fromUtf8(kUpdateFeedUrl));
    if (feed.isEmpty())
        return nullptr;
    if (!FeedUpdater::isAcceptableFeed(feed)) {
        qWarning("sonarglow: the update feed %s is not an https address; updates are off",
                 qUtf8Printable(logText(feed.toDisplayString())));
        return nullptr;
    }
    return new FeedUpdater(feed, QCoreApplication::applicationVersion(), FeedUpdater::kTimeoutMs, parent);
}

} // namespace sonarglow
