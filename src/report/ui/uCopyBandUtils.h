// The band batch copier: copies the page header or page footer of one report page to every page
// after it, asked through the confirm host; the designer's two Edit-menu actions run it.
#pragma once

#include "uReport.h"

#include <QString>
#include <vector>

class QComboBox;
class QWidget;

class TBandBatchCopier {
public:
    // A page that can serve as the source: its first band of the kind, not taller than a third
    // of the page.
    struct TCandidate {
        QString Caption; // "第%d页[%s]", or the bare number for a page without a name
        int PageIndex = 0;
        TReportBand* Band = nullptr;
    };

    TBandBatchCopier(TReport& AReport, TReportBandKind ABandKind, const QString& ABandType);

    // Asks for the source page and copies its band to the following pages; true when the user
    // confirmed a copy.
    static bool Execute(TReport& AReport, TReportBandKind ABandKind, const QString& ABandType);
    bool DoExecute();

    const std::vector<TCandidate>& Candidates() const { return FCandidates; }
    // The OK state and hint for the candidate at `AIndex` (-1: none chosen).
    void CheckChoice(int AIndex, bool& AAccept, QString& AHint) const;
    // Copies the candidate's band to every page after its page; answers how many pages.
    int CopyToFollowing(const TCandidate& ACandidate);
    // Copies `ASource` to `APage`: the page's first band of the kind loses its children (or a new
    // band is made), takes the source's properties, and gets a uniquely named copy of each child.
    static void CopyBand(TReport& AReport, TReportBand& ASource, TReportPage* APage);

private:
    void CollectCandidates();
    QWidget* BuildContent(QComboBox*& AList);

    TReport& FReport;
    TReportBandKind FBandKind;
    QString FBandType;
    std::vector<TReportPage*> FPages;
    std::vector<TCandidate> FCandidates;
};

// The first band of that kind on the page; null when there is none.
TReportBand* FirstBandOf(TReportPage* APage, TReportBandKind AKind);
