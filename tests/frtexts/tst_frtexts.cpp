/*
 * Checks the text lookups used to show device answers: frErrorText for error codes, frModeName and
 * frSubModeText for the device mode byte, and FnStateAnswer's texts for phase, open document,
 * document data state and warning flags. FnStateAnswer cases are built from raw answer bytes by
 * fnState(), and the mode byte is also checked through an FrState built from raw bytes. Rows probe
 * each table's first and last entries, the gaps between them and the values past the end. Count
 * tests walk all 256 byte values to pin down how many entries each table holds.
 */
#include "protocol/franswers.h"
#include "protocol/frtexts.h"

#include <QtTest>

namespace {

// A fiscal-storage status answer carrying the given phase, document type,
// data state and warning flags.
FnStateAnswer fnState(quint8 phase, quint8 docType, quint8 dataState, quint8 warnings)
{
    // Passing size 2 keeps the embedded NUL, which the plain char* constructor would stop at. The
    // resulting layout has phase at index 2, document type at 3, data state at 4, a zero byte at 5
    // and the warning flags at 6.
    QByteArray answer("U\0", 2);
    answer.append(char(phase)).append(char(docType)).append(char(dataState)).append('\0');
    answer.append(char(warnings));
    return FnStateAnswer(answer);
}

} // namespace

