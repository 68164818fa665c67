// Random work on a file-backed database checked against a plain model: rows inserted, deleted,
// moved and edited, keys changed (and refused when taken), references edited, blobs written,
// replaced and freed, row and table formats set and cleared, full-text indexes built and
// deleted, undo and redo, queued work done at idle moments, saves and reopenings in memory or
// with a work folder, packed and unpacked, with free space purged at opening. After every step
// the row it touched, after every undo and redo the whole tree, and after every save and
// reopening everything (rows, blobs, formats, referrers, full-text indexes, and no stream record
// left without an owner) must match the model. Seeded; TENVORA_BLOB_MODEL_RUNS, _STEPS and _SEED
// set a larger budget. A failing run is shrunk to its shortest failing sequence of steps, which
// the failure prints.
#include "sf_blob_test_helpers.h"
#include "uFakeFileSystem.h"

#include <QElapsedTimer>
#include <deque>
#include <iostream>
#include <map>
#include <random>
#include <set>

namespace {

// Steps choose a name with B % 3 and the comparisons go through all three, so a name added here
// needs the modulus in both format steps changed as well.
const QString kFieldNames[] = {QString(), QStringLiteral("Qty"), QStringLiteral("Code")};

// A root table and a keyed item table whose rows refer to other items' keys through Expr and
// carry two blob fields.
struct TModelDb {
    TSFDataSet Ds {QStringLiteral("ModelDb")};
    TSFClass* Project;
    TSFClass* Item;
    TSFRowField* Code;
    TSFShortStringField* Expr;
    TSFRowField* Qty;
    TSFRowField* Blobs[2];

    // Every opening builds a new TModelDb, so the tables and fields are declared in the same way
    // before the saved file is read. A change here applies both to the creating run and to each
    // reopening.
    TModelDb()
    {
        Project = TSFClass::CreateNew(&Ds, QStringLiteral("Project"));
        TSFRowField::CreateNew(Project, sftShortString, rfoData, QStringLiteral("Title"), {}, 20);
        Item = TSFClass::CreateNew(&Ds, QStringLiteral("Item"));
        Code = TSFRowField::CreateNew(Item, sftShortString, rfoData, QStringLiteral("Code"), {}, 12);
        Expr = static_cast<TSFShortStringField*>(
            TSFRowField::CreateNew(Item, sftShortString, rfoData, QStringLiteral("Expr"), {}, 60));
        // Makes the keys named in Expr count as references. CompareAll checks them through
        // GetReferList and GetReferCount against what KeysOf reads from the same text.
        Expr->SetIsRefCalcExpr(true);
        Qty = TSFRowField::CreateNew(Item, sftFloat, rfoData, QStringLiteral("Qty"));
        Blobs[0] = TSFRowField::CreateNew(Item, sftBlob, rfoData, QStringLiteral("Memo"));
        Blobs[1] = TSFRowField::CreateNew(Item, sftBlob, rfoData, QStringLiteral("Pic"));
        // Makes Code the key, which is what lets the key step expect -100 when it posts a code
        // another row already has.
        Item->SetKeyFields(QStringLiteral("Code"));
        Ds.FiledHashSize = TSFDataSet::shsMini;
    }
};

struct TModelRow {
    // Taken from the database after the insertion and compared from then on, so a row must keep
    // its id through moves, undo, saves and reopenings.
    int64_t Id64 = 0;
    QString Code;
    QString Expr;
    double Qty = 0;
    // No value means the row has no blob in that field. A present but empty blob does not occur,
    // because Bytes yields at least one byte and WriteBlob uses empty data to free a blob.
    std::optional<QByteArray> Blobs[2];
    std::map<QString, int32_t> Formats; // by field name ("" the whole row): colour
    std::vector<TModelRow> Children;
};

// What undo and redo bring back: everything but the full-text indexes.
struct TModelState {
    std::vector<TModelRow> Rows;
    std::map<QString, int32_t> TableFormats;
};

// The keys an expression "A.Qty+B.Qty" refers to.
QStringList KeysOf(const QString& expr)
{
    QStringList keys;
    // "K3.Qty+K12.Qty" gives K3 and K12. An empty expression gives no keys, since empty parts are
    // skipped.
    for (const QString& item : expr.split(u'+', Qt::SkipEmptyParts))
        keys << item.left(item.lastIndexOf(u'.'));
    return keys;
}

QString Describe(const std::optional<QByteArray>& blob)
{
    // A size and a hash keep the failure text short. The comparison itself is made on the full
    // bytes.
    return blob ? QStringLiteral("%1 bytes (hash %2)").arg(blob->size()).arg(qHash(*blob))
                : QStringLiteral("none");
}

// The order matters: MakeSteps turns an index into kWeights straight into a kind. The fourteen
// weights belong to the kinds from skInsert to skIdle, and skSave must stay last because it is
// scheduled and not drawn.
enum TStepKind : uint8_t {
    skInsert,
    skDelete,
    skQty,
    skBlob,
    skFreeBlob,
    skExpr,
    skKey,
    skRowFormat,
    skTableFormat,
    skMove,
    skUndo,
    skRedo,
    skFullText,
    skIdle, // queued work (notifications, row writes) done as an idle moment does it
    skSave, // and, when C is odd, close and reopen
};

// One step: what it does is decided by its numbers against the state it meets, so that any
// subsequence of steps is a run of its own.
struct TStep {
    TStepKind Kind;
    // Raw random numbers, reduced by a modulus when the step is played. A picks the row, B mostly
    // a field, position or second row, and C mostly the value. They stay meaningful when earlier
    // steps are dropped, since they adapt to whatever the tree then holds.
    uint32_t A, B, C;
};

// The list depends on seed and count alone, so a failing run can be built again from its seed.
// Steps are drawn first and then bent towards situations that pure chance would seldom produce.
std::vector<TStep> MakeSteps(uint32_t seed, int count)
{
    std::mt19937 random(seed);
    // Relative weights of the kinds before skSave; saves come every 10 to 50 steps.
    static constexpr int kWeights[] = {14, 6, 5, 16, 5, 8, 6, 8, 6, 4, 10, 6, 2, 3};
    std::discrete_distribution<int> kind(std::begin(kWeights), std::end(kWeights));
    std::vector<TStep> steps;
    int nextSave = 10 + int(random() % 41);
    // Before the first blob the other owners of the blob index (reference lists, formats,
    // postings) take its first records.
    const int firstBlob = int(random() % 80);
    for (int i = 0; i < count; ++i) {
        // The braces fix the order of the draws from left to right, which the arguments of a
        // function call would not. A save step draws no kind, so moving a save shifts everything
        // drawn after it.
        TStep step {i == nextSave ? skSave : TStepKind(kind(random)), uint32_t(random()), uint32_t(random()),
            uint32_t(random())};
        if (step.Kind == skSave)
            nextSave = i + 10 + int(random() % 41);
        if (i == 0 && step.A % 4 != 0) {
            // Mostly a table format first: its blob takes the first record of the blob index
            // (else the lead blob of "BlobData" does, for good).
            step.Kind = skTableFormat;
        } else if (i < firstBlob) {
            // Up to firstBlob the blob steps are played as row formats, which keeps blobs out
            // while the other owners take records.
            if (step.Kind == skBlob || step.Kind == skFreeBlob)
                step.Kind = skRowFormat;
            // An insertion whose C is divisible by 3 also writes a blob, so adding 1 to C is
            // enough to prevent that.
            if (step.Kind == skInsert && step.C % 3 == 0)
                ++step.C; // no blob given with the new row
        } else if (!steps.empty() && step.Kind != skSave && step.A % 2 == 0) {
            // What frees records of the blob index is often followed by a small blob (one record
            // of the index), which once took the number freed first, 0, that a blob reference
            // reads as no blob.
            const TStepKind last = steps.back().Kind;
            if (last == skRowFormat || last == skTableFormat || last == skFreeBlob || last == skUndo
                || last == skDelete || last == skBlob) {
                step.Kind = skBlob;
                // Swaps the last two digits for C % 60, so that Bytes picks its smallest band,
                // which is below 60. 12387 becomes 12327: 87 is taken off and 27 put back. When C
                // % 60 is the larger, as for 205, the unsigned difference wraps and still gives
                // the right result, 225.
                step.C -= step.C % 100 - step.C % 60;
            }
        }
        steps.push_back(step);
    }
    return steps;
}

// Totals over the runs of one test, for the report of a long run.
struct TRunFigures {
    int64_t Steps = 0;
    int64_t Saves = 0;
    int64_t Reopens = 0;
    int64_t BlobsWritten = 0;
    int64_t UndosRedos = 0;
    int64_t Refusals = 0;
};

// One run: a new database file, the steps played on it and on the model.
class TModelRun {
public:
    // Use a new object for each Play: the model's rows, codes and full-text names are not reset at
    // its start, while the file system is new and empty. figures may be null, as it is for the
    // replays that should not count.
    TModelRun(uint32_t seed, TRunFigures* figures)
        : FSeed(seed)
        , FFigures(figures)
    {
    }

