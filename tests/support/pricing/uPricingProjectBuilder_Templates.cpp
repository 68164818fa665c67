/*
 * Stands in for the template service with one fixed key. Making a unit records the key, then uses
 * a builder on the parent's own file to insert the unit and its sub-roots, so the rows land in the
 * project that asked.
 */
#include "uPricingProjectBuilder_Templates.h"

#include "uFileDatahandle.h"
#include "uPricingProjectBuilder.h"
#include "uSFDataSet.h"

using file_schema::ClassId;

QString TBuilderGcTemplates::GetTemplateKey(const TGcTemplateSelector&)
{
    return Key;
}

int TBuilderGcTemplates::CreateDwGcs(const QString& key, TSFRowItem* parent, int index)
{
    TFileDataHandler* fd = parent ? TFileDataHandler::FileDataOfRow(parent) : nullptr;
    if (!fd || key.isEmpty())
        return 0;
    Created << key;
    TPricingProjectBuilder b {*fd};
    // A negative or too large index appends: with 3 children, -1 and 5 both become 3.
    const int at = index < 0 || index > parent->Count() ? parent->Count() : index;
    TSFRowItem* dwGc = b.Set(parent->Insert(at, fd->Class(ClassId::DwGc)), {{b.F().DwGc.Mc, key}});
    b.Add(dwGc, ClassId::FbFx, {{b.F().FbFx.Mc, QStringLiteral("分部分项")}});
    TSFRowItem* cs = b.Add(dwGc, ClassId::Cs);
    b.Add(cs, ClassId::DjCs, {{b.F().DjCs.Mc, QStringLiteral("单价措施")}});
    b.Add(cs, ClassId::ZjCs, {{b.F().ZjCs.Mc, QStringLiteral("总价措施")}});
    return 1;
}
