// Generated bill-of-quantities content.
#include "bill_generator_helpers.h"

namespace exchange_test {

using namespace exchange;

namespace {

// Fills a bill-of-quantities module with made-up rows, from the root down, because a row can be
// added only below an existing parent. GenerateBills builds the frame of one single project, one
// unit and one specialty and then loops over the bills, while Filler shortens adding a row and
// setting its fields. Filler keeps a reference to the module, which must outlive it. Numbers and
// codes come from the loop counters, so the same arguments give the same content.
class Filler {
public:
    explicit Filler(TdmlZtb& ztb)
        : FZtb(ztb)
    {
    }
    // Returns the new row, so calls can be nested to build a chain of levels in one statement.
    TSFRowItem* Add(TSFRowItem* parent, TZtbClass cls) { return parent->Add(FZtb.Class(cls)); }
    // Sets fields of one row in one edit.
    void Set(TSFRowItem* row, std::initializer_list<std::pair<TZtbField, QString>> values)
    {
        // Edit and Post enclose the whole list, so the fields of a row are posted together.
        FZtb.sd.Edit(row);
        for (const auto& [field, text] : values)
            row->SetPropAsString(FZtb.Field(field), text);
        FZtb.sd.Post();
    }

private:
    TdmlZtb& FZtb;
};

// Puts kind into four hexadecimal digits and n into twelve decimal ones: kind 4 and n 12 end in
// 0004-4A5B-8C7D-000000000012. Different n give different texts.
QString Guid(int kind, int n)
{
    return QStringLiteral("{6F1C2D3E-%1-4A5B-8C7D-%2}")
        .arg(kind, 4, 16, QChar(u'0'))
        .arg(n, 12, 10, QChar(u'0'));
}

} // namespace

void GenerateBills(TdmlZtb& ztb, const QString& kind, int bills)
{
    using C = TZtbClass;
    using F = TZtbField;
    // Any other kind is built as a tender list, though its text is still written to the root as
    // given.
    const bool bid = kind == QLatin1String("TBQD");
    Filler f(ztb);
    TSFRowItem* root = f.Add(ztb.RootRow(), C::DataRoot);
    f.Set(root, {{F::DataRoot_WjLx, kind}, {F::DataRoot_Version, kZtbGeneralVersion}});
    TSFRowItem* text = f.Add(root, C::Zw);
    f.Set(f.Add(text, C::XmJbXx), {{F::XmJbXx_GcMc, QStringLiteral("生成的工程")}});
    f.Add(f.Add(f.Add(text, C::BzSxXx), bid ? C::TbQdXx : C::ZbQdXx), C::WjCjXx);
    TSFRowItem* list = f.Add(text, C::GclQd);
    TSFRowItem* single = f.Add(list, C::DxGc);
    f.Set(single, {{F::DxGc_DxGcXh, QStringLiteral("1")}, {F::DxGc_DxGcMc, QStringLiteral("单项工程")}});
    TSFRowItem* unit = f.Add(single, C::DwGc);
    f.Set(unit, {{F::DwGc_DwGcXh, QStringLiteral("1")}, {F::DwGc_DwGcMc, QStringLiteral("单位工程")}});
    TSFRowItem* specialty = f.Add(f.Add(unit, C::FbFx), C::ZyQd);
    f.Set(specialty,
        {{F::ZyQd_QdXh, QStringLiteral("1")}, {F::ZyQd_QdMc, QStringLiteral("房屋建筑与装饰工程")}});
    for (int b = 1; b <= bills; ++b) {
        TSFRowItem* bill = f.Add(specialty, C::QdxZm);
        // The counter is cut to six digits to keep the code at twelve, so bill 7 is 010101000007.
        // Codes repeat after a million bills, but the GUID does not.
        f.Set(bill,
            {{F::QdxZm_QdxZmXh, QString::number(b)}, {F::QdxZm_XhGuid, Guid(4, b)},
                {F::QdxZm_XmBm, QStringLiteral("010101%1").arg(b % 1000000, 6, 10, QChar(u'0'))},
                {F::QdxZm_XmMc, QStringLiteral("清单项目%1").arg(b)}, {F::QdxZm_JlDw, QStringLiteral("m3")},
                {F::QdxZm_Gcl, QString::number(b * 1.25)}});
        // Only a bid carries prices. Bill 4 has quantity 5 and so the total 5 * 652.37 = 3261.85.
        if (bid)
            f.Set(bill,
                {{F::QdxZm_ZhDj, QStringLiteral("652.37")},
                    {F::QdxZm_Hj, QString::number(b * 1.25 * 652.37)}});
        for (int t = 1; t <= 2; ++t)
            f.Set(f.Add(bill, C::XmTz),
                {{F::XmTz_XmTzXh, QString::number(t)}, {F::XmTz_XmTzMc, QStringLiteral("特征%1").arg(t)},
                    {F::XmTz_XmTzNr, QStringLiteral("内容 C30")}});
        f.Set(f.Add(bill, C::GcNr),
            {{F::GcNr_GcNrXh, QStringLiteral("1")}, {F::GcNr_GcNrMs, QStringLiteral("浇筑")}});
        // A tender bill is finished here with 4 rows: itself, two features and one work content. A
        // bid bill gets 16 more from the analysis below.
        if (!bid)
            continue;
        TSFRowItem* analysis = f.Add(bill, C::ZhDjFxMx);
        TSFRowItem* composition = f.Add(analysis, C::ZhDjZc);
        f.Set(composition, {{F::ZhDjZc_RgPjDj, QStringLiteral("185")}});
        for (int z = 1; z <= 5; ++z)
            f.Set(f.Add(composition, C::ZhDjZcMx),
                {{F::ZhDjZcMx_ZmXh, QString::number(z)},
                    {F::ZhDjZcMx_ZmBh, QStringLiteral("01-5-1-%1").arg(z)},
                    {F::ZhDjZcMx_ZmMc, QStringLiteral("定额子目%1").arg(z)},
                    {F::ZhDjZcMx_ZmDw, QStringLiteral("m3")}, {F::ZhDjZcMx_ZmSl, QStringLiteral("1")},
                    {F::ZhDjZcMx_ZmRgf, QStringLiteral("85.1")},
                    {F::ZhDjZcMx_ZmClf, QStringLiteral("520.33")},
                    {F::ZhDjZcMx_ZmHj, QStringLiteral("652.37")}});
        TSFRowItem* resources = f.Add(analysis, C::RcjMx);
        // The counter stays a single digit, which keeps the code at eight characters. The fixed
        // amounts agree: 1.01 * 505 = 510.05.
        for (int r = 1; r <= 8; ++r)
            f.Set(f.Add(resources, C::ZyRcjMx),
                {{F::ZyRcjMx_RcjXh, QString::number(r)}, {F::ZyRcjMx_RcjLb, QStringLiteral("材料")},
                    {F::ZyRcjMx_RcjBm, QStringLiteral("8021040%1").arg(r)},
                    {F::ZyRcjMx_RcjMc, QStringLiteral("材料%1").arg(r)},
                    {F::ZyRcjMx_RcjDw, QStringLiteral("m3")}, {F::ZyRcjMx_RcjSl, QStringLiteral("1.01")},
                    {F::ZyRcjMx_RcjDj, QStringLiteral("505")}, {F::ZyRcjMx_RcjHj, QStringLiteral("510.05")}});
    }
}

} // namespace exchange_test