    // Plays the steps; the first mismatch or unexpected error, with the step's number, or none.
    // `log` receives what each step did.
    std::optional<QString> Play(const std::vector<TStep>& steps, QStringList* log)
    {
        FLog = log;
        platform::FakeFileSystem fs;
        // The fake file system lives only as long as this call, so FDb, a member that outlives it,
        // has to be destroyed at the end of Play and not with the object.
        platform::ScopedFileSystem scope(fs);
        fs.makeDirectories(QStringLiteral("/db"));
        fs.makeDirectories(kWork);
        FPath = QStringLiteral("/db/model.tvd");
        const bool encrypted = FSeed % 3 == 0;
        std::optional<QString> failure;
        try {
            // The seed also picks the form of the database: even seeds use a work folder, and
            // every third seed creates it encrypted. Seed 141 is encrypted and in memory, 140 is
            // neither.
            Open(FSeed % 2 == 0, pvsNever, encrypted);
            for (size_t i = 0; i < steps.size() && !failure; ++i) {
                FStepNo = int(i);
                failure = Step(steps[i]);
                // Counts every step played, including those that found nothing to do and the one
                // that failed a comparison.
                if (FFigures)
                    ++FFigures->Steps;
            }
        } catch (const std::exception& e) {
            // An exception is a failure like any mismatch, so Shrink can cut down a raising run
            // too. FStepNo still holds the step that raised.
            failure = QStringLiteral("raised: ") + QString::fromUtf8(e.what());
        }
        FDb.reset();
        if (failure)
            return QStringLiteral("step %1: %2").arg(FStepNo).arg(*failure);
        return std::nullopt;
    }

private:
    const QString kWork = QStringLiteral("/work");

    // Most steps write their note before touching the database, so in a failing run the last lines
    // of the log name the step that went wrong. Without a log the text is dropped.
    void Note(const QString& text)
    {
        if (FLog)
            FLog->append(QStringLiteral("%1: %2").arg(FStepNo).arg(text));
    }

    void Open(bool workFolder, TPurgeOnVoidSpace purge, bool encrypted = false)
    {
        FDb = std::make_unique<TModelDb>();
        TSFDataSet& ds = FDb->Ds;
        ds.DatabaseName = FPath;
        ds.WorkPath = kWork; // the undo log's files, and the work streams unless in memory
        if (workFolder)
            ds.Options.Exclude(sfoMemory);
        else
            ds.Options.Include(sfoMemory);
        // Asked for at the first opening only. The reopenings leave it out and must still read a
        // database that was created encrypted.
        if (encrypted)
            ds.Options.Include(sfoCreateEncrypted);
        ds.PurgeOnVoidSpace = purge;
        ds.Open();
        // A new file has no root and gets one here, while a reopened file brings its own. Logging
        // starts afterwards, so creating the root is not something that can be undone.
        if (!ds.SFRoot())
            ds.CreateRoot(FDb->Project);
        ds.EnableLog = true;
        // The undo history does not outlive a reopening. The model drops its own here, and the
        // CompareAll that follows expects both CanUndo and CanRedo to be false.
        FUndo.clear();
        FRedo.clear();
    }

