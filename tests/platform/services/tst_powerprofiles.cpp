// The power-profile reader against a private dbus-daemon, with stand-ins for power-profiles-daemon
// under its two names.
#include "platform/services/PowerProfiles.h"

#include "support/HarnessCheck.h"
#include "support/PrivateBus.h"

#include <QDBusConnection>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace sonarglow;
using sonarglow::test::BusHelper;
using sonarglow::test::PrivateBus;

namespace {
const QString kCurrentName = "org.freedesktop.UPower.PowerProfiles";
const QString kOlderName = "net.hadess.PowerProfiles";
} // namespace

class PowerProfilesTest : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    // Declared after m_dir and so destroyed before it: the folder whose path the bus was given
    // outlives the bus.
    std::unique_ptr<PrivateBus> m_bus;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_bus = std::make_unique<PrivateBus>(m_dir.path());
        SONARGLOW_REQUIRE(m_bus->problem());
    }

    void activeProfile_data()
    {
        QTest::addColumn<QList<QStringList>>("daemons"); // each: the name, then the stand-in's answer
        QTest::addColumn<QString>("profile");
        QTest::newRow("power saver, current name") << QList<QStringList>{{kCurrentName, "--text", "power-saver"}}
                                                   << "power-saver";
        QTest::newRow("power saver, older name") << QList<QStringList>{{kOlderName, "--text", "power-saver"}}
                                                 << "power-saver";
        QTest::newRow("balanced") << QList<QStringList>{{kCurrentName, "--text", "balanced"}} << "balanced";
        // The reply is a valid variant holding the integer 2. The reader must give an empty
        // profile, not the text "2".
        QTest::newRow("a number instead of a text") << QList<QStringList>{{kCurrentName, "--number", "2"}}
                                                    << QString();
        QTest::newRow("never answers") << QList<QStringList>{{kCurrentName, "--silent"}} << QString();
        // A time-out on the current name must not end the search; the older name still has to be
        // asked.
        QTest::newRow("current name silent, older answers")
            << QList<QStringList>{{kCurrentName, "--silent"}, {kOlderName, "--text", "power-saver"}}
            << "power-saver";
        // Both daemons answer, with different profiles, so the result shows which name has
        // precedence.
        QTest::newRow("current name wins")
            << QList<QStringList>{{kCurrentName, "--text", "balanced"}, {kOlderName, "--text", "power-saver"}}
            << "balanced";
        QTest::newRow("no daemon") << QList<QStringList>{} << QString();
    }
    void activeProfile()
    {
        QFETCH(QList<QStringList>, daemons);
        QFETCH(QString, profile);
        std::vector<std::unique_ptr<BusHelper>> helpers;
        for (const QStringList& daemon : daemons) {
            // The first element is the bus name and the rest passes through: {kOlderName,
            // "--text", "power-saver"} becomes --bus <address> --name net.hadess.PowerProfiles
            // --text power-saver.
            const QStringList arguments = QStringList{"--bus", m_bus->address(), "--name", daemon[0]} + daemon.mid(1);
            helpers.push_back(std::make_unique<BusHelper>(qEnvironmentVariable("SONARGLOW_FAKE_POWER_PROFILES"),
                                                          arguments));
            QVERIFY2(helpers.back()->problem().isEmpty(), qPrintable(helpers.back()->problem()));
        }
        // connectToBus() hands back an existing connection when the name is already taken, so each
        // row uses its own.
        const QString connectionName = QString("reader-%1").arg(QTest::currentDataTag());
        {
            // The inner block drops this reference before disconnectFromBus(), as Qt closes a
            // connection only once no QDBusConnection object refers to it.
            const QDBusConnection bus = QDBusConnection::connectToBus(m_bus->address(), connectionName);
            QVERIFY(bus.isConnected());
            QCOMPARE(PowerProfiles::activeProfile(bus), profile);
        }
        QDBusConnection::disconnectFromBus(connectionName);
    }

    void noBus()
    {
        {
            // Nothing listens at this path, so the reader is handed a connection that was never
            // made and must answer with an empty profile.
            const QDBusConnection bus =
                QDBusConnection::connectToBus("unix:path=" + m_dir.filePath("no-such-socket"), "nowhere");
            QVERIFY(!bus.isConnected());
            QCOMPARE(PowerProfiles::activeProfile(bus), QString());
        }
        QDBusConnection::disconnectFromBus("nowhere");
    }
};

QTEST_GUILESS_MAIN(PowerProfilesTest)
#include "tst_powerprofiles.moc"
