#include "widgets/common/requisitesetsender.h"

#include "support/linkfixture.h"
#include "support/messagecapture.h"
#include "korvoroot.h"
#include "protocol/frcommandscontroller.h"

#include "support/secondhost.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

Q_DECLARE_METATYPE(RequisiteSetSender::AbandonReason)

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// The three requisites of the tests: a text, a flag and a tax-system byte.
QList<RekvItem> threeRequisites()
{
    return {RekvItem::fromValue(1009, "Street 1"), RekvItem::fromValue(1002, hex("00")),
            RekvItem::fromValue(1062, hex("01"))};
}

EmuAimedFault ignoredAlways(quint16 tag)
{
    return EmuAimedFault::of(EmuAimedFault::Kind::IgnoredFrame, EmuFaultTarget::requisite(tag), 1,
                             EmuFaults::Always);
}

} // namespace

class TestRequisiteSetSender : public QObject
{
    Q_OBJECT

private:
    // Shortened: the result requests, the silence the queue allows (a few
    // result requests), the work a requisite may take.
    static constexpr int PollMs = 200;
    // Ten polls: a loaded machine may hold a reply back for several.
    static constexpr int SilenceMs = 2000;
    static constexpr int WorkMs = 500;

    std::unique_ptr<LinkFixture> link;
    std::unique_ptr<RequisiteSetSender> sender;

    FrCommandsController *controller() const { return link->controller(); }
    FrEmulator *device() const { return link->device(); }

    // The set-requisite parameters the device heard, one per task (a frame
    // the controller sent again is the same task), in order.
    QList<QByteArray> heardRequisites() const
    {
        QList<QByteArray> out;
        QList<int> tids;
        const QList<EmuFrameRecord> frames = device()->receivedFrames();
        for (const EmuFrameRecord &frame : frames) {
            if (frame.isAddTask() && frame.commandCode() == 0xE8 && !tids.contains(frame.tid)) {
                tids << frame.tid;
                out << frame.command.mid(1);
            }
        }
        return out;
    }

    // Waits until the device has finished every task it was given.
    bool deviceIdle() const
    {
        return LumiraTest::waitFor([this] { return device()->taskCount() == 0; }, 10000);
    }

private slots:
    void initTestCase()
    {
        qRegisterMetaType<RequisiteSetSender::AbandonReason>();
        qRegisterMetaType<QList<quint16>>();
    }

    void init()
    {
        link = std::make_unique<LinkFixture>();
        QVERIFY(link->isValid());
        QVERIFY(link->useTcp() != 0);
        device()->updateState([](EmuState &s) { s.mode = 6; });
        QVERIFY(link->connectLink());
        sender = std::make_unique<RequisiteSetSender>(controller());
    }

    void cleanup()
    {
        sender.reset();
        link.reset();
    }

    void defaults()
    {
        QCOMPARE(sender->workLimit(), 120000);
        QCOMPARE(RequisiteSetSender::MaxResends, 3);
        QCOMPARE(sender->state(), RequisiteSetSender::State::Idle);
        QCOMPARE(RequisiteSetSender::tagsText({1009, 1018, 1037}), QString("1009, 1018, 1037"));
        QCOMPARE(RequisiteSetSender::tagsText({}), QString());
    }

    // Every requisite goes out as its own 0xE8 command, in order; the last
    // acknowledgement completes the set, and the device holds the values.
    void completes()
    {
        QSignalSpy sending(sender.get(), &RequisiteSetSender::sending);
        QSignalSpy completed(sender.get(), &RequisiteSetSender::completed);
        QVERIFY(sender->start(threeRequisites()));
        QCOMPARE(sending.size(), 1);
        QCOMPARE(sending.at(0).at(0).toBool(), false);
        QCOMPARE(sender->state(), RequisiteSetSender::State::Running);
        QCOMPARE(sender->outstandingTags(), QList<quint16>({1009, 1002, 1062}));
        QVERIFY(completed.wait(10000));
        QCOMPARE(completed.size(), 1);
        QCOMPARE(sender->state(), RequisiteSetSender::State::Idle);
        QVERIFY(sender->outstandingTags().isEmpty());
        QCOMPARE(heardRequisites(), QList<QByteArray>({hex("000100f103080053747265657420 31"),
                                                       hex("000100ea03010000"), hex("0001002604010001")}));
        QCOMPARE(device()->state().pendingRequisites.value(1009), QByteArray("Street 1"));
    }

