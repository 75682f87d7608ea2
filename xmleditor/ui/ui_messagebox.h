#pragma once
// The editor's own message box: one dialog for every question and message,
// with the button kinds, captions and modal results the editor uses.
#include <QDialog>
#include <QString>

#include <cstdint>
#include <functional>

class QLabel;
class QPushButton;

namespace vz::qxed {

enum class XMessageType : uint8_t { Warning, Error, Information, Confirmation, Custom };

enum XMessageButton : uint8_t {
    xbYes, xbYesToAll, xbNo, xbNoToAll, xbOK, xbCancel, xbAbort, xbRetry, xbIgnore, xbAll, xbHelp,
};
using XMessageButtons = uint16_t;   // bit per XMessageButton
constexpr XMessageButtons XButtons(std::initializer_list<XMessageButton> list)
{
    XMessageButtons b = 0;
    for (const auto x : list)
        b = XMessageButtons(b | (1u << x));
    return b;
}

// Modal results of the buttons.
enum XModalResult : int {
    mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5,
    mrYes = 6, mrNo = 7, mrAll = 8, mrNoToAll = 9, mrYesToAll = 10,
};

struct XMessageOptions {
    bool Flat = false;
    QWidget* CenterWindow = nullptr;
    XMessageButtons Buttons = XButtons({xbOK});
    // The button Return presses; -1 for the usual one (OK, else Yes).
    int DefaultButton = -1;
};

class TXFiles_MessageForm : public QDialog {
    Q_OBJECT
public:
    TXFiles_MessageForm(const QString& caption, const QString& text, XMessageType type,
                        const XMessageOptions& options);
    QPushButton* DefaultButton() const { return mDefault; }
    QPushButton* CancelButton() const { return mCancel; }

    // Escape: presses the cancel button.
    void reject() override;

private:
    QPushButton* mDefault = nullptr;
    QPushButton* mCancel = nullptr;
};

QString DefaultCaption(XMessageType type);
QString ButtonCaption(XMessageButton b);
int ButtonResult(XMessageButton b);

// A question as the box gets it; tests answer it through the responder.
struct XMessageRequest {
    QString caption;
    QString text;
    XMessageType type = XMessageType::Information;
    XMessageButtons buttons = 0;
    int defaultButton = -1;
};
using XMessageResponder = std::function<int(const XMessageRequest&)>;
// While set, boxes are not shown: the responder gives the modal result.
void SetMessageResponder(XMessageResponder responder);

// Shows the box modally and returns its modal result.
int XMessageDlg(const QString& caption, const QString& text, XMessageType type,
                XMessageButtons buttons, QWidget* center = nullptr, int defaultButton = -1);
// Information box with the caption "Information" and one OK button.
void ShowInfoMessage(const QString& text);

} // namespace vz::qxed
