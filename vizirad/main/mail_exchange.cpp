/*
 * Exchanges controller data with other monitors by way of a separate mail program. Requests are
 * written as "key=value" command files with the extension .oml into a "fml/" folder, and the mail
 * program is then woken by a window message. Nothing waits for an answer: Timer1 looks for files
 * that have arrived, fills the lists from them and links the controllers asked for. Whether the
 * mail program runs is kept in MailHandle and the found window, shared by the whole process and
 * set by StartMail and StopMail. Data files must be in place before the command that names them,
 * and the command before the wake-up.
 */
#include "vizirad/main/mail_exchange.h"

#include "platform/paths/file_replace.h"
#include "platform/paths/paths.h"
#include "platform/text/cp1251.h"
#include "platform/text/format.h"
#include "vizirad/core/archive.h"
#include "vizirad/core/block.h"
#include "vizirad/core/context.h"
#include "vizirad/core/controller.h"
#include "vizirad/core/helpers.h"
#include "vizirad/core/message_table.h"
#include "vizirad/core/window_stack.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace vz {

namespace {

// The order is the numbering: index 1 is "NameAddrTo". A key inserted in the middle would shift
// the index of those after it.
constexpr const char* kKeys[kCdpKeyCount] = {
    "NameAddrTo", "NameAddrFrom", "MailHost",  "MailPort",    "Server",      "ServPort",
    "UserName",   "Password",     "Subject",   "Body",        "user",        "pass",
    "mess",       "tels",         "Cmd",       "Autor",       "SetFileFrom", "SetFileTo",
    "GetFileFrom", "GetFileTo",   "SMSHost",   "SMSPort",     "SMSMail",     "FTPHost",
    "FilePathTo", "FilePathFrom", "Result",    "StartDate",   "EndDate",
};

constexpr int kMsgExchangeOff = 555; // "Internet обмен выключен"
constexpr int kMsgExchangeOn = 556;  // "Internet обмен включен"
constexpr int kLogKindExchange = 2;
constexpr int kMonitorNameMax = 50;

// A value on one line: line breaks would start keys of their own.
QString OneLine(QString value)
{
    // The pair goes first, so that a Windows line break becomes one space and not two.
    value.replace(QLatin1String("\r\n"), QLatin1String(" "));
    value.replace(QLatin1Char('\r'), QLatin1Char(' '));
    value.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return value;
}

// The window StartMail found already running. A null reference means that the window has to be
// looked up by its class when it is needed.
WindowRef& FoundMailWindow()
{
    static WindowRef ref;
    return ref;
}

// Reads a CP1251 text file. Empty lines at the end are dropped and those in between stay:
// "a\r\nb\r\n" gives "a" and "b". An unreadable file and an empty one both give an empty list, so
// a caller who must tell them apart passes ok.
QStringList ReadLines(const QString& path, bool* ok = nullptr)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (ok)
            *ok = false;
        return {};
    }
    QStringList lines = FromCp1251(f.readAll()).split(QLatin1Char('\n'));
    for (QString& l : lines)
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    if (ok)
        *ok = true;
    return lines;
}

bool WriteLines(const QString& path, const QStringList& lines, bool ownerOnly = false)
{
    QByteArray bytes;
    for (const QString& l : lines)
        bytes += ToCp1251(l) + "\r\n";
    // ownerOnly: private (0600) before the first byte.
    QString why;
    return ReplaceFile(path, bytes, ownerOnly, &why);
}

} // namespace

// ---- TFCDP ----

QString CdpKeyName(int index)
{
    // Indexes count from 1. An index outside the table gives an empty name, which the changing
    // methods of TFCDP take as a refusal.
    return index >= 1 && index <= kCdpKeyCount ? QString::fromLatin1(kKeys[index - 1]) : QString();
}

int TFCDP::Find(int index) const
{
    // The '=' is part of the prefix so that "user" does not match a "UserName=" line, nor "pass" a
    // "Password=" line. Case is ignored, and the first matching line wins.
    const QString prefix = CdpKeyName(index) + QLatin1Char('=');
    for (int i = 0; i < Lines.size(); ++i)
        if (Lines[i].startsWith(prefix, Qt::CaseInsensitive))
            return i;
    return -1;
}

