// A device that never pauses: each of the patterns of DeviceStream, over TCP
// on 127.0.0.1 and over a pseudo-terminal, against the real command queue
// and link worker. While the device streams, the queue's frames still go
// out; stopping the link takes well under a second; and the log holds a
// bounded number of entries however long the device goes on.

#include "support/devicestream.h"
#include "support/messagecapture.h"
#include "support/residentmemory.h"
#include "support/testsettingsfolder.h"
#include "protocol/frcommandscontroller.h"

#include <QElapsedTimer>
#include <QtTest>

#include <memory>

using DeviceStream::Pattern;

namespace {

constexpr int WaitMs = 30000;
// What the device writes before the checks: far more than the link reads
// in a turn, and (at the old rate of 10 MB of log a second) more than
// enough to fill the log.
constexpr qint64 StreamedBytes = 4 * 1024 * 1024;

// The memory check: the resident memory the process may reach through a
// flood of LongFloodMs. The device floods the link for FloodMs, the resident
// memory looked at every SampleMs; its growth after the first SettleMs,
// when the buffers have filled, is taken on to LongFloodMs.
constexpr qint64 MostResident = 150 * ResidentMemory::MiB;
constexpr int LongFloodMs = 30000;
constexpr int FloodMs = 5000;
constexpr int SettleMs = 1000;
constexpr int SampleMs = 100;

// The log check: after the first LogSettleMs of a flood, when the link is up
// and the first entries of each kind are written, the log grows by less than
// MostLogBytesASecond, measured over MeasuredMs (two windows of the log's
// rate limits; a flood logs a quarter of the bound).
constexpr int LogSettleMs = 500;
constexpr qint64 MostLogBytesASecond = 20 * 1024;
constexpr int MeasuredMs = 2000;

// The link stops within a second, its threads gone.
void stopsAtOnce(FrCommandsController &ctl)
{
    QElapsedTimer clock;
    clock.start();
    ctl.stop();
    const qint64 stopMs = clock.elapsed();
    QCOMPARE(ctl.threadCount(), 0);
    QVERIFY2(stopMs < 1000, qPrintable(QStringLiteral("the stop took %1 ms").arg(stopMs)));
}

} // namespace

Q_DECLARE_METATYPE(Pattern)

class TestLinkStreaming : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<MessageCapture> capture;
    std::unique_ptr<TestSettingsFolder> settings;

