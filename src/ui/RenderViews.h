#pragma once

// The renders of the editor as the canvas shows them: the strip's list and the one
// render on the canvas, with the operations their controls call.

#include "core/Render.h"
#include "editor/EditorModel.h"

#include <QAbstractListModel>
#include <QImage>
#include <QPointer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

// The editor's strip of renders, in order, each with what its thumbnail shows.
class RenderStripModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(EditorModel *editor READ editor WRITE setEditor NOTIFY editorChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        RenderIDRole = Qt::UserRole + 1,
        ThumbnailRole,
        LabelRole,
        DetailRole,
        SavedURLRole,
        IsSavedRole,
        // The saved file's name, or "label · detail" for a render never saved.
        CaptionRole,
        // "Saved to <path>", or the hint for a render never saved.
        ToolTipRole,
        IsShownRole,
        // Width over height of the thumbnail, 1 for an empty one.
        AspectRole,
    };
    Q_ENUM(Role)

    explicit RenderStripModel(QObject *parent = nullptr);

    [[nodiscard]] EditorModel *editor() const { return m_editor; }
    void setEditor(EditorModel *editor);
    [[nodiscard]] int count() const { return int(m_renders.size()); }

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    // Shows that render on the canvas.
    Q_INVOKABLE void show(int row);
    // Takes that render out of the strip (and off the canvas).
    Q_INVOKABLE void remove(int row);
    // Shows that render's saved file selected in the file manager.
    Q_INVOKABLE void reveal(int row) const;
    // Asks for the export of that render (exportRequested).
    Q_INVOKABLE void exportRender(int row);

    [[nodiscard]] static QString caption(const Render &render);
    [[nodiscard]] static QString toolTip(const Render &render);

Q_SIGNALS:
    void editorChanged();
    void countChanged();
    // The render, as a value the editor's export takes.
    void exportRequested(const QVariant &render);

private:
    void reload();
    void updateShown();

    QPointer<EditorModel> m_editor;
    QList<Render> m_renders;
    QUuid m_shownID;
};

// The render on the canvas, if any: what the canvas, the adjustments panel and the
// saved-render bar show of it, and their operations.
class DisplayedRender : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(EditorModel *editor READ editor WRITE setEditor NOTIFY editorChanged)
    Q_PROPERTY(bool present READ present NOTIFY changed)
    // The render as a value the editor's operations take; null when none.
    Q_PROPERTY(QVariant value READ value NOTIFY changed)
    Q_PROPERTY(Velmora::Mode tool READ tool NOTIFY changed)
    Q_PROPERTY(QImage image READ image NOTIFY changed)
    Q_PROPERTY(bool isSaved READ isSaved NOTIFY changed)
    Q_PROPERTY(QString savedFileName READ savedFileName NOTIFY changed)
    Q_PROPERTY(QString savedPath READ savedPath NOTIFY changed)
    // Its adjustments, the neutral ones when no render is displayed.
    Q_PROPERTY(bool isNeutral READ isNeutral NOTIFY changed)
    Q_PROPERTY(double exposure READ exposure NOTIFY changed)
    Q_PROPERTY(double contrast READ contrast NOTIFY changed)
    Q_PROPERTY(double gamma READ gamma NOTIFY changed)
    Q_PROPERTY(double saturation READ saturation NOTIFY changed)
    Q_PROPERTY(double vibrance READ vibrance NOTIFY changed)
    Q_PROPERTY(double temperature READ temperature NOTIFY changed)
    Q_PROPERTY(double tint READ tint NOTIFY changed)

public:
    explicit DisplayedRender(QObject *parent = nullptr);

    [[nodiscard]] EditorModel *editor() const { return m_editor; }
    void setEditor(EditorModel *editor);

    [[nodiscard]] bool present() const { return m_render.has_value(); }
    [[nodiscard]] QVariant value() const { return m_render ? QVariant::fromValue(*m_render) : QVariant(); }
    [[nodiscard]] Mode tool() const { return m_render ? m_render->tool : Mode::skyReplace; }
    [[nodiscard]] QImage image() const { return m_render ? m_render->image : QImage(); }
    [[nodiscard]] bool isSaved() const { return m_render && m_render->savedURL.has_value(); }
    [[nodiscard]] QString savedFileName() const;
    [[nodiscard]] QString savedPath() const;
    [[nodiscard]] Adjustments adjustments() const;
    [[nodiscard]] bool isNeutral() const { return adjustments().isNeutral(); }
    [[nodiscard]] double exposure() const { return adjustments().exposure; }
    [[nodiscard]] double contrast() const { return adjustments().contrast; }
    [[nodiscard]] double gamma() const { return adjustments().gamma; }
    [[nodiscard]] double saturation() const { return adjustments().saturation; }
    [[nodiscard]] double vibrance() const { return adjustments().vibrance; }
    [[nodiscard]] double temperature() const { return adjustments().temperature; }
    [[nodiscard]] double tint() const { return adjustments().tint; }

    // Gives the render its current adjustments with one field, named as the
    // Adjustments field ("exposure", "contrast", …), changed.
    Q_INVOKABLE void setAdjustment(const QString &field, double value);
    Q_INVOKABLE void resetAdjustments();
    // Shows the saved file selected in the file manager.
    Q_INVOKABLE void reveal() const;
    // Back to the start screen from a render opened without its photo.
    Q_INVOKABLE void close();

Q_SIGNALS:
    void editorChanged();
    void changed();

private:
    void reload();

    QPointer<EditorModel> m_editor;
    std::optional<Render> m_render;
};
