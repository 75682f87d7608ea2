// Vizirad as a whole, made by the same wiring main() uses: it opens the
// listed controllers, polls them through the simulator, archives the reads,
// and on close saves its settings and journals the start and the close.
#include "vizirad/app/tests/program_harness.h"

#include "vizirad/core/archive.h"
#include "vizirad/core/controls.h"
#include "vizirad/main/main_window.h"

#include <QCoreApplication>
#include <QImage>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QListView>
#include <QDockWidget>

namespace vz {
namespace {

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

class Program : public testsupport::ProgramRun {};

TEST_F(Program, PollsArchivesAndJournalsStartAndClose)
{
    ctlsim::Controller* c = AddController('E', 1, "Sim");
    ASSERT_TRUE(c);
    Start();
    ASSERT_EQ(Main().ViewCount(), 1);
    TFPicCtr* view = View(0);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->CtrName, "Sim");

    ASSERT_TRUE(WaitServed(*c)) << "the view was never polled";
    // Every header that reached the simulator was a read of this controller.
    for (const ctlsim::HeaderSeen& h : c->headers())
        EXPECT_EQ(h.net, 1);

    EXPECT_TRUE(Main().close());
    const QString log = DayLog();
    EXPECT_TRUE(log.contains(U("E2E | Стартовал"))) << log.toStdString();
    EXPECT_TRUE(log.contains(U("E2E | Закрыт"))) << log.toStdString();
    IniFile ini(home.filePath("Vizirad.ini"));
    EXPECT_EQ(ini.ReadString("Controllers", "Ctr0"), listed[0].file);
}

TEST_F(Program, SpeaksRussianInItsOwnAndQtsTexts)
{
    ASSERT_TRUE(AddController('E', 1, "Sim"));
    Start();
    // Qt's standard buttons.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), U("Отмена"));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&Yes"), U("&Да"));
    // Dock panels show captions, not their component names.
    for (QDockWidget* dock : Main().findChildren<QDockWidget*>()) {
        EXPECT_FALSE(dock->windowTitle().isEmpty()) << dock->objectName().toStdString();
        EXPECT_NE(dock->windowTitle(), dock->objectName());
    }
}

// "Архивы из файлов на диске" opens in the data folder of the controller
// shown, on the name the chart proposes, and lists that controller's state
// archives, named in Russian as the program names them, and nothing else:
// also for a name that holds "[" (no character class of a pattern) or
// begins with a dot (a hidden file on this system), and for a view of a
// folder of its own.
struct ArchiveDialogCase {
    const char* what;
    const char* name;
    bool ownFolder; // the view shows a data folder of its own
};

const ArchiveDialogCase kArchiveDialogCases[] = {
    {"plain", "Sim", false},
    {"bracket", "Теплица [1]", false},
    {"dot", ".Sim", false},
    {"own_folder", "Sim", true},
};

class ArchiveDialog : public Program, public ::testing::WithParamInterface<ArchiveDialogCase> {};

TEST_P(ArchiveDialog, ListsTheStateArchivesOfTheControllerShown)
{
    const ArchiveDialogCase& k = GetParam();
    const QString name = QString::fromUtf8(k.name);
    ASSERT_TRUE(AddController('E', 1, name));
    const QString folder = k.ownFolder ? home.filePath("Копия") : DataFolderPathNoSlash();
    if (k.ownFolder) {
        ASSERT_TRUE(ForceDirectories(folder));
        ASSERT_TRUE(QFile::copy(ListedFile(0), JoinPath(folder, listed[0].file)));
    }
    Start([&](IniFile& ini) {
        if (k.ownFolder)
            ini.WriteString("Controllers", "DataCtr0", folder);
    });
    TFPicCtr* view = View(0);
    ASSERT_TRUE(view);
    ASSERT_EQ(view->CtrName, name);
    Main().SelectController(view);
    TBlock* state = view->Blocks[0];
    ASSERT_TRUE(state);
    ASSERT_FALSE(state->ShortName.isEmpty());
    ASSERT_NE(state->ShortName.toLatin1(), state->ShortName.toUtf8()) << "the short name is Russian";
    const TDateTime now = Clock::Now();
    QStringList made;
    for (int day : {1, 2}) {
        const QString file = ArchiveFileName(*state, now - day);
        ASSERT_FALSE(file.isEmpty());
        ASSERT_EQ(QFileInfo(file).absolutePath(), QFileInfo(folder).absoluteFilePath());
        made << file;
    }
    // Another controller's archive, another kind of file, another block.
    made << QString(made[0]).replace("/" + name + " ", "/Zzz ") << made[0] + ".txt";
    for (int b = 1; b < view->BlockCount; ++b)
        if (TBlock* other = view->Blocks[size_t(b)]; other && !other->ShortName.contains(state->ShortName)) {
            made << ArchiveFileName(*other, now);
            break;
        }
    for (const QString& file : made) {
        QFile f(file);
        if (!f.exists()) {
            ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << file.toStdString();
        }
    }
    QStringList expected;
    for (const QString& file : QDir(folder).entryList(QDir::Files | QDir::Hidden))
        if (file.startsWith(name + " " + state->ShortName + " ") && file.endsWith(".dcf"))
            expected << file;
    expected.sort();
    ASSERT_GE(expected.size(), 2);

    QStringList listed;
    QString shownFolder;
    QString proposed;
    bool asked = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        asked = true;
        shownFolder = dialog->directory().absolutePath();
        if (auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit"))
            proposed = edit->text();
        auto* list = dialog->findChild<QListView*>("listView");
        if (list) {
            auto names = [&] {
                QStringList out;
                const QModelIndex root = list->rootIndex();
                for (int r = 0; r < list->model()->rowCount(root); ++r) {
                    const QModelIndex i = list->model()->index(r, 0, root);
                    if (!(list->model()->flags(i) & Qt::ItemIsEnabled))
                        continue;
                    const QString entry = i.data().toString();
                    if (!QFileInfo(QDir(folder).filePath(entry)).isDir())
                        out << entry;
                }
                out.sort();
                return out;
            };
            testsupport::WaitUntil([&] { return names() == expected; }, 10000);
            listed = names();
        }
        dialog->reject();
    });
    Main().aOpenFile->trigger();
    EXPECT_TRUE(asked) << "no file dialog";
    EXPECT_EQ(shownFolder, QFileInfo(folder).absoluteFilePath());
    EXPECT_EQ(proposed, "*" + name + "*" + state->ShortName + "*.*");
    EXPECT_EQ(listed, expected) << listed.join(" / ").toStdString() << " <> " << expected.join(" / ").toStdString();
}

