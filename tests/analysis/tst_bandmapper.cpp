/*
 * Checks how an FFT power spectrum is gathered into logarithmically spaced bands, each with a
 * fixed tilt in dB. A second computation in double precision provides the expected table, and
 * hand-made spectra, silence and windowed tones then go through aggregate. The order matters:
 * rebuild sets the table for one transform length and rate, and aggregate needs a spectrum of that
 * length, n / 2 + 1 bins. Bands without a bin of their own get separate cases, since the sample
 * rate decides where they occur.
 */
#include "analysis/BandMapper.h"
#include "analysis/Fft.h"
#include "analysis/HannWindow.h"

#include <QtTest>

#include <cmath>
#include <vector>

using namespace sonarglow;

namespace {

struct ExpectedBand
{
    // Band edges and geometric centre in Hz.
    double lo, hi, centre;
    // Inclusive bin range. hiBin below loBin means that no bin lies inside the band.
    int loBin, hiBin;
    double tiltDb;
};

// The band table worked out in double precision from its defining formulas.
std::vector<ExpectedBand> expectedTable(int bands, int n, double rate)
{
    // Width of one bin in Hz, 48000 / 4096 = 11.71875 at the usual rate.
    const double w = rate / n;
    // Bins below 20 Hz are left out, and bin 0 too, however wide the bins are.
    const int minBin = std::max(int(std::ceil(20.0 / w)), 1);
    // The upper limit is 18 kHz or half the sample rate, whichever is lower. At 48 kHz it is bin
    // 1536; at 8 kHz with n = 1024 it is n / 2 = 512.
    const int maxBin = std::min(n / 2, int(std::floor(18000.0 / w)));
    std::vector<ExpectedBand> table;
    for (int i = 0; i < bands; ++i) {
        // 400 is 16000 / 40, so this table fits only a mapper rebuilt with those two limits. With
        // 28 bands each edge is about 1.239 times the one before.
        const double lo = 40.0 * std::pow(400.0, double(i) / bands);
        const double hi = 40.0 * std::pow(400.0, double(i + 1) / bands);
        const double fc = std::sqrt(lo * hi);
        // 1.5 dB per octave around 1 kHz, so a band centred at 2 kHz gains 1.5 dB.
        double tilt = 1.5 * std::log2(fc / 1000.0);
        if (fc < 80.0)
            tilt -= 3.0;
        else if (fc < 160.0)
            tilt -= 3.0 * (1.0 - (fc - 80.0) / 80.0);
        // Rounding up at the low edge and down at the high one keeps the bins that lie within the
        // band. Band 0 runs from 40 to 49.5 Hz, or 3.41 to 4.23 bins, and so holds bin 4 alone.
        table.push_back({lo, hi, fc, std::max(int(std::ceil(lo / w)), minBin),
                         std::min(int(std::floor(hi / w)), maxBin), tilt});
    }
    return table;
}

} // namespace

