// The small windows: export, series dialog, date and time picker, about box.
#include "cloudviewer/ui/nimbra_dialogs.h"

#include "cloudviewer/core/cloud_files.h"
#include "platform/paths/paths.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QFile>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimeEdit>

#include <gtest/gtest.h>

using namespace vz;
using namespace vz::nimbra;

namespace {

class Dialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetFormatSettingsForLanguage(0);
        ASSERT_TRUE(dir.isValid());
        v.cloudDir = dir.path();
        const double day = EncodeDate(2015, 6, 15);
        for (int slot : {1, 3}) {
            v.SetCell(kColName, slot, QStringLiteral("Obj%1").arg(slot));
            v.SetCell(kColAct, slot, QStringLiteral("1"));
            for (int h = 0; h <= 24; ++h)
                v.Series(slot).AddXY(day + h / 24.0, h * slot);
            v.SyncSeries(slot);
        }
    }
    QTemporaryDir dir;
    CloudLog log;
    CloudViewer v{log};
};

} // namespace

TEST_F(Dialogs, ExportWritesTheListedSignals)
{
    TFExport dlg(log);
    dlg.Prepare(v, dir.path());
    ASSERT_EQ(dlg.sigList->count(), 2);
    EXPECT_EQ(dlg.sigList->item(1)->text(), QStringLiteral("Obj3"));
    EXPECT_EQ(dlg.edFileName->text(), QStringLiteral("CsvTest.csv"));
    EXPECT_EQ(dlg.seInter->value(), 5);
    EXPECT_TRUE(dlg.bExport->isEnabled());
    dlg.edFileName->clear();
    EXPECT_FALSE(dlg.bExport->isEnabled());

    const QString target = JoinPath(dir.path(), "out");
    dlg.SetFileName(target);   // the save dialog's answer gets ".csv"
    EXPECT_TRUE(dlg.bExport->isEnabled());
    dlg.seInter->setValue(360);
    dlg.edDelimiter->setText(QStringLiteral(","));
    ASSERT_TRUE(dlg.DoExport());
    QStringList lines;
    ASSERT_TRUE(ReadTextLines(target + QStringLiteral(".csv"), lines));
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[0], QStringLiteral("Date,Obj1,Obj3"));
    EXPECT_EQ(lines[2], QStringLiteral("15.06.2015 6:00:00,6,18"));

    // A file that cannot be written is logged.
    dlg.edFileName->setText(JoinPath(dir.path(), "no/such/dir/x.csv"));
    EXPECT_FALSE(dlg.DoExport());
    EXPECT_TRUE(log.Lines().last().contains(QStringLiteral(":ApplEvents:")));
}

TEST_F(Dialogs, ExportOfASpanTooLongIsRefusedWithAMessage)
{
    // A point dated far away in one signal.
    v.Series(1).AddXY(EncodeDate(2099, 1, 1), 5);
    v.SyncSeries(1);
    TFExport dlg(log);
    dlg.Prepare(v, dir.path());
    const QString target = JoinPath(dir.path(), "far.csv");
    dlg.edFileName->setText(target);
    dlg.seInter->setValue(1);
    EXPECT_FALSE(dlg.DoExport());
    EXPECT_FALSE(QFile::exists(target));
    auto* box = dlg.findChild<QMessageBox*>(QStringLiteral("ExportSpanMessage"));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->text().contains(QStringLiteral("2099"))) << box->text().toStdString();
    EXPECT_TRUE(log.Lines().last().contains(QStringLiteral(":ApplEvents:")));
    // "Export" leaves the dialog open to choose another interval.
    dlg.show();
    dlg.bExport->click();
    EXPECT_TRUE(dlg.isVisible());
    // A daily interval fits and is written.
    dlg.seInter->setValue(1440);
    EXPECT_TRUE(dlg.DoExport());
    EXPECT_TRUE(QFile::exists(target));
    EXPECT_EQ(dlg.findChild<QMessageBox*>(QStringLiteral("ExportSpanMessage")), nullptr);
}

