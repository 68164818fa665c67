// The table of code lookups and their letter case in doc/formats/value-file.md, checked
// against what the lookups do.
#include "document_test_helpers.h"
#include "uDmlValue.h"
#include "uSFDataHelpers.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <functional>
#include <map>

namespace {

// The rows of the table: the first name in backticks, and whether case is ignored.
std::vector<std::pair<QString, bool>> DocumentedLookups()
{
    const QString text = doctest::ReadText(QStringLiteral(TENVORA_SOURCE_DIR "/doc/formats/value-file.md"));
    // The cut has a start but no end, so rows of the same form under a later heading are collected
    // too.
    const QString section = text.mid(text.indexOf(QStringLiteral("## Codes compared ignoring case")));
    // The multiline option lets ^ and $ match at each line. A row counts only if it starts with a
    // name in backticks and its last cell is exactly "ignored" or "exact", which leaves out
    // headings and separator lines.
    static const QRegularExpression row(
        QStringLiteral("^\\| `([^`]+)`.*\\| (ignored|exact) \\|$"), QRegularExpression::MultilineOption);
    std::vector<std::pair<QString, bool>> rows;
    for (auto it = row.globalMatch(section); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        rows.emplace_back(m.captured(1), m.captured(2) == u"ignored");
    }
    return rows;
}

// Gives a check a new value file and a small template. The template's codes abc, tab and col and
// the caption cap are in lower case, ready for the upper-case lookups.
struct Fixture {
    TDmlValue vf;
    doctest::InlineTemplate t;
    Fixture()
    {
        vf.sd.Options.Include(sfoMemory);
        vf.OpenAsNew(vfkTb);
        t.Load(QStringLiteral(
            R"(<项 数据项代码="abc"/><表 数据表代码="tab"><数据列><列 数据列代码="col" 数据列名称="cap"/></数据列></表>)"));
    }
};

// Each check stores "abc"-like codes and answers whether an upper-case lookup finds them.
const std::map<QString, std::function<bool(Fixture&)>> kChecks {
    {QStringLiteral("TDmlValue.FindPropRow"),
        [](Fixture& f) {
            f.vf.GetPropRow(f.vf.sd_StrProp_Code, QStringLiteral("abc"));
            return f.vf.FindPropRow(f.vf.sd_StrProp_Code, QStringLiteral("ABC")) != nullptr;
        }},
    {QStringLiteral("TDmlValue.FindFieldRow"),
        [](Fixture& f) {
            // The record is built by hand: a data row under table t, with one property row that
            // carries the code abc.
            TSFRowItem* record = f.vf.GetTableRow(QStringLiteral("t"))->Add(f.vf.sd_DataRow);
            TSFRowItemHelper::SetStrValue(
                record->Add(f.vf.sd_StrProp), f.vf.sd_StrProp_Code, QStringLiteral("abc"), false);
            return f.vf.FindFieldRow(record, QStringLiteral("ABC")) != nullptr;
        }},
    {QStringLiteral("TDmlValue.FindAsFileDataRow"),
        [](Fixture& f) {
            TSFRowItem* cell = f.vf.GetPropRow(f.vf.sd_StrProp_Code, QStringLiteral("c"));
            // FindAsFileDataRow takes no code, so the case is varied on the stored side, by
            // writing the code in lower case.
            TSFRowItemHelper::SetStrValue(
                cell->Add(f.vf.sd_BlobProp), f.vf.sd_BlobProp_Code, QStringLiteral("filedata"), false);
            return f.vf.FindAsFileDataRow(cell) != nullptr;
        }},
    {QStringLiteral("TDmlValue.FindTableRow"),
        [](Fixture& f) {
            f.vf.GetTableRow(QStringLiteral("abc"));
            return f.vf.FindTableRow(QStringLiteral("ABC")) != nullptr;
        }},
    {QStringLiteral("TDmlValue.FindTableRecordErr"),
        [](Fixture& f) {
            f.vf.SetTableRecordErr(QStringLiteral("abc"), QStringLiteral("e"));
            // This lookup answers the message and not a row, so a text that is not empty means
            // found; the stored "e" only has to be non-empty.
            return !f.vf.FindTableRecordErr(QStringLiteral("ABC")).isEmpty();
        }},
    {QStringLiteral("TDmlValue.DeletePdfFile"),
        [](Fixture& f) {
            QBuffer b;
            b.setData("x");
            // A QBuffer has to be open before it can be read, so it is opened before the save.
            b.open(QIODevice::ReadOnly);
            f.vf.SaveAsPDFFile(QStringLiteral("abc"), QStringLiteral("/p.pdf"), b);
            f.vf.DeletePdfFile(QStringLiteral("ABC"));
            // The deletion is judged by what is left: a count of 0 means that ABC removed the file
            // stored as abc.
            return f.vf.FindPDFFiles()->Count() == 0;
        }},
    {QStringLiteral("TDmlValue.FindBookmarkRow"),
        [](Fixture& f) {
            f.vf.SetBookmarkRow(1, QStringLiteral("abc"), QStringLiteral("abc"));
            // Both arguments change case at once, so one exact comparison is enough to make the
            // lookup fail.
            return f.vf.FindBookmarkRow(QStringLiteral("ABC"), QStringLiteral("ABC")) != nullptr;
        }},
    {QStringLiteral("TDmlData.FindPropRow"),
        [](Fixture& f) { return f.t.data.FindPropRow(QStringLiteral("ABC")) != nullptr; }},
    {QStringLiteral("TDmlData.FindByCode"),
        [](Fixture& f) {
            return f.t.data.FindByCode(f.t.data.sd.SFRoot(), QStringLiteral("ABC")) != nullptr;
        }},
    {QStringLiteral("TDmlData"),
        [](Fixture& f) {
            // The table is found by its exact code, so the answer depends on the case of the
            // column alone.
            return f.t.data.ColExists(f.t.data.FindPropRow(QStringLiteral("tab")), QStringLiteral("COL"));
        }},
    {QStringLiteral("TDmlData.FindTableFieldName"),
        [](Fixture& f) {
            QString name;
            return f.t.data.FindTableFieldName(
                f.t.data.FindPropRow(QStringLiteral("tab")), QStringLiteral("CAP"), name);
        }},
};

} // namespace

TEST(CodeCase, DocumentedTableMatchesTheLookups)
{
    const auto rows = DocumentedLookups();
    // The equal size catches a check without a documented row, and the find below a row without a
    // check. Together they pair the two lists, provided the document names no lookup twice.
    ASSERT_EQ(rows.size(), kChecks.size());
    for (const auto& [name, ignored] : rows) {
        const auto check = kChecks.find(name);
        ASSERT_NE(check, kChecks.end()) << name.toStdString();
        // A new fixture for each row, so that an abc stored by one check cannot be found by
        // another.
        Fixture f;
        EXPECT_EQ(check->second(f), ignored) << name.toStdString();
    }
}