    void emptySetCompletesAtOnce()
    {
        QSignalSpy completed(sender.get(), &RequisiteSetSender::completed);
        QVERIFY(sender->start({}));
        QCOMPARE(completed.size(), 1);
        QCOMPARE(sender->state(), RequisiteSetSender::State::Idle);
    }

    // A requisite that does not get through: the whole set goes out again
    // when the register has said nothing about it for the silence limit, and
    // completes once it gets through.
    void resendCompletes()
    {
        controller()->setSilenceLimit(1000);
        controller()->setResendInterval(100);
        device()->addAimedFault(ignoredAlways(1002));
        QSignalSpy resending(sender.get(), &RequisiteSetSender::resending);
        QSignalSpy sending(sender.get(), &RequisiteSetSender::sending);
        QSignalSpy completed(sender.get(), &RequisiteSetSender::completed);
        connect(sender.get(), &RequisiteSetSender::resending, this, [this] { device()->clearAimedFaults(); });
        QVERIFY(sender->start(threeRequisites()));
        QVERIFY(completed.wait(10000));
        QCOMPARE(resending.size(), 1);
        QCOMPARE(resending.at(0).at(0).toInt(), 1);
        QCOMPARE(sending.size(), 2);
        QCOMPARE(sending.at(1).at(0).toBool(), true);
        QCOMPARE(sender->resendCount(), 1);
        // The whole set twice: the first sending and the resend.
        QVERIFY(deviceIdle());
        QCOMPARE(heardRequisites().size(), 6);
        QCOMPARE(heardRequisites().mid(3), heardRequisites().mid(0, 3));
    }

    // Three resends without success suspend the set and name what is missing.
    void exhaustedAfterThreeResends()
    {
        MessageCapture capture;
        controller()->setSilenceLimit(300);
        device()->addAimedFault(ignoredAlways(1002));
        QSignalSpy resending(sender.get(), &RequisiteSetSender::resending);
        QSignalSpy exhausted(sender.get(), &RequisiteSetSender::exhausted);
        QVERIFY(sender->start(threeRequisites()));
        QVERIFY(exhausted.wait(10000));
        QCOMPARE(resending.size(), 3);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(resending.at(i).at(0).toInt(), i + 1);
        // The resends queue behind the requisite the device does not hear.
        QCOMPARE(exhausted.at(0).at(0).value<QList<quint16>>(), QList<quint16>({1009, 1002, 1062}));
        QCOMPARE(sender->state(), RequisiteSetSender::State::Suspended);
        QCOMPARE(sender->resendCount(), 3);
        QVERIFY(MessageCapture::texts(QtWarningMsg).join('\n').contains("REKV_SET_EXHAUSTED"));
        // Suspended: no further resend.
        QTest::qWait(600);
        QCOMPARE(resending.size(), 3);
    }