// Appends without looking for the key: after a second AddValue for the same index, Value still
// returns the first one. An empty value adds no line, so optional keys can be passed without a
// check.
bool TFCDP::AddValue(int index, const QString& value)
{
    if (value.isEmpty() || CdpKeyName(index).isEmpty())
        return false;
    Lines << CdpKeyName(index) + QLatin1Char('=') + OneLine(value);
    return true;
}

// Replaces the value where it stands, keeping the order of the lines, or appends the key when it
// is absent. An empty value changes nothing and returns false; removing a key takes DeleteValue.
bool TFCDP::SetValue(int index, const QString& value)
{
    if (value.isEmpty() || CdpKeyName(index).isEmpty())
        return false;
    const int at = Find(index);
    if (at < 0)
        return AddValue(index, value);
    Lines[at] = CdpKeyName(index) + QLatin1Char('=') + OneLine(value);
    return true;
}

bool TFCDP::DeleteValue(int index)
{
    if (CdpKeyName(index).isEmpty())
        return false;
    const int at = Find(index);
    if (at < 0)
        return false;
    Lines.removeAt(at);
    return true;
}

QString TFCDP::Value(int index) const
{
    const int at = Find(index);
    // For "Cmd=GetFile" the key has 3 characters, so the value starts at position 4. A missing key
    // and a key with nothing after '=' both read as empty.
    return at < 0 ? QString() : Lines[at].mid(CdpKeyName(index).size() + 1);
}

QString TFCDP::Text() const { return Lines.join(QLatin1String("\r\n")); }

bool TFCDP::SaveToFile(const QString& path, QString* error, bool ownerOnly) const
{
    if (WriteLines(path, Lines, ownerOnly))
        return true;
    if (error)
        *error = QStringLiteral("не удалось записать ") + path;
    return false;
}

bool TFCDP::LoadFromFile(const QString& path, QString* error)
{
    bool ok = false;
    const QStringList lines = ReadLines(path, &ok);
    if (!ok) {
        if (error)
            *error = QStringLiteral("не удалось прочитать ") + path;
        return false;
    }
    // Replaced only after a successful read, so a failed load leaves the earlier lines as they
    // were.
    Lines = lines;
    return true;
}

// ---- Helpers ----

QString MonitorNameOf(const QString& entry)
{
    // Takes the text between the first '[' and the first ']': "Lab[North]" gives "North". When the
    // first ']' stands before the first '[', as in "a]b[c]", the result is empty.
    const int open = entry.indexOf(QLatin1Char('['));
    const int close = entry.indexOf(QLatin1Char(']'));
    if (open < 0 || close < 0 || close < open)
        return {};
    return entry.mid(open + 1, close - open - 1);
}

QString AfterBracket(const QString& text)
{
    const int close = text.indexOf(QLatin1Char(']'));
    // "[North]Main.ctr" gives "Main.ctr". Without a bracket the first character is still dropped,
    // so "XMain" gives "Main".
    return close < 0 ? text.mid(1) : text.mid(close + 1);
}

QString ReverseText(const QString& text)
{
    QString r;
    r.reserve(text.size());
    for (auto it = text.crbegin(); it != text.crend(); ++it)
        r += *it;
    return r;
}

// ---- The mail program ----

intptr_t& MailHandle()
{
    // A state, not a window handle: 0 when the mail program is not running, 1 when StartMail found
    // it running, 2 when StartMail started it.
    static intptr_t handle = 0;
    return handle;
}

// Ends with a slash, so file names are appended directly.
QString ExchangeFolder() { return DataFolderPath() + QStringLiteral("fml/"); }

bool WakeMail()
{
    // A program that StartMail has just started may not have its window yet, so without a kept
    // reference the window is looked up at each call. False means that no window was found or that
    // the message could not be posted.
    const WindowRef& found = FoundMailWindow();
    const WindowRef window =
        found.IsNull() ? FindWindow(QString::fromLatin1(kMailWindowClass)) : found;
    return !window.IsNull() && PostWindowMessage(window, WindowMessage::Message306);
}

