/*
 * Presents an editor's renders in two ways: as a list model for the strip and as properties of the
 * one render on display. Both views hold copies and do not edit them; a change goes to the editor
 * and comes back through its signals, which run reload() or updateShown(). Setting a null editor
 * empties both views.
 */
#include "RenderViews.h"

#include "library/FileManager.h"

#include <QFileInfo>

namespace {

// The renders' own operations belong to the editor; until it offers them by name
// the strip edits the editor's render list and display the same way.
template <typename Editor>
void applyAdjustments(Editor &editor, const Adjustments &adjustments)
{
    // The test depends on the template parameter, so a missing method selects the other branch. In
    // a plain function taking the editor's type, the same test would not compile.
    if constexpr (requires { editor.setAdjustments(adjustments); }) {
        editor.setAdjustments(adjustments);
    } else {
        const std::optional<Render> shown = editor.displayedRender();
        // Unchanged adjustments stop here, so a control that reports the same value twice does not
        // rewrite the list.
        if (!shown || shown->adjustments == adjustments)
            return;
        Render copy = *shown;
        copy.adjustments = adjustments;
        QList<Render> renders = editor.renders();
        for (Render &render : renders) {
            if (render.id == copy.id)
                render = copy;
        }
        // The list and the displayed render are separate copies of one render, so both are set.
        // Setting only one would leave two versions under the same id.
        editor.setRenders(renders);
        editor.setDisplayedRender(copy);
    }
}

template <typename Editor>
void removeRenderFrom(Editor &editor, const QUuid &id)
{
    if constexpr (requires { editor.removeRender(id); }) {
        editor.removeRender(id);
    } else {
        QList<Render> renders = editor.renders();
        renders.removeIf([&id](const Render &render) { return render.id == id; });
        editor.setRenders(renders);
        if (editor.displayedRender() && editor.displayedRender()->id == id)
            editor.setDisplayedRender(std::nullopt);
    }
}

QString fileName(const std::optional<QUrl> &url)
{
    return url ? QFileInfo(url->toLocalFile()).fileName() : QString();
}

} // namespace

RenderStripModel::RenderStripModel(QObject *parent) : QAbstractListModel(parent) {}

void RenderStripModel::setEditor(EditorModel *editor)
{
    if (m_editor == editor)
        return;
    // Cuts every connection from the old editor to this model; otherwise its changes would still
    // trigger reloads here.
    if (m_editor)
        disconnect(m_editor, nullptr, this, nullptr);
    m_editor = editor;
    if (m_editor) {
        connect(m_editor, &EditorModel::rendersChanged, this, &RenderStripModel::reload);
        connect(m_editor, &EditorModel::displayedRenderChanged, this, &RenderStripModel::updateShown);
    }
    // Rows are refreshed before the signal, so a handler of editorChanged already sees the new
    // editor's renders.
    reload();
    Q_EMIT editorChanged();
}

int RenderStripModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a row, and rows of a flat list have no children.
    return parent.isValid() ? 0 : int(m_renders.size());
}

QVariant RenderStripModel::data(const QModelIndex &index, int role) const
{
    // Also rejects a row beyond the end, which the at() below must not be given.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Render &render = m_renders.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case CaptionRole: return caption(render);
    case RenderIDRole: return render.id.toString(QUuid::WithoutBraces);
    case ThumbnailRole: return render.thumbnail.isNull() ? render.image : render.thumbnail;
    case LabelRole: return render.label;
    case DetailRole: return render.detail;
    case SavedURLRole: return render.savedURL.value_or(QUrl());
    case IsSavedRole: return render.savedURL.has_value();
    case ToolTipRole: return toolTip(render);
    // A null id means nothing is on display; without the first test, a render with a null id would
    // then count as shown.
    case IsShownRole: return !m_shownID.isNull() && render.id == m_shownID;
    case AspectRole: {
        // The same choice as ThumbnailRole, so the tile's shape fits the picture it gets.
        const QImage &image = render.thumbnail.isNull() ? render.image : render.thumbnail;
        // 1600 by 900 gives about 1.78; without the cast, integer division would give 1. An empty
        // image has height 0 and gets a square instead of a division by zero.
        return image.height() > 0 ? double(image.width()) / image.height() : 1.0;
    }
    default: return {};
    }
}

QHash<int, QByteArray> RenderStripModel::roleNames() const
{
    return {
        {RenderIDRole, "renderID"},   {ThumbnailRole, "thumbnail"}, {LabelRole, "label"},
        {DetailRole, "detail"},       {SavedURLRole, "savedURL"},   {IsSavedRole, "isSaved"},
        {CaptionRole, "caption"},     {ToolTipRole, "toolTip"},     {IsShownRole, "isShown"},
        {AspectRole, "aspect"},
    };
}

QString RenderStripModel::caption(const Render &render)
{
    // Saving changes the caption but not the id, so reload() passes it on as changed data, not as
    // a new row.
    if (render.savedURL)
        return fileName(render.savedURL);
    return render.label + QStringLiteral(" · ") + render.detail;
}

QString RenderStripModel::toolTip(const Render &render)
{
    if (!render.savedURL)
        return QStringLiteral("Not saved — right-click to export");
    return QStringLiteral("Saved to ") + render.savedURL->toLocalFile();
}

