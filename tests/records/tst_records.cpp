/*
 * Tests the three record types (agent info, position provider data and product item) for their
 * defaults, their conversion to and from a QVariantMap, and how they read the different forms a
 * stored value can take. Each round-trip test goes both straight through the map and through
 * compact JSON with throughJson, so a record must read back what the settings hand it. Data-driven
 * rows pair an input with the exact result expected from the getter. cleanup puts the default
 * locale back after every test, so the Russian-locale test cannot change how later tests format or
 * parse prices.
 */
#include "records/agentinfo.h"
#include "records/positionproviderdata.h"
#include "records/productitem.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QtTest>

namespace {

// Every agent field gets distinct non-empty text, so a round trip that dropped or swapped any
// field would fail the equality check.
AgentInfo sampleAgent()
{
    AgentInfo info;
    info.setPayOperatorName("ООО \"Перевод\"");
    info.setPayOperatorPhone("+79990001122");
    info.setPayOperatorAddress("г. Москва, ул. Тверская, 1");
    info.setPayOperatorInn("7701234567");
    info.setPayAgentOperation("Перевод средств");
    info.setPayAgentPhone("+79990003344");
    info.setPayReceiverPhone("+79990005566");
    return info;
}

// The provider id 1234567890123 needs more than 32 bits, so the round trips show that it is kept
// as a 64-bit value. The empty "period" entry shows that an empty pay detail is kept rather than
// dropped.
PositionProviderData sampleProvider()
{
    PositionProviderData data;
    data.setName("Тридевятый энергосбыт");
    data.setPhone("+74950000000");
    data.setInn("0012345673");
    data.setProviderId(1234567890123LL);
    data.setPayDetails({{"account", "12345"}, {"period", ""}});
    return data;
}

// The map as the settings keep it: through compact JSON and back.
QVariantMap throughJson(const QVariantMap &map)
{
    // The records must accept whatever forms this JSON trip gives back, not only the values they
    // wrote into the map themselves.
    const QByteArray text = QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact);
    return QJsonDocument::fromJson(text).object().toVariantMap();
}

} // namespace

class TestRecords : public QObject
{
    Q_OBJECT

private slots:
    // Runs after each test function and resets the default locale that
    // productRoundTripInRussianLocale sets, so every other test formats and parses prices under
    // the C locale.
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void agentDefault()
    {
        const AgentInfo info;
        // The INN getter pads to 12 characters with spaces, so an empty INN reads as twelve
        // spaces, while the map keeps it empty, as the loop below checks.
        QCOMPARE(info.payOperatorInn(), QString(12, ' '));
        const QVariantMap map = info.toVariantMap();
        // QVariantMap keys come out sorted, so this is alphabetical order, not field order; a new
        // field has to be inserted at its sorted place here.
        QCOMPARE(map.keys(),
                 QStringList({"payAgentOperation", "payAgentPhone", "payOperatorAddress",
                              "payOperatorInn", "payOperatorName", "payOperatorPhone",
                              "payReceiverPhone"}));
        // Every value is a string, even the phone and INN values, and every one is empty by
        // default.
        for (const QVariant &value : map) {
            QCOMPARE(value.userType(), int(QMetaType::QString));
            QVERIFY(value.toString().isEmpty());
        }
    }

