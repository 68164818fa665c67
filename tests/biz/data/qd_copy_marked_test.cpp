// Tender marks of copied pricing: a road-works bill file keeps tender materials only where the
// newer tender-material handling carries them, so the bill object hands every row it copied
// into one to the analysed-resource object, which takes the tender marks off the marked lines
// (a marked line directly, any other row by walking the lines below it); other files keep
// what was copied.
#include "../file_datahandle_test_helpers.h"
#include "uBizDataRegistry.h"
#include "uFileDataHelper_Resources.h"
#include "uFileDataImpRegistry.h"
#include "uFxGljDataImp.h"
#include "uPricingProjectBuilder.h"
#include "uPricingProjectBuilder_Resources.h"
#include "uSFDataSet.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace qd_copy_marked {

// The project's analysed-resource object, recording what the bill object hands it.
class TRecordingFxGljImp final : public TFxGljDataImp {
public:
    using TFxGljDataImp::TFxGljDataImp;
    QStringList Calls;
    void UpdateMarkedFxGlj(TSFRowItem* fxGljRow) override
    {
        Calls << u"line"_s;
        TFxGljDataImp::UpdateMarkedFxGlj(fxGljRow);
    }
    void UpdateMarkedFxGljs(TSFRowItem* row) override
    {
        Calls << u"below"_s;
        TFxGljDataImp::UpdateMarkedFxGljs(row);
    }
};

struct QdCopyMarked : PricingProjectTest {
    TFileDataImpRegistry registry;
    std::shared_ptr<TRecordingFxGljImp> lines;

    QdCopyMarked()
    {
        InstallBizDataImps(registry);
        registry.Register<TFileDataSlot::FxGlj>([this](TFileDataHandler& fd) {
            auto imp = std::make_shared<TRecordingFxGljImp>(fd);
            if (!lines)
                lines = imp; // the first project made is the one the test copies in
            return imp;
        });
    }
    static TSFRowItem* Bill(TPricingProjectBuilder& b, const QString& bh)
    {
        return b.Qd(b.Fb(b.DwGc(b.DxGc(u"单项"_s), u"土建"_s), u"101"_s), bh, {.Sl = 1});
    }
};

TEST_F(QdCopyMarked, RowsCopiedIntoARoadWorksBillFileHaveTheirTenderMarksTakenOff)
{
    struct Case {
        TJjGfKind jjGf;
        QStringList calls;
    };
    const Case cases[] {
        // Both copied rows are handed over. The direct line arrives unmarked already: without the
        // newer handling the copy binds a tender material to a plain resource, so it is walked
        // like the norm rather than taken off as a marked line.
        {jgk18GlQd, {u"below"_s, u"below"_s}},
        {jgk13Qd, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.jjGf));
        lines.reset();
        auto fd = NewProject(u"p%1.kys"_s.arg(int(c.jjGf)), {.JjGf = c.jjGf}, &registry);
        ASSERT_NE(lines, nullptr);
        TPricingProjectBuilder b(*fd);
        const auto& f = fd->Fields();
        AddResource(b, u"C001"_s, {{f.Glj.Kind, 2}, {f.Glj.Mc, u"钢筋"_s}, {f.Glj.Dw, u"t"_s}, {f.Glj.GljMark, 1}});
        AddResource(b, u"C002"_s, {{f.Glj.Kind, 2}, {f.Glj.Mc, u"砂"_s}, {f.Glj.Dw, u"t"_s}});
        TSFRowItem* srcQd = Bill(b, u"010101001001"_s);
        TSFRowItem* srcDe = b.De(srcQd, u"1-1"_s, {.Kind = 1});
        AddFxGljLine(b, srcDe, u"C002"_s, 2);
        AddFxGljLine(b, srcDe, u"C001"_s, 2);
        AddFxGljLine(b, srcQd, u"C001"_s, 2);
        ASSERT_EQ(srcQd->Count(), 2);

        // The pricing of one bill copied over another of the same project.
        TSFRowItem* qd = Bill(b, u"010101001002"_s);
        lines->Calls.clear();
        fd->QdImp()->CopyChildren(srcQd, qd, true);
        ASSERT_EQ(qd->Count(), 2);
        EXPECT_EQ(lines->Calls, c.calls) << lines->Calls.join(u","_s).toStdString();
        // Whatever the copy bound them to, no copied line is a tender material of a road-works
        // bill file, and the source keeps its own.
        if (c.jjGf == jgk18GlQd) {
            EXPECT_FALSE(IsFxGljMarked(*fd, qd->GetChildren(1)));
            EXPECT_FALSE(IsFxGljMarked(*fd, qd->GetChildren(0)->GetChildren(1)));
        }
        EXPECT_TRUE(IsFxGljMarked(*fd, srcQd->GetChildren(1)));
    }
}

} // namespace qd_copy_marked
