/*
 * Reads one XML element into a tree of XmlNode values and turns such a tree back into text.
 * readXmlElement() descends recursively with the stream reader and returns the whole element or
 * nothing; the nodes can then be searched and edited, and writeXml() walks them depth first,
 * appending to one string. Text and attribute values are held unescaped in between, and escaping
 * happens only on writing.
 */
#include "XmlTree.h"

namespace {

QString escaped(const QString &value, bool inAttribute)
{
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"': out += inAttribute ? QLatin1String("&quot;") : QLatin1String("\""); break;
        // Attribute values are normalised on reading; character references survive.
        case '\t': out += inAttribute ? QLatin1String("&#9;") : QLatin1String("\t"); break;
        case '\n': out += inAttribute ? QLatin1String("&#10;") : QLatin1String("\n"); break;
        // Written as a reference in text too, because an XML parser turns a literal carriage
        // return into a line feed.
        case '\r': out += QLatin1String("&#13;"); break;
        default: out += c;
        }
    }
    return out;
}

void write(const XmlNode &node, QString &out)
{
    switch (node.kind) {
    case XmlNode::Kind::text:
        out += escaped(node.text, false);
        return;
    case XmlNode::Kind::cdata:
        // Goes out unescaped, since references are not expanded inside CDATA; the text must
        // therefore not contain "]]>".
        out += QLatin1String("<![CDATA[") + node.text + QLatin1String("]]>");
        return;
    case XmlNode::Kind::comment:
        out += QLatin1String("<!--") + node.text + QLatin1String("-->");
        return;
    case XmlNode::Kind::processingInstruction:
        out += QLatin1String("<?") + node.name;
        if (!node.text.isEmpty())
            out += QLatin1Char(' ') + node.text;
        out += QLatin1String("?>");
        return;
    case XmlNode::Kind::element:
        break;
    }
    out += QLatin1Char('<') + node.name;
    for (const auto &[prefix, uri] : node.namespaces) {
        out += prefix.isEmpty() ? QLatin1String(" xmlns=\"") : QLatin1String(" xmlns:") + prefix + QLatin1String("=\"");
        out += escaped(uri, true) + QLatin1Char('"');
    }
    for (const auto &[name, value] : node.attributes)
        out += QLatin1Char(' ') + name + QLatin1String("=\"") + escaped(value, true) + QLatin1Char('"');
    // An element without children takes the short form, even if it was read with separate start
    // and end tags.
    if (node.children.empty()) {
        out += QLatin1String("/>");
        return;
    }
    out += QLatin1Char('>');
    for (const XmlNode &child : node.children)
        write(child, out);
    out += QLatin1String("</") + node.name + QLatin1Char('>');
}

} // namespace

XmlNode XmlNode::element(const QString &qualifiedName, const QString &namespaceUri)
{
    XmlNode node;
    node.name = qualifiedName;
    node.namespaceUri = namespaceUri;
    const qsizetype colon = qualifiedName.indexOf(QLatin1Char(':'));
    // For "x:Item" the colon is at 1 and mid(2) gives "Item"; a name without a colon is its own
    // local name.
    node.localName = colon < 0 ? qualifiedName : qualifiedName.mid(colon + 1);
    return node;
}

XmlNode XmlNode::whiteSpace(const QString &text)
{
    XmlNode node;
    node.kind = Kind::text;
    node.text = text;
    return node;
}

std::optional<QString> XmlNode::attribute(const QString &qualifiedName) const
{
    for (const auto &[attributeName, value] : attributes) {
        if (attributeName == qualifiedName)
            return value;
    }
    return std::nullopt;
}

void XmlNode::setAttribute(const QString &qualifiedName, const QString &value)
{
    for (auto &[attributeName, current] : attributes) {
        if (attributeName == qualifiedName) {
            // Replaced in place, so the attribute keeps its position; only a new name goes to the
            // end.
            current = value;
            return;
        }
    }
    attributes.append({qualifiedName, value});
}

XmlNode *XmlNode::child(const QString &uri, const QString &local)
{
    for (XmlNode &node : children) {
        if (node.isElement(uri, local))
            return &node;
    }
    return nullptr;
}

const XmlNode *XmlNode::child(const QString &uri, const QString &local) const
{
    // The other overload only searches, so casting const away modifies nothing, and the result
    // becomes const again on return.
    return const_cast<XmlNode *>(this)->child(uri, local);
}

XmlNode &XmlNode::appendIndented(XmlNode node, const QString &indent, const QString &parentIndent)
{
    // Trailing white space is what placed the closing tag, so it is replaced rather than added to:
    // children [space, a, space] become [space, a, space, node, space]. White space in a CDATA
    // section is left alone.
    const bool endsWithSpace = !children.empty() && children.back().kind == Kind::text
                               && children.back().text.trimmed().isEmpty();
    if (endsWithSpace)
        children.pop_back();
    children.push_back(whiteSpace(QLatin1Char('\n') + indent));
    children.push_back(std::move(node));
    children.push_back(whiteSpace(QLatin1Char('\n') + parentIndent));
    // The last child is the closing white space, so the added node is second to last. The
    // reference can dangle once children changes size.
    return children[children.size() - 2];
}

std::optional<QString> XmlNode::declaredPrefix(const QString &uri) const
{
    // A default namespace yields an empty string, which differs from nullopt: test for a value,
    // not for emptiness.
    for (const auto &[prefix, declared] : namespaces) {
        if (declared == uri)
            return prefix;
    }
    return std::nullopt;
}

std::optional<XmlNode> readXmlElement(QXmlStreamReader &reader)
{
    // Everything is copied out before the first readNext(), because the reader's current name and
    // attributes change with each token.
    XmlNode node = XmlNode::element(reader.qualifiedName().toString(), reader.namespaceUri().toString());
    for (const QXmlStreamNamespaceDeclaration &declaration : reader.namespaceDeclarations())
        node.namespaces.append({declaration.prefix().toString(), declaration.namespaceUri().toString()});
    for (const QXmlStreamAttribute &attribute : reader.attributes())
        node.attributes.append({attribute.qualifiedName().toString(), attribute.value().toString()});

    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            // The recursive call consumes the child's own end tag, so an EndElement seen by this
            // loop closes this node.
            std::optional<XmlNode> child = readXmlElement(reader);
            if (!child)
                return std::nullopt;
            node.children.push_back(std::move(*child));
            break;
        }
        case QXmlStreamReader::EndElement:
            return node;
        case QXmlStreamReader::Characters: {
            XmlNode text;
            text.kind = reader.isCDATA() ? XmlNode::Kind::cdata : XmlNode::Kind::text;
            text.text = reader.text().toString();
            node.children.push_back(std::move(text));
            break;
        }
        case QXmlStreamReader::Comment: {
            XmlNode comment;
            comment.kind = XmlNode::Kind::comment;
            comment.text = reader.text().toString();
            node.children.push_back(std::move(comment));
            break;
        }
        case QXmlStreamReader::ProcessingInstruction: {
            XmlNode instruction;
            instruction.kind = XmlNode::Kind::processingInstruction;
            instruction.name = reader.processingInstructionTarget().toString();
            instruction.text = reader.processingInstructionData().toString();
            node.children.push_back(std::move(instruction));
            break;
        }
        case QXmlStreamReader::Invalid:
            return std::nullopt;
        default:
            break;
        }
    }
    // The input ended or failed before the end tag; a half-built element is not handed out.
    return std::nullopt;
}

QString writeXml(const XmlNode &node)
{
    QString out;
    write(node, out);
    return out;
}
