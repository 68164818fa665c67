// The question asked before a data-exchange XML export: is the file for data reuse (all codes)
// or the standard interface (standard codes only).
#pragma once

#include <QGroupBox>
#include <QRadioButton>
#include <QWidget>

class TFraExportXmlOption : public QWidget {
    Q_OBJECT
public:
    explicit TFraExportXmlOption(QWidget* AOwner = nullptr);

    // Shows the frame in the confirm host titled "导出选项"; OK is enabled only once a purpose is
    // chosen. On OK AAllCode receives whether "data reuse" was chosen and the answer is true;
    // on Cancel the answer is false and AAllCode unchanged.
    static bool Execute(QWidget* AOwner, bool& AAllCode);

    QGroupBox* GroupBox1;
    QRadioButton* rbForReuse;
    QRadioButton* rbForZtb;
};
