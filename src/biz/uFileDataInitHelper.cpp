// The new-file builder.
#include "uFileDataInitHelper.h"

#include "uFileDatahandle.h"

using file_schema::ClassId;

void TFileDataInitHelper::BuildFileDatabase()
{
    TSFDataSet& ds = FFileData.sdFile();
    const file_schema::TFields& fs = FFileData.Fields();
    TSFRowItem* root = ds.CreateRoot(FFileData.Class(ClassId::Root));
    // The version properties are set between Edit and Post; a root that refuses Edit ends the
    // build.
    if (!ds.Edit(root))
        throw EFDImpException(QStringLiteral("数据节点传入数据不正确"));
    root->SetPropAsInteger(fs.Root.VersionId, TFileDataHandler::NewFileVersionId);
    root->SetPropAsInteger(fs.Root.VersionSubId, TFileDataHandler::CurrentVersionSubId);
    ds.Post();
    ds.AddUtilityRow(FFileData.Class(ClassId::Utility));
    ds.AddUtilityRow(FFileData.Class(ClassId::Utility));
    root->Add(FFileData.Class(ClassId::DataRoot));
    if (TSFRowItem* dataRoot = FFileData.DataRoot()) {
        // The order is fixed: LocateKeyRows takes child 0 as the QtGc row and child 1 as the GljLb
        // row, and leaves both unset when the classes differ.
        dataRoot->Add(FFileData.Class(ClassId::QtGc));
        dataRoot->Add(FFileData.Class(ClassId::GljLb));
    }
}
