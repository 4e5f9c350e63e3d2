/*
 * Keeps the application's settings under GROUP, storing structured values as compact JSON text and
 * reading them back through parseStored, which turns empty or unparsable text into a null document
 * so that readers see an empty map or list. Keyed records, such as the requisite history and the
 * pending outcomes, are read, changed in one member and written back whole. installTranslations
 * removes the translators recorded by its previous call before it installs new ones. The product
 * directory falls back to the built-in samples only while its key is absent.
 */
#include "korvosettings.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTextCodec>
#include <QTranslator>

// These strings are the stored key names, so values saved earlier are found only under the same
// names.
const QString KorvoSettings::GROUP = QStringLiteral("KORVO");
const QString KorvoSettings::KEY_LOCALE = QStringLiteral("locale");
const QString KorvoSettings::KEY_REKV_HISTORY = QStringLiteral("rekvHistory");
const QString KorvoSettings::KEY_POSITION_AGENT_KIND = QStringLiteral("positionAgentKind");
const QString KorvoSettings::KEY_POSITION_AGENT_DATA = QStringLiteral("positionAgentData");
const QString KorvoSettings::KEY_POSITION_PROVIDER_DATA = QStringLiteral("positionProviderData");
const QString KorvoSettings::KEY_PRODUCT_ITEMS = QStringLiteral("korvoProductItems");
const QString KorvoSettings::KEY_PENDING_OUTCOMES = QStringLiteral("pendingOutcomes");
const QString KorvoSettings::KEY_FR_PORT = QStringLiteral("frPort");
const QString KorvoSettings::QT_TRANSLATIONS_PREFIX = QStringLiteral("qtbase");

namespace {

// The system locale as it was when the program was loaded.
const QString DEFAULT_LOCALE = QLocale::system().name();

const QString TRANSLATIONS_FOLDER = QStringLiteral("translations");
const QString QM_SUFFIX = QStringLiteral(".qm");
const QString PREFIX_SEPARATOR = QStringLiteral("_");

// The translators installed by the last installTranslations. They are owned
// by their parent; the guard notices when the parent went first.
QList<QPointer<QTranslator>> &translations()
{
    // This function-local static is built on the first call and shared by every KorvoSettings
    // object and by installedTranslators; a QPointer in it becomes null once its translator is
    // deleted by the parent.
    static QList<QPointer<QTranslator>> list;
    return list;
}

QString compactJson(const QJsonDocument &document)
{
    // Compact output has no indentation or newlines, so each stored value is a single line of
    // text.
    return QString::fromUtf8(document.toJson(QJsonDocument::Compact));
}

// A stored text as JSON; a null document when it is empty or does not parse.
QJsonDocument parseStored(const QString &key, const QString &text)
{
    // Readers pass QString() as the default, so an absent key lands here and yields a null
    // document without a warning.
    if (text.isEmpty())
        return QJsonDocument();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    // The warning names the full key, for example "KORVO/pendingOutcomes", and the byte offset of
    // the error, then the value is treated as absent.
    if (error.error != QJsonParseError::NoError) {
        qWarning() << "SETTINGS_JSON_INVALID" << KorvoSettings::GROUP + QLatin1Char('/') + key
                   << error.errorString() << "at" << error.offset << "- taken as empty";
        return QJsonDocument();
    }
    return document;
}

ProductItem sample(const QString &name, double price)
{
    return ProductItem(name, FixNumber(ProductItem::PRICE_SCALE, price), QStringLiteral("шт."));
}

// Every "/" followed by a soft hyphen, so that long names may break there.
QString softBreaks(QString name)
{
    // For example, "A88XM-E/USB" becomes "A88XM-E/" followed by U+00AD and then "USB"; every "/"
    // gets one, including each one in "3.7/5000/4Mb".
    return name.replace(QStringLiteral("/"), QStringLiteral("/\u00AD"));
}

// The part of a translation file's name before its first "_", or the whole name.
QString translationPrefix(const QString &fileName)
{
    // For example, "korvo_ru_RU.qm" gives "korvo", while "qtbase.qm" has no "_" and gives
    // "qtbase.qm" whole, suffix included.
    const int separator = fileName.indexOf(PREFIX_SEPARATOR);
    return separator < 0 ? fileName : fileName.left(separator);
}

// A translator for the locale, installed and remembered; false when no file
// of the prefix loads for the locale.
bool installTranslator(QObject *parent, const QLocale &locale, const QString &prefix,
                       const QString &folder)
{
    // The translator is created as a child of parent, so the parent owns it; one that fails to
    // load is deleted at once rather than left behind as an unused child.
    auto *translator = new QTranslator(parent);
    if (!translator->load(locale, prefix, PREFIX_SEPARATOR, folder, QM_SUFFIX)) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    // It is recorded only after installation, so the next installTranslations removes exactly the
    // translators that were installed.
    translations().append(translator);
    qDebug() << "TRANSLATION_INSTALLED" << translator->filePath();
    return true;
}

} // namespace