// ---- Prompts ----

void InternetPrompts::Inform(const QString& text)
{
    QMessageBox::information(nullptr, Ctx().ViziradName, text);
}

bool InternetPrompts::OkCancel(const QString& caption, const QString& text)
{
    return QMessageBox::question(nullptr, caption, text, QMessageBox::Ok | QMessageBox::Cancel)
           == QMessageBox::Ok;
}

bool InternetPrompts::YesNo(const QString& text)
{
    return QMessageBox::question(nullptr, Ctx().ViziradName, text,
                                 QMessageBox::Yes | QMessageBox::No)
           == QMessageBox::Yes;
}

std::optional<QString> InternetPrompts::AskText(const QString& caption, const QString& prompt)
{
    bool ok = false;
    const QString text = QInputDialog::getText(nullptr, caption, prompt, QLineEdit::Normal, {}, &ok);
    // Cancel gives nullopt, which differs from OK with an empty field.
    if (!ok)
        return std::nullopt;
    return text;
}

// ---- The form ----

TFSetInternet::TFSetInternet(QWidget* parent) : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("FSetInternet"));
    setWindowTitle(QStringLiteral("Vizirad Internet"));

    auto label = [this](const char* text) { return new QLabel(QString::fromUtf8(text), this); };
    auto button = [this](const char* name, const char* text) {
        auto* b = new QPushButton(QString::fromUtf8(text), this);
        b->setObjectName(QString::fromLatin1(name));
        return b;
    };
    cbMonName = new QComboBox(this);
    cbMonName->setObjectName(QStringLiteral("cbMonName"));
    cbCtrName = new QComboBox(this);
    cbCtrName->setObjectName(QStringLiteral("cbCtrName"));
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    GIF = new QLabel(this);
    GIF->setObjectName(QStringLiteral("GIF"));
    GIF->hide();
    eMonName = new QLineEdit(this);
    eMonName->setObjectName(QStringLiteral("eMonName"));
    eMonName->setMaxLength(kMonitorNameMax);
    bbReadMailMon = button("bbReadMailMon", "Читать");
    bbReadAllCtr = button("bbReadAllCtr", "Читать");
    bbCreateCtr = button("bbCreateCtr", "Создать связь с контроллером");
    bbClose = button("bbClose", "Отменить");
    bbHide = button("bbHide", "Скрыть");
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // While a request is open, the exchange folder is looked at every 10 seconds.
    Timer1->setInterval(10000);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label("Имя монитора"));
    layout->addWidget(eMonName);
    layout->addWidget(label("Мониторы зарегистрированные в Internet"));
    auto* monRow = new QHBoxLayout;
    monRow->addWidget(cbMonName, 1);
    monRow->addWidget(bbReadMailMon);
    layout->addLayout(monRow);
    layout->addWidget(label("Контроллеры в отмеченном мониторе"));
    auto* ctrRow = new QHBoxLayout;
    ctrRow->addWidget(cbCtrName, 1);
    ctrRow->addWidget(bbReadAllCtr);
    layout->addLayout(ctrRow);
    layout->addWidget(bbCreateCtr);
    layout->addWidget(Memo1, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(GIF);
    bottom->addStretch(1);
    bottom->addWidget(bbClose);
    bottom->addWidget(bbHide);
    layout->addLayout(bottom);

    connect(bbReadMailMon, &QPushButton::clicked, this, &TFSetInternet::bbReadMailMonClick);
    connect(bbReadAllCtr, &QPushButton::clicked, this, &TFSetInternet::bbReadAllCtrClick);
    connect(bbCreateCtr, &QPushButton::clicked, this, &TFSetInternet::bbCreateCtrClick);
    connect(bbClose, &QPushButton::clicked, this, &TFSetInternet::bbCloseClick);
    connect(bbHide, &QPushButton::clicked, this, &QWidget::hide);
    connect(Timer1, &QTimer::timeout, this, &TFSetInternet::Timer1Timer);
    // activated comes from the operator's choice and not from setCurrentIndex, so code that
    // changes the selection has to call LoadControllers itself, as Timer1Timer does.
    connect(cbMonName, &QComboBox::activated, this, &TFSetInternet::cbMonNameChange);
    // Typing a name takes effect at once in the context. textEdited is not emitted by setText, so
    // StartMail filling the field does not write back.
    connect(eMonName, &QLineEdit::textEdited, this,
            [](const QString& text) { Ctx().ViziradName = text.left(kMonitorNameMax); });

    LoadMonitors();
}

