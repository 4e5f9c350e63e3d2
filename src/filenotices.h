#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

// Tells the user, in a box, of what the program's file rules did on their
// own while it runs: the entries set aside in its folders (SetAside) and the
// settings a page changed without saying whether they were saved (its store
// did not take them: a full disk, say). Each is told once, in the GUI
// thread, whatever thread met it; while a box is open the next waits for it.
// The root makes one after the start's own boxes. GUI thread only.
class FileNotices : public QObject
{
    Q_OBJECT

public:
    explicit FileNotices(QObject *parent = nullptr);
    ~FileNotices() override;

    FileNotices(const FileNotices &) = delete;
    FileNotices &operator=(const FileNotices &) = delete;

    // Shows, one box each, what was met so far and is not told yet.
    void showPending();

    static const QString TITLE;
    // "%1": one line a file set aside.
    static const QString SET_ASIDE_TEXT;
    // "%1": why the settings were not saved.
    static const QString NOT_SAVED_TEXT;

private:
    void noteNotSaved(const QString &why);

    QStringList m_notSaved;
    bool m_showing = false;
};