    // ---- the model's rows, found by path (child indexes from the root)

    using TPath = std::vector<int>;
    // Parents come before their children. The path {1, 0} is the first child of the second row
    // under the root. path is a working buffer that each level restores before it returns, so the
    // caller gets it back as it was.
    void CollectPaths(const std::vector<TModelRow>& rows, TPath& path, std::vector<TPath>& paths) const
    {
        for (size_t i = 0; i < rows.size(); ++i) {
            path.push_back(int(i));
            paths.push_back(path);
            CollectPaths(rows[i].Children, path, paths);
            path.pop_back();
        }
    }
    std::vector<TPath> Paths() const
    {
        std::vector<TPath> paths;
        TPath path;
        CollectPaths(FState.Rows, path, paths);
        return paths;
    }
    // Walks all but the last index, so {2} gives the top rows and {2, 0} the children of the third
    // one. The reference holds until a vector on the way is changed or FState is replaced.
    std::vector<TModelRow>& SiblingsOf(const TPath& path)
    {
        std::vector<TModelRow>* rows = &FState.Rows;
        for (size_t i = 0; i + 1 < path.size(); ++i)
            rows = &(*rows)[size_t(path[i])].Children;
        return *rows;
    }
    TModelRow& ModelRow(const TPath& path) { return SiblingsOf(path)[size_t(path.back())]; }
    // Follows the same indexes through the database. An index that does not exist there gives
    // null, which CompareRow reports as a missing row. An empty path gives the root.
    TSFRowItem* DbRow(const TPath& path)
    {
        TSFRowItem* row = FDb->Ds.SFRoot();
        for (int index : path)
            row = row && index < row->Count() ? row->GetChildren(index) : nullptr;
        return row;
    }
    void ForEachModelRow(
        const std::vector<TModelRow>& rows, const std::function<void(const TModelRow&)>& fn) const
    {
        for (const TModelRow& row : rows) {
            fn(row);
            ForEachModelRow(row.Children, fn);
        }
    }

    // ---- undo history of the model

    void Begin()
    {
        // Each changing step begins exactly one transaction and saves one copy of the model, so
        // that one undo takes back the whole step. The copy has to be made before the step alters
        // FState.
        if (!FDb->Ds.CmdMgr()->StartTransaction(QStringLiteral("step"), nullptr, nullptr))
            throw Exception(QStringLiteral("no transaction begun"));
        FUndo.push_back(FState);
        // When a twenty-first state is added the oldest goes, so undo in the model can reach back
        // twenty steps.
        if (FUndo.size() > kUndoLimit)
            FUndo.pop_front();
    }
    // The step logged a change: what was undone cannot be redone any more.
    void Changed() { FRedo.clear(); }

    // ---- comparisons

    std::optional<QString> CompareRow(const TModelRow& model, TSFRowItem* row, bool withChildren)
    {
        if (!row)
            return QStringLiteral("row %1 missing").arg(model.Code);
        TModelDb& db = *FDb;
        const QString what = QStringLiteral("row %1 (id %2)").arg(model.Code).arg(model.Id64);
        if (row->Id64() != model.Id64)
            return what + QStringLiteral(": id %1").arg(row->Id64());
        if (row->GetPropAsString(db.Code) != model.Code)
            return what + QStringLiteral(": code %1").arg(row->GetPropAsString(db.Code));
        if (row->GetPropAsString(db.Expr) != model.Expr)
            return what
                + QStringLiteral(": expression %1, model %2").arg(row->GetPropAsString(db.Expr), model.Expr);
        // Comparing doubles exactly is sound here: the quantities are whole numbers divided by 4
        // or 8, which a double holds without rounding.
        if (row->GetPropAsFloat(db.Qty) != model.Qty)
            return what
                + QStringLiteral(": quantity %1, model %2").arg(row->GetPropAsFloat(db.Qty)).arg(model.Qty);
        for (int f = 0; f < 2; ++f) {
            const std::optional<QByteArray> blob = db.Ds.BlobContent(row, db.Blobs[f]);
            // Comparing the optionals tells a missing blob from a present one as well as checking
            // the bytes.
            if (blob != model.Blobs[f])
                return what
                    + QStringLiteral(": blob %1 is %2, model %3")
                          .arg(f)
                          .arg(Describe(blob), Describe(model.Blobs[f]));
        }
        for (const QString& name : kFieldNames) {
            TCellFormat format;
            const bool has = row->GetFormat(name, format);
            const auto it = model.Formats.find(name);
            // A format must be present in both or in neither, and the colours are compared only
            // when both have one.
            if (has != (it != model.Formats.end()) || (has && int32_t(format.Color) != it->second))
                return what
                    + QStringLiteral(": format \"%1\" %2, model %3")
                          .arg(name, has ? QString::number(format.Color) : QStringLiteral("none"),
                              it != model.Formats.end() ? QString::number(it->second)
                                                        : QStringLiteral("none"));
        }
        // The check after a single step stops here, at the row it touched. The children are left
        // for the full comparison after undo, redo, saves and reopenings.
        if (!withChildren)
            return std::nullopt;
        if (row->Count() != int(model.Children.size()))
            return what
                + QStringLiteral(": %1 children, model %2").arg(row->Count()).arg(model.Children.size());
        for (size_t i = 0; i < model.Children.size(); ++i)
            if (auto failure = CompareRow(model.Children[i], row->GetChildren(int(i)), true))
                return failure;
        return std::nullopt;
    }

