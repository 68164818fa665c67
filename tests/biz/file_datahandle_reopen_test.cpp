// A project whose tables have wide rows reopens: a table grows by whole chunks of rows, so its
// saved stream carries megabytes of unused space after the rows its header declares.
#include "file_datahandle_test_helpers.h"

namespace {

struct FileDataWideRows : PricingProjectTest { };

TEST_F(FileDataWideRows, AProjectWithTotalPriceMeasuresReopensWithItsRows)
{
    auto fileData = TFileDataHandler::InnCreate<TFileDataHandler>(PathOf(QStringLiteral("cs.kys")), host, false);
    TFileDataHandler& fd = *fileData;
    const auto& fs = fd.Fields();
    TSFRowItem* dxGc = AddRow(fd, fd.QtGc(), ClassId::DxGc, {{fs.DxGc.Mc, QStringLiteral("单项")}});
    TSFRowItem* dwGc = AddRow(fd, dxGc, ClassId::DwGc, {{fs.DwGc.Mc, QStringLiteral("单位")}});
    TSFRowItem* cs = AddRow(fd, dwGc, ClassId::Cs, {{fs.Cs.Csf, 0.0}});
    TSFRowItem* zjCs = AddRow(fd, cs, ClassId::ZjCs, {{fs.ZjCs.Mc, QStringLiteral("总价措施")}});
    TSFRowItem* fl = AddRow(fd, zjCs, ClassId::ZjCsFl, {{fs.ZjCsFl.Mc, QStringLiteral("分类")}});
    AddRow(fd, fl, ClassId::ZjCsXm, {{fs.ZjCsXm.JsJc, QStringLiteral("#GC.E10")}});
    AddRow(fd, fl, ClassId::ZjCsXm, {{fs.ZjCsXm.JsJc, QStringLiteral("#GC.E28")}});
    const QString path = SaveAndClose(fileData);

    auto reopened = Open(path);
    ASSERT_NE(reopened, nullptr);
    TSFRowItem* reopenedFl = reopened->QtGc()->GetChildren(0)->GetChildren(0)->GetChildren(0)->GetChildren(0)->GetChildren(0);
    ASSERT_EQ(reopenedFl->Count(), 2);
    EXPECT_EQ(reopenedFl->GetChildren(0)->GetPropAsString(reopened->Fields().ZjCsXm.JsJc), QStringLiteral("#GC.E10"));
    EXPECT_EQ(reopenedFl->GetChildren(1)->GetPropAsString(reopened->Fields().ZjCsXm.JsJc), QStringLiteral("#GC.E28"));
}

} // namespace
