#include "platform/shell/QtShell.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A desktop entry for `key` whose icon is a picture of one colour.
bool writeIconEntry(const QTemporaryDir& data, const QString& key, Qt::GlobalColor colour)
{
    QImage picture(16, 16, QImage::Format_ARGB32);
    picture.fill(colour);
    const QString iconPath = data.filePath(key + ".png");
    QFile entry(data.filePath("applications/" + key + ".desktop"));
    return picture.save(iconPath) && entry.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && entry.write("[Desktop Entry]\nType=Application\nName=x\nIcon=" + iconPath.toUtf8() + "\n") > 0;
}

QColor colourOf(const QIcon& icon)
{
    return icon.pixmap(16, 16).toImage().pixelColor(8, 8);
}

} // namespace

using namespace sonarglow;

// On a platform without a window system there is no top bar: no status item and no panel can be made,
// so the program's start fails as it should instead of drawing where nobody sees it.
class QtShellHeadlessTest : public QObject {
    Q_OBJECT
private slots:
    void nothingCanBeInstalled()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("offscreen"));
        QtShell shell;
        QVERIFY(!QtShell::hasWindowSystem());
        QVERIFY(!shell.createStatusItem("com.quarrytone.sonarglow.status", 108, 24));
        QVERIFY(!shell.createPanelWindow(QRectF(0, 0, 185, 52)));
        QVERIFY(!shell.screens().isEmpty());
        QVERIFY(shell.createFrameClock());
    }

    // Icons are cached by key, at most 512 of them: the cache empties when it is full.
    void theIconCacheIsBounded()
    {
        QTemporaryDir data;
        QVERIFY(QDir(data.path()).mkpath("applications"));
        qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
        qputenv("XDG_DATA_DIRS", QFile::encodeName(data.filePath("nothing-else")));
        QVERIFY(writeIconEntry(data, "org.example.Tone", Qt::red));
        QtShell shell;
        QCOMPARE(colourOf(shell.applicationIcon("org.example.Tone")), QColor(Qt::red));
        QVERIFY(writeIconEntry(data, "org.example.Tone", Qt::blue));
        QCOMPARE(colourOf(shell.applicationIcon("org.example.Tone")), QColor(Qt::red)); // cached
        for (int i = 0; i < 511; ++i)
            shell.applicationIcon(QString("org.example.Other%1").arg(i));
        QCOMPARE(colourOf(shell.applicationIcon("org.example.Tone")), QColor(Qt::red)); // 512 held
        shell.applicationIcon("org.example.OneMore");
        QCOMPARE(colourOf(shell.applicationIcon("org.example.Tone")), QColor(Qt::blue));
    }
};

QTEST_MAIN(QtShellHeadlessTest)
#include "tst_qtshell_headless.moc"
