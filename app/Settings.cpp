#include "app/Settings.h"

#include "capture/LogText.h"
#include "visualisers/Looks.h"
#include "visualisers/Palette.h"

#include <QFile>

namespace sonarglow {

namespace {

// These names are the stored format: renaming one orphans the saved value and brings the default
// back. Their groups must also differ from "bloom" and from the ids of tunable looks, because
// resetVisualiserParameters() removes those groups whole.
const QString kGradient = QStringLiteral("appearance/gradient");
const QString kVisualiser = QStringLiteral("appearance/visualiser");
const QString kCompact = QStringLiteral("appearance/compact");
const QString kInputEnabled = QStringLiteral("audio/inputEnabled");
const QString kSourceDeviceUid = QStringLiteral("audio/sourceDeviceUid");
const QString kHalfRateOnBattery = QStringLiteral("power/halfRateOnBattery");
const QString kNotchAutoHide = QStringLiteral("notch/autoHide");
const QString kNotchUsePanel = QStringLiteral("notch/usePanel");
const QString kWelcomeShown = QStringLiteral("app/welcomeShown");
const QString kWelcomeAtStartup = QStringLiteral("app/welcomeAtStartup");

// The block comes in by value holding the defaults, and each field serves as its own fallback.
// With no stored count, for example, a Lines block keeps 48. Fields absent from the table are
// never touched.
template <typename Block>
Block readFields(const QSettings& store, const QString& prefix, Block block, TuningFields<Block> fields)
{
    for (const TuningField<Block>& field : fields) {
        const QString key = prefix + QLatin1String(field.name);
        // A field has one member pointer set; bool is what remains when the int and double
        // pointers are null, so a table entry with none set must not occur. The fallback covers a
        // missing key only: stored text that is not a number converts to 0.
        if (field.intMember)
            block.*field.intMember = store.value(key, block.*field.intMember).toInt();
        else if (field.doubleMember)
            block.*field.doubleMember = store.value(key, block.*field.doubleMember).toDouble();
        else
            block.*field.boolMember = store.value(key, block.*field.boolMember).toBool();
    }
    return block;
}

// Fields equal to their defaults are written too, so once a block has been saved, a later change
// of the defaults in RenderStyle no longer affects its persisted fields.
template <typename Block>
void writeFields(QSettings& store, const QString& prefix, const Block& block, TuningFields<Block> fields)
{
    for (const TuningField<Block>& field : fields) {
        const QString key = prefix + QLatin1String(field.name);
        if (field.intMember)
            store.setValue(key, block.*field.intMember);
        else if (field.doubleMember)
            store.setValue(key, block.*field.doubleMember);
        else
            store.setValue(key, block.*field.boolMember);
    }
}

// A look's tuning block lives in the settings group named by the look's id.
template <typename Block>
Block readBlock(const QSettings& store)
{
    // The look is found from the block's type alone, so a block type must belong to a single look;
    // two looks sharing one would also need separate prefixes.
    const Look& look = Looks::tunedWith<Block>();
    return readFields(store, look.id + QLatin1Char('/'), Block{}, look.fields<Block>());
}

template <typename Block>
void writeBlock(QSettings& store, const Block& block)
{
    const Look& look = Looks::tunedWith<Block>();
    writeFields(store, look.id + QLatin1Char('/'), block, look.fields<Block>());
}

// Every look's glow block lives in this group, under the look's id.
const QString kBloomGroup = QStringLiteral("bloom");

// The id "bars" gives "bloom/bars/"; the closing slash matters because the field name is appended
// directly. Keeping glow outside the look's own group prevents a glow field and a tuning field of
// the same name from sharing a key.
QString bloomPrefix(const QString& lookId)
{
    return kBloomGroup + QLatin1Char('/') + lookId + QLatin1Char('/');
}

const QString kOrganisation = QStringLiteral("Quarrytone");

// A file that Qt cannot read whole (a broken line, NUL bytes) leaves a store that keeps what it could
// read but says "format error" for the rest of the run, whatever it writes later. Such a file is said
// once and written anew from what was read, before the store of the run opens it, so that store's
// status speaks of its own writes only. Returns the application name, for the store's constructor.
const QString& rewrittenIfDamaged(const QString& application)
{
    QVariantMap readable;
    QString file;
    {
        const QSettings damaged(QSettings::NativeFormat, QSettings::UserScope, kOrganisation, application);
        const QStringList keys = damaged.allKeys(); // reads the whole file
        if (damaged.status() != QSettings::FormatError)
            return application;
        file = damaged.fileName();
        for (const QString& key : keys)
            readable.insert(key, damaged.value(key));
    }
    qWarning("sonarglow: the preferences file %s is damaged; it will be rewritten with what could be read",
             qUtf8Printable(logText(file)));
    // Removed first, or the new store would read the damaged text again. A file that stays damaged is
    // read as such by the run's store, and its save is reported as failed at the end.
    QFile::remove(file);
    QSettings rewritten(QSettings::NativeFormat, QSettings::UserScope, kOrganisation, application);
    for (auto it = readable.cbegin(); it != readable.cend(); ++it)
        rewritten.setValue(it.key(), it.value());
    rewritten.sync();
    return application;
}

} // namespace

Settings::Settings(QObject* parent, const QString& application)
    : QObject(parent)
    , m_store(QSettings::NativeFormat, QSettings::UserScope, kOrganisation, rewrittenIfDamaged(application))
{
    registerRenderStyleMetaTypes();
}

Settings::~Settings()
{
    // The store writes later on its own and keeps only its first error, which nothing else reads: the
    // last write is made here, and a failure of any write so far is said.
    m_store.sync();
    const QSettings::Status status = m_store.status();
    // QSettings knows only two failures, so whatever is not an access error is a format error.
    if (status != QSettings::NoError)
        qWarning("sonarglow: could not save the preferences to %s (%s)",
                 qUtf8Printable(logText(m_store.fileName())),
                 status == QSettings::AccessError ? "access error" : "format error");
}

QString Settings::gradientId() const
{
    return m_store.value(kGradient, Palette::defaultId()).toString();
}

void Settings::setGradientId(const QString& id)
{
    // The comparison is with the effective value, default included. Choosing the default on a
    // fresh store therefore writes no key and emits nothing.
    if (id == gradientId())
        return;
    m_store.setValue(kGradient, id);
    emit gradientIdChanged(id);
}

QString Settings::vizStyle() const
{
    return m_store.value(kVisualiser, Looks::fallback().id).toString();
}

void Settings::setVizStyle(const QString& id)
{
    if (id == vizStyle())
        return;
    // The value is stored before the signal goes out, so a slot that calls vizStyle() already gets
    // the new id. The other emitting setters keep this order.
    m_store.setValue(kVisualiser, id);
    emit vizStyleChanged(id);
}

bool Settings::compact() const
{
    return m_store.value(kCompact, false).toBool();
}

void Settings::setCompact(bool compact)
{
    // The parameter hides the getter of the same name, hence the explicit this.
    if (compact == this->compact())
        return;
    m_store.setValue(kCompact, compact);
    emit compactChanged(compact);
}

bool Settings::inputEnabled() const
{
    return m_store.value(kInputEnabled, true).toBool();
}

void Settings::setInputEnabled(bool enabled)
{
    if (enabled == inputEnabled())
        return;
    m_store.setValue(kInputEnabled, enabled);
}

QString Settings::sourceDeviceUid() const
{
    return m_store.value(kSourceDeviceUid, QString()).toString();
}

void Settings::setSourceDeviceUid(const QString& uid)
{
    if (uid == sourceDeviceUid())
        return;
    m_store.setValue(kSourceDeviceUid, uid);
    emit sourceDeviceUidChanged(uid);
}

bool Settings::halfRateOnBattery() const
{
    return m_store.value(kHalfRateOnBattery, true).toBool();
}

bool Settings::notchAutoHide() const
{
    return m_store.value(kNotchAutoHide, true).toBool();
}

void Settings::setNotchAutoHide(bool enabled)
{
    if (enabled == notchAutoHide())
        return;
    m_store.setValue(kNotchAutoHide, enabled);
    emit notchAutoHideChanged(enabled);
}

bool Settings::useNotchPanel() const
{
    return m_store.value(kNotchUsePanel, true).toBool();
}

void Settings::setUseNotchPanel(bool enabled)
{
    if (enabled == useNotchPanel())
        return;
    m_store.setValue(kNotchUsePanel, enabled);
    emit useNotchPanelChanged(enabled);
}

bool Settings::welcomeShown() const
{
    return m_store.value(kWelcomeShown, false).toBool();
}

void Settings::setWelcomeShown()
{
    m_store.setValue(kWelcomeShown, true);
    // Without this the flag would wait for the store's own delayed write and could be lost if the
    // program ended abruptly.
    m_store.sync();
}

bool Settings::welcomeAtStartup() const
{
    return m_store.value(kWelcomeAtStartup, true).toBool();
}

void Settings::setWelcomeAtStartup(bool on)
{
    if (on == welcomeAtStartup())
        return;
    m_store.setValue(kWelcomeAtStartup, on);
    m_store.sync();
    emit welcomeAtStartupChanged(on);
}

RenderStyle::Strands Settings::strands() const
{
    return readBlock<RenderStyle::Strands>(m_store);
}

void Settings::setStrands(const RenderStyle::Strands& block)
{
    writeBlock(m_store, block);
    // The signal does not say which block changed, so a listener has to read back the blocks it
    // uses. It is emitted even when the new block equals the old one.
    emit visualiserParametersChanged();
}

RenderStyle::Ridge Settings::ridge() const
{
    return readBlock<RenderStyle::Ridge>(m_store);
}

void Settings::setRidge(const RenderStyle::Ridge& block)
{
    writeBlock(m_store, block);
    emit visualiserParametersChanged();
}

RenderStyle::Lines Settings::lines() const
{
    return readBlock<RenderStyle::Lines>(m_store);
}

void Settings::setLines(const RenderStyle::Lines& block)
{
    writeBlock(m_store, block);
    emit visualiserParametersChanged();
}

RenderStyle::Mirror Settings::mirror() const
{
    return readBlock<RenderStyle::Mirror>(m_store);
}

void Settings::setMirror(const RenderStyle::Mirror& block)
{
    writeBlock(m_store, block);
    emit visualiserParametersChanged();
}

RenderStyle::Ring Settings::ring() const
{
    return readBlock<RenderStyle::Ring>(m_store);
}

void Settings::setRing(const RenderStyle::Ring& block)
{
    writeBlock(m_store, block);
    emit visualiserParametersChanged();
}

// For keys never stored, the answer depends on the caller's defaults: two callers passing
// thresholds of 0.14 and 0.2 get different results. After setBloom() every listed key exists and
// the defaults no longer count.
RenderStyle::Bloom Settings::bloom(const QString& lookId, const RenderStyle::Bloom& defaults) const
{
    return readFields(m_store, bloomPrefix(lookId), defaults, Looks::glowFields());
}

void Settings::setBloom(const QString& lookId, const RenderStyle::Bloom& block)
{
    writeFields(m_store, bloomPrefix(lookId), block, Looks::glowFields());
    emit visualiserParametersChanged();
}

void Settings::resetVisualiserParameters()
{
    for (const Look& look : Looks::all()) {
        // Removing a group's name removes all keys below it, and the next read falls back to the
        // defaults. Looks without a tuning block have no such group.
        if (look.isTunable())
            m_store.remove(look.id);
    }
    // One removal covers the glow of every look, tunable or not. The signal follows the last
    // removal, so listeners never read a half-reset store.
    m_store.remove(kBloomGroup);
    emit visualiserParametersChanged();
}

} // namespace sonarglow
