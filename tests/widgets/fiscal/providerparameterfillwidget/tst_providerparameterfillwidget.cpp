/*
 * Exercises the supplier payment-details panel with Qt Test: building its form, creating one
 * labelled editor per supplier parameter, filling and reading values by parameter name or by
 * label, swapping suppliers, and turning typed text into a requisite. Helpers in the anonymous
 * namespace read the editors back as prompt and text lists. They also convert maps to and from a
 * "k=v;k=v" string, so an expected map fits in one data column, and type text as key events.
 * initTestCase runs initShellResources before any test loads suppliers through
 * ProvidersLoader::getProvider. Each data-driven test pairs a _data slot that supplies rows with a
 * slot of the same name that fetches the columns.
 */
#include "providers/providerpaymentdetails.h"
#include "providers/providersloader.h"
#include "shellresources.h"
#include "widgets/fiscal/parameterlineedit.h"
#include "widgets/fiscal/providerparameterfillwidget.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QtTest>

namespace {

// Reads the text of each editor's child QLabel named "label", in the order editors() returns them,
// so each editor is expected to have such a child.
QStringList prompts(const ProviderParameterFillWidget &panel)
{
    QStringList result;
    for (ParameterLineEdit *editor : panel.editors())
        result << editor->findChild<QLabel *>("label")->text();
    return result;
}

// Collects the current text of each editor, in editor order.
QStringList texts(const ProviderParameterFillWidget &panel)
{
    QStringList result;
    for (ParameterLineEdit *editor : panel.editors())
        result << editor->text();
    return result;
}

// A map as "k=v;k=v" in key order.
QString mapText(const QMap<QString, QString> &map)
{
    QStringList pairs;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        pairs << it.key() + '=' + it.value();
    return pairs.join(';');
}

// Splits on ';' and skips empty pieces. The key is the text before the first '=' and the value is
// everything after it, so "k=a=b" gives k → "a=b" and "account=" gives account → "". A repeated
// key keeps its later value.
QMap<QString, QString> mapOf(const QString &text)
{
    QMap<QString, QString> map;
    for (const QString &pair : text.split(';', Qt::SkipEmptyParts))
        map.insert(pair.section('=', 0, 0), pair.section('=', 1));
    return map;
}

// Key presses carrying each character, as a keyboard of any layout gives them.
void typeInto(QLineEdit *field, const QString &text)
{
    // Each character goes in as its own press and release with Qt::Key_unknown, so the field takes
    // the text carried by the event rather than a key code.
    field->setFocus();
    for (const QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QCoreApplication::sendEvent(field, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QCoreApplication::sendEvent(field, &release);
    }
}

// Only the name and the label are set, which is enough to build hand-made suppliers for the tests.
ProviderParameter parameter(const QString &name, const QString &label)
{
    ProviderParameter p;
    p.setName(name);
    p.setLabel(label);
    return p;
}

} // namespace

class TestProviderParameterFillWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { initShellResources(); }

    // A new panel has its designer form but no supplier, so the provider id is -1 and there are no
    // editors or values.
    void builtForm()
    {
        ProviderParameterFillWidget panel;
        QCOMPARE(panel.objectName(), QString("ProviderParameterFillWidget"));
        QCOMPARE(panel.size(), QSize(400, 460));
        QCOMPARE(panel.findChild<QGroupBox *>("groupBox")->title(),
                 QString("Платежные реквизиты поставщика"));
        QVERIFY(panel.findChild<QScrollArea *>("scrollArea")->widgetResizable());
        QVERIFY(panel.editors().isEmpty());
        QVERIFY(panel.values().isEmpty());
        QCOMPARE(panel.provider().id(), qint64(-1));
    }

    void editorsOfEachSupplier_data()
    {
        QTest::addColumn<qint64>("provider");
        QTest::addColumn<QStringList>("prompts");
        QTest::newRow("mobile") << qint64(1) << QStringList({"Введите номер телефона"});
        QTest::newRow("lender") << qint64(13756)
                                << QStringList({"Введите номер договора",
                                                "Введите дату рождения ДДММГГГГ"});
        QTest::newRow("catalogue retailer")
            << qint64(1663)
            << QStringList({"Введите номер счета", "Введите ФИО", "Введите номер телефона"});
        // An id with no supplier yields no editors at all.
        QTest::newRow("no such supplier") << qint64(7) << QStringList();
    }

