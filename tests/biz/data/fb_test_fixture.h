// The fixture of the division object's tests: a bill-mode project with the division object of
// src/biz/data, and a progress indicator that records its captions.
#pragma once

#include "biz/file_datahandle_test_helpers.h"
#include "uBizDataRegistry.h"
#include "uFbDataImp.h"
#include "uFileDataImpRegistry.h"
#include "uPricingProjectBuilder.h"
#include "uSFDataSet.h"

#include <QStringList>

// Gives the division tests their projects and short readers for row values, and a progress object
// that keeps captions and counts steps. FbTest fills one registry through InstallBizDataImps and
// passes its address to the projects it makes.
struct TFbTestProgress final : IBizProgress {
    bool Running = false;
    QStringList Captions;
    int Steps = 0;
    bool IsProgressing() const override { return Running; }
    void BeginProgress(const QString& caption, bool) override
    {
        // Captions pile up over several runs; Running ends with EndProgress.
        Running = true;
        Captions << caption;
    }
    void SetStepName(const QString&) override { }
    int GetValue() const override { return 0; }
    void SetValue(int) override { }
    void PushStep(int) override { }
    void StepIt() override { ++Steps; }
    void PopStep() override { }
    void EndProgress() override { Running = false; }
};

struct FbTest : PricingProjectTest {
    // As a base-class member it is made before, and destroyed after, a project held by a derived
    // fixture.
    TFileDataImpRegistry registry = MakeRegistry();
    static TFileDataImpRegistry MakeRegistry()
    {
        TFileDataImpRegistry r;
        InstallBizDataImps(r);
        return r;
    }
    std::unique_ptr<TFileDataHandler> Project(const QString& name, TFileWorkKind kind = fwkZb)
    {
        return NewProject(name, {.JjGf = jgk13Qd, .WorkKind = kind}, &registry);
    }
    static QString Text(TSFRowItem* row, TSFRowField* field) { return row->GetPropAsString(field); }
    static double Num(TSFRowItem* row, TSFRowField* field) { return row->GetPropAsFloat(field); }
    static QString MbKey(TFileDataHandler& fd, TSFRowItem* fb)
    {
        TSFRowItem* fyb = fb->QueryAggObj(fd.Fields().Fb.Fyb);
        // A division without a fee table and one with an empty key both give an empty text.
        return fyb ? fyb->GetPropAsString(fd.Fields().Fyb.MbKey) : QString();
    }
};
