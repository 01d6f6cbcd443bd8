/*
 * Turns render records into the JSON text of the records file and back, and converts their times.
 * Writing goes from encodeRecords() through appendEncodedRecords() to appendJsonString(). Reading
 * is done by RecordsParser, a single forward pass in which each method starts at m_at and leaves
 * it behind what it consumed. Two kinds of trouble are kept apart: a well-formed entry that is not
 * a record is skipped and counted, while a syntax error ends the reading, marks it damaged and
 * keeps the records found so far. decodeRecords() is the strict variant that accepts only an
 * intact reading.
 */
#include "RenderRecord.h"

#include <QLocale>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string_view>
#include <unordered_map>

namespace {

// Times in records count seconds from the start of 2001 in UTC; changing this would shift the date
// of each record already on disk.
const QDateTime &referenceDate()
{
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return reference;
}

// A small reader for the records file: an array of flat objects whose values are
// strings, numbers or null. It reads a heavy user's hundred thousand records in a
// fraction of the time and memory of a general JSON document, and it can skip one
// bad object and go on.
class RecordsParser
{
public:
    // Only pointers are kept, so the byte array must outlive the parser and stay unchanged while
    // it reads.
    explicit RecordsParser(const QByteArray &json)
        : m_at(json.constData()), m_end(json.constData() + json.size())
    {
    }

    RecordsReading read()
    {
        RecordsReading reading;
        skipSpace();
        // Empty input ends here too and counts as damaged, not as an empty list; an empty list is
        // "[]".
        if (!take('[')) {
            reading.damaged = true;
            return reading;
        }
        skipSpace();
        if (take(']'))
            return finish(reading);
        // A record takes about 150 bytes; one allocation up front instead of many.
        reading.records.reserve(qsizetype((m_end - m_at) / 128 + 1));
        for (;;) {
            skipSpace();
            // Remembered to tell whether the value below consumed anything; a pass that did not
            // move would repeat for ever.
            const char *start = m_at;
            if (peek() == '{') {
                std::optional<RenderRecord> record;
                // False means the syntax broke and there is no reliable place to go on from, so
                // the rest is given up. An empty `record` after true means only this object is
                // unusable.
                if (!readObject(record)) {
                    reading.damaged = true;
                    return reading;
                }
                if (record)
                    reading.records.append(std::move(*record));
                else
                    ++reading.skipped;
            } else {
                if (!skipValue() || m_at == start) {
                    reading.damaged = true;
                    return reading;
                }
                ++reading.skipped;
            }
            skipSpace();
            // After a comma another value must follow: in "[{…},]" the loop meets "]", which
            // skipValue() refuses, and the reading is damaged.
            if (take(','))
                continue;
            if (take(']'))
                return finish(reading);
            reading.damaged = true;
            return reading;
        }
    }

private:
    // `absent` is a key that never appeared; `other` is a value of a type no field takes, such as
    // true or a nested array.
    enum class Kind { absent, string, number, null, other };
    struct Value {
        Kind kind = Kind::absent;
        QString text;
        double number = 0;
    };

    // Called behind the closing bracket. Trailing text marks the reading as damaged, but the
    // records already read stay in it.
    RecordsReading &finish(RecordsReading &reading)
    {
        skipSpace();
        if (m_at != m_end)
            reading.damaged = true; // something after the array
        return reading;
    }

    // The end of the text reads as a zero character. No caller of take() asks for that character,
    // so the end simply matches nothing and needs no check of its own.
    [[nodiscard]] char peek() const { return m_at < m_end ? *m_at : '\0'; }
    bool take(char c)
    {
        if (peek() != c)
            return false;
        ++m_at;
        return true;
    }
    void skipSpace()
    {
        while (m_at < m_end && (*m_at == ' ' || *m_at == '\n' || *m_at == '\r' || *m_at == '\t'))
            ++m_at;
    }

