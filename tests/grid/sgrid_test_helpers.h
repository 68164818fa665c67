// A memory database and a tree grid bound to it, for the tree grid's tests: a "Project" root
// table and a "Node" table (Code, Name, Qty, Done with one check box, Flags with two), rows
// built from a short tree text.
#pragma once

#include "uSFDataSet.h"
#include "uSFDataSet_Field.h"
#include "uSFDataSet_Row.h"
#include "uSGrid.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTest>
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "../support/qt_print.h"

namespace sgridtest {

using namespace grid;

struct TTreeDb {
    TSFDataSet Ds {QStringLiteral("TreeDb")};
    TSFClass* Project;
    TSFClass* Node;
    TSFRowField* Code;
    TSFRowField* Name;
    TSFRowField* Qty;
    TSFRowField* Done;
    TSFRowField* Flags;
    TSFRowItem* Root = nullptr;
    // Check-box values by row and box.
    std::map<std::pair<TSBaseRowItem*, int>, bool> Checks;
    std::map<std::pair<TSBaseRowItem*, int>, bool> Disabled;

    TTreeDb()
    {
        Ds.Options.Include(sfoMemory);
        Project = TSFClass::CreateNew(&Ds, QStringLiteral("Project"));
        TSFRowField::CreateNew(Project, sftShortString, rfoData, QStringLiteral("Code"), {}, 20);
        Node = TSFClass::CreateNew(&Ds, QStringLiteral("Node"));
        Code = TSFRowField::CreateNew(Node, sftShortString, rfoData, QStringLiteral("Code"), {}, 20);
        Name = TSFRowField::CreateNew(Node, sftShortString, rfoData, QStringLiteral("Name"), {}, 40);
        Qty = TSFRowField::CreateNew(Node, sftFloat, rfoData, QStringLiteral("Qty"));
        Done = TSFRowField::CreateNew(Node, sftBoolean, rfoData, QStringLiteral("Done"));
        Flags = TSFRowField::CreateNew(Node, sftInteger, rfoData, QStringLiteral("Flags"));
        Done->CheckBoxItems().Add().Caption = QStringLiteral("完成");
        Flags->CheckBoxItems().Add().Caption = QStringLiteral("甲");
        Flags->CheckBoxItems().Add().Caption = QStringLiteral("乙");
        for (TSFRowField* f : {Done, Flags}) {
            f->SetCheckBoxVisible(true);
            f->OnGetCheckBoxValue = [this](TSRowField*, TSBaseRowItem* row, int i) {
                return Checks[{row, i}];
            };
            f->OnSetCheckBoxValue = [this](TSRowField*, TSBaseRowItem* row, int i, bool v) {
                Checks[{row, i}] = v;
            };
            f->OnGetCheckBoxEnabled = [this](TSRowField*, TSBaseRowItem* row, int i) {
                return !Disabled[{row, i}];
            };
        }
        // The check box says it all; the Boolean's own text stays out of the cell.
        Done->OnGetDrawText = [](TSRowField*, TSBaseRowItem*, const QString&) { return QString(); };
        Ds.Open();
        Root = Ds.CreateRoot(Project);
    }

    // A posted child of `parent` at `index` (-1: appended), expanded or not.
    TSFRowItem* Add(TSFRowItem* parent, const QString& code, bool expanded = true, int index = -1)
    {
        TSFRowItem* row = parent->Insert(index < 0 ? parent->Count() : index, Node, expanded);
        EXPECT_TRUE(Ds.Edit(row));
        row->SetPropAsString(Code, code);
        EXPECT_EQ(Ds.Post(), 0);
        return row;
    }

    // Builds children of `parent` from a text such as "A(A1,A2(A2a)),B"; a name ending in '-'
    // is collapsed (the '-' is dropped).
    void Build(TSFRowItem* parent, const QString& text)
    {
        int pos = 0;
        BuildAt(parent, text, pos);
    }