// The child widgets still exist here, because Qt deletes them later in the base destructor. If
// StopMail has run before, MailHandle is 0 and the list is not written.
TFSetInternet::~TFSetInternet() { SaveMonitors(); }

// nullptr brings back the form's own dialogs.
void TFSetInternet::SetPrompts(InternetPrompts* prompts) { prompts_ = prompts; }

InternetPrompts& TFSetInternet::Prompts() { return prompts_ ? *prompts_ : ownPrompts_; }

QString TFSetInternet::MonitorListFile() { return ExeDir() + QStringLiteral("Vizirad.monl"); }

// Fills the monitor list from the copy saved beside the program. Without that file, both the list
// and PinList stay as they are.
void TFSetInternet::LoadMonitors()
{
    if (!FileExists(MonitorListFile()))
        return;
    cbMonName->clear();
    cbMonName->addItems(ReadLines(MonitorListFile()));
    const QString pins = ExchangeFolder() + QStringLiteral("MonList.fps");
    if (FileExists(pins))
        PinList = ReadLines(pins);
    // Selects the last entry. An empty list gives -1, which is Qt's value for no selection.
    cbMonName->setCurrentIndex(cbMonName->count() - 1);
}

void TFSetInternet::SaveMonitors()
{
    // An empty box is not saved, so the list from an earlier session is not overwritten with
    // nothing.
    if (MailHandle() == 0 || cbMonName->count() == 0)
        return;
    QStringList entries;
    for (int i = 0; i < cbMonName->count(); ++i)
        entries << cbMonName->itemText(i);
    WriteLines(MonitorListFile(), entries);
}

// ---- Mail program ----

void TFSetInternet::StartMail(bool start)
{
    // Adopts a mail program that is already running or starts one, then hands it its start
    // settings and the list of local controllers. With start false it only fills in the name and
    // stops the mail program.
    ViziradContext& c = Ctx();
    eMonName->setText(c.ViziradName);
    if (!start) {
        StopMail();
        return;
    }
    const WindowRef found = FindWindow(QString::fromLatin1(kMailWindowClass));
    if (!found.IsNull()) {
        FoundMailWindow() = found;
        MailHandle() = 1;
    } else {
        // The new program's window is not waited for. The cleared reference makes WakeMail and
        // StopMail look for it later.
        FoundMailWindow() = WindowRef{};
        const StartResult started = StartProgram(QString::fromLatin1(kMailProgram),
                                                 {DataFolderPathNoSlash(), c.ViziradName},
                                                 ProgramDir);
        MailHandle() = started ? 2 : 0;
    }
    // Without a mail program only the status is shown, and no files are prepared.
    if (MailHandle() == 0) {
        if (Hooks.ShowStatus)
            Hooks.ShowStatus(Msg(kMsgExchangeOff));
        return;
    }
    if (Hooks.ShowStatus)
        Hooks.ShowStatus(Msg(kMsgExchangeOn));
    // Failures from here on are ignored: the program runs without them.
    const QString folder = ExchangeFolder();
    ForceDirectories(folder);
    TFCDP monStart;
    if (monStart.LoadFromFile(ExeDir() + QStringLiteral("MonStart.oml"))) {
        // The name goes into the copy in the exchange folder; the file beside the program is only
        // read.
        monStart.SetValue(kCdpAutor, c.ViziradName);
        monStart.SaveToFile(folder + QStringLiteral("MonStart.oml"), nullptr, true);  // mail account secrets
    }
    QStringList names;
    if (Hooks.OpenViews) {
        const QString common = DataFolderPath();
        // Names with '[' belong to controllers linked from other monitors, as bbCreateCtrClick
        // names them, so "[North]Main" is left out. Of the rest, those without a folder of their
        // own or in the common data folder are listed.
        for (const auto& [name, dir] : Hooks.OpenViews())
            if (!name.contains(QLatin1Char('[')) && (dir.isEmpty() || dir == common))
                names << name;
    }
    // Written even when no name qualified, so that an older list does not remain.
    WriteLines(DataFolderPath() + QStringLiteral("CtrList.txt"), names);
    // Woken last, when the settings and the list are already on disk.
    WakeMail();
}

