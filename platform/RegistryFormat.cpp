/*
 * Turns an INI text into a QSettings map and back while keeping each value's kind. The notation
 * after the equals sign carries the kind: a quote means text, hex: means bytes and a plain number
 * means an integer. Reading splits lines into section and name, joins them with a slash as the map
 * key and parses the rest; writing splits the keys at the last slash and formats the values again.
 * ParseValue and FormatValue must therefore stay mirror images, as must the two quoting helpers.
 * RegistryIniFormat hands both directions to QSettings.
 */
#include "RegistryFormat.h"

#include <QIODevice>
#include <QMap>
#include <QTextStream>

namespace {

const QString TopSection = "General";

// Starts behind the opening quote and stops at the first unescaped one, so text after the closing
// quote is dropped. Without a closing quote the rest of the line is taken.
QString UnescapeQuoted(const QString& value) {
    QString out;
    for (qsizetype i = 1; i < value.size(); ++i) {
        QChar c = value[i];
        if (c == '"') break;
        if (c == '\\' && i + 1 < value.size()) {
            QChar e = value[++i];
            out += e == 'n' ? QChar('\n') : e == 'r' ? QChar('\r') : e == 't' ? QChar('\t') : e;
        } else {
            out += c;
        }
    }
    return out;
}

QString EscapeQuoted(const QString& text) {
    QString out = "\"";
    for (QChar c : text) {
        // The reader works line by line, so a raw line break would split the value. For example,
        // a"b is written as "a\"b".
        if (c == '"' || c == '\\') out += '\\' + QString(c);
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\t') out += "\\t";
        else out += c;
    }
    return out + '"';
}

// The quote test comes first, so "3" in quotes stays a text while a bare 3 becomes an integer.
QVariant ParseValue(const QString& raw) {
    const QString value = raw.trimmed();
    if (value.startsWith('"')) return UnescapeQuoted(value);
    if (value.startsWith("hex:", Qt::CaseInsensitive)) {
        QString digits = value.mid(4);
        digits.remove(',').remove(' ');
        return QByteArray::fromHex(digits.toLatin1());
    }
    // A 32-bit value, as the registry shows it: signed, or unsigned up to 4294967295.
    bool isNumber = false;
    const int number = value.toInt(&isNumber, 10);
    if (isNumber) return number;
    // 4294967295 does not fit an int but fits a uint, and the cast gives -1. 4294967296 fits
    // neither and stays a text.
    const uint unsignedNumber = value.toUInt(&isNumber, 10);
    if (isNumber) return static_cast<int>(unsignedNumber);
    return value;
}

QString FormatValue(const QVariant& value) {
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Bool:
        // Narrowing to 32 bits writes an unsigned 4294967295 as -1, the same number that
        // ParseValue gives for it.
        return QString::number(static_cast<qint32>(value.toLongLong()));
    case QMetaType::QByteArray: {
        QByteArray hex = value.toByteArray().toHex(',');
        return "hex:" + QString::fromLatin1(hex);
    }
    default:
        return EscapeQuoted(value.toString());
    }
}

}  // namespace

bool ReadRegistryIni(QIODevice& device, QSettings::SettingsMap& map) {
    QTextStream in(&device);
    in.setEncoding(QStringConverter::Utf8);
    QString section;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(';') || line.startsWith('#')) continue;
        if (line.startsWith('[') && line.endsWith(']')) {
            section = line.mid(1, line.size() - 2).trimmed();
            if (section == TopSection) section.clear();
            else if (section.startsWith('%')) section.remove(0, 1);
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        // Skips lines without an equals sign and lines with nothing before it.
        if (equals <= 0) continue;
        const QString name = line.left(equals).trimmed();
        // A name repeated in a section replaces the earlier value, and a section that appears
        // twice is merged.
        map.insert(section.isEmpty() ? name : section + '/' + name, ParseValue(line.mid(equals + 1)));
    }
    return true;
}

bool WriteRegistryIni(QIODevice& device, const QSettings::SettingsMap& map) {
    // QMap sorts its keys, so the empty section comes first and [General] heads the file.
    QMap<QString, QStringList> sections;  // section → its lines; "" is the key itself
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        // Subkeys may be nested: A/B/name goes to section A/B as name.
        const qsizetype slash = it.key().lastIndexOf('/');
        const QString section = slash < 0 ? QString() : it.key().left(slash);
        sections[section] << it.key().mid(slash + 1) + '=' + FormatValue(it.value());
    }
    QTextStream out(&device);
    out.setEncoding(QStringConverter::Utf8);
    bool first = true;
    for (auto it = sections.constBegin(); it != sections.constEnd(); ++it) {
        if (!first) out << '\n';
        first = false;
        const QString& section = it.key();
        out << '[' << (section.isEmpty() ? TopSection : section == TopSection ? '%' + section : section) << "]\n";
        for (const QString& line : it.value()) out << line << '\n';
    }
    // The stream buffers its output, so a failed write may only show in the status after the
    // flush.
    out.flush();
    return out.status() == QTextStream::Ok;
}

QSettings::Format RegistryIniFormat() {
    // Registered once, because each registerFormat call would take another of QSettings' few
    // custom format slots.
    static const QSettings::Format format = QSettings::registerFormat("ini", ReadRegistryIni, WriteRegistryIni);
    return format;
}
