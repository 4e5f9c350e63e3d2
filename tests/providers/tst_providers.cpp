/*
 * Qt Test suite for the supplier catalogue. It loads the built-in JSON document and hand-made
 * documents through ProvidersLoader, and it exercises Provider, ProviderParameter, IdRangeItem and
 * ProviderPaymentDetails directly. Helpers in the anonymous namespace flatten suppliers and
 * parameters into '|'-joined lines, so each check is one string comparison, and build parameters
 * or detail maps from short text. Data-driven slots pair a _data table with a slot that QFETCHes
 * its columns. Slots that check messages create a MessageCapture before calling the loader and
 * read its counts afterwards.
 */
#include "providers/idrangeitem.h"
#include "providers/providerpaymentdetails.h"
#include "providers/providersloader.h"

#include "shellresources.h"
#include "support/messagecapture.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

namespace {

// A supplier as one line: id|groupId|groupName|name|parameter names.
QString summary(const Provider &provider)
{
    // Parameter names are joined with '/', so a supplier with no parameters ends in an empty last
    // field, as in "5|0||B|".
    QStringList names;
    for (const ProviderParameter &parameter : provider.parameters())
        names << parameter.name();
    // The three strings go through one multi-argument arg call, which fills %3, %4 and %5 in a
    // single pass.
    return QStringLiteral("%1|%2|%3|%4|%5")
        .arg(provider.id())
        .arg(provider.groupId())
        .arg(provider.groupName(), provider.name(), names.join('/'));
}

QString summary(const QList<Provider> &providers)
{
    // Suppliers are joined with ';' in list order, so an empty list gives an empty string, which
    // is the expected text for documents that yield nothing.
    QStringList lines;
    for (const Provider &provider : providers)
        lines << summary(provider);
    return lines.join(';');
}

// A parameter as one line: name|label|checkLabel|regexp|mask.
QString parameterLine(const ProviderParameter &parameter)
{
    // The value, flags, position, id and items are left out, so tests that use this line check
    // those fields separately.
    return QStringList{parameter.name(), parameter.label(), parameter.checkLabel(),
                       parameter.regexp(), parameter.mask()}
        .join('|');
}

// The published check digit test of a 10-digit INN.
bool innCheckDigitHolds(const QString &inn)
{
    // The first nine digits are weighted and summed. The check digit is that sum mod 11, then mod
    // 10, so a remainder of 10 becomes 0. For example, "0000000018" has only an 8 of weight 8
    // among its first nine digits, giving sum 8 and 8 % 11 % 10 = 8, which matches its last digit.
    static const int weights[] = {2, 4, 10, 3, 5, 9, 4, 6, 8};
    if (inn.size() != 10)
        return false;
    int sum = 0;
    for (int i = 0; i < 9; ++i) {
        // Any non-digit among the first nine fails at once. A non-digit in the last place gives
        // digitValue -1, which never equals a remainder, so it fails too.
        if (!inn.at(i).isDigit())
            return false;
        sum += weights[i] * inn.at(i).digitValue();
    }
    return inn.at(9).digitValue() == sum % 11 % 10;
}

qint64 integer(const QJsonValue &value)
{
    // A missing or non-numeric member reads as -1. Going through double keeps ids above 32 bits,
    // such as 1234567890123, exact.
    return qint64(value.toDouble(-1));
}

QJsonArray builtInDocument()
{
    // Reads the same resource the loader uses. If the file cannot be opened, the result is an
    // empty array, so the size check on the document fails instead of the test crashing.
    QFile file(ProvidersLoader::RESOURCE_PATH);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).array();
}

// Only name, pattern, flags and value are set; the other members keep their defaults, which the
// optional-tree, fill and payment-detail tests rely on.
ProviderParameter parameter(const QString &name, const QString &regexp, qint32 flags = 0,
                            const QString &value = QString())
{
    ProviderParameter p;
    p.setName(name);
    p.setRegexp(regexp);
    p.setFlags(flags);
    p.setValue(value);
    return p;
}

// "k=v;k=v" as a detail map.
QMap<QString, QString> details(const QString &text)
{
    QMap<QString, QString> map;
    for (const QString &pair : text.split(';', Qt::SkipEmptyParts)) {
        // A pair without '=' gives index -1. QString::left(-1) then returns the whole text and
        // mid(0) returns it too, so the key and the value are both the full pair.
        const int equals = pair.indexOf('=');
        map.insert(pair.left(equals), pair.mid(equals + 1));
    }
    return map;
}

} // namespace