KorvoSettings::KorvoSettings()
    : AbstractSettingsClass(AbstractSettingsClass::applicationName(), AbstractSettingsClass::scope())
{
}

KorvoSettings::~KorvoSettings() = default;

QString KorvoSettings::locale() const
{
    // When no locale is stored, DEFAULT_LOCALE, captured at static initialisation, is returned.
    return value(GROUP, KEY_LOCALE, DEFAULT_LOCALE).toString();
}

void KorvoSettings::setLocale(const QString &locale)
{
    setValue(GROUP, KEY_LOCALE, locale);
}

int KorvoSettings::positionAgentKind() const
{
    return value(GROUP, KEY_POSITION_AGENT_KIND, 0).toInt();
}

void KorvoSettings::setPositionAgentKind(int kind)
{
    setValue(GROUP, KEY_POSITION_AGENT_KIND, kind);
}

AgentInfo KorvoSettings::positionAgentData() const
{
    // A missing or broken value reaches fromVariantMap as an empty map.
    return AgentInfo::fromVariantMap(readJsonObject(KEY_POSITION_AGENT_DATA));
}

void KorvoSettings::setPositionAgentData(const AgentInfo &info)
{
    writeJsonObject(KEY_POSITION_AGENT_DATA, info.toVariantMap());
}

PositionProviderData KorvoSettings::positionProviderData() const
{
    return PositionProviderData::fromVariantMap(readJsonObject(KEY_POSITION_PROVIDER_DATA));
}

void KorvoSettings::setPositionProviderData(const PositionProviderData &data)
{
    writeJsonObject(KEY_POSITION_PROVIDER_DATA, data.toVariantMap());
}

QString KorvoSettings::rekvHistory(int tag) const
{
    // Member names in ascending order; a name that is no number counts as 0.
    const QVariantMap history = readJsonObject(KEY_REKV_HISTORY);
    for (auto it = history.cbegin(); it != history.cend(); ++it) {
        // A key "1054" matches tag 1054. A non-numeric key such as "x" converts to 0, so for tag 0
        // the first match in string order wins.
        if (it.key().toInt() == tag)
            return it.value().toString();
    }
    return QString();
}

void KorvoSettings::addRekvHistory(int tag, const QString &value)
{
    QVariantMap history = readJsonObject(KEY_REKV_HISTORY);
    // QString::number gives the same decimal key on every call, so an earlier entry for the tag is
    // overwritten; for example, tag 1227 is stored as "1227".
    history.insert(QString::number(tag), value);
    writeJsonObject(KEY_REKV_HISTORY, history);
}

QVariantMap KorvoSettings::pendingOutcome(const QString &owner) const
{
    // If the owner's member is not a JSON object, toMap gives an empty map, the same result as
    // when no member exists.
    return readJsonObject(KEY_PENDING_OUTCOMES).value(owner).toMap();
}

