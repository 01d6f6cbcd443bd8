/*
 * Two flat list models over the sky catalogue: one row per category, and one row per sky of the
 * chosen category. Both take the catalogue from the editor through setCatalog, which can also be
 * called directly. They hold their own lists and reset the model only when the new list differs,
 * so views keep their state otherwise. In the sky list, a new catalogue and a new category both
 * lead to refill().
 */
#include "SkyCatalogModels.h"

SkyCategoryList::SkyCategoryList(QObject *parent) : QAbstractListModel(parent) {}

void SkyCategoryList::setEditor(EditorModel *editor)
{
    if (editor == m_editor)
        return;
    m_editor = editor;
    // The editor's catalogue is loaded once, when the editor is made.
    setCatalog(editor != nullptr ? editor->catalog() : SkyCatalog());
    Q_EMIT editorChanged();
}

void SkyCategoryList::setCatalog(const SkyCatalog &catalog)
{
    if (catalog.categories() == m_categories)
        return;
    beginResetModel();
    m_categories = catalog.categories();
    endResetModel();
    // Also the notify signal of firstCategoryID, so it goes out on every change of the list, even
    // when the number of categories stays the same.
    Q_EMIT countChanged();
}

QString SkyCategoryList::firstCategoryID() const
{
    return m_categories.isEmpty() ? QString() : m_categories.first().id;
}

int SkyCategoryList::rowCount(const QModelIndex &parent) const
{
    // A list has no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : int(m_categories.size());
}

QVariant SkyCategoryList::data(const QModelIndex &index, int role) const
{
    // Rejects invalid, foreign and out-of-range indexes before at(), which requires a row in
    // range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const SkyCategory &category = m_categories.at(index.row());
    switch (role) {
    case CategoryIDRole:
        return category.id;
    case NameRole:
    case Qt::DisplayRole:
        return category.name;
    case SymbolRole:
        return category.symbol;
    default:
        return {};
    }
}

QHash<int, QByteArray> SkyCategoryList::roleNames() const
{
    return {{CategoryIDRole, "categoryID"}, {NameRole, "name"}, {SymbolRole, "symbol"}};
}

SkyList::SkyList(QObject *parent) : QAbstractListModel(parent) {}

void SkyList::setEditor(EditorModel *editor)
{
    if (editor == m_editor)
        return;
    m_editor = editor;
    setCatalog(editor != nullptr ? editor->catalog() : SkyCatalog());
    Q_EMIT editorChanged();
}

void SkyList::setCatalog(const SkyCatalog &catalog)
{
    // Stored without a comparison, since refill() decides whether the visible rows change.
    m_catalog = catalog;
    refill();
}

void SkyList::setCategoryID(const QString &categoryID)
{
    if (categoryID == m_categoryID)
        return;
    m_categoryID = categoryID;
    // The rows are renewed before categoryIDChanged goes out, so its handlers already see the new
    // category's skies.
    refill();
    Q_EMIT categoryIDChanged();
}

void SkyList::refill()
{
    QList<Sky> skies;
    // Kept apart from the list itself: a matching category without skies gives an empty list, not
    // the skies of all categories.
    bool matched = false;
    for (const SkyCategory &category : m_catalog.categories()) {
        if (category.id == m_categoryID) {
            skies = category.skies;
            matched = true;
            break;
        }
    }
    if (!matched) {
        for (const SkyCategory &category : m_catalog.categories())
            skies.append(category.skies);
    }
    if (skies == m_skies)
        return;
    // Taken before m_skies is replaced. Going from five skies to five others resets the model
    // without countChanged.
    const bool countChanges = skies.size() != m_skies.size();
    beginResetModel();
    m_skies = skies;
    endResetModel();
    if (countChanges)
        Q_EMIT countChanged();
}

// The keys equal the role names, so a caller reads the same fields as a delegate. A row out of
// range, such as -1 for no selection, gives an empty map.
QVariantMap SkyList::get(int row) const
{
    if (row < 0 || row >= m_skies.size())
        return {};
    const Sky &sky = m_skies.at(row);
    return {{QStringLiteral("skyID"), sky.id},
            {QStringLiteral("name"), sky.name},
            {QStringLiteral("previewURL"), sky.previewURL}};
}

int SkyList::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_skies.size());
}

QVariant SkyList::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Sky &sky = m_skies.at(index.row());
    switch (role) {
    case SkyIDRole:
        return sky.id;
    case NameRole:
    case Qt::DisplayRole:
        return sky.name;
    case PreviewURLRole:
        return sky.previewURL;
    default:
        return {};
    }
}

QHash<int, QByteArray> SkyList::roleNames() const
{
    return {{SkyIDRole, "skyID"}, {NameRole, "name"}, {PreviewURLRole, "previewURL"}};
}