    std::optional<QString> CompareTree()
    {
        TSFRowItem* root = FDb->Ds.SFRoot();
        if (root->Count() != int(FState.Rows.size()))
            return QStringLiteral("%1 rows under the root, model %2")
                .arg(root->Count())
                .arg(FState.Rows.size());
        for (size_t i = 0; i < FState.Rows.size(); ++i)
            if (auto failure = CompareRow(FState.Rows[i], root->GetChildren(int(i)), true))
                return failure;
        for (const QString& name : kFieldNames) {
            TCellFormat format;
            // For a table the answer is read from Defines() of the returned format, not from a
            // result as for rows.
            FDb->Item->GetFormat(name, format);
            const auto it = FState.TableFormats.find(name);
            if (format.Defines() != (it != FState.TableFormats.end())
                || (format.Defines() && int32_t(format.Color) != it->second))
                return QStringLiteral("table format \"%1\" differs").arg(name);
        }
        // Only whether there is something to undo or redo is compared here. The depth shows when
        // the undo and redo steps are played, since the answer must then agree with the model's
        // stacks.
        if (FDb->Ds.CmdMgr()->CanUndo() != !FUndo.empty() || FDb->Ds.CmdMgr()->CanRedo() != !FRedo.empty())
            return QStringLiteral("undo %1 / redo %2, model %3 / %4")
                .arg(FDb->Ds.CmdMgr()->CanUndo())
                .arg(FDb->Ds.CmdMgr()->CanRedo())
                .arg(FUndo.size())
                .arg(FRedo.size());
        return std::nullopt;
    }

    // Everything: the tree, the referrers of every key ever used, the full-text indexes, and
    // no record of the blob, format and index streams without an owner.
    std::optional<QString> CompareAll()
    {
        if (auto failure = CompareTree())
            return failure;
        TSFDataSet& ds = FDb->Ds;
        // Built from the text of the model's expressions, so a key that no row has any more still
        // keeps its referrers for as long as an expression names it.
        std::map<QString, std::set<int64_t>> referrers;
        ForEachModelRow(FState.Rows, [&](const TModelRow& row) {
            for (const QString& key : KeysOf(row.Expr))
                referrers[key].insert(row.Id64);
        });
        // Goes through every code ever handed out, so keys without any referrer are checked too:
        // looking one up in the map adds an empty set, and the database must then answer zero.
        for (const QString& key : FCodes) {
            std::set<int64_t> found;
            for (TSFRowItem* row : ds.GetReferList(key))
                found.insert(row->Id64());
            if (found != referrers[key] || ds.GetReferCount(key) != int(referrers[key].size()))
                return QStringLiteral("referrers of %1: %2, model %3")
                    .arg(key)
                    .arg(found.size())
                    .arg(referrers[key].size());
        }
        QStringList names = ds.GetFulltextIndexNames().split(u';', Qt::SkipEmptyParts);
        // The set keeps the model's names in order, so the names read from the database are sorted
        // before the lists are compared.
        names.sort();
        if (names != QStringList(FFullText.begin(), FFullText.end()))
            return QStringLiteral("full-text indexes %1, model %2")
                .arg(names.join(u','), QStringList(FFullText.begin(), FFullText.end()).join(u','));
        return CompareRecords();
    }

    std::optional<QString> CompareRecords()
    {
        TSFDataSet& ds = FDb->Ds;
        int blobPieces = 0;
        int formatPieces = 0;
        ForEachModelRow(FState.Rows, [&](const TModelRow& row) {
            for (const auto& blob : row.Blobs)
                blobPieces += blob ? BlobPieces(blob->size(), 1024) : 0;
            formatPieces += BlobPieces(int64_t(row.Formats.size()) * int64_t(sizeof(TCellFormat)), 96);
        });
        // Table formats lie in the same stream as row formats, so they join the same total. A
        // negative record number means the table has nothing stored.
        for (TSFClass* cls : {FDb->Project, FDb->Item})
            if (ds.ClassFormatRecNo(cls) >= 0)
                formatPieces += BlobPieces(TSFDataSet::ClassFormatBytes(cls).size(), 96);
        if (ds.HasOthersStream(orfBlobData)) {
            TSDSRecordFile& blobs = ds.OthersStream(orfBlobData);
            int directory = 0;
            // The full-text directory is itself a blob in this stream. Its size is not known to
            // the model, so it is read back and turned into a number of pieces.
            if (ds.FTIndexInfoRec() > 0) {
                TSStream bytes(std::make_unique<TSMemoryFile>());
                directory
                    = BlobPieces(blobs.ReadBlobData(ds.FTIndexInfoRec(), bytes, ds.BlobIndexStream()), 1024);
            }
            // The 1 is the lead blob. With five pieces of row blobs and a directory of one piece
            // the stream must hold seven records. More means that something was freed without
            // giving its records back, fewer that records are shared or lost.
            if (blobs.Count() != 1 + blobPieces + directory)
                return QStringLiteral(
                    "BlobData holds %1 records, the lead blob, the blobs and the directory %2")
                    .arg(blobs.Count())
                    .arg(1 + blobPieces + directory);
        } else if (blobPieces > 0) {
            return QStringLiteral("no BlobData");
        }
        // A missing stream counts as zero records, which is right only if no row or table has a
        // format.
        const int formatRecords
            = ds.HasOthersStream(orfRowFormat) ? ds.OthersStream(orfRowFormat).Count() : 0;
        if (formatRecords != formatPieces)
            return QStringLiteral("RowFormat holds %1 records, the formats %2")
                .arg(formatRecords)
                .arg(formatPieces);
        if (!ds.HasOthersStream(orfIndex))
            return std::nullopt;
        int pieces = 0;
        for (TOthersRecFileEnum n : {orfRefData, orfBlobData, orfRowFormat, orfFullTextData})
            if (ds.HasOthersStream(n) && ds.OthersStream(n).Indexed())
                pieces += ds.OthersStream(n).Count();
        TSDSRecordFile& index = ds.OthersStream(orfIndex);
        // Beyond one index record per piece, only a record 0 kept out of use.
        const bool zeroLive = RecordLive(index, 0);
        // With 12 pieces a count of 12 passes, 13 passes only while record 0 is live, and 14
        // fails.
        if (index.Count() != pieces && !(index.Count() == pieces + 1 && zeroLive))
            return QStringLiteral("IdxOfBlob holds %1 records, the pieces %2").arg(index.Count()).arg(pieces);
        return std::nullopt;
    }

