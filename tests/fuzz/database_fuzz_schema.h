// The small database the database fuzz targets open and their seed corpus was saved with: a
// root table, an item table keyed by its code with a memo blob and aggregated detail sub-rows.
#pragma once

#include "uSFDataSet.h"

struct TFuzzDb {
    TSFDataSet Ds {QStringLiteral("FuzzDb")};
    TSFClass* Project;
    TSFClass* Item;
    TSFClass* Detail;
    TSFRowField* Code;
    TSFRowField* Qty;
    TSFRowField* Memo;
    TSFRowField* Details;
    TSFRowField* Note;

    TFuzzDb()
    {
        Ds.Options.Include(sfoMemory);
        Project = TSFClass::CreateNew(&Ds, QStringLiteral("Project"));
        TSFRowField::CreateNew(Project, sftShortString, rfoData, QStringLiteral("Title"), {}, 20);
        Detail = TSFClass::CreateNew(&Ds, QStringLiteral("Detail"));
        Note = TSFRowField::CreateNew(Detail, sftShortString, rfoData, QStringLiteral("Note"), {}, 10);
        Item = TSFClass::CreateNew(&Ds, QStringLiteral("Item"));
        Code = TSFRowField::CreateNew(Item, sftShortString, rfoData, QStringLiteral("Code"), {}, 10);
        Qty = TSFRowField::CreateNew(Item, sftFloat, rfoData, QStringLiteral("Qty"));
        Memo = TSFRowField::CreateNew(Item, sftBlob, rfoData, QStringLiteral("Memo"));
        Details = TSFRowField::CreateNew(Item, sftAggField, rfoData, QStringLiteral("Details"));
        Details->SetFieldAggClass(Detail);
        Item->SetKeyFields(QStringLiteral("Code"));
        Item->SetSFClassType(sfctIndependentor);
    }
};