private slots:
    void initTestCase() { capture = std::make_unique<MessageCapture>("STREAMING_VERBOSE"); }

    void init()
    {
        settings = std::make_unique<TestSettingsFolder>();
        QVERIFY(settings->isValid());
    }

    void cleanup() { settings.reset(); }

    void deviceThatNeverPauses_data()
    {
        QTest::addColumn<bool>("tcp");
        QTest::addColumn<Pattern>("pattern");
        for (const bool tcp : {true, false})
            for (const Pattern pattern : DeviceStream::allPatterns())
                QTest::addRow("%s, %s", tcp ? "tcp" : "serial", DeviceStream::name(pattern)) << tcp << pattern;
    }

    void deviceThatNeverPauses()
    {
        QFETCH(bool, tcp);
        QFETCH(Pattern, pattern);

        DeviceStream::LinkDevice linkDevice;
        QVERIFY(linkDevice.open(tcp, pattern));
        DeviceStream::Writer *device = &linkDevice.writer();

        MessageCapture::clear();
        FrCommandsController ctl;
        // The head task, unanswered, is resent this often.
        ctl.setResendInterval(100);
        ctl.start();
        if (tcp)
            QTRY_VERIFY_WITH_TIMEOUT(ctl.isConnected(), WaitMs);

        // The host reads on while the device streams ...
        const qint64 start = device->written();
        QTRY_VERIFY_WITH_TIMEOUT(device->written() - start >= StreamedBytes, WaitMs);
        // ... and its frames still go out: the first task (over the serial
        // link the device-type request of the port's opening, else this
        // one), resent again and again since the device never answers.
        ctl.sendGetFrStateCommand(false);
        const QByteArray head = QByteArray::fromHex(tcp ? "c1 02 02 00 00 3f" : "c1 02 02 00 00 a5");
        const int sentBefore = device->received().count(head);
        QTRY_VERIFY_WITH_TIMEOUT(device->received().count(head) >= sentBefore + 3, WaitMs);

        // The link stops at once, the device still streaming.
        stopsAtOnce(ctl);
        if (QTest::currentTestFailed())
            return;
        if (tcp)
            QVERIFY(!ctl.isConnected());

        // However much came, the log holds a bounded number of entries,
        // each of bounded size.
        const qint64 logged = MessageCapture::logBytes();
        QVERIFY2(logged < 300 * 1024,
                 qPrintable(QStringLiteral("%1 bytes of log, %2 messages, for %3 bytes of the device")
                                .arg(logged)
                                .arg(MessageCapture::messages().size())
                                .arg(device->written())));
        for (const MessageCapture::Message &message : MessageCapture::messages())
            QVERIFY2(message.text.size() < 2000, qPrintable(message.text.left(2000)));
    }

    void logGrowsSlowly_data()
    {
        QTest::addColumn<bool>("tcp");
        QTest::addColumn<Pattern>("pattern");
        // The smallest frames give the most frames a second; bursts that end
        // again and again end as many read loops.
        for (const bool tcp : {false, true})
            for (const Pattern pattern : {Pattern::SmallFrames, Pattern::FramesOfEveryId, Pattern::StartByteBursts})
                QTest::addRow("%s, %s", tcp ? "tcp" : "serial", DeviceStream::name(pattern)) << tcp << pattern;
    }

    // A device that sends valid frames without pause, about nothing or under
    // every identifier (so also about the queue's task and its result
    // requests, again and again), or bursts of start bytes every few
    // milliseconds: every kind of entry it causes, per frame, per read or
    // per read loop, is written at a bounded rate, and so are the summaries
    // of what was held back.
    void logGrowsSlowly()
    {
        QFETCH(bool, tcp);
        QFETCH(Pattern, pattern);

        DeviceStream::LinkDevice linkDevice;
        QVERIFY(linkDevice.open(tcp, pattern));
        DeviceStream::Writer *device = &linkDevice.writer();

        MessageCapture::clear();
        FrCommandsController ctl;
        ctl.start();
        if (tcp)
            QTRY_VERIFY_WITH_TIMEOUT(ctl.isConnected(), WaitMs);
        // A task at the head of the queue, for frames that are about it
        // (over the serial link the device-type request of the port's
        // opening is one already).
        if (tcp)
            ctl.sendGetFrStateCommand(false);
        QTRY_VERIFY_WITH_TIMEOUT(device->written() > 0, WaitMs);

        QElapsedTimer flood;
        flood.start();
        while (flood.elapsed() < LogSettleMs)
            QTest::qWait(SampleMs);
        const qint64 loggedBefore = MessageCapture::logBytes();
        const qint64 sentBefore = device->written();
        const qint64 measureFrom = flood.elapsed();
        while (flood.elapsed() < measureFrom + MeasuredMs)
            QTest::qWait(SampleMs);
        const qint64 measured = flood.elapsed() - measureFrom;
        const qint64 logged = MessageCapture::logBytes() - loggedBefore;
        const qint64 sent = device->written() - sentBefore;

        stopsAtOnce(ctl);
        const QStringList texts = MessageCapture::texts();
        QVERIFY2(logged * 1000 < MostLogBytesASecond * measured,
                 qPrintable(QStringLiteral("%1 bytes of log in %2 ms for %3 bytes of the device; the last entries:\n%4")
                                .arg(logged)
                                .arg(measured)
                                .arg(sent)
                                .arg(texts.mid(qMax(0, texts.size() - 20)).join('\n'))));
        // The device did flood the link meanwhile.
        QVERIFY2(sent > 16 * 100, qPrintable(QStringLiteral("the device sent %1 bytes").arg(sent)));
    }

    void memoryStaysBoundedThroughAFlood_data()
    {
        QTest::addColumn<bool>("tcp");
        QTest::newRow("tcp") << true;
        QTest::newRow("serial") << false;
    }

    // A device that sends start bytes as fast as the line takes them, far
    // faster than the host reads frames (each one rejected after four
    // bytes): what the host has not read yet waits in bounded buffers, so
    // the process's resident memory stays small and does not grow however
    // long the flood goes on, and the link still stops at once.
    void memoryStaysBoundedThroughAFlood()
    {
        if (!ResidentMemory::isMeaningful())
            QSKIP("a sanitizer build's resident memory holds its quarantine and shadow memory");
        QFETCH(bool, tcp);

        DeviceStream::LinkDevice linkDevice;
        QVERIFY(linkDevice.open(tcp, Pattern::EndlessFE));
        DeviceStream::Writer *device = &linkDevice.writer();

        FrCommandsController ctl;
        ctl.start();
        if (tcp)
            QTRY_VERIFY_WITH_TIMEOUT(ctl.isConnected(), WaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(device->written() > 0, WaitMs);

        // Sampled through the flood: the highest value, and the one after
        // the first second, when the buffers have filled.
        QElapsedTimer flood;
        flood.start();
        qint64 peak = 0;
        qint64 settled = 0;
        qint64 settledAt = 0;
        qint64 last = 0;
        while (flood.elapsed() < FloodMs && peak < MostResident) {
            QTest::qWait(SampleMs);
            last = ResidentMemory::bytes();
            QVERIFY(last > 0);
            peak = qMax(peak, last);
            if (settled == 0 && flood.elapsed() >= SettleMs) {
                settled = last;
                settledAt = flood.elapsed();
            }
        }
        const qint64 floodMs = flood.elapsed();
        const auto report = [&](const QString &what) {
            return QStringLiteral("%1: %2 MiB resident at most, %3 MiB after %4 ms, %5 MiB after %6 ms; "
                                  "the device sent %7 MiB")
                .arg(what)
                .arg(peak / ResidentMemory::MiB)
                .arg(settled / ResidentMemory::MiB)
                .arg(settledAt)
                .arg(last / ResidentMemory::MiB)
                .arg(floodMs)
                .arg(device->written() / ResidentMemory::MiB);
        };
        QVERIFY2(peak < MostResident, qPrintable(report("too much memory")));
        // The growth after the buffers have filled, kept up for as long as
        // a flood may last, stays within the limit as well.
        QVERIFY(settled > 0);
        const qint64 growth = (last - settled) * (LongFloodMs - settledAt) / qMax<qint64>(1, floodMs - settledAt);
        QVERIFY2(settled + growth < MostResident, qPrintable(report("memory keeps growing")));

        stopsAtOnce(ctl);
    }
};

QTEST_GUILESS_MAIN(TestLinkStreaming)
#include "tst_linkstreaming.moc"
