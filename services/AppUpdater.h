#pragma once

#include <QObject>

namespace sonarglow {

// In-app updates. Callers treat a null service from create() as the absence of updates and show no
// update entry.
class AppUpdater : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~AppUpdater() override = default;

    virtual bool canCheckForUpdates() const = 0;

    // The service of this build, or null when the build has none (no update feed configured).
    static AppUpdater* create(QObject* parent);

public Q_SLOTS:
    virtual void checkForUpdates() = 0;
    virtual void setAutomaticChecksEnabled(bool enabled) = 0;

Q_SIGNALS:
    void canCheckForUpdatesChanged(bool canCheck);
};

} // namespace sonarglow
