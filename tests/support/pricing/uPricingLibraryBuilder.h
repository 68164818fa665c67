// Builds small system libraries for tests and benchmarks: a library file written through the
// library schema, with the sub-roots, catalogue, norms, analysis rows, resources and
// configuration rows a test describes. Libraries are made at test time, never kept as files.
#pragma once

#include "uSysDataHandle.h"

#include <QList>
#include <QPair>
#include <QString>
#include <memory>

// One resource of a library.
struct TLibGlj {
    TLibGlj(QString bh, QString mc = {}, QString gg = {}, QString dw = {}, double dj = 0, int kind = 1)
        : Bh(std::move(bh)), Mc(std::move(mc)), Gg(std::move(gg)), Dw(std::move(dw)), Dj(dj), Kind(kind)
    {
    }
    QString Bh;
    QString Mc;
    QString Gg;
    QString Dw;
    double Dj = 0;
    int Kind = 1; // resource kind (labour 1, material 2, machine 3 ...)
};

// One analysis row of a norm: a resource code, or a nested norm (kind above 7, with `Lb`).
struct TLibFx {
    TLibFx(QString bh, double hl = 0, int kind = 1, QString lb = {}, double deDj = 0, bool newDe = false)
        : Bh(std::move(bh)), Hl(hl), Kind(kind), Lb(std::move(lb)), DeDj(deDj), NewDe(newDe)
    {
    }
    QString Bh;
    double Hl = 0;
    int Kind = 1;
    QString Lb;
    double DeDj = 0;
    bool NewDe = false;
};

class TPricingLibraryBuilder {
public:
    // A fresh library file (an existing one is replaced).
    TPricingLibraryBuilder(const QString& fileName, TJjGfKind jjGf);

    TSysDataHandler& Library() { return *FLibrary; }
    const sys_schema::TFields& Fields() const { return FLibrary->Fields(); }

    // The sub-root of a kind of business data, added on first use with its key prefix.
    TSFRowItem* SubRoot(TSysDataSubRootKind kind);
    // The row of a specialty (norm kind) below a sub-root, added on first use.
    TSFRowItem* Specialty(TSysDataSubRootKind dataKind, int proKind);
    // A catalogue row below `parent` (a specialty or another catalogue row).
    TSFRowItem* Ml(TSFRowItem* parent, const QString& bh, const QString& mc, const QString& mlKey = {});
    // A norm below a catalogue row: keyed by the name of its kind and its code ("土建" + code).
    TSFRowItem* De(TSFRowItem* ml, int kind, const QString& bh, const QString& mc, const QString& dw,
        double rgf = 0, double clf = 0, double jxf = 0);
    TSFRowItem* Fx(TSFRowItem* de, const TLibFx& fx);
    // A resource category under the resource root (or under `parent`).
    TSFRowItem* GljLb(const QString& bh, const QString& mc, TSFRowItem* parent = nullptr);
    TSFRowItem* Glj(const TLibGlj& glj, TSFRowItem* category = nullptr);
    // An increment-conversion row of a norm kind (below "28#ZjHs").
    TSFRowItem* ZjHs(int deKind, const QString& bh, const QString& zjBh, double jcL, double dwl);
    // A bill of the bill sub-root, keyed by `key`.
    TSFRowItem* Qd(const QString& key, const QString& bh, const QString& mc, const QString& dw);

    // A group of a bill's items: kind 1 features (Mc, LinkKey), kind 2 work contents (Mc).
    void QdItems(TSFRowItem* qd, int kind, const QList<QPair<QString, QString>>& items);
    // A fee-template category row (below "36#FybFl").
    TSFRowItem* FybMbFl(int jsLb, int kind, TJjGfKind jjGf, const QString& syGcMb, const QString& jfYj,
        const QString& gcLx);
    // An undetermined-material replacement row (below "25#WqdClTh").
    TSFRowItem* WqdClTh(const QString& ysBh, const QString& kthBh, const QString& mc);

    // The key of a norm of a kind: the kind's name and the code.
    static QString DeKey(int kind, const QString& bh);
    // The key of a row of a numbered sub-root: "%d#1%s" (the sub-root's kind, "#1", the code).
    static QString NumberedKey(int kind, const QString& bh);

    // Writes the library and hands it over (the builder is spent).
    std::shared_ptr<TSysDataHandler> Finish();
    // Writes the library, closes it and answers its file name.
    QString SaveAndClose();

private:
    TSFRowItem* AddRow(TSFRowItem* parent, sys_schema::ClassId cls);

    QString FFileName;
    std::unique_ptr<TSysDataHandler> FLibrary;
};
