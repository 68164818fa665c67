// Shared by the preview's widget tests: scripted answers to the check-list dialog.
#pragma once

#include "doc_preview_fixture.h"
#include "uFraCheckList.h"
#include "uFrmConfirm.h"
#include "uWidgetTest.h"

#include <QListWidget>

namespace previewdoc {

inline ui::TFraCheckList& CheckList(QDialog& dialog)
{
    return *dialog.findChild<ui::TFraCheckList*>();
}

// A modal answer that checks the captions given and presses OK; what the list showed is kept.
struct TCheckAnswer {
    QStringList Items, Checked;
    int Current = -1;
    QString Title;
};

inline ui::TScriptedDialogs::TModalAction CheckAndOk(
    const QStringList& captions, TCheckAnswer* seen = nullptr, const QString& shot = {})
{
    return [=](QDialog& dialog) {
        QListWidget* box = CheckList(dialog).CheckListBox1;
        if (seen) {
            seen->Title = dialog.windowTitle();
            seen->Current = box->currentRow();
            for (int i = 0; i < box->count(); ++i)
                seen->Items << box->item(i)->text();
            seen->Checked = ui::CheckedTexts(*box);
        }
        for (int i = 0; i < box->count(); ++i)
            box->item(i)->setCheckState(
                captions.contains(box->item(i)->text()) ? Qt::Checked : Qt::Unchecked);
        TPreviewDoc::Idle(); // the OK button follows the checks at idle
        if (!shot.isEmpty())
            testsupport::SaveScreenshot(dialog, shot);
        static_cast<ui::TFrmConfirm&>(dialog).btnOk()->click();
    };
}

} // namespace previewdoc
