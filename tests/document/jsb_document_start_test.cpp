// A document of every kind started headless in the window's order; the computed fields of
// every item and table, the project code and name, and the first undoable edit match the
// golden dump of the kind.
#include "document_test_helpers.h"
#include "uFakeJsbService.h"
#include "uJsbDocStart.h"
#include "uSFDataHelpers.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

QString Text(TSFRowItem* row, const char* field, bool draw = false)
{
    TSFRowField* f = row->GetFieldByName(QString::fromLatin1(field));
    QString text = draw ? row->GetPropDrawText(f) : row->GetPropAsString(f);
    // CRLF has to be replaced before the single CR; the other way round would split each pair and
    // leave a line feed in the text. The visible marks keep every item on one line of the dump.
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("⏎")).replace(u'\r', u'↵');
}

// One line per item ("code|SrcValue|Value|ErrMsg|draw text") and table ("code|Count|
// ValueStr|ErrMsg|draw text"), in dictionary order.
QString DumpComputed(TJsbFileHandler& h)
{
    TDmlData& d = *h.Data();
    QStringList lines;
    lines << QStringLiteral("project|%1|%2").arg(h.FindProjectCode(), h.FindProjectName());
    // A std::function, because the lambda has to call itself for chapters. It captures by
    // reference and is used only within this function.
    std::function<void(TSFRowItem*)> walk = [&](TSFRowItem* parent) {
        for (int i = 0; i < parent->Count(); ++i) {
            TSFRowItem* row = parent->GetChildren(i);
            // A chapter writes no line of its own; only its children appear. Rows that are neither
            // chapter, table nor item are skipped.
            if (d.IsChapterRow(row))
                walk(row);
            else if (d.IsTableRow(row))
                lines << QStringList {d.GetRowCode(row), Text(row, "Count"), Text(row, "ValueStr"),
                    Text(row, "ErrMsg"), Text(row, "Value", true)}
                             .join(u'|');
            else if (d.IsItemRow(row))
                lines << QStringList {d.GetRowCode(row), Text(row, "SrcValue"), Text(row, "Value"),
                    Text(row, "ErrMsg"), Text(row, "SrcValue", true)}
                             .join(u'|');
        }
    };
    walk(d.sd.SFRoot());
    // The final line feed lets a second dump be appended on a new line.
    return lines.join(u'\n') + u'\n';
}

// Every item set to "1", every table given one record whose columns hold "1" and one blank.
void FillEverything(TJsbFileHandler& h)
{
    TDmlData& d = *h.Data();
    TDmlValue& vf = *h.ValueFile();
    TCodeValuePairs values;
    QStringList codes;
    QHash<QString, TSFRowItem*> rows;
    d.PickAllPropCodes(codes, rows);
    // Hash order is not fixed, so the items are saved in varying order. The dump walks the
    // dictionary and does not depend on it.
    for (TSFRowItem* row : std::as_const(rows)) {
        if (d.IsItemRow(row)) {
            values.append({d.GetRowCode(row), QStringLiteral("1")});
            continue;
        }
        QStringList columns;
        d.FindTableFields(row, columns, false);
        // Cells are added as string cells whatever the column type, so typed columns also receive
        // the plain text 1.
        TSFRowItem* record = h.GetTableValueRow(row)->Add(vf.sd_DataRow);
        for (const QString& column : std::as_const(columns)) {
            TSFRowItem* cell = record->Add(vf.sd_StrProp);
            TSFRowItemHelper::SetStrValue(cell, vf.sd_StrProp_Code, column, false);
            vf.PostValue(cell, QStringLiteral("1"));
        }
        // The blank second record brings the handling of trailing blank records into the dump.
        h.GetTableValueRow(row)->Add(vf.sd_DataRow);
    }
    // Items are saved together after all tables are filled. The update then covers every code,
    // including the tables, whose records were added directly and not through SaveValues.
    h.SaveValues(values, nullptr);
    h.UpdateRelatedCells(codes);
}

TEST(JsbDocumentStart, EveryKindStartsHeadlessAsTheWindowStartsIt)
{
    // The kind is also the index into the name and project code tables, and the kind's name
    // selects both the fixture and the golden file.
    for (int kind = 0; kind < ValueFileKindCount; ++kind) {
        const QString name = QString::fromUtf16(ValueFileKindNames[kind]);
        SCOPED_TRACE(name.toStdString());
        // Declared before the document, which is given its address, so it is destroyed after it.
        // Each kind gets a new service.
        TFakeJsbService sys;
        TJsbDocument doc
            = StartJsbDocument(&sys, nullptr, TValueFileKind(kind), doctest::FixturePath(name + ".xml"));
        EXPECT_EQ(doc.LoadReport, QString());
        ASSERT_TRUE(doc.Handler->ValueFile()->sd.EnableLog);
        // Defaults are no undoable step; the first edit is.
        EXPECT_EQ(doc.UndoRedo->TranCount(), 0);

        const QString golden = doctest::FixturePath(QStringLiteral("golden/%1.fields.txt").arg(name));
        // The first dump has to be taken before FillEverything, as it records the state straight
        // after the start.
        QString dump = DumpComputed(*doc.Handler);
        FillEverything(*doc.Handler);
        dump += QStringLiteral("-- filled\n") + DumpComputed(*doc.Handler);
        // With this variable set, the golden file is rewritten before it is compared, so such a
        // run records the current output. The inner scope closes the file, and its data is written
        // out before ReadText opens it.
        if (qEnvironmentVariableIsSet("TENVORA_WRITE_GOLDEN")) {
            QFile out(golden);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(dump.toUtf8());
        }
        EXPECT_EQ(dump, doctest::ReadText(golden));

        TDmlValue* vf = doc.Handler->ValueFile();
        // Opens a named step, so the change of the project name can be undone by itself. The
        // caption list holding only this entry shows that the filling above left no step behind.
        ASSERT_TRUE(vf->sd.CmdMgr()->StartTransaction(QStringLiteral("编辑"), nullptr, nullptr));
        doc.Handler->SaveValues(
            {{QString::fromUtf16(ProjectNameCodes[kind]), QStringLiteral("改名")}}, nullptr);
        EXPECT_EQ(doc.Handler->FindProjectName(), QStringLiteral("改名"));
        EXPECT_EQ(doc.UndoRedo->UndoMenuCaptions(), QStringList({"编辑"}));
        doc.UndoRedo->Undo();
        // Compared by inequality because the name before the edit comes from the kind's fixture
        // and from the filling.
        EXPECT_NE(doc.Handler->FindProjectName(), QStringLiteral("改名"));
    }
}

} // namespace
