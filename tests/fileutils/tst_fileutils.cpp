#include "fileutils/fileutils.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

class TestFileUtils : public QObject
{
    Q_OBJECT

private slots:
    void createsEveryLevelForOwnerOnly()
    {
        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        const QString nested = tmp.path() + "/a/b/c";
        QVERIFY(FileUtils::makePath(nested, FileUtils::DIR_PERMISSIONS));
        for (const QString &level : {tmp.path() + "/a", tmp.path() + "/a/b", nested}) {
            const QFileInfo info(level);
            QVERIFY2(info.isDir(), qPrintable(level));
            QCOMPARE(int(info.permissions() & 0x7077), int(FileUtils::DIR_PERMISSIONS));
        }
    }

    void existingFolderIsLeftAlone()
    {
        QTemporaryDir tmp;
        const auto before = QFileInfo(tmp.path()).permissions();
        QVERIFY(FileUtils::makePath(tmp.path(), FileUtils::DIR_PERMISSIONS));
        QCOMPARE(QFileInfo(tmp.path()).permissions(), before);
    }

    void failsUnderAFile()
    {
        QTemporaryDir tmp;
        QFile file(tmp.path() + "/plain");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QVERIFY(!FileUtils::makePath(tmp.path() + "/plain/sub", FileUtils::DIR_PERMISSIONS));
        QVERIFY(!FileUtils::makePath(QString(), FileUtils::DIR_PERMISSIONS));
    }
};

QTEST_APPLESS_MAIN(TestFileUtils)
#include "tst_fileutils.moc"
