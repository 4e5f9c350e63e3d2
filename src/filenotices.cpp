/*
 * Turns what SetAside and the settings store report into warning boxes on this object's thread.
 * The constructor hooks both to queued calls that reach showPending. showPending empties both
 * sources one box at a time, and m_showing keeps a nested call from opening a second box.
 */
#include "filenotices.h"

#include "dialogs/dialogservice.h"

#include "fileutils/setaside.h"
#include "settings/abstractsettingsclass.h"

#include <QDebug>
#include <QPointer>

const QString FileNotices::TITLE = QStringLiteral("Внимание");
const QString FileNotices::SET_ASIDE_TEXT =
    QStringLiteral("В папках программы оказались файлы, которые она не создавала. Они не прочитаны и "
                   "отложены под другими именами:\n%1");
const QString FileNotices::NOT_SAVED_TEXT = QStringLiteral("Настройки не сохранены: %1");

FileNotices::FileNotices(QObject *parent)
    : QObject(parent)
{
    // A hook may fire from another thread or after this object is gone. Each one holds a QPointer
    // and queues its work, and the queued lambda checks the pointer again before using it.
    const QPointer<FileNotices> self(this);
    SetAside::setNotifier([self] {
        QMetaObject::invokeMethod(self, [self] {
            if (self)
                self->showPending();
        }, Qt::QueuedConnection);
    });
    AbstractSettingsClass::setUnsaidFailureNotifier([self](const QString &why) {
        QMetaObject::invokeMethod(self, [self, why] {
            if (self)
                self->noteNotSaved(why);
        }, Qt::QueuedConnection);
    });
}

// Unhooks both notifiers, so nothing more is queued for this object once it is gone.
FileNotices::~FileNotices()
{
    SetAside::setNotifier(nullptr);
    AbstractSettingsClass::setUnsaidFailureNotifier(nullptr);
}

void FileNotices::noteNotSaved(const QString &why)
{
    m_notSaved.append(why);
    showPending();
}

void FileNotices::showPending()
{
    // A box is open: what came meanwhile is shown when it closes.
    if (m_showing)
        return;
    // A box may run a nested event loop, and notices queued during it return early above. Looping
    // until both sources are empty shows them after the box closes, with set-aside files always
    // before not-saved reasons.
    m_showing = true;
    for (;;) {
        const QStringList setAside = SetAside::takeNotices();
        if (!setAside.isEmpty()) {
            qInfo().noquote() << "FILES_SET_ASIDE_TOLD" << setAside.size();
            DialogService::warning(nullptr, TITLE, SET_ASIDE_TEXT.arg(setAside.join(QLatin1Char('\n'))));
            continue;
        }
        if (!m_notSaved.isEmpty()) {
            const QString why = m_notSaved.takeFirst();
            DialogService::warning(nullptr, TITLE, NOT_SAVED_TEXT.arg(why));
            continue;
        }
        break;
    }
    m_showing = false;
}
