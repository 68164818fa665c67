// The layout file of a dataset: every field's font and cell colour as one INI key per
// field, in a section named after the dataset, so users keep their look between runs.
#include "uSSDataSet_DataSet.h"

#include "uIniFile.h"

namespace {

QString SectionName(const TCustomSDataSet& ds)
{
    return ds.OwnerName().isEmpty() ? ds.Name() : ds.OwnerName() + u'.' + ds.Name();
}

} // namespace

void TCustomSDataSet::SaveLayout(const QString& fileName) const
{
    TIniFile ini = TIniFile::Load(fileName);
    const QString section = SectionName(*this);
    ini.ClearSection(section);
    for (int i = 0; i < FClasses->Count(); ++i) {
        TSClass* cls = FClasses->GetSClass(i);
        for (int f = 0; f < cls->Count(); ++f) {
            TSRowField* field = cls->Fields(f);
            const TSFont& font = field->Font();
            ini.SetValue(section, cls->DefName() + u'.' + field->FieldName(),
                QStringList {font.Name, QString::number(font.Size), QString::number(font.Style),
                    QString::number(font.Color), QString::number(field->Color())}
                    .join(u'|'));
        }
    }
    ini.Save(fileName);
}

void TCustomSDataSet::LoadLayout(const QString& fileName)
{
    const TIniFile ini = TIniFile::Load(fileName);
    const QString section = SectionName(*this);
    for (const QString& key : ini.Keys(section)) {
        const QStringList parts = ini.Value(section, key).split(u'|');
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
