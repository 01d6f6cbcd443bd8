#pragma once

// A small XML tree that writes back what it read: qualified names with their
// prefixes, namespace declarations, attributes in order, text with its white space,
// comments and processing instructions. Used to edit one entry of a file that other
// programs share without disturbing what they wrote.

#include <QList>
#include <QString>
#include <QXmlStreamNamespaceDeclaration>
#include <QXmlStreamReader>

#include <optional>
#include <utility>
#include <vector>

struct XmlNode {
    enum class Kind { element, text, cdata, comment, processingInstruction };

    Kind kind = Kind::element;
    QString name;         // qualified name of an element, target of an instruction
    QString namespaceUri; // of an element, as resolved when read
    QString localName;
    QList<std::pair<QString, QString>> namespaces; // prefix, URI
    QList<std::pair<QString, QString>> attributes; // qualified name, value
    QString text;         // text, comment or instruction data
    std::vector<XmlNode> children;

    [[nodiscard]] static XmlNode element(const QString &qualifiedName, const QString &namespaceUri);
    [[nodiscard]] static XmlNode whiteSpace(const QString &text);

    [[nodiscard]] bool isElement(const QString &uri, const QString &local) const
    {
        return kind == Kind::element && namespaceUri == uri && localName == local;
    }
    [[nodiscard]] std::optional<QString> attribute(const QString &qualifiedName) const;
    void setAttribute(const QString &qualifiedName, const QString &value);

    // The first child element with this namespace and local name, or nullptr.
    [[nodiscard]] XmlNode *child(const QString &uri, const QString &local);
    [[nodiscard]] const XmlNode *child(const QString &uri, const QString &local) const;

    // Adds an element as the last child on a line of its own, indented by `indent`;
    // the parent's closing tag goes on the next line at `parentIndent`.
    XmlNode &appendIndented(XmlNode node, const QString &indent, const QString &parentIndent);

    // The prefix this element declares for a namespace URI, if any.
    [[nodiscard]] std::optional<QString> declaredPrefix(const QString &uri) const;
};

// Reads the element whose StartElement the reader has just returned, up to and
// including its EndElement. Nothing when the reader reports an error.
[[nodiscard]] std::optional<XmlNode> readXmlElement(QXmlStreamReader &reader);

[[nodiscard]] QString writeXml(const XmlNode &node);