    // "stored" is both the setter's input and what the map gives back unchanged. "twelve" is what
    // the getter returns: the value trimmed, cut to 12 characters, then padded on the right with
    // spaces. For example, "  7701234567 " trims to 10 digits and gains two spaces.
    void innNormalised_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("twelve");
        QTest::newRow("empty") << "" << "            ";
        QTest::newRow("10 digits") << "7701234567" << "7701234567  ";
        QTest::newRow("12 digits") << "770123456789" << "770123456789";
        QTest::newRow("13 characters") << "7701234567891" << "770123456789";
        QTest::newRow("spaces around") << "  7701234567 " << "7701234567  ";
    }

    void innNormalised()
    {
        QFETCH(QString, stored);
        QFETCH(QString, twelve);

        AgentInfo info;
        info.setPayOperatorInn(stored);
        QCOMPARE(info.payOperatorInn(), twelve);
        // The map holds the raw input, not the normalised form, so a round trip keeps the value
        // exactly as it was set.
        QCOMPARE(info.toVariantMap().value("payOperatorInn").toString(), stored);

        // The provider record follows the same INN rule, with the same inputs and results.
        PositionProviderData data;
        data.setInn(stored);
        QCOMPARE(data.inn(), twelve);
        QCOMPARE(data.toVariantMap().value("inn").toString(), stored);
    }

    void agentFromPartialMap()
    {
        // Keys missing from the map keep their defaults, and unknown keys such as "other" are
        // ignored, so a partial map builds a partial record.
        const AgentInfo info = AgentInfo::fromVariantMap({{"payAgentPhone", "+7000"}, {"other", "x"}});
        AgentInfo expected;
        expected.setPayAgentPhone("+7000");
        QVERIFY(info == expected);
    }

    // Values that are not strings are turned into text. Numbers print without a fraction,
    // including the double 42.0, and a nested map or a list gives empty text.
    void agentValueForms_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("integer") << QVariant(42) << "42";
        QTest::newRow("JSON number") << QVariant(42.0) << "42";
        QTest::newRow("text") << QVariant("8 800") << "8 800";
        QTest::newRow("nested map") << QVariant(QVariantMap{{"a", 1}}) << "";
        QTest::newRow("list") << QVariant(QVariantList{1, 2}) << "";
    }

    void agentValueForms()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, text);
        QCOMPARE(AgentInfo::fromVariantMap({{"payOperatorPhone", value}}).payOperatorPhone(), text);
    }

    void agentRoundTrip()
    {
        const AgentInfo info = sampleAgent();
        // Three trips: straight through the map, through JSON, and for a default record whose
        // fields are all empty.
        QVERIFY(AgentInfo::fromVariantMap(info.toVariantMap()) == info);
        QVERIFY(AgentInfo::fromVariantMap(throughJson(info.toVariantMap())) == info);
        QVERIFY(AgentInfo::fromVariantMap(AgentInfo().toVariantMap()) == AgentInfo());
    }

    void providerDefault()
    {
        const PositionProviderData data;
        // "No supplier" is any id of zero or below, so these checks use <= 0 rather than one fixed
        // value.
        QVERIFY(data.providerId() <= 0);
        QVERIFY(data.payDetails().isEmpty());
        const QVariantMap map = data.toVariantMap();
        QCOMPARE(map.keys(), QStringList({"inn", "name", "payDetails", "phone", "providerId"}));
        // The id stays a 64-bit integer in the map, and payDetails is a nested map, which is empty
        // here.
        QCOMPARE(map.value("providerId").userType(), int(QMetaType::LongLong));
        QCOMPARE(map.value("payDetails").toMap(), QVariantMap());
        // A record built from nothing has no supplier either.
        QVERIFY(PositionProviderData::fromVariantMap({}).providerId() <= 0);
    }

    // The id is read from text, integers and doubles. A double rounds to the nearest integer (7.6
    // gives 8), text that is no number gives 0, and negative values are kept as they are.
    void providerIdForms_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<qint64>("id");
        QTest::newRow("text 15") << QVariant("15") << qint64(15);
        QTest::newRow("integer") << QVariant(qint64(9000000001LL)) << qint64(9000000001LL);
        QTest::newRow("JSON number") << QVariant(77.0) << qint64(77);
        QTest::newRow("rounded") << QVariant(7.6) << qint64(8);
        QTest::newRow("no number") << QVariant("abc") << qint64(0);
        QTest::newRow("negative") << QVariant(-3) << qint64(-3);
    }

    void providerIdForms()
    {
        QFETCH(QVariant, value);
        QFETCH(qint64, id);
        QCOMPARE(PositionProviderData::fromVariantMap({{"providerId", value}}).providerId(), id);
    }

    // Only a map is read as pay details; text or a list gives none. Map values become strings, so
    // account 12 reads back as "12".
    void providerPayDetailsForms_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QStringList>("keys");
        QTest::newRow("text") << QVariant("account=1") << QStringList();
        QTest::newRow("list") << QVariant(QVariantList{"a"}) << QStringList();
        QTest::newRow("map") << QVariant(QVariantMap{{"account", 12}, {"fio", "Иванов"}})
                             << QStringList({"account", "fio"});
    }

    void providerPayDetailsForms()
    {
        QFETCH(QVariant, value);
        QFETCH(QStringList, keys);
        const PositionProviderData data = PositionProviderData::fromVariantMap({{"payDetails", value}});
        QCOMPARE(data.payDetails().keys(), keys);
        // Only the map row has keys, so only that row has an account to check.
        if (!keys.isEmpty())
            QCOMPARE(data.payDetails().value("account"), QString("12"));
    }

    void providerRoundTrip()
    {
        const PositionProviderData data = sampleProvider();
        QVERIFY(PositionProviderData::fromVariantMap(data.toVariantMap()) == data);
        QVERIFY(PositionProviderData::fromVariantMap(throughJson(data.toVariantMap())) == data);
        // inn() is compared on its own, so the normalised INN, and not only the record as a whole,
        // is checked to survive the trip.
        QCOMPARE(PositionProviderData::fromVariantMap(data.toVariantMap()).inn(), data.inn());
    }

    void productDefault()
    {
        const ProductItem item;
        QVERIFY(item.name().isEmpty());
        QVERIFY(item.unit().isEmpty());
        // The price is a FixNumber with scale 100, so raw() counts hundredths: 0 here.
        QCOMPARE(item.price().scale(), 100);
        QCOMPARE(item.price().raw(), qint64(0));
        QVERIFY(ProductItem::fromVariantMap({}) == item);
    }

    // raw is the price in hundredths. "12,5" and "12.5" both give 1250, so comma and point both
    // work as the decimal separator, and the double 3640.0 gives 364000. Text that does not parse,
    // empty text and a blank inside the number all give 0.
    void productPriceForms_data()
    {
        QTest::addColumn<QVariant>("price");
        QTest::addColumn<qint64>("raw");
        QTest::newRow("comma") << QVariant("12,5") << qint64(1250);
        QTest::newRow("point") << QVariant("12.5") << qint64(1250);
        QTest::newRow("two decimals") << QVariant("5000.00") << qint64(500000);
        QTest::newRow("negative") << QVariant("-1.25") << qint64(-125);
        QTest::newRow("JSON number") << QVariant(3640.0) << qint64(364000);
        QTest::newRow("not a number") << QVariant("abc") << qint64(0);
        QTest::newRow("empty") << QVariant("") << qint64(0);
        QTest::newRow("blank inside") << QVariant("12 .5") << qint64(0);
    }

    void productPriceForms()
    {
        QFETCH(QVariant, price);
        QFETCH(qint64, raw);
        const ProductItem item = ProductItem::fromVariantMap({{"price", price}});
        QCOMPARE(item.price().scale(), 100);
        QCOMPARE(item.price().raw(), raw);
    }

    void productMapForm()
    {
        // FixNumber(100, 123450) is 1234.50 counted in hundredths. The map holds the price as text
        // with two decimals and the unit under the key "edinica", and every value is a string.
        const ProductItem item("Кабель USB", FixNumber(100, qint64(123450)), "шт.");
        const QVariantMap map = item.toVariantMap();
        QCOMPARE(map, QVariantMap({{"name", "Кабель USB"}, {"price", "1234.50"}, {"edinica", "шт."}}));
        for (const QVariant &value : map)
            QCOMPARE(value.userType(), int(QMetaType::QString));
        QVERIFY(ProductItem::fromVariantMap(map) == item);

        // Unknown keys are ignored; "unit" is not the stored key.
        const ProductItem other = ProductItem::fromVariantMap({{"name", "x"}, {"unit", "кг"}});
        QVERIFY(other.unit().isEmpty());
    }

    void productRoundTripInRussianLocale()
    {
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
        // Under the Russian locale the price text is written with a comma ("5000,00"). It still
        // reads back equal after JSON because a comma is accepted as the separator.
        const ProductItem item("Товар", FixNumber(100, 5000.0), "шт.");
        QCOMPARE(item.toVariantMap().value("price").toString(), QString("5000,00"));
        QVERIFY(ProductItem::fromVariantMap(throughJson(item.toVariantMap())) == item);
    }
};

// The records are tested without any GUI application object.
QTEST_GUILESS_MAIN(TestRecords)
#include "tst_records.moc"
