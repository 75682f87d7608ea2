/*
 * Builds a modal message box from a set of button bits and turns the pressed button into a modal
 * result. XMessageDlg hands the question to the responder when one is set, and otherwise
 * constructs a form and runs it with exec. The form creates its buttons from the kButtons table,
 * then finds its default and cancel buttons again by object name. Buttons end the dialog through
 * done, so the result code in the table is what the caller gets.
 */
#include "xmleditor/ui/ui_messagebox.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace vz::qxed {

namespace {

struct ButtonDef {
    const char* name;
    const char* caption;
    int result;
};
// Indexed by XMessageButton, so the rows must keep the order of that enum: xbCancel is 5 and row 5
// is Cancel. The name also serves as the object name by which the form finds a button, so it must
// stay unique.
const ButtonDef kButtons[11] = {
    {"Yes", "&Yes", mrYes},          {"YesToAll", "Yes to &All", mrYesToAll},
    {"No", "&No", mrNo},             {"NoToAll", "N&o to All", mrNoToAll},
    {"OK", "OK", mrOk},              {"Cancel", "Cancel", mrCancel},
    {"Abort", "&Abort", mrAbort},    {"Retry", "&Retry", mrRetry},
    {"Ignore", "&Ignore", mrIgnore}, {"All", "&All", mrAll},
    {"Help", "&Help", mrNone},
};

XMessageResponder& Responder()
{
    static XMessageResponder r;
    return r;
}

// With OK and Cancel the set is 16 + 32 = 48: 48 >> 5 is 1, so Cancel is in it; 48 >> 2 is 12,
// whose low bit is 0, so No is not.
bool Has(XMessageButtons set, XMessageButton b) { return (set >> b) & 1u; }

} // namespace

QString DefaultCaption(XMessageType type)
{
    switch (type) {
    case XMessageType::Warning: return QStringLiteral("Warning");
    case XMessageType::Error: return QStringLiteral("Error");
    case XMessageType::Information: return QStringLiteral("Information");
    case XMessageType::Confirmation: return QStringLiteral("Confirm");
    case XMessageType::Custom: break;
    }
    return {};
}

QString ButtonCaption(XMessageButton b) { return QString::fromLatin1(kButtons[b].caption); }
int ButtonResult(XMessageButton b) { return kButtons[b].result; }

TXFiles_MessageForm::TXFiles_MessageForm(const QString& caption, const QString& text,
                                         XMessageType type, const XMessageOptions& options)
    : QDialog(options.CenterWindow)
{
    setObjectName(QStringLiteral("TXFiles_MessageForm"));
    setWindowTitle(caption.isEmpty() ? DefaultCaption(type) : caption);
    auto* top = new QHBoxLayout;
    // SP_CustomBase marks "no icon": the Custom type keeps it and gets no image label.
    QStyle::StandardPixmap icon = QStyle::SP_CustomBase;
    switch (type) {
    case XMessageType::Warning: icon = QStyle::SP_MessageBoxWarning; break;
    case XMessageType::Error: icon = QStyle::SP_MessageBoxCritical; break;
    case XMessageType::Information: icon = QStyle::SP_MessageBoxInformation; break;
    case XMessageType::Confirmation: icon = QStyle::SP_MessageBoxQuestion; break;
    case XMessageType::Custom: break;
    }
    if (icon != QStyle::SP_CustomBase) {
        auto* image = new QLabel(this);
        image->setObjectName(QStringLiteral("Image"));
        image->setPixmap(style()->standardIcon(icon).pixmap(32, 32));
        top->addWidget(image, 0, Qt::AlignTop);
    }
    auto* message = new QLabel(text, this);
    message->setObjectName(QStringLiteral("Message"));
    message->setWordWrap(true);
    top->addWidget(message, 1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    // Walks the enum, so buttons stand in enum order however the caller listed them.
    for (int b = xbYes; b <= xbHelp; ++b) {
        if (!Has(options.Buttons, XMessageButton(b)))
            continue;
        auto* button = new QPushButton(ButtonCaption(XMessageButton(b)), this);
        button->setObjectName(QString::fromLatin1(kButtons[b].name));
        button->setFlat(options.Flat);
        // Otherwise Qt would let a focused button take over as the default one.
        button->setAutoDefault(false);
        const int result = kButtons[b].result;
        // Help has no modal result and stays unconnected here, so pressing it leaves the box open.
        if (b != xbHelp)
            connect(button, &QPushButton::clicked, this, [this, result] { done(result); });
        row->addWidget(button);
    }
    // Gives null for a button that is not in the set, since none was created.
    const auto pick = [this](XMessageButton b) {
        return findChild<QPushButton*>(QString::fromLatin1(kButtons[b].name));
    };
    // The range is checked before the cast, because -1 is a legal request for the usual choice. A
    // set without OK, Yes or Retry may end with no default.
    mDefault = options.DefaultButton >= 0 && options.DefaultButton <= xbHelp
                && Has(options.Buttons, XMessageButton(options.DefaultButton))
        ? pick(XMessageButton(options.DefaultButton))
        : Has(options.Buttons, xbOK) ? pick(xbOK)
        : Has(options.Buttons, xbYes) ? pick(xbYes) : pick(xbRetry);
    // Abort, Retry and Ignore alone give null here, and Escape then does nothing.
    mCancel = Has(options.Buttons, xbCancel) ? pick(xbCancel)
        : Has(options.Buttons, xbNo) ? pick(xbNo) : pick(xbOK);
    if (mDefault)
        mDefault->setDefault(true);
    auto* all = new QVBoxLayout(this);
    all->addLayout(top);
    all->addLayout(row);
    setMinimumWidth(280);
}

// Clicking makes Escape return the button's own result, such as mrNo in a Yes/No box. Closing the
// window also arrives here through QDialog.
void TXFiles_MessageForm::reject()
{
    // Escape presses the cancel button, when there is one.
    if (mCancel)
        mCancel->click();
}

// An empty function brings the real boxes back.
void SetMessageResponder(XMessageResponder responder) { Responder() = std::move(responder); }

int XMessageDlg(const QString& caption, const QString& text, XMessageType type,
                XMessageButtons buttons, QWidget* center, int defaultButton)
{
    // The responder gets the caption already resolved, as the window title would show it.
    if (Responder()) {
        XMessageRequest req{caption.isEmpty() ? DefaultCaption(type) : caption, text, type, buttons, defaultButton};
        return Responder()(req);
    }
    XMessageOptions opts;
    opts.Buttons = buttons;
    opts.CenterWindow = center;
    opts.DefaultButton = defaultButton;
    TXFiles_MessageForm box(caption, text, type, opts);
    return box.exec();
}

void ShowInfoMessage(const QString& text)
{
    XMessageDlg(QStringLiteral("Information"), text, XMessageType::Information, XButtons({xbOK}));
}

} // namespace vz::qxed
