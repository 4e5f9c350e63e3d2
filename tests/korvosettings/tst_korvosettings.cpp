/*
 * Qt Test suite that drives KorvoSettings and then reads the same settings group back through
 * RawStore, so each check covers both the value a getter returns and the exact text left in the
 * store. Each test gets its own TestSettingsFolder from init, which lets the tests expect an empty
 * store at the start. cleanup installs an empty translation set and resets the default locale, so
 * no translator or locale carries over into the next test. The cases cover defaults, plain values,
 * the JSON-encoded history, pending and record keys, the product directory with its built-in
 * samples, and translation loading, including broken files and a FIFO that is tested in a child
 * run.
 */
#include "support/childrun.h"
#include "support/messagecapture.h"
#include "support/rawsettings.h"
#include "support/testsettingsfolder.h"
#include "korvosettings.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QTranslator>
#include <QtTest>

#include <memory>

namespace {

// Group that RawStore opens; the tests compare its raw keys with what KorvoSettings writes, so it
// must name the group the class uses.
const QString GROUP = QStringLiteral("KORVO");
// Built by string-literal concatenation with a build-time macro; every translation file a test
// makes is a copy of this one, so even files named for other locales or prefixes hold the same
// Russian texts and differ only by name.
const QString PROGRAM_QM = QStringLiteral(LUMIRA_TRANSLATIONS_DIR "/frlumira_ru.qm");

// The application settings' group as it stands on disk, past the class
// under test.
class RawStore : public RawSettings
{
public:
    // The helpers below build a new RawStore for each access instead of keeping one, so each read
    // reflects the store at that moment.
    RawStore()
        : RawSettings(GROUP)
    {
    }
};

QString rawText(const QString &key)
{
    // A missing key gives an invalid QVariant, which converts to an empty string.
    return RawStore().value(key).toString();
}

void storeRaw(const QString &key, const QVariant &value)
{
    // Writes past KorvoSettings, which lets tests plant broken or unusual stored forms before
    // reading them through the class.
    RawStore().setValue(key, value);
}

QString translated(const char *context, const char *text)
{
    // Resolves through whatever translators are installed at the time of the call and returns the
    // source text when none matches.
    return QCoreApplication::translate(context, text);
}

} // namespace

class TestKorvoSettings : public QObject
{
    Q_OBJECT

private:
    // Created in init and reset in cleanup, so no two tests share a settings folder.
    std::unique_ptr<TestSettingsFolder> tmp;
    // Parent passed to installTranslations; the tests check that installed translators become its
    // children and are deleted when replaced.
    QObject translatorParent;

    // A translations folder made from the given files, each a copy of the
    // program's compiled Russian translation.
    QString makeTranslationsFolder(const QString &name, const QStringList &files)
    {
        const QString folder = tmp->path() + '/' + name;
        // An empty string signals failure, and callers check for it with QVERIFY.
        if (!QDir().mkpath(folder))
            return QString();
        for (const QString &file : files) {
            // QFile::copy does not overwrite an existing file, so a name listed twice makes the
            // whole call return an empty string.
            if (!QFile::copy(PROGRAM_QM, folder + '/' + file))
                return QString();
        }
        return folder;
    }

private slots:
    void init()
    {
        tmp = std::make_unique<TestSettingsFolder>();
        QVERIFY(tmp->isValid());
    }

    void cleanup()
    {
        // No translation leaks into the next test.
        KorvoSettings settings;
        // The locale is set before installTranslations because installation follows the stored
        // locale; "C" with a folder that does not exist leaves no translators, as
        // reinstallReplacesTranslators shows for a locale without files.
        settings.setLocale("C");
        const QString empty = tmp->path() + "/none";
        settings.installTranslations(&translatorParent, empty, empty);
        QVERIFY(KorvoSettings::installedTranslators().isEmpty());
        // Installing translations also sets the default QLocale, as translationInstalledForLocale
        // shows, so it is put back here.
        QLocale::setDefault(QLocale::c());
        tmp.reset();
    }

