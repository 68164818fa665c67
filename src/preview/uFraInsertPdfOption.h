// The option frame of a PDF insertion: embed the file (optionally recompressed) or convert the
// chosen pages into pictures, and whether landscape pages are turned upright.
#pragma once

#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QWidget>

#include <cstdint>

class TFraInsertPdfOption : public QWidget {
    Q_OBJECT
public:
    explicit TFraInsertPdfOption(QWidget* AParent = nullptr);

    // The choices of one insertion; Convert and AllPortrait are also the proposal shown first.
    struct TOptions {
        bool Convert = false;
        bool AllPortrait = true;
        bool Zip = false;
    };
    // Shows the frame in the confirm host titled "插入PDF选项" with `AOptions` preselected;
    // true on OK with the user's choices written back.
    static bool Execute(TOptions& AOptions);

    // Selecting a radio button in code acts as a click.
    void SelectConvert(bool AConvert);

    QGroupBox* grp;
    QRadioButton* rbInsertPDF;
    QCheckBox* ckbZip;
    QRadioButton* rbConvertImage;
    QLabel* lbl1;
    QFrame* bvl1;
    QCheckBox* ckbAllPortrait;
};

// The way proposed for an insertion: convert when fewer pages are checked than the file has
// and each checked page stands for more than 100 KB of the file; otherwise embed.
bool ProposeConvertPdf(int ACheckedCount, int APageCount, int64_t AFileSize);