    // An object; `record` stays empty when the object is well formed but not a
    // readable record. False on a syntax error.
    bool readObject(std::optional<RenderRecord> &record)
    {
        // The caller has already seen the brace, so this cannot fail.
        take('{');
        // Fields are gathered first and judged after the closing brace, so keys may come in any
        // order. A key given twice keeps its last value, kind included.
        Value file, tool, label, resolution, createdAt, sourcePath;
        skipSpace();
        if (!take('}')) {
            for (;;) {
                skipSpace();
                Value *slot = nullptr;
                if (!readKey(file, tool, label, resolution, createdAt, sourcePath, slot))
                    return false;
                skipSpace();
                if (!take(':'))
                    return false;
                skipSpace();
                Value ignored;
                // The tool, label and resolution repeat from record to record: one
                // text each is shared instead of a copy per record.
                m_interning = slot == &tool || slot == &label || slot == &resolution;
                // The value of an unknown key is read and dropped, but it must still be valid
                // JSON, or the whole reading stops.
                if (!readValue(slot ? *slot : ignored))
                    return false;
                skipSpace();
                if (take(','))
                    continue;
                if (take('}'))
                    break;
                return false;
            }
        }
        // A missing field has kind `absent` and fails here like one of the wrong type. Returning
        // true with `record` still empty makes read() count the object as skipped and go on.
        if (file.kind != Kind::string || tool.kind != Kind::string || label.kind != Kind::string
            || resolution.kind != Kind::string || createdAt.kind != Kind::number)
            return true;
        // The source path alone may be missing or null; both give a record without one.
        if (sourcePath.kind != Kind::absent && sourcePath.kind != Kind::null && sourcePath.kind != Kind::string)
            return true;
        RenderRecord made;
        made.file = std::move(file.text);
        if (sourcePath.kind == Kind::string)
            made.sourcePath = std::move(sourcePath.text);
        made.tool = std::move(tool.text);
        made.label = std::move(label.text);
        made.resolution = std::move(resolution.text);
        made.createdAt = createdAt.number;
        record = std::move(made);
        return true;
    }

    // A key, matched to the slot of its value (none for a key records do not have).
    // Keys are compared in place: a QString for each of them would cost more than
    // the rest of the reading.
    bool readKey(Value &file, Value &tool, Value &label, Value &resolution, Value &createdAt, Value &sourcePath,
                 Value *&slot)
    {
        if (peek() != '"')
            return false;
        const char *start = m_at + 1;
        const char *end = start;
        // Stops at a backslash as well, since a key with escapes cannot be compared in place.
        while (end < m_end && *end != '"' && *end != '\\')
            ++end;
        QString decoded;
        QLatin1String key;
        if (end < m_end && *end == '"') {
            key = QLatin1String(start, end - start);
            m_at = end + 1;
        } else {
            // m_at still stands on the opening quote, so the key is read again from its start,
            // this time with its escapes decoded.
            if (!readString(decoded))
                return false;
        }
        const auto is = [&](QLatin1String name) { return decoded.isNull() ? key == name : decoded == name; };
        if (is(QLatin1String("file")))
            slot = &file;
        else if (is(QLatin1String("tool")))
            slot = &tool;
        else if (is(QLatin1String("label")))
            slot = &label;
        else if (is(QLatin1String("resolution")))
            slot = &resolution;
        else if (is(QLatin1String("createdAt")))
            slot = &createdAt;
        else if (is(QLatin1String("sourcePath")))
            slot = &sourcePath;
        else
            slot = nullptr;
        return true;
    }

    // The first character decides the type. `kind` is set before the content is read, which does
    // no harm on failure because the whole object is then abandoned.
    bool readValue(Value &value)
    {
        const char c = peek();
        if (c == '"') {
            value.kind = Kind::string;
            return m_interning ? readSharedString(value.text) : readString(value.text);
        }
        if (c == '-' || (c >= '0' && c <= '9')) {
            value.kind = Kind::number;
            return readNumber(value.number);
        }
        // Has to come before skipValue(), which accepts null as well and would leave the kind as
        // `other`, making a null source path unreadable.
        if (matchWord("null")) {
            value.kind = Kind::null;
            return true;
        }
        value.kind = Kind::other;
        return skipValue();
    }

    bool matchWord(const char *word)
    {
        const size_t length = std::strlen(word);
        // The length is compared first so that memcmp() never reads past the end of the text.
        if (size_t(m_end - m_at) < length || std::memcmp(m_at, word, length) != 0)
            return false;
        m_at += length;
        return true;
    }

    bool readNumber(double &number)
    {
        const char *start = m_at;
        while (m_at < m_end && (std::isdigit(uchar(*m_at)) || *m_at == '-' || *m_at == '+' || *m_at == '.'
                                || *m_at == 'e' || *m_at == 'E'))
            ++m_at;
        bool ok = false;
        // fromRawData() wraps the bytes without copying them; the wrapper is gone before the text
        // can be.
        number = QByteArray::fromRawData(start, m_at - start).toDouble(&ok);
        return ok;
    }

    bool readHex4(char32_t &unit)
    {
        if (m_end - m_at < 4)
            return false;
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            // Each digit shifts the earlier ones up by four bits: "00e9" goes 0, 0, 0xe, 0xe9. On
            // a bad digit m_at has already moved, so a caller that wants to go on must restore it.
            const char c = *m_at++;
            unit <<= 4;
            if (c >= '0' && c <= '9')
                unit |= char32_t(c - '0');
            else if (c >= 'a' && c <= 'f')
                unit |= char32_t(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                unit |= char32_t(c - 'A' + 10);
            else
                return false;
        }
        return true;
    }

