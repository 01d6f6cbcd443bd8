#pragma once

#include "core/Render.h"
#include "library/RecordsFile.h"
#include "library/RenderFiles.h"
#include "library/RenderRecord.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QThreadPool>
#include <QUrl>

#include <mutex>
#include <optional>

// The one store of saved renders: the output folder (the Pictures folder's
// "Velmora", or a folder the user chose), the switch for saving every render, the
// records of the render files saved into the current folder, and the recent lists
// of the welcome screen. Bound to the main thread.
class RenderLibrary : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool autoSave READ autoSave WRITE setAutoSave NOTIFY autoSaveChanged)
    Q_PROPERTY(QUrl folderURL READ folderURL NOTIFY folderURLChanged)
    Q_PROPERTY(bool usingDefaultFolder READ usingDefaultFolder NOTIFY folderURLChanged)
    Q_PROPERTY(QList<RenderRecord> records READ records NOTIFY recordsChanged)
    Q_PROPERTY(bool accessing READ accessing NOTIFY accessingChanged)
    Q_PROPERTY(int skippedRecords READ skippedRecords NOTIFY skippedRecordsChanged)

public:
    // Reads "autoSave" and "renderFolderBookmark" from the preferences and loads the
    // records of the folder. The application uses shared(); tests make their own.
    explicit RenderLibrary(QObject *parent = nullptr);
    ~RenderLibrary() override;

    [[nodiscard]] static RenderLibrary &shared();

    [[nodiscard]] bool autoSave() const { return m_autoSave; }
    void setAutoSave(bool autoSave);
    [[nodiscard]] QUrl folderURL() const { return m_folderURL; }
    // True while the folder is the default one ("Reset" has nothing to do).
    [[nodiscard]] bool usingDefaultFolder() const { return m_folderURL == defaultFolder(); }
    [[nodiscard]] const QList<RenderRecord> &records() const { return m_records; }
    [[nodiscard]] bool accessing() const { return m_accessing; }
    // Objects of the records file that could not be read as records when it was
    // last loaded (a file cut short counts one more). They are skipped, the good
    // records are kept, and the file is kept aside as it was before it is next
    // written.
    [[nodiscard]] int skippedRecords() const { return m_skippedRecords; }

    // The Pictures folder's "Velmora" sub-folder, computed anew on every call; it is
    // not created until something is saved or revealed.
    [[nodiscard]] static QUrl defaultFolder();

    // The folder the user picked in the view's folder dialog ("Use Folder"); an empty
    // URL (the dialog was cancelled) changes nothing.
    Q_INVOKABLE void chooseFolder(const QUrl &chosen);
    Q_INVOKABLE void useFolder(const QUrl &folder);
    Q_INVOKABLE void resetFolder();
    // Creates the folder, then opens it in the file manager.
    Q_INVOKABLE void revealFolder();

    // Writes the render's image, without adjustments, as a new PNG in the output
    // folder: photo name, file tag and detail joined by hyphens, "-2", "-3", … on a
    // clash. Returns the file's URL; records nothing. Throws RenderSaveError.
    QUrl save(const Render &render, const QString &photoName);
    // The same write, prepared here and run on a worker thread; continue on the main
    // thread with .then(context, …). A failure arrives as RenderSaveError.
    [[nodiscard]] QFuture<QUrl> saveInBackground(const Render &render, const QString &photoName) const;
    [[nodiscard]] RenderFileJob saveJob(const Render &render, const QString &photoName) const;

    // Adds a record for a render file written directly into the output folder (a
    // file elsewhere makes none), replacing any record of the same file name and
    // placing it last, then writes the records file. The record is added to the
    // file as it is on disk now, so that records other processes wrote meanwhile
    // are kept (and appear in `records`).
    void record(const Render &render, const QUrl &file, const std::optional<QUrl> &photo);
    // The same, with the records file written on a worker, one write after another in
    // the order they were asked for: the record shows in `records` at once, and the
    // records other processes wrote join it once the file is written. A write waits
    // for the disk (it is flushed before it replaces the file), which may take long
    // while a large render is still being written out.
    void recordInBackground(const Render &render, const QUrl &file, const std::optional<QUrl> &photo);
    // Writes `records`, keeping the records other processes added to the file.
    void saveRecords();

    // The newest records whose files still exist, newest first.
    Q_INVOKABLE [[nodiscard]] QList<RenderRecord> recentRenders(int limit) const;
    // A recorded file loaded back as a render (neutral adjustments, elapsed 0), or
    // nothing when it cannot be read. render() decodes on the calling thread;
    // loadRender() on a worker.
    [[nodiscard]] std::optional<Render> render(const RenderRecord &record) const;
    [[nodiscard]] QFuture<std::optional<Render>> loadRender(const RenderRecord &record) const;

    // Recently opened photos that still exist, most recent first.
    Q_INVOKABLE [[nodiscard]] QList<QUrl> recentPhotos(int limit) const;

    // The text with every "/", ":" and "\" replaced by "-", then spaces and tabs
    // trimmed from both ends.
    [[nodiscard]] static QString fileNameComponent(const QString &text);

Q_SIGNALS:
    void autoSaveChanged();
    void folderURLChanged();
    void recordsChanged();
    void accessingChanged();
    void skippedRecordsChanged();

private:
    void setFolder(const QUrl &folder, bool accessing);
    void loadRecords();
    void setRecords(QList<RenderRecord> records);
    // Shows the records just written to the file, with those still waiting to be written.
    void showWritten(QList<RenderRecord> written);
    [[nodiscard]] std::optional<RenderRecord> recordOf(const Render &render, const QUrl &file,
                                                      const std::optional<QUrl> &photo) const;
    void setAccessing(bool accessing);
    [[nodiscard]] QString folderPath() const;

    bool m_autoSave = true;
    QUrl m_folderURL;
    QList<RenderRecord> m_records;
    bool m_accessing = false;
    // Used on the GUI thread and by the record writer.
    std::mutex m_recordsFileMutex;
    RecordsFile m_recordsFile;
    int m_skippedRecords = 0;
    // Records shown but not yet written by the writer.
    QList<RenderRecord> m_unwritten;
    // Last, so that it is stopped (its writes finished) before the rest goes.
    QThreadPool m_recordWriter;
};
