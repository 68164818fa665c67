// The fixture of the measure and other-item tests: projects with the business objects of
// src/biz/data, a merger that records what it is asked to merge, a comparer that calls rows the
// same by their class and name, and a base-expression verifier for the lump-sum items.
#pragma once

#include "biz/file_datahandle_test_helpers.h"
#include "uBizCalcorSource.h"
#include "uBizDataRegistry.h"
#include "uFileDataImpRegistry.h"
#include "uPricingProjectBuilder.h"
#include "uSFDataSet.h"

#include <QRegularExpression>
#include <QStringList>
#include <utility>
#include <vector>

// What a bid-file copy hands to the merger: (operation, target, source).
struct TMergeCall {
    // Name of the merger method that was called.
    QString Op;
    // Null for MergeAll, which is given a source only.
    TSFRowItem* Dest = nullptr;
    TSFRowItem* Source = nullptr;
    // Filled by MergeQdZj; the other operations leave it at 0.
    int MatchPercent = 0;
};

// Changes no row: it logs each request and answers as if it had succeeded. The list belongs to the
// test and must outlive the merger.
class TRecordingMerger final : public IDataMerger {
public:
    explicit TRecordingMerger(std::vector<TMergeCall>& calls)
        : FCalls(calls)
    {
    }
    // Pairs the lists by index up to the shorter one. One target with no source logs nothing and
    // returns 0, so an empty log does not prove that Merge was not called.
    int Merge(const QList<TSFRowItem*>& dest, const QList<TSFRowItem*>& source, const TProgressEvent&) override
    {
        for (qsizetype i = 0; i < dest.size() && i < source.size(); ++i)
            FCalls.push_back({QStringLiteral("Merge"), dest[i], source[i]});
        return int(std::min(dest.size(), source.size()));
    }
    bool MergeAll(TSFRowItem* source, const TProgressEvent&) override
    {
        FCalls.push_back({QStringLiteral("MergeAll"), nullptr, source});
        return true;
    }
    // Logs the call whatever rows it gets, null included, unlike Merge.
    int MergeQdZj(TSFRowItem* dest, TSFRowItem* source, int matchPercent) override
    {
        FCalls.push_back({QStringLiteral("MergeQdZj"), dest, source, matchPercent});
        return 1;
    }

private:
    std::vector<TMergeCall>& FCalls;
};

// Rows are the same when their class and Mc agree.
class TMcComparer final : public IDataComparer {
public:
    bool SameAllField(TSFRowItem* a, TSFRowItem* b, bool forEdit, const TProgressEvent& p) override
    {
        return SameRow(a, b, forEdit, p);
    }
    // Differences below a row are ignored on purpose, so a comparison rests on the row itself.
    bool SameChildren(TSFRowItem*, TSFRowItem*, bool, const TProgressEvent&) override { return true; }
    bool SameRow(TSFRowItem* a, TSFRowItem* b, bool, const TProgressEvent&) override
    {
        // Compares class names, not class objects, because the two rows may come from different
        // files, each with its own class objects.
        if (!a || !b || a->ClassDef()->DefName() != b->ClassDef()->DefName())
            return false;
        TSFRowField* fa = a->GetFieldByName(QStringLiteral("Mc"));
        TSFRowField* fb = b->GetFieldByName(QStringLiteral("Mc"));
        // Rows without an Mc field are never the same, not even a row and itself.
        return fa && fb && a->GetPropAsString(fa) == b->GetPropAsString(fb);
    }
    int IndexOfDiffRow(const QList<TSFRowItem*>&, const QList<TSFRowItem*>&, bool, const TProgressEvent&) override
    {
        return -1;
    }
};