    // ---- the steps

    QByteArray Bytes(uint32_t seed) const
    {
        // The last two digits choose the size range and the rest the size within it: 60 in 100
        // give 1 to 1020 bytes, 30 give 1021 to 5020, 8 give 5001 to 30000 and 2 give 30001 to
        // 250000. For 12327 the band is 27 and the size 1 + 123, so 124 bytes.
        const uint32_t band = seed % 100;
        const int size = band < 60 ? 1 + int(seed / 100 % 1020)
            : band < 90            ? 1021 + int(seed / 100 % 4000)
            : band < 98            ? 5001 + int(seed / 100 % 25000)
                                   : 30001 + int(seed / 100 % 220000);
        QByteArray bytes(size, Qt::Uninitialized);
        // The content follows from the seed alone, so replaying a step writes the same bytes. The
        // unsigned arithmetic is meant to wrap, and each byte is the top one of the state.
        uint32_t x = seed * 2654435761u + 1;
        for (char& c : bytes) {
            x = x * 1664525u + 1013904223u;
            c = char(x >> 24);
        }
        return bytes;
    }

    // Codes are never handed out twice. The counter and FCodes lie outside TModelState, so undoing
    // an insertion does not free its code, and a later redo cannot collide with a newer row.
    QString NewCode()
    {
        const QString code = QStringLiteral("K%1").arg(FNextCode++);
        FCodes.insert(code);
        return code;
    }

    // Without bytes an empty buffer is saved, which frees the blob. The caller must have begun the
    // transaction. The model changes only after SaveBlob has succeeded.
    std::optional<QString> WriteBlob(const TPath& path, int field, const std::optional<QByteArray>& bytes)
    {
        TModelDb& db = *FDb;
        TSFRowItem* row = DbRow(path);
        QBuffer buffer;
        buffer.setData(bytes.value_or(QByteArray()));
        buffer.open(QIODevice::ReadOnly);
        if (!db.Ds.SaveBlob(buffer, row, db.Blobs[field]))
            return QStringLiteral("SaveBlob answered false");
        ModelRow(path).Blobs[field] = bytes;
        if (FFigures && bytes)
            ++FFigures->BlobsWritten;
        return std::nullopt;
    }

    // Edits `row`, lets `set` change it and posts without raising: none when the post answers
    // `expected` (0 done, -100 a key taken).
    std::optional<QString> EditAndPost(TSFRowItem* row, const std::function<void()>& set, int expected = 0)
    {
        if (!FDb->Ds.Edit(row))
            return QStringLiteral("Edit refused");
        set();
        // The answer is compared with what the model predicts, so a key that is accepted though
        // taken fails just as an unexpected refusal does.
        if (const int result = FDb->Ds.TryPost(); result != expected)
            return QStringLiteral("post answered %1").arg(result);
        return std::nullopt;
    }

