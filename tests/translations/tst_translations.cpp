/*
 * Checks the Russian translations file in two ways: that every text found in the program sources
 * has a finished translation, and that each translation carries the same %N markers as its source.
 * initTestCase reads the file as stored, then runs lupdate on a writable copy against the program
 * folders and reads the copy again, so texts added or changed in the sources show up as new or
 * unfinished entries. readTs flattens the XML into one Entry per message, tagged with its context
 * and first location. The first check uses the updated entries and the second the stored ones.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

// LUMIRA_SOURCE_DIR and LUPDATE_PATH come from the build as string literals, and the test reads
// the source tree in place.
const QString SOURCE_DIR = QStringLiteral(LUMIRA_SOURCE_DIR);
const QString TS_FILE = SOURCE_DIR + QStringLiteral("/resources/translations/frlumira_ru.ts");
// The folders whose texts the program shows; the emulator and the tests
// are not translated.
const QStringList PROGRAM_FOLDERS = {QStringLiteral("src"), QStringLiteral("updatesmanager"),
                                     QStringLiteral("qt5")};

struct Entry
{
    QString context;
    QString source;
    QString translation;
    QString type;      // "unfinished", "vanished", "obsolete" or empty
    QString location;  // file:line as lupdate found it, when it did
};

// Labels a message in failure output as context "source", adding (file:line) when a location is
// known.
QString describe(const Entry &entry)
{
    const QString text = QStringLiteral("%1 \"%2\"").arg(entry.context, entry.source);
    return entry.location.isEmpty() ? text : text + QStringLiteral(" (%1)").arg(entry.location);
}

// Returns whatever entries were read before any error; error is written only on failure, so the
// caller's string must start empty for it to show one.
QList<Entry> readTs(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return {};
    }
    QList<Entry> entries;
    QString context;
    // One Entry is reused: each message start tag resets it and its end tag appends it, so fields
    // never carry from one message into the next.
    Entry entry;
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const QStringRef name = xml.name();
            if (name == QLatin1String("name")) {
                // A context's name element comes before its messages, so each following message
                // takes it until the next context.
                context = xml.readElementText();
            } else if (name == QLatin1String("message")) {
                entry = Entry();
                entry.context = context;
            } else if (name == QLatin1String("location") && entry.location.isEmpty()) {
                // Named relative to the translations file.
                const QString source = QDir::cleanPath(QFileInfo(path).dir().absoluteFilePath(
                    xml.attributes().value(QLatin1String("filename")).toString()));
                // The resolved path is shown relative to the source root, followed by the line
                // attribute.
                entry.location = QDir(SOURCE_DIR).relativeFilePath(source) + QLatin1Char(':')
                                 + xml.attributes().value(QLatin1String("line")).toString();
            } else if (name == QLatin1String("source")) {
                entry.source = xml.readElementText();
            } else if (name == QLatin1String("translation")) {
                // The type attribute sits on the translation element; when it is absent it reads
                // as an empty string, which marks a finished translation.
                entry.type = xml.attributes().value(QLatin1String("type")).toString();
                entry.translation = xml.readElementText();
            }
        } else if (xml.isEndElement() && xml.name() == QLatin1String("message")) {
            entries.append(entry);
        }
    }
    // A malformed file still returns what was parsed up to the fault, with the reader's message in
    // error.
    if (xml.hasError())
        *error = xml.errorString();
    return entries;
}

// The %1..%99 markers of a text, each once.
QSet<QString> placeholders(const QString &text)
{
    // Up to two digits are taken, so %10 counts as %10 and not %1, while %123 counts as %12; the
    // set ignores order and repeats, so "%2 … %1" matches "%1 … %2".
    static const QRegularExpression marker(QStringLiteral("%(\\d{1,2})"));
    QSet<QString> found;
    auto it = marker.globalMatch(text);
    while (it.hasNext())
        found.insert(it.next().captured(0));
    return found;
}

} // namespace

class TestTranslations : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everyTextHasItsTranslation();
    void translationsKeepTheirPlaceholders();

private:
    // Holds the copy that lupdate rewrites; the folder is removed with the test object.
    QTemporaryDir work;
    QList<Entry> stored;   // the translations file as it stands
    QList<Entry> updated;  // the same after lupdate read the sources
};

void TestTranslations::initTestCase()
{
    QVERIFY(work.isValid());
    QString error;
    stored = readTs(TS_FILE, &error);
    QVERIFY2(error.isEmpty(), qPrintable(TS_FILE + ": " + error));
    QVERIFY(!stored.isEmpty());

    // lupdate rewrites the file it is given, so it works on a copy and the stored file stays
    // untouched.
    const QString copy = work.filePath(QStringLiteral("frlumira_ru.ts"));
    QVERIFY(QFile::copy(TS_FILE, copy));
    // The copy may carry the stored file's read-only permissions, and lupdate must be able to
    // write it.
    QVERIFY(QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner));
    // With absolute locations lupdate records a file and line for each message, which readTs turns
    // into the location shown on failure.
    QStringList arguments = {QStringLiteral("-locations"), QStringLiteral("absolute")};
    for (const QString &folder : PROGRAM_FOLDERS)
        arguments << QStringLiteral("-I") << SOURCE_DIR + QLatin1Char('/') + folder;
    // The -I paths let lupdate resolve includes from each folder and from the source root; the
    // folders then follow as the sources to scan.
    arguments << QStringLiteral("-I") << SOURCE_DIR;
    for (const QString &folder : PROGRAM_FOLDERS)
        arguments << SOURCE_DIR + QLatin1Char('/') + folder;
    arguments << QStringLiteral("-ts") << copy;

    QProcess lupdate;
    lupdate.setWorkingDirectory(work.path());
    // Merging stdout and stderr puts lupdate's errors into the output printed when it fails.
    lupdate.setProcessChannelMode(QProcess::MergedChannels);
    lupdate.start(QStringLiteral(LUPDATE_PATH), arguments);
    // lupdate gets two minutes; a timeout fails the test with the process error text.
    QVERIFY2(lupdate.waitForFinished(120000), qPrintable(lupdate.errorString()));
    const QString output = QString::fromLocal8Bit(lupdate.readAll());
    QVERIFY2(lupdate.exitStatus() == QProcess::NormalExit && lupdate.exitCode() == 0, qPrintable(output));

    updated = readTs(copy, &error);
    QVERIFY2(error.isEmpty(), qPrintable(copy + ": " + error));
    QVERIFY(!updated.isEmpty());
}

// A text new to the file or left unfinished reaches the user untranslated.
void TestTranslations::everyTextHasItsTranslation()
{
    QStringList missing;
    for (const Entry &entry : qAsConst(updated)) {
        // Vanished and obsolete entries are texts no longer in the sources, so they are skipped,
        // while an entry with no type but an empty translation still counts as missing.
        if (entry.type == QLatin1String("unfinished") || (entry.type.isEmpty() && entry.translation.isEmpty()))
            missing << describe(entry);
    }
    QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("%1 text(s) without a Russian translation:\n")
                                               .arg(missing.size())
                                           + missing.join(QLatin1Char('\n'))));
}

// A translation that drops or adds a %N marker loses the value it stands
// for or shows the marker itself.
void TestTranslations::translationsKeepTheirPlaceholders()
{
    QStringList broken;
    // Uses the stored file so the markers are checked as written, and compares finished entries
    // only, leaving unfinished ones to the other check.
    for (const Entry &entry : qAsConst(stored)) {
        if (entry.type.isEmpty() && placeholders(entry.source) != placeholders(entry.translation))
            broken << describe(entry) + QStringLiteral(" -> \"%1\"").arg(entry.translation);
    }
    QVERIFY2(broken.isEmpty(), qPrintable(broken.join(QLatin1Char('\n'))));
}

// No GUI is needed, so the test runs with only a core application.
QTEST_GUILESS_MAIN(TestTranslations)
#include "tst_translations.moc"
