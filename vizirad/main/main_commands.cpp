// The commands of the main window's menus and tool bar that are not about
// opening, selecting and closing views: the companion programs and the
// drop folder, the state as text, the site position, documents and help,
// and the change of language.
#include "vizirad/main/main_window.h"

#include "platform/paths/paths.h"
#include "platform/text/format.h"
#include "vizirad/core/access.h"
#include "vizirad/core/access_dialogs.h"
#include "vizirad/core/block.h"
#include "vizirad/core/climate_math.h"
#include "vizirad/core/context.h"
#include "vizirad/core/controller.h"
#include "vizirad/core/file_dialog.h"
#include "vizirad/core/helpers.h"
#include "vizirad/core/language.h"
#include "vizirad/core/message_table.h"
#include "vizirad/core/view_base.h"
#include "vizirad/core/xml_description.h"
#include "vizirad/main/companions.h"
#include "vizirad/main/set_grid.h"
#include "vizirad/main/settings.h"
#include "vizirad/main/state_export.h"
#include "vizirad/main/top_message.h"

#include <algorithm>

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLayout>
#include <QResizeEvent>
#include <QMenu>
#include <QPointer>
#include <QToolBar>
#include <QUrl>

namespace vz {

namespace {

QString Utf8(const char* s) { return QString::fromUtf8(s); }

// Calls the hook when it is set.
template <typename F, typename... A>
void Call(const F& hook, A&&... args)
{
    if (hook)
        hook(std::forward<A>(args)...);
}

} // namespace

// Creates this part's actions and fills the six menus and the tool bar. The actions used but not
// made here, such as aNewCtr, aShowWind, aExit and aBlTimer, must exist before the call. Work that
// belongs to other windows goes through the Commands hooks, and an unset hook makes its command do
// nothing.
void TFMain::CreateCommands(QMenu* actions, QMenu* view, QMenu* service, QMenu* setup,
                            QMenu* tables, QMenu* help)
{
    // These actions belong to ActionsMain, the same object that is handed to the access editor. A
    // tag of 0 is not stored; the others are what the handlers below pass to CheckAccess.
    auto action = [this](const char* name, const char* text, int tag) {
        auto* a = new QAction(Utf8(text), ActionsMain);
        a->setObjectName(QString::fromLatin1(name));
        if (tag)
            SetActionTag(a, tag);
        return a;
    };
    auto item = [](QMenu* m, const char* name, const char* text) {
        QAction* a = m->addAction(Utf8(text));
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };

    // "Действия"
    aOpenInter = action("aOpenInter", "Открыть в Интернет...", 12);
    aShowSost = action("aShowSost", "Показать Состояние...", 0);
    aVideo = action("aVideo", "Видеорегистратор...", 0);
    aPrintScreen = action("aPrintScreen", "Печать экрана", 0);
    aExportXml = action("aExportXml", "Экспорт в XML...", 14);
    actions->addActions({aNewCtr, aOpenCtr, aOpenInter, aCloseCtr});
    actions->addSeparator();
    actions->addActions({aShowSost, aShowWind, aVideo});
    actions->addSeparator();
    QAction* printSetup = item(actions, "FilePrintSetup", "Параметры печати...");
    actions->addAction(aPrintScreen);
    actions->addAction(aExportXml);
    actions->addSeparator();
    actions->addAction(aExit);
    connect(aOpenInter, &QAction::triggered, this, [this] { Call(Commands.OpenInternet); });
    connect(aShowSost, &QAction::triggered, this, [this] { ShowViewForm(currentView_); });
    connect(aShowWind, &QAction::triggered, this, [this] { Call(Commands.ShowWindSensor); });
    connect(aVideo, &QAction::triggered, this, [this] {
        // A starter supplied at startup replaces the built-in one. The translator and the uploader
        // choose theirs in the same way.
        CompanionStarter& starter = startup_.companions ? *startup_.companions : defaultStarter_;
        if (!StartVideo(starter, startup_.selfPath))
            warning(QString::fromLatin1(kVideoMissing));
    });
    // Print setup and print are one command: triggering the second action keeps them on the same
    // path.
    connect(printSetup, &QAction::triggered, aPrintScreen, &QAction::trigger);
    connect(aPrintScreen, &QAction::triggered, this, [this] { Call(Commands.PrintChart); });
    connect(aExportXml, &QAction::triggered, this, [this] {
        // A view is needed before anything else, since its name makes the suggested file name.
        // Access is checked before the file dialog appears.
        if (!currentView_ || !CheckAccess(ActionTag(aExportXml)))
            return;
        const auto file = saveFileDialog(DataFolderPath() + currentView_->CtrName + ".xml");
        if (!file)
            return;
        QString error;
        // Only a TFPicCtr brings an audit block; for other kinds of view the cast gives null and
        // the description is written without one.
        auto* picView = dynamic_cast<TFPicCtr*>(currentView_);
        if (!WriteDescription(*currentView_, picView ? picView->AuditBlock : nullptr, *file, &error))
            warning(error);
    });

    // "Вид"
    view->addSeparator();
    aPortStatus = action("aPortStatus", "Состояние обмена", 0);
    aChartColor = action("aChartColor", "Цвет фона графиков...", 12);
    view->addAction(aPortStatus);
    view->addAction(aChartColor);
    connect(aPortStatus, &QAction::triggered, this, [this] { Call(Commands.ShowPortStatus); });
    connect(aChartColor, &QAction::triggered, this, [this] {
        if (CheckAccess(ActionTag(aChartColor)))
            Call(Commands.EditChartColours);
    });

    // "Сервис"
    aShowVoice = action("aShowVoice", "Голосовые сообщения", 0);
    aActionsDlg = action("aActionsDlg", "Уровни доступа к действиям...", 0);
    // Puts the voice command at the top of the menu. On an empty menu value(0) is null, and
    // insertAction then appends.
    service->insertAction(service->actions().value(0), aShowVoice);
    service->addSeparator();
    service->addAction(aActionsDlg);
    mnWidth = item(service, "mnWidth", "Широта...");
    mnLong = item(service, "mnLong", "Долгота...");
    mnMeteoTime = item(service, "mnMeteoTime", "Часовой пояс...");
    connect(aShowVoice, &QAction::triggered, this, [this] { Call(Commands.ShowVoiceSettings); });
    connect(aActionsDlg, &QAction::triggered, this, [this] {
        // The editor works on a local copy of the level, which is stored in the context once the
        // dialog returns. If there is no settings grid, null goes in its place.
        int level = Ctx().AccessLevel;
        EditActionAccess(ActionsMain, setGrid_ ? static_cast<QObject*>(setGrid_.data()) : nullptr, level);
        Ctx().AccessLevel = level;
    });
    // The numbers 0, 1 and 2 select latitude, longitude and time zone in EditSitePosition.
    connect(mnWidth, &QAction::triggered, this, [this] { EditSitePosition(0); });
    connect(mnLong, &QAction::triggered, this, [this] { EditSitePosition(1); });
    connect(mnMeteoTime, &QAction::triggered, this, [this] { EditSitePosition(2); });

    // "Настройка"
    aCtrTip = action("aCtrTip", "Параметры контроллера", 0);
    aAnalGraf = action("aAnalGraf", "Параметры аналоговых...", 0);
    aBitGraf = action("aBitGraf", "Параметры анализатора...", 0);
    aAVIVoice = action("aAVIVoice", "Параметры голоса...", 0);
    setup->addActions({aCtrTip, aAnalGraf, aBitGraf, aAVIVoice});
    maExportData = item(setup, "maExportData", "Экспорт данных...");
    maExportData->setEnabled(false);
    connect(aCtrTip, &QAction::triggered, this, [this] {
        // The hook takes the view by reference, so a missing view has to be stopped here.
        if (currentView_)
            Call(Commands.EditController, *currentView_);
    });
    connect(aBitGraf, &QAction::triggered, this, [this] {
        if (currentView_)
            Call(Commands.EditAnalyzer, *currentView_);
    });
    connect(aAVIVoice, &QAction::triggered, this, [this] { Call(Commands.ShowVoiceSettings); });

    // "Таблицы"
    tables->addSeparator();
    item(tables, "Arx", "Архив в контроллере");
    SostTxt = item(tables, "SostTxt", "Состояние текстом");
    connect(SostTxt, &QAction::triggered, this, &TFMain::SostTxtClick);

    // "Помощь"
    mContex = item(help, "mContex", "Справка монитора");
    mClimateHelp = item(help, "mClimateHelp", "Справка климата");
    mPDFMon = item(help, "mPDFMon", "Техописания");
    mTranslator = item(help, "mTranslator", "Переводчик..");
    pmSt = item(help, "pmSt", "Сайт фирмы");
    mnTS = item(help, "mnTS", "Технический сайт");
    mAbout = item(help, "mAbout", "О программе");
    connect(mContex, &QAction::triggered, this,
            [] { OpenDocument(ExeDir() + QStringLiteral("Vizirad.hlp")); });
    connect(mClimateHelp, &QAction::triggered, this,
            [] { OpenDocument(ExeDir() + QStringLiteral("Climate.hlp")); });
    connect(mPDFMon, &QAction::triggered, this, [this] {
        // The documents are kept in the program folder's help folder.
        const QString filter = Msg(322) + "(*.pdf)|*.pdf|" + Msg(323) + "(*.*)|*.*";
        const QString start = ExeDir() + Msg(18) + QStringLiteral("/*.pdf");
        if (const auto file = ChooseFileToOpen(this, start, filter))
            OpenDocument(*file);
    });
    connect(mTranslator, &QAction::triggered, this, [this] {
        CompanionStarter& starter = startup_.companions ? *startup_.companions : defaultStarter_;
        // The result is the text of the failure; an empty one means that the translator was
        // started.
        const QString failure = OpenTranslator(starter, LngFileName());
        if (!failure.isEmpty())
            warning(failure);
    });
    connect(pmSt, &QAction::triggered, this, [this] { OpenWebAddress(Msg(20)); });
    connect(mnTS, &QAction::triggered, this, [this] { OpenWebAddress(Msg(21)); });
    connect(mAbout, &QAction::triggered, this, [this] { Call(Commands.ShowAbout); });

    // Tool bar and the actions only it offers.
    aOpenFile = action("aOpenFile", "Архивы из файлов на диске", 0);
    aShowArchGraf = action("aShowArchGraf", "Графики архивов", 0);
    aJurnal = action("aJurnal", "Журналы", 0);
    aJurnal->setToolTip(QStringLiteral("Просмотр журналов"));
    aPasw = action("aPasw", "Уровень доступа", 0);
    aForecast = action("aForecast", "Прогноз погоды", 12);
    connect(aOpenFile, &QAction::triggered, this, [this] { Call(Commands.OpenArchiveFile); });
    connect(aShowArchGraf, &QAction::triggered, this, [this] { Call(Commands.ShowArchiveCharts); });
    connect(aJurnal, &QAction::triggered, this, [this] {
        // The rows not yet written first: the day's file then holds them
        // all, and exists.
        journal_.FlushJournal();
        // A hook, when set, replaces the plain opening of the day's file.
        if (Commands.ShowDayLog)
            Commands.ShowDayLog();
        else
            OpenDocument(JournalFileName());
    });
    connect(aPasw, &QAction::triggered, this,
            [] { Ctx().AccessLevel = ChangeAccessLevel(Ctx().AccessLevel); });
    connect(aForecast, &QAction::triggered, this, [this] {
        if (CheckAccess(ActionTag(aForecast)))
            OpenWebAddress(startup_.settings.Forecast);
    });

    ToolBar1 = addToolBar(QStringLiteral("ToolBar1"));
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    // The order here is the order on the bar and in mainBar_, and FitMainToolBar deals the buttons
    // out in that order.
    const std::pair<const char*, QAction*> buttons[] = {
        {"ViewSost", aShowSost},   {"TB15", aCtrTip},          {"TB6", aBlControl},
        {"TB19", aCalibr},         {"TB10", aBlTimer},         {"TB11", aOpenFile},
        {"BEditBit", aBitGraf},    {"ToolButton1", aShowArchGraf}, {"AVIVoice", aAVIVoice},
        {"ToolButton10", aJurnal}, {"ToolButton2", aPasw},     {"ToolButton3", aForecast},
    };
    for (const auto& [name, a] : buttons) {
        ToolBar1->addAction(a);
        QWidget* button = ToolBar1->widgetForAction(a);
        if (button)
            button->setObjectName(QString::fromLatin1(name));
        // The width is measured now and kept, because the buttons are made anew whenever the rows
        // change. A missing button counts as 0 wide.
        mainBar_.push_back({QString::fromLatin1(name), a, button ? button->sizeHint().width() : 0});
    }
    // The buttons that do not fit beside each other go to rows below, never
    // to an overflow menu over the chart's own bar.
    mainBarRows_ = {int(mainBar_.size())};

    // The three hooks are assigned without a test, so a replacement has to be set after
    // CreateCommands has run.
    openUrl = [](const QString& address) { return QDesktopServices::openUrl(QUrl(address)); };
    inputBox = [this](const QString& caption, const QString& prompt,
                      const QString& value) -> std::optional<QString> {
        bool ok = false;
        const QString text = QInputDialog::getText(this, caption, prompt, QLineEdit::Normal, value, &ok);
        // Cancel gives no value, while OK on an empty field gives an empty string.
        // EditSitePosition depends on the difference.
        if (!ok)
            return std::nullopt;
        return text;
    };
    saveFileDialog = [this](const QString& fileName) -> std::optional<QString> {
        const QString file = QFileDialog::getSaveFileName(this, QString(), fileName);
        if (file.isEmpty())
            return std::nullopt;
        return file;
    };
}

// True only when the opener accepted the address. A blank address, one that WebAddress refuses and
// a failed opener each end in their own warning and false.
bool TFMain::OpenWebAddress(const QString& address)
{
    // A command that opens nothing says why: a box and a journal line.
    if (address.trimmed().isEmpty()) {
        warning(QStringLiteral("Адрес не открыт: он не задан"));
        return false;
    }
    const QUrl url = WebAddress(address);
    if (url.isEmpty()) {
        // Only the web is opened from here: a file or program address from
        // a settings or language file is not the desktop's to run.
        warning(QStringLiteral("Адрес не открыт, только http и https: ") + address);
        return false;
    }
    // The checked URL is passed on, not the raw text. An unset opener is handled like one that
    // failed.
    if (openUrl && openUrl(url.toString()))
        return true;
    warning(QStringLiteral("Адрес не открыт, нет программы для просмотра веб-страниц: ") + url.toString());
    return false;
}

void TFMain::UpdateUploader()
{
    CompanionStarter& starter = startup_.companions ? *startup_.companions : defaultStarter_;
    // The vz:: prefix is needed: inside the class the plain name finds this method, not the free
    // function. The returned text goes to the fourth status field.
    MainStatus[3]->setText(vz::UpdateUploader(starter, mnArchServerVZR->isChecked(),
                                              mnAudServerVZR->isChecked(), uploaderRunning_));
    // Set after the call, so that it reflects uploaderRunning_ as the call left it. It serves as a
    // 1 or 0 mark here.
    Ctx().UploaderHandle = uploaderRunning_ ? 1 : 0;
}

void TFMain::ScanChangeFolder()
{
    // The folder is scanned only while the network management item is checked.
    if (!mnNetManagement->isChecked())
        return;
    vz::ScanChangeFolder(
        DataFolderPath() + QStringLiteral("Change"),
        [this](const QString& name) { return FindController(name, 0); },
        [this](TBlock& block) {
            // Tested at each callback, since there may be no settings grid at that moment.
            if (setGrid_)
                setGrid_->RefreshIfShown(&block);
        });
}

void TFMain::SostTxtClick()
{
    if (!currentView_ || !currentView_->Blocks[0])
        return;
    TBlock& state = *currentView_->Blocks[0];
    // A block that has no data time yet is exported for the present day.
    const TDateTime day = state.DataTime > 0 ? state.DataTime : Clock::Now();
    QString file;
    ExportStateText(state, day, file);
    // A day without records opens the report viewer without a file.
    Call(Commands.ShowReport, file);
}

void TFMain::EditSitePosition(int which)
{
    SiteSettings& site = Site();
    // Indexed directly by which, so the caller must pass 0, 1 or 2; 1, for example, asks with
    // message 109.
    const int prompts[3] = {108, 109, 110};
    const QString current = which == 0   ? FloatToStr(site.Latitude)
                            : which == 1 ? FloatToStr(site.Longitude)
                                         : QString::number(site.TimeZone);
    const auto answer = inputBox(Msg(107), Msg(prompts[which]), current);
    if (!answer)
        return;
    // The text is converted before anything is assigned, so an unreadable number throws and leaves
    // the old value in place. The error goes to the startup handler instead of leaving the slot.
    try {
        if (which == 0)
            site.Latitude = StrToFloat(*answer);
        else if (which == 1)
            site.Longitude = StrToFloat(*answer);
        else {
            site.TimeZone = StrToInt(*answer);
            // Only the time zone recomputes the day's sunrise and sunset.
            ComputeSunRiseSet();
        }
    } catch (const std::exception& e) {
        startup_.UnhandledError(*this, QString::fromUtf8(e.what()));
    }
}

void TFMain::ChangeLangClick(int index)
{
    if (index == LanguageIndex())
        return;
    // The restart closes the program: a long operation is cancelled first.
    if (TopMesForm().Stepping()) {
        // The whole method runs again later, so its tests are repeated against the state of that
        // time. The guarded pointer covers a window destroyed in the meantime.
        TopMesForm().AfterOperation([self = QPointer<TFMain>(this), index] {
            if (self)
                self->ChangeLangClick(index);
        });
        return;
    }
    // Read before the switch, because it is the only record of the language to return to if the
    // window stays open.
    const int previous = LanguageIndex();
    SelectLanguage(index);
    // Set only for the duration of close(), so that the closing code can resume this change. If it
    // stayed set, a later ordinary close could restart the language switch.
    resumeAfterDiscard_ = [this, index] { ChangeLangClick(index); };
    const bool closed = close();
    resumeAfterDiscard_ = nullptr;
    if (!closed) {
        // The program goes on: the language stays as it is, and no second
        // copy starts.
        SelectLanguage(previous);
        ClearReRun(SettingsFilePath(0));
        // The menu's check mark may already be on the refused language, so it is moved back to the
        // item whose tag is the previous index. setChecked emits no triggered signal.
        if (mnLanguage)
            for (QAction* item : mnLanguage->actions())
                if (item->isCheckable() && item->property("tag").toInt() == previous)
                    item->setChecked(true);
        return;
    }
    // Reached only after the window has closed. The new copy gets the language file as its
    // argument, and the path given at startup goes before the running program's own.
    RunDocument(startup_.selfPath.isEmpty() ? QApplication::applicationFilePath() : startup_.selfPath,
                {LngFileName()});
}

void TFMain::FitMainToolBar()
{
    // Resize events also lead here, possibly before CreateCommands has made the bar.
    if (!ToolBar1 || mainBar_.empty())
        return;
    // Each row holds as many buttons as the window's width does (one at least).
    const int spacing = ToolBar1->layout() ? ToolBar1->layout()->spacing() : 0;
    const int room = width() - 40;
    std::vector<int> rows; // the number of buttons of each row
    int used = 0;
    for (const BarButton& b : mainBar_) {
        // With room 300, spacing 4 and three buttons of 100, the first two leave used at 208. The
        // third would reach 308, so it opens a new row and the rows are {2, 1}. A button wider
        // than the room still gets a row of its own.
        if (!rows.empty() && used + b.width <= room) {
            ++rows.back();
            used += b.width + spacing;
        } else {
            rows.push_back(1);
            used = b.width + spacing;
        }
    }
    // Most resizes do not change the division, and stopping here spares them the rebuild.
    if (rows == mainBarRows_)
        return;
    mainBarRows_ = rows;
    // ToolBar1 is the first row, so one bar fewer than the rows is needed. Bars are added as
    // required and kept for reuse, not deleted.
    while (moreBars_.size() + 1 < rows.size()) {
        addToolBarBreak(Qt::TopToolBarArea);
        QToolBar* bar = addToolBar(QStringLiteral("ToolBar1More"));
        bar->setObjectName(QStringLiteral("ToolBar1More"));
        bar->setMovable(false);
        moreBars_.push_back(bar);
    }
    ToolBar1More = moreBars_.empty() ? nullptr : moreBars_.front();
    // All bars are emptied before any is filled, so no button is left in its old row. clear()
    // takes the actions off the bar without deleting them.
    ToolBar1->clear();
    for (QToolBar* bar : moreBars_)
        bar->clear();
    // Runs on across the rows; their counts add up to the size of mainBar_, so each button is
    // placed once.
    size_t next = 0;
    for (size_t r = 0; r < rows.size(); ++r) {
        QToolBar* bar = r == 0 ? ToolBar1 : moreBars_[r - 1];
        for (int i = 0; i < rows[r]; ++i, ++next) {
            bar->addAction(mainBar_[next].action);
            // The bar has made a new button for the action, so the object name has to be given
            // again.
            if (QWidget* button = bar->widgetForAction(mainBar_[next].action))
                button->setObjectName(mainBar_[next].name);
        }
    }
    // Extra bar r carries row r + 1. With two rows and three extra bars, the first is shown and
    // the other two are hidden.
    for (size_t r = 0; r < moreBars_.size(); ++r)
        moreBars_[r]->setVisible(r + 1 < rows.size());
}

void TFMain::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    FitMainToolBar();
}

} // namespace vz
