// The one-frame capture as a user runs it: `sonarglow --windowed --shot <path>` writes one frame, names
// it and exits 0; a capture that cannot be written, or that never gets a frame, exits 1 without hanging.
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <map>
#include <memory>

namespace {

// A launched program and what it leaves behind. The record owns the process; output and finished
// keep their defaults until finish() fills them, so tests read a run through finish() and not
// straight from the map.
struct Run {
    QString path;
    std::unique_ptr<QProcess> process;
    QString output; // stdout and stderr together
    bool finished = false;
};

} // namespace

// initTestCase() starts the runs under names, and the data rows carry the same names, so a row
// finds its process through m_runs. A new row needs a matching launch(): an unknown name would
// make operator[] create an empty Run whose process is null, and finish() would dereference it.
class TestShot : public QObject {
    Q_OBJECT
private:
    // Declared before m_runs, so it is destroyed after it: the processes go first, then the
    // directory they write into.
    QTemporaryDir m_dir;
    std::map<QString, Run> m_runs;

    // Every run starts at once and each test waits only for its own: each needs about two seconds of
    // analysis before its frame is due.
    void launch(const QString& name, const QString& path, const QStringList& extra, const QStringList& env = {})
    {
        // Creates the entry on first use. Later insertions into a std::map leave this reference
        // valid, so runs can be added while others are under way.
        Run& run = m_runs[name];
        run.path = path;
        run.process = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("SONARGLOW_FAKE_AUDIO"), QStringLiteral("1"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
        for (const QString& assignment : env) {
            // Splits at the first equals sign, so a value may contain further ones:
            // "SONARGLOW_SHOT_TIMEOUT_MS=300" gives the name and "300". These assignments come
            // after the two fixed ones and can override them.
            const qsizetype eq = assignment.indexOf(QLatin1Char('='));
            environment.insert(assignment.left(eq), assignment.mid(eq + 1));
        }
        run.process->setProcessEnvironment(environment);
        // Without merging, readAll() would return standard output alone and the messages on
        // standard error would be missing from output.
        run.process->setProcessChannelMode(QProcess::MergedChannels);
        run.process->start(qEnvironmentVariable("SONARGLOW_BINARY"),
                           QStringList{QStringLiteral("--windowed"), QStringLiteral("--shot"), path} + extra);
    }

    Run& finish(const QString& name)
    {
        Run& run = m_runs[name];
        // Makes repeated calls harmless: readAll() drains the process, so a second pass would
        // replace the collected output with an empty string.
        if (!run.finished) {
            // Far more than a capture needs, far less than a hang.
            if (!run.process->waitForFinished(30000)) {
                run.process->kill();
                // kill() returns before the process has gone. The second wait collects it, and the
                // tests then see an exit status other than NormalExit and fail instead of hanging.
                run.process->waitForFinished();
            }
            run.output = QString::fromLocal8Bit(run.process->readAll());
            run.finished = true;
        }
        return run;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(QFile::exists(qEnvironmentVariable("SONARGLOW_BINARY")));
        launch("png", m_dir.filePath("frame.png"), {});
        launch("magnified", m_dir.filePath("big.png"), {"--preview-scale", "3"});
        launch("bmp", m_dir.filePath("frame.bmp"), {});
        launch("missing folder", m_dir.filePath("no/such/folder/frame.png"), {});
        launch("unknown format", m_dir.filePath("frame.unknown-format"), {});
        // 300 ms is well under the two seconds or so that a frame needs, so the time limit is
        // reached first.
        launch("no frame in time", m_dir.filePath("late.png"), {}, {"SONARGLOW_SHOT_TIMEOUT_MS=300"});
    }

    void cleanupTestCase()
    {
        // Collects runs no test has waited for, for example when just one test function was
        // selected on the command line. Their names are already in the map, so finish() inserts
        // nothing during the loop.
        for (auto& [name, run] : m_runs)
            finish(name);
    }

    void writesOneFrame_data()
    {
        QTest::addColumn<QString>("run");
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<int>("ratio");
        QTest::newRow("png") << "png" << QByteArray("png") << 2;
        // The ratio is the expected pixels per point. A preview scale of 3 on the plain run's 2
        // gives 6, so this image should be 22 * 6 = 132 pixels high.
        QTest::newRow("magnified") << "magnified" << QByteArray("png") << 6;
        QTest::newRow("format from the suffix") << "bmp" << QByteArray("bmp") << 2;
    }
    void writesOneFrame()
    {
        QFETCH(QString, run);
        QFETCH(QByteArray, format);
        QFETCH(int, ratio);
        Run& done = finish(run);
        QCOMPARE(done.process->exitStatus(), QProcess::NormalExit);
        QVERIFY2(done.process->exitCode() == 0, qPrintable(done.output));

        // The path is escaped because its dots would otherwise match any character.
        // MultilineOption lets the anchors match at line ends, so other output may surround the
        // line.
        const QRegularExpression wrote(
            QStringLiteral("^sonarglow: wrote %1 \\((\\d+)x(\\d+) px, (\\d+\\.\\d) x 22\\.0 pt @ %2x\\)$")
                .arg(QRegularExpression::escape(done.path))
                .arg(ratio),
            QRegularExpression::MultilineOption);
        const QRegularExpressionMatch match = wrote.match(done.output);
        QVERIFY2(match.hasMatch(), qPrintable(done.output));
        QCOMPARE(done.output.count(QStringLiteral("sonarglow: wrote")), 1);

        QImageReader reader(done.path);
        QCOMPARE(reader.format(), format);
        const QImage image = reader.read();
        QVERIFY(!image.isNull());
        QCOMPARE(image.width(), match.captured(1).toInt());
        QCOMPARE(image.height(), match.captured(2).toInt());
        // 22 pt high at the ratio; the width in points times the ratio, rounded to whole pixels.
        QCOMPARE(image.height(), 22 * ratio);
        const double widthPt = match.captured(3).toDouble();
        // The printed width has one decimal and may be off by 0.05 pt, which is ratio * 0.05
        // pixels; one more pixel covers the rounding. At ratio 6 the tolerance is 1.3 pixels.
        QVERIFY(std::abs(image.width() - widthPt * ratio) <= ratio * 0.05 + 1.0);

        // A live frame of the synthetic signal: something is drawn.
        int drawn = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                drawn += qAlpha(image.pixel(x, y)) > 128;
        // Asks for more mostly opaque pixels than one full row holds, so a blank frame or a single
        // thin line does not pass.
        QVERIFY2(drawn > image.width(), qPrintable(QString::number(drawn)));
    }

    void failuresExitOne_data()
    {
        QTest::addColumn<QString>("run");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing folder") << "missing folder" << "";
        QTest::newRow("unknown format") << "unknown format" << "";
        QTest::newRow("no frame in time") << "no frame in time" << ": no frame to capture within 0.3 s";
    }
    void failuresExitOne()
    {
        QFETCH(QString, run);
        QFETCH(QString, message);
        Run& done = finish(run);
        QCOMPARE(done.process->exitStatus(), QProcess::NormalExit);
        QVERIFY2(done.process->exitCode() == 1, qPrintable(done.output));
        const QString line = QStringLiteral("sonarglow: could not write ") + done.path + message;
        // Compares whole lines. With an empty message, the line must therefore end right after the
        // path, and a reason appended to it would fail the row.
        QVERIFY2(done.output.split(QLatin1Char('\n')).contains(line), qPrintable(done.output));
        QVERIFY(!done.output.contains(QStringLiteral("sonarglow: wrote")));
        QVERIFY(!QFile::exists(done.path));
    }
};

QTEST_MAIN(TestShot)
#include "tst_shot.moc"