void RenderStripModel::reload()
{
    const QList<Render> renders = m_editor ? m_editor->renders() : QList<Render>();
    const auto ids = [](const QList<Render> &list) {
        QList<QUuid> result;
        for (const Render &render : list)
            result.append(render.id);
        return result;
    };
    // Set ahead of both branches because IsShownRole reads it. Either branch makes views read all
    // roles again, so a new shown render is picked up as well.
    m_shownID = m_editor && m_editor->displayedRender() ? m_editor->displayedRender()->id : QUuid();
    // Order counts: A, B against B, A is a different list and resets the model, as does an added
    // or removed render.
    if (ids(renders) == ids(m_renders)) {
        // The same renders, some saved or adjusted: the thumbnails stay, their marks change.
        m_renders = renders;
        if (!m_renders.isEmpty())
            Q_EMIT dataChanged(index(0), index(int(m_renders.size()) - 1));
        return;
    }
    const int before = count();
    beginResetModel();
    m_renders = renders;
    endResetModel();
    // A reset can keep the number of rows, as when one render replaces another or the order
    // changes; then no count signal is sent.
    if (count() != before)
        Q_EMIT countChanged();
}

void RenderStripModel::updateShown()
{
    const QUuid shown = m_editor && m_editor->displayedRender() ? m_editor->displayedRender()->id : QUuid();
    if (shown == m_shownID)
        return;
    m_shownID = shown;
    // One signal covers both the row that loses the mark and the row that gains it. Naming the
    // role tells views that captions and thumbnails are unchanged.
    if (!m_renders.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_renders.size()) - 1), {IsShownRole});
}

void RenderStripModel::show(int row)
{
    if (m_editor && row >= 0 && row < count())
        m_editor->setDisplayedRender(m_renders.at(row));
}

void RenderStripModel::remove(int row)
{
    if (m_editor && row >= 0 && row < count())
        removeRenderFrom(*m_editor, m_renders.at(row).id);
}

void RenderStripModel::reveal(int row) const
{
    if (row >= 0 && row < count() && m_renders.at(row).savedURL)
        FileManager::showFile(m_renders.at(row).savedURL->toLocalFile());
}

void RenderStripModel::exportRender(int row)
{
    // Only announces the wish to export. The variant carries a copy of the render, so a later
    // change to the strip does not affect it.
    if (row >= 0 && row < count())
        Q_EMIT exportRequested(QVariant::fromValue(m_renders.at(row)));
}

DisplayedRender::DisplayedRender(QObject *parent) : QObject(parent) {}

void DisplayedRender::setEditor(EditorModel *editor)
{
    if (m_editor == editor)
        return;
    if (m_editor)
        disconnect(m_editor, nullptr, this, nullptr);
    m_editor = editor;
    if (m_editor)
        connect(m_editor, &EditorModel::displayedRenderChanged, this, &DisplayedRender::reload);
    // Runs for a null editor too, which clears the old editor's render before editorChanged is
    // sent.
    reload();
    Q_EMIT editorChanged();
}

void DisplayedRender::reload()
{
    // No editor and nothing on display both end as no value, which the getters answer with empty
    // strings and neutral adjustments.
    m_render = m_editor ? m_editor->displayedRender() : std::nullopt;
    // Sent without comparing, since the same render can come back with other adjustments or a
    // saved file.
    Q_EMIT changed();
}

QString DisplayedRender::savedFileName() const
{
    return m_render ? fileName(m_render->savedURL) : QString();
}

QString DisplayedRender::savedPath() const
{
    return m_render && m_render->savedURL ? m_render->savedURL->toLocalFile() : QString();
}

Adjustments DisplayedRender::adjustments() const
{
    return m_render ? m_render->adjustments : Adjustments::neutral();
}

void DisplayedRender::setAdjustment(const QString &field, double value)
{
    if (!m_editor || !m_render)
        return;
    // Starts from the current values, so the fields not named keep theirs.
    Adjustments changedAdjustments = m_render->adjustments;
    // Must stay in the same order as the names below, because the position found there picks the
    // member here: "gamma" is at index 2, and so is its member. A new adjustment needs an entry at
    // the same place in both.
    double Adjustments::*const fields[] = {&Adjustments::exposure,   &Adjustments::contrast,
                                           &Adjustments::gamma,      &Adjustments::saturation,
                                           &Adjustments::vibrance,   &Adjustments::temperature,
                                           &Adjustments::tint};
    static const QStringList names = {QStringLiteral("exposure"),   QStringLiteral("contrast"),
                                      QStringLiteral("gamma"),      QStringLiteral("saturation"),
                                      QStringLiteral("vibrance"),   QStringLiteral("temperature"),
                                      QStringLiteral("tint")};
    const qsizetype which = names.indexOf(field);
    // Names are matched exactly, so "Gamma" is not found and changes nothing.
    if (which < 0)
        return;
    // The value is stored as given; no range is applied here. The held render stays as it was
    // until the editor's signal runs reload().
    changedAdjustments.*fields[which] = value;
    applyAdjustments(*m_editor, changedAdjustments);
}

void DisplayedRender::resetAdjustments()
{
    if (m_editor && m_render)
        applyAdjustments(*m_editor, Adjustments::neutral());
}

void DisplayedRender::reveal() const
{
    if (m_render && m_render->savedURL)
        FileManager::showFile(m_render->savedURL->toLocalFile());
}

void DisplayedRender::close()
{
    // Only a render shown without its photo goes back to the start screen this way.
    if (m_editor && m_editor->photo().isNull())
        m_editor->setDisplayedRender(std::nullopt);
}
