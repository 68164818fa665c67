// The business object of fee templates (FyMbb): template keys that follow the row, the
// repaired specialty class, the rate list (FlList, percent) kept in step with the rate table
// (Flb, fractions), cloning, merging and renaming templates, loading them from the system
// library, copying a binding into another template set and resetting bindings.
#pragma once

#include "uFileDataImpBase.h"
#include "uIntf_FileDataImps.h"

#include <QList>
#include <QString>
#include <QStringList>

class TSFRowItem;

class TFyMbbDataImp final : public TFileDataImpBase, public IFyMbbDataImp {
public:
    explicit TFyMbbDataImp(TFileDataHandler& fileData);

    // Sets one rate in FlList and, divided by 100, in the rate table; whether the table's value
    // changed (false when the table is built from the list here or has no such field).
    bool SetFyMbFlz(TSFRowItem* fyMbb, const QString& flName, double fl);
    void UpdateFyMbFlz(TSFRowItem* fyMbb, const QString& flName, double fl) override
    {
        SetFyMbFlz(fyMbb, flName, fl);
    }
    bool AdjustFlz(TSFRowItem*& fyMbb, TSFRowItem* scopeRow, const QString& flName, double fl) override;
    TSFRowItem* CloneFyMb(TSFRowItem* fyMbb, int index) override;
    void RemoveNoUsedFyMb(const QStringList& keys) override;
    bool ReplaceBySamedFyMb(TSFRowItem*& fyMbb) override;
    void ReplaceFyMb(TSFRowItem* scopeRow, TSFRowItem* newFyMbb) override;
    TSFRowItem* GetFyMbOfNewFlz(TSFRowItem* fyMbb, const QString& flName, double fl) override;
    void FilterFyMbFlRowsByFyMbFlz(TSFRowItem* fyMbRoot, QList<TSFRowItem*>& categories) override;
    // jfMs: 0 whole project, 1 by division, 2 by unit price; zhDjKind: 0 standard, 1 all-in,
    // 2 all-in without tax.
    TSFRowItem* FindSysFyMb(TSFRowItem* gcRow, TSFRowItem* category, int jfMs, int zhDjKind) override;
    void LoadGcFyMb(TSFRowItem* fyMbRoot, const QString& fyMbKey) override;
    // Rebuilds the rate table from FlList after taking the rates the items use into the list.
    void FillFlb(TSFRowItem* fyMbb) override;
    // Loads the template of a category (`from` is the charging mode; mode 1 loads scope texts only).
    void LoadFromMbFl(TSFRowItem* fyMbb, TSFRowItem* category, int from, int mode) override;
    void CopyFyMbData(TSFRowItem* row, TSFRowItem* sourceFyMbb) override;
    void RenameFyMb(TSFRowItem* fyMbb) override;
    // Never merges nor renames: its entry test asks for a repaired class that differs from a
    // stored one, which the repaired class never is.
    bool MergeOrRenameFyMb(TSFRowItem* fyMbb) override;
    TSFRowItem* GetGlQdZyGcZgjFyMb(TSFRowItem* dwGc) override;
    TSFRowItem* GetGlQdZbClFyMb(TSFRowItem* dwGc) override;
    void ClearCustomedDefFyMb(TSFRowItem* parentRow, const QString& defMbKey) override;
    void UpdateFyXmExpr(TSFRowItem* fyMbb, TSFRowItem* fromFyXm, bool increase) override;
    void UpdateFyXmJssFlz(TSFRowItem* fyMbb, const QString& flName, double fl) override;
    TSFRowItem* InsertAt(TSFRowItem* fyMbb, TSFRowItem* parent, int index) override;

    // The template's specialty class, repaired from the matching categories when empty.
    QString RepairedGcLb(TSFRowItem* fyMbb);
    // Writes the rate table from a rate list text: entries "F<n>=<value>" with 1 <= n <= 50 set
    // field F<n> to value / 100; malformed entries are skipped and of duplicates the last wins.
    void WriteFlbFromList(TSFRowItem* fyMbb, const QStringList& entries);

private:
    bool IsTemplate(const TSFRowItem* row) const;
    TSFRowItem* ProvisionalTemplate(TSFRowItem* dwGc, const QString& name, bool keepTax);
    // A new template appended to the list, with its key.
    TSFRowItem* AppendTemplate(TSFRowItem* list);
};

// Resets the bindings of the fee tables below one project row to a default template key; the
// tables bound to numbered copies keep theirs.
class TFyMbReseter final : public TFileDataImpBase {
public:
    TFyMbReseter(TFileDataHandler& fileData, const QString& defMbKey);
    void ResetAsDwGc(TSFRowItem* dwGc);
    void ResetAsDxGc(TSFRowItem* dxGc);
    void ResetAsQtGc(TSFRowItem* qtGc);
    // Whether a class text is a numbered copy: its first "-" stands at the third character or
    // later and is followed by an integer above 0.
    static bool IsNumberedClass(const QString& gcLb);

private:
    void ResetBelow(TSFRowItem* root);
    void ResetRow(TSFRowItem* row);
    QString FDefMbKey;
};