void KorvoSettings::setPendingOutcome(const QString &owner, const QVariantMap &record)
{
    // The whole object is read, so the records of other owners are written back unchanged.
    QVariantMap outcomes = readJsonObject(KEY_PENDING_OUTCOMES);
    if (record.isEmpty())
        outcomes.remove(owner);
    else
        outcomes.insert(owner, record);
    writeJsonObject(KEY_PENDING_OUTCOMES, outcomes);
}

void KorvoSettings::storePendingOutcome(const QString &owner, const QVariantMap &record)
{
    // A fresh local object is used, and save() commits the change immediately instead of waiting
    // for some later save.
    KorvoSettings settings;
    settings.setPendingOutcome(owner, record);
    if (!settings.save())
        qWarning().noquote() << "PENDING_OUTCOME_NOT_STORED OWNER=" << owner << settings.saveError();
}

QList<ProductItem> KorvoSettings::productItems() const
{
    // Presence of the key decides, not its content, so a stored empty directory is returned as
    // empty.
    if (!hasStoredProductItems())
        return sampleProductItems();
    return storedProductItems();
}

QList<ProductItem> KorvoSettings::storedProductItems() const
{
    const QString text = value(GROUP, KEY_PRODUCT_ITEMS, QString()).toString();
    const QJsonDocument document = parseStored(KEY_PRODUCT_ITEMS, text);
    // For a stored JSON object, the warning is logged and array() returns an empty array, so no
    // items are built; the same happens silently for a null document.
    if (!document.isNull() && !document.isArray())
        qWarning() << "SETTINGS_JSON_NOT_ARRAY" << GROUP + QLatin1Char('/') + KEY_PRODUCT_ITEMS
                   << "- taken as an empty product directory";
    QList<ProductItem> items;
    const QJsonArray array = document.array();
    for (const QJsonValue element : array)
        items.append(ProductItem::fromVariantMap(element.toObject().toVariantMap()));
    return items;
}

bool KorvoSettings::hasStoredProductItems() const
{
    // No default is passed, so only an absent key gives an invalid QVariant; any stored value,
    // even "[]", counts as stored.
    return value(GROUP, KEY_PRODUCT_ITEMS).isValid();
}

void KorvoSettings::setProductItems(const QList<ProductItem> &items)
{
    QJsonArray array;
    for (const ProductItem &item : items)
        array.append(QJsonObject::fromVariantMap(item.toVariantMap()));
    // An empty list is still written as "[]", so after any call the samples are no longer offered.
    setValue(GROUP, KEY_PRODUCT_ITEMS, compactJson(QJsonDocument(array)));
}

QList<ProductItem> KorvoSettings::sampleProductItems()
{
    return {
        sample(QStringLiteral("Материнская плата ASUS A68HM-K (RTL) SocketFM2+ <AMD A68H> PCI-E "
                              "Dsub+DVI GbLAN SATA RAID MicroATX 2DDR-III"),
               5000.00),
        sample(QStringLiteral("Материнская плата ASRock FM2A55 Pro+ (RTL) SocketFM2+ <AMD A55> "
                              "2xPCI-E Dsub+DVI GbLAN SATA RAID ATX 2DDR-III"),
               3640.00),
        sample(softBreaks(QStringLiteral("Материнская плата ASUS A88XM-E/USB 3.1 (RTL) SocketFM2+ "
                                         "<AMD A88X>PCI-E Dsub+DVI+HDMI GbLAN SATA RAID MicroATX "
                                         "2DDR3")),
               4830.00),
        sample(softBreaks(QStringLiteral("Процессор AMD A10 X4 7850K Socket-FM2+ (AD785KXBJABOX) "
                                         "(3.7/5000/4Mb/Radeon R7) Kaveri Box")),
               7750.00),
        sample(softBreaks(QStringLiteral("Процессор AMD A4-6300 (AD6300O) 3.7 GHz/2core/SVGA Radeon "
                                         "HD 8370D/ 1 Мб/65W/5 GT/s Socket FM2")),
               1530.00),
        sample(softBreaks(QStringLiteral("Процессор AMD A4-6320 (AD6320O) 3.8 GHz / 2core / SVGA "
                                         "Radeon HD 8370D / 1 Мб / 65W / 5 GT / s Socket FM2")),
               1770.00),
    };
}