    void editorsOfEachSupplier()
    {
        QFETCH(qint64, provider);
        QFETCH(QStringList, prompts);
        ProviderParameterFillWidget panel;
        panel.setProvider(ProvidersLoader::getProvider(provider));
        QCOMPARE(::prompts(panel), prompts);
        for (const QString &text : texts(panel))
            QVERIFY(text.isEmpty());
        QCOMPARE(texts(panel).size(), prompts.size());
        for (ParameterLineEdit *editor : panel.editors()) {
            const QLineEdit *field = editor->findChild<QLineEdit *>("lineEdit");
            // Nothing restricts what the cashier types.
            QVERIFY(field->inputMask().isEmpty());
            QVERIFY(!field->validator());
            // 32767 is QLineEdit's default, so no length limit has been set.
            QCOMPARE(field->maxLength(), 32767);
            QVERIFY(editor->isAncestorOf(field));
            // Editors sit inside the scroll area's contents widget, so long parameter lists
            // scroll.
            QVERIFY(panel.findChild<QWidget *>("scrollAreaWidgetContents")->isAncestorOf(editor));
        }
    }

    void setValuesFillsMatchingNames_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QString>("byName");
        // "given" is the map passed to setValues, "texts" the expected editor texts in editor
        // order (account, fam, phone for this supplier), and "byName" the expected name-keyed
        // values. Keys that name no parameter, such as "other", are ignored.
        QTest::newRow("one key of three") << "phone=12;other=x" << QStringList({"", "", "12"})
                                          << "account=;fam=;phone=12";
        // Name matching is case-sensitive, so "Phone" and "FAM" fill nothing.
        QTest::newRow("case-sensitive") << "Phone=12;FAM=Ф" << QStringList({"", "", ""})
                                        << "account=;fam=;phone=";
        QTest::newRow("all") << "account=A-1;fam=Сёмин Пётр;phone=9031112233"
                             << QStringList({"A-1", "Сёмин Пётр", "9031112233"})
                             << "account=A-1;fam=Сёмин Пётр;phone=9031112233";
        // setValues places the text as given, whatever form the parameter expects.
        QTest::newRow("text breaking mask and pattern")
            << "phone=abc-def;fam=Smith 42" << QStringList({"", "Smith 42", "abc-def"})
            << "account=;fam=Smith 42;phone=abc-def";
        // An empty value still counts as a match and overwrites the earlier text.
        QTest::newRow("empty text clears") << "account=" << QStringList({"", "", ""})
                                           << "account=;fam=;phone=";
    }

    void setValuesFillsMatchingNames()
    {
        QFETCH(QString, given);
        QFETCH(QStringList, texts);
        QFETCH(QString, byName);
        ProviderParameterFillWidget panel;
        panel.setProvider(ProvidersLoader::getProvider(1663));
        // Typing into the first editor beforehand shows which editors setValues leaves alone. An
        // editor whose name is absent from the map keeps its text, hence the adjusted expectations
        // below.
        panel.editors().first()->setText("typed before");
        panel.setValues(mapOf(given));
        QStringList expected = texts;
        if (!mapOf(given).contains("account"))
            expected[0] = "typed before";
        QCOMPARE(::texts(panel), expected);
        QString expectedByName = byName;
        if (!mapOf(given).contains("account"))
            expectedByName.replace("account=;", "account=typed before;");
        // values(false) keys by parameter name, and QMap returns those keys sorted.
        QCOMPARE(mapText(panel.values(false)), expectedByName);
    }

    void valuesByLabelKeepsTheLaterOfSharedLabels()
    {
        Provider provider;
        provider.setParameters({parameter("home", "Введите номер телефона"),
                                parameter("work", "Введите номер телефона"),
                                parameter("name", "Введите ФИО")});
        ProviderParameterFillWidget panel;
        panel.setProvider(provider);
        panel.setValues(mapOf("home=111;work=222;name=Ф"));
        // Keyed by label, the two phone editors collide and the later editor's "222" survives.
        // QMap sorts 'Ф' (U+0424) before 'н' (U+043D), so the full-name entry comes first.
        QCOMPARE(mapText(panel.values(true)), QString("Введите ФИО=Ф;Введите номер телефона=222"));
        // The default argument keys by parameter name, so all three values are kept.
        QCOMPARE(mapText(panel.values()), QString("home=111;name=Ф;work=222"));
    }

    void secondSupplierReplacesTheEditorsAtOnce()
    {
        ProviderParameterFillWidget panel;
        panel.setProvider(ProvidersLoader::getProvider(1663));
        panel.setValues(mapOf("phone=9031112233"));
        // QPointer watches each old editor without owning it and turns null once that editor is
        // deleted.
        const QList<QPointer<ParameterLineEdit>> first = [&] {
            QList<QPointer<ParameterLineEdit>> list;
            for (ParameterLineEdit *editor : panel.editors())
                list << editor;
            return list;
        }();

        // The new editors appear at once. The old ones are only hidden and are deleted later, as
        // the checks below show.
        panel.setProvider(ProvidersLoader::getProvider(13756));
        QCOMPARE(prompts(panel), QStringList({"Введите номер договора",
                                              "Введите дату рождения ДДММГГГГ"}));
        // Values come only from the new editors; the phone typed for the previous supplier is
        // gone.
        QCOMPARE(mapText(panel.values()), QString("contract=;date="));
        QCOMPARE(panel.provider().id(), qint64(13756));

        // The old editors still stand until the event loop deletes them, and
        // they still know their own parameter although the panel's supplier
        // has been replaced.
        QCOMPARE(first.size(), 3);
        QVERIFY(first.at(2));
        QVERIFY(first.at(2)->isHidden());
        QCOMPARE(first.at(2)->name(), QString("phone"));
        QCOMPARE(first.at(2)->label(), QString("Введите номер телефона"));
        QCOMPARE(first.at(2)->text(), QString("9031112233"));
        // QTRY_VERIFY spins the event loop until all three old editors have been deleted or the
        // timeout expires.
        QTRY_VERIFY(!first.at(0) && !first.at(1) && !first.at(2));
        // After the deferred deletions only the two new editors remain as children.
        QCOMPARE(panel.findChildren<ParameterLineEdit *>().size(), 2);
    }

    void editorOutlivesTheSupplierItWasMadeFrom()
    {
        ParameterLineEdit *editor = nullptr;
        {
            Provider provider = ProvidersLoader::getProvider(13756);
            // The supplier and its parameter list are emptied afterwards. The editor still reports
            // the name and label, so it keeps its own copy of the parameter.
            editor = new ParameterLineEdit(provider.parameters().at(1));
            provider.parameters().clear();
            provider = Provider();
        }
        QCOMPARE(editor->name(), QString("date"));
        QCOMPARE(editor->label(), QString("Введите дату рождения ДДММГГГГ"));
        QCOMPARE(editor->findChild<QLabel *>("label")->text(), editor->label());
        delete editor;

        // A default-constructed editor has no parameter, so its name and label are empty.
        const ParameterLineEdit bare;
        QVERIFY(!bare.hasParameter());
        QVERIFY(bare.name().isEmpty());
        QVERIFY(bare.label().isEmpty());
        QCOMPARE(bare.objectName(), QString("ParameterLineEdit"));
        QCOMPARE(bare.size(), QSize(400, 299));
    }

    void editorStartsWithTheParameterValue()
    {
        ProviderParameter p = parameter("phone", "Номер");
        p.setValue("9161234567");
        // The constructor seeds the field with the parameter's current value.
        const ParameterLineEdit editor(p);
        QCOMPARE(editor.text(), QString("9161234567"));
    }

    void defaultSupplierEmptiesThePanel()
    {
        ProviderParameterFillWidget panel;
        panel.setProvider(ProvidersLoader::getProvider(1));
        // Setting a default Provider clears every editor, so both key styles give empty maps.
        panel.setProvider(Provider());
        QVERIFY(panel.editors().isEmpty());
        QVERIFY(panel.values().isEmpty());
        QVERIFY(panel.values(true).isEmpty());
    }

    // What the cashier types into each kind of parameter comes out as the
    // bytes of the payment-details requisite.
    void typedDetailsGiveRequisiteBytes_data()
    {
        QTest::addColumn<qint64>("provider");
        QTest::addColumn<QStringList>("typed");
        QTest::addColumn<QByteArray>("bytes");
        // Each expected payload is written the way toHex(' ').toUpper() prints it, so rows are
        // compared as text.
        QTest::newRow("mobile phone") << qint64(1) << QStringList({"9161234567"})
            << QByteArray("00 01 00 BD 0B 10 00 8D AE AC A5 E0 09 39 31 36 31 32 33 34 35 36 37");
        QTest::newRow("loan contract and birth date") << qint64(13756)
            << QStringList({"12345678", "01021990"})
            << QByteArray("00 01 00 BD 0B 27 00 84 AE A3 AE A2 AE E0 09 31 32 33 34 35 36 37 38 0A "
                          "84 A0 E2 A0 20 E0 AE A6 A4 A5 AD A8 EF 09 30 31 30 32 31 39 39 30");
        QTest::newRow("licence phone") << qint64(16097) << QStringList({"4951234567"})
            << QByteArray("00 01 00 BD 0B 10 00 8D AE AC A5 E0 09 34 39 35 31 32 33 34 35 36 37");
        QTest::newRow("account, full name, phone") << qint64(1663)
            << QStringList({"A-1001", "Сёмин Пётр", "9031112233"})
            << QByteArray("00 01 00 BD 0B 32 00 8D AE AC A5 E0 20 E1 E7 A5 E2 A0 09 41 2D 31 30 30 "
                          "31 0A 94 88 8E 09 91 F1 AC A8 AD 20 8F F1 E2 E0 0A 8D AE AC A5 E0 09 39 "
                          "30 33 31 31 31 32 32 33 33");
        QTest::newRow("nothing typed") << qint64(1663) << QStringList({"", "", ""})
            << QByteArray("00 01 00 BD 0B 18 00 8D AE AC A5 E0 20 E1 E7 A5 E2 A0 09 0A 94 88 8E 09 "
                          "0A 8D AE AC A5 E0 09");
        QTest::newRow("letters in a phone") << qint64(1) << QStringList({"abc"})
            << QByteArray("00 01 00 BD 0B 09 00 8D AE AC A5 E0 09 61 62 63");
    }

    void typedDetailsGiveRequisiteBytes()
    {
        QFETCH(qint64, provider);
        QFETCH(QStringList, typed);
        QFETCH(QByteArray, bytes);
        ProviderParameterFillWidget panel;
        const Provider supplier = ProvidersLoader::getProvider(provider);
        panel.setProvider(supplier);
        // The panel is shown and exposed so the key events reach real, visible line edits.
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QCOMPARE(panel.editors().size(), typed.size());
        for (int i = 0; i < typed.size(); ++i) {
            QLineEdit *field = panel.editors().at(i)->findChild<QLineEdit *>("lineEdit");
            typeInto(field, typed.at(i));
        }
        // Typing must leave exactly the typed strings, with nothing filtered or reformatted.
        QCOMPARE(texts(panel), typed);
        // The requisite is built from name-keyed values, and every row expects tag 3005.
        const RekvItem item = ProviderPaymentDetails::rekv(supplier, panel.values(false));
        QCOMPARE(item.tag(), quint16(3005));
        QCOMPARE(item.data().toHex(' ').toUpper(), bytes);
    }

    // A LanguageChange event makes the panel re-apply its form's translatable texts, overwriting
    // the group box title and window title set by hand just before.
    void languageChangeRestoresTheTitles()
    {
        ProviderParameterFillWidget panel;
        auto *box = panel.findChild<QGroupBox *>("groupBox");
        box->setTitle("x");
        panel.setWindowTitle("y");
        QEvent change(QEvent::LanguageChange);
        QCoreApplication::sendEvent(&panel, &change);
        QCOMPARE(box->title(), QString("Платежные реквизиты поставщика"));
        QCOMPARE(panel.windowTitle(), QString("Form"));
    }
};

// QTEST_MAIN creates the application and runs the slots in order. The .moc include supplies the
// meta-object code that Q_OBJECT needs for a class defined in a .cpp file.
QTEST_MAIN(TestProviderParameterFillWidget)
#include "tst_providerparameterfillwidget.moc"