// Asks the mail program to close, also when it was running before StartMail. The message is posted
// and not waited for, and the state is reset whether or not a window was found.
void TFSetInternet::StopMail()
{
    if (MailHandle() != 0) {
        const WindowRef& found = FoundMailWindow();
        const WindowRef window =
            found.IsNull() ? FindWindow(QString::fromLatin1(kMailWindowClass)) : found;
        if (!window.IsNull())
            PostWindowMessage(window, WindowMessage::Close);
    }
    FoundMailWindow() = WindowRef{};
    MailHandle() = 0;
}

// ---- Block exchange ----

bool TFSetInternet::SaveCommand(const TFCDP& list, const QString& path)
{
    // Puts a write error into the memo, so callers need only act on the result.
    QString error;
    if (list.SaveToFile(path, &error))
        return true;
    Memo1->appendPlainText(error);
    return false;
}

// With a block, mode 1 requests its data and mode 2 sends it. Without one, the form is brought
// forward and the result is false. True means that the command was written, not that the data has
// arrived.
bool TFSetInternet::Exchange(TBlock* block, int mode, TDateTime time)
{
    if (!Ctx().Switches.mnInternet) {
        Prompts().Inform(
            QStringLiteral("Не разрешен Internet. Проверьте <Меню/Сервис/Обмен в Internet>"));
        return false;
    }
    // The operator may go on without the mail program, but a block is then neither requested nor
    // sent: done stays false, the failure is logged for modes 1 and 2, and the memo says why.
    const bool running = MailHandle() != 0;
    if (!running
        && !Prompts().OkCancel(QStringLiteral("Обмен в Internet"),
                               QStringLiteral("Не запущена программа <Postvane>. Обмен может "
                                              "пройти только через сервер в локальной сети."))) {
        return false;
    }
    bool done = false;
    if (block) {
        if (!Prompts().YesNo(QStringLiteral(
                "Запрос на обмен из Internet. Операция может длиться несколько минут или не "
                "завершится, если приемник отключен от Internet. Продолжить?")))
            return false;
        if (running) {
            if (mode == 1)
                done = RequestBlock(*block, time);
            else if (mode == 2)
                done = SendBlock(*block);
        }
        if (!done && (mode == 1 || mode == 2))
            block->Owner->Log(block->Caption + QStringLiteral(": обмен в Internet не состоялся"),
                              kLogError);
    } else {
        // The operator's command: the window in front of him.
        UpdateButtons();
        BringForward(*this);
    }
    if (!running) {
        Memo1->clear();
        Memo1->appendPlainText(QStringLiteral("Не запущена программа <Postvane> для обмена в Internet"));
        Memo1->appendPlainText(QStringLiteral("Проверьте Меню/Сервис/Обмен в Internet"));
    }
    return done;
}