    // A string that is likely to have been read before: short texts without escapes
    // are kept by their bytes and handed out again.
    bool readSharedString(QString &text)
    {
        const char *start = m_at + 1;
        const char *end = start;
        while (end < m_end && *end != '"' && *end != '\\' && end - start <= kLongestShared)
            ++end;
        // An escape, a text that is too long or a missing end quote goes to readString(), which
        // starts over from the opening quote as m_at has not moved.
        if (end >= m_end || *end != '"')
            return readString(text);
        const std::string_view bytes(start, size_t(end - start));
        if (const auto known = m_shared.find(bytes); known != m_shared.end()) {
            // Copying a QString shares its data, so a hundred thousand records with the same label
            // hold one text between them.
            text = known->second;
        } else {
            text = QString::fromUtf8(start, end - start);
            // Once the table is full, new texts are still decoded but no longer kept, so a file of
            // ever different labels cannot make it grow without bound.
            if (m_shared.size() < kMostShared)
                m_shared.emplace(bytes, text);
        }
        m_at = end + 1;
        return true;
    }

    bool readString(QString &text)
    {
        if (!take('"'))
            return false;
        const char *start = m_at;
        // Searching byte by byte is enough for UTF-8: the bytes of a multi-byte character are all
        // 0x80 or above and never look like a quote or backslash.
        while (m_at < m_end && *m_at != '"' && *m_at != '\\')
            ++m_at;
        if (peek() == '"') { // no escapes: the common case
            text = QString::fromUtf8(start, m_at - start);
            ++m_at;
            return true;
        }
        // The slow path begins with what was scanned before the first backslash and collects UTF-8
        // bytes, which are decoded together at the closing quote.
        QByteArray bytes(start, m_at - start);
        while (m_at < m_end) {
            const char c = *m_at++;
            if (c == '"') {
                text = QString::fromUtf8(bytes);
                return true;
            }
            if (c != '\\') {
                bytes.append(c);
                continue;
            }
            if (m_at >= m_end)
                return false;
            const char escape = *m_at++;
            switch (escape) {
            case '"': bytes.append('"'); break;
            case '\\': bytes.append('\\'); break;
            case '/': bytes.append('/'); break;
            case 'b': bytes.append('\b'); break;
            case 'f': bytes.append('\f'); break;
            case 'n': bytes.append('\n'); break;
            case 'r': bytes.append('\r'); break;
            case 't': bytes.append('\t'); break;
            case 'u': {
                char32_t unit = 0;
                if (!readHex4(unit))
                    return false;
                if (unit >= 0xD800 && unit < 0xDC00 && m_end - m_at >= 6 && m_at[0] == '\\' && m_at[1] == 'u') {
                    // If the second escape is not a low surrogate, reading returns to here and the
                    // loop treats it as an escape of its own.
                    const char *back = m_at;
                    m_at += 2;
                    char32_t low = 0;
                    if (readHex4(low) && low >= 0xDC00 && low < 0xE000)
                        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                    else
                        m_at = back;
                }
                bytes.append(QString::fromUcs4(&unit, 1).toUtf8());
                break;
            }
            default:
                return false;
            }
        }
        // The text ended before the closing quote.
        return false;
    }

    // Any JSON value, not looked into.
    bool skipValue()
    {
        const char c = peek();
        if (c == '"') {
            QString ignored;
            return readString(ignored);
        }
        if (c == '{' || c == '[') {
            // A counter instead of recursion, so deeply nested input cannot exhaust the stack.
            int depth = 0;
            while (m_at < m_end) {
                const char d = *m_at;
                // Strings are read as a whole so that brackets inside them do not count: in
                // {"a":"}"} only the last brace brings the depth back to 0.
                if (d == '"') {
                    QString ignored;
                    if (!readString(ignored))
                        return false;
                    continue;
                }
                ++m_at;
                if (d == '{' || d == '[')
                    ++depth;
                else if ((d == '}' || d == ']') && --depth == 0)
                    return true;
            }
            return false;
        }
        if (c == '-' || (c >= '0' && c <= '9')) {
            double ignored = 0;
            return readNumber(ignored);
        }
        return matchWord("true") || matchWord("false") || matchWord("null");
    }

    // Measured in UTF-8 bytes, not characters.
    static constexpr std::ptrdiff_t kLongestShared = 64;
    static constexpr size_t kMostShared = 512;

