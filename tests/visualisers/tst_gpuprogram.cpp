// The GPU looks as a user gets them: `sonarglow --windowed --shot <path> --viz <look>` on the display
// draws the strands on the GPU and the ring with its default glow; without a display the strands
// look falls back to bars with a warning and the glow is skipped.
#include "support/HarnessCheck.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

const char* const kNoGpuWarning = "sonarglow: no GPU available for the strands look, using bars";

// One run of the program; every run starts at once and each test waits only for its own.
struct Shot
{
    std::unique_ptr<QProcess> process;
    QString path;
    bool finished = false;
    int exitCode = -1;
    QString output;
    QImage image;
};

void launch(Shot& shot, const QString& folder, const QString& name, const QStringList& extra, bool withDisplay,
            const QString& settings = {})
{
    const QString config = folder + QLatin1Char('/') + name + QStringLiteral("-config");
    if (!settings.isEmpty()) {
        QDir().mkpath(config + QStringLiteral("/Quarrytone"));
        QFile file(config + QStringLiteral("/Quarrytone/sonarglow.conf"));
        if (file.open(QIODevice::WriteOnly))
            file.write(settings.toUtf8());
    }
    shot.path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
    shot.process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("SONARGLOW_FAKE_AUDIO"), QStringLiteral("1"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    // The offscreen platform still reaches the display's OpenGL, but shows no windows that other
    // tests on the same display could mistake for their own.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    if (!withDisplay) {
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    }
    shot.process->setProcessEnvironment(environment);
    shot.process->setProcessChannelMode(QProcess::MergedChannels);
    shot.process->start(qEnvironmentVariable("SONARGLOW_BINARY"),
                        QStringList{QStringLiteral("--windowed"), QStringLiteral("--shot"), shot.path} + extra);
}

Shot& finish(Shot& shot)
{
    if (!shot.finished) {
        if (!shot.process->waitForFinished(30000)) {
            shot.process->kill();
            shot.process->waitForFinished();
        }
        shot.exitCode = shot.process->exitStatus() == QProcess::NormalExit ? shot.process->exitCode() : -1;
        shot.output = QString::fromLocal8Bit(shot.process->readAll());
        shot.image = QImage(shot.path);
        shot.finished = true;
    }
    return shot;
}

// Pixels drawn with more than the given alpha.
int pixelsAbove(const QImage& image, int alpha)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(image.pixel(x, y)) > alpha ? 1 : 0;
    }
    return count;
}

} // namespace

class TestGpuProgram : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void strandsOnTheGpu();
    void ringGlowsByDefault();
    void withoutDisplayStrandsFallBackToBars();

private:
    QTemporaryDir m_dir;
    Shot m_strands;
    Shot m_ring;
    Shot m_plainRing;
    Shot m_fallback;
};

void TestGpuProgram::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(QFile::exists(qEnvironmentVariable("SONARGLOW_BINARY")));
    const QString folder = m_dir.path();
    const bool display = sonarglow::test::displayProblem().isEmpty();
    if (display) {
        launch(m_strands, folder, QStringLiteral("strands"), {"--viz", "strands"}, true);
        launch(m_ring, folder, QStringLiteral("ring"), {"--viz", "ring"}, true);
        launch(m_plainRing, folder, QStringLiteral("plain-ring"), {"--viz", "ring"}, true,
               QStringLiteral("[bloom]\nring\\enabled=false\n"));
    }
    launch(m_fallback, folder, QStringLiteral("fallback"), {"--viz", "strands"}, false);
}

void TestGpuProgram::strandsOnTheGpu()
{
    SONARGLOW_REQUIRE(sonarglow::test::displayProblem());
    const Shot& shot = finish(m_strands);
    QVERIFY2(shot.exitCode == 0, qPrintable(shot.output));
    QVERIFY2(!shot.output.contains(QLatin1String(kNoGpuWarning)), qPrintable(shot.output));
    QVERIFY2(!shot.output.contains(QLatin1String("shaders missing")), qPrintable(shot.output));
    QVERIFY(!shot.image.isNull());
    // The strands fill the middle of the strip; its corners stay clear.
    QCOMPARE_GT(pixelsAbove(shot.image, 64), shot.image.width());
    QCOMPARE(qAlpha(shot.image.pixel(0, 0)), 0);
}

void TestGpuProgram::ringGlowsByDefault()
{
    SONARGLOW_REQUIRE(sonarglow::test::displayProblem());
    const Shot& glowing = finish(m_ring);
    const Shot& plain = finish(m_plainRing);
    QVERIFY2(glowing.exitCode == 0, qPrintable(glowing.output));
    QVERIFY2(plain.exitCode == 0, qPrintable(plain.output));
    QVERIFY2(!glowing.output.contains(QLatin1String("shaders missing")), qPrintable(glowing.output));
    QVERIFY(!glowing.image.isNull());
    QCOMPARE(glowing.image.size(), plain.image.size());
    // The glow spreads light round the ring: far more faintly lit pixels than the ring alone.
    const int plainLit = pixelsAbove(plain.image, 8);
    QCOMPARE_GT(plainLit, 0);
    QCOMPARE_GT(pixelsAbove(glowing.image, 8), plainLit * 5 / 4);
}

void TestGpuProgram::withoutDisplayStrandsFallBackToBars()
{
    const Shot& shot = finish(m_fallback);
    QVERIFY2(shot.exitCode == 0, qPrintable(shot.output));
    QVERIFY2(shot.output.contains(QLatin1String(kNoGpuWarning)), qPrintable(shot.output));
    QVERIFY(!shot.image.isNull());
    QCOMPARE_GT(pixelsAbove(shot.image, 64), 0);
}

QTEST_MAIN(TestGpuProgram)
#include "tst_gpuprogram.moc"