bool TFSetInternet::RequestBlock(TBlock& block, TDateTime time)
{
    TFController& view = *block.Owner;
    // The bare archive name for that time, used for the local file and for the command. It is
    // checked for being empty before anything is written.
    const QString f = ExtractFileName(ArchiveFileName(block, time));
    if (f.isEmpty()) {
        Memo1->appendPlainText(QStringLiteral("недопустимое имя файла архива"));
        return false;
    }
    TFCDP list;
    list.AddValue(kCdpNameAddrTo, view.DataDir);
    // The remote monitor knows the file without the bracket prefix, while here it is kept with it:
    // "[North]Main.x" is asked for as "Main.x" and stored under the full name.
    list.AddValue(kCdpGetFileFrom, AfterBracket(f));
    list.AddValue(kCdpGetFileTo, f);
    // Must come before IsValid and DataTime are read, because both describe the loaded archive.
    EnsureArchiveLoaded(block);
    if (block.IsValid()) {
        // A block that already holds data sends its own time as the start date and asks for an
        // append; otherwise the file itself is requested.
        list.AddValue(kCdpStartDate, FloatToStr(block.DataTime));
        list.AddValue(kCdpCmd, QStringLiteral("AppendToBlock"));
    } else {
        list.AddValue(kCdpCmd, QStringLiteral("GetFile"));
    }
    // The request goes into the "fml/" folder under the controller's own data folder, whereas
    // SendBlock uses the common exchange folder.
    const QString folder = view.DataFolder() + QStringLiteral("fml/");
    ForceDirectories(folder);
    if (!SaveCommand(list, folder + f + QStringLiteral(".oml")))
        return false;
    Memo1->setPlainText(list.Lines.join(QLatin1Char('\n')));
    WakeMail();
    view.Log(f + QStringLiteral(" послан запрос ") + view.DataDir, kLogKindExchange);
    return true;
}

bool TFSetInternet::SendBlock(TBlock& block)
{
    const QString folder = ExchangeFolder();
    // The folder is not created here, since StartMail does that. If it is absent, nothing is sent.
    if (!DirectoryExists(folder))
        return false;
    TFController& view = *block.Owner;
    // Controller "Main" with block index 3 gives "Main.B3". The name becomes part of a path, so it
    // is checked before the first write.
    const QString n = view.CtrName + QStringLiteral(".B") + QString::number(block.Index);
    if (!IsSafeNamePart(n)) {
        Memo1->appendPlainText(QStringLiteral("недопустимое имя контроллера: ") + view.CtrName);
        return false;
    }
    const std::span<uint8_t> image = block.Image();
    QString why;
    // The image is written before the command, so the mail program does not meet a command whose
    // data is still to come.
    if (!ReplaceFile(folder + n, QByteArray(reinterpret_cast<const char*>(image.data()), qsizetype(image.size())),
                     false, &why)) {
        Memo1->appendPlainText(why);
        return false;
    }
    TFCDP list;
    list.AddValue(kCdpNameAddrTo, view.DataDir);
    // Paths inside a command use backslashes and are relative: "fml\\Main.B3" here goes to
    // "Change\\Main.B3" at the receiver.
    list.AddValue(kCdpSetFileFrom, QStringLiteral("fml\\") + n);
    list.AddValue(kCdpSetFileTo, QStringLiteral("Change\\") + AfterBracket(n));
    list.AddValue(kCdpCmd, QStringLiteral("SetFile"));
    const QString command = folder + n + QStringLiteral(".oml");
    if (!SaveCommand(list, command)) {
        // A data file no command names would lie in the folder for good; one that an earlier
        // command still waits for stays.
        if (!QFileInfo(command).isFile())
            QFile::remove(folder + n);
        return false;
    }
    view.Log(n + QStringLiteral(" отправлен ") + view.DataDir, kLogKindExchange);
    WakeMail();
    return true;
}

// ---- Remote monitors ----

void TFSetInternet::RequestList(const QString& list, const QString& entry)
{
    // An empty entry asks for the list of monitors and needs no check, since the file name is then
    // list alone. Otherwise the entry becomes part of a file name and has to pass.
    if (!entry.isEmpty() && !IsSafeNamePart(entry + list)) {
        Memo1->appendPlainText(QStringLiteral("недопустимое имя монитора: ") + entry);
        return;
    }
    TFCDP cdp;
    cdp.AddValue(kCdpAutor, eMonName->text());
    cdp.AddValue(kCdpNameAddrTo, cbMonName->currentText());
    cdp.AddValue(kCdpGetFileFrom, list);
    cdp.AddValue(kCdpGetFileTo, QStringLiteral("fml\\") + entry + list);
    cdp.AddValue(kCdpCmd, QStringLiteral("GetFile"));
    const QString folder = ExchangeFolder();
    ForceDirectories(folder);
    // The extension is replaced, not added: "MonList.txt" is requested by "MonList.oml".
    SaveCommand(cdp, ChangeFileExt(folder + entry + list, QStringLiteral(".oml")));
    Memo1->setPlainText(cdp.Lines.join(QLatin1Char('\n')));
    // Started before UpdateButtons, which reads the timer to decide whether the form shows itself
    // as busy.
    Timer1->start();
    UpdateButtons();
    WakeMail();
}