TEST_F(Dialogs, SeriesDialogEditsTheSlot)
{
    TmFSelectSer dlg(v);
    dlg.chooseColor = [](int32_t) { return std::optional<int32_t>(0x00AA55); };
    v.SetCell(kColAct, 3, QStringLiteral("0"));
    dlg.FillList();
    ASSERT_EQ(dlg.ListBox1->count(), 8);
    EXPECT_EQ(dlg.ListBox1->item(0)->text(), QStringLiteral("Obj1"));
    EXPECT_EQ(dlg.ListBox1->item(2)->text(), QStringLiteral("Free"));   // Act cleared
    EXPECT_EQ(dlg.SelectedSlot(), 1);

    dlg.ListBox1->setCurrentRow(2);
    EXPECT_EQ(dlg.SelectedSlot(), 3);
    dlg.mWidth->setValue(4);
    EXPECT_EQ(v.Series(3).PenWidth(), 4);
    EXPECT_EQ(v.Cell(kColWidth, 3), QStringLiteral("4"));
    dlg.mColor->click();
    EXPECT_EQ(v.Series(3).Color(), 0x00AA55);
    EXPECT_EQ(v.SlotColor(3), 0x00AA55);
    dlg.mStairs->click();
    EXPECT_TRUE(v.Series(3).Stairs());
    EXPECT_EQ(v.Cell(kColStairs, 3), QStringLiteral("L"));
    dlg.mMarksVisible->click();
    EXPECT_TRUE(v.Series(3).Look().marksVisible);

    // Another slot hides the marks of the one before.
    dlg.ListBox1->setCurrentRow(0);
    EXPECT_FALSE(v.Series(3).Look().marksVisible);

    // Ticking Act in the table afterwards keeps the colour chosen.
    v.SetCell(kColAct, 3, QStringLiteral("1"));
    v.CellEdited(kColAct, CloudViewer::Row(3));
    EXPECT_EQ(v.Series(3).Color(), 0x00AA55);

    // "Clear" empties the series but keeps the signal.
    dlg.ListBox1->setCurrentRow(2);
    dlg.bClearClick();
    EXPECT_EQ(v.Series(3).Count(), 0);
    EXPECT_EQ(v.Cell(kColName, 3), QStringLiteral("Obj3"));
    EXPECT_EQ(dlg.SelectedSlot(), 3);   // kept for the next opening
}

TEST_F(Dialogs, DateTimePickerEditsItsRow)
{
    GridModel g;
    g.SetSize(3, 3);
    g.SetFixedRows(1);
    g.SetText(1, 2, QStringLiteral("15.06.2015"));
    g.SetText(2, 2, QStringLiteral("10:20:30"));
    g.SetText(1, 3, QStringLiteral("garbage"));
    g.SetText(2, 3, QStringLiteral("10:00:00"));
    TFmDateTime picker(log);

    ASSERT_TRUE(picker.ShowDateTimePicker(&g, 1, 2));
    EXPECT_TRUE(picker.isVisible());
    EXPECT_EQ(picker.inDate->selectedDate(), QDate(2015, 6, 15));
    EXPECT_EQ(picker.inTime->time(), QTime(10, 20, 30));
    picker.inDateClick(QDate(2016, 1, 2));
    EXPECT_EQ(g.Text(1, 2), QStringLiteral("02.01.2016"));
    picker.inTime->setTime(QTime(8, 5, 0));
    EXPECT_EQ(g.Text(2, 2), QStringLiteral("8:05:00"));

    // Column 3, the heading row and no table hide it.
    picker.ShowDateTimePicker(&g, 3, 2);
    EXPECT_FALSE(picker.isVisible());
    picker.ShowDateTimePicker(&g, 1, 2);
    picker.ShowDateTimePicker(&g, 1, 1);
    EXPECT_FALSE(picker.isVisible());
    picker.ShowDateTimePicker(nullptr, 1, 2);
    EXPECT_FALSE(picker.isVisible());

    // A read-only Date column (a file with a base date) hides it too.
    g.SetColReadOnly(1, true);
    picker.ShowDateTimePicker(&g, 1, 2);
    EXPECT_FALSE(picker.isVisible());
    g.SetColReadOnly(1, false);

    // A cell that is no date fails and is logged; the row stays as it was.
    EXPECT_FALSE(picker.ShowDateTimePicker(&g, 1, 3));
    EXPECT_FALSE(picker.isVisible());
    EXPECT_TRUE(log.Lines().last().contains(QStringLiteral(":ApplEvents:")));
    EXPECT_EQ(g.Text(1, 3), QStringLiteral("garbage"));
}

TEST(AboutBox, ShowsTheProgramDate)
{
    TmFAbout about;
    about.show();
    EXPECT_FALSE(about.DatLab->text().isEmpty());
    EXPECT_EQ(about.windowTitle(), QStringLiteral("About"));
}
