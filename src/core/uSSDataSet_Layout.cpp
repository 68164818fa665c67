// The layout file of a dataset: every field's font and cell colour as one INI key per
// field, in a section named after the dataset, so users keep their look between runs.
#include "uSSDataSet_DataSet.h"

#include "uAnsiCodec.h"
#include "uFileSystem.h"

#include <QStringDecoder>

namespace {

struct TIniSection {
    QString Name;
    QStringList Lines; // key=value lines as read
};

QString DecodeText(const QByteArray& bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    return utf8.hasError() ? platform::AnsiCodec::decode(bytes) : text;
}

std::vector<TIniSection> ParseIni(const QString& text)
{
    std::vector<TIniSection> sections {{QString(), {}}};
    for (const QString& raw : text.split(u'\n')) {
        const QString line = raw.trimmed();
        if (line.startsWith(u'[') && line.endsWith(u']'))
            sections.push_back({line.mid(1, line.size() - 2), {}});
        else if (!line.isEmpty())
            sections.back().Lines << line;
    }
    return sections;
}

std::vector<TIniSection> ReadIni(const QString& fileName)
{
    platform::IFileSystem& fs = platform::fileSystem();
    if (!fs.exists(fileName))
        return {};
    return ParseIni(DecodeText(fs.readAll(fileName)));
}

QString SectionName(const TCustomSDataSet& ds)
{
    return ds.OwnerName().isEmpty() ? ds.Name() : ds.OwnerName() + u'.' + ds.Name();
}

} // namespace

void TCustomSDataSet::SaveLayout(const QString& fileName) const
{
    TIniSection ours {SectionName(*this), {}};
    for (int i = 0; i < FClasses->Count(); ++i) {
        TSClass* cls = FClasses->GetSClass(i);
        for (int f = 0; f < cls->Count(); ++f) {
            TSRowField* field = cls->Fields(f);
            const TSFont& font = field->Font();
            ours.Lines << cls->DefName() + u'.' + field->FieldName() + u'='
                    + QStringList {font.Name, QString::number(font.Size), QString::number(font.Style),
                        QString::number(font.Color), QString::number(field->Color())}
                          .join(u'|');
        }
    }
    std::vector<TIniSection> sections = ReadIni(fileName);
    bool replaced = false;
    for (TIniSection& s : sections)
        if (s.Name.compare(ours.Name, Qt::CaseInsensitive) == 0 && !s.Name.isEmpty()) {
            s = ours;
            replaced = true;
        }
    if (!replaced)
        sections.push_back(ours);
    QString text;
    for (const TIniSection& s : sections) {
        if (s.Name.isEmpty() && s.Lines.isEmpty())
            continue;
        if (!s.Name.isEmpty())
            text += u'[' + s.Name + QStringLiteral("]\n");
        for (const QString& line : s.Lines)
            text += line + u'\n';
    }
    platform::fileSystem().writeFileAtomically(fileName, QByteArray("\xEF\xBB\xBF") + text.toUtf8());
}

void TCustomSDataSet::LoadLayout(const QString& fileName)
{
    const QString wanted = SectionName(*this);
    for (const TIniSection& s : ReadIni(fileName)) {
        if (s.Name.isEmpty() || s.Name.compare(wanted, Qt::CaseInsensitive) != 0)
            continue;
        for (const QString& line : s.Lines) {
            const int eq = int(line.indexOf(u'='));
            if (eq <= 0)
                continue;
            const QString key = line.left(eq).trimmed();
            const QStringList parts = line.mid(eq + 1).split(u'|');
            TSClass* cls = FClasses->GetSClassByName(key.section(u'.', 0, 0));
            TSRowField* field = cls ? cls->GetFieldByName(key.section(u'.', 1)) : nullptr;
            if (!field || parts.size() != 5)
                continue;
            bool ok[4] = {};
            TSFont font;
            font.Name = parts[0];
            font.Size = parts[1].toInt(&ok[0]);
            font.Style = parts[2].toInt(&ok[1]);
            font.Color = parts[3].toInt(&ok[2]);
            const TColor color = parts[4].toInt(&ok[3]);
            if (!(ok[0] && ok[1] && ok[2] && ok[3]))
                continue;
            field->SetFont(font);
            field->SetColor(color);
        }
    }
}