// With no entry the answer is stored as "MonList.txt" in the exchange folder, the name Timer1Timer
// looks for.
void TFSetInternet::bbReadMailMonClick() { RequestList(QStringLiteral("MonList.txt"), QString()); }

void TFSetInternet::bbReadAllCtrClick()
{
    const std::optional<QString> pin =
        Prompts().AskText(windowTitle(), QStringLiteral("Для выполнения следует ввести пин код монитора"));
    if (!pin)
        return;
    // The lines of PinList hold the PIN backwards: the input "1234" is compared as "4321". With an
    // empty PinList nothing matches.
    const QString reversed = ReverseText(*pin);
    bool match = false;
    for (const QString& line : PinList)
        if (line.compare(reversed, Qt::CaseInsensitive) == 0)
            match = true;
    if (!match) {
        Prompts().Inform(QStringLiteral("Пин код не совпадает"));
        return;
    }
    const QString entry = cbMonName->currentText();
    // The old list has to go before the request. Otherwise Timer1Timer would find it on its next
    // tick, take it for the answer and stop.
    if (IsSafeNamePart(entry + QStringLiteral("CtrList.txt")))
        QFile::remove(ExchangeFolder() + entry + QStringLiteral("CtrList.txt"));
    cbCtrName->clear();
    RequestList(QStringLiteral("CtrList.txt"), entry);
}

void TFSetInternet::bbCreateCtrClick()
{
    const QString entry = cbMonName->currentText();
    const QString ctr = cbCtrName->currentText();
    // Entry "Lab[North]" and controller "Main" give "[North]Main.ctr". The prefix keeps
    // controllers of the same name from different monitors apart.
    const QString g = QLatin1Char('[') + MonitorNameOf(entry) + QLatin1Char(']') + ctr
                      + QStringLiteral(".ctr");
    if (!IsSafeNamePart(g)) {
        Memo1->appendPlainText(QStringLiteral("недопустимое имя контроллера: ") + g);
        return;
    }
    TFCDP cdp;
    cdp.AddValue(kCdpNameAddrTo, entry);
    cdp.AddValue(kCdpGetFileFrom, ctr + QStringLiteral(".ctr"));
    const QString file = DataFolderPath() + g;
    // A controller file that is already here is linked at once, with no request written.
    if (FileExists(file)) {
        LinkController(file, entry);
    } else {
        // Kept as "file=entry" until the file has arrived. Timer1Timer tries the waiting links on
        // each tick.
        PendingLinks << file + QLatin1Char('=') + entry;
        Timer1->start();
        cdp.AddValue(kCdpGetFileTo, g);
        cdp.AddValue(kCdpCmd, QStringLiteral("GetFile"));
        const QString folder = ExchangeFolder();
        ForceDirectories(folder);
        SaveCommand(cdp, folder + g + QStringLiteral(".oml"));
        Memo1->setPlainText(cdp.Lines.join(QLatin1Char('\n')));
    }
    UpdateButtons();
    WakeMail();
}

// True only when the file exists and the OpenController hook accepted it. Timer1Timer relies on
// this: false keeps the link waiting for the next tick.
bool TFSetInternet::LinkController(const QString& file, const QString& entry)
{
    if (!FileExists(file))
        return false;
    if (!Hooks.OpenController || !Hooks.OpenController(file, entry))
        return false;
    Memo1->appendPlainText(QStringLiteral(" Присоединен контроллер ") + file + QStringLiteral("  ")
                           + entry);
    return true;
}

