#pragma once

#include "records/agentinfo.h"
#include "records/positionproviderdata.h"
#include "records/productitem.h"
#include "settings/abstractsettingsclass.h"

#include <QList>
#include <QString>

class QObject;
class QTranslator;

// The application settings, group "KORVO": the interface locale, the last text
// entered for each remembered check requisite, the agent and supplier data last
// used for a check position, the product directory and what the pages left
// pending on the register. Structured values are
// kept as compact JSON text; text that does not parse reads as the empty form.
// Like every settings class it keeps no state: make one as a local for each
// operation. GUI thread only.
//
// It also installs the translations at start-up (installTranslations).
class KorvoSettings : public AbstractSettingsClass
{
public:
    KorvoSettings();
    ~KorvoSettings() override;

    // The stored locale name; by default the system locale's name as it was
    // when the program was loaded.
    QString locale() const;
    void setLocale(const QString &locale);

    int positionAgentKind() const;
    void setPositionAgentKind(int kind);
    AgentInfo positionAgentData() const;
    void setPositionAgentData(const AgentInfo &info);
    PositionProviderData positionProviderData() const;
    void setPositionProviderData(const PositionProviderData &data);

    // The last text stored for the requisite tag, or an empty text.
    QString rekvHistory(int tag) const;
    // Stores the text for the tag, replacing an earlier one; other tags stay.
    void addRekvHistory(int tag, const QString &value);

    // What a page left pending on the register (a command whose result went
    // missing, a check it must not close), by the page's name: the page's
    // own record, kept as JSON; an empty map when there is none. An empty
    // record removes the page's entry; the other pages' stay.
    QVariantMap pendingOutcome(const QString &owner) const;
    void setPendingOutcome(const QString &owner, const QVariantMap &record);
    // Sets the page's record and saves the settings at once (a record is
    // kept the moment it changes, so that it outlives the program); a save
    // that fails is logged.
    static void storePendingOutcome(const QString &owner, const QVariantMap &record);

    // The product directory as it is offered: the stored directory in its
    // order, or the six built-in sample products while no directory has ever
    // been stored (the samples are not written back). A stored directory that
    // is empty stays empty; stored text that is no JSON array reads as an
    // empty directory and is logged.
    QList<ProductItem> productItems() const;
    // The stored directory alone: empty while none is stored, never the samples.
    QList<ProductItem> storedProductItems() const;
    // Whether a directory is stored (an empty one included).
    bool hasStoredProductItems() const;
    // Replaces the whole directory.
    void setProductItems(const QList<ProductItem> &items);
    // The six built-in sample products.
    static QList<ProductItem> sampleProductItems();

    // Makes the stored locale the default locale, removes the translators this
    // operation installed before, and installs one translator per file-name
    // prefix (the part before the first "_") of the "*.qm" files in
    // translationsFolder, each loaded for the locale with the toolkit's locale
    // lookup ("<prefix>_<locale>.qm" and its shorter variants). Then the
    // toolkit's own messages ("qtbase") from qtTranslationsFolder, unless the
    // first folder already holds that prefix. The translators are children of
    // translatorParent (the root object). Ends by setting the codec for the
    // locale to "UTF-8". A missing folder or a file that does not load leaves
    // the built-in texts.
    void installTranslations(QObject *translatorParent);
    void installTranslations(QObject *translatorParent, const QString &translationsFolder,
                             const QString &qtTranslationsFolder);
    // The application's folder, "translations" and a separator, forward slashes.
    QString translationsFolder() const;
    // The system's folder of the toolkit's translations.
    static QString qtTranslationsFolder();
    // The translators installed by the last installTranslations.
    static QList<QTranslator *> installedTranslators();

    static const QString GROUP;
    static const QString KEY_LOCALE;
    static const QString KEY_REKV_HISTORY;
    static const QString KEY_POSITION_AGENT_KIND;
    static const QString KEY_POSITION_AGENT_DATA;
    static const QString KEY_POSITION_PROVIDER_DATA;
    static const QString KEY_PRODUCT_ITEMS;
    static const QString KEY_PENDING_OUTCOMES;
    // Reserved: nothing reads or writes it.
    static const QString KEY_FR_PORT;
    // The prefix of the toolkit's own message catalogue.
    static const QString QT_TRANSLATIONS_PREFIX;

private:
    // The stored text parsed as a JSON object's map; empty when absent or broken.
    QVariantMap readJsonObject(const QString &key) const;
    void writeJsonObject(const QString &key, const QVariantMap &map);
};