class TestBandMapper : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void tableAt48k()
    {
        BandMapper mapper;
        mapper.rebuild(28, 4096, 48000.0, 40.0f, 16000.0f);
        QCOMPARE(mapper.minBin(), 2);
        QCOMPARE(mapper.maxBin(), 1536);
        const std::vector<ExpectedBand> expected = expectedTable(28, 4096, 48000.0);
        QCOMPARE(mapper.bands().size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const BandMapper::Band& band = mapper.bands()[i];
            QCOMPARE(band.loBin, expected[i].loBin);
            QCOMPARE(band.hiBin, expected[i].hiBin);
            QVERIFY(band.hiBin >= band.loBin); // no band narrower than a bin at this rate
            QVERIFY(std::abs(band.centreHz - expected[i].centre) < 1e-3 * expected[i].centre);
            // centreBin is fractional, because bands without a bin are read between two bins.
            QVERIFY(std::abs(band.centreBin - expected[i].centre / 11.71875) < 1e-3);
            QVERIFY(std::abs(band.tiltDb - expected[i].tiltDb) < 1e-3);
        }
        // Figures quoted for this rate.
        QCOMPARE(mapper.bands()[0].loBin, 4);
        QCOMPARE(mapper.bands()[0].hiBin, 4);
        // Centre 44.5 Hz: the slope gives -6.73 dB and the full low-end cut takes another 3.
        QVERIFY(std::abs(mapper.bands()[0].tiltDb - -9.73f) < 0.01f);
        QCOMPARE(mapper.bands()[14].loBin, 69);
        QCOMPARE(mapper.bands()[14].hiBin, 84);
        QCOMPARE(mapper.bands()[27].loBin, 1103);
        QCOMPARE(mapper.bands()[27].hiBin, 1365);
        QVERIFY(std::abs(mapper.bands()[27].tiltDb - 5.77f) < 0.01f);
    }

    void lowEndCut()
    {
        // Bands on both sides of 80 and 160 Hz: the cut is 3 dB below 80 Hz and fades out by 160 Hz.
        BandMapper mapper;
        mapper.rebuild(28, 4096, 48000.0, 40.0f, 16000.0f);
        for (const BandMapper::Band& band : mapper.bands()) {
            // Starts from the mapper's own centre, so this checks the tilt apart from the band
            // edges. At 120 Hz, for example, the cut is 3 * 40 / 80 = 1.5 dB.
            const float slope = 1.5f * std::log2(band.centreHz / 1000.0f);
            float cut = 0.0f;
            if (band.centreHz < 80.0f)
                cut = 3.0f;
            else if (band.centreHz < 160.0f)
                cut = 3.0f * (160.0f - band.centreHz) / 80.0f;
            QVERIFY(std::abs(band.tiltDb - (slope - cut)) < 1e-3f);
        }
    }

    void emptyTable_data()
    {
        QTest::addColumn<int>("bands");
        QTest::addColumn<int>("n");
        QTest::addColumn<double>("rate");
        QTest::newRow("no bands") << 0 << 4096 << 48000.0;
        QTest::newRow("no length") << 28 << 0 << 48000.0;
        QTest::newRow("no rate") << 28 << 4096 << 0.0;
        QTest::newRow("negative rate") << 28 << 4096 << -1.0;
    }
    void emptyTable()
    {
        QFETCH(int, bands);
        QFETCH(int, n);
        QFETCH(double, rate);
        BandMapper mapper;
        // Fills the table first, so the test also shows that an unusable rebuild clears the
        // earlier bands.
        mapper.rebuild(4, 1024, 8000.0, 40.0f, 16000.0f);
        mapper.rebuild(bands, n, rate, 40.0f, 16000.0f);
        QVERIFY(mapper.bands().empty());
    }

    void narrowAndOutOfRange_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<int>("n");
        QTest::addColumn<QList<int>>("narrow");     // inside one bin: interpolated at the centre
        QTest::addColumn<QList<int>>("outOfRange"); // above the usable range: no energy
        // Half of 8 kHz is 4000 Hz, bin 512. Band 22 starts near 4431 Hz, bin 568, so its range is
        // empty, as are those above it.
        QTest::newRow("8 kHz") << 8000.0 << 1024 << QList<int>{} << QList<int>{22, 23, 24, 25, 26, 27};
        QTest::newRow("16 kHz") << 16000.0 << 2048 << QList<int>{} << QList<int>{25, 26, 27};
        // Bins are 23.4 Hz wide here. Band 1 spans 2.11 to 2.62 bins and band 4 spans 4.02 to
        // 4.98, so neither contains a whole bin.
        QTest::newRow("192 kHz") << 192000.0 << 8192 << QList<int>{1, 4} << QList<int>{};
    }
    void narrowAndOutOfRange()
    {
        QFETCH(double, rate);
        QFETCH(int, n);
        QFETCH(QList<int>, narrow);
        QFETCH(QList<int>, outOfRange);
        BandMapper mapper;
        mapper.rebuild(28, n, rate, 40.0f, 16000.0f);
        QCOMPARE(int(mapper.bands().size()), 28);

        // A spectrum whose power is the bin number makes interpolation read the centre bin.
        std::vector<float> power(std::size_t(n) / 2 + 1);
        for (std::size_t k = 0; k < power.size(); ++k)
            power[k] = float(k);
        std::vector<float> db(28);
        mapper.aggregate(power.data(), db.data());

        for (int i = 0; i < 28; ++i) {
            const BandMapper::Band& band = mapper.bands()[std::size_t(i)];
            // Both kinds of bin-less band look like this; the centre bin then tells which one it
            // is.
            const bool isNarrow = band.hiBin < band.loBin;
            QCOMPARE(isNarrow, narrow.contains(i) || outOfRange.contains(i));
            double expected = 0.0;
            if (outOfRange.contains(i)) {
                // The centre lies beyond the last usable bin, so there is nothing to interpolate
                // and the band reads the -120 dB floor plus its tilt.
                QVERIFY(int(band.centreBin) > mapper.maxBin());
                expected = -120.0 + band.tiltDb;
            } else if (narrow.contains(i)) {
                // For band 1 at 192 kHz the centre is bin 2.35, so the interpolated power is 2.35,
                // or 3.7 dB before tilt.
                expected = 10.0 * std::log10(double(band.centreBin)) + band.tiltDb;
            } else {
                // Power is summed over the bins and not averaged, so a wider band reads louder on
                // a flat spectrum.
                double sum = 0.0;
                for (int k = band.loBin; k <= band.hiBin; ++k)
                    sum += k;
                expected = 10.0 * std::log10(sum) + band.tiltDb;
            }
            QVERIFY2(std::abs(db[std::size_t(i)] - expected) < 1e-3,
                     qPrintable(QStringLiteral("band %1: %2 instead of %3").arg(i).arg(db[std::size_t(i)]).arg(expected)));
        }
    }

    void silenceReadsFloorPlusTilt()
    {
        BandMapper mapper;
        mapper.rebuild(28, 4096, 48000.0, 40.0f, 16000.0f);
        // The logarithm of zero power would be minus infinity, so the floor has to apply before
        // the tilt. Band 0 reads about -129.7 dB.
        std::vector<float> power(2049, 0.0f), db(28);
        mapper.aggregate(power.data(), db.data());
        for (int i = 0; i < 28; ++i)
            QVERIFY(std::abs(db[std::size_t(i)] - (-120.0f + mapper.bands()[std::size_t(i)].tiltDb)) < 1e-3f);
    }

    void tonesLandInTheirBands_data()
    {
        QTest::addColumn<int>("bin");
        QTest::addColumn<double>("amplitude");
        // Bin 6 is alone in band 2 and reads A^2 = 0.25, or -6 dB before tilt. Its neighbours 5
        // and 7 fall into bands 1 and 3, which read -12 dB.
        QTest::newRow("bin 6 (70 Hz)") << 6 << 0.5;
        QTest::newRow("bin 10 (117 Hz)") << 10 << 0.25;
        QTest::newRow("bin 77 (902 Hz)") << 77 << 0.5;
        QTest::newRow("bin 300 (3.5 kHz)") << 300 << 0.1;
        QTest::newRow("bin 1200 (14 kHz)") << 1200 << 0.01;
    }
    void tonesLandInTheirBands()
    {
        QFETCH(int, bin);
        QFETCH(double, amplitude);
        const int n = 4096;
        const double rate = 48000.0;
        std::vector<float> x(static_cast<std::size_t>(n));
        // A whole number of cycles fits the block, so the tone sits on its bin and the window
        // spreads it only to the two bins beside it.
        for (int i = 0; i < n; ++i)
            x[std::size_t(i)] = float(amplitude * std::sin(2.0 * M_PI * bin * i / n));
        HannWindow window;
        window.resize(n);
        window.apply(x.data(), x.data());
        Fft fft(n);
        std::vector<float> power(std::size_t(n) / 2 + 1), db(28);
        // Dividing by the window's sum is what makes the peak bin read A^2, whatever the window's
        // length.
        fft.powerSpectrum(x.data(), window.sum(), power.data());
        BandMapper mapper;
        mapper.rebuild(28, n, rate, 40.0f, 16000.0f);
        mapper.aggregate(power.data(), db.data());

        // A Hann-windowed tone on bin k puts A^2 in k and A^2/4 in each neighbour.
        const double a2 = amplitude * amplitude;
        const std::vector<ExpectedBand> table = expectedTable(28, n, rate);
        int loudest = 0;
        for (int i = 0; i < 28; ++i) {
            double sum = 0.0;
            for (int k = table[std::size_t(i)].loBin; k <= table[std::size_t(i)].hiBin; ++k)
                sum += k == bin ? a2 : (std::abs(k - bin) == 1 ? a2 / 4.0 : 0.0);
            if (sum > 0.0) {
                const double expected = 10.0 * std::log10(sum) + table[std::size_t(i)].tiltDb;
                QVERIFY2(std::abs(db[std::size_t(i)] - expected) < 0.01,
                         qPrintable(QStringLiteral("band %1: %2 dB instead of %3").arg(i).arg(db[std::size_t(i)]).arg(expected)));
            } else {
                // Bands without a share of the tone must stay 60 dB below it, with the tilt taken
                // off.
                QVERIFY(db[std::size_t(i)] - table[std::size_t(i)].tiltDb < 10.0 * std::log10(a2) - 60.0);
            }
            // Compared without tilt, which could otherwise favour a higher band that holds less
            // energy.
            if (db[std::size_t(i)] - table[std::size_t(i)].tiltDb > db[std::size_t(loudest)] - table[std::size_t(loudest)].tiltDb)
                loudest = i;
        }
        const double hz = bin * rate / n;
        QVERIFY(table[std::size_t(loudest)].lo <= hz && hz < table[std::size_t(loudest)].hi);
    }
};

// A core application is enough, as nothing here draws.
QTEST_GUILESS_MAIN(TestBandMapper)
#include "tst_bandmapper.moc"
