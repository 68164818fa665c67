// Column definitions of the tree grid: per row class the field a column shows, its caption,
// width, layout and group header; and the grid's shown columns, each naming a definition.
#pragma once

#include "uSGridIntf.h"

#include <QFont>
#include <QStringList>

#include <memory>
#include <vector>

namespace grid {

class TSGrid;
class TSColDefs;

class TSColDef final : public ISColDef {
public:
    explicit TSColDef(TSColDefs* owner, int id);
    ~TSColDef();

    int _AddRef() override { return ++FRefCount; }
    int _Release() override { return --FRefCount; } // the collection owns the definition
    int RefCount() const { return FRefCount; }

    // The field of binding line `index` for rows of `cls`, none when the line names none.
    TIntf<ISRowField> GetFieldDefByClass(int index, ISClass* cls) const;
    TIntf<ISRowField> GetFieldDefByClass(ISClass* cls) override { return GetFieldDefByClass(0, cls); }
    const std::vector<std::vector<TIntf<ISRowField>>>& FieldsInfo() const { return FFieldsInfos; }

    int Id() const { return FId; }
    void SetId(int value) { FId = value; }
    const QString& Caption() const { return FCaption; }
    void SetCaption(const QString& value);
    const QStringList& BindFields() const { return FBindFields; }
    // Binds the new lines at once when the grid has a dataset (raising its errors).
    void SetBindFields(const QStringList& value);
    int Width() const { return FWidth; }
    void SetWidth(int value);
    // Store without telling the grid (fitting, interactive sizing, layout files).
    void SetWidthQuiet(int value);
    void SetVisibleQuiet(bool value) { FVisible = value; }
    bool Visible() const { return FVisible; }
    void SetVisible(bool value);
    bool TabStop() const { return FTabStop; }
    void SetTabStop(bool value);
    // Lines of cell widths separated by ";", cells by ","; 0 shares the rest of the width.
    const QString& Layout() const { return FLayout; }
    void SetLayout(const QString& value);
    // The cell widths of each layout line after distribution.
    const std::vector<std::vector<uint16_t>>& LayoutData() const { return FLayoutData; }
    QFont Font;
    int FontColor = 0; // the caption's text colour, 0x00BBGGRR (black)
    int Color = 16579836; // 0x00BBGGRR
    const QString& GroupCaption() const { return FGroupCaption; }
    void SetGroupCaption(const QString& value);
    bool Grouped() const { return FGrouped; }
    void SetGrouped(bool value);
    QFont GroupFont;
    int GroupColor = 16579836;
    int ColCountInGroup = 0;
    int GroupColumnNo = -1;
    int GHeight = 0;

    // Binds every line to the dataset's classes: "UnKnown ClassName: %s",
    // "UnKnown FieldName: %s.%s". Then parses and distributes the layout.
    bool BindToDataSet(ISDataSet* dataSet);
    void UnBind() { FFieldsInfos.clear(); }
    // Parses the layout (a non-number raises the conversion error) and shares out the widths.
    void ParseLayout();
    // Copies caption, width, binding lines, visibility, tab stop and layout text.
    void Assign(const TSColDef& source);

private:
    void Changed();
    TSColDefs* FOwner;
    int FRefCount = 1;
    int FId;
    std::vector<std::vector<TIntf<ISRowField>>> FFieldsInfos;
    QString FCaption;
    QStringList FBindFields;
    uint16_t FWidth = 50;
    bool FVisible = true;
    bool FTabStop = true;
    std::vector<std::vector<uint16_t>> FLayoutData;
    QString FLayout;
    QString FGroupCaption;
    bool FGrouped = false;
};

class TSColDefs final : public ISColDefs {
public:
    explicit TSColDefs(TSGrid* owner)
        : FOwner(owner)
    {
    }
    ~TSColDefs();
    int _AddRef() override { return -1; }
    int _Release() override { return -1; }

    TSGrid* Owner() const { return FOwner; }
    int Count() const { return int(FItems.size()); }
    int GetCount() override { return Count(); }
    TIntf<ISColDef> GetItems(int index) override { return Items(index); }
    TSColDef* Items(int index) const { return FItems.at(size_t(index)).get(); }
    // A new definition at the end with Id one above the largest.
    TSColDef* Add();
    void Delete(int index);
    void Clear();
    void Move(int from, int to);
    int IndexOf(const TSColDef* def) const;
    // The first definition with a binding entry equal to `bindF` (letter case ignored), -1.
    int IndexOfBindFields(const QString& bindF) const;
    int IndexOfColDefId(int id) const;
    // Copies every definition of `source` (see TSColDef::Assign).
    void Assign(const TSColDefs& source);

    void BeginUpdate() { ++FUpdateCount; }
    void EndUpdate();
    // Ends an update without telling the grid of the changes made meanwhile.
    void EndUpdateQuiet()
    {
        if (--FUpdateCount == 0)
            FPending = false;
    }
    // A definition changed: the grid takes a new Id and rebuilds its columns (not while updating).
    void Changed();

private:
    TSGrid* FOwner;
    std::vector<std::unique_ptr<TSColDef>> FItems;
    int FUpdateCount = 0;
    bool FPending = false;
};

// The grid's shown columns: column i shows definition DefCol(i).
class TSColumns {
public:
    explicit TSColumns(TSGrid* owner)
        : FOwner(owner)
    {
    }
    TSGrid* Owner() const { return FOwner; }
    int Count() const { return int(FDefCols.size()); }
    int DefCol(int index) const { return FDefCols.at(size_t(index)); }
    int Add(int defCol = -1)
    {
        FDefCols.push_back(defCol);
        return Count() - 1;
    }
    void Clear() { FDefCols.clear(); }
    int IndexOfColDef(int colDef) const;
    // "(" DefCol "-" caption ")", "***Invalid Index" past the definitions, empty unbound.
    QString DisplayName(int index) const;

private:
    TSGrid* FOwner;
    std::vector<int> FDefCols;
};

} // namespace grid
