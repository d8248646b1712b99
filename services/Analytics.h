#pragma once

#include <QMap>
#include <QObject>
#include <QString>
#include <QVariant>

namespace sonarglow {

// Anonymous usage events and user properties. Callers treat a null service from create() as the
// absence of analytics: no events, no menu entry.
class Analytics : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~Analytics() override = default;

    // The names event and property are the service's; these keep QObject's own in view.
    using QObject::event;
    using QObject::property;

    virtual bool enabled() const = 0;
    virtual void setEnabled(bool on) = 0;
    virtual void event(const QString& name, const QMap<QString, QVariant>& properties) = 0;
    virtual void property(const QString& key, const QString& value) = 0;

    // The service of this build, or null when the build has none (no server configured).
    static Analytics* create(QObject* parent);

Q_SIGNALS:
    void enabledChanged(bool on);
};

} // namespace sonarglow