    std::optional<QString> Step(const TStep& step)
    {
        TModelDb& db = *FDb;
        TSFDataSet& ds = db.Ds;
        const std::vector<TPath> paths = Paths();
        const bool anyRow = !paths.empty();
        // An empty tree gives an empty path, which has no last index, so each kind that needs a
        // row tests anyRow before using it.
        const TPath path = anyRow ? paths[step.A % paths.size()] : TPath();
        std::optional<TPath> touched;
        switch (step.Kind) {
        case skInsert: {
            // One choice more than there are rows, with 0 standing for the root. With four rows
            // and A = 13 the pick is 3, the third row in path order.
            const size_t parentPick = step.A % (paths.size() + 1);
            TPath parentPath = parentPick == 0 ? TPath() : paths[parentPick - 1];
            std::vector<TModelRow>& siblings
                = parentPath.empty() ? FState.Rows : ModelRow(parentPath).Children;
            // Runs from 0 up to and including the number of siblings, so a row can also be added
            // at the end.
            const int index = int(step.B % (siblings.size() + 1));
            TSFRowItem* parent = parentPath.empty() ? ds.SFRoot() : DbRow(parentPath);
            TModelRow model;
            model.Code = NewCode();
            model.Qty = double(step.C % 1000) / 4;
            Note(QStringLiteral("insert %1 at %2 under %3")
                     .arg(model.Code)
                     .arg(index)
                     .arg(parentPath.empty() ? QStringLiteral("the root") : ModelRow(parentPath).Code));
            Begin();
            TSFRowItem* row = parent->Insert(index, db.Item);
            // Insertion, edit and the blob further down share the transaction begun above, so one
            // undo must remove all three together.
            if (auto failure = EditAndPost(row, [&] {
                    row->SetPropAsString(db.Code, model.Code);
                    row->SetPropAsFloat(db.Qty, model.Qty);
                }))
                return failure;
            // The id is the one value the model takes from the database. It has to be copied
            // before the model row is inserted among its siblings.
            model.Id64 = row->Id64();
            siblings.insert(siblings.begin() + index, model);
            Changed();
            TPath newPath = parentPath;
            newPath.push_back(index);
            // Uses the path of the new row, which is valid only now that the model holds it too.
            // No second transaction is begun.
            if (step.C % 3 == 0) { // and given a file at once
                const QByteArray bytes = Bytes(step.C);
                Note(QStringLiteral("  with a blob of %1 bytes").arg(bytes.size()));
                if (auto failure = WriteBlob(newPath, 0, bytes))
                    return failure;
            }
            touched = newPath;
            break;
        }
        case skDelete: {
            if (!anyRow)
                return std::nullopt;
            Note(QStringLiteral("delete %1 with its subtree").arg(ModelRow(path).Code));
            Begin();
            TSFRowItem* row = DbRow(path);
            // The database deletes the whole subtree, and erasing the model row drops its children
            // in the same way. There is no row left to compare, so touched stays unset.
            row->SFParent()->DeleteItem(path.back());
            std::vector<TModelRow>& siblings = SiblingsOf(path);
            siblings.erase(siblings.begin() + path.back());
            Changed();
            break;
        }
        case skQty: {
            if (!anyRow)
                return std::nullopt;
            TModelRow& model = ModelRow(path);
            const double qty = double(step.B % 100000) / 8;
            // Leaving before Begin matters: setting the same value would put a step on the undo
            // stack that changes nothing.
            if (qty == model.Qty)
                return std::nullopt;
            Note(QStringLiteral("quantity of %1 := %2").arg(model.Code).arg(qty));
            Begin();
            TSFRowItem* row = DbRow(path);
            if (auto failure = EditAndPost(row, [&] { row->SetPropAsFloat(db.Qty, qty); }))
                return failure;
            model.Qty = qty;
            Changed();
            touched = path;
            break;
        }
        case skBlob: {
            if (!anyRow)
                return std::nullopt;
            const int field = int(step.B % 2);
            QByteArray bytes = Bytes(step.C);
            // The same bytes as before would not be a change, so one more byte makes sure that the
            // blob is replaced.
            if (ModelRow(path).Blobs[field] == bytes)
                bytes.append('x');
            Note(QStringLiteral("blob %1 of %2 := %3 bytes")
                     .arg(field)
                     .arg(ModelRow(path).Code)
                     .arg(bytes.size()));
            Begin();
            if (auto failure = WriteBlob(path, field, bytes))
                return failure;
            Changed();
            touched = path;
            break;
        }
        case skFreeBlob: {
            if (!anyRow)
                return std::nullopt;
            const int field = int(step.B % 2);
            if (!ModelRow(path).Blobs[field])
                return std::nullopt;
            Note(QStringLiteral("blob %1 of %2 freed").arg(field).arg(ModelRow(path).Code));
            Begin();
            if (auto failure = WriteBlob(path, field, std::nullopt))
                return failure;
            Changed();
            touched = path;
            break;
        }
        case skExpr: {
            if (!anyRow)
                return std::nullopt;
            TModelRow& model = ModelRow(path);
            // Taken from all codes ever used, so expressions also refer to rows that were deleted
            // or renamed. An existing row guarantees at least one code, which the modulus below
            // needs.
            const std::vector<QString> codes(FCodes.begin(), FCodes.end());
            QStringList items;
            // Takes up to two keys, with the division by 7 giving another pick for the second.
            // With ten codes and C = 45 the picks are 5 and then 6. The row's own key and repeats
            // are skipped, so the result may be empty, which clears the expression.
            for (uint32_t n = step.B % 3, pick = step.C; n > 0; --n, pick /= 7) {
                const QString key = codes[pick % codes.size()];
                if (key != model.Code && !items.contains(key + QStringLiteral(".Qty")))
                    items << key + QStringLiteral(".Qty");
            }
            const QString expr = items.join(u'+');
            if (expr == model.Expr)
                return std::nullopt;
            Note(QStringLiteral("expression of %1 := %2").arg(model.Code, expr));
            Begin();
            TSFRowItem* row = DbRow(path);
            if (auto failure = EditAndPost(row, [&] { row->SetPropAsString(db.Expr, expr); }))
                return failure;
            model.Expr = expr;
            Changed();
            touched = path;
            break;
        }
        case skKey: {
            if (!anyRow)
                return std::nullopt;
            TModelRow& model = ModelRow(path);
            const TModelRow& other = ModelRow(paths[step.B % paths.size()]);
            // Three times in ten the code of another row is tried. If both picks land on the same
            // row the code is its own and not a clash, so a new one is used.
            const bool taken = step.C % 10 < 3 && other.Code != model.Code;
            const QString code = taken ? other.Code : NewCode();
            Note(QStringLiteral("key of %1 := %2%3")
                     .arg(model.Code, code, taken ? QStringLiteral(" (taken)") : QString()));
            Begin();
            TSFRowItem* row = DbRow(path);
            if (auto failure = EditAndPost(
                    row, [&] { row->SetPropAsString(db.Code, code); }, taken ? -100 : 0))
                return failure;
            // After a refusal the model keeps the old code, so the comparison at the end of the
            // step expects the row to show its old key again.
            if (taken) {
                if (FFigures)
                    ++FFigures->Refusals;
            } else {
                // Expressions in other rows that name the old key are left as they are in the
                // model, so the database must not rewrite them either.
                model.Code = code;
                Changed();
            }
            touched = path;
            break;
        }
        case skRowFormat: {
            if (!anyRow)
                return std::nullopt;
            TModelRow& model = ModelRow(path);
            const QString& name = kFieldNames[step.B % 3];
            // Clearing needs an existing format, and then happens three times in ten. Otherwise a
            // colour from 1 to 0xFFFFFF is set, never 0.
            const bool clear = model.Formats.count(name) && step.C % 10 < 3;
            const int32_t color = int32_t(step.C % 0xFFFFFF) + 1;
            if (!clear && model.Formats.count(name) && model.Formats[name] == color)
                return std::nullopt;
            Note(clear ? QStringLiteral("format \"%1\" of %2 cleared").arg(name, model.Code)
                       : QStringLiteral("format \"%1\" of %2 := %3").arg(name, model.Code).arg(color));
            Begin();
            TSFRowItem* row = DbRow(path);
            if (clear) {
                row->DeleteFormat(name);
                model.Formats.erase(name);
            } else {
                row->SetFormat(CellFormat(name, color));
                model.Formats[name] = color;
            }
            Changed();
            touched = path;
            break;
        }
        case skTableFormat: {
            const QString& name = kFieldNames[step.B % 3];
            const bool clear = FState.TableFormats.count(name) && step.C % 10 < 3;
            const int32_t color = int32_t(step.C % 0xFFFFFF) + 1;
            if (!clear && FState.TableFormats.count(name) && FState.TableFormats[name] == color)
                return std::nullopt;
            Note(clear ? QStringLiteral("table format \"%1\" cleared").arg(name)
                       : QStringLiteral("table format \"%1\" := %2").arg(name).arg(color));
            Begin();
            if (clear) {
                db.Item->DeleteFormat(name);
                FState.TableFormats.erase(name);
            } else {
                db.Item->SetFormat(CellFormat(name, color));
                FState.TableFormats[name] = color;
            }
            Changed();
            // A table format belongs to no row, so nothing is compared at once. CompareTree looks
            // at it after the next undo, redo or save.
            break;
        }
        case skMove: {
            if (!anyRow)
                return std::nullopt;
            std::vector<TModelRow>& siblings = SiblingsOf(path);
            const int to = int(step.B % siblings.size());
            if (to == path.back())
                return std::nullopt;
            Note(QStringLiteral("%1 moved from %2 to %3")
                     .arg(siblings[size_t(path.back())].Code)
                     .arg(path.back())
                     .arg(to));
            Begin();
            DbRow(path)->SFParent()->ItemMoveTo(path.back(), to);
            TModelRow moved = std::move(siblings[size_t(path.back())]);
            // Erasing before inserting makes the target the final position, as ItemMoveTo takes
            // it: a,b,c with 0 moved to 2 becomes b,c and then b,c,a.
            siblings.erase(siblings.begin() + path.back());
            siblings.insert(siblings.begin() + to, std::move(moved));
            Changed();
            break;
        }
        case skUndo:
        case skRedo: {
            const bool undo = step.Kind == skUndo;
            Note(undo ? QStringLiteral("undo") : QStringLiteral("redo"));
            const bool done = undo ? ds.CmdMgr()->Undo() : ds.CmdMgr()->Redo();
            std::deque<TModelState>& from = undo ? FUndo : FRedo;
            std::deque<TModelState>& to = undo ? FRedo : FUndo;
            // Undo or redo must succeed exactly when the model has a state to go to. If neither
            // has one, the step ends without a change.
            if (done != !from.empty())
                return QStringLiteral("%1 answered %2").arg(undo ? "undo" : "redo").arg(done);
            if (!done)
                return std::nullopt;
            // The present state goes onto the opposite stack before it is replaced, so that a redo
            // after an undo comes back to it. The order of these moves matters, because FState is
            // empty in between.
            to.push_back(std::move(FState));
            if (to.size() > kUndoLimit)
                to.pop_front();
            FState = std::move(from.back());
            from.pop_back();
            if (FFigures)
                ++FFigures->UndosRedos;
            // An undo can touch any part of the tree, so all of it is compared, not one row.
            return CompareTree();
        }
        case skFullText: {
            const QString name = QStringLiteral("I%1").arg(step.B % 4);
            LoadAll();
            // Four names are shared by all full-text steps. One that already exists is deleted
            // when C is even and built again over the old one when it is odd. No transaction is
            // begun, so the undo history stays as it was.
            if (FFullText.count(name) && step.C % 2 == 0) {
                Note(QStringLiteral("full-text index %1 deleted").arg(name));
                ds.DeleteFulltextIndex(name);
                FFullText.erase(name);
            } else {
                Note(QStringLiteral("full-text index %1 built").arg(name));
                ds.BuildFullTextIndex(name, QStringLiteral("Item,Code"));
                FFullText.insert(name);
            }
            break;
        }
        case skIdle:
            Note(QStringLiteral("idle"));
            ds.ProcessTasks();
            break;
        case skSave:
            return SaveAndReopen(step);
        }
        if (touched)
            if (auto failure = CompareRow(ModelRow(*touched), DbRow(*touched), false))
                return failure;
        return std::nullopt;
    }

