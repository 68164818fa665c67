// The resources behind copied bills: a bill copied from another open project binds its analysed
// resources to resources of this project by their origin code, and copying again (a second
// insert, or pricing copied over a bill's children as the merge does) finds those resources
// instead of building more, also when the source's resources record no origin code.
#include "qd_test_fixture.h"

#include <functional>

namespace qd_copy_resources {

struct QdCopyResources : QdTest {
    // Every resource row of a project, depth first.
    static std::vector<TSFRowItem*> Resources(TFileDataHandler& project)
    {
        std::vector<TSFRowItem*> rows;
        std::function<void(TSFRowItem*)> walk = [&](TSFRowItem* row) {
            for (int i = 0; i < row->Count(); ++i) {
                TSFRowItem* child = row->GetChildren(i);
                if (child->SFClassDef() == project.Class(file_schema::ClassId::Glj))
                    rows.push_back(child);
                walk(child);
            }
        };
        walk(project.GljRoot());
        return rows;
    }

    // The origin codes of the resources the analysed resources below `qd` name.
    QStringList BoundOrigins(TSFRowItem* qd)
    {
        QStringList origins;
        for (int i = 0; i < qd->Count(); ++i) {
            TSFRowItem* de = qd->GetChildren(i);
            for (int k = 0; k < de->Count(); ++k) {
                TSFRowItem* glj = fd->sdFile().FindObject(Text(de->GetChildren(k), fs.FxGlj.Bh), true);
                origins << (glj ? Text(glj, fs.Glj.OrigBh) : QStringLiteral("<none>"));
            }
        }
        return origins;
    }
};

TEST_F(QdCopyResources, CopiesFindTheResourcesTheyBuiltEvenWithoutRecordedOriginCodes)
{
    // The source's resources bear codes but record no origin code, as older files do.
    const auto& og = other->Fields().Glj;
    ob.Glj(QStringLiteral("R00001"), QStringLiteral("人工"), 1, 100);
    ob.Glj(QStringLiteral("C00002.1"), QStringLiteral("砂"), 2, 60);
    for (TSFRowItem* glj : Resources(*other))
        ASSERT_TRUE(Text(glj, og.OrigBh).isEmpty());
    TSFRowItem* otherFb = ob.Fb(ob.DwGc(ob.DxGc(QStringLiteral("单项")), QStringLiteral("土建")), QStringLiteral("101"));
    TSFRowItem* source = AddPricedBill(ob, otherFb, QStringLiteral("010101001001"), QStringLiteral("010101001"), 10);
    for (int n = 0; n < 2; ++n) {
        TSFRowItem* de = AddBillNorm(ob, source, QStringLiteral("01-1-%1").arg(n + 1), QStringLiteral("m3"), 10, QStringLiteral("10"));
        ob.FxGlj(de, QStringLiteral("R00001"), {.Kind = 1, .Hl = 0.5});
        ob.FxGlj(de, QStringLiteral("C00002.1"), {.Kind = 2, .Hl = 2});
    }

    TSFRowItem* first = imp.InsertAt(fb, source, false, -1, false, false);
    ASSERT_NE(first, nullptr);
    const std::vector<TSFRowItem*> afterFirst = Resources(*fd);
    ASSERT_FALSE(afterFirst.empty());
    // Each resource keeps the code it came with as its origin, none takes a generated code.
    for (TSFRowItem* glj : afterFirst) {
        SCOPED_TRACE(Text(glj, fs.Glj.Bh).toStdString());
        EXPECT_TRUE(Text(glj, fs.Glj.OrigBh) == QStringLiteral("R00001") || Text(glj, fs.Glj.OrigBh) == QStringLiteral("C00002"));
    }
    const QStringList expected {QStringLiteral("R00001"), QStringLiteral("C00002"), QStringLiteral("R00001"), QStringLiteral("C00002")};
    EXPECT_EQ(BoundOrigins(first), expected);

    // A second copy of the bill and pricing copied over its children find what the first built.
    TSFRowItem* second = imp.InsertAt(fb, source, false, -1, false, false);
    ASSERT_NE(second, nullptr);
    imp.CopyChildren(source, first, true);
    imp.CopyChildren(source, first, true);
    EXPECT_EQ(Resources(*fd).size(), afterFirst.size());
    EXPECT_EQ(BoundOrigins(second), expected);
    EXPECT_EQ(BoundOrigins(first), expected);
    for (TSFRowItem* qd : {first, second}) {
        ASSERT_EQ(qd->Count(), 2);
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(Codes(qd->GetChildren(i)), (QStringList {Text(first->GetChildren(0)->GetChildren(0), fs.FxGlj.Bh),
                                                     Text(first->GetChildren(0)->GetChildren(1), fs.FxGlj.Bh)}));
    }
}

} // namespace qd_copy_resources
