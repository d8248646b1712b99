#pragma once

#include "app/RenderStyle.h"

#include <QObject>
#include <QSettings>
#include <QString>

namespace sonarglow {

// The persisted preferences and the looks' tuning blocks, over the platform's native settings store.
// Nothing is cached: every getter reads the store, every setter writes it. Stored values are read as
// they are, without validation or clamping; their consumers cope with any value. A store that cannot
// be saved (a folder or file that may not be written) keeps the changes for the session and says so
// once, at the end; a damaged file is said at the start and written anew from what could be read.
// Main thread only.
class Settings : public QObject
{
    Q_OBJECT
public:
    Settings(QObject* parent, const QString& application);
    // Writes what is pending; a store that could not be saved is reported here, once.
    ~Settings() override;

    QString gradientId() const;
    void setGradientId(const QString& id);
    QString vizStyle() const;
    void setVizStyle(const QString& id);
    bool compact() const;
    void setCompact(bool compact);
    bool inputEnabled() const;
    void setInputEnabled(bool enabled);         // stores on change, emits nothing
    QString sourceDeviceUid() const;            // empty: the whole system mix
    void setSourceDeviceUid(const QString& uid);
    bool halfRateOnBattery() const;             // only read
    bool notchAutoHide() const;
    void setNotchAutoHide(bool enabled);
    bool useNotchPanel() const;
    void setUseNotchPanel(bool enabled);
    bool welcomeShown() const;
    void setWelcomeShown();                     // stores true and syncs every time, emits nothing
    bool welcomeAtStartup() const;
    void setWelcomeAtStartup(bool on);          // syncs on change

    // Tuning blocks: getters fall back to the block defaults key by key; setters rewrite every
    // persisted key unconditionally and emit visualiserParametersChanged().
    RenderStyle::Strands strands() const;
    void setStrands(const RenderStyle::Strands& block);
    RenderStyle::Ridge ridge() const;
    void setRidge(const RenderStyle::Ridge& block);
    RenderStyle::Lines lines() const;
    void setLines(const RenderStyle::Lines& block);
    RenderStyle::Mirror mirror() const;
    void setMirror(const RenderStyle::Mirror& block);
    RenderStyle::Ring ring() const;
    void setRing(const RenderStyle::Ring& block);
    // The glow of one look ("bars", "mirror", ...), falling back to the caller's defaults.
    RenderStyle::Bloom bloom(const QString& lookId, const RenderStyle::Bloom& defaults) const;
    void setBloom(const QString& lookId, const RenderStyle::Bloom& block);

    // Forgets all tuning (every block and every look's glow); the scalar preferences stay.
    void resetVisualiserParameters();

signals:
    void welcomeAtStartupChanged(bool on);
    void gradientIdChanged(const QString& id);
    void visualiserParametersChanged();
    void vizStyleChanged(const QString& id);
    void compactChanged(bool compact);
    void sourceDeviceUidChanged(const QString& uid);
    void notchAutoHideChanged(bool enabled);
    void useNotchPanelChanged(bool enabled);

private:
    QSettings m_store;
};

} // namespace sonarglow
