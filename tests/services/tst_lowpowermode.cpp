// Low-power mode as the program reads it: through the system bus, which the test points at a private
// dbus-daemon before the first use, with a stand-in for power-profiles-daemon.
#include "services/LowPowerMode.h"

#include "support/HarnessCheck.h"
#include "support/PrivateBus.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace sonarglow;
using sonarglow::test::BusHelper;
using sonarglow::test::PrivateBus;

class LowPowerModeTest : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    std::unique_ptr<PrivateBus> m_bus;

    std::unique_ptr<BusHelper> daemon(const QString& profile)
    {
        return std::make_unique<BusHelper>(
            qEnvironmentVariable("SONARGLOW_FAKE_POWER_PROFILES"),
            QStringList{"--bus", m_bus->address(), "--name", "org.freedesktop.UPower.PowerProfiles", "--text", profile});
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_bus = std::make_unique<PrivateBus>(m_dir.path());
        SONARGLOW_REQUIRE(m_bus->problem());
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_bus->address().toUtf8());
    }

    void followsTheActiveProfile()
    {
        QVERIFY(!isLowPowerMode()); // no daemon yet
        {
            const auto saver = daemon("power-saver");
            QVERIFY2(saver->problem().isEmpty(), qPrintable(saver->problem()));
            QVERIFY(isLowPowerMode());
        }
        const auto balanced = daemon("balanced");
        QVERIFY2(balanced->problem().isEmpty(), qPrintable(balanced->problem()));
        QVERIFY(!isLowPowerMode());
    }
};

QTEST_GUILESS_MAIN(LowPowerModeTest)
#include "tst_lowpowermode.moc"