    TSFRowItem* Find(const QString& code) { return FindUnder(Root, code); }

private:
    void BuildAt(TSFRowItem* parent, const QString& text, int& pos)
    {
        while (pos < text.size()) {
            QString name;
            while (pos < text.size() && text[pos] != u',' && text[pos] != u'(' && text[pos] != u')')
                name += text[pos++];
            TSFRowItem* row = nullptr;
            if (!name.isEmpty()) {
                const bool collapsed = name.endsWith(u'-');
                row = Add(parent, collapsed ? name.chopped(1) : name, !collapsed);
            }
            if (pos < text.size() && text[pos] == u'(') {
                ++pos;
                BuildAt(row, text, pos);
            }
            if (pos < text.size() && text[pos] == u')') {
                ++pos;
                return;
            }
            if (pos < text.size() && text[pos] == u',')
                ++pos;
        }
    }
    TSFRowItem* FindUnder(TSFRowItem* row, const QString& code)
    {
        for (int i = 0; i < row->Count(); ++i) {
            TSFRowItem* child = row->GetChildren(i);
            if (child->GetPropAsString(Code) == code)
                return child;
            if (TSFRowItem* found = FindUnder(child, code))
                return found;
        }
        return nullptr;
    }
};

// The tree grid with its column-drag queries reachable.
class TTestSGrid : public TSGrid {
public:
    bool CanDropColumnForTest(int& from, int& to) { return CanDropColumn(from, to, QPoint()); }
    void ColumnMovedForTest(int from, int to) { ColumnMoved(from, to); }
    // The cells painted since the last clear, as (column, row).
    std::vector<std::pair<int, int>> Painted;

protected:
    void DrawCell(QPainter& p, int col, int row, const QRect& rect, TSSGridDrawState state) override
    {
        Painted.emplace_back(col, row);
        TSGrid::DrawCell(p, col, row, rect, state);
    }
};

// A grid over the database with a tree column "编码" (Code), "名称" (Name), "数量" (Qty), "完成"
// (Done) and "标记" (Flags); one fixed column (the row indicator) before them.
struct TGridFixture {
    TTreeDb Db;
    std::unique_ptr<TTestSGrid> Grid = std::make_unique<TTestSGrid>();

    explicit TGridFixture(const QString& tree = {}, bool bind = true)
    {
        if (!tree.isEmpty())
            Db.Build(Db.Root, tree);
        Grid->resize(520, 320);
        Grid->SetOptions(Grid->Options() | goEditing);
        AddColDef(QStringLiteral("Node.Code"), QStringLiteral("序"), 20);
        AddColDef(QStringLiteral("Node.Code"), QStringLiteral("编码"), 110);
        AddColDef(QStringLiteral("Node.Name"), QStringLiteral("名称"), 120);
        AddColDef(QStringLiteral("Node.Qty"), QStringLiteral("数量"), 60);
        AddColDef(QStringLiteral("Node.Done"), QStringLiteral("完成"), 60);
        AddColDef(QStringLiteral("Node.Flags"), QStringLiteral("标记"), 90);
        if (bind) {
            Grid->SetDataSet(&Db.Ds);
            Grid->SetFixedCols(1);
            Grid->SetLevelParent(Db.Root);
        }
    }
    ~TGridFixture() { Grid.reset(); }

    // Opens the editor of cell (col, row) with F2 and types `text` over its content; answers
    // whether the editor opened.
    bool TypeIntoCell(int col, int row, const QString& text)
    {
        Grid->GoToCell(col, row, true, true);
        QTest::keyClick(Grid.get(), Qt::Key_F2);
        QPlainTextEdit* editor = Grid->InplaceEditor();
        if (!editor || !editor->isVisible())
            return false;
        editor->selectAll();
        if (text.isEmpty())
            QTest::keyClick(editor, Qt::Key_Delete);
        else if (text.toLatin1() == text.toUtf8())
            QTest::keyClicks(editor, text);
        else
            editor->insertPlainText(text); // key clicks carry ASCII only
        return true;
    }

    // Shows the grid with the focus, so its editor may open.
    void Show()
    {
        Grid->show();
        Grid->activateWindow();
        Grid->setFocus();
        QApplication::processEvents();
    }

    TSColDef* AddColDef(const QString& bind, const QString& caption, int width)
    {
        TSColDef* def = Grid->ColDefs().Add();
        def->SetBindFields({bind});
        def->SetCaption(caption);
        def->SetWidth(width);
        return def;
    }

    // The codes of the visible rows, in order, joined with ",".
    QString Shown() const
    {
        QStringList codes;
        for (int i = 0; i < Grid->ViewList()->Count(); ++i)
            codes << RowCode(Grid->ViewList()->Items(i));
        return codes.join(u',');
    }
    QString RowCode(IBasicRow* row) const
    {
        auto* item = row ? dynamic_cast<TSFRowItem*>(row->GetObject()) : nullptr;
        if (item == Db.Root)
            return QStringLiteral("root");
        return item ? item->GetPropAsString(Db.Code) : QStringLiteral("-");
    }
    QString Current() const { return RowCode(Grid->SelectedIntf()); }
    int RowOf(const QString& code) { return Grid->ViewList()->FindAItem(Db.Find(code)) + 1; }
};

} // namespace sgridtest
