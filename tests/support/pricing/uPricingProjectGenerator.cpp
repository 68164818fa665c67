// Generated pricing projects.
#include "uPricingProjectGenerator.h"

using file_schema::ClassId;

// The braces fill the shape in member order, so reordering its fields changes this project without
// a compile error. QdStemCount and DxGcFys are not listed and keep 0. The 250,000 analysed
// resources share 2,000 resources, so each is named 125 times.
TPricingProjectShape LargePricingProjectShape()
{
    // 2 x 5 unit projects, 20 divisions each, 50 bills per division: 10,000 bills; 5 norms a
    // bill and 5 analysed resources a norm.
    return {2, 5, 20, 50, 5, 5, 2000};
}

// Builds the tree depth first, posting each row before its children are added. The counts are more
// than the result: while the loops run, counts.Qd and counts.FxGlj are the zero-based running
// numbers from which bill codes and resource choices are derived. Equal shapes therefore give
// equal codes and values.
TPricingProjectCounts GeneratePricingProject(TFileDataHandler& fileData, const TPricingProjectShape& shape)
{
    TSFDataSet& ds = fileData.sdFile();
    const file_schema::TFields& fs = fileData.Fields();
    TPricingProjectCounts counts;
    // The earlier setting is kept and put back at the end, so a caller that had already disabled
    // tasks still finds them disabled. Any new return before the end has to restore it as well.
    const bool wasDisabled = ds.Tasks().DisableTask();
    ds.Tasks().SetDisableTask(true);
    // Fields are set between Edit and Post, and the row is handed back to serve as the parent of
    // the next level. `fill` must not post another row, because Edit and Post work on the one
    // shared data set.
    auto post = [&](TSFRowItem* row, auto&& fill) {
        ds.Edit(row);
        fill(row);
        ds.Post();
        return row;
    };
    TSFRowItem* qtGc = fileData.QtGc();
    // The resources of the file, which analysed resources name by code.
    std::vector<QString> codes;
    // At least one resource is made even for a count of 0, because the analysed resources below
    // take a remainder by codes.size().
    for (int i = 0; i < std::max(1, shape.ResourceCount); ++i) {
        // The letter cycles through R, C and J while the number runs on: R00001, C00002, J00003,
        // R00004.
        const QString code = QStringLiteral("%1%2").arg(QChar(u"RCJ"[i % 3])).arg(i + 1, 5, 10, QChar(u'0'));
        post(fileData.GljRoot()->Add(fileData.Class(ClassId::Glj)), [&](TSFRowItem* row) {
            row->SetPropAsString(fs.Glj.Bh, code);
            row->SetPropAsString(fs.Glj.Mc, QStringLiteral("资源%1").arg(i + 1));
            row->SetPropAsString(fs.Glj.Dw, QStringLiteral("kg"));
            // Prices run from 10 to 59 and then start again.
            row->SetPropAsFloat(fs.Glj.SrDj, 10.0 + i % 50);
        });
        codes.push_back(code);
    }
    counts.Glj = int(codes.size());
    for (int x = 0; x < shape.DxGcCount; ++x) {
        TSFRowItem* dxGc = post(qtGc->Add(fileData.Class(ClassId::DxGc)), [&](TSFRowItem* row) {
            row->SetPropAsString(fs.DxGc.Mc, QStringLiteral("单项工程%1").arg(x + 1));
            if (shape.DxGcFys > 0)
                row->SetPropAsInteger(fs.DxGc.Fys, shape.DxGcFys);
        });
        ++counts.DxGc;
        for (int w = 0; w < shape.DwGcPerDxGc; ++w) {
            TSFRowItem* dwGc = post(dxGc->Add(fileData.Class(ClassId::DwGc)), [&](TSFRowItem* row) {
                row->SetPropAsString(fs.DwGc.Mc, QStringLiteral("单位工程%1").arg(w + 1));
            });
            ++counts.DwGc;
            TSFRowItem* fbFx = post(dwGc->Add(fileData.Class(ClassId::FbFx)),
                [&](TSFRowItem* row) { row->SetPropAsString(fs.FbFx.Mc, QStringLiteral("分部分项")); });
            for (int b = 0; b < shape.FbPerDwGc; ++b) {
                TSFRowItem* fb = post(fbFx->Add(fileData.Class(ClassId::Fb)), [&](TSFRowItem* row) {
                    // Division codes restart at 101 in each unit project, so they repeat across
                    // units.
                    row->SetPropAsString(fs.Fb.FbBh, QString::number(101 + b));
                    row->SetPropAsString(fs.Fb.Mc, QStringLiteral("分部%1").arg(b + 1));
                });
                ++counts.Fb;
                for (int q = 0; q < shape.QdPerFb; ++q) {
                    TSFRowItem* qd = post(fb->Add(fileData.Class(ClassId::Qd)), [&](TSFRowItem* row) {
                        if (shape.QdStemCount > 0) {
                            // With 3 stems, the bill at counts.Qd = 4 gets stem 4 % 3 * 100 = 100,
                            // so "010100100", and number 4 / 3 = 1, so "010100100001". Stems keep
                            // nine digits up to a QdStemCount of 1000. The number wraps after 999,
                            // so codes repeat once a stem has more than 1000 bills.
                            const QString stem = QStringLiteral("0101%1").arg(
                                counts.Qd % shape.QdStemCount * 100, 5, 10, QChar(u'0'));
                            row->SetPropAsString(fs.Qd.OrigBh, stem);
                            row->SetPropAsString(fs.Qd.Bh,
                                stem + QStringLiteral("%1").arg(counts.Qd / shape.QdStemCount % 1000, 3, 10, QChar(u'0')));
                        } else
                            row->SetPropAsString(fs.Qd.Bh, QStringLiteral("0101%1").arg(counts.Qd + 1, 5, 10, QChar(u'0')));
                        row->SetPropAsString(fs.Qd.Mc, QStringLiteral("清单项目%1").arg(q + 1));
                        row->SetPropAsString(fs.Qd.Dw, QStringLiteral("m3"));
                        row->SetPropAsFloat(fs.Qd.Sl, 10.0 + q);
                    });
                    // Counted only after the post, because the fill above reads the count as this
                    // bill's zero-based number.
                    ++counts.Qd;
                    for (int d = 0; d < shape.DePerQd; ++d) {
                        TSFRowItem* de = post(qd->Add(fileData.Class(ClassId::De)), [&](TSFRowItem* row) {
                            row->SetPropAsString(fs.De.Bh, QStringLiteral("01-1-%1").arg(d + 1));
                            row->SetPropAsString(fs.De.Mc, QStringLiteral("定额子目%1").arg(d + 1));
                            row->SetPropAsFloat(fs.De.Sl, 1.0 + d);
                        });
                        ++counts.De;
                        for (int g = 0; g < shape.FxGljPerDe; ++g) {
                            post(de->Add(fileData.Class(ClassId::FxGlj)), [&](TSFRowItem* row) {
                                // The file-wide count goes round the resource list. The default
                                // shape has 2 * 3 * 2 * 3 = 36 lines for 20 resources, so the
                                // first 16 are named twice and the other 4 once.
                                row->SetPropAsString(fs.FxGlj.Bh, codes[size_t(counts.FxGlj) % codes.size()]);
                                row->SetPropAsFloat(fs.FxGlj.Hl, 0.25 * (g + 1));
                            });
                            ++counts.FxGlj;
                        }
                    }
                }
            }
        }
    }
    ds.Tasks().SetDisableTask(wasDisabled);
    return counts;
}
