// What ties the main window to the rest of the program: the view views run
// the new-controller dialog for an empty file name.
#include "vizirad/main/app_services.h"

#include "vizirad/core/context.h"
#include "vizirad/main/new_controller.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

namespace vz {
namespace {

// Closes the first modal dialog that shows and remembers its class.
class ModalCloser {
public:
    ModalCloser()
    {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal)
                return;
            className = QString::fromLatin1(modal->metaObject()->className());
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
            timer_.stop();
        });
        timer_.start();
    }
    QString className;

private:
    QTimer timer_;
};

TEST(PicCtrSlots, EmptyFileNameRunsTheNewControllerDialog)
{
    ResetContext();
    PicCtrSlots views;
    QWidget parent;
    ModalCloser closer;
    EXPECT_EQ(views.Create(QString(), QString(), &parent), nullptr) << "the dialog was cancelled";
    EXPECT_EQ(closer.className, QStringLiteral("vz::TFNewCtr"));
}

TEST(PicCtrSlots, OpenHookReceivesTheFileAndFolder)
{
    PicCtrSlots views;
    QString file, folder;
    views.openController = [&](const QString& f, const QString& d, QWidget*) {
        file = f;
        folder = d;
        return std::unique_ptr<TFPicCtr>();
    };
    EXPECT_EQ(views.Create(QStringLiteral("/data/a.ctr"), QStringLiteral("/data/"), nullptr),
              nullptr);
    EXPECT_EQ(file, QStringLiteral("/data/a.ctr"));
    EXPECT_EQ(folder, QStringLiteral("/data/"));
}

} // namespace
} // namespace vz
