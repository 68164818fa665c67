// Road-works bid files: bills that carry tender materials take their pricing only from source
// bills that carry tender materials too, however alike the names of the others.
#include "pricing_calc_test_helpers.h"
#include "uDataMerger.h"
#include "uPricingProjectBuilder_Resources.h"
#include "uPricingProjectBuilder_Templates.h"

namespace merge_pools {

struct MergePools : PricingProjectTest {
    TRowCalcInstall install;
    std::shared_ptr<TBuilderGcTemplates> templates = std::make_shared<TBuilderGcTemplates>();
    std::unique_ptr<TFileDataHandler> dest;
    std::unique_ptr<TFileDataHandler> src;
    std::unique_ptr<TPricingProjectBuilder> db;
    std::unique_ptr<TPricingProjectBuilder> sb;
    TSFRowItem* dw = nullptr;
    TSFRowItem* sdw = nullptr;

    void Open(TFileWorkKind kind)
    {
        sb.reset();
        db.reset();
        dest = NewProject(QStringLiteral("dest.kys"), {.JjGf = jgk18GlQd, .WorkKind = kind});
        src = NewProject(QStringLiteral("src.kys"), {.JjGf = jgk18GlQd, .WorkKind = kind});
        db = std::make_unique<TPricingProjectBuilder>(*dest);
        sb = std::make_unique<TPricingProjectBuilder>(*src);
        dw = db->DwGc(db->DxGc(QStringLiteral("单项")), QStringLiteral("土建"));
        sdw = sb->DwGc(sb->DxGc(QStringLiteral("单项")), QStringLiteral("土建"));
    }
    MergePools() { host->Templates = templates; }
    ~MergePools() override
    {
        sb.reset();
        db.reset();
    }
    // A bill 挖土方 of the code, priced by one norm when `deBh` is given, with the tender
    // material 钢筋 in its summary when `zbCl` is set.
    static TSFRowItem* Bill(TFileDataHandler& fd, TPricingProjectBuilder& b, TSFRowItem* fb, const QString& bh,
        const QString& deBh, bool zbCl)
    {
        TSFRowItem* qd = b.Qd(fb, bh, {.Mc = QStringLiteral("挖土方"), .Dw = QStringLiteral("m3"), .Sl = 1});
        if (!deBh.isEmpty())
            b.De(qd, deBh, {.Mc = QStringLiteral("定额") + deBh, .Sl = 1});
        if (zbCl) {
            const file_schema::TGljFields& g = fd.Fields().Glj;
            TSFRowItem* glj = b.FindGlj(QStringLiteral("C001"));
            if (!glj)
                glj = AddResource(b, QStringLiteral("C001"),
                    {{g.Mc, QStringLiteral("钢筋")}, {g.Dw, QStringLiteral("t")}, {g.Kind, 2}, {g.GljMark, 1}});
            EXPECT_NE(fd.GljHzImp()->AddHzRow(glj, qd, nullptr), nullptr);
        }
        return qd;
    }
    static QString FirstNorm(TSFRowItem* qd)
    {
        return qd->Count() > 0 ? qd->GetChildren(0)->GetPropAsStringByName(QStringLiteral("Bh")) : QString();
    }
};

TEST_F(MergePools, BillsWithTenderMaterialsMeetOnlyBillsWithTenderMaterialsInBidFiles)
{
    struct Case {
        TFileWorkKind kind;
        const char* zbNorm; // the norm the bill with tender material receives
        const char* plainNorm;
    };
    // A tender file has no pools: each bill meets the alike source bill of the other kind, whose
    // tender materials differ from its own, and neither takes any pricing.
    for (const Case& c : {Case {fwkTb, "07-7-7", "01-1-1"}, Case {fwkZb, "", ""}}) {
        SCOPED_TRACE(int(c.kind));
        Open(c.kind);
        // Same names everywhere: only the pools tell the bills apart.
        TSFRowItem* fb = db->Fb(dw, QStringLiteral("200"), QStringLiteral("路基"));
        TSFRowItem* withZb = Bill(*dest, *db, fb, QStringLiteral("203-1"), {}, true);
        db->Set(withZb, {{dest->Fields().Qd.Guid, QStringLiteral("{Z-1}")}});
        TSFRowItem* plain = Bill(*dest, *db, fb, QStringLiteral("203-2"), {}, false);
        TSFRowItem* sfb = sb->Fb(sdw, QStringLiteral("200"), QStringLiteral("路基"));
        Bill(*src, *sb, sfb, QStringLiteral("203-2"), QStringLiteral("01-1-1"), false);
        Bill(*src, *sb, sfb, QStringLiteral("203-1"), QStringLiteral("07-7-7"), true);

        dest->Merger()->MergeQdZj(db->FbFx(dw), sb->FbFx(sdw), 0);
        EXPECT_EQ(FirstNorm(withZb), QString::fromLatin1(c.zbNorm));
        EXPECT_EQ(FirstNorm(plain), QString::fromLatin1(c.plainNorm));
    }
}

} // namespace merge_pools
