#pragma once
// Exchange with the outside mail program: it sends mail and SMS and reaches
// other monitors; Vizirad hands it command files (key=value lines) in the
// exchange folder "<data folder>fml/" and wakes it with message 306.
//
// TFCDP is the command list; TFSetInternet ("Vizirad Internet") starts and
// stops the mail program, requests and sends block files of remote views,
// and links controllers of remote monitors as local views.
#include "platform/presence/presence.h"
#include "platform/text/datetime.h"

#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace vz {

class TBlock;
class TFController;

// ---- The command list ----

// Keys of the command files, by index 1..kCdpKeyCount.
enum CdpKey : int {
    kCdpNameAddrTo = 1,
    kCdpNameAddrFrom = 2,
    kCdpMailHost = 3,
    kCdpMailPort = 4,
    kCdpServer = 5,
    kCdpServPort = 6,
    kCdpUserName = 7,
    kCdpPassword = 8,
    kCdpSubject = 9,
    kCdpBody = 10,
    kCdpUser = 11,
    kCdpPass = 12,
    kCdpMess = 13,
    kCdpTels = 14,
    kCdpCmd = 15,
    kCdpAutor = 16,
    kCdpSetFileFrom = 17,
    kCdpSetFileTo = 18,
    kCdpGetFileFrom = 19,
    kCdpGetFileTo = 20,
    kCdpSMSHost = 21,
    kCdpSMSPort = 22,
    kCdpSMSMail = 23,
    kCdpFTPHost = 24,
    kCdpFilePathTo = 25,
    kCdpFilePathFrom = 26,
    kCdpResult = 27,
    kCdpStartDate = 28,
    kCdpEndDate = 29,
};
inline constexpr int kCdpKeyCount = 29;
// Longest key text.
inline constexpr int kCdpKeyMax = 12;

// Key text of index 1..kCdpKeyCount; empty outside.
QString CdpKeyName(int index);

// Lines of key "=" value. A value never spans lines: line breaks in it
// become blanks, so no text can add keys of its own to a command file.
class TFCDP {
public:
    QStringList Lines;

    // Appends key=value; false (nothing added) for an empty value or an
    // unknown index.
    bool AddValue(int index, const QString& value);
    // Replaces the key's line in place, or appends one; false for an empty
    // value or an unknown index.
    bool SetValue(int index, const QString& value);
    // Deletes the key's line; false when there is none.
    bool DeleteValue(int index);
    // The value of the key's first line; empty when none.
    QString Value(int index) const;
    void Clear() { Lines.clear(); }
    // The lines joined with CR LF, as the file holds them.
    QString Text() const;

    // Writes the lines in code page 1251, each ended by CR LF, through a
    // temporary file renamed over the target. False with the reason. A file
    // that holds secrets is written owner-only (0600).
    bool SaveToFile(const QString& path, QString* error = nullptr, bool ownerOnly = false) const;
    // Reads a file of such lines (CR LF or LF). False with the reason; the
    // list is then unchanged.
    bool LoadFromFile(const QString& path, QString* error = nullptr);

private:
    int Find(int index) const;
};

// ---- Small helpers of monitor entries ("[name]address") ----

// Text between the first "[" and the first "]"; empty when either is missing.
QString MonitorNameOf(const QString& entry);
// Text after the first "]"; without one, the text from the second character.
QString AfterBracket(const QString& text);
// The text backwards.
QString ReverseText(const QString& text);

// ---- The mail program ----

// Window class of the mail program's window.
inline constexpr const char* kMailWindowClass = "TFPostvane";
// Program the exchange starts.
inline constexpr const char* kMailProgram = "Postvane";

// Non-zero while the mail program runs: 1 when its window was found
// running, 2 when Vizirad started it. Main thread only.
intptr_t& MailHandle();
// The exchange folder: the common data folder + "fml/".
QString ExchangeFolder();
// Wakes the mail program (message 306); true when the message was posted.
bool WakeMail();

// ---- The exchange form ----

// Questions and notices of the form; the program answers with message
// boxes, tests with a fake.
class InternetPrompts {
public:
    virtual ~InternetPrompts() = default;
    virtual void Inform(const QString& text);
    // OK/Cancel with a question icon; true for OK.
    virtual bool OkCancel(const QString& caption, const QString& text);
    // Yes/No; true for Yes.
    virtual bool YesNo(const QString& text);
    // An input box; empty when cancelled.
    virtual std::optional<QString> AskText(const QString& caption, const QString& prompt);
};

// What the form asks of the main window.
struct InternetHooks {
    // Status panel 2 of the main window.
    std::function<void(const QString&)> ShowStatus;
    // Opens a controller file as a view whose data folder is the monitor
    // entry and selects it; true when it opened.
    std::function<bool(const QString& file, const QString& monitorEntry)> OpenController;
    // Names of the open views (TFController names) with their own data folders.
    std::function<std::vector<std::pair<QString, QString>>()> OpenViews;
};

class TFSetInternet : public QWidget {
    Q_OBJECT
public:
    explicit TFSetInternet(QWidget* parent = nullptr);
    ~TFSetInternet() override;

    InternetHooks Hooks;
    // The prompts (the form's own message boxes when not set).
    void SetPrompts(InternetPrompts* prompts);
    // Where the program looks for the mail program (empty: the default).
    QString ProgramDir;

    // ---- Components ----
    QComboBox* cbMonName = nullptr;
    QComboBox* cbCtrName = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QLabel* GIF = nullptr;
    QLineEdit* eMonName = nullptr;
    QPushButton* bbReadMailMon = nullptr;
    QPushButton* bbReadAllCtr = nullptr;
    QPushButton* bbCreateCtr = nullptr;
    QPushButton* bbClose = nullptr;
    QPushButton* bbHide = nullptr;
    QTimer* Timer1 = nullptr;

    // PIN lines as stored (each reversed) and links waiting for their file
    // ("<data folder><file>=<monitor entry>").
    QStringList PinList;
    QStringList PendingLinks;

    // ---- Mail program ----
    // Starts (finds or runs) the mail program, or stops it.
    void StartMail(bool start);
    void StopMail();

    // ---- Block exchange ----
    // Mode 1 requests the block's archive of `time`, mode 2 sends the block;
    // without a block the form shows. True only when the mail program runs
    // and the request or send was written for it; a failure is a journal
    // line of the view.
    bool Exchange(TBlock* block, int mode, TDateTime time);
    // The request and send themselves (the mail program runs); true when
    // the command (and the block's data) were written.
    bool RequestBlock(TBlock& block, TDateTime time);
    bool SendBlock(TBlock& block);

    // ---- Remote monitors ----
    void bbReadMailMonClick();
    void bbReadAllCtrClick();
    void bbCreateCtrClick();
    void bbCloseClick();
    void Timer1Timer();
    void cbMonNameChange();
    void UpdateButtons();
    // Requests list file `list` of monitor entry `entry` (may be empty).
    void RequestList(const QString& list, const QString& entry);
    // Opens the controller file as a remote view of the entry.
    bool LinkController(const QString& file, const QString& entry);
    // Loads the saved monitor list (at creation) and saves it (at destruction).
    void LoadMonitors();
    void SaveMonitors();
    // The file that keeps the monitor list between runs.
    static QString MonitorListFile();

private:
    bool SaveCommand(const TFCDP& list, const QString& path);
    void LoadControllers();
    InternetPrompts& Prompts();
    InternetPrompts* prompts_ = nullptr;
    InternetPrompts ownPrompts_;
    WindowRef mailWindow_;
};

} // namespace vz
