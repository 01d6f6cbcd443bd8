#pragma once

#include "library/RenderRecord.h"

#include <QList>
#include <QObject>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// The start screen's lists: the 8 photos opened and the 12 renders saved lately,
// each entry with url and caption for the tiles. reload() reads them again; the
// recent-documents file is read on a worker thread.
class RecentItems : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList photos READ photos NOTIFY photosChanged)
    Q_PROPERTY(QVariantList renders READ renders NOTIFY rendersChanged)

public:
    static constexpr int kPhotoLimit = 8;
    static constexpr int kRenderLimit = 12;

    explicit RecentItems(QObject *parent = nullptr);

    [[nodiscard]] QVariantList photos() const { return m_photos; }
    [[nodiscard]] QVariantList renders() const { return m_renders; }

    Q_INVOKABLE void reload();
    // The record of a listed render (for the editor to show), or an empty one.
    Q_INVOKABLE [[nodiscard]] RenderRecord renderRecord(int index) const;
    // Shows a listed render's file selected in the file manager.
    Q_INVOKABLE void revealRender(int index);

    // A photo's caption: the file's name without its extension.
    [[nodiscard]] static QString photoCaption(const QUrl &photo);
    // A render's caption, e.g. "Alpine · 2K".
    [[nodiscard]] static QString renderCaption(const RenderRecord &record);

Q_SIGNALS:
    void photosChanged();
    void rendersChanged();

private:
    void setPhotos(const QList<QUrl> &photos);
    [[nodiscard]] QUrl renderFile(const RenderRecord &record) const;

    QVariantList m_photos;
    QVariantList m_renders;
    QList<RenderRecord> m_renderRecords;
    int m_reloads = 0;
};