void TFSetInternet::LoadControllers()
{
    // Cleared before the checks, so that the box does not go on showing the controllers of the
    // monitor selected before.
    cbCtrName->clear();
    const QString entry = cbMonName->currentText();
    if (entry.isEmpty() || !IsSafeNamePart(entry + QStringLiteral("CtrList.txt")))
        return;
    const QString file = ExchangeFolder() + entry + QStringLiteral("CtrList.txt");
    // The file is left in place, so choosing the same monitor later shows its controllers without
    // a new request.
    if (FileExists(file)) {
        cbCtrName->addItems(ReadLines(file));
        cbCtrName->setCurrentIndex(cbCtrName->count() > 0 ? 0 : -1);
    }
}

// Takes in whatever has arrived: first the monitor list, then the controllers waiting to be
// linked, then the controller list of the selected monitor. bbCloseClick also calls it directly
// for one last look.
void TFSetInternet::Timer1Timer()
{
    const QString folder = ExchangeFolder();
    const QString monList = folder + QStringLiteral("MonList.txt");
    if (FileExists(monList)) {
        cbMonName->clear();
        cbMonName->addItems(ReadLines(monList));
        // The PIN list lies beside the monitor list as "MonList.fps". It is replaced together with
        // it, so a missing file leaves PinList empty.
        PinList = ReadLines(ChangeFileExt(monList, QStringLiteral(".fps")));
        cbMonName->setCurrentIndex(cbMonName->count() > 0 ? 0 : -1);
        // Removed once read; otherwise the next tick would load it again and reset the operator's
        // selection.
        QFile::remove(monList);
        Memo1->appendPlainText(QStringLiteral("------ Приняты данные ------"));
        Memo1->appendPlainText(QStringLiteral("Зарегистрированных контроллеров ")
                               + QString::number(cbMonName->count()));
        // Data that came: shown where it lies, the keyboard left where
        // the operator works.
        show();
    }
    QStringList waiting;
    for (const QString& link : PendingLinks) {
        // The first '=' parts the file from the entry, so the entry may contain more of them but
        // the path may not.
        const int eq = link.indexOf(QLatin1Char('='));
        if (!LinkController(link.left(eq), link.mid(eq + 1)))
            waiting << link;
    }
    PendingLinks = waiting;
    // Stays true while links are waiting, since the list is not looked for then. The timer still
    // runs on, because PendingLinks is not empty.
    bool listArrived = true;
    if (PendingLinks.isEmpty()) {
        const QString entry = cbMonName->currentText();
        const QString ctrList = folder + entry + QStringLiteral("CtrList.txt");
        listArrived = IsSafeNamePart(entry + QStringLiteral("CtrList.txt")) && FileExists(ctrList);
        if (listArrived)
            LoadControllers();
    }
    // Stops once no link is waiting and the selected monitor's controller list is there. Until
    // then it keeps ticking, unless bbCloseClick stops it.
    if (PendingLinks.isEmpty() && listArrived)
        Timer1->stop();
    UpdateButtons();
}

void TFSetInternet::cbMonNameChange()
{
    LoadControllers();
    UpdateButtons();
}

// Derives the look of the form from the selections and from Timer1, so it has to be called after
// they change. When the timer is idle, each call adds a "ready" line to the memo.
void TFSetInternet::UpdateButtons()
{
    bbReadAllCtr->setEnabled(cbMonName->currentIndex() >= 0);
    bbCreateCtr->setEnabled(cbCtrName->currentIndex() >= 0);
    if (Timer1->isActive()) {
        GIF->show();
        bbClose->setText(QStringLiteral("Остановить"));
    } else {
        GIF->hide();
        Memo1->appendPlainText(QStringLiteral(" Готовность к команде ->"));
        bbClose->setText(QStringLiteral("Проверить"));
    }
}

void TFSetInternet::bbCloseClick()
{
    // Looks once more before stopping, so an answer that has just arrived is not missed. This also
    // lets the same button serve as "check" when the timer is idle.
    Timer1Timer();
    // The waiting links are not dropped. They are tried again when a new request restarts the
    // timer or the button is pressed again.
    Timer1->stop();
    UpdateButtons();
    QPalette pal = bbCreateCtr->palette();
    pal.setColor(QPalette::ButtonText, Qt::black);
    bbCreateCtr->setPalette(pal);
    Memo1->appendPlainText(QStringLiteral(" Остановлено пользователем"));
}

} // namespace vz
