/*
 * Exercises FixNumber, a fixed-point number that keeps an integer raw count of units at a scale,
 * such as 100 for money or 1000 for quantities. Values come in from doubles, from text with either
 * decimal separator and from variant maps, and go out as text with chosen or locale separators.
 * Data rows pin down the rounding of dropped digits, range rejections, comparison and arithmetic
 * across different scales, and the behaviour of scale 0. Rejections that overflow log a warning
 * prefixed "FixNumber: ", which the tests expect with ignoreMessage.
 */
#include "fixnumber/fixnumber.h"

#include <QLocale>
#include <QtTest>

#include <limits>

namespace {
// The raw limits; at scale 100 they stand for 92233720368547758.07 and -92233720368547758.08.
constexpr qint64 RAW_MAX = std::numeric_limits<qint64>::max();
constexpr qint64 RAW_MIN = std::numeric_limits<qint64>::min();

// Failure text for QVERIFY2 showing both raw value and scale, since two results can be equal in
// value yet differ in scale.
QByteArray describe(const FixNumber &number)
{
    return QByteArray::number(number.raw()) + " at scale " + QByteArray::number(number.scale());
}
} // namespace

class TestFixNumber : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // Formatting with the default locale must not depend on the machine.
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    }
    // Resets the default locale after each test, including the one formatWithLocale switches to.
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    // A default FixNumber is zero at scale 100; a lone int argument is the scale, not a value, so
    // FixNumber(1000) is zero at scale 1000.
    void defaults()
    {
        const FixNumber number;
        QCOMPARE(number.scale(), 100);
        QCOMPARE(number.raw(), qint64(0));
        QCOMPARE(FixNumber(1000).raw(), qint64(0));
        QCOMPARE(FixNumber(1000).scale(), 1000);
        QCOMPARE(FixNumber(100, qint64(-42)).raw(), qint64(-42));
    }

    void fromDouble_data()
    {
        QTest::addColumn<int>("scale");
        QTest::addColumn<double>("value");
        QTest::addColumn<qint64>("raw");
        // Values with no more decimals than the scale convert exactly, whatever
        // the binary fraction behind them (0.29 * 100 is 28.999... in doubles).
        QTest::newRow("0.29") << 100 << 0.29 << qint64(29);
        QTest::newRow("-0.29") << 100 << -0.29 << qint64(-29);
        QTest::newRow("1.15") << 100 << 1.15 << qint64(115);
        QTest::newRow("-1.15") << 100 << -1.15 << qint64(-115);
        QTest::newRow("0.57") << 100 << 0.57 << qint64(57);
        QTest::newRow("4.35") << 100 << 4.35 << qint64(435);
        QTest::newRow("1.005 at 1000") << 1000 << 1.005 << qint64(1005);
        QTest::newRow("-2.675 at 1000") << 1000 << -2.675 << qint64(-2675);
        QTest::newRow("0.1+0.2") << 100 << (0.1 + 0.2) << qint64(30);
        QTest::newRow("zero") << 100 << 0.0 << qint64(0);
        QTest::newRow("negative zero") << 100 << -0.0 << qint64(0);
        QTest::newRow("whole") << 100 << 5000.0 << qint64(500000);
        // At scale 0 any double gives raw 0.
        QTest::newRow("no scale") << 0 << 12.5 << qint64(0);
        // Only the first dropped digit counts; a 5 rounds to the even neighbour.
        QTest::newRow("0.126") << 100 << 0.126 << qint64(13);
        // For 0.125 the first dropped digit is 5 and the kept digit 2 is even, so 12 stays; for
        // 0.375 the kept 7 is odd and it becomes 38.
        QTest::newRow("0.125 even") << 100 << 0.125 << qint64(12);
        QTest::newRow("0.375 odd") << 100 << 0.375 << qint64(38);
        QTest::newRow("0.1251") << 100 << 0.1251 << qint64(12);
        // For 0.1259 only the 5 is looked at, so the 9 after it does not push the result up to 13.
        QTest::newRow("0.1259 a 5 whatever follows") << 100 << 0.1259 << qint64(12);
        QTest::newRow("0.1351") << 100 << 0.1351 << qint64(14);
        QTest::newRow("0.124") << 100 << 0.124 << qint64(12);
        QTest::newRow("1.015 odd") << 100 << 1.015 << qint64(102);
        QTest::newRow("0.0049") << 100 << 0.0049 << qint64(0);
        // 0.0099 keeps 0 and drops 9, giving 1; in 0.00099 the first dropped digit is 0, so the
        // result is 0.
        QTest::newRow("0.0099") << 100 << 0.0099 << qint64(1);
        QTest::newRow("0.00099 second digit ignored") << 100 << 0.00099 << qint64(0);
        QTest::newRow("0.009") << 100 << 0.009 << qint64(1);
        // For 0.995 the kept 99 is odd, so it rounds up and carries into the whole part, giving
        // 100.
        QTest::newRow("0.995 carries") << 100 << 0.995 << qint64(100);
        // At scale 1 the whole digit is the kept one: 2.5 stays 2, 3.5 becomes 4.
        QTest::newRow("2.5 at 1") << 1 << 2.5 << qint64(2);
        QTest::newRow("3.5 at 1") << 1 << 3.5 << qint64(4);
        QTest::newRow("tiny") << 100 << 5e-324 << qint64(0);
        // Negative values are truncated toward zero.
        QTest::newRow("-0.126") << 100 << -0.126 << qint64(-12);
        QTest::newRow("-0.129") << 100 << -0.129 << qint64(-12);
        // -0.375 gives -37, not -38: the even-neighbour rule is not applied to negative values.
        QTest::newRow("-0.375") << 100 << -0.375 << qint64(-37);
        QTest::newRow("-3.5 at 1") << 1 << -3.5 << qint64(-3);
        // Large values keep every digit the double has.
        QTest::newRow("12345678901.23") << 100 << 12345678901.23 << qint64(1234567890123LL);
        QTest::newRow("1e15 at 1000") << 1000 << 1e15 << qint64(1000000000000000000LL);
        // 9.2e16 at scale 100 is 9.2e18 raw, just under the qint64 maximum of about 9.22e18.
        QTest::newRow("9.2e16") << 100 << 9.2e16 << qint64(9200000000000000000LL);
        QTest::newRow("-9.2e16") << 100 << -9.2e16 << qint64(-9200000000000000000LL);
        // The literal cannot be held by a double and becomes 2^53, which is what the raw value
        // shows.
        QTest::newRow("2^53 at 1") << 1 << 9007199254740993.0 << qint64(9007199254740992LL);
    }
    void fromDouble()
    {
        QFETCH(int, scale);
        QFETCH(double, value);
        QFETCH(qint64, raw);
        QCOMPARE(FixNumber(scale, value).raw(), raw);
        // setDouble must overwrite a previous raw value and keep the scale the number already has.
        FixNumber number(scale, qint64(7));
        QVERIFY(number.setDouble(value));
        QCOMPARE(number.raw(), raw);
        QCOMPARE(number.scale(), scale);
    }

    void fromDoubleRejected_data()
    {
        QTest::addColumn<int>("scale");
        QTest::addColumn<double>("value");
        // Each value times its scale falls outside qint64 (1e17 * 100 = 1e19, for one) or is not
        // finite; setDouble then returns false.
        QTest::newRow("1e17 at 100") << 100 << 1e17;
        QTest::newRow("-1e17 at 100") << 100 << -1e17;
        QTest::newRow("2^63 at 1") << 1 << 9223372036854775808.0;
        QTest::newRow("1e300") << 1000 << 1e300;
        QTest::newRow("infinity") << 100 << std::numeric_limits<double>::infinity();
        QTest::newRow("-infinity") << 100 << -std::numeric_limits<double>::infinity();
        QTest::newRow("nan") << 100 << std::numeric_limits<double>::quiet_NaN();
    }
    void fromDoubleRejected()
    {
        QFETCH(int, scale);
        QFETCH(double, value);
        FixNumber number(scale, qint64(4711));
        // Every rejection logs a warning starting with "FixNumber: ", and the raw value 4711 stays
        // in place.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^FixNumber: "));
        QVERIFY(!number.setDouble(value));
        QCOMPARE(number.raw(), qint64(4711));
    }

    void fromString_data()
    {
        QTest::addColumn<int>("scale");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<qint64>("raw");
        QTest::addColumn<bool>("outOfRange");
        // Either separator is accepted, a trailing one too, and leading zeros are fine.
        QTest::newRow("comma") << 100 << "12,5" << true << qint64(1250) << false;
        QTest::newRow("point") << 100 << "12.5" << true << qint64(1250) << false;
        QTest::newRow("negative") << 100 << "-0,5" << true << qint64(-50) << false;
        QTest::newRow("trailing point") << 100 << "12." << true << qint64(1200) << false;
        QTest::newRow("whole") << 100 << "5000" << true << qint64(500000) << false;
        QTest::newRow("leading zeros") << 100 << "007.10" << true << qint64(710) << false;
        QTest::newRow("-0") << 100 << "-0" << true << qint64(0) << false;
        QTest::newRow("0.29") << 100 << "0.29" << true << qint64(29) << false;
        QTest::newRow("-1.15") << 100 << "-1,15" << true << qint64(-115) << false;
        QTest::newRow("rounds 0.126") << 100 << "0.126" << true << qint64(13) << false;
        QTest::newRow("rounds 0.125") << 100 << "0.125" << true << qint64(12) << false;
        QTest::newRow("rounds 0.375") << 100 << "0.375" << true << qint64(38) << false;
        QTest::newRow("truncates -0.129") << 100 << "-0.129" << true << qint64(-12) << false;
        QTest::newRow("quantity") << 1000 << "1,5" << true << qint64(1500) << false;
        // The first dropped digit is 4, so the long run of 9s after it does not round up, giving 0
        // at scale 1000.
        QTest::newRow("many decimals")
            << 1000 << "0.00049999999999999999" << true << qint64(0) << false;
        QTest::newRow("largest") << 100 << "92233720368547758.07" << true << RAW_MAX << false;
        QTest::newRow("smallest") << 100 << "-92233720368547758.08" << true << RAW_MIN << false;
        // One unit beyond RAW_MAX is out of range, and so is a value that only passes RAW_MAX once
        // .079 rounds to .08; both are rejected with a warning.
        QTest::newRow("too large") << 100 << "92233720368547758.08" << false << qint64(77) << true;
        QTest::newRow("rounds over the top")
            << 100 << "92233720368547758.079" << false << qint64(77) << true;
        QTest::newRow("far too large")
            << 100 << "123456789012345678901234567890" << false << qint64(77) << true;
        // Syntax errors are rejected without a warning. A digit must come before the separator,
        // and the only sign allowed is a leading minus. Blanks, exponents and non-ASCII digits are
        // refused.
        QTest::newRow("leading point") << 100 << ".5" << false << qint64(77) << false;
        QTest::newRow("plus") << 100 << "+1" << false << qint64(77) << false;
        QTest::newRow("blank") << 100 << "1 000" << false << qint64(77) << false;
        QTest::newRow("exponent") << 100 << "1e3" << false << qint64(77) << false;
        QTest::newRow("empty") << 100 << "" << false << qint64(77) << false;
        QTest::newRow("two separators") << 100 << "1.2.3" << false << qint64(77) << false;
        QTest::newRow("surrounding blanks") << 100 << " 1.5 " << false << qint64(77) << false;
        QTest::newRow("lone minus") << 100 << "-" << false << qint64(77) << false;
        QTest::newRow("arabic-indic digits")
            << 100 << QString::fromUtf8("١٢") << false << qint64(77) << false;
        QTest::newRow("letters") << 100 << "12abc" << false << qint64(77) << false;
    }
    void fromString()
    {
        QFETCH(int, scale);
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        QFETCH(qint64, raw);
        QFETCH(bool, outOfRange);
        // Starts at 77 so a rejected text can be seen leaving the value unchanged; only outOfRange
        // rows log.
        FixNumber number(scale, qint64(77));
        if (outOfRange)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^FixNumber: "));
        QCOMPARE(number.fromString(text), accepted);
        QCOMPARE(number.raw(), raw);
        QCOMPARE(number.scale(), scale);
        // The constructor parses the same way, starting from 0.
        if (outOfRange)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^FixNumber: "));
        QCOMPARE(FixNumber(scale, text).raw(), accepted ? raw : qint64(0));
    }

    void format_data()
    {
        QTest::addColumn<int>("scale");
        QTest::addColumn<qint64>("raw");
        QTest::addColumn<QChar>("point");
        QTest::addColumn<QChar>("group");
        QTest::addColumn<QString>("text");
        // A null QChar as group separator turns grouping off.
        const QChar comma(','), dot('.'), blank(' '), none;
        QTest::newRow("grouped") << 100 << qint64(123456) << comma << blank << "1 234,56";
        QTest::newRow("ungrouped") << 100 << qint64(123456) << comma << none << "1234,56";
        // Values under one unit get a leading 0 and keep their sign: -5 at scale 100 is -0,05.
        QTest::newRow("small negative") << 100 << qint64(-5) << comma << none << "-0,05";
        QTest::newRow("zero") << 100 << qint64(0) << comma << none << "0,00";
        QTest::newRow("quantity") << 1000 << qint64(1500) << dot << none << "1.500";
        QTest::newRow("scale 1") << 1 << qint64(42) << dot << blank << "42";
        // Scales 0 and 1 print the raw value with no decimal part.
        QTest::newRow("scale 0") << 0 << qint64(42) << dot << blank << "42";
        QTest::newRow("scale 1 negative") << 1 << qint64(-42000) << dot << blank << "-42000";
        QTest::newRow("exactly 1000") << 100 << qint64(100000) << comma << blank << "1 000,00";
        QTest::newRow("999") << 100 << qint64(99999) << comma << blank << "999,99";
        // Groups of three are counted leftward from the decimal point and keep their inner zeros:
        // 1000005 whole units become 1 000 005.
        QTest::newRow("inner zeros") << 100 << qint64(100000501) << comma << blank
                                     << "1 000 005,01";
        QTest::newRow("negative grouped") << 100 << qint64(-123456789) << dot << QChar(',')
                                          << "-1,234,567.89";
        QTest::newRow("largest") << 100 << RAW_MAX << comma << blank
                                 << "92 233 720 368 547 758,07";
        // The smallest raw value is printed in full even though its magnitude has no positive
        // qint64 counterpart.
        QTest::newRow("smallest") << 100 << RAW_MIN << comma << none
                                  << "-92233720368547758,08";
    }
    void format()
    {
        QFETCH(int, scale);
        QFETCH(qint64, raw);
        QFETCH(QChar, point);
        QFETCH(QChar, group);
        QFETCH(QString, text);
        QCOMPARE(FixNumber(scale, raw).toString(point, group), text);
    }

    void formatWithLocale()
    {
        // init() set a Russian default locale: decimal comma, no grouping.
        QCOMPARE(FixNumber(100, qint64(500000)).toString(), QStringLiteral("5000,00"));
        // With an English locale the point is the separator, and again no group separator is
        // written.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QCOMPARE(FixNumber(100, qint64(-123456)).toString(), QStringLiteral("-1234.56"));
        QCOMPARE(FixNumber(1000, qint64(1)).toString(), QStringLiteral("0.001"));
    }

    void formatParsesBack_data()
    {
        QTest::addColumn<int>("scale");
        QTest::addColumn<qint64>("raw");
        QTest::newRow("money") << 100 << qint64(-987654321);
        QTest::newRow("quantity") << 1000 << qint64(1);
        QTest::newRow("largest") << 100 << RAW_MAX;
        QTest::newRow("smallest") << 1000 << RAW_MIN;
    }
    void formatParsesBack()
    {
        QFETCH(int, scale);
        QFETCH(qint64, raw);
        FixNumber number(scale);
        // Text made with the default locale must parse back to the same raw value, so toString()
        // writes nothing that fromString rejects, such as group blanks.
        QVERIFY(number.fromString(FixNumber(scale, raw).toString()));
        QCOMPARE(number.raw(), raw);
    }

    void decimals_data()
    {
        QTest::addColumn<int>("scale");
        QTest::addColumn<int>("decimals");
        // decimals() is the number of zeros in a power-of-ten scale; scales 0 and 1 both give 0.
        QTest::newRow("0") << 0 << 0;
        QTest::newRow("1") << 1 << 0;
        QTest::newRow("10") << 10 << 1;
        QTest::newRow("100") << 100 << 2;
        QTest::newRow("1000") << 1000 << 3;
        QTest::newRow("10^9") << 1000000000 << 9;
    }
    void decimals()
    {
        QFETCH(int, scale);
        QFETCH(int, decimals);
        FixNumber number(scale);
        QCOMPARE(number.decimals(), decimals);
        FixNumber other(7);
        // setDecimals(0) gives scale 1, not 0, so the round trip from scale 0 ends at 1.
        other.setDecimals(decimals);
        QCOMPARE(other.scale(), scale == 0 ? 1 : scale);
    }

    void setDecimalsOutOfRange()
    {
        // Only 0 to 9 decimals are taken; -1 and 10 leave the scale as it was.
        FixNumber number(1000);
        number.setDecimals(-1);
        QCOMPARE(number.scale(), 1000);
        number.setDecimals(10);
        QCOMPARE(number.scale(), 1000);
    }

    void compare_data()
    {
        // Using FixNumber as a column type requires it to be registered as a Qt metatype.
        QTest::addColumn<FixNumber>("a");
        QTest::addColumn<FixNumber>("b");
        QTest::addColumn<int>("order"); // -1: a < b, 0: a == b, 1: a > b
        QTest::newRow("same") << FixNumber(100, qint64(150)) << FixNumber(100, qint64(150)) << 0;
        // Compared by value, not by raw: 150 at scale 100 and 1500 at scale 1000 are both 1.5.
        QTest::newRow("across scales") << FixNumber(100, qint64(150))
                                       << FixNumber(1000, qint64(1500)) << 0;
        QTest::newRow("zeros across scales") << FixNumber(100) << FixNumber(1000) << 0;
        // Scale 0 and scale 1 with the same raw value count as equal.
        QTest::newRow("no scale vs whole") << FixNumber(0, qint64(5)) << FixNumber(1, qint64(5))
                                           << 0;
        QTest::newRow("one kopeck less") << FixNumber(100, qint64(149))
                                         << FixNumber(1000, qint64(1500)) << -1;
        QTest::newRow("one gram more") << FixNumber(1000, qint64(1501))
                                       << FixNumber(100, qint64(150)) << 1;
        QTest::newRow("negative") << FixNumber(100, qint64(-1)) << FixNumber(100) << -1;
        QTest::newRow("negatives") << FixNumber(100, qint64(-200))
                                   << FixNumber(1000, qint64(-1999)) << -1;
        // The text "0,29" at scale 100 gives 29, and the double 0.29 at scale 1000 gives 290; both
        // are 0.29.
        QTest::newRow("parsed and converted") << FixNumber(100, QStringLiteral("0,29"))
                                              << FixNumber(1000, 0.29) << 0;
    }
    void compare()
    {
        QFETCH(FixNumber, a);
        QFETCH(FixNumber, b);
        QFETCH(int, order);
        QCOMPARE(a == b, order == 0);
        QCOMPARE(a != b, order != 0);
        QCOMPARE(a < b, order < 0);
        QCOMPARE(a > b, order > 0);
        QCOMPARE(a <= b, order <= 0);
        QCOMPARE(a >= b, order >= 0);
        // And the other way round.
        QCOMPARE(b == a, order == 0);
        QCOMPARE(b < a, order > 0);
        QCOMPARE(b >= a, order <= 0);
    }

    void arithmetic_data()
    {
        QTest::addColumn<FixNumber>("a");
        QTest::addColumn<FixNumber>("b");
        QTest::addColumn<FixNumber>("sum");
        QTest::addColumn<FixNumber>("difference");
        QTest::newRow("same scale") << FixNumber(100, qint64(150)) << FixNumber(100, qint64(25))
                                    << FixNumber(100, qint64(175)) << FixNumber(100, qint64(125));
        // The result takes the larger scale: 150 at 100 becomes 1500 at 1000, so the sum is 3000
        // and the difference 0.
        QTest::newRow("aligned to the larger")
            << FixNumber(100, qint64(150)) << FixNumber(1000, qint64(1500))
            << FixNumber(1000, qint64(3000)) << FixNumber(1000, qint64(0));
        // 1 at 1000 minus 1 at 100 (10 at 1000) is -9 at 1000, whichever operand has the larger
        // scale.
        QTest::newRow("larger first")
            << FixNumber(1000, qint64(1)) << FixNumber(100, qint64(1))
            << FixNumber(1000, qint64(11)) << FixNumber(1000, qint64(-9));
        // 3 at scale 1 is 300 at scale 100, so 300 + (-50) = 250 and 300 - (-50) = 350.
        QTest::newRow("whole and money")
            << FixNumber(1, qint64(3)) << FixNumber(100, qint64(-50))
            << FixNumber(100, qint64(250)) << FixNumber(100, qint64(350));
        // An operand at scale 0 is ignored whatever its raw value; the result is the other
        // operand, negated when it is the one subtracted.
        QTest::newRow("absent right")
            << FixNumber(100, qint64(150)) << FixNumber(0, qint64(99))
            << FixNumber(100, qint64(150)) << FixNumber(100, qint64(150));
        QTest::newRow("absent left")
            << FixNumber(0, qint64(99)) << FixNumber(1000, qint64(1500))
            << FixNumber(1000, qint64(1500)) << FixNumber(1000, qint64(-1500));
    }
    void arithmetic()
    {
        QFETCH(FixNumber, a);
        QFETCH(FixNumber, b);
        QFETCH(FixNumber, sum);
        QFETCH(FixNumber, difference);
        // Equality across scales would hide a wrong scale, so results are checked field by field.
        const auto same = [](const FixNumber &x, const FixNumber &y) {
            return x.scale() == y.scale() && x.raw() == y.raw();
        };
        QVERIFY2(same(a + b, sum), describe(a + b));
        QVERIFY2(same(a - b, difference), describe(a - b));
        FixNumber x = a;
        x += b;
        QVERIFY2(same(x, sum), describe(x));
        x = a;
        x -= b;
        QVERIFY2(same(x, difference), describe(x));
    }

    void arithmeticWithoutScale()
    {
        // Two numbers without scale: the members leave the left one alone, the
        // two-operand forms work on the raw values.
        const FixNumber a(0, qint64(7));
        const FixNumber b(0, qint64(2));
        FixNumber x = a;
        x += b;
        QCOMPARE(x.raw(), qint64(7));
        x -= b;
        QCOMPARE(x.raw(), qint64(7));
        QCOMPARE((a + b).raw(), qint64(9));
        QCOMPARE((a - b).raw(), qint64(5));
        // The result keeps scale 0.
        QCOMPARE((a + b).scale(), 0);
    }

    void variantMap()
    {
        const FixNumber number(1000, qint64(-1500));
        const QVariantMap map = number.toVariantMap();
        // The map holds the scale under "rm" and the raw value under "value", both readable as
        // text.
        QCOMPARE(map.value("rm").toString(), QStringLiteral("1000"));
        QCOMPARE(map.value("value").toString(), QStringLiteral("-1500"));
        FixNumber back;
        QVERIFY(back.fromVariantMap(map));
        QCOMPARE(back.scale(), 1000);
        QCOMPARE(back.raw(), qint64(-1500));

        // A number at scale 0 yields an empty map.
        QVERIFY(FixNumber(0, qint64(5)).toVariantMap().isEmpty());
        FixNumber untouched(100, qint64(3));
        // An empty map or a non-numeric value is refused and leaves the number unchanged.
        QVERIFY(!untouched.fromVariantMap(QVariantMap()));
        QVERIFY(!untouched.fromVariantMap({{"rm", "100"}, {"value", "abc"}}));
        QCOMPARE(untouched.raw(), qint64(3));
    }

    void variant()
    {
        // A round trip through QVariant keeps the raw value.
        const QVariant v = QVariant::fromValue(FixNumber(100, qint64(1250)));
        QCOMPARE(v.value<FixNumber>().raw(), qint64(1250));
    }
};

// Creates only a QCoreApplication; no widgets are needed.
QTEST_GUILESS_MAIN(TestFixNumber)
#include "tst_fixnumber.moc"