    void emptyStoreDefaults()
    {
        const KorvoSettings settings;
        // With nothing stored, the locale falls back to the system locale's name.
        QCOMPARE(settings.locale(), QLocale::system().name());
        QCOMPARE(settings.positionAgentKind(), 0);
        QVERIFY(settings.rekvHistory(1008).isEmpty());
        QVERIFY(settings.positionAgentData() == AgentInfo());
        QVERIFY(settings.positionProviderData() == PositionProviderData());
        // A default provider record carries no positive provider id.
        QVERIFY(settings.positionProviderData().providerId() <= 0);
        // Reading writes nothing.
        QVERIFY(RawStore().keys().isEmpty());
        QVERIFY(!QFileInfo::exists(RawStore().fileName()));
    }

    void simpleValuesPersist()
    {
        {
            KorvoSettings settings;
            settings.setLocale("ru_RU");
            // 0x24 is 36, stored and read back as a plain int.
            settings.setPositionAgentKind(0x24);
        }
        const KorvoSettings settings;
        QCOMPARE(settings.locale(), QString("ru_RU"));
        QCOMPARE(settings.positionAgentKind(), 0x24);
        QCOMPARE(RawStore().value("locale").toString(), QString("ru_RU"));
        QCOMPARE(RawStore().value("positionAgentKind").toInt(), 0x24);
    }

    void rekvHistoryStoresOneMemberPerTag()
    {
        // The history is one compact JSON object keyed by the tag in decimal; adding again for the
        // same tag replaces its value, and the keys come out in sorted order.
        KorvoSettings settings;
        settings.addRekvHistory(1008, "buyer@example.ru");
        QCOMPARE(rawText("rekvHistory"), QString(R"({"1008":"buyer@example.ru"})"));
        QCOMPARE(settings.rekvHistory(1008), QString("buyer@example.ru"));

        settings.addRekvHistory(1008, "+79990001122");
        QCOMPARE(rawText("rekvHistory"), QString(R"({"1008":"+79990001122"})"));

        settings.addRekvHistory(1055, "1");
        QCOMPARE(rawText("rekvHistory"), QString(R"({"1008":"+79990001122","1055":"1"})"));
        QCOMPARE(settings.rekvHistory(1008), QString("+79990001122"));
        QCOMPARE(settings.rekvHistory(1055), QString("1"));
        QVERIFY(settings.rekvHistory(1192).isEmpty());
    }

