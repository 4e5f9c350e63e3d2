#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

// Who holds the register: the one operation that runs on it, from the press
// that started it to its end, whatever page it belongs to. Another page's
// press is refused while it runs (the page names the holder, holderTitle);
// an automatic read waits for its end (whenFree) instead of clearing the
// register's buffer under it. An owner that goes away lets the register go.
// Lives beside the command queue, which owns it. GUI thread only.
class RegisterHold : public QObject
{
    Q_OBJECT

public:
    explicit RegisterHold(QObject *parent = nullptr);
    ~RegisterHold() override;

    bool isHeld() const { return !m_owner.isNull(); }
    bool isHeldBy(const QObject *owner) const { return isHeld() && m_owner == owner; }
    // Held by someone other than owner.
    bool isHeldElsewhere(const QObject *owner) const { return isHeld() && m_owner != owner; }
    QObject *holder() const { return m_owner.data(); }
    // The title of the holder's page ("Выплата/Внесение"); empty when free.
    QString holderTitle() const { return isHeld() ? m_title : QString(); }

    // Takes the register for owner's operation; false (and nothing changes)
    // when another owner holds it. Taking it again renews the title.
    bool take(QObject *owner, const QString &title);
    // Lets the register go, if owner holds it; what waits for it then runs.
    void release(QObject *owner);

    // Runs work once the register is free: at once when it is, otherwise
    // after the holder lets it go (in the order asked). Forgotten when
    // context goes away first. A work that takes the register keeps the
    // rest waiting.
    void whenFree(QObject *context, std::function<void()> work);

signals:
    // The register became free.
    void released();

private:
    struct Waiting
    {
        QPointer<QObject> context;
        std::function<void()> work;
    };

    void ownerGone();
    void runWaiting();

    QPointer<QObject> m_owner;
    QString m_title;
    QList<Waiting> m_waiting;
    QMetaObject::Connection m_ownerGone;
};