INSTANTIATE_TEST_SUITE_P(Names, ArchiveDialog, ::testing::ValuesIn(kArchiveDialogCases),
                         [](const auto& info) { return std::string(info.param.what); });

// Two water views one over the other: the covered one does no animation
// work until the one above moves aside.
TEST_F(Program, AViewUnderAnotherOfTheProgramsWindowsDoesNotAnimate)
{
    ASSERT_TRUE(AddController('f', 1, "Below"));
    ASSERT_TRUE(AddController('f', 2, "Above"));
    Start();
    auto* below = dynamic_cast<QWidget*>(View(0));
    auto* above = dynamic_cast<QWidget*>(View(1));
    ASSERT_TRUE(below && above);
    Main().showMinimized();
    above->setGeometry(below->geometry());
    above->show();
    above->activateWindow();
    QCoreApplication::processEvents();
    const auto strip = [](QWidget* view) {
        const QList<TFBox*> strips = view->findChildren<TFBox*>();
        return strips.isEmpty() ? nullptr : strips.front();
    };
    ASSERT_TRUE(strip(below) && strip(above));
    const auto runFor = [](int ms) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    };
    runFor(300); // both have drawn their first steps
    QImage belowBefore = strip(below)->Canvas();
    const QImage aboveBefore = strip(above)->Canvas();
    runFor(500);
    EXPECT_EQ(strip(below)->Canvas(), belowBefore) << "the covered view animated";
    EXPECT_NE(strip(above)->Canvas(), aboveBefore);

    above->move(below->x() + 40, below->y());
    belowBefore = strip(below)->Canvas();
    runFor(500);
    EXPECT_NE(strip(below)->Canvas(), belowBefore) << "the view did not animate once in sight";
}

} // namespace
} // namespace vz