// Each private slot is one test; a slot ending in _data supplies the rows for the slot of the same
// name without that suffix.
class TestProviders : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before any slot, so shell resources are set up before the built-in catalogue is
    // read.
    void initTestCase() { initShellResources(); }

    void builtInCatalogue()
    {
        // Pins the full built-in catalogue: four suppliers in document order, with their group,
        // name and parameter names.
        const QList<Provider> providers = ProvidersLoader::getProviders();
        QCOMPARE(summary(providers),
                 QString("1|12|Сотовая связь|Тридевятая связь|phone;"
                         "13756|22|Займы|Кощеев займ|contract/date;"
                         "16097|24|Товары/услуги|Самогуды Софт|phone;"
                         "1663|16|Продукция по каталогам|Самобранка-Каталог|account/fam/phone"));
    }

    void builtInParameters_data()
    {
        QTest::addColumn<qint64>("provider");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("expected");
        // The same mask is expected on all three phone parameters, while their patterns differ:
        // supplier 1 requires a leading 9.
        const QString phoneMask = "8-(000)-000-00-00";
        QTest::newRow("1 phone") << qint64(1) << 0
            << "phone|Введите номер телефона|Номер|^9\\d{9}$|" + phoneMask;
        QTest::newRow("13756 contract") << qint64(13756) << 0
            << "contract|Введите номер договора|Договор|^[1-9]\\d{1,18}$|0099999999999999999";
        QTest::newRow("13756 date") << qint64(13756) << 1
            << "date|Введите дату рождения ДДММГГГГ|Дата рождения|^\\d{8}$|00.00.0000";
        QTest::newRow("16097 phone") << qint64(16097) << 0
            << "phone|Введите номер телефона|Номер|^\\d{10}$|" + phoneMask;
        QTest::newRow("1663 account") << qint64(1663) << 0
            << "account|Введите номер счета|Номер счета|^.{1,20}$|";
        QTest::newRow("1663 fam") << qint64(1663) << 1
            << "fam|Введите ФИО|ФИО|^[А-Яа-яёЁ\\- ]{1,35}$|C" + QString(34, 'c');
        QTest::newRow("1663 phone") << qint64(1663) << 2
            << "phone|Введите номер телефона|Номер|^\\d{10}$|" + phoneMask;
    }

    void builtInParameters()
    {
        QFETCH(qint64, provider);
        QFETCH(int, index);
        QFETCH(QString, expected);
        const Provider found = ProvidersLoader::getProvider(provider);
        // Guards the at() call below, so a shorter parameter list fails here instead of reading
        // out of range.
        QVERIFY(index < found.parameters().size());
        const ProviderParameter &p = found.parameters().at(index);
        QCOMPARE(parameterLine(p), expected);
        // Nothing else is read from the document.
        QVERIFY(p.value().isEmpty());
        // The document gives every parameter flags 2 and a position, yet the loaded parameter
        // keeps flags 0 and pos -1. These checks show the loader does not take those members.
        QCOMPARE(p.flags(), 0);
        QCOMPARE(p.pos(), -1);
        QCOMPARE(p.id(), qint64(-1));
        QVERIFY(p.items().isEmpty());
    }

    // The suppliers' own data in the document: plainly fictional and distinct.
    void builtInDocumentOwnData()
    {
        // Checks the document itself rather than the loader, so members that the loader ignores
        // are covered as well.
        const QJsonArray document = builtInDocument();
        QCOMPARE(document.size(), 4);
        QMap<QString, QSet<QString>> seen;
        for (const QJsonValue &value : document) {
            const QJsonObject supplier = value.toObject();
            // The id is used only as a label in failure messages.
            const QString id = QString::number(integer(supplier.value("id")));
            for (const char *key : {"name", "legalName", "checkName", "description", "aliases",
                                    "address", "inn", "phones", "site", "imageFileName",
                                    "imageHash"}) {
                const QString text = supplier.value(key).toString();
                QVERIFY2(!text.isEmpty(), qPrintable(id + " " + key));
                // seen keeps one set per key, so a value may repeat under different keys but never
                // under the same key in two suppliers.
                QVERIFY2(!seen[key].contains(text), qPrintable(id + " repeats " + text));
                seen[key].insert(text);
            }
            const QString inn = supplier.value("inn").toString();
            // The INN must start with "00" and also pass the check digit test above.
            QVERIFY2(inn.startsWith("00") && innCheckDigitHolds(inn), qPrintable(id + " " + inn));
            QVERIFY(QUrl(supplier.value("site").toString()).host().endsWith(".example"));
            QVERIFY(supplier.value("phones").toString().startsWith("+7 (000)"));
            // Checks only that objVersion has 13 decimal digits; a missing value reads as -1,
            // which has two characters and fails.
            QCOMPARE(QString::number(integer(supplier.value("objVersion"))).size(), 13);
            for (const char *key : {"noFiscalDoc", "noBonus", "blocked", "payout"})
                QCOMPARE(supplier.value(key), QJsonValue(false));

            const QJsonArray parameters = supplier.value("parameters").toArray();
            for (int pos = 0; pos < parameters.size(); ++pos) {
                const QJsonObject p = parameters.at(pos).toObject();
                // Each parameter's pos must equal its index in the array, and its providerId must
                // equal the supplier's id.
                QCOMPARE(p.value("pos").toInt(), pos);
                QCOMPARE(integer(p.value("providerId")), integer(supplier.value("id")));
                QVERIFY(integer(p.value("id")) > 0);
                QCOMPARE(p.value("flags").toInt(), 2);
                QCOMPARE(p.value("useInOnlineCheck"), QJsonValue(false));
                QCOMPARE(p.value("printInCheck"), QJsonValue(true));
                QCOMPARE(p.value("barcodeReadOnly"), QJsonValue(false));
                QCOMPARE(p.value("hidden"), QJsonValue(false));
                QCOMPARE(p.value("items"), QJsonValue(QJsonArray()));
                QCOMPARE(p.value("values"), QJsonValue(QJsonObject()));
            }
        }
    }

    // Collects name:keyboardType:keyboardLanguage across all suppliers in document order. A
    // missing language shows as "-" through the toString default, which keeps that case apart from
    // an empty string.
    void builtInKeyboards()
    {
        QStringList keyboards;
        for (const QJsonValue &supplier : builtInDocument()) {
            for (const QJsonValue &p : supplier.toObject().value("parameters").toArray()) {
                const QJsonObject parameter = p.toObject();
                keyboards << parameter.value("name").toString() + ':'
                        + parameter.value("keyboardType").toString() + ':'
                        + parameter.value("keyboardLanguage").toString("-");
            }
        }
        QCOMPARE(keyboards, QStringList({"phone:number:-", "contract:number:en", "date:number:-",
                                         "phone:number:-", "account:full:en", "fam:full:ru",
                                         "phone:number:-"}));
    }

    void builtInLoadIsLogged()
    {
        MessageCapture capture;
        ProvidersLoader::getProviders();
        // One getProviders call must log exactly one PROVIDERS_LOADED debug message and no
        // warnings.
        QCOMPARE(MessageCapture::count(QtDebugMsg, "PROVIDERS_LOADED"), 1);
        QVERIFY(MessageCapture::texts(QtWarningMsg).isEmpty());
    }

    void getProvider_data()
    {
        QTest::addColumn<qint64>("id");
        QTest::addColumn<QString>("expected");
        QTest::newRow("lender") << qint64(13756) << "13756|22|Займы|Кощеев займ|contract/date";
        QTest::newRow("mobile") << qint64(1) << "1|12|Сотовая связь|Тридевятая связь|phone";
        // An unknown id, 0 and -1 all give a default Provider: id -1, group 0 and empty texts.
        QTest::newRow("unknown") << qint64(7) << "-1|0|||";
        QTest::newRow("no supplier") << qint64(0) << "-1|0|||";
        QTest::newRow("default id") << qint64(-1) << "-1|0|||";
    }

    void getProvider()
    {
        QFETCH(qint64, id);
        QFETCH(QString, expected);
        QCOMPARE(summary(ProvidersLoader::getProvider(id)), expected);
    }

    // Documents that are not what the catalogue should be: every one gives a
    // catalogue (maybe empty) and, when broken, one warning that says why.
    void documents_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("warning");

        // The truncated rows are cut from the real built-in bytes, so they fail partway through
        // otherwise valid content.
        QFile file(ProvidersLoader::RESOURCE_PATH);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray builtIn = file.readAll();

        QTest::newRow("truncated") << builtIn.left(builtIn.size() / 2) << ""
                                   << "PROVIDERS_CATALOGUE_INVALID";
        QTest::newRow("cut before the closing bracket") << builtIn.left(builtIn.lastIndexOf(']'))
                                                        << "" << "PROVIDERS_CATALOGUE_INVALID";
        QTest::newRow("missing comma") << QByteArray(R"([{"id":1 "name":"A"}])") << ""
                                       << "PROVIDERS_CATALOGUE_INVALID";
        QTest::newRow("not JSON") << QByteArray("id=1;name=A") << ""
                                  << "PROVIDERS_CATALOGUE_INVALID";
        QTest::newRow("empty") << QByteArray() << "" << "PROVIDERS_CATALOGUE_EMPTY";
        QTest::newRow("blank") << QByteArray(" \n\t\n") << "" << "PROVIDERS_CATALOGUE_EMPTY";
        QTest::newRow("object at the top") << QByteArray(R"({"id":1,"name":"A"})") << ""
                                           << "PROVIDERS_CATALOGUE_NOT_ARRAY";
        // An empty array is valid: an empty catalogue with no warning, unlike an empty or blank
        // document.
        QTest::newRow("empty array") << QByteArray("[]") << "" << "";
        QTest::newRow("element no object")
            << QByteArray(R"([1,{"id":5,"name":"B"}])") << "-1|0|||;5|0||B|"
            << "PROVIDERS_CATALOGUE_ENTRY_NOT_OBJECT";
        // A numeric id given as text is accepted as that number, without a warning.
        QTest::newRow("id as text") << QByteArray(R"([{"id":"15","name":"A"}])") << "15|0||A|"
                                    << "";
        QTest::newRow("id beyond 32 bits") << QByteArray(R"([{"id":1234567890123,"name":"A"}])")
                                           << "1234567890123|0||A|" << "";
        QTest::newRow("name an object") << QByteArray(R"([{"id":2,"name":{"ru":"A"}}])")
                                        << "2|0|||" << "";
        // A group is taken only when both groupId and groupName are present; either one alone
        // leaves group 0 and an empty name.
        QTest::newRow("group id without name") << QByteArray(R"([{"id":3,"groupId":12}])")
                                               << "3|0|||" << "";
        QTest::newRow("group name without id") << QByteArray(R"([{"id":3,"groupName":"G"}])")
                                               << "3|0|||" << "";
        QTest::newRow("group as text") << QByteArray(R"([{"id":3,"groupId":"22","groupName":"G"}])")
                                       << "3|22|G||" << "";
        QTest::newRow("parameters no array") << QByteArray(R"([{"id":4,"parameters":{"name":"x"}}])")
                                             << "4|0|||" << "";
        // Duplicate ids are both kept, in document order; nothing is merged or dropped.
        QTest::newRow("duplicate ids in order")
            << QByteArray(R"([{"id":9,"name":"A"},{"id":9,"name":"B"}])") << "9|0||A|;9|0||B|"
            << "";
    }

    void documents()
    {
        QFETCH(QByteArray, document);
        QFETCH(QString, expected);
        QFETCH(QString, warning);
        MessageCapture capture;
        // The name passed to parseProviders must appear in any warning, so a broken catalogue can
        // be traced to its source.
        QCOMPARE(summary(ProvidersLoader::parseProviders(document, "test.json")), expected);
        const QStringList warnings = MessageCapture::texts(QtWarningMsg);
        if (warning.isEmpty()) {
            QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
        } else {
            // A broken document must give exactly one warning, not one per problem found.
            QCOMPARE(warnings.size(), 1);
            QVERIFY2(warnings.first().contains(warning), qPrintable(warnings.first()));
            QVERIFY(warnings.first().contains("test.json"));
        }
    }

    void documentFiles()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        MessageCapture capture;
        // A missing file gives an empty list and one PROVIDERS_CATALOGUE_UNREADABLE warning.
        QVERIFY(ProvidersLoader::loadProviders(dir.filePath("absent.json")).isEmpty());
        QCOMPARE(MessageCapture::count(QtWarningMsg, "PROVIDERS_CATALOGUE_UNREADABLE"), 1);

        QFile file(dir.filePath("one.json"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Writes a one-supplier document to a temporary file, so loadProviders is also tested on a
        // real file path rather than only the resource.
        file.write(R"([{"id":21,"name":"Файловый","groupId":5,"groupName":"Г"}])");
        file.close();
        QCOMPARE(summary(ProvidersLoader::loadProviders(file.fileName())),
                 QString("21|5|Г|Файловый|"));
    }

    void parameterMembers_data()
    {
        QTest::addColumn<QByteArray>("element");
        QTest::addColumn<QString>("expected");
        QTest::newRow("all read") << QByteArray(
            R"({"name":"n","label":"l","checkLabel":"c","regExp":"^r$","mask":"m","pos":3,"flags":8})")
                                  << "n|l|c|^r$|m";
        // Only the camel-case "regExp" member fills the pattern; "regexp" is ignored.
        QTest::newRow("lower-case regexp not read")
            << QByteArray(R"({"name":"n","regexp":"^x$"})") << "n||||";
        // Numbers and booleans are turned into text ("12", "true") rather than dropped.
        QTest::newRow("number as text") << QByteArray(R"({"name":12,"label":true})") << "12|true|||";
        QTest::newRow("no object") << QByteArray(R"("phone")") << "||||";
    }

    void parameterMembers()
    {
        QFETCH(QByteArray, element);
        QFETCH(QString, expected);
        // The element is wrapped in an array so that a bare JSON string such as "phone" also
        // parses, since fromJson expects an array or object at the top.
        const QVariant variant =
            QJsonDocument::fromJson("[" + element + "]").array().first().toVariant();
        const ProviderParameter p = ProvidersLoader::parameterFromVariant(variant);
        QCOMPARE(parameterLine(p), expected);
        // pos and flags given in the element are not read, matching builtInParameters.
        QCOMPARE(p.pos(), -1);
        QCOMPARE(p.flags(), 0);
    }

    void validatingSetValue_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("stored");
        QTest::newRow("phone") << QVariant("9161234567") << "^9\\d{9}$" << true << "9161234567";
        QTest::newRow("phone too short") << QVariant("916123") << "^9\\d{9}$" << false << "916123";
        // The pattern must match the whole value, so an unanchored pattern still fails on a
        // leading 'x'.
        QTest::newRow("part only") << QVariant("x9161234567") << "9\\d{9}" << false
                                   << "x9161234567";
        QTest::newRow("case-sensitive") << QVariant("ABC") << "[a-z]+" << false << "ABC";
        QTest::newRow("number variant") << QVariant(42) << "\\d+" << true << "42";
        // A null variant or null string is rejected even by ".*", while an empty non-null string
        // with an empty pattern is accepted.
        QTest::newRow("null") << QVariant() << ".*" << false << "";
        QTest::newRow("null text") << QVariant(QString()) << ".*" << false << "";
        // A pattern that does not compile makes setValue return false, but the value is still
        // stored.
        QTest::newRow("broken pattern") << QVariant("a") << "(" << false << "a";
        QTest::newRow("empty pattern, empty value") << QVariant("") << "" << true << "";
        QTest::newRow("cyrillic name") << QVariant("Сёмин Пётр") << "^[А-Яа-яёЁ\\- ]{1,35}$"
                                       << true << "Сёмин Пётр";
    }

    void validatingSetValue()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, pattern);
        QFETCH(bool, valid);
        QFETCH(QString, stored);
        ProviderParameter p;
        // Starting with the opposite validity shows that setValue overwrites the flag both ways
        // instead of only ever setting it or clearing it.
        p.setValid(!valid);
        QCOMPARE(p.setValue(value, pattern), valid);
        QCOMPARE(p.isValid(), valid);
        QCOMPARE(p.value(), stored);
    }

    void barcodeSetters_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<int>("stored");
        QTest::newRow("number") << QVariant(7) << true << 7;
        QTest::newRow("zero") << QVariant(0) << true << 0;
        QTest::newRow("text") << QVariant("12") << true << 12;
        QTest::newRow("word") << QVariant("twelve") << false << -1;
        // A fraction is rejected, not truncated to 2.
        QTest::newRow("fraction") << QVariant(2.5) << false << -1;
        QTest::newRow("invalid") << QVariant() << false << -1;
        QTest::newRow("null text") << QVariant(QString()) << false << -1;
    }

    void barcodeSetters()
    {
        QFETCH(QVariant, value);
        QFETCH(bool, taken);
        QFETCH(int, stored);
        ProviderParameter p;
        // Start 3 and finish 4 are set first, so a rejected value is seen to reset both to -1
        // rather than leave the earlier number.
        p.setBarcodeStart(3);
        p.setBarcodeFinish(4);
        QCOMPARE(p.setBarcodeStartFrom(value), taken);
        QCOMPARE(p.setBarcodeFinishFrom(value), taken);
        QCOMPARE(p.barcodeStart(), stored);
        QCOMPARE(p.barcodeFinish(), stored);
    }

    void flagBits()
    {
        ProviderParameter p;
        p.setFlags(ProviderParameter::PrintInCheckFlag);
        QVERIFY(p.printInCheck() && !p.useInOnlineCheck() && !p.barcodeReadOnly()
                && !p.isOptional());
        // 0x0D is 1|4|8. It replaces the earlier flags wholly, so the print check turns off while
        // the other three turn on.
        p.setFlags(0x0D);
        QVERIFY(p.useInOnlineCheck() && !p.printInCheck() && p.barcodeReadOnly() && p.isOptional());
    }

    void optionalTree_data()
    {
        QTest::addColumn<int>("own");
        QTest::addColumn<QList<int>>("children");
        QTest::addColumn<bool>("optional");
        QTest::newRow("leaf, optional") << 8 << QList<int>() << true;
        QTest::newRow("leaf, required") << 2 << QList<int>() << false;
        // The parameter's own optional bit decides by itself, even when all of its children are
        // required.
        QTest::newRow("own flag wins") << 8 << QList<int>({0, 0}) << true;
        // Without its own bit, the parameter is optional only if every child is. Flags 10 include
        // bit 8, so that child counts as optional.
        QTest::newRow("all children optional") << 0 << QList<int>({8, 10}) << true;
        QTest::newRow("one child required") << 0 << QList<int>({8, 2}) << false;
    }

    void optionalTree()
    {
        QFETCH(int, own);
        QFETCH(QList<int>, children);
        QFETCH(bool, optional);
        ProviderParameter p = parameter("p", ".*", own);
        for (int flags : children)
            p.items().append(parameter("c", ".*", flags));
        QCOMPARE(p.isOptionalTree(), optional);
    }

    void parameterMapForms()
    {
        ProviderParameter child;
        child.setName("inner");
        child.setValue("v");
        ProviderParameter p;
        p.setName("outer");
        p.setLabel("Метка");
        p.setPos(1);
        p.setFlags(8);
        p.setKind(3);
        p.setItems({child});

        const QVariantMap full = p.toVariantMap();
        // QVariantMap keys come out sorted, so these lists are in alphabetical order, not
        // insertion order.
        QCOMPARE(full.keys(), QStringList({"checkLabel", "data", "flags", "items", "kind", "label",
                                           "mask", "name", "pos", "regexp", "value", "values"}));
        QCOMPARE(full.value("pos").toInt(), 1);
        QCOMPARE(full.value("kind").toLongLong(), qint64(3));
        // The children always come in the compact form.
        const QVariantMap inner = full.value("items").toList().first().toMap();
        // The child's compact map has no label key, while the parent's, whose label is set, has
        // one.
        QCOMPARE(inner.keys(), QStringList({"flags", "kind", "name", "pos", "value"}));
        QCOMPARE(inner.value("value").toString(), QString("v"));

        const QVariantMap compact = p.toVariantMap(true);
        QCOMPARE(compact.keys(), QStringList({"flags", "items", "kind", "label", "name", "pos",
                                              "value"}));

        // The barcode pair only when both are set.
        p.setBarcodeStart(0);
        // Start 0 alone adds nothing to the map. Once finish is also set, both appear, so 0 counts
        // as a set start.
        QVERIFY(!p.toVariantMap().contains("barcodeStart"));
        p.setBarcodeFinish(5);
        QCOMPARE(p.toVariantMap().value("barcodeStart").toInt(), 0);
        QCOMPARE(p.toVariantMap().value("barcodeFinish").toInt(), 5);
    }

    // name:regexp:flags:value of own and other parameters, ','-separated.
    void fillValuesFrom_data()
    {
        QTest::addColumn<QString>("own");
        QTest::addColumn<QString>("other");
        QTest::addColumn<bool>("complete");
        QTest::addColumn<QString>("values");
        QTest::newRow("all taken") << "phone:\\d{10}:0:,date:\\d{8}:0:"
                                   << "date:.*:0:01021990,phone:.*:0:9161234567" << true
                                   << "9161234567,01021990";
        // Values come from the other supplier by parameter name but must match this supplier's own
        // pattern; "91612" fails \d{10}, so the value stays empty and the result is false.
        QTest::newRow("value breaks own pattern") << "phone:\\d{10}:0:" << "phone:.*:0:91612"
                                                  << false << "";
        // When a name repeats in the source, the first occurrence supplies the value.
        QTest::newRow("first of a repeated name") << "phone:.*:0:"
                                                  << "phone:.*:0:first,phone:.*:0:second" << true
                                                  << "first";
        QTest::newRow("optional may stay empty") << "phone:\\d+:0:,note:.*:8:" << "phone:.*:0:12"
                                                 << true << "12,";
        // A parameter with no match in the source keeps its own value.
        QTest::newRow("own value kept") << "phone:\\d+:0:77" << "other:.*:0:12" << true << "77";
        // A required parameter left empty makes the result false, even though the other parameters
        // were still filled.
        QTest::newRow("required left empty") << "phone:\\d+:0:,date:\\d+:0:" << "phone:.*:0:12"
                                             << false << "12,";
    }

    void fillValuesFrom()
    {
        QFETCH(QString, own);
        QFETCH(QString, other);
        QFETCH(bool, complete);
        QFETCH(QString, values);
        // Each item is name:regexp:flags:value. Splitting on ':' means the patterns in these rows
        // must not contain a colon, and a trailing ':' gives an empty value.
        const auto make = [](const QString &text) {
            Provider provider;
            for (const QString &item : text.split(',', Qt::SkipEmptyParts)) {
                const QStringList f = item.split(':');
                provider.parameters().append(parameter(f.at(0), f.at(1), f.at(2).toInt(), f.at(3)));
            }
            return provider;
        };
        Provider target = make(own);
        QCOMPARE(target.fillValuesFrom(make(other)), complete);
        QStringList result;
        for (const ProviderParameter &p : target.parameters())
            result << p.value();
        QCOMPARE(result.join(','), values);
    }

    // start-finish of each parameter, ','-separated; "-" for no range.
    void barcodeRangesFit_data()
    {
        QTest::addColumn<QString>("barcode");
        QTest::addColumn<QString>("ranges");
        QTest::addColumn<bool>("fit");
        QTest::newRow("no barcode") << "" << "0-3" << false;
        QTest::newRow("inside") << "1234567890" << "0-3,4-9" << true;
        // Each finish must be less than the barcode length: with 10 characters, a finish of 9 fits
        // and 10 does not.
        QTest::newRow("ends at the length") << "1234567890" << "0-3,4-10" << false;
        QTest::newRow("no ranges") << "1234567890" << "-,-" << false;
        // A range whose start equals its finish is skipped. At least one other range must be
        // present and fit, as "only an empty range" shows.
        QTest::newRow("empty range ignored") << "1234567890" << "5-5,0-2" << true;
        QTest::newRow("only an empty range") << "1234567890" << "5-5" << false;
    }

    void barcodeRangesFit()
    {
        QFETCH(QString, barcode);
        QFETCH(QString, ranges);
        QFETCH(bool, fit);
        Provider provider;
        provider.setBarcode(barcode);
        for (const QString &range : ranges.split(',')) {
            ProviderParameter p;
            // "-" leaves the parameter with no range at all.
            if (range != "-") {
                p.setBarcodeStart(range.section('-', 0, 0).toInt());
                p.setBarcodeFinish(range.section('-', 1, 1).toInt());
            }
            provider.parameters().append(p);
        }
        QCOMPARE(provider.barcodeRangesFit(), fit);
    }

    void providerValue()
    {
        const Provider none;
        QCOMPARE(none.id(), qint64(-1));
        QCOMPARE(none.effectiveId(), qint64(-1));
        // A default Provider has id -1, an effective id of -1 and an amount scale of 100.
        QCOMPARE(none.amount().scale(), 100);
        QVERIFY(!none.isMobileOperator());

        Provider mobile = ProvidersLoader::getProvider(1);
        QVERIFY(mobile.isMobileOperator());
        QVERIFY(!ProvidersLoader::getProvider(13756).isMobileOperator());
        // effectiveId follows the alias while it is set; setting the alias to 0 goes back to the
        // supplier's own id.
        mobile.setAliasOfId(16097);
        QCOMPARE(mobile.effectiveId(), qint64(16097));
        mobile.setAliasOfId(0);
        QCOMPARE(mobile.effectiveId(), qint64(1));

        Provider a = ProvidersLoader::getProvider(1663);
        Provider b = ProvidersLoader::getProvider(13756);
        QVERIFY(a == ProvidersLoader::getProvider(1663));
        QVERIFY(a != b);
        swap(a, b);
        QCOMPARE(a.id(), qint64(13756));
        QCOMPARE(b.parameters().size(), 3);
        // Equality covers parameter values, so changing one value makes a loaded copy differ from
        // a fresh one.
        b.parameters()[1].setValue("x");
        QVERIFY(b != ProvidersLoader::getProvider(1663));

        ProviderGroup g(22, "Займы"), h;
        swap(g, h);
        QCOMPARE(h.groupName(), QString("Займы"));
        // After the swap, g holds the default group and h holds id 22 with its name.
        QCOMPARE(g, ProviderGroup());
    }

    void idRange_data()
    {
        QTest::addColumn<qint64>("id");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("last");
        QTest::addColumn<QString>("firstText");
        QTest::addColumn<QString>("lastText");
        QTest::addColumn<qint64>("count");
        QTest::addColumn<bool>("valid");
        // count is last - first + 1: the default -1..-1 gives 1, 100..199 gives 100, and 10..9
        // gives 0.
        QTest::newRow("default") << qint64(-1) << -1 << -1 << "" << "" << qint64(1) << false;
        QTest::newRow("one number") << qint64(5) << 0 << 0 << "A0" << "A0" << qint64(1) << true;
        QTest::newRow("block") << qint64(5) << 100 << 199 << "0100" << "0199" << qint64(100)
                               << true;
        QTest::newRow("backwards") << qint64(5) << 10 << 9 << "" << "" << qint64(0) << false;
        // Texts in the wrong order make the range invalid even though the numbers are in order.
        QTest::newRow("texts backwards") << qint64(5) << 1 << 9 << "B" << "A" << qint64(9)
                                         << false;
        // Id 0 gives an invalid range while count still follows the numbers.
        QTest::newRow("no id") << qint64(0) << 1 << 9 << "" << "" << qint64(9) << false;
    }

    void idRange()
    {
        QFETCH(qint64, id);
        QFETCH(int, first);
        QFETCH(int, last);
        QFETCH(QString, firstText);
        QFETCH(QString, lastText);
        QFETCH(qint64, count);
        QFETCH(bool, valid);
        IdRangeItem range;
        range.setId(id);
        range.setFirst(first);
        range.setLast(last);
        range.setFirstText(firstText);
        range.setLastText(lastText);
        QCOMPARE(range.count(), count);
        QCOMPARE(range.isValid(), valid);
    }

    void paymentDetailsText_data()
    {
        QTest::addColumn<qint64>("provider");
        QTest::addColumn<QString>("details");
        QTest::addColumn<QString>("text");
        // Each line is the parameter's check label, a tab and the value; lines are joined by '\n'.
        // Keys that match no parameter are skipped.
        QTest::newRow("keys in ascending order") << qint64(1663) << "phone=1;fam=Ф;account=A"
                                                 << "Номер счета\tA\nФИО\tФ\nНомер\t1";
        QTest::newRow("key of no parameter") << qint64(1) << "other=x" << "";
        QTest::newRow("one of two") << qint64(13756) << "date=01021990;x=1"
                                    << "Дата рождения\t01021990";
        // An unknown supplier has no parameters, so the text is empty.
        QTest::newRow("unknown supplier") << qint64(7) << "phone=1" << "";
        // The value is placed as plain text; "%1 %2" stays as written.
        QTest::newRow("placeholders stay text") << qint64(1) << "phone=%1 %2" << "Номер\t%1 %2";
    }

    void paymentDetailsText()
    {
        QFETCH(qint64, provider);
        QFETCH(QString, details);
        QFETCH(QString, text);
        QCOMPARE(ProviderPaymentDetails::checkText(ProvidersLoader::getProvider(provider),
                                                   ::details(details)),
                 text);
    }

    void paymentDetailsRepeatedParameterName()
    {
        Provider provider;
        ProviderParameter a = parameter("phone", "");
        a.setCheckLabel("Номер");
        ProviderParameter b = parameter("phone", "");
        b.setCheckLabel("Телефон");
        // Two parameters share the name "phone", so the single detail fills both lines, each under
        // its own check label.
        provider.setParameters({a, b});
        QCOMPARE(ProviderPaymentDetails::checkText(provider, ::details("phone=9")),
                 QString("Номер\t9\nТелефон\t9"));
        const RekvItem item = ProviderPaymentDetails::rekv(provider, ::details("phone=9"));
        QCOMPARE(item.tag(), quint16(3005));
        // toHex with a space separator, upper-cased, pins the exact encoded bytes so that a
        // mismatch shows which byte differs.
        QCOMPARE(item.data().toHex(' ').toUpper(),
                 QByteArray("00 01 00 BD 0B 11 00 8D AE AC A5 E0 09 39 0A 92 A5 AB A5 E4 AE AD 09 39"));
    }
};

// Runs the suite without a GUI application object.
QTEST_GUILESS_MAIN(TestProviders)
#include "tst_providers.moc"