// Verifies sums of identifiers ("#GC.E1+#GC.E10*0.5"): an identifier must start with "#", a
// number must read as one; the print form shows each identifier by its caption.
class TSumVerifier final : public ISFCalcor, public IFeeExprVerifier {
public:
    // Refuses each calculation, so the class serves here as a verifier only.
    bool OnBeginCalc(TCalcTaskClass, uint16_t, TSBaseRowItem*) override { return false; }
    void OnCalcItem(TSBaseRowItem*) override { }
    void OnEndCalc(bool, int) override { }
    // Copies the operators and replaces each token between them. A failure at a later token leaves
    // the part already built in dyBds, so the text counts only when the answer is true.
    bool VerifyFyExpr(TSFRowItem* sender, const QString& expr, const TGetRetExprFunc& onGetRetExpr, QString& dyBds) override
    {
        dyBds.clear();
        if (expr.trimmed().isEmpty())
            return false;
        // A minus is always an operator: -1 starts with an empty token and is refused. Brackets
        // are not split off, so a token that begins with one fails as well.
        static const QRegularExpression separators(QStringLiteral("([+\\-*/])"));
        qsizetype from = 0;
        for (const QRegularExpressionMatch& m : separators.globalMatch(expr)) {
            if (!AddToken(sender, expr.mid(from, m.capturedStart() - from), onGetRetExpr, dyBds))
                return false;
            dyBds += m.captured();
            from = m.capturedEnd();
        }
        // The rest after the last operator, or the whole text when there is none. A trailing
        // operator leaves it empty, which AddToken refuses.
        return AddToken(sender, expr.mid(from), onGetRetExpr, dyBds);
    }

private:
    static bool AddToken(TSFRowItem* sender, const QString& token, const TGetRetExprFunc& onGetRetExpr, QString& out)
    {
        bool number = false;
        token.toDouble(&number);
        if (number) {
            out += token;
            return true;
        }
        // Tokens are not trimmed, so an identifier with a space before its # is refused.
        if (!token.startsWith(u'#'))
            return false;
        out += onGetRetExpr(sender, token, 0);
        return true;
    }
};

struct CsQtTest : PricingProjectTest {
    // Declared before the registry, whose merger factory keeps a reference to it. Members are
    // destroyed in reverse order, so the list also outlives the registry.
    std::vector<TMergeCall> mergeCalls;
    TFileDataImpRegistry registry = MakeRegistry(mergeCalls);

    static TFileDataImpRegistry MakeRegistry(std::vector<TMergeCall>& calls)
    {
        TFileDataImpRegistry r;
        InstallBizDataImps(r);
        // The factory runs later, when a file needs its merger, so it must hold the list by
        // reference. All projects of a test thus write to one log, in call order.
        r.Register<TFileDataSlot::DataMerger>(
            [&calls](TFileDataHandler&) { return std::make_shared<TRecordingMerger>(calls); });
        r.Register<TFileDataSlot::DataComparer>([](TFileDataHandler&) { return std::make_shared<TMcComparer>(); });
        return r;
    }
    std::unique_ptr<TFileDataHandler> Project(const QString& name, const TPricingGroupValues& values = {})
    {
        return NewProject(name, values, &registry);
    }

    // Counts nth down only on children of the wanted class: with nth = 1 the first match lowers it
    // to 0 and the second is returned. The class is looked up in fd, so fd must be the file the
    // parent belongs to. A null parent gives null, which lets calls be nested.
    static TSFRowItem* ChildOf(TFileDataHandler& fd, TSFRowItem* parent, ClassId id, int nth = 0)
    {
        for (int i = 0; parent && i < parent->Count(); ++i)
            if (parent->GetChildren(i)->SFClassDef() == fd.Class(id) && nth-- == 0)
                return parent->GetChildren(i);
        return nullptr;
    }
    // A missing row or field reads as an empty text, so an expected empty text cannot tell the two
    // apart from an empty value.
    static QString Text(TSFRowItem* row, const char* name)
    {
        TSFRowField* field = row ? row->GetFieldByName(QString::fromLatin1(name)) : nullptr;
        return field ? row->GetPropAsString(field) : QString();
    }

    // The tree below a row: "Class Field=value ..." lines of every non-empty stored or
    // calculated value but the project's own identities, indented by depth.
    static void Dump(TSFRowItem* row, QStringList& out, const QString& indent = {})
    {
        for (int i = 0; i < row->Count(); ++i) {
            TSFRowItem* c = row->GetChildren(i);
            TSFClass* cls = c->SFClassDef();
            QStringList values;
            for (int k = 0; k < cls->Count(); ++k) {
                auto* field = static_cast<TSFRowField*>(cls->Fields(k));
                const QString name = field->FieldName();
                // Aggregates and blobs are skipped too, so equal dumps say nothing about them.
                if (field->FieldType() == sftAggField || field->FieldType() == sftBlob || name == QLatin1String("Xh")
                    || name == QLatin1String("StoreAddr") || name == QLatin1String("Guid"))
                    continue;
                const QString text = c->GetPropAsString(field);
                // A field set to 0 or False looks the same as one never set.
                if (!text.isEmpty() && text != QStringLiteral("0") && text != QStringLiteral("False"))
                    values << name + u'=' + text;
            }
            // Sorting by text makes the line independent of the order in which the class lists its
            // fields.
            values.sort();
            out << indent + cls->DefName() + u' ' + values.join(u' ');
            Dump(c, out, indent + QStringLiteral("  "));
        }
    }
    // Starts at the children: the row itself gets no line, so comparing two dumps does not compare
    // the fields of the two top rows.
    static QStringList Dump(TSFRowItem* row)
    {
        QStringList out;
        Dump(row, out);
        return out;
    }
};