class TestFrTexts : public QObject
{
    Q_OBJECT

private slots:
    void errorText_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("0x00 first") << 0x00 << "Ошибок нет";
        QTest::newRow("0x01") << 0x01 << "Контрольная лента обработана без ошибок";
        // Codes without a message fall back to the text with the code in lowercase hex and no
        // leading zeros: 0x02 gives "2" and 0x1C gives "1c".
        QTest::newRow("0x02 gap") << 0x02 << "Код ошибки: 2";
        QTest::newRow("0x07 gap before 0x08") << 0x07 << "Код ошибки: 7";
        QTest::newRow("0x08") << 0x08 << "Неверная цена (сумма)";
        QTest::newRow("0x09 gap") << 0x09 << "Код ошибки: 9";
        QTest::newRow("0x1C gap") << 0x1C << "Код ошибки: 1c";
        QTest::newRow("0x1A") << 0x1A << "Отчет с гашением прерван. Вход в режим невозможен.";
        QTest::newRow("0x3E") << 0x3E << "Весовой штрихкод с количеством <>1.000";
        QTest::newRow("0x66") << 0x66 << "Команда не реализуется в данном режиме ККТ";
        QTest::newRow("0x7F below 0x80") << 0x7F << "Переполнение при умножении";
        QTest::newRow("0x80") << 0x80 << "Операция запрещена в таблице настроек";
        QTest::newRow("0x82 en dash") << 0x82 << "Открыт чек аннулирования – операция невозможна";
        QTest::newRow("0x83 gap") << 0x83 << "Код ошибки: 83";
        QTest::newRow("0x8C") << 0x8C << "Неверный пароль";
        QTest::newRow("0xE4 tab")
            << 0xE4 << "Сумма сторно налога больше суммы зарегистрированного налога данного\tтипа";
        QTest::newRow("0xED") << 0xED << "В ФН есть неотправленные ФД";
        QTest::newRow("0xEE gap") << 0xEE << "Код ошибки: ee";
        QTest::newRow("0xF1") << 0xF1 << "Ошибочные флаги агента";
        QTest::newRow("0xF2 last") << 0xF2 << "Не хватает реквизитов";
        QTest::newRow("0xF3 after last") << 0xF3 << "Код ошибки: f3";
        // 255: the answer records' "no valid answer" (an empty or malformed error answer).
        QTest::newRow("0xFF, no valid answer") << 0xFF << "Нет корректного ответа ККТ";
    }
    void errorText()
    {
        QFETCH(int, code);
        QFETCH(QString, text);
        // The int column is cast to quint8 because the lookup takes a byte.
        QCOMPARE(frErrorText(quint8(code)), text);
    }

    void errorTextCount()
    {
        // Every code has a message or the fallback; 142 codes have their own,
        // and 255 says that there was no valid answer.
        int own = 0;
        for (int code = 0; code <= 0xFF; ++code) {
            const QString text = frErrorText(quint8(code));
            QVERIFY(!text.isEmpty());
            // The fallback is rebuilt here the same way, with arg(code, 0, 16), so a code counts
            // as having its own text only when its text differs from that form.
            if (text != QStringLiteral("Код ошибки: %1").arg(code, 0, 16))
                ++own;
        }
        QCOMPARE(own, 143);
    }

    void modeName_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("name");
        QTest::newRow("0 first") << 0 << "Выбор";
        QTest::newRow("1") << 1 << "Регистрация";
        QTest::newRow("2") << 2 << "Режим статистики";
        QTest::newRow("3") << 3 << "Режим закрытия смены";
        QTest::newRow("4") << 4 << "Программирование";
        QTest::newRow("5") << 5 << "Ввод ЗН";
        QTest::newRow("6") << 6 << "Доступ к ФН";
        QTest::newRow("7 last") << 7 << "Дополнительный";
        // Modes past 7 give an empty string, not a fallback text.
        QTest::newRow("8") << 8 << QString();
        QTest::newRow("15") << 15 << QString();
        QTest::newRow("0x80") << 0x80 << QString();
        QTest::newRow("0xFF") << 0xFF << QString();
    }
    void modeName()
    {
        QFETCH(int, mode);
        QFETCH(QString, name);
        QCOMPARE(frModeName(quint8(mode)), name);
    }

    void subModeText_data()
    {
        QTest::addColumn<int>("modeByte");
        QTest::addColumn<QString>("text");
        QTest::newRow("0x00 first") << 0x00 << "Выбор";
        QTest::newRow("0x01") << 0x01 << "Ожидание команды";
        // Several bytes share one text: 0x01 and 0x06, 0x11 and 0x16, and 0x26 and 0x35.
        QTest::newRow("0x06") << 0x06 << "Ожидание команды";
        QTest::newRow("0x07 gap") << 0x07 << QString();
        QTest::newRow("0x10 gap") << 0x10 << QString();
        QTest::newRow("0x11") << 0x11 << "Ввод пароля";
        QTest::newRow("0x16") << 0x16 << "Ввод пароля";
        QTest::newRow("0x17") << 0x17 << "Идет обнуление таблиц и гашение операционных регистров";
        QTest::newRow("0x26") << 0x26 << "Ввод данных";
        QTest::newRow("0x35") << 0x35 << "Ввод данных";
        QTest::newRow("0x34 gap") << 0x34 << QString();
        QTest::newRow("0x77") << 0x77 << "Начальная инициализация ККТ";
        QTest::newRow("0x7F gap") << 0x7F << QString();
        // Bytes at 0x80 and above are looked up as the full byte, not just the low nibble.
        QTest::newRow("0x87 above 0x80") << 0x87 << "Ожидание подтверждения обнуления таблиц";
        QTest::newRow("0xE7") << 0xE7 << "Блокировка при ошибке ФН";
        QTest::newRow("0xF7 last") << 0xF7 << "Блокировка при аппаратных ошибках";
        QTest::newRow("0xF8") << 0xF8 << QString();
        QTest::newRow("0xFF") << 0xFF << QString();
    }
    void subModeText()
    {
        QFETCH(int, modeByte);
        QFETCH(QString, text);
        QCOMPARE(frSubModeText(quint8(modeByte)), text);
    }

    void subModeTextCount()
    {
        int listed = 0;
        for (int byte = 0; byte <= 0xFF; ++byte)
            listed += frSubModeText(quint8(byte)).isEmpty() ? 0 : 1;
        // 44 of the 256 byte values have a text; all the others give an empty string.
        QCOMPARE(listed, 44);
    }

    void subModeOfDeviceState_data()
    {
        QTest::addColumn<int>("byte");
        QTest::addColumn<QString>("text");
        QTest::newRow("0x23") << 0x23 << "Идет печать отчета о закрытии смены или контрольной ленты";
        QTest::newRow("0xB7") << 0xB7 << "ККТ заблокирована при вводе даты, меньшей даты последней записи ФН";
        QTest::newRow("0xF7") << 0xF7 << "Блокировка при аппаратных ошибках";
    }
    void subModeOfDeviceState()
    {
        // The state keeps its mode byte signed; the lookup still finds 0x80 and up.
        QFETCH(int, byte);
        QFETCH(QString, text);
        // The prefix is fixed and only the appended last byte varies; FrState returns that byte
        // through modeByte().
        QByteArray answer = QByteArray::fromHex("44 00 00 24 05 17 13 45 59 00 00 00 00 00 00 00 00");
        answer.append(char(byte));
        const FrState state(answer);
        // The quint8 cast undoes the signed storage: 0xB7 kept as a negative char becomes 183
        // again, which finds its table entry.
        QCOMPARE(frSubModeText(quint8(state.modeByte())), text);
        // mode() matches the mode byte's low nibble: 0x23 gives 3, and 0xB7 and 0xF7 give 7.
        QCOMPARE(frModeName(state.mode()), frModeName(quint8(byte & 0x0F)));
    }

    void phaseText_data()
    {
        QTest::addColumn<int>("phase");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0 << "Настройка";
        QTest::newRow("1") << 1 << "Готовность фискализации";
        QTest::newRow("2 gap") << 2 << QString();
        QTest::newRow("3") << 3 << "Фискальный режим";
        QTest::newRow("7") << 7 << "Постфискальный режим, идет передача ФД в ОФД";
        QTest::newRow("15") << 15 << "Чтение данных из архива ФН";
        QTest::newRow("16") << 16 << QString();
        QTest::newRow("0xFF") << 0xFF << QString();
    }
    void phaseText()
    {
        QFETCH(int, phase);
        QFETCH(QString, text);
        // Only the phase byte varies here; the document type, data state and warning flags are
        // zero.
        QCOMPARE(fnState(quint8(phase), 0, 0, 0).phaseText(), text);
    }

    void currentDocText_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("text");
        QTest::newRow("0x00") << 0x00 << "Нет открытого документа";
        QTest::newRow("0x01") << 0x01 << "Отчет о регистрации ККТ";
        QTest::newRow("0x02") << 0x02 << "Отчет об открытии смены";
        QTest::newRow("0x03 gap") << 0x03 << QString();
        QTest::newRow("0x04") << 0x04 << "Кассовый чек";
        QTest::newRow("0x08") << 0x08 << "Отчет о закрытии смены";
        QTest::newRow("0x10") << 0x10 << "Отчет о закрытии фискального режима";
        QTest::newRow("0x11") << 0x11 << "БСО";
        QTest::newRow("0x12") << 0x12 << "Отчет об изменении параметров регистрации ККТ в связи с заменой ФН";
        QTest::newRow("0x13") << 0x13 << "Отчет об изменении параметров регистрации ККТ";
        QTest::newRow("0x14") << 0x14 << "Кассовый чек коррекции";
        QTest::newRow("0x15") << 0x15 << "БСО коррекции";
        QTest::newRow("0x16 gap") << 0x16 << QString();
        QTest::newRow("0x17 last") << 0x17 << "Отчет о текущем состоянии расчетов";
        QTest::newRow("0x18") << 0x18 << QString();
        // 0x84 is not reduced to 0x04 by a mask, so it finds no text.
        QTest::newRow("0x84 not masked") << 0x84 << QString();
    }
    void currentDocText()
    {
        QFETCH(int, type);
        QFETCH(QString, text);
        QCOMPARE(fnState(0, quint8(type), 0, 0).currentDocText(), text);
    }

    void docDataText_data()
    {
        QTest::addColumn<int>("docType");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0 << 0 << "нет данных";
        QTest::newRow("1") << 0 << 1 << "получены";
        // The text depends on the data state alone; an open check (type 4) gives the same result.
        QTest::newRow("1 with a check open") << 4 << 1 << "получены";
        QTest::newRow("2") << 0 << 2 << QString();
        QTest::newRow("0xFF") << 4 << 0xFF << QString();
    }
    void docDataText()
    {
        QFETCH(int, docType);
        QFETCH(int, state);
        QFETCH(QString, text);
        QCOMPARE(fnState(0, quint8(docType), quint8(state), 0).docDataText(), text);
    }

    void warningsText_data()
    {
        QTest::addColumn<int>("flags");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << 0x00 << "нет";
        // Bits 4 to 6 are ignored, so flags holding only those read as "нет", the same as no
        // flags.
        QTest::newRow("ignored bits only") << 0x70 << "нет";
        QTest::newRow("bit 0") << 0x01 << "Срочная замена КС";
        QTest::newRow("bit 3") << 0x08 << "Превышено время ожидания ответа ОФД";
        QTest::newRow("bit 7") << 0x80 << "Критическая ошибка ФН";
        // The bit 7 text comes first, then bits 0 to 3 in ascending order, joined by ". ".
        QTest::newRow("0x81: bit 7 first") << 0x81 << "Критическая ошибка ФН. Срочная замена КС";
        QTest::newRow("0x0F")
            << 0x0F
            << "Срочная замена КС. Исчерпание ресурса КС. Переполнение памяти ФН. "
               "Превышено время ожидания ответа ОФД";
        QTest::newRow("0xFF")
            << 0xFF
            << "Критическая ошибка ФН. Срочная замена КС. Исчерпание ресурса КС. "
               "Переполнение памяти ФН. Превышено время ожидания ответа ОФД";
        // 0x74 leaves only bit 2 once the ignored bits 4 to 6 are dropped.
        QTest::newRow("0x74") << 0x74 << "Переполнение памяти ФН";
    }
    void warningsText()
    {
        QFETCH(int, flags);
        QFETCH(QString, text);
        QCOMPARE(fnState(0, 0, 0, quint8(flags)).warningsText(), text);
    }
};

// Runs the tests without a GUI; the moc include supplies the Q_OBJECT code for TestFrTexts.
QTEST_GUILESS_MAIN(TestFrTexts)
#include "tst_frtexts.moc"