void KorvoSettings::installTranslations(QObject *translatorParent)
{
    installTranslations(translatorParent, translationsFolder(), qtTranslationsFolder());
}

void KorvoSettings::installTranslations(QObject *translatorParent,
                                        const QString &translationsFolder,
                                        const QString &qtTranslationsFolder)
{
    // "this->" is required because, inside its own initialiser, the plain name locale refers to
    // the variable being declared.
    const QLocale locale(this->locale());
    // The default locale is set first, so any QLocale() built later, including during translation
    // loading, uses the stored locale.
    QLocale::setDefault(locale);

    auto &installed = translations();
    // Null entries are skipped because their parent has already deleted them; a live translator is
    // uninstalled before it is deleted.
    for (const QPointer<QTranslator> &translator : qAsConst(installed)) {
        if (translator) {
            QCoreApplication::removeTranslator(translator);
            delete translator.data();
        }
    }
    installed.clear();

    // A null parent falls back to the application object as owner.
    QObject *parent = translatorParent ? translatorParent : QCoreApplication::instance();
    // Both suffix spellings are matched. Unsorted keeps the directory's own order, which then sets
    // the install order; Qt searches the most recently installed translator first.
    const QStringList files = QDir(translationsFolder)
                                  .entryList({QStringLiteral("*.qm"), QStringLiteral("*.QM")},
                                             QDir::Files, QDir::Unsorted);
    QStringList prefixes;
    // For example, "korvo_ru.qm" and "korvo_en.qm" give the single prefix "korvo", so one
    // translator covers both, and it loads whichever file fits the locale.
    for (const QString &file : files) {
        const QString prefix = translationPrefix(file);
        if (!prefixes.contains(prefix))
            prefixes.append(prefix);
    }
    for (const QString &prefix : qAsConst(prefixes))
        installTranslator(parent, locale, prefix, translationsFolder);
    // This skip applies only when the application folder holds a file such as "qtbase_ru.qm",
    // whose prefix is then "qtbase".
    if (!prefixes.contains(QT_TRANSLATIONS_PREFIX))
        installTranslator(parent, locale, QT_TRANSLATIONS_PREFIX, qtTranslationsFolder);

    // This call sets the process-wide codec, after the translators are installed.
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
}

QString KorvoSettings::translationsFolder() const
{
    return appDirPath() + TRANSLATIONS_FOLDER + QLatin1Char('/');
}

QString KorvoSettings::qtTranslationsFolder()
{
    return QLibraryInfo::location(QLibraryInfo::TranslationsPath);
}

QList<QTranslator *> KorvoSettings::installedTranslators()
{
    QList<QTranslator *> result;
    // Translators already deleted by their parent show up as null here and are left out.
    for (const QPointer<QTranslator> &translator : qAsConst(translations())) {
        if (translator)
            result.append(translator.data());
    }
    return result;
}

QVariantMap KorvoSettings::readJsonObject(const QString &key) const
{
    // An absent key, broken text or a stored JSON array all yield an empty object and therefore an
    // empty map.
    const QJsonDocument document = parseStored(key, value(GROUP, key, QString()).toString());
    return document.object().toVariantMap();
}

void KorvoSettings::writeJsonObject(const QString &key, const QVariantMap &map)
{
    // The whole key is replaced by the new object's text.
    setValue(GROUP, key, compactJson(QJsonDocument(QJsonObject::fromVariantMap(map))));
}
