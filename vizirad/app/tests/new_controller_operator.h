#pragma once
// Answers the new-controller dialog as an operator does: the network number
// and the converter's address typed, "Соединить" pressed and, once the
// identity is read, what the dialog shows noted and "Создать" pressed.
// `before` runs once the dialog is up.
#include "vizirad/main/new_controller.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QObject>
#include <QPushButton>
#include <QSpinBox>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <utility>

namespace vz::testsupport {

class NewControllerOperator {
public:
    NewControllerOperator(int net, QString address, std::function<void()> before = {})
        : net_(net), address_(std::move(address)), before_(std::move(before))
    {
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { Step(); });
        timer_.start(20);
    }
    bool create = true;    // false: the dialog is cancelled once the identity is read
    bool created = false;  // "Создать" was pressed
    QStringList identity;  // the identity edits after the read
    QString proposed;      // the name the dialog proposed
    QStringList models;    // the dialog's model list
    QStringList captions;  // the identity bytes' captions after the read
    QString failure;       // the dialog's message when the read failed

private:
    void Step()
    {
        auto* dialog = qobject_cast<TFNewCtr*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        if (!pressed_) {
            for (int i = 0; i < dialog->CBWriterCtr->count(); ++i)
                models << dialog->CBWriterCtr->itemText(i);
            if (before_)
                before_();
            dialog->SECtrNum->setValue(net_);
            dialog->eIPAddress->setText(address_);
            dialog->BReadClick();
            pressed_ = true;
            return;
        }
        if (dialog->Reading())
            return;
        proposed = dialog->ECtrName->text();
        for (QLabel* caption : dialog->IdCaption)
            captions << caption->text();
        for (QLineEdit* edit : dialog->IdEdit)
            identity << edit->text();
        if (!dialog->BDone->isEnabled() || !create) {
            if (!dialog->BDone->isEnabled())
                failure = dialog->LMes->text();
            dialog->reject();
            return;
        }
        created = true;
        dialog->BDone->click();
    }
    int net_;
    QString address_;
    std::function<void()> before_;
    bool pressed_ = false;
    QTimer timer_;
};

}  // namespace vz::testsupport