    // The register's pace: one that takes over 5 s a requisite (26 result
    // requests), pushing its results or giving them only when asked, is
    // waited for (no resend, no clear under a task it runs); a silent one has the set sent
    // again on each silence limit until it is exhausted; one that keeps
    // saying that it runs a requisite past the work limit too, its task
    // given up each time (as the pages do on resending).
    void registerPace_data()
    {
        QTest::addColumn<QString>("pace");
        QTest::addColumn<bool>("completes");
        QTest::addColumn<int>("minMs"); // until the end, at least
        const int sendings = RequisiteSetSender::MaxResends + 1;
        QTest::newRow("slow register pushes") << "slow" << true << 0;
        QTest::newRow("slow register answers on request") << "on request" << true << 0;
        QTest::newRow("silent register") << "silent" << false << sendings * SilenceMs;
        QTest::newRow("stuck running") << "stuck" << false << sendings * WorkMs;
    }
    void registerPace()
    {
        QFETCH(QString, pace);
        QFETCH(bool, completes);
        QFETCH(int, minMs);
        controller()->setPollInterval(PollMs);
        controller()->setSilenceLimit(SilenceMs);
        // The slow register's requisites take their time within the default.
        if (pace == "stuck")
            sender->setWorkLimit(WorkMs);
        const bool slow = pace == "slow" || pace == "on request";
        if (slow)
            device()->setResultDelay(26 * PollMs);
        if (pace == "on request")
            device()->setPushResults(false);
        if (pace == "stuck")
            device()->addAimedFault(EmuAimedFault::slow(EmuFaultTarget::requisite(1002), 60000, 1, EmuFaults::Always));
        connect(sender.get(), &RequisiteSetSender::resending, this, [this] { sender->giveUpTasks(); });
        QSignalSpy resending(sender.get(), &RequisiteSetSender::resending);
        QSignalSpy completed(sender.get(), &RequisiteSetSender::completed);
        QSignalSpy exhausted(sender.get(), &RequisiteSetSender::exhausted);
        QList<RekvItem> items{RekvItem::fromValue(1009, "Street 1"), RekvItem::fromValue(1002, hex("00"))};
        if (slow)
            items.removeLast();
        device()->clearFrameLog();
        if (pace == "silent")
            device()->setMuted(true);
        QElapsedTimer took;
        took.start();
        QVERIFY(sender->start(items));
        QTRY_VERIFY_WITH_TIMEOUT(!completed.isEmpty() || !exhausted.isEmpty(), 30000);
        QVERIFY2(took.elapsed() >= minMs, qPrintable(QString::number(took.elapsed())));
        QCOMPARE(completed.size(), completes ? 1 : 0);
        if (completes) {
            QCOMPARE(resending.size(), 0);
            QCOMPARE(link->receivedClears(), 0);
            QCOMPARE(heardRequisites().size(), items.size());
            return;
        }
        QCOMPARE(resending.size(), RequisiteSetSender::MaxResends);
        QCOMPARE(sender->state(), RequisiteSetSender::State::Suspended);
        if (pace == "silent") {
            QCOMPARE(exhausted.at(0).at(0).value<QList<quint16>>(), QList<quint16>({1009, 1002}));
            device()->setMuted(false);
            return;
        }
        QCOMPARE(exhausted.at(0).at(0).value<QList<quint16>>(), QList<quint16>({1002}));
        // The stuck requisite was given up with a clear each time it was sent
        // again, and only then.
        QCOMPARE(link->receivedClears(), RequisiteSetSender::MaxResends);
    }

    // What the page decides after the third resend.
    void afterExhaustion_data()
    {
        QTest::addColumn<QString>("decision");
        QTest::addColumn<bool>("completes");
        QTest::addColumn<int>("sendings");
        QTest::newRow("retry") << "retry" << true << 5;
        QTest::newRow("keep waiting") << "wait" << true << 4;
        QTest::newRow("abandon") << "abandon" << false << 4;
    }
    void afterExhaustion()
    {
        QFETCH(QString, decision);
        QFETCH(bool, completes);
        QFETCH(int, sendings);
        controller()->setSilenceLimit(300);
        device()->addAimedFault(ignoredAlways(1002));
        QSignalSpy exhausted(sender.get(), &RequisiteSetSender::exhausted);
        QSignalSpy sending(sender.get(), &RequisiteSetSender::sending);
        QSignalSpy completed(sender.get(), &RequisiteSetSender::completed);
        QVERIFY(sender->start(threeRequisites()));
        QVERIFY(exhausted.wait(10000));
        controller()->setSilenceLimit(FrCommandsController::DefaultSilenceLimitMs);
        if (decision == "retry")
            QVERIFY(sender->retry());
        else if (decision == "wait")
            QVERIFY(sender->keepWaiting());
        else
            sender->abandon();
        QVERIFY(!sender->retry() || decision == "retry");
        // Only a set kept waiting waits for late acknowledgements alone.
        QCOMPARE(sender->awaitsLateAcknowledgements(), decision == "wait");
        // The device hears the stuck requisite again: every queued sending
        // now gets its acknowledgements.
        controller()->setResendInterval(100);
        device()->clearAimedFaults();
        QTRY_COMPARE_WITH_TIMEOUT(heardRequisites().size(), sendings * 3, 10000);
        QVERIFY(deviceIdle());
        if (completes)
            QTRY_COMPARE(completed.size(), 1);
        QTest::qWait(300);
        QCOMPARE(completed.size(), completes ? 1 : 0);
        QCOMPARE(sending.size(), sendings);
        QCOMPARE(sender->state(), RequisiteSetSender::State::Idle);
        QVERIFY(!sender->awaitsLateAcknowledgements());
    }