    // Rows still on file are loaded (a full-text build numbers the whole tree).
    void LoadAll() { FDb->Ds.LoadAllStubs(); }

    std::optional<QString> SaveAndReopen(const TStep& step)
    {
        TSFDataSet& ds = FDb->Ds;
        // Queued work may still write rows, so it is done before Edited is read. Otherwise the
        // expected answer of the save could be wrong.
        ds.ProcessTasks();
        const bool edited = ds.Edited();
        const TSFDataSet::TSaveResult result = ds.SaveToDatabase();
        Note(QStringLiteral("save"));
        if (result != (edited ? TSFDataSet::TSaveResult::Saved : TSFDataSet::TSaveResult::NothingToSave))
            return QStringLiteral("save answered %1 (edited %2)").arg(int(result)).arg(edited);
        if (FFigures)
            ++FFigures->Saves;
        if (auto failure = CompareAll())
            return QStringLiteral("after the save: ") + *failure;
        // An even C stays with the open database, and one in three of those saves is followed by a
        // purge. An odd C closes and reopens.
        if (step.C % 2 == 0) {
            if (step.B % 3 != 0)
                return std::nullopt;
            // Compacted now; the next save writes every stream anew.
            Note(QStringLiteral("purged"));
            // Compaction must not alter content or the number of live records, so the full
            // comparison is made again at once.
            ds.Purge();
            return CompareAll();
        }
        // The other form now and then, written from the saved database.
        if (step.B % 5 == 0) {
            // An unpacked set keeps the main file's name, in a folder of its own.
            const bool packed = ds.PackedMode;
            const QString folder = QStringLiteral("/db/%1%2").arg(packed ? "u" : "p").arg(FStepNo);
            // Keeps the file name and changes the folder: /db/model.tvd unpacked at step 37
            // becomes /db/u37/model.tvd. The step number keeps the folders of one run apart.
            const QString next = folder + u'/' + FPath.section(u'/', -1);
            Note(packed ? QStringLiteral("unpacked") : QStringLiteral("packed"));
            const bool written = packed ? ds.DatabaseUnpackTo(folder) : ds.DatabasePackAs(next);
            if (!written)
                return QStringLiteral("the other form was not written");
            // From here on the run works on the newly written form, so the reopening below tests
            // that it can be read back.
            FPath = next;
        }
        static constexpr TPurgeOnVoidSpace kPurges[]
            = {pvsNever, pvs30Percent, pvs50Percent, pvs70Percent, pvs90Percent};
        const bool workFolder = step.A % 2 == 0;
        // Dividing by 2 first keeps the purge level independent of the work folder choice. A = 7
        // gives in memory, then 3, which is pvs70Percent.
        const TPurgeOnVoidSpace purge = kPurges[step.A / 2 % 5];
        Note(QStringLiteral("reopened %1, purging at %2")
                 .arg(workFolder ? "with a work folder" : "in memory")
                 .arg(int(purge)));
        // The old dataset must let go of the file before another one opens it. FState is kept, and
        // what the new dataset reads is measured against it.
        FDb.reset();
        Open(workFolder, purge);
        if (FFigures)
            ++FFigures->Reopens;
        if (auto failure = CompareAll())
            return QStringLiteral("after reopening: ") + *failure;
        return std::nullopt;
    }

