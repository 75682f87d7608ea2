#pragma once
// The questions, messages and file dialogs of the language-file editor, in
// one place: the windows ask through this interface, so a test can answer
// in their stead.
#include <QString>

class QDialog;
class QWidget;

namespace vz {

// "Language files (*.lng)|*.lng|All files (*.*)|*.*" as a Qt filter list.
QString QtFileFilter(const QString& pairs);

class ParlexDialogs {
public:
    virtual ~ParlexDialogs();
    // A file to open or to save to; "" when cancelled. `filter` is written
    // as description|patterns pairs.
    virtual QString OpenFile(QWidget* parent, const QString& filter, const QString& preset);
    virtual QString SaveFile(QWidget* parent, const QString& filter, const QString& preset);
    // A question with the buttons Yes and No; true for Yes.
    virtual bool AskYesNo(QWidget* parent, const QString& text);
    // A message with the information icon and OK.
    virtual void Inform(QWidget* parent, const QString& text);
    // The program's error message.
    virtual void ShowError(QWidget* parent, const QString& text);
    // Shows the dialog modally; its result code.
    virtual int RunModal(QDialog* dialog);
};

} // namespace vz