    // A set that fails or is abandoned forgets its identifiers: the answers
    // that still come for them never complete it.
    void endings_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("signal");
        QTest::addColumn<int>("tag");          // of failed()
        QTest::addColumn<QByteArray>("answer"); // of failed()
        QTest::addColumn<int>("reason");       // of abandoned()
        QTest::newRow("error, three bytes") << "error3" << "failed" << 1002 << hex("55a700") << 0;
        QTest::newRow("error, two bytes") << "error2" << "failed" << 1002 << hex("55a7") << 0;
        // Not refused: whether it was set is not known, and a requisite set
        // twice holds the later value. The set goes out again.
        QTest::newRow("task forgotten by the device") << "forget" << "completed" << 0 << QByteArray() << 0;
        QTest::newRow("buffer clear") << "clear" << "abandoned" << 0 << QByteArray()
                                      << int(RequisiteSetSender::AbandonReason::BufferCleared);
        QTest::newRow("forced stop") << "force" << "abandoned" << 0 << QByteArray()
                                     << int(RequisiteSetSender::AbandonReason::ForcedStop);
        QTest::newRow("link lost") << "link" << "abandoned" << 0 << QByteArray()
                                   << int(RequisiteSetSender::AbandonReason::LinkLost);
    }
    void endings()
    {
        QFETCH(QString, how);
        QFETCH(QString, signal);
        QFETCH(int, tag);
        QFETCH(QByteArray, answer);
        QFETCH(int, reason);
        const EmuFaultTarget target = EmuFaultTarget::requisite(1002);
        if (how == "error3")
            device()->addAimedFault(EmuAimedFault::error(target, 0xA7));
        else if (how == "error2")
            device()->addAimedFault(EmuAimedFault::error(target, 0xA7, 1, 1, EmuCommandFault::Form::TwoBytes));
        else if (how == "forget")
            device()->addAimedFault(EmuAimedFault::of(EmuAimedFault::Kind::ForgottenTask, target));
        else
            device()->addAimedFault(EmuAimedFault::of(EmuAimedFault::Kind::LostResult, target));

        QSignalSpy failed(sender.get(), &RequisiteSetSender::failed);
        QSignalSpy abandoned(sender.get(), &RequisiteSetSender::abandoned);
        QSignalSpy completed(sender.get(), &RequisiteSetSender::completed);
        QSignalSpy sending(sender.get(), &RequisiteSetSender::sending);
        QVERIFY(sender->start(threeRequisites()));
        if (signal == "completed") {
            QVERIFY(completed.wait(10000));
            QVERIFY(failed.isEmpty());
            QVERIFY(abandoned.isEmpty());
            QCOMPARE(sending.size(), 2);
            QCOMPARE(sending.at(1).at(0).toBool(), true);
            return;
        }
        if (how == "clear" || how == "force" || how == "link") {
            // The first requisite is acknowledged, the second stays open.
            QTRY_COMPARE_WITH_TIMEOUT(sender->outstandingTags(), QList<quint16>({1002, 1062}), 10000);
            if (how == "clear")
                controller()->sendClearBufferCommand();
            else if (how == "force")
                controller()->forceStopAll();
            else
                link->root()->stopController();
            QCOMPARE(abandoned.size(), 1);
            QCOMPARE(int(abandoned.at(0).at(0).value<RequisiteSetSender::AbandonReason>()), reason);
            QVERIFY(failed.isEmpty());
        } else {
            QVERIFY(failed.wait(10000));
            QCOMPARE(failed.size(), 1);
            QCOMPARE(failed.at(0).at(0).toInt(), tag);
            QCOMPARE(failed.at(0).at(1).toByteArray().toHex(' '), answer.toHex(' '));
            QVERIFY(abandoned.isEmpty());
        }
        QCOMPARE(sender->state(), RequisiteSetSender::State::Idle);
        QVERIFY(sender->outstandingTags().isEmpty());
        // The requisite after the failed one is still acknowledged by the
        // device (the link is up), but the set stays ended.
        if (how != "link")
            QTRY_COMPARE_WITH_TIMEOUT(device()->taskCount() <= 1, true, 10000);
        QTest::qWait(300);
        QVERIFY(completed.isEmpty());
        QVERIFY(!sender->retry());
        QVERIFY(!sender->keepWaiting());
    }

    // A requisite whose task leaves the queue without its answer (given up
    // by another owner, refused by the register) is not acknowledged: the
    // set goes out again and completes on the second sending, its
    // identifier forgotten with the task.
    void requisiteLeftUnansweredIsSentAgain_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("dropped by another owner") << "drop";
        QTest::newRow("refused by the register") << "refused";
    }
    void requisiteLeftUnansweredIsSentAgain()
    {
        QFETCH(QString, how);
        // The first requisite held: the second waits in the queue behind it.
        device()->addAimedFault(EmuAimedFault::slow(EmuFaultTarget::requisite(1009), 400));
        SecondHost other(device());
        QVERIFY(other.isOpen());
        QSignalSpy sending(sender.get(), &RequisiteSetSender::sending);
        QSignalSpy failed(sender.get(), &RequisiteSetSender::failed);
        QSignalSpy completed(sender.get(), &RequisiteSetSender::completed);
        QVERIFY(sender->start(threeRequisites()));
        quint8 second = 0;
        for (int tid = 1; tid <= 222 && second == 0; ++tid) {
            if (sender->tagOf(quint8(tid)) == 1002)
                second = quint8(tid);
        }
        QVERIFY(second != 0);
        if (how == "drop") {
            QVERIFY(controller()->dropTask(second));
            QVERIFY(!sender->isPending(second));
        } else {
            // Another host's task takes the identifier before ours goes out.
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("TASK_REFUSED"));
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("REKV_TASK_LEFT_UNANSWERED"));
            other.addTask(second, hex("3f"));
            QTRY_VERIFY_WITH_TIMEOUT(!other.replies().isEmpty(), 10000);
        }
        QVERIFY(completed.wait(10000));
        QCOMPARE(sending.size(), 2);
        QVERIFY(failed.isEmpty());
        QCOMPARE(device()->state().pendingRequisites.value(1002), hex("00"));
    }

    // Acknowledgements of an earlier sending count for nothing: a set
    // replaced by a new one completes only with its own.
    void replacedSetIgnoresOldAcknowledgements()
    {
        device()->setResultDelay(300);
        QSignalSpy completed(sender.get(), &RequisiteSetSender::completed);
        QVERIFY(sender->start(threeRequisites()));
        const QList<RekvItem> second = {RekvItem::fromValue(1117, "a@b.ru")};
        QVERIFY(sender->start(second));
        QCOMPARE(sender->outstandingTags(), QList<quint16>({1117}));
        QVERIFY(completed.wait(10000));
        QCOMPARE(completed.size(), 1);
        // It completed on its own requisite, the last one queued.
        QCOMPARE(heardRequisites().size(), 4);
        QCOMPARE(device()->state().pendingRequisites.value(1117), QByteArray("a@b.ru"));
    }

    // Without a controller nothing can be sent: the set fails at once.
    void noController()
    {
        RequisiteSetSender lone(nullptr);
        QSignalSpy failed(&lone, &RequisiteSetSender::failed);
        QVERIFY(!lone.start(threeRequisites()));
        QCOMPARE(failed.size(), 1);
        QCOMPARE(lone.state(), RequisiteSetSender::State::Idle);
    }
};

QTEST_MAIN(TestRequisiteSetSender)
#include "tst_requisitesetsender.moc"
