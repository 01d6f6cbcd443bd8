#pragma once

#include "catalog/SkyCatalog.h"
#include "editor/EditorModel.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

// The catalogue's categories for the sky sidebar, one row each in catalogue order,
// with the roles categoryID, name and symbol.
class SkyCategoryList : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(EditorModel *editor READ editor WRITE setEditor NOTIFY editorChanged)
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
    // The first category's id, or an empty string when there is none.
    Q_PROPERTY(QString firstCategoryID READ firstCategoryID NOTIFY countChanged)

public:
    enum Role { CategoryIDRole = Qt::UserRole + 1, NameRole, SymbolRole };

    explicit SkyCategoryList(QObject *parent = nullptr);

    [[nodiscard]] EditorModel *editor() const { return m_editor; }
    void setEditor(EditorModel *editor);
    void setCatalog(const SkyCatalog &catalog);

    [[nodiscard]] QString firstCategoryID() const;
    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void editorChanged();
    void countChanged();

private:
    QPointer<EditorModel> m_editor;
    QList<SkyCategory> m_categories;
};

// The skies the sky grid shows: those of the category whose id is categoryID or,
// when no category has that id (none chosen included), every sky of every category
// in catalogue order. Roles skyID, name and previewURL; get(row) for one row.
class SkyList : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(EditorModel *editor READ editor WRITE setEditor NOTIFY editorChanged)
    Q_PROPERTY(QString categoryID READ categoryID WRITE setCategoryID NOTIFY categoryIDChanged)
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    enum Role { SkyIDRole = Qt::UserRole + 1, NameRole, PreviewURLRole };

    explicit SkyList(QObject *parent = nullptr);

    [[nodiscard]] EditorModel *editor() const { return m_editor; }
    void setEditor(EditorModel *editor);
    void setCatalog(const SkyCatalog &catalog);
    [[nodiscard]] QString categoryID() const { return m_categoryID; }
    void setCategoryID(const QString &categoryID);

    Q_INVOKABLE [[nodiscard]] QVariantMap get(int row) const;
    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void editorChanged();
    void categoryIDChanged();
    void countChanged();

private:
    void refill();

    QPointer<EditorModel> m_editor;
    SkyCatalog m_catalog;
    QString m_categoryID;
    QList<Sky> m_skies;
};
