// The PDF insertion's option frame: its controls laid out as fixed pixels and the proposal rule
// the preview preselects from.
#include "uFraInsertPdfOption.h"

#include "uFrmConfirm.h"

namespace {

const QString InsertPdfOptionTitle = QStringLiteral("插入PDF选项");
// A checked page is worth converting when the file holds more than this per checked page.
constexpr int64_t ConvertBytesPerPage = 102400;

} // namespace

TFraInsertPdfOption::TFraInsertPdfOption(QWidget* AParent)
    : QWidget(AParent)
{
    setFixedSize(415, 292);
    // Parented to this frame, as the controls below are to the group box, so Qt deletes them;
    // their coordinates are relative to the group box.
    grp = new QGroupBox(this);
    grp->setGeometry(8, 8, 399, 276);
    rbInsertPDF = new QRadioButton(QStringLiteral("嵌入PDF文件"), grp);
    rbInsertPDF->setGeometry(24, 28, 340, 22);
    ckbZip = new QCheckBox(QStringLiteral("压缩处理"), grp);
    ckbZip->setGeometry(48, 58, 300, 22);
    rbConvertImage = new QRadioButton(QStringLiteral("把选取的页面转换图片后插入"), grp);
    rbConvertImage->setGeometry(24, 98, 340, 22);
    lbl1 = new QLabel(QStringLiteral("(适合很大的PDF文件，但仅选取其中少量页面)"), grp);
    lbl1->setGeometry(48, 126, 340, 22);
    bvl1 = new QFrame(grp);
    bvl1->setFrameShape(QFrame::HLine);
    bvl1->setFrameShadow(QFrame::Sunken);
    bvl1->setGeometry(16, 170, 367, 4);
    ckbAllPortrait = new QCheckBox(QStringLiteral("横向页面自动转换方向"), grp);
    ckbAllPortrait->setGeometry(24, 190, 340, 22);
    ckbAllPortrait->setChecked(true);

    // These listen to clicked, which fires on a user's click or click() but not on setChecked().
    connect(rbInsertPDF, &QRadioButton::clicked, this, [this] { ckbZip->setVisible(true); });
    connect(rbConvertImage, &QRadioButton::clicked, this, [this] { ckbZip->setVisible(false); });
}

// Uses click() so that the handlers set the visibility of ckbZip along with the choice.
void TFraInsertPdfOption::SelectConvert(bool AConvert)
{
    (AConvert ? rbConvertImage : rbInsertPDF)->click();
}

// AOptions supplies the initial state and is written only on confirmation; cancelling leaves it as
// it was.
bool TFraInsertPdfOption::Execute(TOptions& AOptions)
{
    TFraInsertPdfOption frame;
    frame.SelectConvert(AOptions.Convert);
    frame.ckbAllPortrait->setChecked(AOptions.AllPortrait);
    frame.ckbZip->setChecked(AOptions.Zip);
    const bool ok = ui::TFrmConfirm::Execute<TFraInsertPdfOption>(
        InsertPdfOptionTitle, &frame, {}, [](TFraInsertPdfOption*, QString&) {}, nullptr, {}, false, true);
    if (!ok)
        return false;
    AOptions.AllPortrait = frame.ckbAllPortrait->isChecked();
    AOptions.Convert = frame.rbConvertImage->isChecked();
    // A tick left in the hidden box does not count: Zip is always false when converting.
    AOptions.Zip = !AOptions.Convert && frame.ckbZip->isChecked();
    return true;
}

// Proposes conversion when only some pages are checked and the file is large for that number. For
// 3 of 10 pages the limit is 3 * 102400 = 307200 bytes: a 400000-byte file gives true, a
// 300000-byte one false. With all pages checked it is false at any size.
bool ProposeConvertPdf(int ACheckedCount, int APageCount, int64_t AFileSize)
{
    return ACheckedCount < APageCount && int64_t(ACheckedCount) * ConvertBytesPerPage < AFileSize;
}
