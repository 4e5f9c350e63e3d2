#include "singleinstanceguard.h"

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

const QString APP = QStringLiteral("FrLumira");
const QString EXE = QStringLiteral("/opt/frlumira/bin/frlumira");

// The helper process of this test, on the lock of APP and EXE in a folder.
class Helper
{
public:
    explicit Helper(const QString &folder, const QString &mode)
    {
        process.setProgram(QStringLiteral(SINGLEINSTANCE_HELPER));
        process.setArguments({APP, EXE, folder, mode});
        process.start();
    }
    ~Helper()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    // The first line the helper printed.
    QString firstLine()
    {
        while (!process.canReadLine()) {
            if (!process.waitForReadyRead(10000))
                return QString();
        }
        return QString::fromLatin1(process.readLine()).trimmed();
    }
    bool finish(int *exitCode)
    {
        process.closeWriteChannel();
        if (!process.waitForFinished(10000))
            return false;
        *exitCode = process.exitCode();
        return process.exitStatus() == QProcess::NormalExit;
    }
    QProcess process;
};

} // namespace

class TestSingleInstance : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> tmp;

    QString folder() const { return tmp->path(); }

private slots:
    void init()
    {
        tmp = std::make_unique<QTemporaryDir>();
        QVERIFY(tmp->isValid());
    }

    void cleanup() { tmp.reset(); }

    void lockFileName()
    {
        const QString name = SingleInstanceGuard::lockFileName(APP, EXE);
        QVERIFY(QRegularExpression("^FrLumira-[0-9a-f]{16}\\.lock$").match(name).hasMatch());
        QCOMPARE(SingleInstanceGuard::lockFileName(APP, EXE), name);
        QVERIFY(SingleInstanceGuard::lockFileName(APP, "/opt/other/frlumira") != name);
        QVERIFY(SingleInstanceGuard::lockFileName("Other", EXE) != name);
        QCOMPARE(SingleInstanceGuard::lockFileName("a/b", EXE).indexOf('/'), -1);
    }

    void twoGuardsInOneProcess()
    {
        auto first = std::make_unique<SingleInstanceGuard>(APP, EXE, folder());
        QVERIFY(!first->isAnotherInstanceRunning());
        QVERIFY(first->isLocked());
        // Asking again keeps the lock.
        QVERIFY(!first->isAnotherInstanceRunning());
        QVERIFY(QFile::exists(first->lockFilePath()));

        SingleInstanceGuard second(APP, EXE, folder());
        QVERIFY(second.isAnotherInstanceRunning());
        QVERIFY(!second.isLocked());

        first.reset();
        QVERIFY(!second.isAnotherInstanceRunning());
        QVERIFY(second.isLocked());
    }

    void otherExecutableIsIndependent()
    {
        SingleInstanceGuard first(APP, EXE, folder());
        QVERIFY(!first.isAnotherInstanceRunning());
        SingleInstanceGuard other(APP, "/home/user/frlumira-copy/frlumira", folder());
        QVERIFY(!other.isAnotherInstanceRunning());
    }

    void secondProcessSeesTheFirst()
    {
        SingleInstanceGuard guard(APP, EXE, folder());
        QVERIFY(!guard.isAnotherInstanceRunning());
        Helper helper(folder(), "probe");
        QCOMPARE(helper.firstLine(), QString("RUNNING"));
        int code = 0;
        QVERIFY(helper.finish(&code));
        QCOMPARE(code, 1);
    }

    void firstProcessEndsThenTheLockIsFree()
    {
        Helper helper(folder(), "hold");
        QCOMPARE(helper.firstLine(), QString("LOCKED"));
        {
            SingleInstanceGuard guard(APP, EXE, folder());
            QVERIFY(guard.isAnotherInstanceRunning());
        }
        int code = -1;
        QVERIFY(helper.finish(&code));
        QCOMPARE(code, 0);
        SingleInstanceGuard guard(APP, EXE, folder());
        QVERIFY(!guard.isAnotherInstanceRunning());
        QVERIFY(guard.isLocked());
    }

    void lockOfDeadOwnerIsTakenOver()
    {
        QString path;
        {
            Helper helper(folder(), "hold");
            QCOMPARE(helper.firstLine(), QString("LOCKED"));
            helper.process.kill();
            QVERIFY(helper.process.waitForFinished(10000));
        }
        SingleInstanceGuard guard(APP, EXE, folder());
        QVERIFY(QFile::exists(guard.lockFilePath()));
        QVERIFY(!guard.isAnotherInstanceRunning());
        QVERIFY(guard.isLocked());
    }

    void oldLockOfLiveOwnerStillHolds()
    {
        Helper helper(folder(), "hold");
        QCOMPARE(helper.firstLine(), QString("LOCKED"));
        const QString path = folder() + '/' + SingleInstanceGuard::lockFileName(APP, EXE);
        QFile lockFile(path);
        QVERIFY(lockFile.open(QIODevice::ReadWrite));
        QVERIFY(lockFile.setFileTime(QDateTime::currentDateTime().addDays(-3),
                                     QFileDevice::FileModificationTime));
        lockFile.close();
        SingleInstanceGuard guard(APP, EXE, folder());
        QVERIFY(guard.isAnotherInstanceRunning());
    }

    void unusableFolderDoesNotBlockTheProgram()
    {
        SingleInstanceGuard guard(APP, EXE, folder() + "/missing/folder");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("SINGLE_INSTANCE_LOCK_ERROR"));
        QVERIFY(!guard.isAnotherInstanceRunning());
        QVERIFY(!guard.isLocked());
    }

    void defaultLockFolder()
    {
        const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
        if (saved.isEmpty())
            QSKIP("needs XDG_RUNTIME_DIR, as the test runner sets it");
        QCOMPARE(SingleInstanceGuard::defaultLockFolder(), QString::fromLocal8Bit(saved));

        // No usable runtime folder: a folder in the temp folder that can take
        // the lock.
        QFile file(folder() + "/not-a-folder");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        qputenv("XDG_RUNTIME_DIR", file.fileName().toLocal8Bit());
        const QString fallback = SingleInstanceGuard::defaultLockFolder();
        qputenv("XDG_RUNTIME_DIR", saved);
        QVERIFY(fallback != file.fileName());
        QVERIFY(fallback.startsWith(QDir::tempPath()));
        QVERIFY(QFileInfo(fallback).isDir());
        QVERIFY(QFileInfo(fallback).isWritable());
    }

    void defaultGuardUsesThisProgram()
    {
        SingleInstanceGuard guard;
        QCOMPARE(guard.lockFilePath(),
                 QDir(SingleInstanceGuard::defaultLockFolder())
                     .absoluteFilePath(SingleInstanceGuard::lockFileName(
                         QCoreApplication::applicationName(),
                         QCoreApplication::applicationFilePath())));
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