    static constexpr size_t kUndoLimit = 20;
    const uint32_t FSeed;
    TRunFigures* FFigures;
    QStringList* FLog = nullptr;
    std::unique_ptr<TModelDb> FDb;
    QString FPath;
    int FStepNo = 0;
    TModelState FState;
    std::deque<TModelState> FUndo;
    std::deque<TModelState> FRedo;
    // Kept apart from FState because undo and redo leave full-text indexes alone, while a
    // reopening must bring them back.
    std::set<QString> FFullText;
    std::set<QString> FCodes;
    int FNextCode = 1;
};

// The steps of a failing run cut down while it still fails: halves, quarters and so on down
// to single steps are dropped in turn (at most `budget` replays).
std::vector<TStep> Shrink(uint32_t seed, std::vector<TStep> steps, int budget)
{
    // For 250 steps the chunks are 125, 62, 31, 15, 7, 3 and 1. The budget is checked in both
    // loops, so a long run stops with the shortest sequence found so far.
    for (size_t chunk = steps.size() / 2; chunk >= 1 && budget > 0; chunk /= 2) {
        for (size_t start = 0; start < steps.size() && budget > 0;) {
            std::vector<TStep> shorter = steps;
            shorter.erase(shorter.begin() + qsizetype(start),
                shorter.begin() + qsizetype(std::min(steps.size(), start + chunk)));
            --budget;
            // Any failure counts, even one that differs from the first. After a successful cut
            // start stays where it is, because the following steps have moved into the gap.
            // Otherwise it passes over the chunk.
            if (TModelRun(seed, nullptr).Play(shorter, nullptr))
                steps = std::move(shorter);
            else
                start += chunk;
        }
    }
    return steps;
}

int EnvOr(const char* name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    // An unset variable, text that is not a number, zero and negative values all give the
    // fallback.
    return ok && value > 0 ? value : fallback;
}

} // namespace

TEST(SFBlobModel, RandomWorkMatchesAPlainModelAfterEverySaveAndReopening)
{
    // Six consecutive seeds cover every combination of work folder or memory with encrypted or
    // not, since those follow from the seed modulo 2 and 3.
    const int runs = EnvOr("TENVORA_BLOB_MODEL_RUNS", 6);
    const int stepsPerRun = EnvOr("TENVORA_BLOB_MODEL_STEPS", 250);
    const int firstSeed = EnvOr("TENVORA_BLOB_MODEL_SEED", 140);
    TRunFigures figures;
    int mismatches = 0;
    QElapsedTimer timer;
    timer.start();
    for (int run = 0; run < runs; ++run) {
        const uint32_t seed = uint32_t(firstSeed + run);
        const std::vector<TStep> steps = MakeSteps(seed, stepsPerRun);
        const std::optional<QString> failure = TModelRun(seed, &figures).Play(steps, nullptr);
        if (!failure)
            continue;
        ++mismatches;
        QStringList log;
        const std::vector<TStep> shortest = Shrink(seed, steps, 400);
        // Shrinking keeps no log, so the shortest sequence is played once more to record what its
        // steps did.
        const std::optional<QString> shortFailure = TModelRun(seed, nullptr).Play(shortest, &log);
        // A mismatch is reported without ending the test, so the remaining seeds still run. To
        // look at one seed alone, set TENVORA_BLOB_MODEL_SEED to it and TENVORA_BLOB_MODEL_RUNS to
        // 1.
        ADD_FAILURE() << "seed " << seed << ": " << failure->toStdString() << "\nshortest failing sequence ("
                      << shortest.size() << " steps): " << shortFailure.value_or("passes").toStdString()
                      << "\n"
                      << log.join(u'\n').toStdString();
    }
    // The figures cover the first play of each seed and leave out the replays made while
    // shrinking, which are given no figures to add to.
    std::cout << "[ figures  ] runs " << runs << " from seed " << firstSeed << ", steps " << figures.Steps
              << ", saves " << figures.Saves << ", reopenings " << figures.Reopens << ", blobs written "
              << figures.BlobsWritten << ", undos and redos " << figures.UndosRedos << ", refusals "
              << figures.Refusals << ", mismatches " << mismatches << ", " << timer.elapsed() / 1000.0
              << " s\n";
}