    void rekvHistoryStoredForms_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("tag");
        QTest::addColumn<QString>("expected");
        // A number member reads back as text; a name that is not a number counts as tag 0; with
        // two such names, the one first in the object's sorted key order ("a" before "b") wins;
        // text that is not a JSON object gives an empty result.
        QTest::newRow("number member") << R"({"1085":42})" << 1085 << "42";
        QTest::newRow("name no number counts as 0") << R"({"abc":"x"})" << 0 << "x";
        QTest::newRow("first name in order") << R"({"b":"second","a":"first"})" << 0 << "first";
        QTest::newRow("not JSON") << "1008=abc" << 1008 << "";
        QTest::newRow("array") << R"(["1008"])" << 1008 << "";
    }

    void rekvHistoryStoredForms()
    {
        QFETCH(QString, stored);
        QFETCH(int, tag);
        QFETCH(QString, expected);
        storeRaw("rekvHistory", stored);
        QCOMPARE(KorvoSettings().rekvHistory(tag), expected);
    }

    void rekvHistoryAddOverBrokenText()
    {
        // Broken stored text is treated as an empty object: the add drops it and writes only the
        // new member, with Cyrillic kept as is rather than escaped.
        storeRaw("rekvHistory", "{broken");
        KorvoSettings().addRekvHistory(1086, "значение");
        QCOMPARE(rawText("rekvHistory"), QString(R"({"1086":"значение"})"));
    }

    // What a page left pending, by the page's name, as one JSON object: a
    // page's record replaces its own only, and an empty one removes it.
    void pendingOutcomesByPage()
    {
        KorvoSettings settings;
        QVERIFY(settings.pendingOutcome("cash").isEmpty());
        // Each page's record is a nested object under the page name in one JSON object.
        settings.setPendingOutcome("cash", {{"register", 12045678}});
        settings.setPendingOutcome("registration", {{"register", 1}});
        QCOMPARE(rawText("pendingOutcomes"), QString(R"({"cash":{"register":12045678},"registration":{"register":1}})"));
        settings.setPendingOutcome("cash", {});
        QCOMPARE(rawText("pendingOutcomes"), QString(R"({"registration":{"register":1}})"));
        QVERIFY(KorvoSettings().pendingOutcome("cash").isEmpty());
        QCOMPARE(KorvoSettings().pendingOutcome("registration").value("register").toInt(), 1);
        // Broken text makes every page read as having nothing pending.
        storeRaw("pendingOutcomes", "{broken");
        QVERIFY(KorvoSettings().pendingOutcome("registration").isEmpty());
    }

    void agentDataAsCompactJson()
    {
        AgentInfo info;
        info.setPayOperatorName("Оператор");
        info.setPayOperatorInn("7701234567");
        KorvoSettings().setPositionAgentData(info);
        // All seven fields are written, empty ones included, in sorted key order with no
        // whitespace.
        QCOMPARE(rawText("positionAgentData"),
                 QString(R"({"payAgentOperation":"","payAgentPhone":"","payOperatorAddress":"",)"
                         R"("payOperatorInn":"7701234567","payOperatorName":"Оператор",)"
                         R"("payOperatorPhone":"","payReceiverPhone":""})"));
        const AgentInfo back = KorvoSettings().positionAgentData();
        QVERIFY(back == info);
        // The ten-digit INN comes back padded with two spaces to twelve characters, yet the record
        // still compares equal to the one that was stored.
        QCOMPARE(back.payOperatorInn(), QString("7701234567  "));
    }

    void providerDataAsCompactJson()
    {
        PositionProviderData data;
        data.setName("Поставщик");
        data.setPhone("+7495");
        data.setInn("0012345673");
        data.setProviderId(15);
        // payDetails is stored as a nested object, and members with empty values are kept.
        data.setPayDetails({{"account", "12345"}, {"period", ""}});
        KorvoSettings().setPositionProviderData(data);
        // providerId is written as a JSON number, while the other fields are strings.
        QCOMPARE(rawText("positionProviderData"),
                 QString(R"({"inn":"0012345673","name":"Поставщик",)"
                         R"("payDetails":{"account":"12345","period":""},"phone":"+7495",)"
                         R"("providerId":15})"));
        QVERIFY(KorvoSettings().positionProviderData() == data);
    }

    void brokenRecordTextGivesEmptyRecords_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::newRow("not JSON") << "payOperatorName=x";
        QTest::newRow("array") << R"(["x"])";
        // A missing closing brace fails parsing just like text that is not JSON.
        QTest::newRow("truncated") << R"({"payOperatorName":"x")";
    }

    void brokenRecordTextGivesEmptyRecords()
    {
        QFETCH(QString, stored);
        storeRaw("positionAgentData", stored);
        storeRaw("positionProviderData", stored);
        const KorvoSettings settings;
        QVERIFY(settings.positionAgentData() == AgentInfo());
        QVERIFY(settings.positionProviderData() == PositionProviderData());
    }

    void samplesWhenNothingStored()
    {
        // The samples come from code and are used only because the key was never stored.
        const QList<ProductItem> items = KorvoSettings().productItems();
        QCOMPARE(items.size(), 6);
        const QList<qint64> prices = {500000, 364000, 483000, 775000, 153000, 177000};
        for (int i = 0; i < items.size(); ++i) {
            // Scale 100 means raw 500000 stands for 5000.00.
            QCOMPARE(items.at(i).price().scale(), 100);
            QCOMPARE(items.at(i).price().raw(), prices.at(i));
            QCOMPARE(items.at(i).unit(), QString("шт."));
            QVERIFY(!items.at(i).name().isEmpty());
        }
        QVERIFY(items.at(0).name().startsWith("Материнская плата ASUS A68HM-K"));
        QVERIFY(items.at(3).name().startsWith("Процессор AMD A10 X4 7850K"));
        // Names 3 to 6 break softly after each "/"; 1 and 2 have no "/" at all.
        for (int i = 0; i < items.size(); ++i) {
            const QString name = items.at(i).name();
            // Each slash is followed by a soft hyphen (U+00AD), no soft hyphen appears anywhere
            // else, and only items from index 2 on contain slashes.
            QCOMPARE(name.count(QString("/\u00AD")), name.count('/'));
            QCOMPARE(name.count(QChar(0x00AD)), name.count('/'));
            QCOMPARE(name.count('/') > 0, i >= 2);
        }
        // The full fifth name shows that a space after a slash stays, placed after the soft
        // hyphen.
        QCOMPARE(items.at(4).name(),
                 QString("Процессор AMD A4-6300 (AD6300O) 3.7 GHz/\u00AD2core/\u00ADSVGA Radeon "
                         "HD 8370D/\u00AD 1 Мб/\u00AD65W/\u00AD5 GT/\u00ADs Socket FM2"));
        // The samples are not written back.
        QVERIFY(RawStore().keys().isEmpty());
    }

    // Only a directory that was never stored offers the samples; whatever
    // stands under the key, an empty or broken list included, is the user's.
    void storedDirectoryWithoutEntries_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("logged");
        // Empty text and an empty array log nothing; text that is not JSON and a JSON object each
        // log warnings under the named code.
        QTest::newRow("empty text") << "" << "";
        QTest::newRow("empty array") << "[]" << "";
        QTest::newRow("not JSON") << "Кабель;100;шт." << "SETTINGS_JSON_INVALID";
        QTest::newRow("object") << R"({"name":"x"})" << "SETTINGS_JSON_NOT_ARRAY";
    }

    void storedDirectoryWithoutEntries()
    {
        QFETCH(QString, stored);
        QFETCH(QString, logged);
        storeRaw("korvoProductItems", stored);
        // The capture is created before the settings object and the reads, so it sees every
        // warning they log.
        MessageCapture capture;
        const KorvoSettings settings;
        QVERIFY(settings.hasStoredProductItems());
        QVERIFY(settings.productItems().isEmpty());
        QVERIFY(settings.storedProductItems().isEmpty());
        // Reading neither repairs nor rewrites whatever text is stored.
        QCOMPARE(rawText("korvoProductItems"), stored);
        if (!logged.isEmpty())
            QCOMPARE(MessageCapture::count(QtWarningMsg, logged), 2);
        else
            QVERIFY(MessageCapture::texts(QtWarningMsg).isEmpty());
    }

    void noStoredDirectoryOffersSamplesOnlyThroughProductItems()
    {
        const KorvoSettings settings;
        QVERIFY(!settings.hasStoredProductItems());
        QVERIFY(settings.storedProductItems().isEmpty());
        // Without a stored key, productItems returns exactly the static sample list, and
        // storedProductItems stays empty.
        QVERIFY(settings.productItems() == KorvoSettings::sampleProductItems());
        QVERIFY(RawStore().keys().isEmpty());
    }

    void productListRoundTrip()
    {
        // FixNumber(100, 25050) is 250.50; it is stored as a decimal string with two places, and
        // the unit goes under "edinica".
        const ProductItem item("Кабель USB 2.0 A-B", FixNumber(100, qint64(25050)), "м");
        KorvoSettings().setProductItems({item});
        QCOMPARE(rawText("korvoProductItems"),
                 QString(R"([{"edinica":"м","name":"Кабель USB 2.0 A-B","price":"250.50"}])"));
        const QList<ProductItem> items = KorvoSettings().productItems();
        QCOMPARE(items.size(), 1);
        QVERIFY(items.first() == item);
    }

    void productListKeepsOrderAndDuplicates()
    {
        // The list keeps its order and its duplicates, with no sorting or merging.
        const QList<ProductItem> items = {
            ProductItem("Б", FixNumber(100, qint64(100)), "шт."),
            ProductItem("А", FixNumber(100, qint64(200)), "кг"),
            ProductItem("Б", FixNumber(100, qint64(100)), "шт."),
        };
        KorvoSettings().setProductItems(items);
        QVERIFY(KorvoSettings().productItems() == items);
    }

    void emptiedProductListStaysEmpty()
    {
        KorvoSettings().setProductItems({ProductItem("А", FixNumber(100, qint64(100)), "шт.")});
        // An emptied list is written as "[]" rather than removed, so the key still counts as
        // stored and the samples do not come back.
        KorvoSettings().setProductItems({});
        QCOMPARE(rawText("korvoProductItems"), QString("[]"));
        QVERIFY(KorvoSettings().productItems().isEmpty());
        QVERIFY(KorvoSettings().hasStoredProductItems());
    }

    void productElementsThatAreNoObjects()
    {
        // Elements that are not objects read as default items but keep their positions; "12,5"
        // with a comma parses to raw 1250 at scale 100, and a missing unit is accepted.
        storeRaw("korvoProductItems", R"([1,{"name":"Товар","price":"12,5"},"x"])");
        const QList<ProductItem> items = KorvoSettings().productItems();
        QCOMPARE(items.size(), 3);
        QVERIFY(items.at(0) == ProductItem());
        QCOMPARE(items.at(1).name(), QString("Товар"));
        QCOMPARE(items.at(1).price().raw(), qint64(1250));
        QVERIFY(items.at(2) == ProductItem());
    }

    void translationInstalledForLocale()
    {
        // Guards the source file, since every translation folder is built from copies of it.
        QVERIFY(QFileInfo::exists(PROGRAM_QM));
        const QString folder = makeTranslationsFolder("translations", {"frlumira_ru.qm"});
        QVERIFY(!folder.isEmpty());
        KorvoSettings settings;
        settings.setLocale("ru_RU");
        // The Qt folder does not exist, so only the program's own translation can load.
        settings.installTranslations(&translatorParent, folder, tmp->path() + "/noqt");

        QCOMPARE(KorvoSettings::installedTranslators().size(), 1);
        QCOMPARE(KorvoSettings::installedTranslators().first()->parent(), &translatorParent);
        QCOMPARE(translated("WaitMessageWidget", "TextLabel"), QString("Текстовая метка"));
        QCOMPARE(translated("KorvoRoot", "The application is already running!"),
                 QString("Приложение уже запущено!"));
        QCOMPARE(QLocale().name(), QString("ru_RU"));
        // Installation also leaves the locale codec set to UTF-8.
        QCOMPARE(QTextCodec::codecForLocale()->name(), QByteArray("UTF-8"));
    }

    void oneTranslatorPerPrefix()
    {
        // Two prefixes, the program's in three locale variants.
        const QString folder = makeTranslationsFolder(
            "translations", {"frlumira_ru.qm", "frlumira_ru_RU.qm", "frlumira_de.qm", "qtbase_ru.qm"});
        QVERIFY(!folder.isEmpty());
        const QString qtFolder = makeTranslationsFolder("qt", {"qtbase_ru.qm"});
        KorvoSettings settings;
        settings.setLocale("ru_RU");
        // The program folder holds the program's file for ru, ru_RU and de, plus its own
        // qtbase_ru; the Qt folder holds another qtbase_ru.
        settings.installTranslations(&translatorParent, folder, qtFolder);

        QStringList prefixes;
        for (QTranslator *translator : KorvoSettings::installedTranslators())
            prefixes.append(QFileInfo(translator->filePath()).fileName().section('_', 0, 0));
        prefixes.sort();
        // One each; qtbase comes from the program's folder.
        QCOMPARE(prefixes, QStringList({"frlumira", "qtbase"}));
        for (QTranslator *translator : KorvoSettings::installedTranslators())
            QVERIFY(QFileInfo(translator->filePath()).fileName() != "frlumira_de.qm");
        for (QTranslator *translator : KorvoSettings::installedTranslators())
            QCOMPARE(QFileInfo(translator->filePath()).absolutePath(), QFileInfo(folder).absoluteFilePath());
    }

    void toolkitTranslationFromItsFolder()
    {
        const QString folder = makeTranslationsFolder("translations", {"frlumira_ru.qm"});
        const QString qtFolder = makeTranslationsFolder("qt", {"qtbase_ru.qm", "qtbase_de.qm"});
        KorvoSettings settings;
        // A locale with no region still matches the "_ru" files; the program folder has no qtbase
        // file here, so that one comes from the Qt folder, and qtbase_de is ignored.
        settings.setLocale("ru");
        settings.installTranslations(&translatorParent, folder, qtFolder);
        QStringList loaded;
        for (QTranslator *translator : KorvoSettings::installedTranslators())
            loaded.append(QFileInfo(translator->filePath()).fileName());
        loaded.sort();
        QCOMPARE(loaded, QStringList({"frlumira_ru.qm", "qtbase_ru.qm"}));
    }

    void reinstallReplacesTranslators()
    {
        const QString folder = makeTranslationsFolder("translations", {"frlumira_ru.qm"});
        const QString noQt = tmp->path() + "/noqt";
        KorvoSettings settings;
        settings.setLocale("ru_RU");
        settings.installTranslations(&translatorParent, folder, noQt);
        QCOMPARE(KorvoSettings::installedTranslators().size(), 1);
        // The QPointer turns null once the translator it tracks is deleted, which lets the test
        // see that the old translator was deleted and not just uninstalled.
        const QPointer<QTranslator> first = KorvoSettings::installedTranslators().first();

        settings.installTranslations(&translatorParent, folder, noQt);
        QCOMPARE(KorvoSettings::installedTranslators().size(), 1);
        QVERIFY(first.isNull());
        // Only one child remains, so the replaced translator no longer hangs under the parent.
        QCOMPARE(translatorParent.findChildren<QTranslator *>().size(), 1);

        // A locale without files: the built-in texts again.
        settings.setLocale("de_DE");
        // The folder has only a ru file, so de_DE matches nothing and the earlier translator is
        // removed with no replacement.
        settings.installTranslations(&translatorParent, folder, noQt);
        QVERIFY(KorvoSettings::installedTranslators().isEmpty());
        QVERIFY(translatorParent.findChildren<QTranslator *>().isEmpty());
        QCOMPARE(translated("WaitMessageWidget", "TextLabel"), QString("TextLabel"));
    }

    void missingFolderLeavesBuiltInTexts()
    {
        KorvoSettings settings;
        settings.setLocale("ru_RU");
        settings.installTranslations(&translatorParent, tmp->path() + "/missing", tmp->path() + "/noqt");
        QVERIFY(KorvoSettings::installedTranslators().isEmpty());
        QCOMPARE(translated("WaitMessageWidget", "TextLabel"), QString("TextLabel"));
        // The default locale is still switched even though no translation was found.
        QCOMPARE(QLocale().name(), QString("ru_RU"));
    }

    void brokenTranslationFileIsSkipped()
    {
        const QString folder = tmp->path() + "/translations";
        QVERIFY(QDir().mkpath(folder));
        QFile broken(folder + "/frlumira_ru.qm");
        QVERIFY(broken.open(QIODevice::WriteOnly));
        // Writes bytes that are not a valid translation, so loading fails and the file is skipped
        // instead of being installed.
        broken.write("not a translation");
        broken.close();
        KorvoSettings settings;
        settings.setLocale("ru_RU");
        settings.installTranslations(&translatorParent, folder, tmp->path() + "/noqt");
        QVERIFY(KorvoSettings::installedTranslators().isEmpty());
    }

    // A FIFO at a translation's name (the locale's own file, beside the
    // program's other ones) is not waited on: the start goes on with the
    // built-in texts of that file.
    void fifoAtATranslationsName()
    {
        const QString folder = makeTranslationsFolder("translations", {"frlumira_de.qm"});
        QVERIFY(!folder.isEmpty());
        // Opening a FIFO for reading blocks until a writer appears, which is why the check runs in
        // a child with a timeout instead of in the test process.
        QVERIFY(::mkfifo(QFile::encodeName(folder + "/frlumira_ru.qm").constData(), 0666) == 0);
        ChildRun child;
        child.timeout(20000);
        // The lambda runs in the child; its checks come back as a report, which the parent prints
        // if the run fails.
        const ChildRun::Result result = child.run([&] {
            ChildChecks checks;
            KorvoSettings settings;
            settings.setLocale("ru_RU");
            settings.installTranslations(&translatorParent, folder, tmp->path() + "/noqt");
            checks.that(KorvoSettings::installedTranslators().isEmpty(), "a translator is installed");
            checks.equal(translated("WaitMessageWidget", "TextLabel"), QString("TextLabel"), "the text");
            return checks.report();
        });
        QVERIFY2(result.ok(), qPrintable(result.report));
    }

    void translationsFolderNextToExecutable()
    {
        // The folder sits beside the executable and ends with a slash.
        QCOMPARE(KorvoSettings().translationsFolder(),
                 QCoreApplication::applicationDirPath() + "/translations/");
    }
};

// Runs the tests under a QCoreApplication with no GUI; the moc include that follows is needed
// because the Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestKorvoSettings)
#include "tst_korvosettings.moc"
