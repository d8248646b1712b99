// The icon-change rate each tray host is sent, told apart by the process that owns the watcher.
#include "platform/shell/TrayHosts.h"

#include <QTest>

using namespace sonarglow;

class TrayHostsTest : public QObject {
    Q_OBJECT
private slots:
    void ratePerHost_data()
    {
        QTest::addColumn<QString>("watcherProcess");
        QTest::addColumn<int>("changesPerSecond");
        QTest::newRow("Plasma's kded5") << "kded5" << 1;
        QTest::newRow("Plasma's shell as the watcher") << "plasmashell" << 1;
        QTest::newRow("GNOME Shell's extension") << "gnome-shell" << 1;
        QTest::newRow("Xfce's tray, default layout") << "panel-6-systray" << 5;
        QTest::newRow("Xfce's tray, another plugin id") << "panel-14-systray" << 5;
        QTest::newRow("Xfce's tray inside the panel") << "xfce4-panel" << 5;
        QTest::newRow("LXQt's panel") << "lxqt-panel" << 5;
        // Only the pattern's whole form counts: nothing in place of the id, or more round it, is unknown.
        QTest::newRow("no plugin id") << "panel--systray" << 1;
        QTest::newRow("pattern's head only") << "panel-6" << 1;
        QTest::newRow("another panel's plugin") << "panel-6-systray2" << 1;
        QTest::newRow("unknown host") << "some-tray" << 1;
        QTest::newRow("owner not known") << "" << 1;
    }

    void ratePerHost()
    {
        QFETCH(QString, watcherProcess);
        QFETCH(int, changesPerSecond);
        QCOMPARE(TrayHosts::changesPerSecond(watcherProcess), changesPerSecond);
    }
};

QTEST_GUILESS_MAIN(TrayHostsTest)
#include "tst_trayhosts.moc"