    const char *m_at;
    const char *m_end;
    // Set by readObject() before each value and read by readValue().
    bool m_interning = false;
    // The keys point into the JSON text and are valid only as long as it is.
    std::unordered_map<std::string_view, QString> m_shared; // views into the text being read
};

void appendJsonString(QByteArray &out, const QString &text)
{
    out.append('"');
    const QByteArray utf8 = text.toUtf8();
    // Most texts need no escapes and are appended in one piece. The cast to uchar matters where
    // char is signed: bytes of non-ASCII characters would be negative and pass for control
    // characters.
    const bool plain = std::none_of(utf8.cbegin(), utf8.cend(),
                                    [](char c) { return c == '"' || c == '\\' || uchar(c) < 0x20; });
    if (plain) {
        out.append(utf8).append('"');
        return;
    }
    for (const char c : utf8) {
        switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        case '\b': out.append("\\b"); break;
        case '\f': out.append("\\f"); break;
        default:
            if (uchar(c) < 0x20) {
                static const char hex[] = "0123456789abcdef";
                out.append("\\u00").append(hex[(uchar(c) >> 4) & 0xF]).append(hex[uchar(c) & 0xF]);
            } else {
                out.append(c);
            }
        }
    }
    out.append('"');
}

} // namespace

QDateTime RenderRecord::createdDate() const
{
    return dateFromReferenceSeconds(createdAt);
}

size_t qHash(const RenderRecord &record, size_t seed)
{
    // has_value() is hashed separately so that a record without a source path and one with an
    // empty path feed different values.
    return qHashMulti(seed, record.file, record.sourcePath.value_or(QString()), record.sourcePath.has_value(),
                      record.tool, record.label, record.resolution, record.createdAt);
}

double secondsSinceReferenceDate(const QDateTime &time)
{
    // Resolution is one millisecond: 1500 ms after the reference gives 1.5, and earlier times are
    // negative.
    return double(referenceDate().msecsTo(time)) / 1000.0;
}

QDateTime dateFromReferenceSeconds(double seconds)
{
    // Rounding an infinity or NaN to an integer has no defined result, so these give an invalid
    // date instead.
    if (!std::isfinite(seconds))
        return {};
    // Rounded rather than cut off, since a decimal fraction may sit just below its millisecond in
    // binary: 12.3456 s becomes 12346 ms.
    return referenceDate().addMSecs(qint64(std::llround(seconds * 1000.0)));
}

// Appends the range from `first` up to but not including `last`, without the enclosing brackets.
// Commas go between the records of one range only, so a caller joining several ranges must put its
// own between them.
void appendEncodedRecords(QByteArray &out, const RenderRecord *first, const RenderRecord *last)
{
    // An estimate to avoid repeated growth; longer records still fit, as the array grows when
    // needed.
    out.reserve(out.size() + qsizetype(last - first) * 160 + 2);
    for (const RenderRecord *record = first; record != last; ++record) {
        if (record != first)
            out.append(',');
        out.append("{\"file\":");
        appendJsonString(out, record->file);
        // A record without a source path leaves the key out, which the parser reads back as
        // `absent`.
        if (record->sourcePath) {
            out.append(",\"sourcePath\":");
            appendJsonString(out, *record->sourcePath);
        }
        out.append(",\"tool\":");
        appendJsonString(out, record->tool);
        out.append(",\"label\":");
        appendJsonString(out, record->label);
        out.append(",\"resolution\":");
        appendJsonString(out, record->resolution);
        out.append(",\"createdAt\":");
        // JSON has no infinities: a time that is not a number is written as the epoch.
        const double createdAt = std::isfinite(record->createdAt) ? record->createdAt : 0.0;
        // The fewest digits that read back as exactly the same double, so writing and reading
        // again does not alter a record's time.
        out.append(QByteArray::number(createdAt, 'g', QLocale::FloatingPointShortest));
        out.append('}');
    }
}

QByteArray encodeRecords(const QList<RenderRecord> &records)
{
    QByteArray out;
    out.append('[');
    // An empty list has equal pointers, appends nothing and yields "[]".
    appendEncodedRecords(out, records.constData(), records.constData() + records.size());
    out.append(']');
    return out;
}

RecordsReading readRecords(const QByteArray &json)
{
    // The parser lives only for this call, so its pointers into `json` cannot outlast the text.
    return RecordsParser(json).read();
}

std::optional<QList<RenderRecord>> decodeRecords(const QByteArray &json)
{
    RecordsReading reading = readRecords(json);
    if (!reading.intact())
        return std::nullopt; // one bad object spoils the whole file
    return std::move(reading.records);
}
